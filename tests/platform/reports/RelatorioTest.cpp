// The report layer: layout reading, bands, groups, sums, number formats, the receipt text
// and the PDF (read back with pdftotext).
#include "platform/reports/Relatorio.h"
#include "DMImpressao.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace relatorio;
using db::Decimal;

namespace {

// Builds the value from text, so that it is an exact decimal. A double could hold 0.005 slightly
// low and spoil the rounding cases.
QVariant dec(const char *t) { return QVariant::fromValue(Decimal::fromString(QString::fromLatin1(t))); }

// Payments grouped by type: two of 'D', one of 'C' with a name that looks like a tag.
TTabela pagamentos()
{
    // The rows are already in TIPO order. Groups break when the value changes, so rows of one type
    // that lay apart would form separate groups.
    TTabela t({"TIPO", "HISTORICO", "VALOR"});
    t.adicionar({"C", "CARTAO <abre_gaveta>", dec("35.10")});
    t.adicionar({"D", "DINHEIRO", dec("1200.5")});
    t.adicionar({"D", "SUPRIMENTO", dec("0.40")});
    return t;
}

// The template shared by the text, PDF and printer tests. Square brackets take a variable
// ([CAIXA]), a field of the current row ([pag.TIPO]) or the page numbers. The same soma gives the
// group total in rodapeGrupo and the total of all rows in resumo. The width is 80 mm without
// margins, so positions convert directly to columns.
const char *kModeloBobina = R"(<relatorio>
  <pagina formato="bobina80" margem="0"/>
  <banda tipo="titulo" altura="4">
    <texto x="0" largura="80" alinhamento="centro" negrito="s">RESUMO [CAIXA]</texto>
  </banda>
  <banda tipo="cabecalhoPagina" altura="4">
    <texto x="0" largura="40">Historico</texto>
    <texto x="40" largura="40" alinhamento="direita">Valor</texto>
    <linha x1="0" y1="3.9" x2="80" y2="3.9"/>
  </banda>
  <banda tipo="cabecalhoGrupo" dados="pag" grupo="TIPO" altura="4">
    <texto x="0" largura="80">Tipo [pag.TIPO]</texto>
  </banda>
  <banda tipo="dados" dados="pag" altura="4">
    <campo x="2" largura="50" dados="pag" campo="HISTORICO"/>
    <campo x="52" largura="28" dados="pag" campo="VALOR" formato=",0.00" alinhamento="direita"/>
  </banda>
  <banda tipo="rodapeGrupo" dados="pag" grupo="TIPO" altura="4">
    <contagem x="0" largura="20" dados="pag"/>
    <soma x="52" largura="28" dados="pag" campo="VALOR" formato=",0.00" alinhamento="direita"/>
  </banda>
  <banda tipo="resumo" altura="4">
    <texto x="0" largura="40" negrito="s">Total</texto>
    <soma x="40" largura="40" dados="pag" campo="VALOR" formato=",0.00" alinhamento="direita" negrito="s"/>
  </banda>
  <banda tipo="rodapePagina" altura="4">
    <texto x="0" largura="80" alinhamento="centro">Pagina [PAGINA]/[PAGINAS]</texto>
  </banda>
</relatorio>)";

} // namespace

