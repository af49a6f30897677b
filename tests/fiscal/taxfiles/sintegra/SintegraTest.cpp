// The Sintegra file: the field formats and their refusals, the width of every record, the
// totals of record 90, and the record sources over a migrated database.
#include "fiscal/taxfiles/sintegra/GeraSintegra.h"
#include "fiscal/taxfiles/sintegra/RegistrosSintegra.h"
#include "tests/fiscal/taxfiles/sintegra/ApoioSintegra.h"
#include "tests/support/BancoTeste.h"

#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>

using namespace sintegra;
using apoio_sintegra::TMovimento;
using db::Decimal;

namespace {

// Parses text so that the expected values are exact decimals and not rounded doubles.
Decimal D_(const char *v) { return Decimal::fromString(QString::fromLatin1(v)); }
// Passed to each formatter so that a refusal can name the record and the field; the messages below
// repeat these two texts.
const TCampo kCampo{"50", "Valor Total"};

// Turns the refusal of a value into its message. An empty result means the value was accepted; an
// exception of another type passes through and fails the test.
QString Refusal(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ESintegraValor &e) {
        return e.Mensagem();
    }
    return QString();
}

} // namespace

TEST(SintegraFormatos, AmountsQuantitiesAndTexts)
{
    // The two locales differ in their decimal separator, and the digits written must not. Where a
    // locale is not installed, setlocale returns null and leaves the current one in force.
    for (const char *localidade : {"pt_BR.UTF-8", "C"}) {
        std::setlocale(LC_ALL, localidade);
        // V writes two implied decimals, filled with zeros to the width: 1234.5 becomes 123450 and
        // then 0000000123450.
        EXPECT_EQ(V(D_("0"), 13, kCampo), QStringLiteral("0000000000000"));
        EXPECT_EQ(V(D_("18"), 4, kCampo), QStringLiteral("1800"));
        EXPECT_EQ(V(D_("4.5"), 4, kCampo), QStringLiteral("0450"));
        EXPECT_EQ(V(D_("1234.5"), 13, kCampo), QStringLiteral("0000000123450"));
        EXPECT_EQ(V(D_("0.005"), 4, kCampo), QStringLiteral("0001")) << "half away from zero";
        // Q writes three implied decimals: 2.5 gives 2500, and 1.0005 rounds up to 1.001, which
        // gives 001001.
        EXPECT_EQ(Q(D_("2.5"), 4, kCampo), QStringLiteral("2500"));
        EXPECT_EQ(Q(D_("1.0005"), 6, kCampo), QStringLiteral("001001"));
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(Refusal([] { V(D_("-10.5"), 13, kCampo); }), QStringLiteral("Valor negativo no registro 50, campo Valor Total: -10,5"));
    // Twelve digits plus two decimals need 14 places, one more than the field has; the value is
    // refused, since cutting it would write another amount.
    EXPECT_EQ(Refusal([] { V(D_("100000000000"), 13, kCampo); }),
              QStringLiteral("Valor 100000000000 não cabe no registro 50, campo Valor Total"));
    // The sign is judged after rounding: -0.001 becomes 0.00 and passes.
    EXPECT_EQ(Refusal([] { V(D_("-0.001"), 13, kCampo); }), QString()) << "rounds to zero";
    // ZP keeps the digits and fills with zeros on the left. Here 16 digits remain for 14 places,
    // and an identifier is refused rather than cut; an 11-digit one below gains three zeros.
    EXPECT_EQ(Refusal([] { ZP(QStringLiteral("123.456.789/0001-999"), 14, kCampo); }),
              QStringLiteral("Valor 1234567890001999 não cabe no registro 50, campo Valor Total"));
    EXPECT_EQ(ZP(QStringLiteral("12.345.678/0001-95"), 14, kCampo), QStringLiteral("12345678000195"));
    EXPECT_EQ(ZP(QStringLiteral("123.456.789-01"), 14, kCampo), QStringLiteral("00012345678901"));
    // Text is cut on the right or filled with spaces, without a refusal.
    EXPECT_EQ(X(QStringLiteral("ABCDEF"), 3), QStringLiteral("ABC"));
    EXPECT_EQ(X(QStringLiteral("AB"), 4), QStringLiteral("AB  "));
    // The tab turns into a space and the letter outside the code page into its base letter, one
    // character for one, so the width still holds: seven characters and one space of filling.
    EXPECT_EQ(X(QStringLiteral("Ação\tŐ€"), 8), QStringLiteral("Ação O€ ")) << "accents of the code page kept, others plain";
    // Unlike ZP, a number that is too long is cut here, and its first digits are kept.
    EXPECT_EQ(ZL(QStringLiteral("1234"), 3), QStringLiteral("123"));
    EXPECT_EQ(D(QDate(2026, 11, 5)), QStringLiteral("20261105"));
}

TEST(SintegraRegistros, EveryLineIs126AndNumbersKeepTheirLastSixDigits)
{
    // Filled by position, so the order of the members of TRegistro50 is what gives each value its
    // meaning.
    TRegistro50 r50{QStringLiteral("12.345.678/0001-95"), QStringLiteral("ISENTO"), QDate(2026, 11, 3), QStringLiteral("MG"),
                    QStringLiteral("55"), QStringLiteral("1"), QStringLiteral("000123456"), QStringLiteral("1102"), QStringLiteral("T"),
                    D_("100"), D_("100"), D_("18"), D_("0"), D_("0"), D_("18"), QStringLiteral("N")};
    const QString l50 = LinhaRegistro50(r50);
    // The number field has six places: a longer number loses its leading digits, and a shorter one
    // is filled with zeros.
    EXPECT_EQ(l50.mid(45, 6), QStringLiteral("123456"));
    r50.Numero = QStringLiteral("789");
    EXPECT_EQ(LinhaRegistro50(r50).mid(45, 6), QStringLiteral("000789"));
    EXPECT_EQ(l50.mid(30, 8), QStringLiteral("20261103"));

    TRegistro54 r54{QStringLiteral("12345678901"), QStringLiteral("55"), QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("1102"),
                    QStringLiteral("1020"), QStringLiteral("000"), QStringLiteral("999"), QStringLiteral("123"),
                    D_("1"), D_("10"), D_("0"), D_("10"), D_("0"), D_("0"), D_("18")};
    const QString l54 = LinhaRegistro54(r54);
    // An identifier of 11 digits still takes the 14 places, with zeros in front.
    EXPECT_EQ(l54.mid(2, 14), QStringLiteral("00012345678901"));
    EXPECT_EQ(l54.mid(31, 3), QStringLiteral("000")) << "a CSOSN of 4 characters: the CST";
    EXPECT_EQ(l54.mid(34, 3), QStringLiteral("999"));
    // Item 999 is not an ordinary item, so the product code stays blank; item 12 below carries its
    // code 123.
    EXPECT_EQ(l54.mid(37, 14), QString(14, QLatin1Char(' '))) << "item above 990";
    r54.Item = QStringLiteral("12");
    r54.Csosn = QStringLiteral("102");
    const QString l54b = LinhaRegistro54(r54);
    // A CSOSN of three characters fits the field and takes the place of the CST.
    EXPECT_EQ(l54b.mid(31, 3), QStringLiteral("102"));
    EXPECT_EQ(l54b.mid(34, 3), QStringLiteral("012"));
    EXPECT_EQ(l54b.mid(37, 14), QStringLiteral("123           "));

    for (const char *localidade : {"pt_BR.UTF-8", "C"}) {
        std::setlocale(LC_ALL, localidade);
        // One line from each builder, with accents, punctuation and blank members among the
        // values, since these are what could change a width.
        const QStringList linhas{
            LinhaRegistro10({QStringLiteral("12.345.678/0001-95"), QStringLiteral("ISENTO"), QStringLiteral("MERCADO SÃO JOÃO LTDA"),
                             QStringLiteral("SÃO PAULO"), QStringLiteral("SP"), QStringLiteral("(11) 3333-4444"), QDate(2026, 11, 1),
                             QDate(2026, 11, 30), QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("5")}),
            LinhaRegistro11({QStringLiteral("AV PAULISTA"), QStringLiteral("1000"), QString(), QStringLiteral("BELA VISTA"),
                             QStringLiteral("01310-100"), QStringLiteral("JOSE"), QStringLiteral("(11) 3333-4444")}),
            l50, l54,
            LinhaRegistro53({QStringLiteral("1"), QStringLiteral("2"), QDate(2026, 1, 1), QStringLiteral("SP"), QStringLiteral("55"),
                             QStringLiteral(" 1 "), QStringLiteral("5"), QStringLiteral("1403"), QStringLiteral("T"), D_("10"), D_("1"), D_("0"),
                             QStringLiteral("N"), QString()}),
            LinhaRegistro61({QDate(2026, 1, 1), QStringLiteral("65"), QStringLiteral("D"), QStringLiteral("1"), 1, 1234567, D_("10"),
                             D_("10"), D_("1.8"), D_("0"), D_("0"), D_("18")}),
            LinhaRegistro61R({QStringLiteral("112026"), QStringLiteral("7"), D_("3"), D_("30"), D_("30"), D_("18")}),
            LinhaRegistro74({QDate(2026, 11, 30), 7, D_("4"), D_("10"), QStringLiteral("1"), QStringLiteral("0"), QString(), QStringLiteral("SP")}),
            LinhaRegistro75({QDate(2026, 11, 1), QDate(2026, 11, 30), QStringLiteral("7"), QStringLiteral("10063021"),
                             QStringLiteral("  ARROZ  "), QStringLiteral("UN"), D_("0"), D_("0"), D_("0"), D_("0")}),
        };
        // The width is counted in characters; the file has one byte for each of them, so it is the
        // width in bytes as well.
        for (const QString &l : linhas)
            EXPECT_EQ(l.size(), 126) << qPrintable(l);
        EXPECT_EQ(linhas[0].right(1), QStringLiteral("5"));
        EXPECT_EQ(linhas[0].mid(30, 35), QStringLiteral("MERCADO SÃO JOÃO LTDA").leftJustified(35));
        // First number 1 and last number 1234567 share twelve places, and the last one loses its
        // leading 1.
        EXPECT_EQ(linhas[5].mid(45, 12), QStringLiteral("000001234567")) << "last six of each number";
        // Record 74 holds the quantity in columns 24 to 36 and then the value, 10.00, in 13
        // places. The "0" given as owner identifier fills the next field with 14 zeros.
        EXPECT_EQ(linhas[7].mid(37, 13), QStringLiteral("0000000001000"));
        EXPECT_EQ(linhas[7].mid(51, 14), QString(14, QLatin1Char('0')));
    }
    std::setlocale(LC_ALL, "C");
}

TEST(SintegraRegistros, Record90PairsAndGrandTotal)
{
    // Records 61 and 61R share the pair 61 in the totals, which is why both are set, to different
    // counts.
    TTotais90 t;
    t.R50 = 3;
    t.R61 = 2;
    t.R61R = 5;
    // One function builds the totals as a single text and the other cuts it into lines.
    const QStringList linhas = LinhasDoRegistro90(LinhaRegistro90(QStringLiteral("12.345.678/0001-95"), QStringLiteral("111.222"), t));
    ASSERT_EQ(linhas.size(), 2);
    EXPECT_EQ(linhas[0].left(30), QStringLiteral("9012345678000195111222        "));
    // A pair is the two-digit type followed by its count in eight places: 50 with 3, then 61 with
    // 2 + 5 = 7.
    EXPECT_EQ(linhas[0].mid(30, 20), QStringLiteral("5000000003") + QStringLiteral("6100000007"));
    EXPECT_EQ(linhas[0].mid(50, 75).trimmed(), QString());
    // The last character of each 90 line tells how many such lines there are.
    EXPECT_EQ(linhas[0].right(1), QStringLiteral("2"));
    EXPECT_EQ(linhas[1].mid(30, 10), QStringLiteral("9900000014"));
    EXPECT_EQ(linhas[1].right(1), QStringLiteral("2"));
    for (const QString &l : linhas)
        EXPECT_EQ(l.size(), 126);

    const QStringList vazio = LinhasDoRegistro90(LinhaRegistro90(QStringLiteral("1"), QString(), TTotais90()));
    // Without a pair to list, a single line carries the grand total: records 10, 11 and 90 make 3.
    ASSERT_EQ(vazio.size(), 1);
    EXPECT_EQ(vazio[0].mid(30, 10), QStringLiteral("9900000003"));
    EXPECT_EQ(vazio[0].right(1), QStringLiteral("1"));
}

TEST(SintegraArquivo, Windows1252WithCrLfAndTheOlderFileKeptOnFailure)
{
    QTemporaryDir pasta;
    // The name is built from month and year under a Sintegra subfolder, which this test does not
    // create itself.
    const QString arquivo = TGeradorSintegra::NomeArquivo(pasta.path(), QDate(2019, 6, 1));
    EXPECT_TRUE(arquivo.endsWith(QStringLiteral("/Sintegra/062019.txt")));
    TGeradorSintegra::Salvar({QStringLiteral("SÃO"), QStringLiteral("€")}, arquivo);
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // In Windows-1252, the letter with the tilde is the byte C3 and the euro sign is 80, where
    // UTF-8 would take two and three bytes. The last line ends in CR LF as well.
    EXPECT_EQ(f.readAll(), QByteArray("S\xC3O\r\n\x80\r\n"));
    f.close();
    // A target that cannot be written (a folder of that name): refused, nothing else left there.
    const QString pastaNoLugar = TGeradorSintegra::NomeArquivo(pasta.path(), QDate(2019, 7, 1));
    // A folder already standing under the name of the target makes the write fail whatever the
    // rights of the user running the test.
    ASSERT_TRUE(QDir().mkpath(pastaNoLugar));
    EXPECT_THROW(TGeradorSintegra::Salvar({QStringLiteral("OUTRO")}, pastaNoLugar), std::runtime_error);
    // Listing files alone leaves out the blocking folder, so a forgotten temporary file would be
    // the one extra entry.
    EXPECT_EQ(QDir(QFileInfo(arquivo).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("062019.txt")})
        << "no temporary file left";
}

TEST(SintegraPeriodo, TheThreeRefusals)
{
    // A fixed today keeps the results independent of the day the tests run; the end 20/12 is just
    // one day too late.
    const QDate hoje(2026, 12, 19);
    EXPECT_EQ(ConferirPeriodo(QStringLiteral("01/11/2026"), QStringLiteral("30/11/2026"), hoje), TPeriodo::Valido);
    EXPECT_EQ(ConferirPeriodo(QStringLiteral("01/07/2026"), QStringLiteral("30/06/2026"), hoje), TPeriodo::FinalMenorQueInicial);
    EXPECT_EQ(ConferirPeriodo(QStringLiteral("01/12/2026"), QStringLiteral("20/12/2026"), hoje), TPeriodo::FinalDepoisDeHoje);
    // Bare separators are what a date mask without digits leaves. That and a day that does not
    // exist, such as 31/02, count as an invalid period, not as a wrong order.
    EXPECT_EQ(ConferirPeriodo(QStringLiteral("//"), QStringLiteral("30/11/2026"), hoje), TPeriodo::Invalido);
    EXPECT_EQ(ConferirPeriodo(QStringLiteral("31/02/2026"), QStringLiteral("30/11/2026"), hoje), TPeriodo::Invalido);
    EXPECT_EQ(TextoDoPeriodo(TPeriodo::Invalido), QStringLiteral("A data inicial e a data final não formam um intervalo válido."));
    EXPECT_EQ(TituloDoPeriodo(TPeriodo::Invalido), QStringLiteral("Intervalo inválido"));
}

// ---- The record sources over a migrated database.

namespace {

// Runs the generator for company 1 and November 2026 over documents each test inserts. Two
// companies, one participant and three products are always there, so that a test adds just the
// movement it is about.
class Fontes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("sintegra"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        c = banco->conectar();
        mov = std::make_unique<TMovimento>(*c);
        mov->Limpar();
        mov->Empresa(1);
        // Company 2 exists so that its documents can be shown to stay out of the file of company
        // 1.
        mov->Empresa(2, QString(), QStringLiteral("OUTRA"));
        // The participant's blank IE comes out as ISENTO in record 50 but as spaces in record 53.
        mov->Pessoa(1, QStringLiteral("98.765.432/0001-10"), QStringLiteral("  "));
        for (int p = 1; p <= 3; ++p)
            mov->Produto(p, QStringLiteral("PRODUTO %1").arg(p), "2.5");
    }
    // A new generator is made on each call, so documents added since the last one are read. The
    // dates of the period are fixed; a test changes just the inventory switch and its date.
    QStringList gerar(bool inventario = false, const QDate &data = QDate(2026, 11, 30))
    {
        TGeradorSintegra g(*c, TEmpresaSintegra::Ler(*c, 1));
        TParametrosSintegra p;
        p.Inicio = QDate(2026, 11, 1);
        p.Fim = QDate(2026, 11, 30);
        p.Inventario = inventario;
        p.DataInventario = data;
        const QStringList l = g.Gerar(p);
        // Kept in the fixture because the generator ends with this call; a test that generates
        // twice sees the totals of the last run.
        totais = g.Totais();
        // The width is checked for each line of each run, so the tests below look at contents
        // alone.
        for (const QString &x : l)
            EXPECT_EQ(x.size(), 126) << qPrintable(x);
        return l;
    }
    // Picks lines by their prefix. "61" is also the start of "61R", so the monthly lines are left
    // out when the daily ones are asked for; asking for "61R" gives them alone.
    static QStringList doTipo(const QStringList &l, const QString &tipo)
    {
        QStringList r;
        for (const QString &x : l)
            if (x.startsWith(tipo) && !(tipo == QLatin1String("61") && x.startsWith(QLatin1String("61R"))))
                r << x;
        return r;
    }
    static inline teste::Banco *banco = nullptr;
    std::unique_ptr<db::Connection> c;
    // Declared after c and so destroyed before it, as it holds a reference to that connection.
    std::unique_ptr<TMovimento> mov;
    TTotais90 totais;
};

using IC = TMovimento::TItemCompra;
using IN = TMovimento::TItemNota;

} // namespace

