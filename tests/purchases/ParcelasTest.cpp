// The payables of a purchase and the words of its dialogs.
#include "purchases/Compra.h"
#include "purchases/ParcelasCompra.h"
#include "purchases/TextosCompras.h"

#include "catalogue/DMEstoque.h"
#include "tests/core/cash/Apoio.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

using apoio::D;
using apoio::inserir;
using db::Decimal;
using namespace textos_compras;

// Checks the money rules around a purchase's instalments, from the wording and the note's XML up
// to the stored rows. The plain tests call free functions on literals, while the fixture tests
// seed purchase 5 and drive a TParcelasCompra through loading, generating or taking over
// instalments, checking their sum and concluding. Instalments are worked out in memory, and the
// database changes when Concluir runs, so the tests count rows in CPAGAR and CAIXA around that
// call. The last test covers the amount that comes free of charge, which is told by each item's
// CFOP.
TEST(TextosCompras, PluralEReaisEmQualquerLocale)
{
    EXPECT_EQ(Plural(0, QStringLiteral("item"), QStringLiteral("itens")), QStringLiteral("itens"));
    EXPECT_EQ(Plural(1, QStringLiteral("item"), QStringLiteral("itens")), QStringLiteral("item"));
    EXPECT_EQ(Plural(2, QStringLiteral("item"), QStringLiteral("itens")), QStringLiteral("itens"));
    const QLocale antes;
    // The C locale would print 1234.5 with a decimal point, so the Brazilian result shows that the
    // formatting ignores the default locale. That default is global to the process, hence the
    // restore below.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FormatarReais(D("1234.5")), QStringLiteral("R$ 1.234,50"));
    EXPECT_EQ(FormatarReais(D("-1234.5")), QStringLiteral("R$ -1.234,50"));
    QLocale::setDefault(antes);
    // The difference without sign whichever total is larger; the bonus sentence only with a bonus.
    const QString a = TextoParcelasNaoConferem(D("100"), D("90"), D("0"));
    EXPECT_TRUE(a.contains(QStringLiteral("Diferença:\t\tR$ 10,00")));
    EXPECT_FALSE(a.contains(QStringLiteral("bonificação")));
    EXPECT_TRUE(TextoParcelasNaoConferem(D("80"), D("90"), D("10")).contains(QStringLiteral("deveriam somar R$ 80,00")));
    // One duplicate: its due date alone, never the count.
    EXPECT_TRUE(TextoDuplicatasDaNota(1, D("50"), QDate(2027, 1, 5), QDate(2027, 1, 5))
                    .startsWith(QStringLiteral("A nota traz 1 duplicata de R$ 50,00, com vencimento em 05/01/2027.")));
}

// Puts the given dup elements inside a minimal NF-e, next to a fat element that must not be read
// as a duplicate.
QByteArray nota(const QString &dups)
{
    return QStringLiteral("<?xml version=\"1.0\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe>"
                          "<cobr><fat><nFat>1</nFat></fat>%1</cobr><pag/></infNFe></NFe></nfeProc>")
        .arg(dups)
        .toUtf8();
}

TEST(Duplicatas, LeituraDoXml)
{
    // Number 001 comes in CDATA and 002 spells its middle zero as a character reference, so both
    // need real XML decoding. Month 13 leaves an invalid date but keeps the row, whereas the third
    // entry, worth 0.00, is dropped: three go in and two come out.
    const auto d = LerDuplicatas(nota(QStringLiteral(
        "<dup><nDup><![CDATA[001]]></nDup><dVenc>2027-02-10</dVenc><vDup>300.00</vDup></dup>"
        "<dup><nDup>0&#48;2</nDup><dVenc>2027-13-10</dVenc><vDup>409.41</vDup></dup>"
        "<dup><nDup>003</nDup><dVenc>2027-03-10</dVenc><vDup>0.00</vDup></dup>")));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].Numero, QStringLiteral("001"));
    EXPECT_EQ(d[0].Vencimento, QDate(2027, 2, 10));
    EXPECT_EQ(d[1].Numero, QStringLiteral("002"));
    EXPECT_FALSE(d[1].Vencimento.isValid());
    const TResultadoDuplicatas r = ResumirDuplicatas(d);
    QString m;
    // 300.00 + 409.41 = 709.41 matches the note exactly; against 709.44 the gap of 0.03 is refused
    // and the reason is written to m.
    EXPECT_TRUE(ConferirDuplicatas(r, D("709.41"), m));
    EXPECT_FALSE(ConferirDuplicatas(r, D("709.44"), m));
    EXPECT_EQ(m, QStringLiteral("A soma das duplicatas (709,41) difere do total da nota (709,44) em 0,03."));
    EXPECT_TRUE(LerDuplicatas(QByteArray("<NFe><infNFe/></NFe>")).empty());
    // At most 1,000 duplicates are examined.
    QString muitas;
    for (int i = 0; i < 1005; ++i)
        muitas += QStringLiteral("<dup><nDup>%1</nDup><vDup>1.00</vDup></dup>").arg(i);
    // Each entry is worth 1.00, since a zero value would be dropped anyway; the five missing ones
    // are therefore due to the limit alone.
    EXPECT_EQ(LerDuplicatas(nota(muitas)).size(), 1000u);
}

