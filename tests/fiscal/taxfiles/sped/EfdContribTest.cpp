// The EFD Contribuições file: the register set of the writer (field counts, parents, cancelled
// documents, version table), the blocks from a staged month (0, C, F, M, 1 and 0900), the
// PIS/COFINS recomputation and the run from the month's sources.

#include "core/data/Dados.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/sped/SpedContribuicoes.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace sped;
using efd::TEfdContribuicoes;

namespace {

// Goes through a string so an expected amount such as "10.00" becomes an exact decimal; a double
// literal could bring in a binary rounding error and break the equality checks.
db::Decimal D(const char *s) { return db::Decimal::fromString(QString::fromLatin1(s)); }

// Cuts the file at CRLF and drops the empty piece after the last one. `inicio` is a prefix placed
// after the leading bar, so "C100" picks one register, "C" a whole block including its opening and
// closing lines, and an empty prefix the entire file.
QStringList linhasDe(const QByteArray &conteudo, const QString &inicio = QString())
{
    QStringList r;
    for (const QString &l : QString::fromLatin1(conteudo).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (inicio.isEmpty() || l.startsWith(QLatin1Char('|') + inicio))
            r << l;
    return r;
}

// Removes just the outer bars before splitting, so empty fields survive, also at the end:
// "|0110|1|2|1||" gives five entries, the last one empty. Index 0 is the register name, so value
// number n of Adicionar's list is found at index n, counting from 1.
QStringList campos(const QString &linha) { return linha.mid(1, linha.size() - 2).split(QLatin1Char('|')); }

// n empty values for Adicionar, which takes the values without the register name. A register
// accepted with vazios(36) therefore reads back as 37 entries through campos.
QStringList vazios(int n) { return QStringList(n, QString()); }

// ---- the writer ----

TEST(EfdContribuicoesEscrita, VersaoDoLeiautePelaTabela)
{
    // The dates sit on both sides of each change of version: June 2012 is still "002" and July
    // 2012 is "003", May 2018 is "003" and June "004", December 2018 is "004" and January 2019
    // "005". A shift of one month in the table would be caught.
    const std::pair<QDate, const char *> casos[] = {
        {QDate(2011, 4, 1), "002"}, {QDate(2012, 6, 1), "002"}, {QDate(2012, 7, 1), "003"}, {QDate(2018, 5, 1), "003"},
        {QDate(2018, 6, 1), "004"}, {QDate(2018, 12, 1), "004"}, {QDate(2019, 1, 1), "005"}, {QDate(2019, 3, 1), "005"},
        {QDate(2020, 1, 1), "006"}, {QDate(2020, 3, 1), "006"}, {QDate(2020, 8, 1), "006"}, {QDate(2026, 11, 1), "006"},
    };
    for (const auto &[data, cod] : casos)
        EXPECT_EQ(TEfdContribuicoes::CodVer(data), QString::fromLatin1(cod)) << qPrintable(data.toString(Qt::ISODate));
}

// Walks one writer through its whole life: refused without dates, started, refused children,
// accepted documents and the final content. The steps build on each other, since each accepted
// register becomes the parent that the next ones need.
TEST(EfdContribuicoesEscrita, DatasCamposEPais)
{
    TEfdContribuicoes a;
    // A try block is used instead of EXPECT_THROW because the message itself is compared. FAIL()
    // leaves the test at once if the call returns normally.
    try {
        a.IniciaGeracao();
        FAIL();
    } catch (const efd::EArquivoEfd &e) {
        EXPECT_STREQ(e.what(), "Informe a data inicial das informações contidas no arquivo!");
    }
    // With the start date set, the check moves on to the end date, so the two messages prove that
    // the dates are tested one after the other. The failed attempts leave the writer usable: the
    // same object is started a few lines below.
    a.DT_INI = QDate(2026, 11, 1);
    try {
        a.IniciaGeracao();
        FAIL();
    } catch (const efd::EArquivoEfd &e) {
        EXPECT_STREQ(e.what(), "Informe a data final das informações contidas no arquivo!");
    }
    a.DT_FIN = QDate(2026, 11, 30);
    a.IniciaGeracao();
    // Wrong field count, a child without its parent, a register of another file.
    EXPECT_THROW(a.Adicionar(QStringLiteral("0140"), vazios(7)), efd::EArquivoEfd);
    // The 12 values are the right count, as the same call succeeds once a 0140 exists, so this
    // refusal comes from the missing parent. The C100 with 28 values below is refused in the same
    // way until there is a C010.
    EXPECT_THROW(a.Adicionar(QStringLiteral("0150"), vazios(12)), efd::EArquivoEfd);
    EXPECT_THROW(a.Adicionar(QStringLiteral("C100"), vazios(28)), efd::EArquivoEfd);
    EXPECT_THROW(a.Adicionar(QStringLiteral("M205"), vazios(3)), efd::EArquivoEfd);
    EXPECT_THROW(a.Adicionar(QStringLiteral("E110"), vazios(14)), efd::EArquivoEfd);
    // Opens the establishment that the 0150 on the next line hangs from. It takes 8 values, one
    // more than the refused attempt above.
    a.Adicionar(QStringLiteral("0140"), vazios(8));
    a.Adicionar(QStringLiteral("0150"), vazios(12));
    // From here on C100 is accepted, since the C010 is its parent.
    a.Adicionar(QStringLiteral("C010"), {QStringLiteral("11222333000181"), QStringLiteral("2")});
    // A cancelled document keeps its identification only and takes no item.
    QStringList c100{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("20"), QStringLiteral("55"), QStringLiteral("02"), QStringLiteral("1"),
                     QStringLiteral("00000010"), QStringLiteral("K")};
    // Eight values are already in the list, so twenty more make the 28 of a C100. The filler "9"
    // is not empty, which makes a value that wrongly survives in a cancelled document visible in
    // the output.
    for (int i = 0; i < 20; ++i)
        c100 << QStringLiteral("9");
    // Index 11 here is index 12 in campos, where the register name takes index 0. The writer fills
    // this gap in the valid document with the code for no payment, which the test reads back
    // below.
    c100[11].clear();
    a.Adicionar(QStringLiteral("C100"), c100);
    // Both calls pass the full number of values for their register, so it is the situation "02" of
    // the C100 just added that refuses them.
    EXPECT_THROW(a.Adicionar(QStringLiteral("C170"), vazios(36)), efd::EArquivoEfd);
    EXPECT_THROW(a.Adicionar(QStringLiteral("C175"), vazios(17)), efd::EArquivoEfd);
    // Situation "05" is stripped further than "02": the key "K" stays in the first document and is
    // gone from this one, while both lose the participant "20" and everything after the key.
    c100[4] = QStringLiteral("05");
    a.Adicionar(QStringLiteral("C100"), c100);
    c100[4] = QStringLiteral("00");
    // The same list with situation "00" takes items again, so it is the latest C100 that decides
    // whether a C170 may follow.
    a.Adicionar(QStringLiteral("C100"), c100);
    a.Adicionar(QStringLiteral("C170"), vazios(36));
    const QStringList docs = linhasDe(a.Conteudo(), QStringLiteral("C100"));
    ASSERT_EQ(docs.size(), 3);
    EXPECT_EQ(docs[0], QStringLiteral("|C100|1|0||55|02|1|00000010|K|||||||||||||||||||||"));
    EXPECT_EQ(docs[1], QStringLiteral("|C100|1|0||55|05|1|00000010||||||||||||||||||||||"));
    EXPECT_EQ(campos(docs[2]).size(), 29);
    EXPECT_EQ(campos(docs[2])[12], QStringLiteral("2"));   // no payment terms, from July 2012 on
    EXPECT_EQ(TEfdContribuicoes::IndPgtoSemPagamento(QDate(2012, 6, 1)), QStringLiteral("9"));
    // Every block in the layout's order; those without registers declare no data.
    QStringList aberturas;
    // In an opening line such as "|C001|0|" the characters 2 to 4 are "001", after the bar and the
    // block letter. That finds the opening of each block without listing the blocks here.
    for (const QString &l : linhasDe(a.Conteudo()))
        if (l.mid(2, 3) == u"001")
            aberturas << l;
    EXPECT_EQ(aberturas, (QStringList{QStringLiteral("|0001|0|"), QStringLiteral("|A001|1|"), QStringLiteral("|C001|0|"), QStringLiteral("|D001|1|"),
                                      QStringLiteral("|F001|1|"), QStringLiteral("|I001|1|"), QStringLiteral("|M001|1|"), QStringLiteral("|P001|1|"),
                                      QStringLiteral("|1001|1|"), QStringLiteral("|9001|0|")}));
}

// The caller hands over the values of the newest layout whatever the period, and the writer drops
// or blanks what the month's layout does not have. The same input lists are therefore used for the
// three periods.
TEST(EfdContribuicoesEscrita, LeiautesPorPeriodo)
{
    // 15 values make 16 entries with the register name. Before 2019 the writer leaves out three of
    // them, giving 13. The check on the end of the line shows that the fields from the amount
    // "1,65" onwards stay, so the dropped ones stand before it.
    const QStringList m210{QStringLiteral("01"), QStringLiteral("100,00"), QStringLiteral("100,00"), QStringLiteral("0,00"), QStringLiteral("0,00"),
                           QStringLiteral("100,00"), QStringLiteral("1,6500"), QString(), QString(), QStringLiteral("1,65"), QStringLiteral("0,00"),
                           QStringLiteral("0,00"), QString(), QString(), QStringLiteral("1,65")};
    // The second value is a credit method, which the writer blanks for incidence "2", so "2, 1, 1,
    // 2" comes out as "2||1|2". In June 2012 the last field does not exist yet and the line ends
    // one field earlier.
    const QStringList i0110{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2")};
    struct Caso { QDate inicio; int camposM210; const char *r0110; };
    const Caso casos[] = {{QDate(2019, 1, 1), 16, "|0110|2||1|2|"}, {QDate(2018, 12, 1), 13, "|0110|2||1|2|"}, {QDate(2012, 6, 1), 13, "|0110|2||1|"}};
    for (const Caso &c : casos) {
        TEfdContribuicoes a;
        a.DT_INI = c.inicio;
        // The last day of the month, whatever its length: 2012-06-01 becomes 2012-07-01 and then
        // 2012-06-30.
        a.DT_FIN = c.inicio.addMonths(1).addDays(-1);
        a.IniciaGeracao();
        a.Adicionar(QStringLiteral("0110"), i0110);
        // The parent of the M210; without it the next call would be refused.
        a.Adicionar(QStringLiteral("M200"), vazios(12));
        a.Adicionar(QStringLiteral("M210"), m210);
        // value(0) yields an empty string when the register is missing, so the test reports a
        // failed comparison instead of reading beyond the list.
        const QString l = linhasDe(a.Conteudo(), QStringLiteral("M210")).value(0);
        EXPECT_EQ(campos(l).size(), c.camposM210) << qPrintable(l);
        EXPECT_TRUE(l.endsWith(QStringLiteral("|1,65|0,00|0,00|||1,65|"))) << qPrintable(l);
        EXPECT_EQ(linhasDe(a.Conteudo(), QStringLiteral("0110")).value(0), QString::fromLatin1(c.r0110));
    }
    // A non-cumulative incidence has no IND_REG_CUM; its credit method stays.
    TEfdContribuicoes a;
    a.DT_INI = QDate(2026, 11, 1);
    a.DT_FIN = QDate(2026, 11, 30);
    a.IniciaGeracao();
    // The fourth value is given as "1" on purpose and must come out empty. The field itself
    // remains, as the two bars at the end show.
    a.Adicionar(QStringLiteral("0110"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1")});
    EXPECT_EQ(linhasDe(a.Conteudo(), QStringLiteral("0110")).value(0), QStringLiteral("|0110|1|2|1||"));
}

// ---- the blocks from a staged month ----

class Contrib : public ::testing::Test {
protected:
    // Migrating a database is slow, so the tests of a suite share one and SetUp empties its
    // tables. The fixtures derived from this one inherit the pair of functions, and googletest
    // calls them again for each of those suites, one after the other, on the same static pointer.
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("efd_contrib")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("efd_contrib")));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    // Builds a clean month for each test: empty tables, one company with its configuration and
    // accountant, and a run whose writer is already started, so that a test can call a single
    // block's method without GeraSped.
    void SetUp() override
    {
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        // The database outlives the test, so rows of the previous one must go. Item tables stand
        // before their headers and products before units, an order that also holds where a foreign
        // key links them.
        for (const char *t : {"SPED_PRODUTOS", "SPED_PARTICIPANTES", "SPED_UNIDADE", "SPED_C190", "SPED_C170", "SPED_C100", "SPED_1601", "SPED",
                              "SPED_CONFIG", "SPED_CONFIG_ALIQ", "CONTADOR", "COMPRA_ITENS", "COMPRA", "NFE_DETALHE", "NFE_MASTER", "NFCE_DETALHE",
                              "NFCE_MASTER", "PRODUTO", "UNIDADE", "PESSOA", "EMPRESA", "CFOP"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        empresa(1, QStringLiteral("11.222.333/0001-81"));
        // The starting point is a non-cumulative company (COD_INC_TRIB '1') with regime 'R', which
        // the full run reports as Lucro Real. Tests change single columns through config().
        sql(QStringLiteral("INSERT INTO SPED_CONFIG (FK_EMPRESA, COD_REGIME_TRIBUTARIO, COD_INC_TRIB, IND_ATIV, IND_APRO_CRED, COD_TIPO_CONT, "
                           "IND_REG_CUM, IND_PERFIL) VALUES (1, 'R', '1', 'C', '1', '1', '1', 'A')"));
        // The CPF column is left empty and the CPF, with its punctuation, sits in the CNPJ column;
        // the 0100 expected in Bloco0SemMovimento depends on this. The telephone is likewise
        // stored with punctuation and expected as digits.
        sql(QStringLiteral("INSERT INTO CONTADOR (CODIGO, NOME, CPF, CNPJ, CRC, CEP, COD_MUN, FONE, FK_EMPRESA) "
                           "VALUES (1, 'ANA CONTADORA', '', '529.982.247-25', '1SP123', '01310100', 3550308, '(11)3333-444', 1)"));
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        sp = std::make_unique<TDadosSped>(*dados);
        sp->DefinirEmpresa(1);
        // The code 7 is set on the staging object and on the run, and doc() writes it into
        // FK_SPED. A staged row with another code belongs to another run.
        sp->CodSped = 7;
        run = std::make_unique<TSpedContribuicoes>(*dados, *sp);
        run->Empresa = 1;
        run->Contador = 1;
        run->DtIni = QDate(2026, 11, 1);
        run->DtFim = QDate(2026, 11, 30);
        run->CodSped = 7;
        // The writer keeps dates of its own and refuses to start without them, so they are copied
        // before IniciaGeracao.
        run->Escritor.DT_INI = run->DtIni;
        run->Escritor.DT_FIN = run->DtFim;
        run->Escritor.IniciaGeracao();
    }
    // The responder installed by Corrida captures the fixture, so it is removed before the fixture
    // goes. The run holds references to the staging object and to the data object, hence the
    // release in reverse order of creation.
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        run.reset();
        sp.reset();
        dados.reset();
    }
    db::Connection &c() { return dados->Conexao; }
    // Commits at once, so the prepared rows are permanent and no transaction of the test is left
    // open when the code under test starts its own.
    void sql(const QString &s, const QVariantHash &p = {})
    {
        c().execute(s, p);
        c().commit();
    }
    // The commit ends the transaction that the read opened, so a later read sees what the run has
    // written meanwhile.
    QVariant valor(const QString &s, const QVariantHash &p = {})
    {
        const QVariant v = c().scalar(s, p);
        c().commit();
        return v;
    }
    void inserir(const char *tabela, const QVariantHash &v)
    {
        teste::InserirMinimo(c(), QString::fromLatin1(tabela), v, QStringLiteral("N"));
        c().commit();
    }
    // CNPJ and IE are stored with punctuation, while the file must show digits only. The companies
    // in these tests share the first eight digits of the CNPJ and differ in the branch number. The
    // default CRT 3 lets a run proceed; DispensadasPorCrt covers 1, 2 and 4.
    void empresa(int cod, const QString &cnpj, int crt = 3)
    {
        inserir("EMPRESA", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA %1").arg(cod)},
                            {QStringLiteral("FANTASIA"), QStringLiteral("LOJA %1").arg(cod)}, {QStringLiteral("CNPJ"), cnpj},
                            {QStringLiteral("CRT"), crt}, {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("IE"), QStringLiteral("110.042.490.114")},
                            {QStringLiteral("IM"), QStringLiteral("123")}, {QStringLiteral("ID_CIDADE"), 3550308}});
    }
    // A column name cannot be a query parameter, so it is put into the text and only the value is
    // bound. The generator reads the configuration again on each call, so a change between two
    // calls takes effect on the same run object.
    void config(const char *coluna, const char *v)
    {
        sql(QStringLiteral("UPDATE SPED_CONFIG SET %1 = :V WHERE FK_EMPRESA = 1").arg(QLatin1String(coluna)), {{QStringLiteral("V"), QString::fromLatin1(v)}});
    }
    // A staged document of the run (FK_SPED 7); `ajuste` is a SET clause applied after it.
    void doc(int cod, int est, const char *oper, const char *mod, const char *sit = "00", const QString &ajuste = QString())
    {
        // The code doubles as the document number and the participant is 2000 plus the
        // establishment, so doc(1, 2, ...) gives number 1 and participant 2002. The date lies
        // inside the run's November 2026.
        sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, FK_EMPRESA, IND_OPER, IND_EMIT, COD_MOD, COD_SIT, SER, NUM_DOC, FK_PARTICIPANTES, "
                           "DT_DOC, VL_DOC, VL_MERC, VL_DESC) VALUES (:C, 7, :E, :O, '0', :M, :S, '1', :C, 2000 + :E, '2026-11-10', 100, 100, 0)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("E"), est}, {QStringLiteral("O"), QString::fromLatin1(oper)},
             {QStringLiteral("M"), QString::fromLatin1(mod)}, {QStringLiteral("S"), QString::fromLatin1(sit)}});
        // Applied as an UPDATE because the clause often replaces a column the INSERT has already
        // filled, such as SER or FK_SPED, and an INSERT cannot name a column twice.
        if (!ajuste.isEmpty())
            sql(QStringLiteral("UPDATE SPED_C100 SET %1 WHERE CODIGO = :C").arg(ajuste), {{QStringLiteral("C"), cod}});
    }
    // Columns and values as "COL1, COL2" / "v1, v2".
    void item(int cod, int docCod, int prod, const char *cols = "", const char *vals = "")
    {
        // The item is tagged with its document's establishment, so the document must be staged
        // first. Tests that need a wrong or empty tag overwrite it afterwards.
        const int est = valor(QStringLiteral("SELECT FK_EMPRESA FROM SPED_C100 WHERE CODIGO = :C"), {{QStringLiteral("C"), docCod}}).toInt();
        const QString c1 = QString::fromLatin1(cols), v1 = QString::fromLatin1(vals);
        // '5102' is added as CFOP only when the caller names none; otherwise the column would
        // appear twice in the INSERT. For cols "CFOP" and vals "'510'" the text becomes "...,
        // VL_DESC, CFOP) VALUES (..., 0, '510')".
        const bool cfop = c1.contains(QStringLiteral("CFOP"));
        // The extra columns and values are pasted in as SQL text, so strings in `vals` need their
        // own quotes. VL_OPR stays null unless the caller names it, and the revenue registers
        // tested below add up VL_OPR.
        sql(QStringLiteral("INSERT INTO SPED_C170 (CODIGO, FK_C100, FK_EMPRESA, FK_PRODUTO, DESCRICAO, QTD, VL_ITEM, VL_DESC%1%2) "
                           "VALUES (:C, :D, :E, :P, 'ITEM', 1, 100, 0%3%4)")
                .arg(cfop ? QString() : QStringLiteral(", CFOP"), c1.isEmpty() ? QString() : QStringLiteral(", ") + c1,
                     cfop ? QString() : QStringLiteral(", '5102'"), v1.isEmpty() ? QString() : QStringLiteral(", ") + v1),
            {{QStringLiteral("C"), cod}, {QStringLiteral("D"), docCod}, {QStringLiteral("E"), est}, {QStringLiteral("P"), prod}});
    }
    // Reads the writer as it stands at that moment. Block calls add to the same content until
    // IniciaGeracao starts it anew.
    QStringList linhas(const QString &reg) { return linhasDe(run->Escritor.Conteudo(), reg); }
    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<TDadosSped> sp;
    std::unique_ptr<TSpedContribuicoes> run;
};
teste::Banco *Contrib::banco = nullptr;

// Runs the methods in the order of a real generation with the no-movement flag set. Blocks C and M
// open with "1", and block 0 gets a 0120 for the month and a 0900 of zeros.
TEST_F(Contrib, Bloco0SemMovimento)
{
    run->SemMovimento = true;
    run->GeraBloco0();
    run->GeraBlocoC();
    run->GeraBlocoM();
    run->GeraBloco0900();
    // The prefix "0" also brings the 0900, which is produced last and yet placed inside block 0,
    // before the closing line. The 8 of the 0990 counts the lines shown here including itself.
    EXPECT_EQ(linhas(QStringLiteral("0")), (QStringList{
        QStringLiteral("|0000|006|0|||01112026|30112026|EMPRESA 1|11222333000181|SP|3550308||00|2|"),
        QStringLiteral("|0001|0|"),
        // The dotted CPF kept in the CNPJ column is the CPF; no CNPJ.
        QStringLiteral("|0100|ANA CONTADORA|52998224725|1SP123||01310100|||||113333444|||3550308|"),
        QStringLiteral("|0110|1|1|1||"),
        QStringLiteral("|0120|112026|04|"),
        QStringLiteral("|0140|1|EMPRESA 1|11222333000181|SP|110042490114|3550308|123||"),
        QStringLiteral("|0900|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|"),
        QStringLiteral("|0990|8|"),
    }));
    EXPECT_EQ(linhas(QStringLiteral("C001")), QStringList{QStringLiteral("|C001|1|")});
    EXPECT_EQ(linhas(QStringLiteral("M001")), QStringList{QStringLiteral("|M001|1|")});
}

TEST_F(Contrib, Bloco0AtividadeRetificadoraEVersao)
{
    // Both an empty and an unknown activity code end up as "0", the same as "I".
    const std::pair<const char *, const char *> ativ[] = {{"O", "9"}, {"I", "0"}, {"C", "2"}, {"P", "1"}, {"", "0"}, {"X", "0"}};
    for (const auto &[cfg, esperado] : ativ) {
        config("IND_ATIV", cfg);
        // Called again without IniciaGeracao. As the first 0000 must show the new activity in each
        // pass, GeraBloco0 has to start the file over and not append a second header.
        run->GeraBloco0();
        EXPECT_EQ(campos(linhas(QStringLiteral("0000")).value(0)).last(), QString::fromLatin1(esperado)) << cfg;
    }
    // "SUBSTITUTO" turns the type field into "1" and puts the receipt in the header, without its
    // outer spaces but with its dots.
    run->Tipo = QStringLiteral("SUBSTITUTO");
    run->Recibo = QStringLiteral(" 12.34.56.78.90 ");
    // Only the run's dates are moved; the writer still has November 2026 from SetUp. The expected
    // version "005" of March 2019 shows that GeraBloco0 takes the period from the run.
    run->DtIni = QDate(2019, 3, 1);
    run->DtFim = QDate(2019, 3, 31);
    run->GeraBloco0();
    const QStringList f = campos(linhas(QStringLiteral("0000")).value(0));
    EXPECT_EQ(f.mid(1, 4), (QStringList{QStringLiteral("005"), QStringLiteral("1"), QString(), QStringLiteral("12.34.56.78.90")}));
    // Before 2020 the file has no 0900.
    run->GeraBloco0900();
    EXPECT_TRUE(linhas(QStringLiteral("0900")).isEmpty());
}

// Block 0 repeats the registers under each 0140, limited to what that establishment's documents
// use. Product 5 is thus declared under both establishments, while staged rows without use appear
// under neither.
TEST_F(Contrib, Bloco0CadastrosPorEstabelecimento)
{
    empresa(2, QStringLiteral("11.222.333/0002-62"));
    empresa(3, QStringLiteral("11.222.333/0003-43"));   // no documents: its 0140 alone
    inserir("UNIDADE", {{QStringLiteral("CODIGO"), QStringLiteral("UN")}, {QStringLiteral("DESCRICAO"), QStringLiteral("UNIDADE")}});
    // "KG " has a trailing blank and no row in UNIDADE: the file trims it and uses the code as the
    // description, "|0190|KG|KG".
    for (auto [cod, un] : std::initializer_list<std::pair<int, const char *>>{{5, "UN"}, {6, "KG "}, {7, "UN"}})
        inserir("PRODUTO", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("DESCRICAO"), QStringLiteral("PRODUTO %1").arg(cod)},
                            {QStringLiteral("UNIDADE"), QString::fromLatin1(un)}});
    // Product 7 is staged but no item refers to it, so no 0200 may appear for it. Product 8 is
    // staged without a row in PRODUTO, which is the case that falls back to the unit UN.
    for (int p : {5, 6, 7, 8})
        sql(QStringLiteral("INSERT INTO SPED_PRODUTOS (CODIGO, FK_SPED, FK_PRODUTO, DESCRICAO, COD_BARRA, TIPO_ITEM, COD_NCM) "
                           "VALUES (:P, 7, :P, 'PRODUTO ' || :P, '789', :T, '22021000')"),
            {{QStringLiteral("P"), p}, {QStringLiteral("T"), p == 6 ? QStringLiteral("07") : QStringLiteral("XX")}});
    // 2001 and 2002 are the participants that doc() gives to establishments 1 and 2. No document
    // uses 2009, so it must stay out of the file.
    for (int p : {2001, 2002, 2009})
        sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, FK_SPED, COD_PART, NOME, CNPJ, COD_MUN) VALUES (:P, 7, :P, 'CLIENTE', "
                           "'12345678000195', 3304557)"),
            {{QStringLiteral("P"), p}});
    // Staged units of the items: the register's description wins; a unit only staged is declared.
    sql(QStringLiteral("INSERT INTO SPED_UNIDADE (CODIGO, FK_SPED, UNIDADE, DESCRICAO) VALUES (1, 7, 'UN', 'UN-UNIDADE')"));
    // Reached only through FK_UNIDADE of item 2. Product 6 thereby declares two units, CX from its
    // item and KG from its own record.
    sql(QStringLiteral("INSERT INTO SPED_UNIDADE (CODIGO, FK_SPED, UNIDADE, DESCRICAO) VALUES (2, 7, 'CX', 'CX-CAIXA')"));
    doc(1, 1, "1", "55");
    item(1, 1, 5, "FK_UNIDADE", "1");
    item(2, 1, 6, "FK_UNIDADE", "2");
    doc(2, 2, "0", "55");
    item(3, 2, 5);
    item(4, 2, 8);   // a product without a register row: UN
    run->GeraBloco0();
    // The lines are reduced to what the comparison is about: which registers appear, in what order
    // and under which 0140. Units and products also keep the description, since its source is part
    // of the rule.
    QStringList b0;   // REG and the code, with the description for units and items
    for (const QString &l : linhas(QStringLiteral("0")))
        if (QStringList{QStringLiteral("0140"), QStringLiteral("0150"), QStringLiteral("0190"), QStringLiteral("0200")}.contains(l.mid(1, 4))) {
            const QStringList f = campos(l);
            b0 << QLatin1Char('|') + f[0] + QLatin1Char('|') + f[1] + QLatin1Char('|') + (f[0] == u"0190" || f[0] == u"0200" ? f[2] : QString());
        }
    EXPECT_EQ(b0, (QStringList{
        QStringLiteral("|0140|1|"), QStringLiteral("|0150|2001|"), QStringLiteral("|0190|CX|CX-CAIXA"), QStringLiteral("|0190|KG|KG"),
        QStringLiteral("|0190|UN|UNIDADE"),
        QStringLiteral("|0200|5|PRODUTO 5"), QStringLiteral("|0200|6|PRODUTO 6"),
        QStringLiteral("|0140|2|"), QStringLiteral("|0150|2002|"), QStringLiteral("|0190|UN|UNIDADE"),
        QStringLiteral("|0200|5|PRODUTO 5"), QStringLiteral("|0200|8|PRODUTO 8"),
        QStringLiteral("|0140|3|"),
    })) << qPrintable(linhas(QStringLiteral("0")).join(QLatin1Char('\n')));
    // The 0200 lines run through both establishments: 5 and 6 of the first, then 5 and 8 of the
    // second. Index 1 is product 6 and index 3 is product 8.
    const QStringList p6 = campos(linhas(QStringLiteral("0200")).value(1));
    EXPECT_EQ(p6.size(), 12);
    EXPECT_EQ(p6.mid(5, 3), (QStringList{QStringLiteral("KG"), QStringLiteral("07"), QStringLiteral("22021000")}));
    EXPECT_EQ(campos(linhas(QStringLiteral("0200")).value(0))[6], QStringLiteral("00"));   // "XX" is no item type
    EXPECT_EQ(campos(linhas(QStringLiteral("0200")).value(3))[5], QStringLiteral("UN"));
    EXPECT_EQ(linhas(QStringLiteral("0500")), QStringList{QStringLiteral("|0500|01112026|01|S|0|01|EMPRESA 1|0|11222333000181|")});
    EXPECT_EQ(campos(linhas(QStringLiteral("0150")).value(0)).size(), 13);
}