TEST_F(Fontes, AnEmptyPeriodGivesThreeLines)
{
    // The inventory is asked for, yet with no movement there is neither a balance nor a product to
    // list, which leaves records 10, 11 and 90.
    const QStringList l = gerar(true);
    ASSERT_EQ(l.size(), 3);
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("1012345678000195111222333444")));
    EXPECT_TRUE(l[1].startsWith(QStringLiteral("11AV PAULISTA")));
    EXPECT_EQ(l[2].mid(30, 10), QStringLiteral("9900000003"));
    EXPECT_EQ(l[2].right(1), QStringLiteral("1"));
}

TEST_F(Fontes, Record50ByCfopAndRate)
{
    // Three purchases of the same value that should fall into different columns: taxed at 18,
    // taxed at 0, and one under CFOP 1403.
    mov->Compra(1, 1, QDate(2026, 11, 3), QStringLiteral("100"), {{1, "1102", "1", "100", "100", "18", "18"}});
    mov->Compra(2, 1, QDate(2026, 11, 4), QStringLiteral("101"), {{1, "1102", "1", "100", "100", "0", "0"}});
    mov->Compra(3, 1, QDate(2026, 11, 5), QStringLiteral("102"), {{1, "1403", "1", "100", "100", "18", "18"}});
    // Two items of equal CFOP and rate, to be merged into one line. Their ST base of 40 differs
    // from their ICMS of 9, so reading the wrong column would show.
    mov->Nota(10, 1, QDate(2026, 11, 6), 55, QStringLiteral("S"), {{1, "5102", "1", "50", "50", "9", "18", "40", "0"}, {2, "5102", "1", "50", "50", "9", "18", "40", "0"}});
    const QStringList r50 = doTipo(gerar(), QStringLiteral("50"));
    ASSERT_EQ(r50.size(), 4);
    // Cuts a line into the total, the base, the ICMS, the two amounts that follow, the rate, and
    // the letter before the total: T for the purchases and P for the company's own invoices.
    auto campos = [](const QString &l) {
        return QStringList{l.mid(56, 13), l.mid(69, 13), l.mid(82, 13), l.mid(95, 13), l.mid(108, 13), l.mid(121, 4), l.mid(55, 1)};
    };
    EXPECT_EQ(campos(r50[0]), (QStringList{"0000000010000", "0000000010000", "0000000001800", "0000000000000", "0000000000000", "1800", "T"}));
    EXPECT_EQ(r50[0].mid(16, 14), QStringLiteral("ISENTO        ")) << "a blank IE";
    // At rate 0, the 100 is repeated in the first of the two amounts after the ICMS, while the
    // base is still printed.
    EXPECT_EQ(campos(r50[1]), (QStringList{"0000000010000", "0000000010000", "0000000000000", "0000000010000", "0000000000000", "0000", "T"}));
    // CFOP 1403 moves the 100 to the second of those amounts and clears base, ICMS and rate,
    // although the item has 18 for both ICMS and rate.
    EXPECT_EQ(campos(r50[2]), (QStringList{"0000000010000", "0000000000000", "0000000000000", "0000000000000", "0000000010000", "0000", "T"}));
    // The items add up: 50 + 50 for total and base, 9 + 9 for the ICMS.
    EXPECT_EQ(campos(r50[3]), (QStringList{"0000000010000", "0000000010000", "0000000001800", "0000000000000", "0000000000000", "1800", "P"}))
        << "the invoice's ICMS is its items' ICMS, not their ST base";
    EXPECT_EQ(r50[3].right(1), QStringLiteral("N"));
}

