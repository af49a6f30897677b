// The checks a staged month goes through before an EFD file: the findings of each check with
// their texts, the first 50 lines and the overflow line, the cancelled documents each check
// keeps or leaves out, keys and codes that are not digits, and a database without the tables.

#include "fiscal/taxfiles/sped/SpedPreValidator.h"
#include "fiscal/taxfiles/sped/SpedConfig.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace sped;

namespace {

// Parses the amount from its text, so a literal such as -1234567.005 reaches the decimal type
// without passing through a double, which could not hold it exactly and might tip the rounding
// under test.
db::Decimal D(const char *s) { return db::Decimal::fromString(QString::fromLatin1(s)); }

TEST(PreValidadorTextos, MoedaESeveridade)
{
    // A default-constructed QLocale is a copy of the current default, kept here because the loop
    // changes it for the whole process. The checks up to the restoring call are EXPECTs, which do
    // not leave the function on failure; an ASSERT there could leave a changed locale to the tests
    // that run later.
    const QLocale antes;
    // The two locales use opposite decimal and grouping signs. The same expected texts under both
    // prove that the money format does not follow the default locale.
    for (const char *loc : {"pt_BR", "C"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(loc)));
        EXPECT_EQ(TSpedPreValidator::FormatarMoeda(D("0")), QStringLiteral("0,00")) << loc;
        EXPECT_EQ(TSpedPreValidator::FormatarMoeda(D("98765.432")), QStringLiteral("98.765,43")) << loc;
        EXPECT_EQ(TSpedPreValidator::FormatarMoeda(D("-12")), QStringLiteral("-12,00")) << loc;
        EXPECT_EQ(TSpedPreValidator::FormatarMoeda(D("1234.5")), QStringLiteral("1.234,50")) << loc;
        // The third decimal is exactly 5 and rounds away from zero: -1234567.005 becomes
        // -1.234.567,01, not -1.234.567,00.
        EXPECT_EQ(TSpedPreValidator::FormatarMoeda(D("-1234567.005")), QStringLiteral("-1.234.567,01")) << loc;
        // A negative amount that rounds to nothing also loses its sign, so no "-0,00" appears.
        EXPECT_EQ(TSpedPreValidator::FormatarMoeda(D("-0.001")), QStringLiteral("0,00")) << loc;
        // Rounding happens before grouping: 999.999 carries up to 1000.00 and only then needs the
        // thousands point.
        EXPECT_EQ(TSpedPreValidator::FormatarMoeda(D("999.999")), QStringLiteral("1.000,00")) << loc;
    }
    QLocale::setDefault(antes);
    EXPECT_EQ(TSpedPreValidator::SeveridadeStr(isCritica), QStringLiteral("CRITICO"));
    EXPECT_EQ(TSpedPreValidator::SeveridadeStr(isAviso), QStringLiteral("AVISO"));
    EXPECT_EQ(TSpedPreValidator::SeveridadeStr(isInfo), QStringLiteral("INFO"));
    // A value outside the three severities still gives a printable text, since the cast can
    // produce a number the enum does not name.
    EXPECT_EQ(TSpedPreValidator::SeveridadeStr(static_cast<TInconsistenciaSeveridade>(7)), QStringLiteral("?"));
}

// A key of 44 characters: state, year and month, CNPJ, model, series (3), number (9), the rest.
QString chave(const QString &serie, const QString &numero)
{
    // The prefix has 20 characters, the model 2 and the tail 10, so the length is 44 only if the
    // caller passes exactly 3 for the series and 9 for the number. The series then starts at
    // offset 22 and the number at offset 25. Nothing here checks the parts, which lets tests put
    // letters in them.
    return QStringLiteral("35261111222333000181") + QStringLiteral("55") + serie + numero + QStringLiteral("1123456789");
}