// The same revenue is reported twice, as a non-cumulative and as a cumulative company, and both
// lines are kept for comparison. The amount 1000,00 moves from the third value to the seventh, and
// the total in the thirteenth is unchanged.
TEST_F(Contrib, Bloco0900Cumulativo)
{
    doc(1, 1, "1", "65");
    item(1, 1, 5, "VL_OPR", "1000");
    // Neither the 50 of this cancelled receipt nor the 300 of the entry below may reach the total,
    // which stays at 1000,00.
    doc(2, 1, "1", "65", "02");
    item(2, 2, 5, "VL_OPR", "50");
    doc(3, 1, "0", "55");
    item(3, 3, 5, "VL_OPR", "300");
    run->GeraBloco0900();
    config("COD_INC_TRIB", "2");
    // Unlike GeraBloco0, this call appends: the first line remains and the content holds two 0900.
    run->GeraBloco0900();
    const QStringList l = linhas(QStringLiteral("0900"));
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0], QStringLiteral("|0900|0,00|0,00|1000,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|1000,00|0,00|"));
    EXPECT_EQ(l[1], QStringLiteral("|0900|0,00|0,00|0,00|0,00|0,00|0,00|1000,00|0,00|0,00|0,00|0,00|0,00|1000,00|0,00|"));
}