TEST_F(Fontes, Record53OfTheCompanyWithoutSeries920)
{
    // The three purchases carry the same ST amounts and differ in company or series, so the number
    // 100 in the result tells which one passed. The ST total is given to the header too, since
    // Compra does not derive it.
    mov->Compra(1, 1, QDate(2026, 11, 3), QStringLiteral("100"), {{1, "1403", "1", "100", "0", "0", "0", "120", "12"}}, QStringLiteral("1"), 1, "12");
    mov->Compra(2, 2, QDate(2026, 11, 3), QStringLiteral("200"), {{1, "1403", "1", "100", "0", "0", "0", "120", "12"}}, QStringLiteral("1"), 1, "12");
    mov->Compra(3, 1, QDate(2026, 11, 3), QStringLiteral("300"), {{1, "1403", "1", "100", "0", "0", "0", "120", "12"}}, QStringLiteral("920"), 1, "12");
    const QStringList r53 = doTipo(gerar(), QStringLiteral("53"));
    ASSERT_EQ(r53.size(), 1);
    EXPECT_EQ(r53[0].mid(45, 6), QStringLiteral("000100"));
    // ST base 120.00 and ST value 12.00, each with two implied decimals in 13 places.
    EXPECT_EQ(r53[0].mid(56, 26), QStringLiteral("0000000012000") + QStringLiteral("0000000001200"));
    EXPECT_EQ(r53[0].mid(16, 14), QString(14, QLatin1Char(' '))) << "the IE as stored";
}