// The database is shared by the suite, while the connection and the rows belong to one test. SetUp
// leaves a month that yields no finding, and each test adds just the offenders it wants, so an
// exact list of titles can be asserted. A new check in the validator that objects to this base
// data would break many tests at once.
class PreValidacao : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Built once for the suite; the tests stay independent only because SetUp empties the
        // tables they write to.
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("sped_prevalidacao")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("sped_prevalidacao")));
    }
    static void TearDownTestSuite()
    {
        // GoogleTest destroys each fixture object, and with it the connection in con, before this
        // runs, so no connection of a test outlives the database object.
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        con = banco->conectar();
        // Referring rows go before the rows they point at: items before documents, documents
        // before runs, runs before the accountant and the company, products before units. Put a
        // new table ahead of whatever its key columns refer to.
        for (const char *t : {"SPED_PRODUTOS", "SPED_PARTICIPANTES", "SPED_C170", "SPED_C100", "SPED_1601", "SPED_CONFIG", "SPED",
                              "CONTADOR", "PRODUTO", "UNIDADE", "EMPRESA"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // CRT 3 keeps the Simples Nacional notice out of the base month; the test of that notice
        // changes CRT and UF itself.
        inserir("EMPRESA", {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA 1")},
                            {QStringLiteral("CNPJ"), QStringLiteral("11222333000181")}, {QStringLiteral("CRT"), 3},
                            {QStringLiteral("UF"), QStringLiteral("SP")}});
        // Every field of the settings filled: nothing to say.
        sql(QStringLiteral("INSERT INTO SPED_CONFIG (FK_EMPRESA, IND_PERFIL, IND_ATIV, COD_REGIME_TRIBUTARIO, COD_INC_TRIB, COD_TIPO_CONT, "
                           "IND_REG_CUM, COD_REC_DEB_ICMS, IND_CART) VALUES (1, 'A', '1', 'R', '1', '1', '2', '046-2', 'N')"));
        // Eleven digits, the length the accountant check expects.
        sql(QStringLiteral("INSERT INTO CONTADOR (CODIGO, NOME, CPF, FK_EMPRESA) VALUES (1, 'JOAO CONTADOR', '12345678901', 1)"));
        // The only registered unit, so a product in "UNI" or "PCT" counts as outside the register.
        sql(QStringLiteral("INSERT INTO UNIDADE (CODIGO, DESCRICAO) VALUES ('UN', 'UNIDADE')"));
        // Two runs of the same company and month. Tests validate run 7; run 8 holds rows that must
        // not leak into its findings, and only the run code tells them apart.
        for (int s : {7, 8})
            sql(QStringLiteral("INSERT INTO SPED (CODIGO, DATA_INI, DATA_FIM, FK_CONTADOR, FK_EMPRESA) VALUES (:S, '2026-11-01', '2026-11-30', 1, 1)"),
                {{QStringLiteral("S"), s}});
        // Product 1 is the one that item() refers to by default, so it has to exist for the
        // listings to show "PRODUTO 1".
        for (int p = 1; p <= 3; ++p)
            produto(p, "UN", QStringLiteral("789%1").arg(p));
    }

    void sql(const QString &s, const QVariantHash &p = {})
    {
        // Each statement is committed at once, so no test depends on an open transaction when the
        // validator reads through the same connection.
        con->execute(s, p);
        con->commit();
    }
    void inserir(const char *tabela, const QVariantHash &v)
    {
        teste::InserirMinimo(*con, QString::fromLatin1(tabela), v, QStringLiteral("N"));
        con->commit();
    }
    void produto(int cod, const char *un, const QString &barras, int sped = 7)
    {
        inserir("PRODUTO", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("DESCRICAO"), QStringLiteral("PRODUTO %1").arg(cod)},
                            {QStringLiteral("UNIDADE"), QString::fromLatin1(un)}, {QStringLiteral("CODBARRA"), barras}});
        // The link code joins product and run: product 20 in run 7 gets 207, product 30 in run 8
        // gets 308. It stays unique while run codes are below 10. The product row itself is
        // inserted on each call too, so a product code is used for one run only.
        sql(QStringLiteral("INSERT INTO SPED_PRODUTOS (CODIGO, FK_SPED, FK_PRODUTO) VALUES (:C, :S, :P)"),
            {{QStringLiteral("C"), cod * 10 + sped}, {QStringLiteral("S"), sped}, {QStringLiteral("P"), cod}});
    }
    // The model is fixed at 55 and the discount at zero. The default goods value of 1000 covers up
    // to 100 items of 10, which keeps the goods-value check quiet in tests about something else; a
    // test of that check passes its own `merc`.
    void doc(int cod, int num, const char *ser, const char *oper, const char *sit, const QString &chv = QString(),
             const char *merc = "1000", int sped = 7)
    {
        sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, NUM_DOC, SER, COD_MOD, COD_SIT, IND_OPER, CHV_NFE, VL_MERC, VL_DESC) "
                           "VALUES (:C, :S, :N, :SER, '55', :SIT, :O, :K, :M, 0)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("S"), sped}, {QStringLiteral("N"), num}, {QStringLiteral("SER"), QString::fromLatin1(ser)},
             {QStringLiteral("SIT"), QString::fromLatin1(sit)}, {QStringLiteral("O"), QString::fromLatin1(oper)},
             {QStringLiteral("K"), chv.isNull() ? QVariant() : QVariant(chv)}, {QStringLiteral("M"), QVariant::fromValue(D(merc))}});
    }
    // An item of value 10 with a valid code in every column unless `v` says otherwise.
    void item(int cod, int c100, const char *cfop, QVariantHash v = {})
    {
        // Columns not named here, such as CST_IPI, CST_PIS, CST_COFINS and VL_ICMS, are left out
        // of the INSERT unless the caller supplies them.
        QVariantHash p{{QStringLiteral("CODIGO"), cod},      {QStringLiteral("FK_C100"), c100},
                       {QStringLiteral("FK_PRODUTO"), 1},   {QStringLiteral("DESCRICAO"), QStringLiteral("ITEM %1").arg(cod)},
                       {QStringLiteral("CFOP"), QString::fromLatin1(cfop)},
                       {QStringLiteral("CST_ICMS"), QStringLiteral("000")}, {QStringLiteral("VL_ITEM"), QVariant::fromValue(D("10"))},
                       {QStringLiteral("VL_OPR"), QVariant::fromValue(D("10"))}};
        // Inserting an existing key in the hash replaces its value, so the caller's entries win
        // over the defaults and new columns are simply added.
        for (auto it = v.cbegin(); it != v.cend(); ++it)
            p.insert(it.key(), it.value());
        // The hash has no fixed order, so the keys are read once and the placeholders are built
        // from that same list; this keeps each column facing its own parameter.
        QStringList cols = p.keys(), params;
        for (const QString &c : cols)
            params << QLatin1Char(':') + c;
        sql(QStringLiteral("INSERT INTO SPED_C170 (%1) VALUES (%2)").arg(cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))), p);
    }

    QVector<TInconsistencia> validar(int sped = 7, int empresa = 1)
    {
        // A fresh validator for each call, so these tests see only the current rows. Reuse of one
        // object is tested separately, with a validator held in a variable.
        TSpedPreValidator v(*con, sped, empresa);
        return v.Validar();
    }
    // The finding whose title contains `trecho` (an empty one when none).
    static TInconsistencia achar(const QVector<TInconsistencia> &l, const QString &trecho)
    {
        // Returns the first match in the order of the findings, so the fragment must be specific.
        // "CST_PIS", with the underscore, finds the check of the code itself, and "CST
        // PIS/COFINS", with a space, the one about entries.
        for (const TInconsistencia &i : l)
            if (i.Titulo.contains(trecho))
                return i;
        return {};
    }
    static QStringList linhas(const TInconsistencia &i)
    {
        QStringList l = i.Detalhes.split(QStringLiteral("\r\n"));
        // Listings must close each line with CR LF, the last one included. The single-line details
        // of the accountant, of the missing settings row and of the Simples notice have no break
        // and would fail here, so their tests compare Detalhes directly.
        EXPECT_TRUE(i.Detalhes.isEmpty() || i.Detalhes.endsWith(QStringLiteral("\r\n"))) << qPrintable(i.Detalhes);
        // The closing break leaves one empty piece after the split, and empty details give a list
        // with a single empty text. Dropping it makes the size equal the number of lines, or zero.
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }
    static QStringList titulos(const QVector<TInconsistencia> &l)
    {
        QStringList r;
        for (const TInconsistencia &i : l)
            r << i.Titulo;
        return r;
    }

    static teste::Banco *banco;
    std::unique_ptr<db::Connection> con;
};
teste::Banco *PreValidacao::banco = nullptr;