// One establishment has an entry with good and bad items, an own invoice and a document of a model
// outside these registers; the other has just a cancelled invoice. The test follows which of them
// are written and how each value is normalised.
TEST_F(Contrib, BlocoCDocumentosEItens)
{
    empresa(2, QStringLiteral("11.222.333/0002-62"));
    sql(QStringLiteral("INSERT INTO SPED_UNIDADE (CODIGO, FK_SPED, UNIDADE, DESCRICAO) VALUES (3, 7, 'CX', 'CAIXA')"));
    // An access key of 44 digits: after the state, the month, the CNPJ and the model 55 comes the
    // series 001, then the number. The series written in C100 is checked against this one.
    const QString chave = QStringLiteral("35261111222333000181550010000001231000001230");
    // The stored series '2' contradicts the key's 001, so the file shows "1".
    doc(1, 1, "0", "55", "00", QStringLiteral("CHV_NFE = '") + chave + QStringLiteral("', SER = '2', IND_EMIT = '1', VL_FRETE = 7"));
    // Staged first but with the highest product code: it comes out as the third C170 and is
    // numbered 3, so items follow the product and not the staging code.
    item(1, 1, 9, "CFOP, CST_PIS, ALIQ_PIS_PERC, VL_BC_PIS, VL_PIS, ALIQ_COFINS_PERC, VL_BC_COFINS, VL_COFINS, FK_UNIDADE, CST_ICMS",
         "'1102', '50', 1.65, 100, 1.65, 0, 100, 7.60, 3, '200'");
    // A CFOP of three digits, and '0000' on the next item, are no valid codes. Both items are left
    // out, and the numbering 1, 2, 3 runs over those that remain.
    item(2, 1, 3, "CFOP", "'510'");
    item(3, 1, 4, "CFOP, CST_PIS", "'0000', '01'");
    // 'XX' is no contribution situation and goes out as "49" with zero amounts, the same result as
    // an item with no situation at all. CST_ICMS '390' is kept.
    item(4, 1, 5, "CFOP, CST_PIS, CST_ICMS", "'1102', 'XX', '390'");
    item(5, 1, 6, "CFOP", "'1102'");
    // '01' has the same numeric value as the key's 001, so it is kept as stored and not shortened
    // to "1".
    doc(2, 1, "1", "55", "00", QStringLiteral("CHV_NFE = '") + chave + QStringLiteral("', SER = '01'"));
    // Nine digits stay whole, whereas shorter numbers are filled with zeros to eight, as in
    // "00000004".
    sql(QStringLiteral("UPDATE SPED_C100 SET NUM_DOC = 123456789 WHERE CODIGO = 2"));
    // Model 57 produces no C100, so three documents remain out of four.
    doc(3, 1, "1", "57");
    item(6, 3, 5);
    doc(4, 2, "1", "55", "02");
    item(7, 4, 5);
    run->GeraBlocoC();
    EXPECT_EQ(linhas(QStringLiteral("C010")), (QStringList{QStringLiteral("|C010|11222333000181|2|"), QStringLiteral("|C010|11222333000262|2|")}));
    const QStringList docs = linhas(QStringLiteral("C100"));
    ASSERT_EQ(docs.size(), 3) << qPrintable(docs.join(QLatin1Char('\n')));
    EXPECT_EQ(docs[0], QStringLiteral("|C100|0|1|2001|55|00|1|00000001|") + chave
                           + QStringLiteral("|10112026||100,00|2|0,00|0,00|100,00|9|7,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|"));
    EXPECT_EQ(campos(docs[1]).mid(6, 2), (QStringList{QStringLiteral("01"), QStringLiteral("123456789")}));
    EXPECT_EQ(docs[2], QStringLiteral("|C100|1|0||55|02|1|00000004||||||||||||||||||||||"));
    // The C010 of the second establishment holds its cancelled document, with no item.
    const QStringList todas = linhas(QStringLiteral("C"));
    // Being the line right after the second C010 proves the parent; a search by prefix alone would
    // not tell which establishment the document is under.
    EXPECT_EQ(todas.indexOf(docs[2]), todas.indexOf(QStringLiteral("|C010|11222333000262|2|")) + 1);
    const QStringList itens = linhas(QStringLiteral("C170"));
    ASSERT_EQ(itens.size(), 3) << qPrintable(itens.join(QLatin1Char('\n')));
    EXPECT_EQ(itens[0], QStringLiteral("|C170|1|5|ITEM|1,00000||100,00|0,00|1|390|1102||0,00|0,00|0,00|0,00|0,00|0,00||||0,00|0,00|0,00|"
                                       "49|0,00|0,0000|||0,00|49|0,00|0,0000|||0,00|01|"));
    EXPECT_EQ(campos(itens[1])[1], QStringLiteral("2"));
    EXPECT_EQ(campos(itens[1]).mid(24, 12), (QStringList{QStringLiteral("49"), QStringLiteral("0,00"), QStringLiteral("0,0000"), QString(), QString(),
                                                         QStringLiteral("0,00"), QStringLiteral("49"), QStringLiteral("0,00"), QStringLiteral("0,0000"),
                                                         QString(), QString(), QStringLiteral("0,00")}));
    // 36 values and the register name. The slice from index 24 holds the PIS group and then the
    // COFINS group, six entries each.
    const QStringList f9 = campos(itens[2]);
    EXPECT_EQ(f9.size(), 37);
    EXPECT_EQ(f9.mid(1, 2), (QStringList{QStringLiteral("3"), QStringLiteral("9")}));
    EXPECT_EQ(f9[5], QStringLiteral("CX"));
    EXPECT_EQ(f9[9], QString());   // "200" is no CST_ICMS of this file (origin 2)
    // Rate 1.65 keeps its base and amount; COFINS without a rate goes out as zeros.
    EXPECT_EQ(f9.mid(24, 12), (QStringList{QStringLiteral("50"), QStringLiteral("100,00"), QStringLiteral("1,6500"), QString(), QString(),
                                           QStringLiteral("1,65"), QStringLiteral("50"), QStringLiteral("0,00"), QStringLiteral("0,0000"), QString(),
                                           QString(), QStringLiteral("0,00")}));
}