TEST_F(Fontes, Record54ValueByCfop)
{
    // Both items have the same value and ST, so the CFOP accounts for the difference in the
    // amount.
    mov->Compra(1, 1, QDate(2026, 11, 3), QStringLiteral("100"), {{1, "1403", "2", "50", "0", "0", "0", "55", "5"}, {2, "2403", "1", "50", "0", "0", "0", "55", "5"}});
    const QStringList r54 = doTipo(gerar(), QStringLiteral("54"));
    ASSERT_EQ(r54.size(), 2);
    EXPECT_EQ(r54[0].mid(34, 3), QStringLiteral("001"));
    // The quantity has three implied decimals: 2 units are 2000.
    EXPECT_EQ(r54[0].mid(51, 11), QStringLiteral("00000002000"));
    // Under 1403, the 50 of the item is written as 55.00, its ST of 5 included; under 2403, the
    // same item stays at 50.00.
    EXPECT_EQ(r54[0].mid(62, 12), QStringLiteral("000000005500"));
    EXPECT_EQ(r54[1].mid(62, 12), QStringLiteral("000000005000"));
}

TEST_F(Fontes, ConsumerDocumentsAndSeries920)
{
    // Receipts 3 and 4 are there to be left out, one by its state 'C' and the other by its
    // company. Receipt 5 shares the day of receipt 2 but sells another product.
    mov->Cupom(1, 1, QDate(2026, 11, 3), 10, 1, "2", "20");
    mov->Cupom(2, 1, QDate(2026, 11, 4), 11, 1, "3", "30");
    mov->Cupom(3, 1, QDate(2026, 11, 4), 12, 1, "3", "30", "18", QStringLiteral("C"));
    mov->Cupom(4, 2, QDate(2026, 11, 4), 13, 1, "3", "30");
    mov->Cupom(5, 1, QDate(2026, 11, 4), 14, 2, "1", "10");
    // An invoice of series 920 is treated as a consumer document, so it should appear in 61 and
    // 61R and not in 50 or 54.
    mov->Nota(10, 1, QDate(2026, 11, 6), 77, QStringLiteral("S"), {{2, "5102", "1", "40", "40", "7.2", "18"}}, QStringLiteral("920"));
    const QStringList l = gerar();
    const QStringList r61 = doTipo(l, QStringLiteral("61")), r61r = doTipo(l, QStringLiteral("61R"));
    // One line for each day and model: 03/11, 04/11 with two receipts, and the invoice of 06/11.
    ASSERT_EQ(r61.size(), 3);
    EXPECT_EQ(r61[0].mid(30, 8), QStringLiteral("20261103"));
    // Model 65, then "D" in three places and "1" in two.
    EXPECT_EQ(r61[0].mid(38, 7), QStringLiteral("65D  1 "));
    // The day runs from number 11 to 14. Numbers 12 and 13 lie inside the range, but their amounts
    // do not count: 30 + 10 gives 40.00.
    EXPECT_EQ(r61[1].mid(45, 12), QStringLiteral("000011000014"));
    EXPECT_EQ(r61[1].mid(57, 13), QStringLiteral("0000000004000"));
    EXPECT_EQ(r61[2].mid(38, 2), QStringLiteral("55")) << "the series-920 invoice";
    EXPECT_EQ(r61[2].mid(57, 13), QStringLiteral("0000000004000"));
    ASSERT_EQ(r61r.size(), 2);
    EXPECT_EQ(r61r[0].mid(3, 6), QStringLiteral("112026"));
    EXPECT_EQ(r61r[0].mid(9, 14).trimmed(), QStringLiteral("1"));
    // 2 + 3 units with three decimals; the value next to it is 20 + 30.
    EXPECT_EQ(r61r[0].mid(23, 13), QStringLiteral("0000000005000")) << "two days of one month, one line";
    EXPECT_EQ(r61r[0].mid(36, 16), QStringLiteral("0000000000005000"));
    EXPECT_EQ(r61r[1].mid(9, 14).trimmed(), QStringLiteral("2"));
    // 1 + 1 units and 10 + 40 in value, from two kinds of document.
    EXPECT_EQ(r61r[1].mid(23, 29), QStringLiteral("0000000002000") + QStringLiteral("0000000000005000"))
        << "a receipt and a series-920 invoice of one product, month and rate: one line";
    EXPECT_TRUE(doTipo(l, QStringLiteral("50")).isEmpty());
    EXPECT_TRUE(doTipo(l, QStringLiteral("54")).isEmpty());
    EXPECT_EQ(totais.R61, 3);
    EXPECT_EQ(totais.R61R, 2);
    const QStringList r90 = doTipo(l, QStringLiteral("90"));
    ASSERT_EQ(r90.size(), 2);
    // The 3 daily and 2 monthly lines come out as one pair of 5.
    EXPECT_TRUE(r90[0].contains(QStringLiteral("6100000005")));
}

