#pragma once
// Finishing a sale at the sale screen: what the screen checks and writes before it hands the
// sale to the closing form, and what it does when the form returns. A till takes the payment
// itself; any other terminal only records the sale for a till to import later.

#include "checkout/VendaVuk.h"

#include <functional>

class TDados;

namespace vuk {

class TFinalizaVuk {
public:
    TFinalizaVuk(TVendaVuk &venda, TDados &dados);

    // The closing form: shown for the sale with whether payment is taken here and whether
    // the payments may be changed; true when the sale was concluded.
    std::function<bool(int venda, bool comPagamento, bool podeEditar)> Fechamento;
    // Puts the focus on the delivery phone field (delivery without a customer); and empties
    // it after the payment screen closed.
    std::function<void()> FocarFone, LimparFone;

    enum class TResultado { Parou, SemItens, Abandonada, Concluida };
    // The finish button. "Informe o Cliente!" (delivery with the default customer) is raised
    // as TErroVuk, with the header's new dates already written.
    TResultado btnFinalizaClick();

    // Every payment row not paid through the payment terminal starts at 0 again.
    void ZerarPagamentosSemTef(int venda);

private:
    TVendaVuk &venda_;
    TDados &dados_;
};

} // namespace vuk