TEST_F(PreValidacao, MesLimpoNadaAcusaEDuasChamadasNaoDobram)
{
    doc(1, 1234, "1", "1", "00", chave(QStringLiteral("001"), QStringLiteral("000001234")));   // 1234 with five zeros
    // Three digits with a leading zero are a valid CST_ICMS, and IPI 53 satisfies the lower bound
    // of 50 that exits must meet.
    item(1, 1, "5102", {{QStringLiteral("CST_ICMS"), QStringLiteral("060")}, {QStringLiteral("CST_IPI"), QStringLiteral("53")},
                        {QStringLiteral("CST_PIS"), QStringLiteral("01")}, {QStringLiteral("CST_COFINS"), QStringLiteral("01")}});
    // The two items below add up to 20, exactly the goods value. Equality is no finding; only a
    // smaller goods value is. The key is NULL here, which the key checks also accept.
    doc(2, 9, "1", "0", "00", QString(), "20");
    // On an entry the PIS and COFINS codes must be 49 or above, and 50 and 73 are.
    item(2, 2, "1102", {{QStringLiteral("CST_PIS"), QStringLiteral("50")}, {QStringLiteral("CST_COFINS"), QStringLiteral("73")}});
    // The two-digit form "60" passes as well as the "060" used above.
    item(3, 2, "2102", {{QStringLiteral("CST_ICMS"), QStringLiteral("60")}});
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, FK_SPED, COD_PART, NOME, COD_MUN) VALUES (1, 7, 110, 'FORNECEDOR', 3550308)"));
    // Another run's offenders are never looked at.
    doc(90, 5, "1", "1", "00", chave(QStringLiteral("009"), QStringLiteral("000000006")), "0", 8);
    item(90, 90, "", {{QStringLiteral("CST_ICMS"), QStringLiteral("999")}, {QStringLiteral("VL_OPR"), QVariant::fromValue(D("-3"))}});
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, FK_SPED, COD_PART, NOME, COD_MUN) VALUES (2, 8, 111, 'OUTRO', 99)"));

    // One validator is kept for the whole test, with rows added between calls. Each call must read
    // the database again and start from an empty list, or the single finding added below would be
    // counted twice.
    TSpedPreValidator v(*con, 7, 1);
    EXPECT_TRUE(v.Validar().isEmpty()) << qPrintable(titulos(v.Validar()).join(QLatin1Char('\n')));
    doc(3, 10, "1", "1", "00");
    item(4, 3, "5102", {{QStringLiteral("CST_ICMS"), QStringLiteral("101")}});
    EXPECT_EQ(titulos(v.Validar()), QStringList{QStringLiteral("1 item(ns) com CST_ICMS invalido")});
    EXPECT_EQ(v.Validar().size(), 1);
    const QString memo = TextoPendencias(v.Validar());
    EXPECT_TRUE(memo.startsWith(QString(80, QLatin1Char('=')) + QStringLiteral("\n[CRITICO] ITEM - 1 item(ns) com CST_ICMS invalido\n")
                                + QString(80, QLatin1Char('-')) + QLatin1Char('\n')));
    // The "item 1" in the line is the product code, not the item's row code, which is 4. The
    // detail line ends in a plain line feed here although Detalhes itself uses CR LF, so the memo
    // text converts the breaks.
    EXPECT_TRUE(memo.contains(QStringLiteral("\n\nRegistros afetados:\n  NF #10 ser 1, item 1 \"PRODUTO 1\" - CFOP: 5102, CST_ICMS: \"101\" (invalido)\n\n")));
    EXPECT_TRUE(memo.endsWith(QString(80, QLatin1Char('=')) + QStringLiteral("\nTotal: 1 pendencia(s).")));
}

TEST_F(PreValidacao, CinquentaLinhasEOExcedente)
{
    doc(1, 1, "1", "1", "00");
    // Exactly 50 offenders is the last count that is listed in full, with no overflow line.
    for (int i = 1; i <= 50; ++i)
        item(i, 1, "5102", {{QStringLiteral("CST_ICMS"), QStringLiteral("199")}});
    TInconsistencia f = achar(validar(), QStringLiteral("CST_ICMS"));
    EXPECT_EQ(f.Titulo, QStringLiteral("50 item(ns) com CST_ICMS invalido"));
    EXPECT_EQ(f.Severidade, isCritica);
    EXPECT_EQ(f.Categoria, QStringLiteral("ITEM"));
    EXPECT_EQ(linhas(f).size(), 50);
    EXPECT_FALSE(f.Detalhes.contains(QStringLiteral("e mais")));
    item(51, 1, "5102", {{QStringLiteral("CST_ICMS"), QStringLiteral("199")}});
    f = achar(validar(), QStringLiteral("CST_ICMS"));
    EXPECT_EQ(f.Titulo, QStringLiteral("51 item(ns) com CST_ICMS invalido"));
    // One more offender gives 50 listed lines plus the overflow line, which counts 51 - 50 = 1,
    // while the title still carries the full 51. The size is asserted first because the next line
    // takes the last element.
    ASSERT_EQ(linhas(f).size(), 51);
    EXPECT_EQ(linhas(f).last(), QStringLiteral("  ... e mais 1 item(ns)"));
}