TEST_F(Fontes, InventoryBalances)
{
    // The movement leaves 4 of product 1 (10 bought, 6 sold) and 0 of product 2 (1 bought, 1
    // sold).
    mov->Compra(1, 1, QDate(2026, 10, 1), QStringLiteral("100"), {{1, "1102", "10", "25"}, {2, "1102", "1", "2.5"}});
    mov->Cupom(1, 1, QDate(2026, 10, 5), 10, 1, "6", "30");
    mov->Cupom(2, 1, QDate(2026, 10, 5), 11, 2, "1", "5");
    // Dated after 30/11; were it counted, the balance of product 1 would drop from 4 to 0 and its
    // line would vanish.
    mov->Cupom(3, 1, QDate(2026, 12, 1), 12, 1, "4", "5") /* after the date */;
    // An entry invoice of the inventory date counts, as the sales of that day do.
    mov->Nota(10, 1, QDate(2026, 11, 30), 5, QStringLiteral("E"), {{3, "1202", "2", "5"}});
    const QStringList l = gerar(true);
    const QStringList r74 = doTipo(l, QStringLiteral("74"));
    // Products 1 and 3 have a balance; product 2, at zero, gets no line.
    ASSERT_EQ(r74.size(), 2);
    EXPECT_EQ(r74[0].mid(2, 8), QStringLiteral("20261130"));
    EXPECT_EQ(r74[0].mid(10, 14).trimmed(), QStringLiteral("1"));
    // 4.000 units, then 4 x 2.5 = 10.00.
    EXPECT_EQ(r74[0].mid(24, 26), QStringLiteral("0000000004000") + QStringLiteral("0000000001000"));
    EXPECT_EQ(r74[0].mid(50, 1), QStringLiteral("1"));
    EXPECT_EQ(r74[0].mid(79, 2), QStringLiteral("SP"));
    EXPECT_EQ(r74[1].mid(10, 14).trimmed(), QStringLiteral("3"));
    EXPECT_EQ(totais.R74, 2);
    // Product 2 is still described in record 75, since it had movement even though nothing is left
    // of it.
    EXPECT_EQ(doTipo(l, QStringLiteral("75")).size(), 3);

    // Record 75 takes the exits before the inventory date; an exit on that date alone does not list a product.
    mov->Produto(4, QStringLiteral("PRODUTO 4"));
    mov->Produto(5, QStringLiteral("PRODUTO 5"));
    // Product 4 leaves before the inventory date and product 5 on that very day, which for record
    // 75 decides between listed and not listed.
    mov->Nota(11, 1, QDate(2026, 10, 20), 6, QStringLiteral("S"), {{4, "5102", "1", "5"}});
    mov->Nota(12, 1, QDate(2026, 12, 31), 7, QStringLiteral("S"), {{5, "5102", "1", "5"}});
    QStringList r75;
    // Columns 2 to 17 of record 75 are the two dates of the period, so the product code starts at
    // 18.
    for (const QString &x : doTipo(gerar(true, QDate(2026, 12, 31)), QStringLiteral("75")))
        r75 << x.mid(18, 14).trimmed();
    EXPECT_EQ(r75, (QStringList{"1", "2", "3", "4"}));

    // The same documents without the inventory switch: balances and their count disappear
    // together.
    const QStringList sem = gerar(false);
    EXPECT_TRUE(doTipo(sem, QStringLiteral("74")).isEmpty());
    EXPECT_EQ(totais.R74, 0);
    const QStringList r90 = doTipo(sem, QStringLiteral("90"));
    ASSERT_EQ(r90.size(), 2) << "the entry invoice of the period gives 50, 54 and 75";
    // The search starts after the CNPJ and the IE, whose digits could contain a 74 by chance.
    EXPECT_FALSE(r90[0].mid(30).contains(QStringLiteral("74")));
}