class Parcelas : public apoio::Fixture {
protected:
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        // Cash account 1 and plan 40 come back as FKCONTA and FKPLANO in the cash row of a down
        // payment.
        c().execute(QStringLiteral("UPDATE EMPRESA SET ID_CAIXA_GERAL = 1, ID_PLANO_COMPRA = 40 WHERE CODIGO = 1"));
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 80}, {"RAZAO", "DISTRIBUIDORA SUL"}, {"FORN", "S"}});
        inserir(c(), QStringLiteral("COMPRA"), {{"ID", 5}, {"EMPRESA", 1}, {"FORNECEDOR", 80}, {"STATUS", "A"}, {"NR_NOTA", "4521"},
                                                {"TOTAL", D("709.41")}, {"GERA_CP", "S"}, {"GERA_ES", "S"}});
        c().commit();
    }
    // Commits after counting so that the read leaves no transaction open for the next step. It
    // would also commit writes still pending on this connection.
    int n(const QString &sql)
    {
        const int r = conta(sql);
        c().commit();
        return r;
    }
    // Stores a payable of purchase 5. SITUACAO is "A" whatever the amounts, so a row counts as
    // paid here through VLPAGO alone.
    void titulo(int codigo, const char *valor, const char *vlPago)
    {
        inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", codigo}, {"FK_COMPRA", 5}, {"DOC", QStringLiteral("5/%1").arg(codigo)},
                                                {"VALOR", D(valor)}, {"VLPAGO", D(vlPago)}, {"SITUACAO", "A"}, {"FKEMPRESA", 1}});
        c().commit();
    }
};

TEST_F(Parcelas, DuplicatasDaNotaViramTitulosComLeuDuplicata)
{
    TParcelasCompra p(*dados, 5);
    p.Carregar();
    p.UsarDuplicatas(LerDuplicatas(nota(QStringLiteral("<dup><nDup>001</nDup><dVenc>2027-02-10</dVenc><vDup>300.00</vDup></dup>"
                                                       "<dup><nDup>002</nDup><dVenc>2027-13-01</dVenc><vDup>409.41</vDup></dup>"))));
    // An empty string means the instalments are accepted; otherwise the text is the message for
    // the operator.
    EXPECT_EQ(p.Conferir(D("709.41"), D("0")), QString());
    p.Concluir(QStringLiteral("DISTRIBUIDORA SUL"));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_COMPRA = 5 AND DOC IN ('4521/1', '4521/2') AND FK_USUARIO = 7")), 2);
    // The second duplicate has no valid due date (month 13), so its payable falls due on the day
    // of the run. The history joins note number, position and the duplicate's own number.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE DOC = '4521/2' AND DTVENCIMENTO = CURRENT_DATE "
                               "AND HISTORICO = 'NF 4521 parc.2/2 (002)'")),
              1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE ID = 5 AND LEU_DUPLICATA = 'S'")), 1);
}

TEST_F(Parcelas, TresDeCemPrimeiraLevaODiferencaEEntradaNoCaixa)
{
    TParcelasCompra p(*dados, 5);
    p.Carregar();
    // A fixed start date makes the due dates predictable: with an interval of 30 days the third
    // falls 90 days later.
    const QDate hoje(2027, 1, 10);
    p.Gerar(3, 30, D("100"), hoje);
    ASSERT_EQ(p.Parcelas().size(), 3u);
    // 100 / 3 gives 33.33, and three of those make 99.99; the missing 0.01 goes to the first
    // instalment, so the sum stays exact.
    EXPECT_EQ(p.Parcelas()[0].Valor, D("33.34"));
    EXPECT_EQ(p.Parcelas()[1].Valor, D("33.33"));
    EXPECT_EQ(p.Parcelas()[2].Vencimento, hoje.addDays(90));
    EXPECT_EQ(p.Parcelas()[0].Historico, QStringLiteral("REF.COMPRA Nº5"));
    // The down payment goes to the cash book as an outflow of 20 and does not reduce the number of
    // payables, which stays at three.
    p.DefinirEntrada(D("20"));
    p.Concluir(QStringLiteral("DISTRIBUIDORA SUL"));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_COMPRA = 5")), 3);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKCOMPRA = 5 AND DOC = 'CO.5' AND SAIDA = 20 AND FKCONTA = 1 "
                               "AND FKPLANO = 40 AND TIPO_MOVIMENTO = 'CO'")),
              1);
    // Concluding again replaces the open rows and the down payment, not adds to them.
    p.Carregar();
    p.Gerar(2, 30, D("100"), hoje);
    p.Concluir(QString());
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_COMPRA = 5")), 2);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKCOMPRA = 5")), 0);
}

