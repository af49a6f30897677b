/*
 * Computes prices in both directions, from a percentage to an amount and from two amounts back to
 * the percentage, and finds another product holding the same barcode or description. The four
 * public formulas share two helpers and the two searches share one query routine, so a change in a
 * helper affects each formula or search built on it.
 */
#include "catalogue/PrecificadorProduto.h"

namespace produtos {

using db::Decimal;

namespace {

const Decimal kCentesimo(1, 2); // 0.01

// Rounds once, at the end: 10.00 with 25 gives 10.00 + 2.50 = 12.50.
Decimal acrescimo(const Decimal &base, const Decimal &percentual)
{
    return (base + base * percentual * kCentesimo).rounded(2);
}

// Multiplies before dividing so that only the final quotient is rounded: from 10.00 to 12.50 is
// 2.50 x 100 / 10.00 = 25.00. A value below the divisor yields 0.00, so a loss cannot be recovered
// from the percentage.
Decimal razao(const Decimal &divisor, const Decimal &valor)
{
    if (divisor.isZero())
        return Decimal(0, 2);
    const Decimal r = ((valor - divisor) * Decimal::fromInt(100)).divided(divisor, 2);
    return r.isNegative() ? Decimal(0, 2) : r;
}

// Expects the SQL to select code then description, and to name its parameters VALOR and COD. Only
// the first match is reported; with none, Existe stays false and both texts stay empty.
TProdutoConflito produtoComValorEmUso(db::Connection &c, const QString &sql, const QString &valor, const QString &codigo)
{
    TProdutoConflito r;
    db::Query q(c);
    q.exec(sql, {{QStringLiteral("VALOR"), valor}, {QStringLiteral("COD"), codigo}});
    if (q.next()) {
        r.Existe = true;
        r.Codigo = q.field(0).asString();
        r.Descricao = q.field(1).asString();
        q.close();
    }
    return r;
}

} // namespace

Decimal CalcularCustoFinal(const Decimal &custo, const Decimal &percentual) { return acrescimo(custo, percentual); }
Decimal CalcularPrecoVenda(const Decimal &custoFinal, const Decimal &margem) { return acrescimo(custoFinal, margem); }
Decimal CalcularPercentualCusto(const Decimal &custo, const Decimal &custoFinal) { return razao(custo, custoFinal); }
Decimal CalcularMargem(const Decimal &custoFinal, const Decimal &precoVenda) { return razao(custoFinal, precoVenda); }

// The column names are fixed here; the value and the own code go as parameters.
TProdutoConflito CodigoBarrasEmUso(db::Connection &c, const QString &codigoBarras, const QString &proprioCodigo)
{
    return produtoComValorEmUso(
        c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM PRODUTO WHERE CODBARRA = :VALOR AND CAST(CODIGO AS VARCHAR(20)) <> :COD"),
        codigoBarras, proprioCodigo);
}

TProdutoConflito DescricaoEmUso(db::Connection &c, const QString &descricao, const QString &proprioCodigo)
{
    return produtoComValorEmUso(
        c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM PRODUTO WHERE DESCRICAO = :VALOR AND CAST(CODIGO AS VARCHAR(20)) <> :COD"),
        descricao, proprioCodigo);
}

} // namespace produtos
