// The EFD ICMS/IPI blocks from a staged month: block 0 (the company, the accountant, the staged
// participants, units and products with their unit conversions, the text clean-ups, a month
// without movement) and blocks H and 1.

#include "fiscal/taxfiles/sped/EfdIcmsIpi.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace sped;

namespace {

// Each test stages rows for run 7 (FK_SPED) in the suite's shared database, calls one or more
// generators with the connection and an in-memory file, then compares the written lines field by
// field. SetUp gives every test an emptied set of tables, one company, its settings and an
// accountant. The generators take the period from the file's DT_INI and DT_FIN, so a test that
// needs another month changes those before the call. Rows are committed as they are staged and
// outlive the test, which is why the clearing happens at the start of the next one.
class Bloco0 : public ::testing::Test {
protected:
    // googletest builds a new fixture object for each test, so what has to outlive one test, here
    // the migrated database, is held in a static member and made once.
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("efd_icms")));
        // ArquivoDoMesESaldoParaOProximo builds its output folder from TLog::PastaPrograma(), so
        // the folder has to be set before that test runs.
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("efd_icms")));
    }
    static void TearDownTestSuite()
    {
        // By now each test's fixture is gone and with it the connection it held in con, so no
        // fixture connection outlasts the database object.
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        con = banco->conectar();
        // The tests reuse the same keys, such as CODIGO 1 in SPED_C100, and would collide with
        // committed rows of an earlier test without this. A newly staged table must be added to
        // the list. The names are put into the text because a table name cannot be a bound
        // parameter.
        for (const char *t : {"SPED_PRODUTOS", "SPED_PARTICIPANTES", "SPED_UNIDADE", "SPED_C170", "SPED_C100", "SPED_H010", "SPED_H005", "SPED_1601", "SPED_C190", "SPED_AJUSTES", "SPED",
                              "SPED_CONFIG", "CONTADOR", "EMPRESA"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // CNPJ, IE and phone are staged with punctuation on purpose: 0000 and 0005 must carry
        // digits only, so "(11) 3333-4444" is expected as 1133334444.
        teste::InserirMinimo(*con, QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("MERCADO SÃO JOÃO LTDA")},
                              {QStringLiteral("FANTASIA"), QStringLiteral("MERCADO SÃO JOÃO")}, {QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81")},
                              {QStringLiteral("IE"), QStringLiteral("110.042.490.114")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                              {QStringLiteral("ID_CIDADE"), 3550308}, {QStringLiteral("CEP"), QStringLiteral("01310100")},
                              {QStringLiteral("FONE"), QStringLiteral("(11) 3333-4444")}, {QStringLiteral("ENDERECO"), QStringLiteral("AVENIDA SÃO JOÃO")},
                              {QStringLiteral("NUMERO"), QStringLiteral("100")}, {QStringLiteral("BAIRRO"), QStringLiteral("CENTRO")}},
                             QStringLiteral("N"));
        con->commit();
        sql(QStringLiteral("INSERT INTO SPED_CONFIG (FK_EMPRESA, IND_PERFIL, IND_ATIV) VALUES (1, 'B', 'I')"));
        // The CNPJ column holds a punctuated CPF: 529.982.247-25 has 11 digits where a CNPJ has
        // 14, which gives the first test its empty field in 0100.
        sql(QStringLiteral("INSERT INTO CONTADOR (CODIGO, NOME, CPF, CNPJ, CRC, CEP, COD_MUN, FK_EMPRESA) "
                           "VALUES (1, 'ANA CONTADORA', '52998224725', '529.982.247-25', '1SP123', '01310100', 3550308, 1)"));
        // A new file for each test, since generated lines pile up in it until Limpar is called.
        arquivo = std::make_unique<efd::TArquivoEfd>(efd::TArquivoEfd::BlocosIcmsIpi());
        arquivo->DT_INI = QDate(2026, 11, 1);
        arquivo->DT_FIN = QDate(2026, 11, 30);
    }
    // Runs one statement and commits it at once, so the rows are also visible to other
    // connections. Values in p are bound by name, the key "C" filling :C.
    void sql(const QString &s, const QVariantHash &p = {})
    {
        con->execute(s, p);
        con->commit();
    }
    // The lines of block 0 as written.
    QStringList bloco0()
    {
        // The content is Latin-1 bytes, so it is decoded as such before comparing accented text.
        // Splitting on CRLF leaves an empty last piece, which the prefix test drops. The file is
        // not cleared, so a test can call this again and get the same lines.
        QStringList r;
        for (const QString &l : QString::fromLatin1(arquivo->Conteudo()).split(QStringLiteral("\r\n")))
            if (l.startsWith(QStringLiteral("|0")))
                r << l;
        return r;
    }
    // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite. Tests only take
    // connections from it.
    static teste::Banco *banco;
    std::unique_ptr<db::Connection> con;
    std::unique_ptr<efd::TArquivoEfd> arquivo;
};
teste::Banco *Bloco0::banco = nullptr;

TEST_F(Bloco0, SemMovimentoEmpresaEContador)
{
    // The braces hold run 7, company 1, accountant 1 and the flag that becomes the third field of
    // 0000: false gives 0 here, true gives 1 in the next test.
    GeraBloco0(*arquivo, *con, {7, 1, 1, false});
    // With nothing staged there is no 0150, 0190 or 0200, yet 0001 still says 0, because the
    // company's own records are in the block. IND_ATIV 'I' becomes the final 0 of 0000, and 0990
    // counts itself: five lines.
    EXPECT_EQ(bloco0(), (QStringList{
                            QStringLiteral("|0000|020|0|01112026|30112026|MERCADO SÃO JOÃO LTDA|11222333000181||SP|110042490114|3550308|||B|0|"),
                            QStringLiteral("|0001|0|"),
                            QStringLiteral("|0005|MERCADO SÃO JOÃO|01310100|AVENIDA SÃO JOÃO|100||CENTRO|1133334444|||"),
                            // The CPF held in the CNPJ field is no CNPJ: left empty.
                            QStringLiteral("|0100|ANA CONTADORA|52998224725|1SP123||01310100||||||||3550308|"),
                            QStringLiteral("|0990|5|"),
                        }));
    // Field counts, REG counted: 0000 15, 0005 10, 0100 14.
    const QStringList l = bloco0();
    // A line starts and ends with a bar, so the number of fields is the number of bars less one.
    // Empty fields count too, which catches a dropped trailing field that a prefix check would
    // miss.
    EXPECT_EQ(l[0].count(QLatin1Char('|')) - 1, 15);
    EXPECT_EQ(l[2].count(QLatin1Char('|')) - 1, 10);
    EXPECT_EQ(l[3].count(QLatin1Char('|')) - 1, 14);
}

TEST_F(Bloco0, ParticipantesUnidadesProdutosEConversoes)
{
    sql(QStringLiteral("UPDATE SPED_CONFIG SET IND_PERFIL = 'X', IND_ATIV = 'C'"));
    // The tab and the bar inside the name must come out as spaces: a bar left in would split the
    // field and shift all that follow. "AÇÃO | CIA" therefore becomes "ACAO   CIA" with three
    // spaces, two staged and one from the bar. This row goes in first but has CODIGO 2, and is
    // expected after participant 220, which has CODIGO 1.
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, FK_SPED, COD_PART, NOME, CNPJ, IE, COD_MUN, ENDERECO, NUMERO, BAIRRO) "
                       "VALUES (2, 7, 110, 'JOSÉ\tAÇÃO | CIA', '12345678000195', 'ISENTO', 3304557, ' RUA A ', '5', 'CENTRO')"));
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, FK_SPED, COD_PART, NOME, CPF, COD_MUN) VALUES (1, 7, 220, 'MARIA', '12345678909', 3550308)"));
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, FK_SPED, COD_PART, NOME) VALUES (3, 8, 330, 'DE OUTRO SPED')"));
    // UN has the lower CODIGO and goes in first, yet the expected 0190 lines are alphabetical: CX,
    // then UN.
    sql(QStringLiteral("INSERT INTO SPED_UNIDADE (CODIGO, FK_SPED, UNIDADE, DESCRICAO) VALUES (1, 7, 'UN', 'UNIDADE')"));
    sql(QStringLiteral("INSERT INTO SPED_UNIDADE (CODIGO, FK_SPED, UNIDADE, DESCRICAO) VALUES (2, 7, 'CX', 'CAIXA')"));
    // "SEM GTIN" stands for a product without a barcode and must leave the barcode field of 0200
    // empty.
    sql(QStringLiteral("INSERT INTO SPED_PRODUTOS (CODIGO, FK_SPED, FK_PRODUTO, DESCRICAO, COD_BARRA, TIPO_ITEM, COD_NCM, FK_UNIDADE) "
                       "VALUES (1, 7, 5, 'AÇÚCAR', 'SEM GTIN', '00', '17019900', 1)"));
    sql(QStringLiteral("INSERT INTO SPED_PRODUTOS (CODIGO, FK_SPED, FK_PRODUTO, DESCRICAO, COD_BARRA, TIPO_ITEM, COD_NCM, FK_UNIDADE) "
                       "VALUES (2, 7, 6, 'CAFE', ' 7891234567895 ', '11', '09012100', 99)"));
    // SPED_C170 rows name their document and not the run, so the items below belong to run 7 only
    // through this row.
    sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, NUM_DOC) VALUES (1, 7, 1)"));
    // Product 5 is kept in unit 1 (UN) and appears once in UN and twice in CX. The item in its own
    // unit needs no conversion and the two in CX share one, so a single 0220 is expected.
    for (auto [cod, un] : std::initializer_list<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 2}})
        sql(QStringLiteral("INSERT INTO SPED_C170 (CODIGO, FK_C100, FK_PRODUTO, FK_UNIDADE) VALUES (:C, 1, 5, :U)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("U"), un}});
    GeraBloco0(*arquivo, *con, {7, 1, 0, true});
    const QStringList l = bloco0();
    // Eleven lines: 0000, 0001, 0005, two 0150, two 0190, then 0200 with its 0220, the second
    // 0200, and 0990. It is an ASSERT because the checks below index up to l[10].
    ASSERT_EQ(l.size(), 11) << qPrintable(l.join(QLatin1Char('\n')));
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("|0000|020|1|")));
    EXPECT_TRUE(l[0].endsWith(QStringLiteral("|A|1|")));   // an unknown profile: A; not industrial: 1
    EXPECT_TRUE(l[2].startsWith(QStringLiteral("|0005|")));   // no accountant chosen: no 0100
    EXPECT_EQ(l[3], QStringLiteral("|0150|220|MARIA|1058||12345678909||3550308||||||"));
    EXPECT_EQ(l[4], QStringLiteral("|0150|110|JOSE ACAO   CIA|1058|12345678000195||ISENTO|3304557||RUA A|5||CENTRO|"));
    EXPECT_EQ(l[4].count(QLatin1Char('|')) - 1, 13);
    EXPECT_EQ(l[5], QStringLiteral("|0190|CX|CAIXA|"));
    EXPECT_EQ(l[6], QStringLiteral("|0190|UN|UNIDADE|"));
    EXPECT_EQ(l[7], QStringLiteral("|0200|5|ACUCAR|||UN|00|17019900||||||"));
    EXPECT_EQ(l[7].count(QLatin1Char('|')) - 1, 13);
    EXPECT_EQ(l[8], QStringLiteral("|0220|CX|1,000000||"));
    // A unit that is not staged: UNID_INV empty and no conversions; "11" is type 99.
    EXPECT_EQ(l[9], QStringLiteral("|0200|6|CAFE|7891234567895|||99|09012100||||||"));
    EXPECT_EQ(l[10], QStringLiteral("|0990|11|"));
}

