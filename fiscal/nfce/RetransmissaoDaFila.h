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
    // The mark of the connection settings the receipt would go out under now (its company's
    // certificate, trust list, addresses...); empty when they cannot be read. The queue compares
    // it with the mark a TLS refusal left on the row.
    QString MarcaConfiguracao(int fkNfceMaster);
    std::function<bool(int, int)> Callback()
    {
        return [this](int v, int m) { return RetransmitirDaFila(v, m); };
    }

private:
    int EmpresaDaNota(int fkNfceMaster);
    // Loads the company's settings into the component; false (logged) when they cannot be.
    void Configurar(int empresa, TComponenteNFCe &comp);
    TServiceNFCe *servico_;
    TConfiguradorNFCe configurar_;
};

} // namespace nfce