// The offenders of an item check are listed whatever the columns of their combination hold: a
// document without COD_SIT, and many different codes in one month.
TEST_F(PreValidacao, ItensOfensoresEmMuitasCombinacoes)
{
    doc(1, 1, "1", "1", "00");
    doc(2, 2, "1", "1", "00");
    // doc() takes the situation as a text and cannot store NULL, so it is cleared afterwards. A
    // NULL compares as neither equal nor different in SQL, which is how such a document could drop
    // out of a listing.
    sql(QStringLiteral("UPDATE SPED_C100 SET COD_SIT = NULL WHERE CODIGO = 2"));
    item(1, 1, "5102", {{QStringLiteral("CST_ICMS"), QStringLiteral("199")}});
    item(2, 2, "5102", {{QStringLiteral("CST_ICMS"), QStringLiteral("199")}});
    // A valid item in the same document as an offender: being in an offending document must not
    // get it listed.
    item(3, 2, "5102");
    TInconsistencia f = achar(validar(), QStringLiteral("CST_ICMS"));
    EXPECT_EQ(f.Titulo, QStringLiteral("2 item(ns) com CST_ICMS invalido"));
    EXPECT_EQ(linhas(f), (QStringList{QStringLiteral("  NF #1 ser 1, item 1 \"PRODUTO 1\" - CFOP: 5102, CST_ICMS: \"199\" (invalido)"),
                                      QStringLiteral("  NF #2 ser 1, item 1 \"PRODUTO 1\" - CFOP: 5102, CST_ICMS: \"199\" (invalido)")}));
    // Makes 30 different invalid codes, 0AA to 0AZ and then 0BA to 0BD. For i = 29, 29 / 26 gives
    // B and 29 % 26 gives D, hence the "0BD" looked for below. With the two "199" items the total
    // is 32, still under the limit of 50 lines.
    for (int i = 0; i < 30; ++i)
        item(10 + i, 1, "5102", {{QStringLiteral("CST_ICMS"), QStringLiteral("0%1%2").arg(QChar(u'A' + i / 26)).arg(QChar(u'A' + i % 26))}});
    f = achar(validar(), QStringLiteral("CST_ICMS"));
    EXPECT_EQ(f.Titulo, QStringLiteral("32 item(ns) com CST_ICMS invalido"));
    const QStringList l = linhas(f);
    ASSERT_EQ(l.size(), 32);
    // The document without a situation keeps its one line even among many code combinations.
    EXPECT_EQ(l.filter(QStringLiteral("NF #2 ")).size(), 1);
    EXPECT_EQ(l.filter(QStringLiteral("CST_ICMS: \"0BD\"")).size(), 1);
}

// The two key checks: empty and 43-character keys never; a number or series part that is not
// digits is itself a mismatch, and the check still lists the real ones; cancelled kept.
TEST_F(PreValidacao, ChaveNumeroESerie)
{
    doc(10, 1234, "1", "1", "00", chave(QStringLiteral("001"), QStringLiteral("000001234")));
    doc(11, 55, "1", "1", "00", chave(QStringLiteral("001"), QStringLiteral("000000056")));
    doc(12, 1, "1", "1", "00", QStringLiteral(""));
    // Series and number both disagree with the document on purpose; cutting the key to 43
    // characters is the only thing that keeps it out of both checks.
    doc(13, 2, "7", "1", "00", chave(QStringLiteral("001"), QStringLiteral("000000099")).left(43));
    // The letter makes the number part impossible to compare as a number, so it is reported, while
    // its series 001 still matches and keeps it out of the series check.
    doc(14, 77, "1", "1", "00", chave(QStringLiteral("001"), QStringLiteral("0000A0077")));
    // Cancelled, and wrong in both parts, so it must appear in each of the two findings.
    doc(15, 80, "2", "1", "02", chave(QStringLiteral("001"), QStringLiteral("000000081")));
    // The reverse case: the number matches and only the series part has a letter.
    doc(16, 90, "1", "1", "00", chave(QStringLiteral("0A1"), QStringLiteral("000000090")));
    const QVector<TInconsistencia> l = validar();
    EXPECT_EQ(titulos(l), (QStringList{QStringLiteral("3 nota(s) com numero diferente da chave NFe"),
                                       QStringLiteral("2 nota(s) com SER diferente da serie na chave NFe")}));
    const TInconsistencia num = achar(l, QStringLiteral("numero diferente"));
    EXPECT_EQ(num.Severidade, isCritica);
    EXPECT_EQ(num.Categoria, QStringLiteral("DOCUMENTO"));
    // A numeric part is shown without its leading zeros, 000000056 as 56, but one with a letter is
    // shown exactly as it stands in the key.
    EXPECT_EQ(linhas(num), (QStringList{QStringLiteral("  NF #55 serie 1 - numero na chave: 56"),
                                        QStringLiteral("  NF #77 serie 1 - numero na chave: 0000A0077"),
                                        QStringLiteral("  NF #80 serie 2 - numero na chave: 81")}));
    // Sorted before comparing, so the test fixes the content of the series listing and not its
    // order. The number listing above is compared as it comes.
    QStringList ser = linhas(achar(l, QStringLiteral("SER diferente")));
    ser.sort();
    EXPECT_EQ(ser, (QStringList{QStringLiteral("  NF #80 ser \"2\" mod 55 cod_sit 02 - serie na chave: \"001\""),
                                QStringLiteral("  NF #90 ser \"1\" mod 55 cod_sit 00 - serie na chave: \"0A1\"")}));
}