// The stored series is kept when it equals the key's as a number ("1", "01"). When it differs
// ("2") or is no number ("A"), the key's series is written without leading zeros.
TEST_F(Contrib, BlocoCSerieDaChave)
{
    const QString chave = QStringLiteral("35261111222333000181550010000001231000001230");   // series 001
    const std::pair<const char *, const char *> casos[] = {{"2", "1"}, {"1", "1"}, {"01", "01"}, {"A", "1"}};
    int n = 0;
    for (const auto &[ser, esperado] : casos) {
        ++n;
        doc(n, 1, "1", "55", "00", QStringLiteral("CHV_NFE = '") + chave + QStringLiteral("'"));
        // SER is set in a second statement so that the value can be bound.
        sql(QStringLiteral("UPDATE SPED_C100 SET SER = :S WHERE CODIGO = :C"), {{QStringLiteral("S"), QString::fromLatin1(ser)}, {QStringLiteral("C"), n}});
    }
    run->GeraBlocoC();
    const QStringList docs = linhas(QStringLiteral("C100"));
    ASSERT_EQ(docs.size(), 4);
    // The documents come out in the order of their numbers, which follow the order of `casos`, so
    // both can be read with one index.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(campos(docs[i])[6], QString::fromLatin1(casos[i].second)) << casos[i].first;
}

TEST_F(Contrib, BlocoCCupomResumidoECumulativo)
{
    // Staged as an entry, and on the next line as issued by a third party, to show that a model 65
    // receipt goes out as "1", "0" without participant whatever the staging says.
    doc(1, 1, "0", "65");
    sql(QStringLiteral("UPDATE SPED_C100 SET IND_EMIT = '1' WHERE CODIGO = 1"));
    // Items 1 and 2 share CFOP 5102 and situation 01 and are joined into one C175: 60 + 40 =
    // 100,00 and 0.99 + 0.66 = 1,65. CST_COFINS is null in both, and the output takes over the PIS
    // situation.
    item(1, 1, 5, "VL_OPR, CST_PIS, VL_BC_PIS, ALIQ_PIS_PERC, VL_PIS", "60, '01', 60, 1.65, 0.99");
    item(2, 1, 6, "VL_OPR, CST_PIS, VL_BC_PIS, ALIQ_PIS_PERC, VL_PIS", "40, '01', 40, 1.65, 0.66");
    item(3, 1, 7, "VL_OPR, CST_PIS, CFOP", "25, '04', '5405'");
    // An item with no value opens no group, so there is no C175 with situation 06.
    item(4, 1, 8, "VL_OPR, CST_PIS, CFOP", "0, '06', '5102'");
    run->GeraBlocoC();
    const QStringList d = linhas(QStringLiteral("C100"));
    ASSERT_EQ(d.size(), 1);
    EXPECT_EQ(campos(d[0]).mid(1, 4), (QStringList{QStringLiteral("1"), QStringLiteral("0"), QString(), QStringLiteral("65")}));
    EXPECT_EQ(linhas(QStringLiteral("C175")),
              (QStringList{QStringLiteral("|C175|5102|100,00|0,00|01|100,00|1,6500|||1,65|01|0,00|0,0000|||0,00|01||"),
                           QStringLiteral("|C175|5405|25,00|0,00|04|0,00|0,0000|||0,00|04|0,00|0,0000|||0,00|01||")}));
    EXPECT_TRUE(linhas(QStringLiteral("C170")).isEmpty());
    // A cumulative company reports its revenue in block F.
    run->Escritor.IniciaGeracao();
    config("COD_INC_TRIB", "2");
    run->GeraBlocoC();
    EXPECT_EQ(linhas(QStringLiteral("C")), (QStringList{QStringLiteral("|C001|1|"), QStringLiteral("|C990|2|")}));
}