// Blocks H and 1: the inventory or its absence, the reasons, the company's answers of 1010 and
// the run's own 1601 rows.
TEST_F(Bloco0, BlocosHE1)
{
    // Collects the data lines of one block, leaving out its opening (001) and closing (990)
    // records, then empties the file so the next generator call starts clean. The two exclusions
    // look at the whole line, so rows staged in this test must not produce a field ending in 001
    // or 990.
    auto linhasDe = [&](QChar bloco) {
        QStringList r;
        for (const QString &l : QString::fromLatin1(arquivo->Conteudo()).split(QStringLiteral("\r\n")))
            if (l.startsWith(QLatin1Char('|') + bloco) && !l.contains(QStringLiteral("001|")) && !l.contains(QStringLiteral("990|")))
                r << l;
        arquivo->Limpar();
        return r;
    };
    // February without inventory: 31/12 of the year before; March asked but nothing staged: its last day.
    arquivo->DT_INI = QDate(2026, 2, 1);
    arquivo->DT_FIN = QDate(2026, 2, 28);
    GeraBlocoH(*arquivo, *con, 7, {});
    EXPECT_EQ(linhasDe(u'H'), QStringList{QStringLiteral("|H005|31122025|0,00|01|")});
    arquivo->DT_INI = QDate(2026, 3, 1);
    arquivo->DT_FIN = QDate(2026, 3, 31);
    // Reason 2 is asked for, but with no SPED_H005 row the line falls back to value 0,00 and
    // reason 01.
    GeraBlocoH(*arquivo, *con, 7, {true, QDate(2026, 3, 31), 2});
    EXPECT_EQ(linhasDe(u'H'), QStringList{QStringLiteral("|H005|31032026|0,00|01|")});

    sql(QStringLiteral("DELETE FROM SPED_H010"));
    sql(QStringLiteral("DELETE FROM SPED_H005"));
    // Of the two inventories on the same date only run 7's may be written; 999 belongs to run 8
    // and must not show up.
    sql(QStringLiteral("INSERT INTO SPED_H005 (CODIGO, FK_SPED, DT_INV, VL_INV) VALUES (4, 7, '2026-03-31', 150.5)"));
    sql(QStringLiteral("INSERT INTO SPED_H005 (CODIGO, FK_SPED, DT_INV, VL_INV) VALUES (5, 8, '2026-03-31', 999)"));
    // FK_UNIDADE holds the unit's text here, while in SPED_C170 and SPED_PRODUTOS it holds the
    // CODIGO of a SPED_UNIDADE row. 10.5 x 14.33 is 150.465, so the expected 150,50 shows that
    // VL_ITEM is written as staged and not worked out again.
    sql(QStringLiteral("INSERT INTO SPED_H010 (CODIGO, FK_H005, FK_PRODUTO, FK_UNIDADE, QTD, VL_UNIT, VL_ITEM, CST_ICMS, BC_ICMS, VL_ICMS) "
                       "VALUES (1, 4, 5, 'UN', 10.5, 14.33, 150.5, '60', 150.5, 27.09)"));
    // Reason 2 is written as 02 and adds an H020 under the item, with the CST widened from 60 to
    // 060. Quantity takes three decimals, unit value six and money two.
    GeraBlocoH(*arquivo, *con, 7, {true, QDate(2026, 3, 31), 2});
    EXPECT_EQ(linhasDe(u'H'), (QStringList{QStringLiteral("|H005|31032026|150,50|02|"),
                                          QStringLiteral("|H010|5|UN|10,500|14,330000|150,50|0|||||"),
                                          QStringLiteral("|H020|060|150,50|27,09|")}));
    GeraBlocoH(*arquivo, *con, 7, {true, QDate(2026, 3, 31), 1});
    EXPECT_EQ(linhasDe(u'H').size(), 2);   // reason 01: no H020

    // IND_CART "S" without rows of the run: "N" and no 1601; the run's rows, codes as whole numbers.
    sql(QStringLiteral("DELETE FROM SPED_1601"));
    sql(QStringLiteral("UPDATE SPED_CONFIG SET IND_CART = 'S', IND_EXP = 'S'"));
    sql(QStringLiteral("INSERT INTO SPED_1601 (CODIGO, FK_SPED, COD_PART_IP, TOT_VS, TOT_ISS, TOT_OUTROS, FK_EMPRESA) VALUES (1, 8, '31', 5, 0, 0, 2)"));
    // Company first, run second: the reverse of the order in GeraBloco0's braces. Both are plain
    // integers, so the compiler does not notice a swap.
    EXPECT_FALSE(Tem1601(*con, 1, 7));
    GeraBlocoB1(*arquivo, *con, 1, 7);
    const QStringList b1 = linhasDe(u'1');
    EXPECT_EQ(b1, QStringList{QStringLiteral("|1010|S|N|N|N|N|N|N|N|N|N|N|N|N|")});
    EXPECT_EQ(b1[0].count(QLatin1Char('|')) - 1, 14);
    // The blank and the leading zeros of ' 0003005' must go, leaving 3005 in the 1601.
    sql(QStringLiteral("INSERT INTO SPED_1601 (CODIGO, FK_SPED, COD_PART_IP, TOT_VS, TOT_ISS, TOT_OUTROS, FK_EMPRESA) VALUES (2, 7, ' 0003005', 1234.5, 0, 10, 1)"));
    ASSERT_TRUE(Tem1601(*con, 1, 7));
    GeraBlocoB1(*arquivo, *con, 1, 7);
    Gera1601(*arquivo, *con, 7);
    // IND_CART is the seventh answer of 1010. It turns from N to S once run 7 has a row of its
    // own, though the setting was S all along.
    EXPECT_EQ(linhasDe(u'1'), (QStringList{QStringLiteral("|1010|S|N|N|N|N|N|S|N|N|N|N|N|N|"), QStringLiteral("|1601|3005||1234,50|0,00|10,00|")}));
    sql(QStringLiteral("UPDATE SPED_1601 SET COD_PART_IP = '3 - REDE' WHERE CODIGO = 2"));
    // '3 - REDE' is no whole number, and the generator must stop with an exception instead of
    // writing a guessed code.
    EXPECT_THROW(Gera1601(*arquivo, *con, 7), efd::EArquivoEfd);
}

