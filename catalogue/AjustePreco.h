#pragma once
// Price adjustment in bulk: the company's active products, searched by code, reference,
// barcode or description, with purchase cost, cost percentage, final cost, margin and sale price
// edited row by row. Each row is written on its own, refused when the purchase cost is above
// the sale price; a changed sale price stamps DATA_PRECO.

#include "platform/db/Decimal.h"

#include <QString>
#include <QVariantHash>
#include <vector>

class TDados;

namespace ajuste_preco {

struct TLinha {
    int Codigo = 0;
    QString Referencia, CodBarra, Descricao;
    db::Decimal PrCusto, PercCusto, PrCusto2, Margem, PrVenda;
    db::Decimal PrVendaOriginal; // as read
};

// Column 0 code, 1 reference, 2 barcode, 3 description. The statement with its parameters (a
// code that is not a number finds nothing).
QString Consulta(int coluna, const QString &texto, bool porParte, int empresa, QVariantHash &parametros);
// Final cost from cost and percentage, then the sale price from final cost and margin.
void Recalcular(TLinha &l);

class TAjustePreco {
public:
    explicit TAjustePreco(TDados &dados);
    std::vector<TLinha> Listar(int coluna, const QString &texto) const;
    // Raises "O preço de compra não pode ser maior que o preço de venda." when PR_CUSTO > PR_VENDA.
    void Gravar(TLinha &l);

private:
    TDados &d_;
};

} // namespace ajuste_preco
