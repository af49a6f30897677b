#pragma once
// The price formulas that tie a product's purchase cost, cost percentage, final cost, margin and
// sale price together, and the look-up of another product that already uses a barcode or a
// description. Exact decimals; every result is rounded to 2 decimals with halves away from zero.

#include "platform/db/Database.h"

#include <QString>

namespace produtos {

// cost + cost x percentage / 100
db::Decimal CalcularCustoFinal(const db::Decimal &custo, const db::Decimal &percentual);
// final cost + final cost x margin / 100
db::Decimal CalcularPrecoVenda(const db::Decimal &custoFinal, const db::Decimal &margem);
// (final cost / cost - 1) x 100; 0 when cost is 0 or the result is negative.
db::Decimal CalcularPercentualCusto(const db::Decimal &custo, const db::Decimal &custoFinal);
// (sale price / final cost - 1) x 100; 0 when final cost is 0 or the result is negative.
db::Decimal CalcularMargem(const db::Decimal &custoFinal, const db::Decimal &precoVenda);

struct TProdutoConflito {
    bool Existe = false;
    QString Codigo;
    QString Descricao;
};

// Another product (code other than `proprioCodigo`) with that barcode / description.
TProdutoConflito CodigoBarrasEmUso(db::Connection &c, const QString &codigoBarras, const QString &proprioCodigo);
TProdutoConflito DescricaoEmUso(db::Connection &c, const QString &descricao, const QString &proprioCodigo);

} // namespace produtos
