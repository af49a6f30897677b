// Discount and surcharge of the closing form over a sale of three items.
#include "Apoio.h"

#include "payment/DescontoVenda.h"

using namespace apoio_fpg;
using fechamento::TDescontoVenda;

namespace {
// Puts one sale of 100.00 with three items through the spreading of a discount or surcharge and
// the redoing of payments. The tests build a TDescontoVenda on sale 1, change a value through it,
// then compare the header from Ler() with the item rows from coluna(). Discount and surcharge
// exclude each other: setting one clears the other in the header and in the items. Rows changed by
// direct SQL are committed before the object is asked to work on them.
class DescontoVenda : public FixtureFechamento {
protected:
    void SetUp() override
    {
        FixtureFechamento::SetUp();
        inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 1}, {"SITUACAO", "X"}, {"FKEMPRESA", 1}, {"SUBTOTAL", D("100.00")},
                                                      {"DESCONTO", D("0")}, {"ACRESCIMO", D("0")}, {"TOTAL", D("100.00")}});
        // The three values add up to exactly 100.00 and the odd cent is on the third item. That
        // makes it the largest total, the one that receives the rounding rest of a spread.
        const char *valores[] = {"33.33", "33.33", "33.34"};
        for (int i = 0; i < 3; ++i)
            inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 10 + i}, {"FKVENDA", 1}, {"ITEM", i + 1}, {"QTD", D("1")},
                                                           {"PRECO", D(valores[i])}, {"VALOR_ITEM", D(valores[i])},
                                                           {"VDESCONTO", D("0")}, {"ACRESCIMO", D("0")}, {"TOTAL", D(valores[i])}});
        c().commit();
    }
    // The column name goes into the SQL text because a name cannot be a bound parameter. Ordering
    // by ITEM lets a position in the result stand for an item, and two fixed decimals make zero
    // read "0.00".
    std::vector<QString> coluna(const char *col)
    {
        db::Query q(c());
        q.exec(QStringLiteral("SELECT %1 FROM VENDAS_DETALHE WHERE FKVENDA = 1 ORDER BY ITEM").arg(QLatin1String(col)));
        std::vector<QString> r;
        while (q.next())
            r.push_back(q.field(0).asDecimal().toString(2));
        return r;
    }
};
} // namespace

TEST_F(DescontoVenda, DescontoEspalhadoEAcrescimoLimpo)
{
    TDescontoVenda d(*dados, 1);
    // 3% of 33.33 is 0.9999 and 3% of 33.34 is 1.0002; both round to 1.00, so this spread leaves
    // no rest.
    ASSERT_TRUE(d.AlterarAcrescimo(D("3.00")));
    EXPECT_EQ(coluna("ACRESCIMO"), (std::vector<QString>{"1.00", "1.00", "1.00"}));
    EXPECT_EQ(d.Ler().percentualAcrescimo.toString(2), "3.00");

    // 10% gives 3.33 for each item, 9.99 in all, and the missing 0.01 goes to the third. The
    // totals become 33.33 - 3.33 and 33.34 - 3.34, all 30.00; a surcharge left behind would show
    // as 31.00.
    ASSERT_TRUE(d.AlterarDesconto(D("10.00")));
    EXPECT_EQ(coluna("VDESCONTO"), (std::vector<QString>{"3.33", "3.33", "3.34"}));
    EXPECT_EQ(coluna("ACRESCIMO"), (std::vector<QString>{"0.00", "0.00", "0.00"}));
    EXPECT_EQ(coluna("TOTAL"), (std::vector<QString>{"30.00", "30.00", "30.00"}));
    const auto cab = d.Ler();
    EXPECT_EQ(cab.acrescimo.toString(2), "0.00");
    EXPECT_EQ(cab.percentualAcrescimo.toString(2), "0.00");
    EXPECT_EQ(cab.percentual.toString(2), "10.00");
    EXPECT_EQ(cab.total.toString(2), "90.00");

    // A percentage converts with round2 and the surcharge percentage clears the discount.
    ASSERT_TRUE(d.AlterarPercentualAcrescimo(D("1.5")));
    EXPECT_EQ(d.Ler().acrescimo.toString(2), "1.50");
    EXPECT_EQ(coluna("VDESCONTO"), (std::vector<QString>{"0.00", "0.00", "0.00"}));
    EXPECT_TRUE(d.Ler().desconto.isZero());
}

