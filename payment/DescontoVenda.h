#pragma once
// The discount and surcharge fields of the closing form over the sale header: value and
// percentage of the subtotal kept together, discount and surcharge excluding each other on a
// sale typed at the counter, and the header amount spread over the items. Each change answers
// false when the total may no longer change (a card approved at the terminal): nothing is
// stored and the form shows the stored values again.

#include "platform/db/Decimal.h"

#include <QString>

class TDados;

namespace fechamento {

class TDescontoVenda {
public:
    TDescontoVenda(TDados &dados, int venda);

    struct Cabecalho {
        db::Decimal subtotal, desconto, percentual, acrescimo, percentualAcrescimo, total;
        bool importada = false;  // from a service order or a quotation
    };
    Cabecalho Ler();

    bool AlterarPercentualDesconto(const db::Decimal &percentual);
    bool AlterarDesconto(const db::Decimal &valor);
    bool AlterarPercentualAcrescimo(const db::Decimal &percentual);
    bool AlterarAcrescimo(const db::Decimal &valor);

    // After a change of total: payments not approved at a terminal start again (with the whole
    // total on the first row when the company pays in cash by default), and the operator is
    // told when the received amount dropped.
    void RefazerPagamentos();

    // The conclusion's spreads: each only while the items carry no share yet.
    void RatearNaConclusao();
    void RatearDesconto();
    void RatearAcrescimo();
    // Clears an older spread of VDESCONTO or ACRESCIMO; any other column is refused and logged.
    // Returns the items changed.
    int ZerarRateioAntigo(const QString &coluna);
    db::Decimal TotalDescontoItens();
    db::Decimal TotalAcrescimoItens();

private:
    void gravar(const Cabecalho &c);
    TDados &FDados;
    int FVenda;
};

} // namespace fechamento
