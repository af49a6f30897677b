#pragma once
// The fiscal-stock check of a sale's consumer receipt. When the company keeps its fiscal stock
// apart (EMPRESA.EXIBE_ESTOQUE_FISCAL 'S'), a receipt is not issued while an item's product has
// less fiscal stock than the quantity sold: the closing form lists those items, and when some is
// still short after the list the receipt stops with "Existem produtos sem estoque fiscal!".

#include <functional>

class TDados;

namespace fechamento {

class TEstoqueFiscalVenda {
public:
    // Shows the sale's items short of fiscal stock (modal). Not installed: nothing is shown.
    static std::function<void(TDados &, int venda)> OnListarItensSemSaldo;

    // How many of the sale's items have less fiscal stock than their quantity.
    static int ItensSemSaldo(TDados &dados, int venda);
    // True when the receipt may be built. Otherwise the list was shown and the operator warned.
    static bool Conferir(TDados &dados, int venda, int empresa);
};

} // namespace fechamento
