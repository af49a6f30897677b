// Price formulas in exact decimals.
#include "catalogue/PrecificadorProduto.h"

#include <gtest/gtest.h>

namespace {

using db::Decimal;
// Operands travel as text, so 1.005 reaches the formula as exactly that and not as the nearest
// double.
Decimal DPrecificador(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }

TEST(Precificador, FormulasRoundHalvesAwayFromZero)
{
    // The shared function pointer type lets a row name a formula only if it takes two Decimals and
    // returns one. Traced: a margin of 12 to 15 is 3 / 12 = 25.00, and 8 to 8.01 is 0.01 / 8 =
    // 0.125 percent, rounded to 0.13.
    struct Caso {
        Decimal (*f)(const Decimal &, const Decimal &);
        const char *a, *b, *esperado;
    } casos[] = {
        {produtos::CalcularCustoFinal, "10", "10", "11.00"},
        {produtos::CalcularPrecoVenda, "12", "25", "15.00"},
        {produtos::CalcularPercentualCusto, "10", "11", "10.00"},
        {produtos::CalcularMargem, "12", "15", "25.00"},
        {produtos::CalcularMargem, "12", "10", "0.00"},          // never a negative margin
        {produtos::CalcularPercentualCusto, "0", "11", "0.00"},  // zero divisor
        {produtos::CalcularMargem, "0", "0", "0.00"},
        {produtos::CalcularCustoFinal, "1.234", "0", "1.23"},
        {produtos::CalcularCustoFinal, "-1.236", "0", "-1.24"},
        {produtos::CalcularCustoFinal, "1.005", "0", "1.01"},    // a binary double gives 1.00
        {produtos::CalcularPrecoVenda, "0.10", "5", "0.11"},     // 0.105 exactly
        {produtos::CalcularPrecoVenda, "-0.10", "5", "-0.11"},
        {produtos::CalcularPrecoVenda, "10", "-10", "9.00"},     // forward formulas have no guard
        {produtos::CalcularMargem, "3", "4", "33.33"},
        {produtos::CalcularMargem, "3", "5", "66.67"},
        {produtos::CalcularPercentualCusto, "8", "8.01", "0.13"}, // 0.125 up
    };
    // Comparing text checks the scale as well as the value: a result printed as "11" would not
    // match "11.00". The operands in the message tell which row failed.
    for (const Caso &c : casos)
        EXPECT_EQ(c.f(DPrecificador(c.a), DPrecificador(c.b)).toString(), QString::fromLatin1(c.esperado)) << c.a << " " << c.b;
}

} // namespace