// Adds one staged month to the common setup: a single sale that creates the contribution due and,
// on request, entries that create credits. The tests vary the rates and the credits and follow how
// block M nets them.
class BlocoM : public Contrib {
protected:
    // An exit of base 1000.00 at the given rates and the entries' credits, per establishment.
    void mes(const char *aliqPis, const char *aliqCofins, std::initializer_list<std::pair<int, const char *>> creditos = {})
    {
        doc(1, 1, "1", "65");
        // The base of 1000 makes the amounts easy to check: 1.65 gives 16,50 and 7.60 gives 76,00.
        // The PIS and COFINS amounts are not staged, so the block works them out from base and
        // rate.
        item(1, 1, 5, "VL_OPR, CST_PIS, CST_COFINS, VL_BC_PIS, ALIQ_PIS_PERC, VL_BC_COFINS, ALIQ_COFINS_PERC",
             QStringLiteral("1000, '01', '01', 1000, %1, 1000, %2").arg(QLatin1String(aliqPis), QLatin1String(aliqCofins)).toLatin1().constData());
        // The entries take codes from 11 on, clear of document 1 here and of the codes 20 and
        // above that a test adds itself.
        int n = 10;
        for (const auto &[est, credito] : creditos) {
            ++n;
            doc(n, est, "0", "55");
            // The same credit is staged for PIS and COFINS, as %1 is replaced in both places. The
            // amount is independent of the base: 600 at 1.65 would be 9,90, yet the tests expect
            // the staged figure.
            item(n, n, 5, "VL_OPR, CST_PIS, CST_COFINS, VL_BC_PIS, ALIQ_PIS_PERC, VL_PIS, VL_BC_COFINS, ALIQ_COFINS_PERC, VL_COFINS",
                 QStringLiteral("600, '50', '50', 600, 1.65, %1, 600, 7.60, %1").arg(QLatin1String(credito)).toLatin1().constData());
        }
    }
};

// 16,50 of PIS is due and 10,00 of credit is used in full, leaving 6,50 to pay. The same 6,50 must
// appear in M200 and in M205.
TEST_F(BlocoM, CreditoMenorQueADevida)
{
    mes("1.65", "7.60", {{1, "10.00"}});
    run->GeraBlocoM();
    EXPECT_EQ(linhas(QStringLiteral("M100")), QStringList{QStringLiteral("|M100|101|0|600,00|1,6500|||10,00|0,00|0,00|0,00|10,00|0|10,00|0,00|")});
    EXPECT_EQ(linhas(QStringLiteral("M105")),
              QStringList{QStringLiteral("|M105|01|50|600,00|0,00|600,00|600,00|||Credito sobre aquisicao de bens para revenda|")});
    EXPECT_EQ(linhas(QStringLiteral("M200")), QStringList{QStringLiteral("|M200|16,50|10,00|0,00|6,50|0,00|0,00|6,50|0,00|0,00|0,00|0,00|6,50|")});
    EXPECT_EQ(linhas(QStringLiteral("M205")), QStringList{QStringLiteral("|M205|08|810902|6,50|")});
    EXPECT_EQ(linhas(QStringLiteral("M210")),
              QStringList{QStringLiteral("|M210|01|1000,00|1000,00|0,00|0,00|1000,00|1,6500|||16,50|0,00|0,00|||16,50|")});
    // COFINS: 76.00 due, 10.00 credit.
    EXPECT_EQ(linhas(QStringLiteral("M600")), QStringList{QStringLiteral("|M600|76,00|10,00|0,00|66,00|0,00|0,00|66,00|0,00|0,00|0,00|0,00|66,00|")});
    EXPECT_EQ(linhas(QStringLiteral("M605")), QStringList{QStringLiteral("|M605|08|585602|66,00|")});
    EXPECT_EQ(run->FTotalCredPis, D("10.00"));
    // The block's order: M100 before M200, M500 before M600.
    QStringList regs;
    // Characters 1 to 4 are the register name. The sequence matters because credits must stand
    // before the contribution they reduce, for PIS first and then for COFINS.
    for (const QString &l : linhas(QStringLiteral("M")))
        regs << l.mid(1, 4);
    EXPECT_EQ(regs, (QStringList{QStringLiteral("M001"), QStringLiteral("M100"), QStringLiteral("M105"), QStringLiteral("M200"), QStringLiteral("M205"),
                                 QStringLiteral("M210"), QStringLiteral("M500"), QStringLiteral("M505"), QStringLiteral("M600"), QStringLiteral("M605"),
                                 QStringLiteral("M610"), QStringLiteral("M990")}));
}

// Only the valid entries' items of the credit codes give credits, grouped by each contribution's
// own situation in code order, and by their document's establishment (not the item's tag).
TEST_F(BlocoM, CreditosDasEntradasValidasPorSituacao)
{
    // Gives the credit of situation 50 from a normal entry: 4,00 on a base of 600. The documents
    // below add cases that must count, count for one contribution only, or not count.
    mes("1.65", "7.60", {{1, "4.00"}});
    const char *colunas = "VL_OPR, CST_PIS, CST_COFINS, VL_BC_PIS, ALIQ_PIS_PERC, VL_PIS, VL_BC_COFINS, ALIQ_COFINS_PERC, VL_COFINS";
    doc(20, 1, "0", "55", "02");   // cancelled
    item(20, 20, 5, colunas, "100, '50', '50', 100, 1.65, 5, 100, 7.60, 5");
    doc(21, 1, "0", "55");
    // '51 ' has a trailing blank and must fall in one group with the '51' of the next item: base
    // 100 + 50 = 150,00 and credit 3 + 1 = 4,00. The group shows the rate 2,0000 although the
    // second item has 1.65. For COFINS the situation 70 gives no credit.
    item(21, 21, 5, colunas, "100, '51 ', '70', 100, 2, 3, 100, 7.60, 2");
    item(22, 21, 6, colunas, "50, '51', '50', 50, 1.65, 1, 50, 7.60, 1");
    doc(22, 1, "1", "55");   // an exit
    item(23, 22, 5, colunas, "100, '50', '50', 100, 1.65, 9, 100, 7.60, 9");
    // The tag now points to an establishment without documents. The item must still count under
    // establishment 1, where its document belongs.
    sql(QStringLiteral("UPDATE SPED_C170 SET FK_EMPRESA = 2 WHERE CODIGO = 21"));
    run->GeraBlocoM();
    EXPECT_EQ(linhas(QStringLiteral("M100")), (QStringList{
        QStringLiteral("|M100|101|0|600,00|1,6500|||4,00|0,00|0,00|0,00|4,00|0|4,00|0,00|"),
        QStringLiteral("|M100|101|0|150,00|2,0000|||4,00|0,00|0,00|0,00|4,00|0|4,00|0,00|"),
    }));
    EXPECT_EQ(campos(linhas(QStringLiteral("M105")).value(1)).mid(1, 3), (QStringList{QStringLiteral("01"), QStringLiteral("51"), QStringLiteral("150,00")}));
    const QStringList m505 = linhas(QStringLiteral("M505"));
    ASSERT_EQ(m505.size(), 1);
    // COFINS groups differently from PIS: item 22 is 51 for PIS but 50 here, so it joins the first
    // entry with a base of 600 + 50. The credits are 4 + 1 = 5,00, against 4 + 4 = 8,00 for PIS.
    EXPECT_EQ(campos(m505[0]).mid(1, 3), (QStringList{QStringLiteral("01"), QStringLiteral("50"), QStringLiteral("650,00")}));
    EXPECT_EQ(run->FTotalCredPis, D("8.00"));
    EXPECT_EQ(run->FTotalCredCofins, D("5.00"));
}

// The credit used stops at the contribution due: of 20,00 only 16,50 is taken, the indicator
// changes to "1" and 3,50 is left over. With nothing to pay there is no M205.
TEST_F(BlocoM, CreditoAcimaDaDevidaUsadoEmParteNaOrdemDosEstabelecimentos)
{
    mes("1.65", "7.60", {{1, "20.00"}});
    run->GeraBlocoM();
    EXPECT_EQ(linhas(QStringLiteral("M100")), QStringList{QStringLiteral("|M100|101|0|600,00|1,6500|||20,00|0,00|0,00|0,00|20,00|1|16,50|3,50|")});
    EXPECT_EQ(linhas(QStringLiteral("M200")), QStringList{QStringLiteral("|M200|16,50|16,50|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|")});
    EXPECT_TRUE(linhas(QStringLiteral("M205")).isEmpty());
    // The total keeps the whole credit of the month, not just the 16,50 that was used.
    EXPECT_EQ(run->FTotalCredPis, D("20.00"));
    // Two establishments: the first one's credit is used in full, the second's in part.
    SetUp();
    empresa(2, QStringLiteral("11.222.333/0002-62"));
    mes("1.65", "7.60", {{1, "10.00"}, {2, "10.00"}});
    run->GeraBlocoM();
    const QStringList m100 = linhas(QStringLiteral("M100"));
    ASSERT_EQ(m100.size(), 2);
    EXPECT_TRUE(m100[0].endsWith(QStringLiteral("|10,00|0|10,00|0,00|")));
    // The first establishment has already covered 10,00 of the 16,50, so the second can use 6,50
    // and keeps 3,50.
    EXPECT_TRUE(m100[1].endsWith(QStringLiteral("|10,00|1|6,50|3,50|")));
    EXPECT_EQ(linhas(QStringLiteral("M200")), QStringList{QStringLiteral("|M200|16,50|16,50|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|")});
}

// A cumulative company takes no credits: the staged 10,00 is ignored and M100 and M500 are
// missing. The 6,50 (0.65 on 1000) moves to the cumulative side of M200, and M205, M605 and M210
// carry other codes than in the non-cumulative case.
TEST_F(BlocoM, Cumulativo)
{
    config("COD_INC_TRIB", "2");
    mes("0.65", "3.00", {{1, "10.00"}});
    run->GeraBlocoM();
    EXPECT_TRUE(linhas(QStringLiteral("M100")).isEmpty());
    EXPECT_TRUE(linhas(QStringLiteral("M500")).isEmpty());
    EXPECT_EQ(linhas(QStringLiteral("M200")), QStringList{QStringLiteral("|M200|0,00|0,00|0,00|0,00|0,00|0,00|0,00|6,50|0,00|0,00|6,50|6,50|")});
    EXPECT_EQ(linhas(QStringLiteral("M205")), QStringList{QStringLiteral("|M205|12|691201|6,50|")});
    EXPECT_EQ(linhas(QStringLiteral("M605")), QStringList{QStringLiteral("|M605|12|217201|30,00|")});
    EXPECT_EQ(campos(linhas(QStringLiteral("M210")).value(0))[1], QStringLiteral("51"));
}

