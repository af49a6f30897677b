// The HTML report builder: cell formats, escaping everywhere, groups, subtotals and totals,
// sections, the file name and the file written.
#include "core/reports/RelatorioHtml.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using db::Decimal;

namespace {

// Compares the report's cells, file names and finished page with exact expected text. dec() builds
// decimals from text so that amounts such as 0.005 are exact, and vendas() supplies the four rows
// that the page tests load. Those tests follow the order the builder needs: columns and group
// first, then CarregarDataset, then MontaHtml or GerarArquivo. Where the output carries a time,
// Agora is set to a fixed moment first.
QVariant dec(const char *s)
{
    return QVariant::fromValue(Decimal::fromString(QString::fromLatin1(s)));
}

TTabelaMemoria vendas()
{
    TTabelaMemoria t({QStringLiteral("DOC"), QStringLiteral("CLIENTE"), QStringLiteral("ITEM"), QStringLiteral("VALOR")});
    t.Adicionar({1, QStringLiteral("Ana & <Cia>"), QStringLiteral("Caneta \"azul\""), dec("10.50")});
    t.Adicionar({1, QStringLiteral("Ana & <Cia>"), QStringLiteral("Lápis"), dec("1234.25")});
    t.Adicionar({2, QStringLiteral("Bruno"), QStringLiteral("Borracha"), QVariant()});
    t.Adicionar({2, QStringLiteral("Bruno"), QStringLiteral("Régua"), dec("0.005")});
    return t;
}

} // namespace

