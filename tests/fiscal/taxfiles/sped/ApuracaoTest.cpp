// The ICMS apportionment of a run: debits and credits by CFOP, the adjustments by their nature
// digit, the E110 balances, the credit carried from the month before and the ST totals by state.

#include "fiscal/taxfiles/sped/SpedApuracao.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

using namespace sped;

namespace {

// Checks the ICMS figures at two levels: CalcularE110 turns totals held in memory into balances,
// and the Obter methods sum rows the tests write to a migrated database. The database tests share
// one fixture, which builds the database once, opens a new connection for each test and empties
// the tables first. Rows go in through doc, ajuste or plain SQL and are committed before a total
// is read. Several tests add rows between readings, so later expected values build on the earlier
// ones and the order of the steps matters.
db::Decimal D(const char *s) { return db::Decimal::fromString(QString::fromLatin1(s)).rescaled(4); }

TEST(SpedE110, SaldosDaApuracao)
{
    TE110Totais t;
    // Debits 100 less credits 30 leave 70. The deductions of 80 exceed that, so the amount due
    // stops at 0 instead of reaching -10. The 10 left over does not become a credit to carry, and
    // VlTotDed still reports the full 80.
    t.Debitos = D("100"), t.Creditos = D("30"), t.TotDeducoes = D("80");
    TE110Saldos s = TSpedApuracao::CalcularE110(t);
    EXPECT_EQ(s.VlSldApurado, D("70"));
    EXPECT_EQ(s.VlIcmsRecolher, D("0"));
    EXPECT_EQ(s.VlSldCredorTransportar, D("0"));
    EXPECT_EQ(s.VlTotDed, D("80"));

    TE110Totais u;
    // Here the credits win: 30 - 100 - 5 = -75. The assessed balance stays at 0 and the 75 appears
    // as a positive credit to carry, which already includes the 5 brought forward.
    u.Debitos = D("30"), u.Creditos = D("100"), u.SaldoCredorAnt = D("5");
    s = TSpedApuracao::CalcularE110(u);
    EXPECT_EQ(s.VlSldApurado, D("0"));
    EXPECT_EQ(s.VlIcmsRecolher, D("0"));
    EXPECT_EQ(s.VlSldCredorTransportar, D("75"));
    EXPECT_EQ(s.VlSldCredorAnt, D("5"));

    TE110Totais w;
    // The debit adjustment joins the debits before the balance is struck, 100 + 10 - 40 = 70, and
    // the deductions come off only afterwards, 70 - 15 = 55.
    w.Debitos = D("100"), w.Creditos = D("40"), w.AjusteOutrosDeb = D("10"), w.TotDeducoes = D("15");
    s = TSpedApuracao::CalcularE110(w);
    EXPECT_EQ(s.VlSldApurado, D("70"));
    EXPECT_EQ(s.VlIcmsRecolher, D("55"));
}

// Fixture for the sums read from the database. Its documents and adjustments belong to run 5, for
// which no SPED header is inserted, so these totals depend on FK_SPED alone.
class Apuracao : public ::testing::Test {
protected:
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("sped_apuracao"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        c = banco->conectar();
        // Rows survive from test to test because the database is shared by the suite. Detail rows
        // go before the documents they refer to.
        for (const char *t : {"SPED_C190", "SPED_C100", "SPED_PARTICIPANTES", "SPED_AJUSTES"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        sql(QStringLiteral("DELETE FROM SPED WHERE CODIGO <> 0"));
    }
    void sql(const QString &s, const QVariantHash &p = {})
    {
        c->execute(s, p);
        c->commit();
    }
    // Starts at 0 in every test, since the framework builds a new fixture object for each. The
    // rows written by hand use codes from 50 upwards to stay clear of it.
    int linha = 0;
    // A document with one C190 row.
    void doc(const char *sit, const char *oper, const char *cfop, const char *icms, const char *st = "0", const QVariant &part = QVariant())
    {
        ++linha;
        sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, COD_SIT, IND_OPER, FK_PARTICIPANTES) VALUES (:C, 5, :S, :O, :P)"),
            {{QStringLiteral("C"), linha}, {QStringLiteral("S"), QString::fromLatin1(sit)}, {QStringLiteral("O"), QString::fromLatin1(oper)},
             {QStringLiteral("P"), part}});
        sql(QStringLiteral("INSERT INTO SPED_C190 (CODIGO, FK_C100, CFOP, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST) VALUES (:C, :C, :F, :I, :B, :T)"),
            {{QStringLiteral("C"), linha}, {QStringLiteral("F"), QString::fromLatin1(cfop)},
             {QStringLiteral("I"), QVariant::fromValue(D(icms).rescaled(2))}, {QStringLiteral("B"), QVariant::fromValue((D(st) * D("10")).rescaled(2))},
             {QStringLiteral("T"), QVariant::fromValue(D(st).rescaled(2))}});
    }
    // The fourth character of codAj decides which total receives the amount; valor is stored with
    // two decimals.
    void ajuste(int cod, const char *codAj, const char *valor)
    {
        sql(QStringLiteral("INSERT INTO SPED_AJUSTES (CODIGO, FK_SPED, REG, COD_AJ_APUR, VL_AJ) VALUES (:C, 5, 'E111', :A, :V)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("A"), QString::fromLatin1(codAj)}, {QStringLiteral("V"), QVariant::fromValue(D(valor).rescaled(2))}});
    }
    static teste::Banco *banco;
    std::unique_ptr<db::Connection> c;
};
teste::Banco *Apuracao::banco = nullptr;

TEST_F(Apuracao, DebitosCreditosEAjustes)
{
    // With only a document of situation 02 in the run, nothing counts, and the totals must come
    // back as 0.
    doc("02", "1", "5102", "99");
    TE110Totais t = TSpedApuracao::ObterTotaisICMS(*c, 5);
    EXPECT_EQ(t.Debitos, D("0"));
    EXPECT_EQ(t.Creditos, D("0"));

    // Debits are 18 + 12 = 30. The outgoing 5605 counts as a credit instead, so credits are 7 + 3
    // = 10. The 50 of the incoming 1605 enters neither sum, nor does the 100 of situation 04.
    doc("00", "1", "5102", "18");
    doc("00", "1", "6102", "12");
    doc("00", "1", "5605", "3");
    doc("00", "0", "1102", "7");
    doc("00", "0", "1605", "50");
    doc("04", "0", "1102", "100");
    // Fourth characters 0, 2 and 4 go to other debits, other credits and deductions. "SP0" ends
    // before that position, so its 1000 must reach no total.
    ajuste(1, "SP000001", "4");
    ajuste(2, "SP020001", "6");
    ajuste(3, "SP040001", "1");
    ajuste(4, "SP0", "1000");
    t = TSpedApuracao::ObterTotaisICMS(*c, 5);
    EXPECT_EQ(t.Debitos, D("30"));
    EXPECT_EQ(t.Creditos, D("10"));
    EXPECT_EQ(t.AjusteOutrosDeb, D("4"));
    EXPECT_EQ(t.AjusteOutrosCred, D("6"));
    EXPECT_EQ(t.TotDeducoes, D("1"));
    EXPECT_EQ(t.EstornoCred, D("0"));
}

TEST_F(Apuracao, CfopComBrancosClassificadoSemEles)
{
    // The classes are those of the CFOP's text without its blanks, in the engine's sums by class
    // and in the sums by CFOP a leading blank sends the run to.
    doc("00", "1", "5102", "18");
    doc("00", "0", "1605", "50");
    TE110Totais t = TSpedApuracao::ObterTotaisICMS(*c, 5);
    EXPECT_EQ(t.Debitos, D("18"));
    EXPECT_EQ(t.Creditos, D("0"));
    // Without its blank " 610" begins with 6, so debits become 18 + 12 = 30. " 160" becomes "160",
    // which is not the excluded 1605, so its 5 is a credit.
    doc("00", "1", " 610", "12");
    doc("00", "0", " 160", "5");
    doc("03", "0", " 210", "40"); // does not count
    t = TSpedApuracao::ObterTotaisICMS(*c, 5);
    EXPECT_EQ(t.Debitos, D("30"));
    EXPECT_EQ(t.Creditos, D("5"));
    // Blanks after the CFOP, a CFOP or an amount missing.
    doc("00", "1", "610 ", "2");
    doc("00", "0", "210 ", "1");
    // Two summaries under one document: the 9 without a CFOP has no class to go to, and the
    // missing amount must add nothing without turning the sum into NULL. Debits are therefore 30 +
    // 2 = 32 and credits 5 + 1 = 6.
    sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, COD_SIT, IND_OPER) VALUES (50, 5, '00', '1')"));
    sql(QStringLiteral("INSERT INTO SPED_C190 (CODIGO, FK_C100, CFOP, VL_ICMS) VALUES (50, 50, NULL, 9)"));
    sql(QStringLiteral("INSERT INTO SPED_C190 (CODIGO, FK_C100, CFOP, VL_ICMS) VALUES (51, 50, '5102', NULL)"));
    t = TSpedApuracao::ObterTotaisICMS(*c, 5);
    EXPECT_EQ(t.Debitos, D("32"));
    EXPECT_EQ(t.Creditos, D("6"));
}

TEST_F(Apuracao, SaldoCredorDoMesAnterior)
{
    EXPECT_EQ(TSpedApuracao::ObterSaldoCredorAnterior(*c, 1, QDate(2026, 11, 1)), D("0"));
    sql(QStringLiteral("INSERT INTO SPED (CODIGO, FK_EMPRESA, DATA_INI, DATA_FIM, VL_SLD_CREDOR_TRANSPORTAR) VALUES (1, 1, '2026-10-01', '2026-10-31', 12.34)"));
    // Same month but another company: its 99 must not leak into the balance of company 1.
    sql(QStringLiteral("INSERT INTO SPED (CODIGO, FK_EMPRESA, DATA_INI, DATA_FIM, VL_SLD_CREDOR_TRANSPORTAR) VALUES (2, 2, '2026-10-01', '2026-10-31', 99)"));
    EXPECT_EQ(TSpedApuracao::ObterSaldoCredorAnterior(*c, 1, QDate(2026, 11, 1)), D("12.34"));
    // Only the month just before counts. Asked for December, the search finds no November run and
    // gives 0 instead of reaching back to October's 12.34.
    EXPECT_EQ(TSpedApuracao::ObterSaldoCredorAnterior(*c, 1, QDate(2026, 12, 1)), D("0"));
}

TEST_F(Apuracao, SubstituicaoPorUF)
{
    // Documents point to COD_PART (210), not to CODIGO (1). The state comes from the first two
    // digits of the city code: 33 is RJ and 35 is SP.
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, COD_PART, FK_SPED, COD_MUN) VALUES (1, 210, 5, 3304557)"));
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, COD_PART, FK_SPED, COD_MUN) VALUES (2, 211, 5, NULL)"));
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, COD_PART, FK_SPED, COD_MUN) VALUES (3, 212, 5, 3550308)"));
    doc("00", "1", "6403", "0", "5", 210);  // interstate to RJ
    doc("00", "1", "6403", "0", "7", 211);  // interstate, no city: left out
    // The state passed in is trimmed and put in capitals, and it takes the first entry even when
    // it has no ST of its own.
    TE210TotaisUFs r = TSpedApuracao::ObterTotaisIcmsST_PorUF(*c, 5, QStringLiteral(" mg "));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].UF, QStringLiteral("MG"));
    EXPECT_EQ(r[0].Totais.VlRetencaoST, D("0"));
    EXPECT_EQ(r[1].UF, QStringLiteral("RJ"));
    EXPECT_EQ(r[1].Totais.VlRetencaoST, D("5"));
    EXPECT_EQ(r[1].Totais.VlBcIcmsSt, D("50"));

    doc("00", "1", "6403", "0", "2", 212);  // interstate to SP
    doc("00", "0", "1403", "0", "3");       // an entry in the state
    doc("02", "1", "5403", "0", "100");     // cancelled
    r = TSpedApuracao::ObterTotaisIcmsST_PorUF(*c, 5, QStringLiteral("MG"));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].Totais.VlOutCredST, D("3"));
    EXPECT_EQ(r[2].UF, QStringLiteral("SP"));
    // The overall totals do not need a state, so the 7 without a city is back: 5 + 7 + 2 = 14. The
    // base also takes in the entry: 50 + 70 + 20 + 30 = 170.
    const TE210Totais todos = TSpedApuracao::ObterTotaisIcmsST(*c, 5);
    EXPECT_EQ(todos.VlRetencaoST, D("14"));
    EXPECT_EQ(todos.VlOutCredST, D("3"));
    EXPECT_EQ(todos.VlBcIcmsSt, D("170"));
    // A summary with the ST base but no ST still adds its base.
    sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, COD_SIT, IND_OPER) VALUES (100, 5, '00', '1')"));
    sql(QStringLiteral("INSERT INTO SPED_C190 (CODIGO, FK_C100, CFOP, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST) VALUES (100, 100, '5403', 0, 40, 0)"));
    const TE210Totais comBase = TSpedApuracao::ObterTotaisIcmsST(*c, 5);
    EXPECT_EQ(comBase.VlBcIcmsSt, D("210"));
    EXPECT_EQ(comBase.VlRetencaoST, D("14"));
    // Missing amounts: a base without its ST counts its base only, an ST without its base its ST
    // only, and neither is a state's ST.
    sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, COD_SIT, IND_OPER) VALUES (101, 5, '00', '1')"));
    sql(QStringLiteral("INSERT INTO SPED_C190 (CODIGO, FK_C100, CFOP, VL_BC_ICMS_ST, VL_ICMS_ST) VALUES (101, 101, '5403', 30, NULL)"));
    sql(QStringLiteral("INSERT INTO SPED_C190 (CODIGO, FK_C100, CFOP, VL_BC_ICMS_ST, VL_ICMS_ST) VALUES (102, 101, '5403', NULL, 4)"));
    sql(QStringLiteral("INSERT INTO SPED_C190 (CODIGO, FK_C100, CFOP, VL_BC_ICMS_ST, VL_ICMS_ST) VALUES (103, 101, '5403', NULL, NULL)"));
    const TE210Totais nulos = TSpedApuracao::ObterTotaisIcmsST(*c, 5);
    EXPECT_EQ(nulos.VlBcIcmsSt, D("240"));
    EXPECT_EQ(nulos.VlRetencaoST, D("18"));
    // The 5403 rows have no participant, so their ST falls to the company's own state and no
    // fourth entry appears.
    r = TSpedApuracao::ObterTotaisIcmsST_PorUF(*c, 5, QStringLiteral("MG"));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].Totais.VlRetencaoST, D("4"));
    EXPECT_EQ(r[0].Totais.VlBcIcmsSt, D("30"));
}

} // namespace