// Digits of other scripts are no digits of a key: the number part is listed as it stands.
TEST_F(PreValidacao, ChaveComAlgarismoDeOutraEscrita)
{
    // The escape takes exactly four hex digits, so the text is 0000, one Arabic-Indic digit and
    // 0077: nine characters, and the key stays 44 long. QChar::isDigit accepts that character, so
    // a check built on it would treat this part as a plain number.
    doc(10, 77, "1", "1", "00", chave(QStringLiteral("001"), QStringLiteral("0000\u06630077")));
    EXPECT_EQ(linhas(achar(validar(), QStringLiteral("numero diferente"))),
              (QStringList{QStringLiteral("  NF #77 serie 1 - numero na chave: 0000\u06630077")}));
}

TEST_F(PreValidacao, ChecagensDeItens)
{
    doc(30, 300, "1", "1", "00");
    doc(31, 310, "1", "1", "02");                // cancelled exit
    doc(32, 320, "1", "0", "00", QString(), "100");   // entry, VL_MERC 100 and items of 120
    doc(33, 330, "1", "0", "02", QString(), "0");     // cancelled entry, items of 10
    const QString ICMS = QStringLiteral("CST_ICMS"), IPI = QStringLiteral("CST_IPI"), PIS = QStringLiteral("CST_PIS"),
                  COF = QStringLiteral("CST_COFINS");
    // The "60" is valid, so only the IPI code counts: 02 is below the 50 required on an exit.
    item(1, 30, "5102", {{ICMS, QStringLiteral("60")}, {IPI, QStringLiteral("02")}});
    // An empty IPI code is not a finding.
    item(2, 30, "5102", {{ICMS, QStringLiteral("060")}, {IPI, QStringLiteral("")}});
    // Offends twice, with an unknown ICMS code and an IPI code that is not numeric.
    item(3, 30, "5102", {{ICMS, QStringLiteral("102")}, {IPI, QStringLiteral("9A")}});
    // A blank CST_ICMS is not reported as invalid, while XX and 10 are rejected for PIS and
    // COFINS.
    item(4, 30, "5102", {{ICMS, QStringLiteral("  ")}, {PIS, QStringLiteral("XX")}, {COF, QStringLiteral("10")}});
    // The empty CFOP belongs to the invalid-CFOP finding alone; it is not also counted as clashing
    // with the kind of document.
    item(5, 30, "", {{ICMS, QStringLiteral("1")}, {QStringLiteral("FK_PRODUTO"), 999}});
    item(6, 30, "1102");
    // On a cancelled exit only the IPI code is reported; the bad ICMS and PIS codes are left out.
    // The next two items show the same split for the CFOP: an empty one is ignored, an entry CFOP
    // on an exit is still listed.
    item(7, 31, "5102", {{ICMS, QStringLiteral("102")}, {IPI, QStringLiteral("01")}, {PIS, QStringLiteral("ZZ")}});
    item(8, 31, "");
    item(9, 31, "1102");
    item(10, 32, "5102", {{QStringLiteral("VL_ITEM"), QVariant::fromValue(D("60"))}});
    // PIS 01 is below 49 and is enough to list the item, although COFINS 50 is fine; the line
    // prints both codes. With the item before it the sum is 60 + 60 = 120 against a goods value of
    // 100, so 20 is missing.
    item(11, 32, "1102", {{PIS, QStringLiteral("01")}, {COF, QStringLiteral("50")}, {QStringLiteral("VL_ITEM"), QVariant::fromValue(D("60"))}});
    // The cancelled entry has a goods value of 0 and one item of 10, so the goods-value check must
    // keep cancelled documents to find it.
    item(12, 33, "1102");
    const QVector<TInconsistencia> l = validar();
    EXPECT_EQ(titulos(l), (QStringList{QStringLiteral("2 nota(s) com valor da mercadoria menor que soma dos itens"),
                                       QStringLiteral("3 item(ns) com CST_IPI invalido em nota de saida"),
                                       QStringLiteral("2 item(ns) com CST_ICMS invalido"),
                                       QStringLiteral("1 item(ns) com CFOP invalido ou vazio"),
                                       QStringLiteral("1 item(ns) com CST_PIS invalido"),
                                       QStringLiteral("1 item(ns) com CST_COFINS invalido"),
                                       QStringLiteral("1 item(ns) com CST PIS/COFINS de saida em nota de entrada"),
                                       QStringLiteral("3 item(ns) com CFOP que nao bate com tipo da nota")}));
    EXPECT_EQ(linhas(achar(l, QStringLiteral("valor da mercadoria"))),
              (QStringList{QStringLiteral("  NF #320 ser 1 - VL_MERC: 100,00, VL_DESC: 0,00, soma itens: 120,00 (falta 20,00)"),
                           QStringLiteral("  NF #330 ser 1 - VL_MERC: 0,00, VL_DESC: 0,00, soma itens: 10,00 (falta 10,00)")}));
    QStringList ipi = linhas(achar(l, QStringLiteral("CST_IPI")));
    ipi.sort();
    EXPECT_EQ(ipi, (QStringList{QStringLiteral("  NF #300 ser 1, item 1 \"PRODUTO 1\" - CFOP: 5102, CST_IPI: 02 (deveria ser >= 50)"),
                                QStringLiteral("  NF #300 ser 1, item 1 \"PRODUTO 1\" - CFOP: 5102, CST_IPI: 9A (deveria ser >= 50)"),
                                QStringLiteral("  NF #310 ser 1, item 1 \"PRODUTO 1\" - CFOP: 5102, CST_IPI: 01 (deveria ser >= 50)")}));
    QStringList icms = linhas(achar(l, QStringLiteral("CST_ICMS")));
    icms.sort();
    // A missing product: no code, the item's own description.
    EXPECT_EQ(icms, (QStringList{QStringLiteral("  NF #300 ser 1, item  \"ITEM 5\" - CFOP: , CST_ICMS: \"1\" (invalido)"),
                                 QStringLiteral("  NF #300 ser 1, item 1 \"PRODUTO 1\" - CFOP: 5102, CST_ICMS: \"102\" (invalido)")}));
    EXPECT_EQ(linhas(achar(l, QStringLiteral("CFOP invalido"))),
              QStringList{QStringLiteral("  NF #300 ser 1 mod 55, item  \"ITEM 5\" - CFOP: \"(vazio)\"")});
    EXPECT_EQ(linhas(achar(l, QStringLiteral("CST_PIS"))),
              QStringList{QStringLiteral("  NF #300 ser 1 mod 55, item 1 \"PRODUTO 1\" - CST_PIS: \"XX\"")});
    EXPECT_EQ(linhas(achar(l, QStringLiteral("CST_COFINS"))),
              QStringList{QStringLiteral("  NF #300 ser 1 mod 55, item 1 \"PRODUTO 1\" - CST_COFINS: \"10\"")});
    EXPECT_EQ(linhas(achar(l, QStringLiteral("CST PIS/COFINS"))),
              QStringList{QStringLiteral("  NF #320 ser 1, item 1 \"PRODUTO 1\" - CFOP 1102 entrada com CST_PIS=01 CST_COFINS=50 (deveriam ser >= 49)")});
    QStringList oper = linhas(achar(l, QStringLiteral("CFOP que nao bate")));
    oper.sort();
    EXPECT_EQ(oper, (QStringList{QStringLiteral("  NF #300 ser 1 (SAIDA), item 1 \"PRODUTO 1\" - CFOP: 1102 (incompativel)"),
                                 QStringLiteral("  NF #310 ser 1 (SAIDA), item 1 \"PRODUTO 1\" - CFOP: 1102 (incompativel)"),
                                 QStringLiteral("  NF #320 ser 1 (ENTRADA), item 1 \"PRODUTO 1\" - CFOP: 5102 (incompativel)")}));
    EXPECT_EQ(achar(l, QStringLiteral("CFOP que nao bate")).Severidade, isAviso);
}