TEST_F(BlocoM, GruposArredondadosENaoTributadas)
{
    doc(1, 1, "1", "65");
    // Items 1 and 2 differ only in the nature of revenue and so form two M210 groups. Each gives
    // 333.33 × 1.65% = 5.499945, rounded to 5,50, and M200 adds the rounded amounts to 11,00.
    item(1, 1, 5, "VL_OPR, CST_PIS, VL_BC_PIS, ALIQ_PIS_PERC, NAT_REC_PIS", "333.33, '01', 333.33, 1.65, '101'");
    item(2, 1, 6, "VL_OPR, CST_PIS, VL_BC_PIS, ALIQ_PIS_PERC, NAT_REC_PIS", "333.33, '01', 333.33, 1.65, '102'");
    // Untaxed revenue of situation 06 is summed in one M400, 40 + 15 = 55,00, and split by nature
    // in M410. Item 4 has no nature and appears as 999.
    item(3, 1, 7, "VL_OPR, CST_PIS, CST_COFINS, NAT_REC_PIS", "40, '06', '06', '101'");
    item(4, 1, 8, "VL_OPR, CST_PIS, CST_COFINS", "15, '06', '06'");
    // Situation 49 is neither taxed nor among the untaxed ones reported here, so its 99 must show
    // up in no register.
    item(5, 1, 9, "VL_OPR, CST_PIS", "99, '49'");
    doc(2, 1, "1", "65", "02");   // cancelled: no revenue
    item(6, 2, 9, "VL_OPR, CST_PIS, VL_BC_PIS, ALIQ_PIS_PERC", "500, '01', 500, 1.65");
    run->GeraBlocoM();
    const QStringList m210 = linhas(QStringLiteral("M210"));
    ASSERT_EQ(m210.size(), 2);
    for (const QString &l : m210)
        EXPECT_TRUE(l.endsWith(QStringLiteral("|5,50|0,00|0,00|||5,50|"))) << qPrintable(l);
    EXPECT_EQ(campos(linhas(QStringLiteral("M200")).value(0))[1], QStringLiteral("11,00"));
    EXPECT_EQ(linhas(QStringLiteral("M400")), QStringList{QStringLiteral("|M400|06|55,00|01||")});
    EXPECT_EQ(linhas(QStringLiteral("M410")), (QStringList{QStringLiteral("|M410|101|40,00|01|Receita nao tributada - revenda|"),
                                                           QStringLiteral("|M410|999|15,00|01|Receita nao tributada - revenda|")}));
    EXPECT_EQ(linhas(QStringLiteral("M800")), QStringList{QStringLiteral("|M800|06|55,00|01||")});
}

// A cumulative company whose second establishment sells under another CFOP, made so that grouping,
// summing and skipping in blocks F and 1 can be seen in a few lines.
class BlocosF1 : public Contrib {
protected:
    void SetUp() override
    {
        // The base method must run first: it empties the tables and creates the company that
        // config() updates.
        Contrib::SetUp();
        config("COD_INC_TRIB", "2");
        empresa(2, QStringLiteral("11.222.333/0002-62"));
        for (int n = 1; n <= 3; ++n) {
            doc(n, 1, "1", "65");
            // The staged amounts of 99 are wrong on purpose. F500 must show 6,50 and 30,00, worked
            // out from the base and the rate, and not the sum of the staged amounts.
            item(n, n, 5, "VL_OPR, CST_PIS, CST_COFINS, VL_BC_PIS, ALIQ_PIS_PERC, VL_PIS, VL_BC_COFINS, ALIQ_COFINS_PERC, VL_COFINS",
                 "333.33, '01', '01', 333.33, 0.65, 99, 333.33, 3.00, 99");
        }
        // The extra cent on the third receipt makes the sum exactly 1000.00 (333.33 + 333.33 +
        // 333.34).
        sql(QStringLiteral("UPDATE SPED_C170 SET VL_OPR = 333.34, VL_BC_PIS = 333.34, VL_BC_COFINS = 333.34 WHERE CODIGO = 3"));
        doc(4, 1, "1", "65", "02");
        item(4, 4, 5, "VL_OPR, CST_PIS, CST_COFINS", "77, '01', '01'");
        doc(5, 2, "1", "55");
        item(5, 5, 6, "VL_OPR, CST_PIS, CFOP", "20, '04', '5405'");
        // Without a situation the item is reported as 49. It forms its own group, which stands
        // before the one of situation 04.
        item(6, 5, 7, "VL_OPR, CFOP", "5, '5405'");
    }
};

// The three receipts of the first establishment collapse into one F500 and one 1900, the latter
// also counting the documents (3). The single invoice of the second is split by situation and
// counted once in each of its lines.
TEST_F(BlocosF1, CaixaCompetenciaEEstabelecimentos)
{
    run->GeraBlocoF();
    run->GeraBloco1();
    const QStringList f = linhas(QStringLiteral("F"));
    EXPECT_EQ(f, (QStringList{
        QStringLiteral("|F001|0|"),
        QStringLiteral("|F010|11222333000181|"),
        QStringLiteral("|F500|1000,00|01|0,00|1000,00|0,6500|6,50|01|0,00|1000,00|3,0000|30,00||5102|||"),
        QStringLiteral("|F010|11222333000262|"),
        QStringLiteral("|F500|5,00|49|0,00|0,00|0,0000|0,00|49|0,00|0,00|0,0000|0,00||5405|||"),
        QStringLiteral("|F500|20,00|04|0,00|0,00|0,0000|0,00|04|0,00|0,00|0,0000|0,00||5405|||"),
        QStringLiteral("|F990|7|"),
    }));
    EXPECT_EQ(linhas(QStringLiteral("1900")), (QStringList{
        QStringLiteral("|1900|11222333000181|65|1||00|1000,00|3|01|01|5102|||"),
        QStringLiteral("|1900|11222333000262|55|1||00|5,00|1|49|49|5405|||"),
        QStringLiteral("|1900|11222333000262|55|1||00|20,00|1|04|04|5405|||"),
    }));
    run->Escritor.IniciaGeracao();
    // The same revenue by competence: the same three groups, now as F550 in place of F500.
    config("IND_REG_CUM", "2");
    run->GeraBlocoF();
    EXPECT_EQ(linhas(QStringLiteral("F550")).size(), 3);
    EXPECT_TRUE(linhas(QStringLiteral("F500")).isEmpty());
    // Not cumulative, or without movement: both blocks without data.
    for (const bool semMov : {false, true}) {
        // Each pass leaves one single reason for the empty blocks: first a non-cumulative company
        // with movement, then a cumulative one without.
        run->Escritor.IniciaGeracao();
        config("COD_INC_TRIB", semMov ? "2" : "1");
        run->SemMovimento = semMov;
        run->GeraBlocoF();
        run->GeraBloco1();
        EXPECT_EQ(linhas(QStringLiteral("F001")), QStringList{QStringLiteral("|F001|1|")});
        EXPECT_EQ(linhas(QStringLiteral("1001")), QStringList{QStringLiteral("|1001|1|")});
    }
}

// ---- the recomputation ----

TEST_F(Contrib, RecalculoDeAliquotasENaturezas)
{
    // The one product with natures of its own. Items of other products get the default of their
    // situation, such as 101 for 04, or 999.
    inserir("PRODUTO", {{QStringLiteral("CODIGO"), 5}, {QStringLiteral("DESCRICAO"), QStringLiteral("COM NATUREZA")},
                        {QStringLiteral("NAT_REC_PIS"), QStringLiteral("201")}, {QStringLiteral("NAT_REC_COFINS"), QStringLiteral("202")}});
    doc(1, 1, "1", "65");
    item(1, 1, 5, "VL_OPR, CST_PIS", "100, '01'");
    item(2, 1, 6, "VL_OPR, CST_PIS, CST_COFINS, VL_PIS", "100, '04', '04', 3");
    item(3, 1, 7, "VL_OPR, CST_PIS", "100, '07'");
    item(4, 1, 8, "VL_OPR, CST_PIS, ALIQ_PIS_PERC, VL_BC_PIS, VL_PIS", "100, '01', 2, 50, 1");
    // An item that already has a rate is left alone as a whole: its 2.0000, 50.00 and 1.00 stay,
    // and the empty COFINS rate is not filled in either. Just the COFINS situation and the natures
    // are completed.
    doc(2, 1, "0", "55");
    item(5, 2, 9, "VL_OPR, CST_PIS", "100, '01'");
    // Reads one item as text, with "-" for null, so that a value never written can be told from a
    // zero. The commit ends the read before the next recomputation runs.
    auto linha = [&](int cod) {
        db::Query q(c());
        q.exec(QStringLiteral("SELECT ALIQ_PIS_PERC, VL_BC_PIS, VL_PIS, ALIQ_COFINS_PERC, VL_COFINS, CST_COFINS, NAT_REC_PIS, NAT_REC_COFINS "
                              "FROM SPED_C170 WHERE CODIGO = :C"),
               {{QStringLiteral("C"), cod}});
        q.next();
        QStringList r;
        for (int i = 0; i < 8; ++i)
            r << (q.field(i).isNull() ? QStringLiteral("-") : q.field(i).asString().trimmed());
        c().commit();
        return r.join(QLatin1Char(' '));
    };
    run->RecalcularPisCofins();
    EXPECT_EQ(linha(1), QStringLiteral("1.6500 100.00 1.65 7.6000 7.60 01 201 202"));   // the product's own natures first
    EXPECT_EQ(linha(2), QStringLiteral("- - 3.00 - - 04 101 101"));
    EXPECT_EQ(linha(3), QStringLiteral("- - - - - 07 999 999"));
    EXPECT_EQ(linha(4), QStringLiteral("2.0000 50.00 1.00 - - 01 999 999"));
    EXPECT_EQ(linha(5), QStringLiteral("- - - - - 01 999 999"));   // an entry keeps its values
    config("COD_INC_TRIB", "2");
    // After the first pass the item has a rate and would be kept as it is. Clearing it makes the
    // item eligible again, and both contributions are then computed at the cumulative rates 0.65
    // and 3.00.
    sql(QStringLiteral("UPDATE SPED_C170 SET ALIQ_PIS_PERC = NULL WHERE CODIGO = 1"));
    run->RecalcularPisCofins();
    EXPECT_EQ(linha(1), QStringLiteral("0.6500 100.00 0.65 3.0000 3.00 01 201 202"));
    // No product with natures of its own any more: the item that had them takes the situation's
    // default again, the others keep theirs.
    sql(QStringLiteral("UPDATE PRODUTO SET NAT_REC_PIS = NULL, NAT_REC_COFINS = NULL"));
    // The rates are already filled and do not change; the natures are worked out again on each
    // call, so item 1 falls from 201 and 202 back to 999.
    run->RecalcularPisCofins();
    EXPECT_EQ(linha(1), QStringLiteral("0.6500 100.00 0.65 3.0000 3.00 01 999 999"));
    EXPECT_EQ(linha(2), QStringLiteral("- - 3.00 - - 04 101 101"));
    EXPECT_EQ(linha(3), QStringLiteral("- - - - - 07 999 999"));
}