TEST_F(DescontoVenda, CartaoAprovadoRecusaOsQuatroCampos)
{
    // One approved card row is enough to lock the four fields, even though it covers only 50.00 of
    // the 100.00.
    pagamento(1, 1, 1, "C", "50.00", "S");
    TDescontoVenda d(*dados, 1);
    EXPECT_FALSE(d.AlterarDesconto(D("10.00")));
    EXPECT_FALSE(d.AlterarPercentualDesconto(D("10")));
    EXPECT_FALSE(d.AlterarAcrescimo(D("10.00")));
    EXPECT_FALSE(d.AlterarPercentualAcrescimo(D("10")));
    const auto cab = d.Ler();
    EXPECT_TRUE(cab.desconto.isZero() && cab.acrescimo.isZero() && cab.percentual.isZero() && cab.percentualAcrescimo.isZero());
    EXPECT_EQ(coluna("VDESCONTO"), (std::vector<QString>{"0.00", "0.00", "0.00"}));
}

TEST_F(DescontoVenda, SubtotalZeroNaoEspalhaEColunaEstranhaERecusada)
{
    // Without a subtotal an item has no proportion to receive. The change is still accepted, but
    // the items stay at 0.00.
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET SUBTOTAL = 0 WHERE CODIGO = 1"));
    c().commit();
    TDescontoVenda d(*dados, 1);
    ASSERT_TRUE(d.AlterarDesconto(D("5.00")));
    EXPECT_EQ(coluna("VDESCONTO"), (std::vector<QString>{"0.00", "0.00", "0.00"}));
    EXPECT_TRUE(d.Ler().percentual.isZero()) << "no percentage derived without a subtotal";

    // Gives the three rows a value to clear, so the accepted call below can report 3.
    c().execute(QStringLiteral("UPDATE VENDAS_DETALHE SET VDESCONTO = 1 WHERE FKVENDA = 1"));
    c().commit();
    // The result is the number of rows changed. The name must match a permitted column as a whole:
    // one that merely begins with VDESCONTO is refused, and TOTAL keeps its values.
    EXPECT_EQ(d.ZerarRateioAntigo(QStringLiteral("TOTAL")), 0);
    EXPECT_EQ(d.ZerarRateioAntigo(QStringLiteral("VDESCONTO = 0, TOTAL")), 0);
    EXPECT_EQ(coluna("TOTAL"), (std::vector<QString>{"33.33", "33.33", "33.34"}));
    EXPECT_EQ(d.ZerarRateioAntigo(QStringLiteral("VDESCONTO")), 3);
}

TEST_F(DescontoVenda, PagamentosRefeitosQuandoOTotalMuda)
{
    pagamento(1, 1, 1, "D", "60.00");
    pagamento(2, 1, 2, "C", "40.00", "S");
    TDescontoVenda d(*dados, 1);
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET TOTAL = 90 WHERE CODIGO = 1"));
    c().commit();
    // Empties the record of dialogs, so that last() below can only be one raised by
    // RefazerPagamentos().
    TDialogo::LimparPedidos();
    d.RefazerPagamentos();
    EXPECT_TRUE(dec(QStringLiteral("SELECT VALOR FROM VENDAS_FPG WHERE CODIGO = 1")).isZero());
    EXPECT_EQ(dec(QStringLiteral("SELECT VALOR FROM VENDAS_FPG WHERE CODIGO = 2")).toString(2), "40.00") << "approved rows stay";
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().last().Titulo, QStringLiteral("O total mudou"));
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.endsWith(QStringLiteral("Lance novamente sobre os R$ 90,00.")));

    // Cash by default: the first row takes the whole total again, and nothing dropped.
    c().execute(QStringLiteral("UPDATE VENDAS_FPG SET FEZ_TEF = 'N', VALOR = 0 WHERE CODIGO = 2"));
    c().execute(QStringLiteral("UPDATE EMPRESA SET PAGAMENTO_DINHEIRO = 'S' WHERE CODIGO = 1"));
    // 80 differs from the sale's total of 90, so the row has to be redone. The cash setting
    // changed after d was built and used, and the next call must follow it.
    c().execute(QStringLiteral("UPDATE VENDAS_FPG SET VALOR = 80 WHERE CODIGO = 1"));
    c().commit();
    TDialogo::LimparPedidos();
    d.RefazerPagamentos();
    EXPECT_EQ(dec(QStringLiteral("SELECT VALOR FROM VENDAS_FPG WHERE CODIGO = 1")).toString(2), "90.00");
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
}