TEST_F(PreValidacao, ItensNegativos)
{
    doc(41, 41, "1", "1", "00");
    // Only the ICMS value is negative; VL_OPR keeps its default of 10. Either column is enough,
    // and the title counts three items but a single document.
    for (int i = 1; i <= 3; ++i)
        item(i, 41, "5102", {{QStringLiteral("VL_ICMS"), QVariant::fromValue(D("-1"))}});
    TInconsistencia f = achar(validar(), QStringLiteral("negativo"));
    EXPECT_EQ(f.Titulo, QStringLiteral("3 itens com valor negativo em 1 nota(s)"));
    EXPECT_EQ(f.Severidade, isAviso);
    // A voided-number document counts; a cancelled one does not.
    doc(40, 40, "2", "1", "05");
    item(4, 40, "5102", {{QStringLiteral("VL_OPR"), QVariant::fromValue(D("-5"))}});
    doc(42, 42, "1", "1", "02");
    item(5, 42, "5102", {{QStringLiteral("VL_OPR"), QVariant::fromValue(D("-9"))}});
    f = achar(validar(), QStringLiteral("negativo"));
    EXPECT_EQ(f.Titulo, QStringLiteral("4 itens com valor negativo em 2 nota(s)"));
    ASSERT_EQ(linhas(f).size(), 4);
    // Document 40 was added after 41 and has the higher series, yet it comes first, so the listing
    // follows neither insertion nor series. The item has no VL_ICMS, and the missing value is
    // shown as 0,00.
    EXPECT_EQ(linhas(f).first(), QStringLiteral("  NF #40 ser 2, item 1 \"PRODUTO 1\" - VL_OPR: -5,00, ICMS: 0,00"));
    EXPECT_EQ(linhas(f).last(), QStringLiteral("  NF #41 ser 1, item 1 \"PRODUTO 1\" - VL_OPR: 10,00, ICMS: -1,00"));
}