// Block E: the ICMS due with its E116 (due date, month, the missing revenue code), the Simples
// company's own ICMS kept out, an adjustment without a document, the ST carry and the IPI block of
// an industrial company.
TEST_F(Bloco0, BlocoE)
{
    // Stages a document and its one summary row under the same CODIGO, so cod must be unique in
    // both tables. The single st amount serves as both the ST base and the ST value.
    auto doc = [&](int cod, const char *oper, const char *cfop, const char *icms, const char *st) {
        sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, COD_SIT, IND_OPER) VALUES (:C, 7, '00', :O)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("O"), QString::fromLatin1(oper)}});
        sql(QStringLiteral("INSERT INTO SPED_C190 (CODIGO, FK_C100, CFOP, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST) VALUES (:C, :C, :F, :I, :B, :T)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("F"), QString::fromLatin1(cfop)}, {QStringLiteral("I"), QString::fromLatin1(icms)},
             {QStringLiteral("B"), QString::fromLatin1(st)}, {QStringLiteral("T"), QString::fromLatin1(st)}});
    };
    sql(QStringLiteral("DELETE FROM SPED_C190"));
    sql(QStringLiteral("DELETE FROM SPED_AJUSTES"));
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 3"));
    // The NULL revenue code leads to both the empty field in E116 and the notice in
    // AvisoImportante.
    sql(QStringLiteral("UPDATE SPED_CONFIG SET IND_ATIV = 'C', COD_REC_DEB_ICMS = NULL"));
    // An exit with 1800 of own ICMS, the debit side of E110.
    doc(1, "1", "5102", "1800", "0");
    doc(2, "0", "1102", "300", "80");   // an entry: 300 of credit and 80 of ST credit
    doc(3, "1", "5405", "0", "30");     // 30 of ST retained
    // The value is 0 so that the adjustment shows up as an E111 without disturbing the totals of
    // E110.
    sql(QStringLiteral("INSERT INTO SPED_AJUSTES (CODIGO, FK_SPED, REG, COD_AJ_APUR, DESCR_COMPL_AJ, VL_AJ) VALUES (1, 7, 'E111', 'SP020000', 'ESTORNO', 0)"));
    arquivo->DT_INI = QDate(2024, 3, 1);
    arquivo->DT_FIN = QDate(2024, 3, 31);
    TResultadoBlocoE r = GeraBlocoE(*arquivo, *con, {7, 1});
    QStringList e;
    for (const QString &l : QString::fromLatin1(arquivo->Conteudo()).split(QStringLiteral("\r\n")))
        if (l.startsWith(QStringLiteral("|E")))
            e << l;
    arquivo->Limpar();
    ASSERT_EQ(e.size(), 8) << qPrintable(e.join(QLatin1Char('\n')));
    EXPECT_EQ(e[0], QStringLiteral("|E001|0|"));
    EXPECT_EQ(e[1], QStringLiteral("|E100|01032024|31032024|"));
    // Debits 1800,00 less credits 300,00 leave 1500,00 due, and the credit to carry stays 0,00.
    EXPECT_EQ(e[2], QStringLiteral("|E110|1800,00|0,00|0,00|0,00|300,00|0,00|0,00|0,00|0,00|1500,00|0,00|1500,00|0,00|0,00|"));
    EXPECT_EQ(e[3], QStringLiteral("|E111|SP020000|ESTORNO|0,00|"));   // no document: no E113
    // March 2024 falls due on the last day of the following month, 30/04/2024. The description
    // keeps its accents, unlike the participant and product names of block 0.
    EXPECT_EQ(e[4], QString::fromUtf8("|E116|000|1500,00|30042024|||||Apuração mensal - saldo devedor de ICMS|032024|"));
    EXPECT_EQ(e[4].count(QLatin1Char('|')) - 1, 10);
    EXPECT_EQ(e[5], QStringLiteral("|E200|SP|01032024|31032024|"));
    // ST works the other way round: 80 of credit against 30 retained leaves nothing due and 50,00
    // to carry forward.
    EXPECT_EQ(e[6], QStringLiteral("|E210|1|0,00|0,00|0,00|80,00|0,00|30,00|0,00|0,00|0,00|0,00|0,00|50,00|0,00|"));
    EXPECT_EQ(e[7], QStringLiteral("|E990|8|"));
    // The notice is for people and groups thousands, R$ 1.500,00, while the file's own fields have
    // no separator: 1500,00.
    EXPECT_TRUE(r.AvisoImportante.startsWith(QStringLiteral("AVISO IMPORTANTE: SPED tem saldo devedor de ICMS R$ 1.500,00 mas")));
    EXPECT_TRUE(r.AvisoImportante.endsWith(QStringLiteral("WHERE FK_EMPRESA=1. Confirme o codigo correto com seu contador.")));
    EXPECT_EQ(r.E110.VlIcmsRecolher.rounded(2).toString(2), QStringLiteral("1500.00"));

    // Simples Nacional: own ICMS out of E110 with the notice, ST kept; industrial: E500 and E520.
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 1"));
    sql(QStringLiteral("UPDATE SPED_CONFIG SET IND_ATIV = 'i', COD_REC_DEB_ICMS = '046-2'"));
    // The documents staged above are still there, so only the company's regime and settings differ
    // in this second run. Limpar dropped the lines but kept the period, as the E500 dates below
    // show. The lower-case 'i' must count as industrial just like 'I'.
    r = GeraBlocoE(*arquivo, *con, {7, 1});
    e.clear();
    for (const QString &l : QString::fromLatin1(arquivo->Conteudo()).split(QStringLiteral("\r\n")))
        if (l.startsWith(QStringLiteral("|E")))
            e << l;
    arquivo->Limpar();
    ASSERT_EQ(r.Avisos.size(), 1);
    EXPECT_TRUE(r.Avisos[0].startsWith(QStringLiteral("AVISO: empresa Simples Nacional (CRT=1) com ICMS proprio destacado nos C190 (deb R$ 1.800,00 / cred R$ 300,00).")));
    EXPECT_TRUE(r.AvisoImportante.isEmpty());
    EXPECT_EQ(e[2], QStringLiteral("|E110|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|"));
    EXPECT_TRUE(e.contains(QStringLiteral("|E500|0|01032024|31032024|")));
    // No IPI was staged in the summaries, yet an industrial company still gets its E520, filled
    // with zeros.
    EXPECT_TRUE(e.contains(QStringLiteral("|E520|0,00|0,00|0,00|0,00|0,00|0,00|0,00|")));
    // With own ICMS out of E110 nothing is due, so there is no E116 even though a revenue code is
    // now set.
    EXPECT_FALSE(e.join(QString()).contains(QStringLiteral("|E116|")));
}