// The run's documents are walked in runs of consecutive codes of one establishment and
// operation: another run's document between them, a change of establishment or operation and a
// long run each end one, and every item of the run (and none of another's)
// takes its document's establishment and its values.
TEST_F(Contrib, RecalculoPorFaixasDeDocumentos)
{
    // Long enough for the run of codes to be broken by its length alone, with nothing else
    // changing inside it.
    for (int d = 1; d <= 300; ++d)
        doc(d, 1, "1", "65");
    // Takes a code in the middle of the sequence but belongs to run 8. An update over a plain
    // range of codes from 1 to 302 would wrongly change its item.
    doc(301, 1, "1", "65", "00", QStringLiteral("FK_SPED = 8"));
    doc(302, 1, "1", "65");
    doc(303, 2, "1", "55");
    doc(304, 2, "0", "55");
    doc(305, 1, "0", "55");
    doc(306, 1, "1", "55");
    for (int d = 1; d <= 306; ++d)
        item(d, d, 9, "VL_OPR, CST_PIS", "100, '01'");
    // Clears the tags that item() set, so an establishment found afterwards was written by the
    // recomputation.
    sql(QStringLiteral("UPDATE SPED_C170 SET FK_EMPRESA = NULL"));
    run->RecalcularPisCofins();
    QStringList lidas;
    db::Query q(c());
    q.exec(QStringLiteral("SELECT CODIGO, FK_EMPRESA, ALIQ_PIS_PERC, VL_PIS, CST_COFINS, NAT_REC_PIS FROM SPED_C170 ORDER BY CODIGO"));
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < 6; ++i)
            r << (q.field(i).isNull() ? QStringLiteral("-") : q.field(i).asString().trimmed());
        lidas << r.join(QLatin1Char(' '));
    }
    c().commit();
    ASSERT_EQ(lidas.size(), 306);
    // ASSERT stops at the first difference; EXPECT could print hundreds of identical failures.
    // Item d stands at index d - 1 because the query is ordered by code.
    for (int d = 1; d <= 300; ++d)
        ASSERT_EQ(lidas[d - 1], QStringLiteral("%1 1 1.6500 1.65 01 999").arg(d));
    EXPECT_EQ(lidas.mid(300), (QStringList{
        QStringLiteral("301 - - - - -"),   // another run's, between two of this run's exits
        QStringLiteral("302 1 1.6500 1.65 01 999"),
        QStringLiteral("303 2 1.6500 1.65 01 999"),
        QStringLiteral("304 2 - - 01 999"),   // entries keep their rates
        QStringLiteral("305 1 - - 01 999"),
        QStringLiteral("306 1 1.6500 1.65 01 999"),
    }));
}

// ---- the run from the month's sources ----

class Corrida : public Contrib {
protected:
    // Adds what a complete GeraSped needs: source records for the import, a folder for the file,
    // and recorded answers in place of dialogs, which would otherwise wait for a user.
    void SetUp() override
    {
        Contrib::SetUp();
        // The base setup leaves the CPF empty, and the pre-validation reports that as a finding.
        // Filling it keeps the normal runs free of that question.
        sql(QStringLiteral("UPDATE CONTADOR SET CPF = '52998224725'"));
        for (auto [cfop, tipo] : std::initializer_list<std::pair<const char *, const char *>>{{"1102", "E"}, {"5102", "S"}, {"5405", "S"}})
            sql(QStringLiteral("INSERT INTO CFOP (CODIGO, TIPO) VALUES (:C, :T)"), {{QStringLiteral("C"), QString::fromLatin1(cfop)}, {QStringLiteral("T"), QString::fromLatin1(tipo)}});
        inserir("UNIDADE", {{QStringLiteral("CODIGO"), QStringLiteral("UN")}, {QStringLiteral("DESCRICAO"), QStringLiteral("UNIDADE")}});
        inserir("PRODUTO", {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("REFRIGERANTE")}, {QStringLiteral("UNIDADE"), QStringLiteral("UN")},
                            {QStringLiteral("TIPO"), QStringLiteral("00-MERCADORIA PARA REVENDA")}, {QStringLiteral("NCM"), QStringLiteral("22021000")},
                            {QStringLiteral("CODBARRA"), QStringLiteral("7891000100103")}});
        pasta = teste::PastaPrograma(QStringLiteral("efd_contrib_corrida"));
        TLog::DefinirPastaPrograma(pasta);
        run->ArquivoDiagnostico = pasta + QStringLiteral("/Sped/sped_contrib_diag.log");
        run->AoPasso = [this](const QString &texto, const QString &, int, int) { passos << texto; };
        // Each dialog is recorded and answered at once. The pre-validation gets the button index
        // in respostaPendencias; others get the position of "Sim" or "Não". A notice without such
        // a button gives -1, raised to 0, so its first button is pressed.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p;
            if (p.Titulo.startsWith(QStringLiteral("Pre-validacao SPED Contribuições - ")))
                return TRespostaDialogo::Botao(respostaPendencias);
            return TRespostaDialogo::Botao(std::max(0, int(p.Opcoes.indexOf(respostaSim ? QStringLiteral("Sim") : QStringLiteral("Não")))));
        });
    }
    // One receipt of 100.00 with one item, dated inside the period. The code serves as number,
    // sale and item code alike, so each receipt needs its own. The item has CST_PIS 01 and no
    // rate, which leaves the rates to the run.
    void nfce(int cod, int empresa, const QVariant &modelo = QStringLiteral("65"))
    {
        inserir("NFCE_MASTER", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("NUMERO"), cod}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                                {QStringLiteral("FKEMPRESA"), empresa}, {QStringLiteral("SITUACAO"), QStringLiteral("T")},
                                {QStringLiteral("MODELO"), modelo}, {QStringLiteral("DATA_EMISSAO"), QDate(2026, 11, 20)},
                                {QStringLiteral("TOTAL"), QVariant::fromValue(D("100"))}, {QStringLiteral("SUBTOTAL"), QVariant::fromValue(D("100"))}});
        inserir("NFCE_DETALHE", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("FKVENDA"), cod}, {QStringLiteral("ITEM"), 1},
                                 {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), QVariant::fromValue(D("1"))},
                                 {QStringLiteral("TOTAL"), QVariant::fromValue(D("100"))}, {QStringLiteral("CST"), QStringLiteral("000")},
                                 {QStringLiteral("CFOP"), QStringLiteral("5102")}, {QStringLiteral("CST_PIS"), QStringLiteral("01")},
                                 {QStringLiteral("UNIDADE"), QStringLiteral("UN")}});
    }
    QString arquivo() const { return pasta + QStringLiteral("/Sped/11222333000181_SPC_112026.txt"); }
    // A missing file gives empty content, so the checks on its lines fail normally.
    QByteArray conteudo() const
    {
        QFile f(arquivo());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Joins the titles of the dialogs shown, for failure messages: it tells which question or
    // notice stopped a run.
    QString titulos() const
    {
        QStringList r;
        for (const TPedidoDialogo &p : pedidos)
            r << p.Titulo;
        return r.join(QStringLiteral(" / "));
    }
    QString pasta;
    QStringList passos;
    QList<TPedidoDialogo> pedidos;
    // Index of the button pressed in the pre-validation dialog; -1 stands for closing it with Esc.
    int respostaPendencias = 1;
    bool respostaSim = true;
};

// The month is written without a leading zero, so February 2024 gives "22024" and November 2026
// "112026". The day of the start date plays no part in the name.
TEST_F(Corrida, NomeDoArquivo)
{
    run->DtIni = QDate(2024, 2, 15);
    EXPECT_EQ(run->NomeCaminho(), QStringLiteral("11222333000181_SPC_22024.txt"));
    EXPECT_EQ(run->Escritor.Path, QDir(pasta).filePath(QStringLiteral("Sped")));
}

TEST_F(Corrida, DispensadasPorCrt)
{
    for (const int crt : {2, 1, 4}) {
        pedidos.clear();
        sql(QStringLiteral("UPDATE EMPRESA SET CRT = :C WHERE CODIGO = 1"), {{QStringLiteral("C"), crt}});
        // A leftover of another run (code 5). It is inserted again in each pass because GeraSped
        // clears the staging of all runs, even when it then ends with the notice.
        sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED) VALUES (99, 5)"));
        EXPECT_FALSE(run->GeraSped());
        ASSERT_EQ(pedidos.size(), 1);
        EXPECT_EQ(pedidos[0].Titulo, crt == 4 ? QStringLiteral("MEI dispensado") : QStringLiteral("SPED Contribuições dispensado"));
        if (crt == 2)
            EXPECT_TRUE(pedidos[0].Texto.startsWith(QStringLiteral("Empresa cadastrada como SIMPLES NACIONAL (EMPRESA.CRT=2).\n\n")));
        EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100")).toInt(), 0);   // cleared before the notice
        EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED WHERE CODIGO > 0")).toInt(), 0);
        EXPECT_FALSE(QFile::exists(arquivo()));
    }
}

// Differs from the dispensed companies in the order of steps: the refusal comes before the staging
// is cleared, so the leftover row of run 5 is still there afterwards.
TEST_F(Corrida, IncidenciaMistaRecusadaSemNadaEscrito)
{
    config("COD_INC_TRIB", "3");
    sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED) VALUES (99, 5)"));
    EXPECT_FALSE(run->GeraSped());
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("SPED Contribuições"));
    EXPECT_EQ(pedidos[0].Texto, QStringLiteral("Incidência tributária 3 (cumulativo e não cumulativo) ainda não é gerada: a receita não é separada por regime."));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100")).toInt(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED WHERE CODIGO > 0")).toInt(), 0);
    EXPECT_FALSE(QFile::exists(arquivo()));
}