TEST_F(PreValidacao, ContadorUnidadesEBarras)
{
    // A null title marks a case that must give no finding.
    struct Caso { const char *cpf; const char *titulo; const char *detalhe; };
    const Caso casos[] = {
        {"12345678901", nullptr, nullptr},
        {"123.456-789", "Contador \"JOAO CONTADOR\" com CPF invalido", "  Contador #1 \"JOAO CONTADOR\" - CPF \"123456789\" tem 9 digitos (esperado 11)"},
        {"1234567890", "Contador \"JOAO CONTADOR\" com CPF invalido", "  Contador #1 \"JOAO CONTADOR\" - CPF \"1234567890\" tem 10 digitos (esperado 11)"},
        {"   ", "Contador \"JOAO CONTADOR\" sem CPF cadastrado", "  Contador #1 \"JOAO CONTADOR\" - CPF nao cadastrado"},
        {"ABCDEFGHIJK", nullptr, nullptr},   // only the length is looked at
    };
    for (const Caso &c : casos) {
        sql(QStringLiteral("UPDATE CONTADOR SET CPF = :C"), {{QStringLiteral("C"), QString::fromLatin1(c.cpf)}});
        const QVector<TInconsistencia> l = validar();
        if (!c.titulo) {
            EXPECT_TRUE(l.isEmpty()) << c.cpf;
            continue;
        }
        // Asserted, not just expected, because the lines below index the first finding.
        ASSERT_EQ(l.size(), 1) << c.cpf;
        EXPECT_EQ(l[0].Titulo, QString::fromUtf8(c.titulo));
        EXPECT_EQ(l[0].Detalhes, QString::fromUtf8(c.detalhe));   // one line, no break
        EXPECT_EQ(l[0].Severidade, isCritica);
        EXPECT_EQ(l[0].Categoria, QStringLiteral("CADASTRO"));
        // The closing advice differs: a blank CPF asks for the field to be filled in, a wrong
        // length for it to be adjusted.
        EXPECT_TRUE(l[0].Descricao.endsWith(QStringLiteral("CADASTROS > CONTADOR, abrir \"JOAO CONTADOR\" e ")
                                            + (c.cpf[0] == ' ' ? QStringLiteral("preencher o campo CPF (11 digitos).") : QStringLiteral("ajustar."))));
    }
    // No accountant in the run: nothing.
    sql(QStringLiteral("UPDATE SPED SET FK_CONTADOR = NULL"));
    EXPECT_TRUE(validar().isEmpty());

    // Five products in one unregistered unit, to pass the limit of three examples: 10, 11 and 12
    // are named and the rest become "...". Their missing barcode is not a finding.
    for (int p = 10; p <= 14; ++p)
        produto(p, "UNI", QString());
    // Matches "SEM GTIN" despite the lower case and the trailing space, and the listing shows it
    // trimmed.
    produto(20, "PCT", QStringLiteral("sem gtin "));
    // The text must match as a whole: with digits after it, this one is not reported.
    produto(21, "UN", QStringLiteral("SEM GTIN123"));
    produto(22, "UN", QStringLiteral("S/GTIN"));
    // A blank unit is left out of the count, so the title says 6: five in UNI and one in PCT.
    produto(23, "  ", QString());
    produto(30, "UNI", QStringLiteral("SEM"), 8);   // another run's
    const QVector<TInconsistencia> l = validar();
    ASSERT_EQ(l.size(), 2) << qPrintable(titulos(l).join(QLatin1Char('\n')));
    EXPECT_EQ(l[0].Titulo, QStringLiteral("6 produtos usam unidade fora do cadastro padrao"));
    EXPECT_EQ(l[0].Severidade, isInfo);
    // The units come in alphabetical order, not by number of products, or UNI would be first.
    EXPECT_EQ(linhas(l[0]), (QStringList{QStringLiteral("  Unidade \"PCT\": 1 produto(s) - ex.: 20 PRODUTO 20"),
                                         QStringLiteral("  Unidade \"UNI\": 5 produto(s) - ex.: 10 PRODUTO 10, 11 PRODUTO 11, 12 PRODUTO 12, ...")}));
    EXPECT_EQ(l[1].Titulo, QStringLiteral("2 produto(s) com codigo de barras invalido (\"SEM GTIN\")"));
    EXPECT_EQ(linhas(l[1]), (QStringList{QStringLiteral("  Produto 20 - \"PRODUTO 20\" (codbarra: \"sem gtin\")"),
                                         QStringLiteral("  Produto 22 - \"PRODUTO 22\" (codbarra: \"S/GTIN\")")}));
}

TEST_F(PreValidacao, ParticipantesEConfiguracao)
{
    int n = 0;
    // The four codes are a valid one, one with six digits, one with seven digits and an
    // unacceptable start, and NULL. Inside the braces below, ++n is evaluated before the later
    // uses of n, since braced lists run left to right, so the rows get participants 101 to 104.
    for (const QVariant &mun : {QVariant(3550308), QVariant(355030), QVariant(9912345), QVariant()})
        sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, FK_SPED, COD_PART, NOME, COD_MUN) VALUES (:C, 7, :P, :N, :M)"),
            {{QStringLiteral("C"), ++n}, {QStringLiteral("P"), 100 + n}, {QStringLiteral("N"), QStringLiteral("PESSOA %1").arg(n)},
             {QStringLiteral("M"), mun}});
    QVector<TInconsistencia> l = validar();
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l[0].Titulo, QStringLiteral("3 participante(s) com COD_MUN invalido"));
    EXPECT_EQ(linhas(l[0]), (QStringList{QStringLiteral("  Participante 102 \"PESSOA 2\" - COD_MUN \"355030\""),
                                         QStringLiteral("  Participante 103 \"PESSOA 3\" - COD_MUN \"9912345\""),
                                         QStringLiteral("  Participante 104 \"PESSOA 4\" - COD_MUN \"\"")}));
    // Removed so that the settings are the only source of findings from here on.
    sql(QStringLiteral("DELETE FROM SPED_PARTICIPANTES"));

    // The settings: only the revenue code empty; regime "S" spares the three PIS/COFINS fields;
    // card sales declared without register-1601 rows; no row at all.
    sql(QStringLiteral("UPDATE SPED_CONFIG SET COD_REC_DEB_ICMS = ''"));
    l = validar();
    ASSERT_EQ(l.size(), 1);
    // The finding is critical as a whole even when its only line is marked AVISO.
    EXPECT_EQ(l[0].Severidade, isCritica);
    EXPECT_EQ(l[0].Categoria, QStringLiteral("CONFIGURACAO"));
    EXPECT_EQ(l[0].Titulo, QStringLiteral("1 alerta(s) na aba SPED do Configuracoes"));
    EXPECT_EQ(l[0].Detalhes, QStringLiteral("  AVISO: Codigo de Receita ICMS (saldo devedor) (campo \"COD_REC_DEB_ICMS\" vazio)\r\n"));
    // Three PIS/COFINS fields are emptied along with the profile, but regime S leaves just two
    // alerts: the profile, whose single space counts as empty, and the card line.
    sql(QStringLiteral("UPDATE SPED_CONFIG SET COD_REC_DEB_ICMS = '046-2', COD_REGIME_TRIBUTARIO = 'S', COD_INC_TRIB = NULL, "
                       "COD_TIPO_CONT = '', IND_REG_CUM = NULL, IND_CART = 'S', IND_PERFIL = ' '"));
    l = validar();
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l[0].Titulo, QStringLiteral("2 alerta(s) na aba SPED do Configuracoes"));
    EXPECT_EQ(linhas(l[0]), (QStringList{QStringLiteral("  CRITICO: Perfil de escrituracao (A/B/C) (campo \"IND_PERFIL\" vazio)"),
                                         QStringLiteral("  AVISO: IND_CART='S' mas nao ha dados de cartao no periodo. Sistema vai gerar IND_CART='N' "
                                                        "automaticamente. Padronize desmarcando o checkbox \"Realizou vendas com Cartao\".")}));
    sql(QStringLiteral("UPDATE SPED_CONFIG SET COD_REGIME_TRIBUTARIO = 's', IND_PERFIL = 'A'"));   // "s" is not "S"
    sql(QStringLiteral("INSERT INTO SPED_1601 (CODIGO, FK_SPED, FK_EMPRESA) VALUES (1, 7, 1)"));
    // The three PIS/COFINS fields emptied earlier are now required and make the three lines. The
    // profile is filled again and the new SPED_1601 row silences the card alert.
    EXPECT_EQ(linhas(achar(validar(), QStringLiteral("alerta"))).size(), 3);
    sql(QStringLiteral("DELETE FROM SPED_CONFIG"));
    l = validar();
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l[0].Titulo, QStringLiteral("Aba SPED do Configuracoes NAO cadastrada para esta empresa"));
    EXPECT_EQ(l[0].Detalhes, QStringLiteral("  Empresa #1 sem registro em SPED_CONFIG"));
}