TEST(RelatorioHtml, CellFormats)
{
    struct Caso {
        QVariant valor;
        const char *formato;
        const char *esperado;
    };
    // Halves round away from zero: -0.005 gives -0,01 and 12.345 gives 12,35%. The format name
    // ignores case. "qtd" keeps up to three decimals and drops trailing zeros, while "inteiro"
    // writes no thousands separator. Without a format a decimal keeps its own scale and text is
    // trimmed. A value that is no number passes through "moeda" unchanged.
    const Caso casos[] = {
        {dec("1234.5"), "moeda", "1.234,50"},
        {dec("-0.005"), "MOEDA", "-0,01"},
        {QVariant(qint64(1234567)), "moeda", "1.234.567,00"},
        {dec("1.500"), "qtd", "1,5"},
        {dec("2.000"), "qtd", "2"},
        {dec("1234.5678"), "qtd", "1.234,568"},
        {dec("12.6"), "inteiro", "13"},
        {QVariant(qint64(123456)), "inteiro", "123456"},
        {QVariant(QDate(2026, 1, 15)), "data", "15/01/2026"},
        {QVariant(QDateTime(QDate(2026, 1, 15), QTime(14, 30))), "data", "15/01/2026"},
        {dec("12.345"), "perc", "12,35%"},
        {QVariant(QStringLiteral("  a<b & c>  ")), "", "a&lt;b &amp; c&gt;"},
        {dec("12.50"), "", "12,50"},
        {QVariant(), "moeda", ""},
        {QVariant(QStringLiteral("abc")), "moeda", "abc"},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(TRelatorioHtml::FormatarCelula(c.valor, QString::fromLatin1(c.formato)), QString::fromUtf8(c.esperado))
            << c.formato << " " << c.valor.toString().toStdString();
    // An attribute value stands between double quotes, so here the quote is escaped too; in body
    // text it may stay.
    EXPECT_EQ(TRelatorioHtml::EscAttr(QStringLiteral("a\"b<&>")), QStringLiteral("a&quot;b&lt;&amp;&gt;"));
    // If & were replaced after the angle brackets, the & of a fresh &lt; would be escaped a second
    // time. Text that already looks like an entity is escaped like any other.
    EXPECT_EQ(TRelatorioHtml::EscHtml(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;")) << "& first";
}

TEST(RelatorioHtml, FileNames)
{
    const QDateTime quando(QDate(2026, 1, 15), QTime(14, 30, 5));
    EXPECT_EQ(TRelatorioHtml::NomeArquivo(QStringLiteral("Vendas por dia"), quando),
              QStringLiteral("Vendas_por_dia20260115_143005.html"));
    // A run of characters outside the plain set becomes a single underscore: the two letters "çã"
    // leave one, giving "Rela_o".
    EXPECT_EQ(TRelatorioHtml::NomeArquivo(QStringLiteral("Relação de Vendas"), quando),
              QStringLiteral("Rela_o_de_Vendas20260115_143005.html"));
    EXPECT_EQ(TRelatorioHtml::NomeArquivo(QStringLiteral("  ../../etc/passwd"), quando),
              QStringLiteral("etc_passwd20260115_143005.html")) << "never starts with _ and never leaves the folder";
    // When nothing usable remains in the title, the date and time alone make the name.
    EXPECT_EQ(TRelatorioHtml::NomeArquivo(QStringLiteral("çã"), quando), QStringLiteral("20260115_143005.html"));
}

TEST(RelatorioHtml, GroupsSubtotalsTotalsAndEscapingEverywhere)
{
    TRelatorioHtml r(QStringLiteral("Vendas <script>alert(1)</script>"), QStringLiteral("Loja \"A\" & B"));
    // The printed issue time comes from this value, so it is fixed before the page is built.
    r.Agora = QDateTime(QDate(2026, 1, 15), QTime(14, 30, 5));
    r.AddInfo(QStringLiteral("Período: 01/01 a <15/01>"));
    r.AddColuna(QStringLiteral("Item \"x\""), QStringLiteral("ITEM"));
    // The format is written "Moeda" on purpose of case, and the last argument asks for subtotals
    // and a total of this column.
    r.AddColuna(QStringLiteral("Valor"), QStringLiteral("VALOR"), raDireita, QStringLiteral("Moeda"), true);
    r.DefinirGrupo(QStringLiteral("DOC"));
    r.AddGrupoColuna(QStringLiteral("Doc"), QStringLiteral("DOC"), raEsquerda, QStringLiteral("inteiro"));
    // Without a label the group line shows the value alone, with no colon before it.
    r.AddGrupoColuna(QString(), QStringLiteral("CLIENTE"));
    // A field that the data does not have is left out of the group line, label included, and does
    // not stop the load.
    r.AddGrupoColuna(QStringLiteral("Vazio"), QStringLiteral("NAO_EXISTE"));
    TTabelaMemoria t = vendas();
    r.CarregarDataset(t);
    // The last argument marks the line as strong, which shows up as the class "forte" on its row.
    r.AddResumo(QStringLiteral("Total <geral>"), Decimal::fromString(QStringLiteral("1244.755")), true);
    r.AddResumo(QStringLiteral("Itens"), Decimal::fromInt(4));
    r.RotuloAssinatura = QStringLiteral("Gerente & <caixa>");
    EXPECT_EQ(r.QtdLinhas(), 4);
    EXPECT_EQ(r.QtdGrupos(), 2);

    const QString h = r.MontaHtml();
    EXPECT_FALSE(h.contains(QStringLiteral("<script>alert"))) << "title escaped everywhere";
    EXPECT_TRUE(h.contains(QStringLiteral("<title>Vendas &lt;script&gt;alert(1)&lt;/script&gt;</title>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<h1>Vendas &lt;script&gt;alert(1)&lt;/script&gt;</h1>")));
    EXPECT_TRUE(h.contains(QStringLiteral("Montando Vendas &lt;script&gt;alert(1)&lt;/script&gt;...")));
    // The quotes round A stay as they are in body text; the same character in the data-l attribute
    // further down has to become &quot;.
    EXPECT_TRUE(h.contains(QStringLiteral("<div class=\"sub\">Loja \"A\" &amp; B</div>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<div class=\"infos\"><div>Período: 01/01 a &lt;15/01&gt;</div></div>")));
    EXPECT_TRUE(h.contains(QStringLiteral("Emitido em 15/01/2026 14:30")));
    EXPECT_TRUE(h.contains(QStringLiteral("2 documento(s), 4 item(ns)")));
    EXPECT_TRUE(h.contains(QStringLiteral("<table class=\"comgrupo\">")));
    EXPECT_TRUE(h.contains(QStringLiteral("<th>Item \"x\"</th><th class=\"dir\">Valor</th>")));
    // The group line spans all columns of the table, here 2, and joins its filled parts with a
    // bar.
    EXPECT_TRUE(h.contains(QStringLiteral("<tr class=\"grp\"><td data-g=\"1\" colspan=\"2\">Doc: 1   |   Ana &amp; &lt;Cia&gt;</td></tr>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<td data-l=\"Item &quot;x&quot;\">Caneta \"azul\"</td><td data-l=\"Valor\" class=\"dir\">10,50</td>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<tr class=\"sub\"><td>Subtotal</td><td class=\"dir\" data-l=\"Subtotal Valor\">1.244,75</td></tr>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<td data-l=\"Valor\" class=\"dir\"></td>"))) << "null gives an empty cell";
    // The empty value adds nothing to the sum, so document 2 comes to 0.005, which is shown as
    // 0,01.
    EXPECT_TRUE(h.contains(QStringLiteral("<tr class=\"sub\"><td>Subtotal</td><td class=\"dir\" data-l=\"Subtotal Valor\">0,01</td></tr>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<tfoot><tr><td>TOTAL</td><td class=\"dir\" data-l=\"TOTAL Valor\">1.244,76</td></tr></tfoot>")))
        << "the total is the exact sum rounded once";
    EXPECT_TRUE(h.contains(QStringLiteral("<div class=\"forte\"><span>Total &lt;geral&gt;</span><span>1.244,76</span></div>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<div><span>Itens</span><span>4,00</span></div>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<div class=\"assin\"><div class=\"linha\"></div>Gerente &amp; &lt;caixa&gt;</div>")));
    EXPECT_TRUE(h.contains(QStringLiteral("Imprimir 80mm (t&eacute;rmica)")));
    EXPECT_TRUE(h.contains(QStringLiteral("<style id=\"pg\">@page{size:A4;margin:12mm}</style>")));
}

TEST(RelatorioHtml, EmptyReportSectionsWithoutColumnsAndMissingGroupField)
{
    TRelatorioHtml r(QStringLiteral("Vazio"), QString());
    r.NovaSecao(QStringLiteral("Segunda"));     // the first section has no columns: left out
    r.AddColuna(QStringLiteral("Valor"), QStringLiteral("VALOR"), raDireita, QStringLiteral("moeda"), true);
    r.AddColuna(QStringLiteral("Item"), QStringLiteral("ITEM"));
    // No row has this field, so the load must go on without group lines or subtotals; the total at
    // the foot is still made.
    r.DefinirGrupo(QStringLiteral("SEM_ESSE_CAMPO"));
    TTabelaMemoria t = vendas();
    r.CarregarDataset(t);
    EXPECT_TRUE(r.EsperaAberta()) << "rows loaded: the wait window stays until the page is written";
    r.NovaSecao(QStringLiteral("Terceira <vazia>"));
    r.AddColuna(QStringLiteral("Item"), QStringLiteral("ITEM"));
    // A section that has columns but no rows still gets its heading and its table, which is why
    // two h2 headings are expected below.
    TTabelaMemoria nada({QStringLiteral("ITEM")});
    r.CarregarDataset(nada);

    const QString h = r.MontaHtml();
    EXPECT_EQ(h.count(QStringLiteral("<h2>")), 2);
    EXPECT_TRUE(h.contains(QStringLiteral("<h2>Segunda</h2>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<h2>Terceira &lt;vazia&gt;</h2>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<table class=\"comgrupo\">"))) << "a group field was set";
    EXPECT_FALSE(h.contains(QStringLiteral("class=\"grp\"")));
    EXPECT_FALSE(h.contains(QStringLiteral("class=\"sub\"")));
    EXPECT_TRUE(h.contains(QStringLiteral("<tfoot><tr><td class=\"dir\" data-l=\"TOTAL Valor\">1.244,76</td><td></td></tr></tfoot>")))
        << "a totalled first column carries no TOTAL label";
    // With no group formed the footer counts records, instead of the documents and items of a
    // grouped report.
    EXPECT_TRUE(h.contains(QStringLiteral("4 registro(s)")));

    TRelatorioHtml vazio(QStringLiteral("Sem linhas"), QString());
    vazio.AddColuna(QStringLiteral("Item"), QStringLiteral("ITEM"));
    TTabelaMemoria zero({QStringLiteral("ITEM")});
    vazio.CarregarDataset(zero);
    EXPECT_FALSE(vazio.EsperaAberta()) << "closed as soon as the empty result was loaded";
    const QString hv = vazio.MontaHtml();
    EXPECT_TRUE(hv.contains(QStringLiteral("0 registro(s)")));
    EXPECT_TRUE(hv.contains(QStringLiteral("<thead><tr><th>Item</th></tr></thead><tbody>\r\n</tbody>")));
}

TEST(RelatorioHtml, WritesUtf8WithBomAndCrlfUnderTheProgramFolder)
{
    // The folder has to be set before GerarArquivo, because the path of the written file starts
    // from it.
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("relatorio_arquivo")));
    TRelatorioHtml r(QStringLiteral("Relação de Vendas"), QStringLiteral("Sub"));
    r.Agora = QDateTime(QDate(2026, 1, 15), QTime(14, 30, 5));
    r.AddColuna(QStringLiteral("Item"), QStringLiteral("ITEM"));
    TTabelaMemoria t = vendas();
    r.CarregarDataset(t);
    const QString caminho = r.GerarArquivo();
    EXPECT_EQ(caminho, TLog::PastaPrograma() + QStringLiteral("Relatorio/html/Rela_o_de_Vendas20260115_143005.html"));
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // The three bytes are the UTF-8 byte order mark and must come first in the file, directly
    // before the doctype.
    EXPECT_TRUE(b.startsWith("\xEF\xBB\xBF<!DOCTYPE html>"));
    // Each \r\n contains one \n, so equal counts mean that no line ends in a bare \n.
    EXPECT_EQ(b.count("\n"), b.count("\r\n"));
    EXPECT_TRUE(b.contains(QStringLiteral("Lápis").toUtf8()));
}