// A receipt exists in the month, yet the flag keeps the run from importing it. The result is a
// complete file without data blocks, produced without any dialog.
TEST_F(Corrida, SemMovimento)
{
    nfce(1, 1);
    run->SemMovimento = true;
    ASSERT_TRUE(run->GeraSped()) << qPrintable(titulos());
    // 'T' for the flag and 'O' for the original delivery, read as one string.
    EXPECT_EQ(valor(QStringLiteral("SELECT SEMMOVIMENTO || REMESSA FROM SPED WHERE FK_EMPRESA = 1")).toString(), QStringLiteral("TO"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100")).toInt(), 0);   // nothing imported
    EXPECT_FALSE(passos.contains(QStringLiteral("Importando participantes...")));
    const QStringList l = linhasDe(conteudo());
    EXPECT_TRUE(l.contains(QStringLiteral("|0120|112026|04|")));
    EXPECT_TRUE(l.contains(QStringLiteral("|M001|1|")));
    // The total in the 9999 counts all lines of the file, its own included, so it must equal the
    // number of lines read.
    EXPECT_EQ(l.last(), QStringLiteral("|9999|%1|").arg(l.size()));
    EXPECT_TRUE(pedidos.isEmpty()) << qPrintable(titulos());
}

TEST_F(Corrida, TresEstabelecimentos)
{
    empresa(2, QStringLiteral("11.222.333/0002-62"));
    empresa(3, QStringLiteral("11.222.333/0003-43"));
    // One receipt per establishment with the same number as its code, so the staged pairs
    // "1=1,2=2,3=3" show that none was imported under the wrong company.
    for (int e = 1; e <= 3; ++e)
        nfce(e, e);
    ASSERT_TRUE(run->GeraSped()) << qPrintable(titulos() + QLatin1Char('\n') + passos.join(QLatin1Char('\n')));
    EXPECT_TRUE(passos.contains(QStringLiteral("Regime detectado: Lucro Real")));
    EXPECT_TRUE(passos.contains(QStringLiteral("Detectados 3 estabelecimentos (matriz+filiais)")));
    for (int e = 1; e <= 3; ++e)
        EXPECT_TRUE(passos.contains(QStringLiteral("--- Estabelecimento %1/3 (cod %1) ---").arg(e)));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(FK_EMPRESA || '=' || NUM_DOC) FROM (SELECT FK_EMPRESA, NUM_DOC FROM SPED_C100 ORDER BY NUM_DOC)")).toString(),
              QStringLiteral("1=1,2=2,3=3"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C170 WHERE FK_EMPRESA IS NULL")).toInt(), 0);
    const QByteArray f = conteudo();
    EXPECT_EQ(linhasDe(f, QStringLiteral("0140")).size(), 3);
    EXPECT_EQ(linhasDe(f, QStringLiteral("C010")).size(), 3);
    // Recomputed at 1.65 on the receipts' VL_OPR of 100.00 each: 4.95 due.
    EXPECT_EQ(linhasDe(f, QStringLiteral("M200")).value(0), QStringLiteral("|M200|4,95|0,00|0,00|4,95|0,00|0,00|4,95|0,00|0,00|0,00|0,00|4,95|"));
    EXPECT_EQ(linhasDe(f, QStringLiteral("0900")).value(0), QStringLiteral("|0900|0,00|0,00|300,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|300,00|0,00|"));
    EXPECT_TRUE(QFile::exists(run->ArquivoDiagnostico));
    EXPECT_TRUE(passos.endsWith(QStringLiteral("SPED Contribuições finalizado com sucesso!")));
    // Again: the question, "Sim", the same code.
    const int cod = run->CodSped;
    // Forgets the dialogs of the first run, so that index 0 below is the question about generating
    // the month again.
    pedidos.clear();
    ASSERT_TRUE(run->GeraSped());
    EXPECT_EQ(run->CodSped, cod);
    ASSERT_FALSE(pedidos.isEmpty());
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Sped Fiscal"));
    EXPECT_EQ(pedidos[0].Texto, QStringLiteral("O SPED CONTRIBUIÇÕES deste mês já foi gerado!\nDeseja gerar o SPED CONTRIBUIÇÕES novamente?"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED WHERE CODIGO > 0")).toInt(), 1);
    // "Não": no file this time, the staging already cleared.
    QFile::remove(arquivo());
    // The file is deleted first, so its absence afterwards proves that the refused run wrote
    // nothing. The staging is empty as well: it is cleared before the question is asked.
    respostaSim = false;
    EXPECT_FALSE(run->GeraSped());
    EXPECT_FALSE(QFile::exists(arquivo()));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100")).toInt(), 0);
}

// The run's own exit items come staged with the values its recomputation gives: the rates on
// VL_OPR for CST 01 without a rate, a rate of the source kept, the product's natures first, then
// the situation's default, then "999", and the establishment.
TEST_F(Corrida, SaidasDaCorridaComTaxasENaturezas)
{
    inserir("PRODUTO", {{QStringLiteral("CODIGO"), 5}, {QStringLiteral("DESCRICAO"), QStringLiteral("COM NATUREZA")}, {QStringLiteral("UNIDADE"), QStringLiteral("UN")},
                        {QStringLiteral("NAT_REC_PIS"), QStringLiteral("201")}, {QStringLiteral("NAT_REC_COFINS"), QStringLiteral("202")}});
    nfce(1, 1);   // item 1: product 1, CST 01 without a rate
    // Null pointers mean that the source has no rate, base or amount; those columns are then left
    // out of the insert and the run has to supply them.
    struct Caso {
        int produto;
        const char *cst;
        const char *aliq, *base, *valor;
        const char *esperado;   // ALIQ_PIS_PERC VL_BC_PIS VL_PIS ALIQ_COFINS_PERC VL_COFINS CST_COFINS NAT_REC_PIS NAT_REC_COFINS FK_EMPRESA
    };
    // Where RecalculoDeAliquotasENaturezas finds nulls, the import stages zeros, hence "0.0000
    // 0.00" and not "-". The last case keeps the source's rate of 2 and gets no COFINS.
    const Caso casos[] = {
        {5, "01", nullptr, nullptr, nullptr, "1.6500 100.00 1.65 7.6000 7.60 01 201 202 1"},
        {1, "04", nullptr, nullptr, nullptr, "0.0000 0.00 0.00 0.0000 0.00 04 101 101 1"},
        {1, "07", nullptr, nullptr, nullptr, "0.0000 0.00 0.00 0.0000 0.00 07 999 999 1"},
        {1, "01", "2", "50", "1", "2.0000 50.00 1.00 0.0000 0.00 01 999 999 1"},
    };
    int item = 1;
    for (const Caso &k : casos) {
        ++item;
        QVariantHash v{{QStringLiteral("CODIGO"), item}, {QStringLiteral("FKVENDA"), 1}, {QStringLiteral("ITEM"), item},
                       {QStringLiteral("ID_PRODUTO"), k.produto}, {QStringLiteral("QTD"), QVariant::fromValue(D("1"))},
                       {QStringLiteral("TOTAL"), QVariant::fromValue(D("100"))}, {QStringLiteral("CST"), QStringLiteral("000")},
                       {QStringLiteral("CFOP"), QStringLiteral("5102")}, {QStringLiteral("CST_PIS"), QString::fromLatin1(k.cst)},
                       {QStringLiteral("UNIDADE"), QStringLiteral("UN")}};
        if (k.aliq) {
            v.insert(QStringLiteral("ALIQ_PIS_ICMS"), QVariant::fromValue(D(k.aliq)));
            v.insert(QStringLiteral("BASE_PIS_ICMS"), QVariant::fromValue(D(k.base)));
            v.insert(QStringLiteral("VALOR_PIS_ICMS"), QVariant::fromValue(D(k.valor)));
        }
        inserir("NFCE_DETALHE", v);
    }
    ASSERT_TRUE(run->GeraSped()) << qPrintable(titulos());
    db::Query q(c());
    q.exec(QStringLiteral("SELECT ALIQ_PIS_PERC, VL_BC_PIS, VL_PIS, ALIQ_COFINS_PERC, VL_COFINS, CST_COFINS, NAT_REC_PIS, NAT_REC_COFINS, FK_EMPRESA "
                          "FROM SPED_C170 ORDER BY CODIGO"));
    QStringList linhas;
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < 9; ++i)
            r << (q.field(i).isNull() ? QStringLiteral("-") : q.field(i).asString().trimmed());
        linhas << r.join(QLatin1Char(' '));
    }
    c().commit();
    // The item that nfce() inserted comes first: taxed at the standard rates, with product 1
    // having no natures of its own, so 999.
    QStringList esperadas{QStringLiteral("1.6500 100.00 1.65 7.6000 7.60 01 999 999 1")};
    for (const Caso &k : casos)
        esperadas << QString::fromLatin1(k.esperado);
    EXPECT_EQ(linhas, esperadas);
}

// Refusing the findings ends the run before any file is written. The cancellation must be the last
// step reported, and the dialog's details must contain the total.
TEST_F(Corrida, PendenciasRecusadasComEsc)
{
    sql(QStringLiteral("UPDATE CONTADOR SET CPF = ''"));   // a finding: the accountant has no CPF
    nfce(1, 1);
    respostaPendencias = -1;
    EXPECT_FALSE(run->GeraSped());
    EXPECT_EQ(passos.last(), QStringLiteral("Geração cancelada pelo usuário (pre-validação)."));
    EXPECT_FALSE(QFile::exists(arquivo()));
    ASSERT_FALSE(pedidos.isEmpty());
    EXPECT_TRUE(pedidos.last().Titulo.endsWith(QStringLiteral(" pendencia(s)")));
    EXPECT_TRUE(pedidos.last().Detalhes.join(QLatin1Char('\n')).contains(QStringLiteral("Total: ")));
}

// A single model 59 receipt stops the whole month, although the other receipt could be reported.
// It ends with one notice, and neither the pre-validation nor another question is shown.
TEST_F(Corrida, CupomSatInterrompe)
{
    nfce(1, 1);
    nfce(2, 1, QStringLiteral("59"));
    EXPECT_FALSE(run->GeraSped());
    EXPECT_TRUE(passos.contains(QStringLiteral("Geração interrompida: o período tem cupons fiscais SAT (modelo 59).")));
    ASSERT_EQ(pedidos.size(), 1) << qPrintable(titulos());
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("SPED Contribuições"));
    EXPECT_EQ(pedidos[0].Texto, QStringLiteral("O período tem 1 cupom(ns) fiscal(is) SAT (modelo 59)."));
    EXPECT_EQ(pedidos[0].Detalhes, QStringList{QStringLiteral("Os registros dos cupons SAT (C800 a C890) ainda não são gerados; nenhum arquivo foi gerado.")});
    EXPECT_FALSE(QFile::exists(arquivo()));
}

} // namespace