TEST_F(PreValidacao, ObrigatoriedadeDoSimples)
{
    // CRT 3: never; CRT 1 with no state: no notice either.
    EXPECT_TRUE(achar(validar(), QStringLiteral("Simples")).Titulo.isEmpty());
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 1, UF = ''"));
    EXPECT_TRUE(validar().isEmpty());
    // CRT 2 gives the notice as well as a state does its part: both the regime and a filled UF are
    // needed.
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 2, UF = 'MG'"));
    const QVector<TInconsistencia> l = validar();
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l[0].Severidade, isInfo);
    EXPECT_EQ(l[0].Categoria, QStringLiteral("REGIME"));
    EXPECT_EQ(l[0].Titulo, QStringLiteral("Simples Nacional: confira se sua UF exige a EFD ICMS/IPI (SPED Fiscal)"));
    // Compared with the function that builds the notice, so this test ties the two together
    // without fixing the wording.
    EXPECT_EQ(l[0].Descricao, TSpedConfig::AvisoObrigatoriedadeFiscalSimples(QStringLiteral("MG"), db::Decimal()));
    EXPECT_EQ(l[0].Detalhes, QStringLiteral("Empresa #1 - UF MG - CRT 2"));
}

} // namespace

// Findings of every kind in one month come out in the order of the checks, whatever reads the
// rows: the accountant and the units before the listings, the negative items and the settings
// between them.
TEST_F(PreValidacao, AchadosNaOrdemDasChecagens)
{
    sql(QStringLiteral("UPDATE CONTADOR SET CPF = '1234567890'"));
    produto(4, "UNI", QStringLiteral("7894"));
    produto(5, "UN", QStringLiteral("SEM GTIN"));
    // Only the number differs, 56 against 55; the series agrees, so the series check adds no title
    // to the expected list.
    doc(1, 55, "1", "1", "00", chave(QStringLiteral("001"), QStringLiteral("000000056")));
    // One item sets off three checks: a negative VL_OPR, an unknown ICMS code and an entry CFOP on
    // an exit. VL_ITEM stays at 10, so the goods-value check is quiet.
    item(1, 1, "1102", {{QStringLiteral("CST_ICMS"), QStringLiteral("101")}, {QStringLiteral("VL_OPR"), QVariant::fromValue(D("-1"))}});
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, FK_SPED, COD_PART, NOME, COD_MUN) VALUES (1, 7, 110, 'FORNECEDOR', 99)"));
    sql(QStringLiteral("UPDATE SPED_CONFIG SET COD_REC_DEB_ICMS = NULL"));
    // The order is part of what is tested. The CFOP mismatch comes last, after the participants
    // and the settings, although it reads the same items as the ICMS check.
    const QStringList esperado{QStringLiteral("Contador \"JOAO CONTADOR\" com CPF invalido"),
                               QStringLiteral("1 produtos usam unidade fora do cadastro padrao"),
                               QStringLiteral("1 produto(s) com codigo de barras invalido (\"SEM GTIN\")"),
                               QStringLiteral("1 nota(s) com numero diferente da chave NFe"),
                               QStringLiteral("1 itens com valor negativo em 1 nota(s)"),
                               QStringLiteral("1 item(ns) com CST_ICMS invalido"),
                               QStringLiteral("1 participante(s) com COD_MUN invalido"),
                               QStringLiteral("1 alerta(s) na aba SPED do Configuracoes"),
                               QStringLiteral("1 item(ns) com CFOP que nao bate com tipo da nota")};
    TSpedPreValidator v(*con, 7, 1);
    EXPECT_EQ(titulos(v.Validar()), esperado);
    // The second call on the same object must give the same titles in the same order, with nothing
    // carried over from the first.
    EXPECT_EQ(titulos(v.Validar()), esperado);
    EXPECT_EQ(linhas(achar(v.Validar(), QStringLiteral("CST_ICMS"))),
              QStringList{QStringLiteral("  NF #55 ser 1, item 1 \"PRODUTO 1\" - CFOP: 1102, CST_ICMS: \"101\" (invalido)")});
}