// Block C, the layout's cases: models 57/59 left out, the NFC-e as an exit without participant or
// items, the company's own NF-e exit without items, the supplier's with them, the cancelled
// document's identification only, the series from the key, VL_MERC from the items, PIS at zero
// rate, the IPI and ICMS codes, the freight code as staged and the placeholder summary.
TEST_F(Bloco0, BlocoC)
{
    // Every document gets participant 110 and the same ICMS, ST and PIS amounts, so a field that
    // is empty in the output was left out by the generator and not by the staging. A null key is
    // stored as NULL, not as empty text.
    auto doc = [&](int cod, int num, const char *mod, const char *sit, const char *oper, const char *emi, const char *ser,
                   const QString &chave = QString(), const char *merc = "100") {
        sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, NUM_DOC, COD_MOD, COD_SIT, IND_OPER, IND_EMIT, SER, CHV_NFE, FK_PARTICIPANTES, "
                           "DT_DOC, DT_E_S, VL_DOC, VL_MERC, VL_DESC, IND_FRT, VL_ICMS, VL_BC_ICMS_ST, VL_PIS) "
                           "VALUES (:C, 7, :N, :M, :SIT, :O, :E, :SER, :K, 110, '2026-11-05', '2026-11-06', 100, :VM, 0, 9, 18, 5, 1.65)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("N"), num}, {QStringLiteral("M"), QString::fromLatin1(mod)},
             {QStringLiteral("SIT"), QString::fromLatin1(sit)}, {QStringLiteral("O"), QString::fromLatin1(oper)},
             {QStringLiteral("E"), QString::fromLatin1(emi)}, {QStringLiteral("SER"), QString::fromLatin1(ser)},
             {QStringLiteral("K"), chave.isNull() ? QVariant() : QVariant(chave)}, {QStringLiteral("VM"), QString::fromLatin1(merc)}});
    };
    // Product, unit, quantity, CFOP and PIS base are fixed. What varies are the codes and amounts
    // whose treatment is tested.
    auto item = [&](int cod, int c100, const char *cst, const char *ipi, const char *vlItem, const char *aliqPis, const char *vlPis) {
        sql(QStringLiteral("INSERT INTO SPED_C170 (CODIGO, FK_C100, FK_PRODUTO, FK_UNIDADE, DESCRICAO, QTD, VL_ITEM, CFOP, CST_ICMS, CST_IPI, "
                           "CST_PIS, ALIQ_PIS_PERC, VL_BC_PIS, VL_PIS) VALUES (:C, :D, 5, 1, 'ITEM', 2, :V, '1102', :CST, :IPI, '50', :AP, 10, :VP)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("D"), c100}, {QStringLiteral("CST"), QString::fromLatin1(cst)},
             {QStringLiteral("IPI"), QString::fromLatin1(ipi)}, {QStringLiteral("V"), QString::fromLatin1(vlItem)},
             {QStringLiteral("AP"), QString::fromLatin1(aliqPis)}, {QStringLiteral("VP"), QString::fromLatin1(vlPis)}});
    };
    sql(QStringLiteral("INSERT INTO SPED_UNIDADE (CODIGO, FK_SPED, UNIDADE, DESCRICAO) VALUES (1, 7, 'UN', 'UNIDADE')"));
    // The series sits in digits 23 to 25 of the 44, after state, year and month, CNPJ and model.
    const QString k = QStringLiteral("35261111222333000181550010000000011123456789");   // series 001, number 1
    doc(1, 1, "55", "00", "0", "1", "2", k, "100");   // supplier's entry, series 2 against the key's 1
    // A PIS rate of 0 with a staged base of 10 and value of 0.01: the C170 must write zero for
    // both. IPI code 50 belongs to exits, so on this entry it is expected as 49.
    item(1, 1, "60", "50", "70", "0", "0.01");
    item(2, 1, "160", "00", "50", "1.65", "0.83");
    doc(2, 2, "55", "00", "1", "0", "1", k);          // own exit: no C170
    item(3, 2, "000", "", "10", "1.65", "0.17");
    // The only summary staged in this test. Its CST '0' must be widened to 000.
    sql(QStringLiteral("INSERT INTO SPED_C190 (CODIGO, FK_C100, CST_ICMS, CFOP, ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS) VALUES (1, 2, '0', '5102', 18, 100, 100, 18)"));
    // Written as an exit but still sorted by the staged IND_OPER 0, which is why it comes before
    // document 2. Its item adds up to 10, below the staged 100, so VL_MERC stays at 100,00.
    doc(3, 3, "65", "00", "0", "0", "1");             // NFC-e staged as an entry
    item(4, 3, "000", "", "10", "0", "0");
    doc(4, 4, "55", "02", "1", "0", "1", k);          // cancelled
    item(5, 4, "000", "", "10", "0", "0");
    doc(5, 5, "59", "00", "1", "0", "1");
    doc(6, 6, "57", "00", "0", "1", "1");
    doc(7, 7, "55", "05", "1", "0", "1", k);          // voided number: no key

    GeraBlocoC(*arquivo, *con, 7);
    QStringList l;
    for (const QString &x : QString::fromLatin1(arquivo->Conteudo()).split(QStringLiteral("\r\n")))
        if (x.startsWith(QStringLiteral("|C")))
            l << x;
    // Twelve lines: C001, four for the supplier's NF-e, two for the NFC-e, two for the own exit,
    // one each for the cancelled and the voided document, and C990.
    ASSERT_EQ(l.size(), 12) << qPrintable(l.join(QLatin1Char('\n')));
    EXPECT_EQ(l[0], QStringLiteral("|C001|0|"));
    // Entry first (IND_OPER 0): the supplier's NF-e, VL_MERC from its items (120 > 100), series 1, freight 9.
    EXPECT_EQ(l[1], QStringLiteral("|C100|0|1|110|55|00|1|00000001|%1|05112026|06112026|100,00|2|0,00|0,00|120,00|9|0,00|0,00|0,00|0,00|18,00|5,00|0,00|0,00|1,65|0,00|0,00|0,00|").arg(k));
    EXPECT_EQ(l[1].count(QLatin1Char('|')) - 1, 29);
    EXPECT_EQ(l[2], QStringLiteral("|C170|1|5|ITEM|2,00000|UN|70,00|0,00|1|060|1102||0,00|0,00|0,00|0,00|0,00|0,00||49||0,00|0,00|0,00|50|0,00|0,0000|||0,00||0,00|0,0000|||0,00||0,00|"));
    EXPECT_EQ(l[2].count(QLatin1Char('|')) - 1, 38);
    EXPECT_TRUE(l[3].startsWith(QStringLiteral("|C170|2|5|ITEM|2,00000|UN|50,00|0,00|1|160|1102|")));
    EXPECT_TRUE(l[3].contains(QStringLiteral("|00||0,00|0,00|0,00|50|10,00|1,6500|||0,83|")));   // CST_IPI 00 kept
    // A document without staged summaries still needs a C190, so one is made up with CST 090, zero
    // amounts and CFOP 1949 for an entry or 5949 for an exit.
    EXPECT_EQ(l[4], QStringLiteral("|C190|090|1949|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00||"));
    EXPECT_EQ(l[4].count(QLatin1Char('|')) - 1, 12);
    // The NFC-e: an exit, no participant, no C170, no ST/IPI/PIS/COFINS totals.
    EXPECT_EQ(l[5], QStringLiteral("|C100|1|0||65|00|1|00000003||05112026|06112026|100,00|2|0,00|0,00|100,00|9|0,00|0,00|0,00|0,00|18,00||||||||"));
    EXPECT_TRUE(l[6].startsWith(QStringLiteral("|C190|090|5949|")));
    // The own exit: C100 and its C190, no C170.
    EXPECT_TRUE(l[7].startsWith(QStringLiteral("|C100|1|0|110|55|00|1|00000002|")));
    EXPECT_EQ(l[8], QStringLiteral("|C190|000|5102|18,00|100,00|100,00|18,00|0,00|0,00|0,00|0,00||"));
    // Cancelled and voided: identification only (no key for a voided number), no C170 or C190.
    EXPECT_EQ(l[9], QStringLiteral("|C100|1|0||55|02|1|00000004|%1|||||||||||||||||||||").arg(k));
    EXPECT_EQ(l[10], QStringLiteral("|C100|1|0||55|05|1|00000007||||||||||||||||||||||"));
    EXPECT_EQ(l[11], QStringLiteral("|C990|12|"));
}