TEST_F(Fontes, InventoryCountsThePeriodsReceiptsUpToItsDate)
{
    // Starts product 1 at 10 - 1 = 9 before the period; the two valid receipts of November take 2
    // and then 3 from it.
    mov->Compra(1, 1, QDate(2026, 10, 1), QStringLiteral("100"), {{1, "1102", "10", "25"}});
    mov->Cupom(1, 1, QDate(2026, 10, 5), 10, 1, "1", "5");
    mov->Cupom(2, 1, QDate(2026, 11, 10), 11, 1, "2", "10");
    mov->Cupom(3, 1, QDate(2026, 11, 20), 12, 1, "3", "15");
    mov->Cupom(4, 1, QDate(2026, 11, 10), 13, 1, "1", "5", "18", QStringLiteral("C")) /* cancelled */;
    mov->Cupom(5, 2, QDate(2026, 11, 10), 14, 1, "1", "5") /* another company's */;
    mov->Cupom(6, 1, QDate(2026, 11, 12), 15, 2, "1", "5") /* a product sold and never bought */;
    // Generates again for each date and gives "product:quantity", so a product that should have no
    // balance would show as an extra entry.
    auto balancos = [&](const QDate &data) {
        QStringList r;
        for (const QString &x : doTipo(gerar(true, data), QStringLiteral("74")))
            r << x.mid(10, 14).trimmed() + QLatin1Char(':') + x.mid(24, 13);
        return r;
    };
    // 9 - 2 = 7, written as 7.000. Product 2, sold without a purchase, would be at -1 and gets no
    // line.
    EXPECT_EQ(balancos(QDate(2026, 11, 15)), QStringList{QStringLiteral("1:0000000007000")}) << "the receipt of 20/11 comes after";
    // At the end of the month, both receipts count: 9 - 2 - 3 = 4.
    EXPECT_EQ(balancos(QDate(2026, 11, 30)), QStringList{QStringLiteral("1:0000000004000")});
    EXPECT_EQ(balancos(QDate(2026, 11, 10)), QStringList{QStringLiteral("1:0000000007000")}) << "the receipt of the date counts";
    // The inventory date may lie before the period, and then the receipts of November are left
    // out.
    EXPECT_EQ(balancos(QDate(2026, 10, 31)), QStringList{QStringLiteral("1:0000000009000")}) << "none of the period's";
    QStringList r75;
    for (const QString &x : doTipo(gerar(true, QDate(2026, 11, 15)), QStringLiteral("75")))
        r75 << x.mid(18, 14).trimmed();
    // Product 2 has no balance line but was sold before the date, so it is described all the same.
    EXPECT_EQ(r75, (QStringList{"1", "2"}));
}