TEST(RelatorioFormato, NumerosDatasETextos)
{
    struct Caso { QVariant valor; const char *formato; const char *esperado; };
    // A comma at the start of the format asks for thousands separators, and the zeros after the
    // point set the decimals, so 7 with "0.000" gives 7,000. Halves round away from zero:
    // -1234567.555 ends in ,56 and 0.005 becomes 0,01. Text that reads as a number is formatted
    // and other text passes unchanged. An empty format falls back on the type, and a null value
    // gives nothing.
    const Caso casos[] = {
        {dec("1234.5"), ",0.00", "1.234,50"},
        {dec("-1234567.555"), ",0.00", "-1.234.567,56"},
        {dec("1234.5"), "0.00", "1234,50"},
        {dec("0.005"), ",0.00", "0,01"},
        {QVariant(qint64(1234)), ",0", "1.234"},
        {QVariant(7), "0.000", "7,000"},
        {QVariant(QStringLiteral("12.3")), ",0.00", "12,30"},
        {QVariant(QStringLiteral("abc")), ",0.00", "abc"},
        {dec("2.50"), "", "2,50"},
        {QVariant(QDate(2026, 12, 17)), "", "17/12/2026"},
        {QVariant(QDateTime(QDate(2026, 12, 17), QTime(8, 5))), "dd/MM/yyyy hh:mm", "17/12/2026 08:05"},
        {QVariant(), ",0.00", ""},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(formatarValor(c.valor, QString::fromLatin1(c.formato)), QString::fromUtf8(c.esperado))
            << c.valor.toString().toStdString() << " " << c.formato;
}

TEST(RelatorioBobina, GruposSomasContagensETags)
{
    TRelatorio rel;
    // What to look for in the expected text: bold becomes <n> tags around the padded field, and a
    // line element becomes the printer's own line tag. The name "CARTAO <abre_gaveta>" comes out
    // with <lt>, so data cannot act as a tag. The title has 12 letters, which leaves 14 blanks on
    // each side.
    rel.carregarXml(QString::fromUtf8(kModeloBobina));
    rel.definirDados("pag", pagamentos());
    // The name is set in lower case and the template asks for [CAIXA], so variable names do not
    // depend on case.
    rel.definirVariavel("caixa", "CX 01");
    // 40 columns: 2 mm per column. Groups break on TIPO as the rows come (C, then D).
    const QString esperado = QStringLiteral(
        "<n>              RESUMO CX 01              </n>\n"
        "Historico                          Valor\n"
        "</linha_simples>\n"
        "Tipo C\n"
        " CARTAO <lt>abre_gaveta>              35,10\n"
        "1                                  35,10\n"
        "Tipo D\n"
        " DINHEIRO                       1.200,50\n"
        " SUPRIMENTO                         0,40\n"
        "2                               1.200,90\n"
        "<n>Total               </n><n>            1.236,00</n>\n"
        "               Pagina 1/1");
    // Compared as std::string so that a failure prints the receipt line by line in readable form.
    EXPECT_EQ(rel.textoBobina(40).toStdString(), esperado.toStdString());
}

TEST(RelatorioBobina, TextoMaiorQueOCampoECortado)
{
    TRelatorio rel;
    // With 8 columns over 80 mm each column is 10 mm. Field A gets 2 columns and keeps "AB". Field
    // B gets the other 6 and puts its X at the right, after 5 blanks.
    rel.carregarXml(QStringLiteral(R"(<relatorio><pagina formato="bobina80" margem="0"/>
        <banda tipo="dados" dados="t"><campo x="0" largura="20" dados="t" campo="A"/>
        <campo x="20" largura="60" dados="t" campo="B" alinhamento="direita"/></banda></relatorio>)"));
    TTabela t({"A", "B"});
    t.adicionar({"ABCDEFGHIJKLMNOP", "X"});
    rel.definirDados("t", t);
    EXPECT_EQ(rel.textoBobina(8), QStringLiteral("AB     X"));
}

TEST(RelatorioPagina, RoloCresceComOsDadosEA4QuebraPaginas)
{
    TTabela muitas({"N"});
    for (int i = 0; i < 100; ++i)
        muitas.adicionar({i});
    TRelatorio rolo;
    rolo.carregarXml(QStringLiteral(R"(<relatorio><pagina formato="bobina80" margem="5"/>
        <banda tipo="dados" dados="t" altura="4"><campo x="0" largura="10" dados="t" campo="N"/></banda></relatorio>)"));
    rolo.definirDados("t", muitas);
    // A roll has no fixed height, so all hundred rows stay on one page.
    EXPECT_EQ(rolo.paginas(), 1);
    // The two margins of 5 mm and 100 rows of 4 mm make 410 mm.
    EXPECT_DOUBLE_EQ(rolo.tamanhoPaginaMm().height(), 5 + 100 * 4 + 5);

    // A4, margins 10: 277 mm of body less 10 of page header and 7 of footer leave 260 mm,
    // 26 rows of 10 mm per page: 100 rows take 4 pages.
    TRelatorio a4;
    a4.carregarXml(QStringLiteral(R"(<relatorio><pagina formato="A4"/>
        <banda tipo="cabecalhoPagina" altura="10"><texto largura="50">Cabecalho</texto></banda>
        <banda tipo="dados" dados="t" altura="10"><campo x="0" largura="10" dados="t" campo="N"/></banda>
        <banda tipo="rodapePagina" altura="7"><texto largura="50">[PAGINA]/[PAGINAS]</texto></banda></relatorio>)"));
    a4.definirDados("t", muitas);
    EXPECT_EQ(a4.paginas(), 4);
}

TEST(RelatorioErros, ArquivoModeloDadosEVariaveis)
{
    TRelatorio rel;
    try {
        rel.carregar("/nao/existe/RelX.xml");
        // Reached only if carregar did not throw, which must count as a failure too.
        FAIL();
    } catch (const ERelatorio &e) {
        EXPECT_EQ(e.mensagem(), QStringLiteral("Relatório não encontrado: /nao/existe/RelX.xml"));
    }
    // In order: a wrong root, an unknown band type, a data band without data, a group footer
    // without its group, a sum without data, a position that is not a number, and XML that is cut
    // short. All are caught while loading, before any data is set.
    const char *ruins[] = {
        "<outro/>",
        "<relatorio><banda tipo=\"lateral\"/></relatorio>",
        "<relatorio><banda tipo=\"dados\"/></relatorio>",
        "<relatorio><banda tipo=\"rodapeGrupo\" dados=\"t\"/></relatorio>",
        "<relatorio><banda tipo=\"resumo\"><soma campo=\"X\"/></banda></relatorio>",
        "<relatorio><banda tipo=\"resumo\"><texto x=\"um\"/></banda></relatorio>",
        "<relatorio><banda tipo=\"resumo\">",
    };
    for (const char *xml : ruins)
        EXPECT_THROW(rel.carregarXml(QString::fromLatin1(xml)), ERelatorio) << xml;

    // This template is valid, so it loads. The unknown variable is noticed when the text is
    // produced.
    rel.carregarXml(QStringLiteral(R"(<relatorio><banda tipo="resumo"><texto>[FALTA]</texto></banda></relatorio>)"));
    EXPECT_THROW(rel.textoBobina(40), ERelatorio);
    // Loading does not ask for the data either, because definirDados may come later. The error
    // appears when the pages are counted and gives the name in capitals, though the template
    // writes it in lower case.
    rel.carregarXml(QStringLiteral(R"(<relatorio><banda tipo="dados" dados="vendas"/></relatorio>)"));
    try {
        rel.paginas();
        FAIL();
    } catch (const ERelatorio &e) {
        EXPECT_TRUE(e.mensagem().contains("VENDAS"));
    }
    // The same holds for a column: the table exists, but NADA is looked up only when the rows are
    // laid out.
    rel.carregarXml(QStringLiteral(R"(<relatorio><banda tipo="dados" dados="t"><campo dados="t" campo="NADA"/></banda></relatorio>)"));
    rel.definirDados("t", pagamentos());
    EXPECT_THROW(rel.paginas(), ERelatorio);
}

TEST(RelatorioPdf, TextoDoPdfTemOsTotaisEAsPaginas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString modelo = dir.filePath("RelTeste.xml");
    {
        // The inner block closes the file, so the whole template is on disk when carregar reads
        // it.
        QFile f(modelo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The shared template is turned into an A4 one by changing the format name alone, so its
        // margins stay at 0.
        f.write(QByteArray(kModeloBobina).replace("bobina80", "A4"));
    }
    TRelatorio rel;
    rel.carregar(modelo);
    TTabela t = pagamentos();
    // The extra rows have their own type after the two of D, so they form a third group and the D
    // total is still 1.200,90.
    for (int i = 0; i < 80; ++i)
        t.adicionar({"X", QStringLiteral("LINHA %1").arg(i), dec("1.00")});
    rel.definirDados("pag", t);
    rel.definirVariavel("CAIXA", "CX 01");
    const QString pdf = dir.filePath("rel.pdf");
    rel.gerarPdf(pdf);
    // Title, 3 group headers, 83 rows, 3 group footers and the summary are 91 bands of 4 mm, or
    // 364 mm. An A4 page has 297 - 8 = 289 mm left after its header and footer, so two pages are
    // needed.
    ASSERT_EQ(rel.paginas(), 2);

    QProcess p;
    // The -layout option keeps the words of a line together as on the page, and the final dash
    // sends the text to standard output.
    p.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(texto.contains("RESUMO CX 01")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("1.200,90"));
    EXPECT_TRUE(texto.contains("1.316,00"));   // 1.236,00 + 80 x 1,00
    // The first page already shows the total of 2, so the pages have to be counted before the
    // first one is drawn.
    EXPECT_TRUE(texto.contains("Pagina 1/2"));
    EXPECT_TRUE(texto.contains("Pagina 2/2"));
}

// A total wider than its box is drawn smaller, whole; a text of the same width is still cut.
TEST(RelatorioPdf, TotalMaiorQueOCampoSaiInteiro)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TRelatorio rel;
    // All three boxes are 17.8 mm wide. The field and the sum are numbers and must shrink to fit,
    // while the plain text is the one that loses letters.
    rel.carregarXml(QStringLiteral(
        R"(<relatorio><pagina formato="A4"/><banda tipo="dados" dados="t" altura="5">)"
        R"(<campo x="0" largura="17.8" altura="4.2" dados="t" campo="V" formato=",0.00" alinhamento="direita" tamanho="7"/></banda>)"
        R"(<banda tipo="rodapeDados" dados="t" altura="7"><soma x="0" y="1" largura="17.8" altura="5" dados="t" campo="V" escopo="relatorio")"
        R"( formato=",0.00" alinhamento="direita" negrito="s" tamanho="8"/>)"
        R"(<texto x="40" y="1" largura="17.8" altura="5" tamanho="8">ABCDEFGHIJKLMNOPQRSTUV</texto></banda></relatorio>)"));
    TTabela t({"V"});
    t.adicionar({dec("1271977061.73")});
    t.adicionar({dec("1271977061.72")});
    rel.definirDados("t", t);
    const QString pdf = dir.filePath("total.pdf");
    rel.gerarPdf(pdf);
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(texto.contains("2.543.954.123,45")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("1.271.977.061,73")) << texto.toStdString();
    // Extraction must not find the 22 letters in full, which tells the cut text from a number that
    // was shrunk.
    EXPECT_FALSE(texto.contains("ABCDEFGHIJKLMNOPQRSTUV")) << texto.toStdString();
}

TEST(RelatorioBobina, ImprimeNaImpressoraDoTerminalEmSuasColunas)
{
    QTemporaryDir dir;
    impressao::TDadosImpressoraTerminal terminal;
    terminal.tipoImpressora = "2";
    terminal.modelo = "EPSON";
    // A plain path as the port sends the printer's bytes to a file, where the test can read them.
    terminal.porta = dir.filePath("caixa.prn");
    terminal.colunas = "48";
    // The module asks for the terminal's data through this function. It holds a reference to
    // terminal, which is declared first and so outlives dm.
    impressao::TDMImpressao dm{[&] { return terminal; }};

    TRelatorio rel;
    rel.carregarXml(QString::fromUtf8(kModeloBobina));
    rel.definirDados("pag", pagamentos());
    rel.definirVariavel("CAIXA", "CX 01");
    rel.imprimirBobina(dm);
    // The printer is deactivated before the file is read, so the test looks at it after the
    // printer has finished.
    dm.PosPrinter().Desativar();

    QFile f(terminal.porta);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The columns come from the terminal and not from the template: 9 letters, 34 blanks and 5
    // letters fill the 48.
    EXPECT_TRUE(bytes.contains("Historico" + QByteArray(34, ' ') + "Valor"));   // 48 columns
    // The <lt> that the report puts in for the data's "<" has been turned back into the character
    // by the time it reaches the printer.
    EXPECT_TRUE(bytes.contains("CARTAO <abre_gaveta>"));                          // printed, not obeyed
}

TEST(RelatorioBobina, CabecalhoERodapeDosDadosSoQuandoHaLinhas)
{
    TRelatorio rel;
    rel.carregarXml(QStringLiteral(R"(<relatorio><pagina formato="bobina80" margem="0"/>
        <banda tipo="cabecalhoDados" dados="v"><texto largura="80">VENDAS</texto></banda>
        <banda tipo="dados" dados="v"><campo largura="80" dados="v" campo="N"/></banda>
        <banda tipo="rodapeDados" dados="v"><contagem largura="40" dados="v"/>
          <soma x="40" largura="40" dados="v" campo="N" alinhamento="direita"/></banda>
        <banda tipo="resumo"><texto largura="80">FIM</texto></banda></relatorio>)"));
    // The table has its column but no rows. The bands tied to the data must then disappear,
    // heading and totals included, while the summary still prints.
    rel.definirDados("v", TTabela({"N"}));
    EXPECT_EQ(rel.textoBobina(10), QStringLiteral("FIM"));
    TTabela t({"N"});
    t.adicionar({2});
    t.adicionar({3});
    rel.definirDados("v", t);
    // Ten columns over 80 mm are 8 mm each. The count of 2 rows stands in the first five columns,
    // and the sum 2 + 3 = 5 at the right end of the other five.
    EXPECT_EQ(rel.textoBobina(10), QStringLiteral("VENDAS\n2\n3\n2        5\nFIM"));
}

TEST(RelatorioBobina, CampoQueQuebraOcupaAsLinhasPrecisas)
{
    TRelatorio rel;
    rel.carregarXml(QStringLiteral(R"(<relatorio><pagina formato="bobina80" margem="0"/>
        <banda tipo="resumo"><campo x="8" largura="72" variavel="P" quebra="s"/></banda></relatorio>)"));
    // The lines break at blanks. "PERIODO:" stands alone because the date would make it 19
    // characters, one too many, while "17/12/2026 08:00 a" fits with exactly 18. The <C1> checks
    // that a tag-like name is also escaped in wrapped text.
    rel.definirVariavel("P", "PERIODO: 17/12/2026 08:00 a 18:30 | CAIXA: <C1> ABCDEFGHIJKLMNOP");
    // From column 2, 18 columns wide.
    EXPECT_EQ(rel.textoBobina(20).toStdString(),
              "  PERIODO:\n  17/12/2026 08:00 a\n  18:30 | CAIXA:\n  <lt>C1>\n  ABCDEFGHIJKLMNOP");
    // With no blank to break at, the 26 letters are split at the width: 18 on the first line and 8
    // on the next, both starting at column 2.
    rel.definirVariavel("P", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(rel.textoBobina(20).toStdString(), "  ABCDEFGHIJKLMNOPQR\n  STUVWXYZ");
}

// Half a sheet lies on its side: the PDF page is 210 x 148.5 mm, not a portrait page that cuts it.
TEST(RelatorioPdf, MeiaFolhaDeitada)
{
    QTemporaryDir dir;
    TRelatorio rel;
    // The text runs from 150 to 190 mm, so it can be on the page only if the long side is the
    // horizontal one.
    rel.carregarXml(QStringLiteral(R"(<relatorio><pagina formato="meia"/>
        <banda tipo="resumo"><texto x="150" largura="40">CANTO DIREITO</texto></banda></relatorio>)"));
    const QString pdf = dir.filePath("meia.pdf");
    rel.gerarPdf(pdf);
    QProcess info;
    info.start("pdfinfo", {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    // In points of 1/72 inch, 210 mm is 595 and 148.5 mm is 421.
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains("595 x 421 pts")) << "landscape A5";
    QProcess texto;
    texto.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(texto.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(texto.readAllStandardOutput()).contains("CANTO DIREITO"));
}

// A wrapping field whose text has no blank (a PIX copy-and-paste code) breaks inside it: nothing
// of it is drawn past the field's right edge, and it goes on in the lines below.
TEST(RelatorioPagina, CampoQueQuebraPartePalavraMaiorQueALargura)
{
    TRelatorio rel;
    rel.carregarXml(QStringLiteral(R"(<relatorio><pagina largura="60" altura="40" margem="0"/>
        <banda tipo="resumo" altura="30"><campo x="0" y="0" largura="30" altura="30" variavel="P" tamanho="8" quebra="s"/></banda></relatorio>)"));
    rel.definirVariavel("P", QStringLiteral("00020126480014br.gov.bcb.pix0119loja@exemplo.com.br0203PV65204000053039865405"));
    // The image covers the whole 60 x 40 mm page. The resolution set below, 10000 dots per metre,
    // lets the painter draw millimetres at that scale.
    QImage img(600, 400, QImage::Format_RGB32);   // 10 pixels per millimetre
    img.setDotsPerMeterX(10000);
    img.setDotsPerMeterY(10000);
    img.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter p(&img);
        rel.pintarPagina(p, 0);
    }
    // Tells whether an area has any dark pixel. The end limits are not included, so the calls can
    // use the width and height of the image directly.
    auto tinta = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (qGray(img.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    EXPECT_TRUE(tinta(0, 300, 0, 40)) << "first line";
    // The field ends at pixel 300. The check starts half a millimetre later, to allow for the soft
    // edge of a letter that touches the border.
    EXPECT_FALSE(tinta(305, 600, 0, 400)) << "nothing past the field";
    // Ink between 6 and 20 mm down shows that the rest of the code was carried on and not just cut
    // at the edge.
    EXPECT_TRUE(tinta(0, 300, 60, 200)) << "the rest below";
}

// Without the print library (a rule, a test) a report still goes to a PDF, a preview shows
// nothing and printing says the program does not print; the library installs both.
TEST(RelatorioSemImpressora, PdfSimImpressoraSoComABibliotecaDeImpressao)
{
    // The printing function is a static hook, and the rest of the test makes sense only while it
    // is empty, hence ASSERT.
    ASSERT_FALSE(TRelatorio::Imprimir);
    TRelatorio rel;
    rel.carregarXml(QStringLiteral(R"(<relatorio><banda tipo="resumo"><texto>Total</texto></banda></relatorio>)"));
    try {
        rel.imprimir(QStringLiteral("Qualquer"), 1);
        FAIL();
    } catch (const ERelatorio &e) {
        EXPECT_EQ(e.mensagem(), QStringLiteral("Este programa não imprime relatórios em impressora"));
    }
    // With no preview installed this call must simply return: an exception would fail the test.
    rel.visualizar(nullptr, QStringLiteral("Prévia"));
    QTemporaryDir pasta;
    const QString pdf = pasta.filePath(QStringLiteral("r.pdf"));
    rel.gerarPdf(pdf);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    // A PDF that cannot be written raises ERelatorio, so a caller does not take a missing file for
    // a finished one.
    EXPECT_THROW(rel.gerarPdf(QStringLiteral("/nao/existe/r.pdf")), ERelatorio);
}
