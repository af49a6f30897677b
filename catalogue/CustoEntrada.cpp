/*
 * Turns the money of a purchase item into unit costs, a sale price and percentages. Both unit
 * costs start from the value less discount and divide by the quantity in sale units. Amounts are
 * summed unrounded and rounded in the final division. A divisor not above zero yields zero.
 */
#include "catalogue/CustoEntrada.h"

using db::Decimal;

namespace {

constexpr auto Meio = Decimal::Rounding::HalfAwayFromZero;
const Decimal Cem = Decimal::fromInt(100);

Decimal baseDoItem(const TItemEntrada &item)
{
    const Decimal base = item.ValorProdutos - item.ValorDesconto;
    return base.isNegative() ? item.ValorProdutos : base;
}

// (valor / base - 1) x 100 to 2 decimals, in one exact division so the rounding sees the
// sign of the result.
Decimal acimaDe(const Decimal &base, const Decimal &valor)
{
    if (base <= Decimal())
        return Decimal(0, 2);
    // Base 8 and value 10 give 2 x 100 / 8 = 25.00; a value below the base gives a negative
    // percentage.
    return ((valor - base) * Cem).divided(base, 2, Meio);
}

} // namespace

Decimal TCustoEntrada::CustoUnitario(const TItemEntrada &item)
{
    if (item.QuantidadeVenda <= Decimal())
        return Decimal(0, 4);
    return baseDoItem(item).divided(item.QuantidadeVenda, 4, Meio);
}

Decimal TCustoEntrada::CustoAquisicao(const TItemEntrada &item, const TCreditosEntrada &creditos)
{
    if (item.QuantidadeVenda <= Decimal())
        return Decimal(0, 4);
    Decimal encargos = item.ValorST + item.ValorFrete + item.ValorSeguro + item.ValorDespesas;
    if (!creditos.CreditaIPI)
        encargos += item.ValorIPI;
    Decimal credito;
    if (creditos.CreditaICMS)
        credito += item.ValorICMS;
    if (creditos.CreditaPisCofins)
        credito += item.ValorPIS + item.ValorCOFINS;
    const Decimal bruto = baseDoItem(item) + encargos;
    Decimal custo = bruto - credito;
    // When the credits consume the whole cost they are dropped, and the cost keeps its charges.
    if (custo <= Decimal())
        custo = bruto.isNegative() ? item.ValorProdutos : bruto;
    return custo.divided(item.QuantidadeVenda, 4, Meio);
}

Decimal TCustoEntrada::PercentualEncargos(const Decimal &base, const Decimal &comEncargos)
{
    return acimaDe(base, comEncargos);
}

Decimal TCustoEntrada::PrecoVenda(const Decimal &custo, const Decimal &markup)
{
    if (custo <= Decimal())
        return Decimal(0, 2);
    return (custo * (Cem + markup)).divided(Cem, 2, Meio);
}

Decimal TCustoEntrada::MargemPercentual(const Decimal &custo, const Decimal &preco)
{
    return acimaDe(custo, preco);
}

Decimal TCustoEntrada::ArredondaCentavo(const Decimal &valor)
{
    // 1.00495 becomes 1.0050 and then 1.01, where a single rounding to cents would give 1.00.
    return valor.rescaled(4, Decimal::Rounding::HalfEven).rescaled(2, Meio);
}

Decimal TCustoEntrada::RatearPorValor(const Decimal &valorItem, const Decimal &valorTotal, const Decimal &valorRatear)
{
    if (valorTotal <= Decimal() || valorRatear.isZero())
        return Decimal(0, 2);
    // Multiplying first leaves a single rounding: 10.00 shared to an item of 30 in a total of 120
    // gives 2.50.
    return (valorRatear * valorItem).divided(valorTotal, 2, Meio);
}