TEST_F(Parcelas, SemConcluirNadaMudaEParcelaBaixadaFica)
{
    titulo(1, "100", "0");
    titulo(2, "50", "50");
    TParcelasCompra p(*dados, 5);
    p.Carregar();
    // Works on the loaded list only: the open title 1 leaves it and the paid title 2 stays. Gerar
    // then adds two beside the paid one, which makes 1 + 2 = 3.
    EXPECT_EQ(p.Excluir(), 1);
    EXPECT_EQ(p.Gerar(2, 30, D("100")), 1);
    EXPECT_EQ(p.Parcelas().size(), 3u);
    // The form left with F4: the old payables are as they were.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_COMPRA = 5")), 2);
    // Only now do the rows change: title 1 is deleted, title 2 keeps its payment and the two new
    // ones are inserted, taking the count from 2 to 3.
    p.Concluir(QString());
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_COMPRA = 5")), 3);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE CODIGO = 2 AND VLPAGO = 50")), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE CODIGO = 1")), 0);
}

TEST_F(Parcelas, ConferenciaComToleranciaEBonificacao)
{
    // The two instalments must match total less bonus within 0.02: 50.00 + 50.02 passes against
    // 100.00, but 50.00 + 50.03 does not. With a bonus of 10.00 the target is 90.00, which 45.00 +
    // 45.00 meets.
    struct Caso {
        const char *a, *b, *total, *bonus;
        bool aceita;
    } casos[] = {
        {"50.00", "50.02", "100.00", "0", true},
        {"50.00", "50.03", "100.00", "0", false},
        {"45.00", "45.00", "100.00", "10.00", true},   // total less the bonus
        {"45.00", "45.00", "100.00", "0", false},
        {"0", "0", "0", "0", true},                    // a total of 0 concludes at once
    };
    for (const Caso &k : casos) {
        TParcelasCompra p(*dados, 5);
        p.Carregar();
        // Creates two instalments whose values are then overwritten by the case. Nothing is
        // concluded, so the cases cannot affect one another through the database.
        p.Gerar(2, 30, D("100"));
        p.AlterarValor(0, D(k.a));
        p.AlterarValor(1, D(k.b));
        EXPECT_EQ(p.Conferir(D(k.total), D(k.bonus)).isEmpty(), k.aceita) << k.a << " " << k.b << " " << k.total << " " << k.bonus;
    }
    TParcelasCompra vazia(*dados, 5);
    vazia.Carregar();
    // With no instalments and a total above zero, the operator is told to generate them instead of
    // being shown a difference.
    EXPECT_EQ(vazia.Conferir(D("10"), D("0")), QStringLiteral("Gere as parcelas antes de concluir."));
}

TEST_F(Parcelas, BonificacaoPeloCfopDoItem)
{
    inserir(c(), QStringLiteral("COMPRA_ITENS"), {{"ID", 1}, {"FK_COMPRA", 5}, {"ITEM", 1}, {"FK_PRODUTO", 1}, {"EMPRESA", 1},
                                                  {"CFOP", "5910"}, {"VL_ITEM", D("10")}, {"VL_ST", D("1.5")}});
    inserir(c(), QStringLiteral("COMPRA_ITENS"), {{"ID", 2}, {"FK_COMPRA", 5}, {"ITEM", 2}, {"FK_PRODUTO", 1}, {"EMPRESA", 1},
                                                  {"CFOP", "5102"}, {"VL_ITEM", D("20")}});
    c().commit();
    TParcelasCompra p(*dados, 5);
    // Only the 5910 item counts, with its ST added: 10 + 1.5 = 11.5. The 5102 item of 20 stays
    // out. No Carregar is needed before this call.
    EXPECT_EQ(p.BonificacaoDaCompra(), D("11.5"));
    // Without a connection the built-in list decides. The dot in the code is ignored, but an
    // incomplete code such as 591 does not match.
    EXPECT_TRUE(EhCFOPNaoOnerosa(nullptr, QStringLiteral("5.910")));
    EXPECT_FALSE(EhCFOPNaoOnerosa(nullptr, QStringLiteral("591")));
    EXPECT_FALSE(EhCFOPNaoOnerosa(nullptr, QStringLiteral("5917")));
    // A register row answers over the built-in list.
    c().execute(QStringLiteral("DELETE FROM CFOP WHERE TRIM(CODIGO) = '5910'"));
    // Any existing row for 5910 is removed first, so this "N" is the one answer the register
    // gives. Code 6911, which the test leaves alone, still counts as free of charge.
    inserir(c(), QStringLiteral("CFOP"), {{"CODIGO", "5910"}, {"NAO_ONEROSA", "N"}});
    c().commit();
    EXPECT_FALSE(EhCFOPNaoOnerosa(&c(), QStringLiteral("5910")));
    EXPECT_TRUE(EhCFOPNaoOnerosa(&c(), QStringLiteral("6911")));
}

} // namespace
