// Entry cost, markup, rounding and apportioning, on plain values.
#include "catalogue/CustoEntrada.h"

#include <gtest/gtest.h>

using db::Decimal;

namespace {

Decimal D(const char *s)
{
    return Decimal::fromString(QString::fromLatin1(s));
}

TItemEntrada item(const char *produtos, const char *quantidade)
{
    TItemEntrada i;
    i.ValorProdutos = D(produtos);
    i.QuantidadeVenda = D(quantidade);
    return i;
}

// Exact value and exact number of places.
void mesmo(const Decimal &obtido, const char *esperado)
{
    EXPECT_EQ(obtido.toString(), QString::fromLatin1(esperado));
}

} // namespace

TEST(CustoEntrada, CustoUnitarioIgnoresADiscountAboveTheValue)
{
    TItemEntrada i = item("100.00", "3");
    i.ValorDesconto = D("10.00");
    mesmo(TCustoEntrada::CustoUnitario(i), "30.0000");
    i.ValorDesconto = D("120.00");
    mesmo(TCustoEntrada::CustoUnitario(i), "33.3333");
    i.QuantidadeVenda = Decimal();
    mesmo(TCustoEntrada::CustoUnitario(i), "0.0000");
}

TEST(CustoEntrada, CustoAquisicaoWithAndWithoutCredits)
{
    TItemEntrada i = item("100", "10");
    i.ValorIPI = D("10");
    i.ValorST = D("5");
    i.ValorFrete = D("3");
    i.ValorICMS = D("12");
    i.ValorPIS = D("1.65");
    i.ValorCOFINS = D("7.60");
    mesmo(TCustoEntrada::CustoAquisicao(i, TCustoEntrada::SemCreditos()), "11.8000");
    mesmo(TCustoEntrada::CustoAquisicao(i, {true, true, true}), "8.6750");
    // Only the IPI credited: it leaves the charges, the other taxes stay in.
    mesmo(TCustoEntrada::CustoAquisicao(i, {false, false, true}), "10.8000");

    // A credit above the gross value falls back to the gross.
    TItemEntrada k = item("10", "1");
    k.ValorICMS = D("50");
    mesmo(TCustoEntrada::CustoAquisicao(k, {true, false, false}), "10.0000");
    k.QuantidadeVenda = D("-1");
    mesmo(TCustoEntrada::CustoAquisicao(k, {true, false, false}), "0.0000");
}

TEST(CustoEntrada, PriceAndMarkupGoBothWays)
{
    mesmo(TCustoEntrada::PrecoVenda(D("8.50"), D("30")), "11.05");
    mesmo(TCustoEntrada::MargemPercentual(D("8.50"), D("11.05")), "30.00");
    mesmo(TCustoEntrada::PrecoVenda(D("10.00"), D("-10")), "9.00");
    mesmo(TCustoEntrada::PercentualEncargos(D("10.0000"), D("11.8000")), "18.00");
    // A price just below the cost rounds away from zero on the negative side.
    mesmo(TCustoEntrada::MargemPercentual(D("200"), D("199.99")), "-0.01");
    for (const Decimal &zero : {Decimal(), D("-1")}) {
        mesmo(TCustoEntrada::PrecoVenda(zero, D("30")), "0.00");
        mesmo(TCustoEntrada::MargemPercentual(zero, D("11.05")), "0.00");
        mesmo(TCustoEntrada::PercentualEncargos(zero, D("11.05")), "0.00");
    }
}

TEST(CustoEntrada, ArredondaCentavoInTwoSteps)
{
    const struct {
        const char *valor, *esperado;
    } casos[] = {
        {"2.675", "2.68"},  {"-0.005", "-0.01"}, {"1.005", "1.01"},  {"-2.345", "-2.35"},
        {"1.00449", "1.00"}, // 4 places first: 1.0045 would round up, 1.0044 does not
        {"1.00495", "1.01"}, // 1.00495 -> 1.0050 (ties to even) -> 1.01
        {"1.00485", "1.00"}, // 1.00485 -> 1.0048 (ties to even) -> 1.00
        {"0", "0.00"},      {"12.344999", "12.35"},
    };
    for (const auto &c : casos)
        EXPECT_EQ(TCustoEntrada::ArredondaCentavo(D(c.valor)).toString(), QString::fromLatin1(c.esperado)) << c.valor;
}

TEST(CustoEntrada, RatearPorValorRoundsEachShare)
{
    mesmo(TCustoEntrada::RatearPorValor(D("30"), D("90"), D("10")), "3.33");
    Decimal soma;
    for (int i = 0; i < 3; ++i)
        soma += TCustoEntrada::RatearPorValor(D("30"), D("90"), D("10"));
    mesmo(soma, "9.99");
    mesmo(TCustoEntrada::RatearPorValor(D("30"), Decimal(), D("10")), "0.00");
    mesmo(TCustoEntrada::RatearPorValor(D("30"), D("90"), Decimal()), "0.00");
    mesmo(TCustoEntrada::RatearPorValor(D("30"), D("90"), D("-10")), "-3.33");
}

// What the product form and the manual movement's card show of a product.
#include "catalogue/FatosProduto.h"

TEST(FatosProduto, MargemDoCadastroETempoEmEstoque)
{
    using namespace fatos_produto;
    // The register's MARGEM, not a markup over the purchase cost.
    EXPECT_EQ(Margem(QVariant::fromValue(D("50"))), QStringLiteral("50,00"));
    EXPECT_EQ(Margem(QVariant::fromValue(D("12.345"))), QStringLiteral("12,35"));
    EXPECT_EQ(Margem(QVariant()), QString());
    const QDate hoje(2026, 12, 19);
    EXPECT_EQ(TempoEmEstoque(QDate(2026, 12, 1), QDate(), hoje), QStringLiteral("18 dia(s)")) << "never bought: since registered";
    EXPECT_EQ(TempoEmEstoque(QDate(2026, 12, 1), QDate(2026, 12, 17), hoje), QStringLiteral("2 dia(s)")) << "since the last purchase";
    EXPECT_EQ(TempoEmEstoque(QDate(), QDate(), hoje), QString());
    EXPECT_EQ(DiasDesde(QDate(2026, 12, 20), hoje), QStringLiteral("0 dia(s)")) << "a date ahead counts no days";
}