TEST_F(Fontes, Record54ByDateNumberSourceAndItem)
{
    // Item 1 is product 2 and item 2 is product 1, so an order by product would differ from the
    // order by item.
    mov->Compra(1, 1, QDate(2026, 11, 3), QStringLiteral("100"), {{2, "1102", "1", "10"}, {1, "1102", "1", "10"}});
    // Inserted later but dated a day earlier, so it should come first.
    mov->Compra(2, 1, QDate(2026, 11, 2), QStringLiteral("7"), {{3, "1102", "1", "10"}});
    mov->Nota(10, 1, QDate(2026, 11, 3), 5, QStringLiteral("S"), {{1, "5102", "1", "10"}});
    // Shares date and number with purchase 100, which leaves the source as the tie-breaker.
    mov->Nota(11, 1, QDate(2026, 11, 3), 100, QStringLiteral("S"), {{3, "5102", "1", "10"}});
    QStringList ordem;
    // Shows each line as number/item/product.
    for (const QString &x : doTipo(gerar(), QStringLiteral("54")))
        ordem << x.mid(21, 6) + QLatin1Char('/') + x.mid(34, 3) + QLatin1Char('/') + x.mid(37, 14).trimmed();
    // By date first, so 7 leads; then by number as a number, with 5 before 100, where a comparison
    // of texts would put 100 first.
    EXPECT_EQ(ordem, (QStringList{"000007/001/3", "000005/001/1", "000100/001/2", "000100/002/1", "000100/001/3"}))
        << "a purchase before an invoice of the same date and number";
}

