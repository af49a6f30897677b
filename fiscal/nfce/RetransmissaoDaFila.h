#pragma once
// The queue's callback as the back office's main window binds it: configures the fiscal component
// for the receipt's own company, retransmits through the service and counts the attempt.

#include "ServiceNFCe.h"

#include <functional>

namespace nfce {

// Fills the component's settings (certificate, CSC, environment, state) of a company; throws with
// a message for the log when the company has no fiscal settings.
using TConfiguradorNFCe = std::function<void(int empresa, TComponenteNFCe &componente)>;

class TRetransmissaoDaFila {
public:
    TRetransmissaoDaFila(TServiceNFCe *servico, TConfiguradorNFCe configurar)
        : servico_(servico), configurar_(std::move(configurar))
    {
    }
    bool RetransmitirDaFila(int fkVenda, int fkNfceMaster);
    std::function<bool(int, int)> Callback()
    {
        return [this](int v, int m) { return RetransmitirDaFila(v, m); };
    }

private:
    int EmpresaDaNota(int fkNfceMaster);
    TServiceNFCe *servico_;
    TConfiguradorNFCe configurar_;
};

} // namespace nfce
