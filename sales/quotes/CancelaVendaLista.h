#pragma once
// Cancelling a sale from the sales list. The refusals come first, in their order (already
// cancelled, a received instalment, an issued NFC-e, a return, an authorised NF-e). Then the
// bank writes off the sale's registered slips (the bank cannot be rolled back: a refusal leaves
// the sale untouched); after that one transaction posts the state 'C', reverses the money,
// frees the serial numbers, gives the stock back and frees an imported quotation or pre-sale
// order. A failure anywhere in it leaves the sale as it was.

#include <QString>

#include <functional>

namespace db { class Transaction; }
class TDados;
class TDMEstoque;

namespace orcamento {

class TCancelaVendaLista {
public:
    TCancelaVendaLista(TDados &dados, TDMEstoque &estoque);

    // Empty when the sale may be cancelled; otherwise the text to show under "Atenção".
    QString Recusa(int venda);
    // Bank first, then the one transaction. Raises with the text to show when the bank
    // refused (the sale untouched) or when the transaction failed (rolled back).
    void Cancelar(int venda);

    // Runs inside the transaction after the money and before the stock (tests make it fail).
    std::function<void(db::Transaction &)> AntesDoEstoque;

    static bool TemParcelaRecebida(TDados &dados, int venda);
    static bool TemDevolucao(TDados &dados, int venda);
    static bool TemNFeAutorizada(TDados &dados, int venda);

private:
    TDados &FDados;
    TDMEstoque &FEstoque;
};

} // namespace orcamento
