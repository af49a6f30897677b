// The receipt rows of a sale and the document built from them: number and CNF kept on a rerun,
// kits, fiscal substitutes, ICMS by regime, IBPT by goods origin, the reform switch, the cash
// handed over and the change, and the total check.
#include "ApoioNFCeVenda.h"

#include "payment/Fechamento.h"

using namespace apoio_nfce;
using fechamento::TNFCeVenda;

namespace {

// Fixture for the tests below. ImportarPedido copies a sale into NFCE_MASTER and NFCE_DETALHE and
// returns the master's CODIGO. The item rows hold that CODIGO in their FKVENDA, so the helpers
// take the returned number, not the sale number.
class NFCeRegrasTest : public FixtureNFCeVenda {
protected:
    // The column name is spliced into the text because a bound parameter can't stand for an
    // identifier. A NULL cell comes back as an empty string, which is what the isEmpty checks rely
    // on.
    QString item(int master, int n, const char *coluna)
    {
        return dados->Conexao
            .scalar(QStringLiteral("SELECT %1 FROM NFCE_DETALHE WHERE FKVENDA = :F AND ITEM = :I").arg(QLatin1String(coluna)),
                    {{QStringLiteral("F"), master}, {QStringLiteral("I"), n}})
            .toString()
            .trimmed();
    }
    // Reads the same cell as item() but as a Decimal, so amounts can be added and compared as
    // numbers.
    Decimal itemD(int master, int n, const char *coluna)
    {
        return dados->Conexao
            .scalar(QStringLiteral("SELECT %1 FROM NFCE_DETALHE WHERE FKVENDA = :F AND ITEM = :I").arg(QLatin1String(coluna)),
                    {{QStringLiteral("F"), master}, {QStringLiteral("I"), n}})
            .value<Decimal>();
    }
    // Commits at once, so the setup is not left pending in a transaction when the import starts.
    void sql(const QString &s)
    {
        dados->Conexao.execute(s);
        dados->Conexao.commit();
    }
};

TEST_F(NFCeRegrasTest, ReexecucaoMantemNumeroECNFEReescreveOsItens)
{
    venda(20, 2, "5.00", "5.00");
    TNFCeVenda n(*dados, 20, comp);
    const int m = n.ImportarPedido();
    const QString numero = n.NumeroDaNota();
    const QString cnf = texto(QStringLiteral("SELECT CNF FROM NFCE_MASTER WHERE CODIGO = :K"), m);
    EXPECT_EQ(cnf.size(), 8);
    // Compared as integers because CNF is padded to 8 digits: as text, "00000020" and "20" would
    // differ and hide a repeat of the receipt number.
    EXPECT_NE(cnf.toInt(), numero.toInt());
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = :K"), m), QStringLiteral("O"));
    // The series changes between the two runs to show which fields a rerun rewrites: SERIE follows
    // the terminal, while number and CNF stay.
    sql(QStringLiteral("UPDATE VENDAS_TERMINAIS SET SERIE = '2'"));
    // A second object has nothing in memory from the first, so the number and CNF it keeps must
    // come from the stored row.
    TNFCeVenda outra(*dados, 20, comp);
    EXPECT_EQ(outra.ImportarPedido(), m);
    EXPECT_EQ(outra.NumeroDaNota(), numero);
    EXPECT_EQ(texto(QStringLiteral("SELECT CNF FROM NFCE_MASTER WHERE CODIGO = :K"), m), cnf);
    EXPECT_EQ(texto(QStringLiteral("SELECT SERIE FROM NFCE_MASTER WHERE CODIGO = :K"), m), QStringLiteral("2"));
    // Still 2 after two imports: the item rows are replaced. Appending them would give 4 and
    // double the total.
    EXPECT_EQ(inteiro(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE WHERE FKVENDA = :K"), m), 2);
    EXPECT_EQ(texto(QStringLiteral("SELECT TOTAL FROM NFCE_MASTER WHERE CODIGO = :K"), m), QStringLiteral("5.00"));
    // each item carries its total, so the back office's month close finds the receipt in agreement
    EXPECT_EQ(texto(QStringLiteral("SELECT SUM(TOTAL + OUTROS) FROM NFCE_DETALHE WHERE FKVENDA = :K"), m), QStringLiteral("5.00"));
}

TEST_F(NFCeRegrasTest, KitExplodeEmComponentesSemLoteNemGradeESubstitutoVaiComQuantidadeUm)
{
    venda(21, 2, "5.00", "5.00");
    produto(901, "2");
    produto(902, "3");
    produto(903, "9");
    // item 1 becomes a kit of 901 and 902; item 2 has the fiscal substitute 903
    sql(QStringLiteral("UPDATE PRODUTO SET COMPOSICAO = 'S', EXPLODIR_NF = 'S' WHERE CODIGO = 2101"));
    // FK_VENDA_DETALHE points at the item row of the sale, not at the kit product. The fixture
    // numbers both alike, sale times 100 plus the item, so 2101 is the first item and its product.
    sql(QStringLiteral("INSERT INTO VENDAS_COMPOSICAO (CODIGO, FK_VENDA_DETALHE, ID_PRODUTO, QTD) VALUES (1, 2101, 901, 1)"));
    sql(QStringLiteral("INSERT INTO VENDAS_COMPOSICAO (CODIGO, FK_VENDA_DETALHE, ID_PRODUTO, QTD) VALUES (2, 2101, 902, 1)"));
    sql(QStringLiteral("UPDATE VENDAS_DETALHE SET ID_PRODUTO_SIMILAR = 903, QTD = 2, PRECO = 2, FK_LOTE = 5 WHERE CODIGO = 2102"));
    TNFCeVenda n(*dados, 21, comp);
    const int m = n.ImportarPedido();
    // Two sold items give three rows: the kit's two components, then the substitute, renumbered 1
    // to 3.
    EXPECT_EQ(inteiro(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE WHERE FKVENDA = :K"), m), 3);
    EXPECT_EQ(item(m, 1, "ID_PRODUTO"), QStringLiteral("901"));
    EXPECT_EQ(item(m, 2, "ID_PRODUTO"), QStringLiteral("902"));
    EXPECT_TRUE(item(m, 1, "FK_LOTE").isEmpty());
    EXPECT_EQ(itemD(m, 1, "VALOR_ITEM") + itemD(m, 2, "VALOR_ITEM"), D("1.00"));
    EXPECT_EQ(item(m, 3, "ID_PRODUTO"), QStringLiteral("903"));
    // The substitute was sold as 2 units at 2.00 and goes out as 1 unit at 4.00. With the 1.00 of
    // the kit's components, the rows still add up to the sale's 5.00.
    EXPECT_EQ(itemD(m, 3, "QTD"), D("1"));
    EXPECT_EQ(itemD(m, 3, "PRECO"), D("4.00"));
}

TEST_F(NFCeRegrasTest, IcmsPorRegimeEIbptPelaOrigemDaMercadoria)
{
    struct Caso {
        int crt;
        const char *cst;
        const char *vIcms, *basePis, *fed, *imp;
    } casos[] = {
        {3, "0102", "1.80", "8.20", "1.00", "0.00"},   // normal regime: 18 % of 10.00; PIS base 10 - 1.80
        {1, "0102", "0.00", "8.20", "1.00", "0.00"},   // Simples: no ICMS, PIS base still less the rate
        {4, "2102", "0.00", "8.20", "0.00", "2.00"},   // imported goods: the imported federal rate
    };
    // Each case gets its own sale and product, 30 with 3001, then 31 with 3101, so no row is left
    // over from the case before.
    int v = 30;
    for (const auto &c : casos) {
        sql(QStringLiteral("UPDATE EMPRESA SET CRT = %1").arg(c.crt));
        venda(v, 1, "10.00", "10.00");
        sql(QStringLiteral("UPDATE PRODUTO SET ALIQ_ICM = 18, ALIQ_PIS = 1.65, CSTICMS = '%1' WHERE CODIGO = %2").arg(QLatin1String(c.cst)).arg(v * 100 + 1));
        TNFCeVenda n(*dados, v, comp);
        const int m = n.ImportarPedido();
        EXPECT_EQ(itemD(m, 1, "VALOR_ICMS"), D(c.vIcms)) << c.crt;
        EXPECT_EQ(itemD(m, 1, "BASE_PIS_ICMS"), D(c.basePis)) << c.crt;
        // 1.65 % of the 8.20 base is 0.1353, stored as 0.14. The three regimes agree because the
        // base is the same in each.
        EXPECT_EQ(itemD(m, 1, "VALOR_PIS_ICMS"), D("0.14")) << c.crt;
        EXPECT_EQ(itemD(m, 1, "TRIB_FED"), D(c.fed)) << c.cst;
        EXPECT_EQ(itemD(m, 1, "TRIB_IMP"), D(c.imp)) << c.cst;
        EXPECT_EQ(itemD(m, 1, "TRIB_EST"), D("1.80"));
        EXPECT_EQ(itemD(m, 1, "TRIB_MUN"), D("0.25"));
        // Compared as text, so a receipt with no ICMS must store 0.00 in the header; a NULL would
        // read as empty and fail.
        EXPECT_EQ(texto(QStringLiteral("SELECT TOTALICMS FROM NFCE_MASTER WHERE CODIGO = :K"), m), QString(c.vIcms));
        ++v;
    }
}

TEST_F(NFCeRegrasTest, ChaveDaReformaSoPreencheIbsCbsQuandoLigada)
{
    venda(40, 1, "10.00", "10.00");
    TNFCeVenda desligada(*dados, 40, comp);
    int m = desligada.ImportarPedido();
    EXPECT_TRUE(item(m, 1, "BASE_IBS_CBS").isEmpty());
    EXPECT_TRUE(item(m, 1, "CST_IBS_CBS").isEmpty());
    // With both rates NULL the import falls back on default rates, which the amounts below show on
    // a base of 10.00.
    sql(QStringLiteral("UPDATE EMPRESA SET ATIVAR_REFORMA = TRUE, ALIQ_IBS = NULL, ALIQ_CBS = NULL"));
    TNFCeVenda ligada(*dados, 40, comp);
    m = ligada.ImportarPedido();
    EXPECT_EQ(itemD(m, 1, "BASE_IBS_CBS"), D("10.00"));
    EXPECT_EQ(itemD(m, 1, "VALOR_IBS_UF"), D("0.01"));   // 0.1 %
    EXPECT_EQ(itemD(m, 1, "VALOR_CBS"), D("0.09"));      // 0.9 %
    EXPECT_FALSE(item(m, 1, "CCLASS_TRIB").isEmpty());
    // Production before the start date keeps it off.
    EXPECT_FALSE(fechamento::ReformaAtiva(true, 0, QDate(2026, 3, 31)));
    // The start date itself counts as active. The other environment value, 1, is active even with
    // a date in 2025.
    EXPECT_TRUE(fechamento::ReformaAtiva(true, 0, QDate(2026, 4, 1)));
    EXPECT_TRUE(fechamento::ReformaAtiva(true, 1, QDate(2025, 1, 1)));
}

TEST_F(NFCeRegrasTest, DinheiroEntregueVaiNoPagamentoEOTrocoNoDocumento)
{
    venda(50, 1, "73.50", "100.00");
    TNFCeVenda n(*dados, 50, comp);
    n.ImportarPedido();
    // The document is built from the rows that ImportarPedido wrote, so the import has to come
    // first.
    n.GerarNFCe(n.NumeroDaNota());
    const dfe::Documento &d = n.Documento();
    ASSERT_EQ(d.pag.size(), 1u);
    EXPECT_EQ(d.pag[0].tPag, QStringLiteral("01"));
    // The payment carries the cash handed over, not the sale total: 100.00 less the 26.50 of
    // change gives the 73.50 of vNF.
    EXPECT_EQ(d.pag[0].vPag, D("100.00"));
    ASSERT_TRUE(d.vTroco.has_value());
    EXPECT_EQ(*d.vTroco, D("26.50"));
    EXPECT_EQ(d.total.icms.vNF, D("73.50"));
    EXPECT_FALSE(d.dest.has_value()) << "a default consumer without CPF has no consumer group";
}

TEST_F(NFCeRegrasTest, TotalDaNotaDiferenteEmMeioCentavoRecusaODocumento)
{
    venda(51, 1, "10.00", "10.00");
    TNFCeVenda n(*dados, 51, comp);
    const int m = n.ImportarPedido();
    // Only the sale's header changes, after its items were copied, so the rows still add up to
    // 10.00 against 10.005.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET TOTAL = 10.005 WHERE CODIGO = 51"));
    try {
        n.GerarNFCe(n.NumeroDaNota());
        FAIL() << "a 0.005 difference must refuse";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Erro:Os itens desta venda mudaram"))) << e.what();
    }
    EXPECT_TRUE(texto(QStringLiteral("SELECT CHAVE FROM NFCE_MASTER WHERE CODIGO = :K"), m).isEmpty());
    // From here on this local hides the fixture's texto() helper, so calls to the helper must stay
    // above it.
    QString texto;
    // True means the totals disagree and the receipt is refused. The limit is 0.005 inclusive, so
    // 0.004 passes as rounding.
    EXPECT_TRUE(fechamento::TFechamento::ConferirTotalDaNota(D("10.00"), D("10.005"), texto, 51));
    EXPECT_FALSE(fechamento::TFechamento::ConferirTotalDaNota(D("10.00"), D("10.004"), texto, 51));
    EXPECT_THROW(TNFCeVenda::BarrarValorNegativo(QStringLiteral("vDesc"), D("-0.01"), 51), std::runtime_error);
}

} // namespace