// The items as each document needs them: an NFC-e's VL_MERC from the sum of its items (never
// written as C170), an entry's items by product and code, another run's rows left out.
TEST_F(Bloco0, BlocoCItensDeCadaDocumento)
{
    sql(QStringLiteral("INSERT INTO SPED_UNIDADE (CODIGO, FK_SPED, UNIDADE, DESCRICAO) VALUES (1, 7, 'UN', 'UNIDADE')"));
    // VL_MERC is staged below the items' sum in both documents of run 7: 5 against 7 + 3 = 10, and
    // 1 against 1 + 2 = 3. The larger sum must win.
    for (const char *d : {"(1, 7, 9, '65', '00', '1', '0', 5)", "(2, 7, 3, '55', '00', '0', '1', 1)", "(3, 8, 1, '55', '00', '0', '1', 1)"})
        sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, NUM_DOC, COD_MOD, COD_SIT, IND_OPER, IND_EMIT, VL_MERC) VALUES %1")
                .arg(QLatin1String(d)));
    for (const char *i : {"(1, 1, 5, 7)", "(2, 1, 5, 3)", "(3, 2, 6, 1)", "(4, 2, 5, 2)", "(5, 3, 5, 4)"})
        sql(QStringLiteral("INSERT INTO SPED_C170 (CODIGO, FK_C100, FK_PRODUTO, VL_ITEM) VALUES %1").arg(QLatin1String(i)));
    GeraBlocoC(*arquivo, *con, 7);
    QStringList l;
    for (const QString &x : QString::fromLatin1(arquivo->Conteudo()).split(QStringLiteral("\r\n")))
        if (x.startsWith(QStringLiteral("|C1"))) {
            // REG and its first two fields; COD_MOD and VL_MERC of a C100, VL_ITEM of a C170.
            QString r = x.section(QLatin1Char('|'), 1, 3);
            if (x.startsWith(QStringLiteral("|C100")))
                r += QLatin1Char('|') + x.section(QLatin1Char('|'), 5, 5) + QLatin1Char('|') + x.section(QLatin1Char('|'), 16, 16);
            else if (x.startsWith(QStringLiteral("|C170")))
                r += QLatin1Char('|') + x.section(QLatin1Char('|'), 7, 7);
            l << r;
        }
    EXPECT_EQ(l, (QStringList{QStringLiteral("C100|0|1|55|3,00"), QStringLiteral("C170|1|5|2,00"), QStringLiteral("C170|2|6|1,00"),
                              QStringLiteral("C190|090|1949"), QStringLiteral("C100|1|0|65|10,00"), QStringLiteral("C190|090|5949")}))
        << qPrintable(l.join(QLatin1Char('\n')));
}