// Record 50 sums record 54's items: per document, CFOP and rate, by source, date and number as
// text ("10" before "9"); a participant without a row gives a blank CNPJ; an item whose CFOP
// is of no kind is in neither record.
TEST_F(Fontes, Record50GroupsTheItemsOfRecord54)
{
    // Three items in two rates: the 10 at rate 7 stays alone, and 20 + 30 at rate 18 become one
    // line of 50. Supplier 77 has no PESSOA row.
    mov->Compra(1, 1, QDate(2026, 11, 3), QStringLiteral("9"),
                {{1, "1102", "1", "10", "10", "1.8", "7"}, {2, "1102", "1", "20", "20", "3.6", "18"}, {3, "1102", "1", "30", "30", "5.4", "18"}},
                QStringLiteral("1"), 77);
    mov->Compra(2, 1, QDate(2026, 11, 3), QStringLiteral("10"), {{1, "1102", "1", "5", "5", "0.9", "18"}});
    // CFOP 9999 is the one of no known kind, so its 70 should be in no line of either record.
    mov->Nota(10, 1, QDate(2026, 11, 3), 11, QStringLiteral("S"), {{1, "1202", "1", "40"}, {2, "5102", "1", "60"}, {3, "9999", "1", "70"}});
    const QStringList l = gerar();
    QStringList r50;
    // Shows number/CFOP/letter/total/rate. The rate is the four characters before the last one of
    // the line.
    for (const QString &x : doTipo(l, QStringLiteral("50")))
        r50 << x.mid(45, 6) + QLatin1Char('/') + x.mid(51, 4) + QLatin1Char('/') + x.mid(55, 1) + QLatin1Char('/') + x.mid(56, 13) +
                   QLatin1Char('/') + x.right(5).left(4);
    // All purchases come before the invoices. Purchase 10 precedes 9 because the numbers are
    // compared as text here, unlike in record 54.
    EXPECT_EQ(r50, (QStringList{"000010/1102/T/0000000000500/1800", "000009/1102/T/0000000001000/0700", "000009/1102/T/0000000005000/1800",
                                "000011/1202/P/0000000004000/0000", "000011/5102/P/0000000006000/0000"}));
    const QStringList linhas50 = doTipo(l, QStringLiteral("50"));
    ASSERT_EQ(linhas50.size(), 5);
    // The missing participant gives 14 zeros for the CNPJ and ISENTO for the IE.
    EXPECT_EQ(linhas50[1].mid(2, 28), QStringLiteral("00000000000000ISENTO        "));
    // Three items of purchase 9, one of purchase 10 and two of the invoice; record 50 merges two
    // of them and so has five lines.
    EXPECT_EQ(doTipo(l, QStringLiteral("54")).size(), 6);
}
