// The bar codes of the templates: the modules of known symbols, and a PDF whose bars read back.
#include "platform/reports/CodigoBarras.h"
#include "platform/reports/Relatorio.h"
#include "platform/reports/Layout.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace relatorio;

// Turns the modules into text, 1 for a bar and 0 for a space, so that symbols can be written and
// compared as strings.
QString bits(const std::vector<bool> &m)
{
    QString s;
    for (bool b : m)
        s += b ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

TEST(CodigoBarras, Code128SymbolsAndChecksum)
{
    // Subset C "1234": start C (105), 12, 34, check (105 + 12 + 2*34) % 103 = 82, stop.
    const QString z10(10, QLatin1Char('0'));
    // Each symbol takes 11 modules and the stop 13, with 10 blank modules on either side. An even
    // run of digits packs two into each symbol, so "1234" needs 10 + 4 x 11 + 13 + 10 = 77
    // modules.
    EXPECT_EQ(bits(modulosCode128(QStringLiteral("1234"))),
              z10 + QStringLiteral("11010011100") + QStringLiteral("10110011100") + QStringLiteral("10001011000") + QStringLiteral("10010011110") +
                  QStringLiteral("1100011101011") + z10);
    // Subset B "A": start B (104), 33, check (104 + 33) % 103 = 34, stop.
    EXPECT_EQ(bits(modulosCode128(QStringLiteral("A"))), z10 + QStringLiteral("11010010000") + QStringLiteral("10100011000") +
                                                             QStringLiteral("10001011000") + QStringLiteral("1100011101011") + z10);
    // An empty text is refused, and so is the line feed below, which subset B cannot encode.
    EXPECT_THROW(modulosCode128(QString()), ERelatorio);
    EXPECT_THROW(modulosCode128(QStringLiteral("caixa\n")), ERelatorio);
}

TEST(CodigoBarras, Ean13DigitsAndGuards)
{
    // Twelve digits get their check digit. With weights 1 and 3 in turn the sum is 7 + 24 + 9 + 3
    // + 3 + 1 = 47, and 3 more reach the next multiple of ten.
    EXPECT_EQ(textoEAN13(QStringLiteral("789100010010")), QStringLiteral("7891000100103"));
    // With thirteen digits the last one is verified, not corrected: 4 in place of 3 is an error.
    // Eleven digits are refused too, without padding.
    EXPECT_THROW(textoEAN13(QStringLiteral("7891000100104")), ERelatorio);
    EXPECT_THROW(textoEAN13(QStringLiteral("78910001001")), ERelatorio);
    const QString m = bits(modulosEAN13(QStringLiteral("7891000100103")));
    // 95 is the symbol itself: 3 for the guard, 6 x 7 for the left digits, 5 for the centre, 6 x 7
    // for the right digits and 3 for the last guard. The blank margins are uneven, 11 on the left
    // and 7 on the right.
    EXPECT_EQ(m.size(), 11 + 95 + 7);
    EXPECT_EQ(m.mid(11, 3), QStringLiteral("101"));
    // The centre guard starts 45 modules into the symbol, after the first guard and six digits of
    // 7 modules.
    EXPECT_EQ(m.mid(11 + 45, 5), QStringLiteral("01010"));
    // First digit 7 gives LGLGLG: the left 8 is L (0110111), the 9 G (0010111).
    EXPECT_EQ(m.mid(14, 7), QStringLiteral("0110111"));
    EXPECT_EQ(m.mid(21, 7), QStringLiteral("0010111"));
}

TEST(CodigoBarras, Code39AndTheLabelsChoice)
{
    // "*A*": the start/stop 010010100 and A 100001001 (1 = wide), narrow gaps between.
    const QString z10(10, QLatin1Char('0'));
    // A wide element is 3 modules and a narrow one 1, so a character with three wide elements out
    // of nine takes 6 + 3 x 3 = 15 modules.
    const QString estrela = QStringLiteral("100010111011101");
    EXPECT_EQ(bits(modulosCode39(QStringLiteral("A"))), z10 + estrela + QStringLiteral("0") + QStringLiteral("111010100010111") +
                                                            QStringLiteral("0") + estrela + z10);
    // Lower case is refused and not converted. The asterisk is refused inside the text because it
    // is the start and stop mark.
    EXPECT_THROW(modulosCode39(QStringLiteral("abc")), ERelatorio);
    EXPECT_THROW(modulosCode39(QStringLiteral("A*B")), ERelatorio);
    EXPECT_THROW(modulosCode39(QString()), ERelatorio);
    // EAN-13 is chosen only for thirteen digits with a correct check digit, after blanks around
    // them are dropped. A wrong check digit, twelve digits or fourteen go to Code 39, which prints
    // the code as it is.
    const struct {
        const char *codigo, *tipo;
    } casos[] = {{"7891000100103", "ean13"},  {"7891000100104", "code39"}, {"ABC123456789", "code39"},
                 {"78988880001290", "code39"}, {"789100010010", "code39"},  {" 7891000100103 ", "ean13"}};
    for (const auto &c : casos)
        EXPECT_EQ(simbologiaEtiqueta(QLatin1String(c.codigo)), QLatin1String(c.tipo)) << c.codigo;
}

TEST(CodigoBarras, LabelsSideBySideFillTheSheet)
{
    // Three across, two rows a page: seven labels take two pages, the fourth starts row two.
    TRelatorio rel;
    // The page is 90 mm wide, so three columns are 30 mm each, and its 40 mm hold two rows of 20
    // mm. That makes 6 labels a page.
    rel.carregarXml(QStringLiteral(R"(<relatorio><pagina largura="90" altura="40" margem="0"/>
        <banda tipo="dados" dados="p" altura="20" colunas="3"><campo x="1" y="1" largura="28" altura="5" dados="p" campo="N"/></banda></relatorio>)"));
    TTabela t({QStringLiteral("N")});
    for (int i = 1; i <= 7; ++i)
        t.adicionar({i});
    rel.definirDados(QStringLiteral("p"), t);
    EXPECT_EQ(rel.paginas(), 2);
    // The same template is read again on its own because compor needs the Layout, while rel
    // supplies the rows.
    const Layout l = lerLayout(QStringLiteral(R"(<relatorio><pagina largura="90" altura="40" margem="0"/>
        <banda tipo="dados" dados="p" altura="20" colunas="3"><campo x="1" y="1" largura="28" altura="5" dados="p" campo="N"/></banda></relatorio>)"), {});
    const Composicao c = compor(l, rel, false);
    ASSERT_EQ(c.paginas.size(), 2u);
    ASSERT_EQ(c.paginas[0].size(), 6u);
    EXPECT_EQ(c.paginas[0][1].texto, QStringLiteral("2"));
    // The second label starts at 30 mm and its field 1 mm further in. The fourth is back in the
    // first column, at x 1, one row down: 20 + 1 = 21.
    EXPECT_DOUBLE_EQ(c.paginas[0][1].retangulo.x(), 31.0);
    EXPECT_DOUBLE_EQ(c.paginas[0][3].retangulo.y(), 21.0);
    EXPECT_DOUBLE_EQ(c.paginas[0][3].retangulo.x(), 1.0);
    EXPECT_EQ(c.paginas[1][0].texto, QStringLiteral("7"));
}

TEST(CodigoBarras, LayoutWrittenBackReadsTheSame)
{
    // The template has an entity, quotes and an accented letter in a text, and one element of each
    // of four kinds, so both the escaping and the optional attributes are put to the test.
    const QString xml = QStringLiteral(R"(<relatorio><pagina largura="90" altura="30" margem="1"/><banda tipo="titulo" altura="28">
        <texto x="1" y="1" largura="60" altura="4" negrito="s" tamanho="8">Preço &amp; "oferta"</texto>
        <campo x="1" y="6" largura="40" altura="4" variavel="PRODUTO" alinhamento="direita"/>
        <barras x="1" y="12" largura="80" altura="12" tipo="code128" variavel="AUXILIAR" digitos="n"/>
        <linha x1="0" y1="27" x2="88" y2="27"/></banda></relatorio>)");
    const Layout a = lerLayout(xml, {});
    const QString escrito = escreverLayout(a);
    const Layout b = lerLayout(escrito, {});
    // The comparison is between two written texts, not with the template above, because the writer
    // may order and space the attributes in its own way. What it writes must stay the same after
    // being read again.
    EXPECT_EQ(escreverLayout(b), escrito);
    ASSERT_EQ(b.bandas.size(), 1u);
    ASSERT_EQ(b.bandas[0].elementos.size(), 4u);
    EXPECT_EQ(b.bandas[0].elementos[0].texto, QStringLiteral("Preço & \"oferta\""));
    EXPECT_TRUE(b.bandas[0].elementos[0].negrito);
    // Right alignment is held as the number 2.
    EXPECT_EQ(b.bandas[0].elementos[1].alinhamento, 2);
    // The attribute digitos="n" has to survive the writing. If it were lost, the digits under the
    // bars could come back.
    EXPECT_FALSE(b.bandas[0].elementos[2].digitos);
    EXPECT_DOUBLE_EQ(b.bandas[0].elementos[3].x2, 88.0);
    EXPECT_DOUBLE_EQ(b.margemEsquerda, 1.0);
}

TEST(CodigoBarras, EveryOutputCarriesTheBarsThatReadBack)
{
    QTemporaryDir dir;
    TRelatorio rel;
    // The two codes come from variables, so the values encoded are the ones set below and not text
    // in the template.
    rel.carregarXml(QStringLiteral(R"(<relatorio><pagina largura="100" altura="60" margem="2"/><banda tipo="titulo" altura="50">
        <barras x="0" y="0" largura="90" altura="15" tipo="code128" variavel="COD"/>
        <barras x="0" y="20" largura="60" altura="20" tipo="ean13" variavel="EAN"/>
        <texto x="0" y="45" largura="90" altura="4">fim</texto></banda></relatorio>)"));
    rel.definirVariavel(QStringLiteral("COD"), QStringLiteral("CX-0042"));
    rel.definirVariavel(QStringLiteral("EAN"), QStringLiteral("7891000100103"));
    const QString pdf = dir.filePath(QStringLiteral("b.pdf"));
    rel.gerarPdf(pdf);
    EXPECT_FALSE(rel.textoBobina(42).contains(QStringLiteral("CX-0042"))) << "the receipt text leaves bar codes to the printer's own";
    QProcess png;
    // The first page is drawn at 300 dots per inch. pdftoppm adds the page number to the prefix,
    // hence b-1.png further down.
    png.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), pdf, dir.filePath(QStringLiteral("b"))});
    // waitForFinished is also false when the program could not be started, so a machine without
    // pdftoppm or zbarimg fails here and not at a confusing comparison later.
    ASSERT_TRUE(png.waitForFinished(30000));
    QProcess z;
    z.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), dir.filePath(QStringLiteral("b-1.png"))});
    ASSERT_TRUE(z.waitForFinished(30000));
    const QString lido = QString::fromUtf8(z.readAllStandardOutput());
    // zbarimg prints the symbology before the data, so this checks both the kind of code and its
    // content.
    EXPECT_TRUE(lido.contains(QStringLiteral("CODE-128:CX-0042"))) << lido.toStdString();
    EXPECT_TRUE(lido.contains(QStringLiteral("EAN-13:7891000100103"))) << lido.toStdString();
    // An unknown bar code type is refused while the template is being read, before any output is
    // asked for.
    EXPECT_THROW(rel.carregarXml(QStringLiteral(R"(<relatorio><banda tipo="titulo"><barras tipo="qr" variavel="X"/></banda></relatorio>)")), ERelatorio);
}

} // namespace