// The whole file of a month: its name and folder, and the credit carried stored in the run's
// SPED row, from which the next month's E110 starts.
TEST_F(Bloco0, ArquivoDoMesESaldoParaOProximo)
{
    // The month is not padded: February 2024 gives 22024, November 2026 gives 112026.
    EXPECT_EQ(NomeArquivoSpedFiscal(QStringLiteral("11.222.333/0001-81"), QDate(2024, 2, 15)), QStringLiteral("11222333000181_SPF_22024.txt"));
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 3"));
    sql(QStringLiteral("DELETE FROM SPED"));
    sql(QStringLiteral("INSERT INTO SPED (CODIGO, DATA_INI, DATA_FIM, FK_EMPRESA, FK_CONTADOR) VALUES (7, '2026-11-01', '2026-11-30', 1, 1)"));
    sql(QStringLiteral("INSERT INTO SPED (CODIGO, DATA_INI, DATA_FIM, FK_EMPRESA, FK_CONTADOR) VALUES (9, '2026-12-01', '2026-12-31', 1, 1)"));
    sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, NUM_DOC, COD_MOD, COD_SIT, IND_OPER, IND_EMIT, SER, VL_DOC, VL_MERC) "
                       "VALUES (1, 7, 10, '55', '00', '0', '1', '1', 1000, 1000)"));
    // One entry with 180 of ICMS and no exits: all of it is credit, and nothing is due.
    sql(QStringLiteral("INSERT INTO SPED_C190 (CODIGO, FK_C100, CST_ICMS, CFOP, ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS) VALUES (1, 1, '000', '1102', 18, 1000, 1000, 180)"));
    const QString pasta = QDir(TLog::PastaPrograma()).filePath(QStringLiteral("Sped"));
    QDir().mkpath(pasta);
    // The first four values are those of GeraBloco0: run, company, accountant and flag. The last
    // one is the folder where the file is written.
    const TResultadoEfdIcms r = GerarEfdIcms(*con, QDate(2026, 11, 1), QDate(2026, 11, 30), {7, 1, 1, false, {}, pasta});
    EXPECT_EQ(r.Caminho, QDir(pasta).filePath(QStringLiteral("11222333000181_SPF_112026.txt")));
    QFile f(r.Caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray conteudo = f.readAll();
    // The file is Latin-1, with one byte, C3, for Ã. The hex escape ends at the O because O is no
    // hex digit; a letter from A to F there would be read as part of it.
    EXPECT_TRUE(conteudo.startsWith("|0000|020|0|01112026|30112026|MERCADO S\xC3O JO\xC3O LTDA|"));
    EXPECT_TRUE(conteudo.contains("|E110|0,00|0,00|0,00|0,00|180,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|180,00|0,00|\r\n"));
    // An empty inventory outside February is dated on the last day of the period, here 30/11.
    EXPECT_TRUE(conteudo.contains("|H005|30112026|0,00|01|\r\n"));
    // 9999 counts all lines of the file including itself. Each ends in CRLF, so the number of
    // CRLFs must equal it.
    EXPECT_TRUE(conteudo.endsWith("|9999|" + QByteArray::number(conteudo.count("\r\n")) + "|\r\n"));
    // A second connection sees only committed data, so this proves that the carried credit was
    // really saved and not left in con's open transaction.
    auto outra = banco->conectar();
    EXPECT_EQ(outra->scalar(QStringLiteral("SELECT VL_SLD_CREDOR_TRANSPORTAR FROM SPED WHERE CODIGO = 7")).toString(), QStringLiteral("180.00"));
    // December starts from November's credit.
    efd::TArquivoEfd dez(efd::TArquivoEfd::BlocosIcmsIpi());
    dez.DT_INI = QDate(2026, 12, 1);
    dez.DT_FIN = QDate(2026, 12, 31);
    // Must come after November's generation, which stored the 180. December has no documents, so
    // the opening credit passes through unchanged to the closing one.
    const TResultadoBlocoE e = GeraBlocoE(dez, *con, {9, 1});
    EXPECT_EQ(e.E110.VlSldCredorAnt.rounded(2).toString(2), QStringLiteral("180.00"));
    EXPECT_EQ(e.E110.VlSldCredorTransportar.rounded(2).toString(2), QStringLiteral("180.00"));
}

// Pure text functions, so no fixture and no database are needed.
TEST(TextosDoBloco0, LimpoESimples)
{
    EXPECT_EQ(TextoLimpo(QStringLiteral(" (11) 3333-4444 ")), QStringLiteral("1133334444"));
    EXPECT_EQ(TextoLimpo(QStringLiteral("11.222.333/0001-81")), QStringLiteral("11222333000181"));
    // Accented letters lose their accent, while the tab and the euro sign each become one space.
    // The space at the end stays: this function does not trim.
    EXPECT_EQ(TextoSimples(QStringLiteral("Ação Çá ñ\tü€")), QStringLiteral("Acao Ca n u "));
    EXPECT_EQ(CstIcms3(QStringLiteral("60")), QStringLiteral("060"));
    // The blank goes before the width is judged: " 160" already has its three digits and gets no
    // zero in front.
    EXPECT_EQ(CstIcms3(QStringLiteral(" 160")), QStringLiteral("160"));
}

} // namespace
