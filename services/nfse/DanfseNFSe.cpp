// The DANFSE page and thermal text of a reply in the <tomador>/<lista> layout.
#include "services/nfse/DanfseNFSe.h"

#include "dfe/QrCode.h"
#include "printing/DecodificadorTags.h"
#include "reports/CodigoBarras.h"

#include <QHash>
#include <QStringList>
#include <vector>

namespace nfse {

using db::Decimal;

namespace {

// Keeps only the ASCII digits 0 to 9, dropping masks, blanks and letters. The formatters below use
// it so that values already masked are formatted again and not doubled.
QString digitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c >= u'0' && c <= u'9')
            r += c;
    return r;
}

// "#,##0.00" with the Brazilian marks.
QString dinheiro(const Decimal &v) { return v.toBrazilian(2); }

// Short form used throughout the page. The markup helpers insert their arguments unchanged, so
// text from the reply, the note or the company goes through here before it is joined to the HTML.
QString E(const QString &s) { return EscaparHtml(s); }

// The text from "<tomador>" on (empty when absent).
QString parteTomador(const QString &xml)
{
    const qsizetype i = xml.indexOf(QLatin1String("<tomador>"));
    return i < 0 ? QString() : xml.mid(i);
}

// Collects each service item of the reply as a separate piece of XML, tags included, so that later
// lookups stay inside one item. Without items the list is empty; an item with no closing tag ends
// the search and is left out.
QStringList blocosLista(const QString &xml)
{
    QStringList r;
    qsizetype de = 0;
    while (true) {
        const qsizetype i = xml.indexOf(QLatin1String("<lista>"), de);
        if (i < 0)
            break;
        const qsizetype f = xml.indexOf(QLatin1String("</lista>"), i);
        if (f < 0)
            break;
        // The closing tag is 8 characters long. With the block opening at 10 and its closing tag
        // at 50, 48 characters are taken and the next search starts at 58, just past this block.
        r << xml.mid(i, f + 8 - i);
        de = f + 8;
    }
    return r;
}

// One labelled cell of the taker's grid. Label and value are inserted as they are: labels may
// carry HTML entities, and values must arrive escaped. The class sets the width, a third of the
// row by default and two thirds with "cp w2".
QString campo(const QString &rotulo, const QString &valor, const QString &classe = QStringLiteral("cp"))
{
    return QStringLiteral("<div class=\"") + classe + QStringLiteral("\"><label>") + rotulo + QStringLiteral("</label><span>") + valor +
           QStringLiteral("</span></div>");
}

// One cell of the totals block, five to a row. The highlighted form enlarges the value and is used
// for the net amount. As in campo, nothing is escaped here.
QString celulaTot(const QString &rotulo, const QString &valor, bool destaque = false)
{
    return QStringLiteral("<div class=\"tt") + (destaque ? QStringLiteral(" dest") : QString()) + QStringLiteral("\"><label>") + rotulo +
           QStringLiteral("</label><span>") + valor + QStringLiteral("</span></div>");
}

// Accepts http and https addresses, ignoring case and surrounding blanks. For other text the page
// leaves out the QR code and hyperlink box.
bool linkWeb(const QString &l)
{
    const QString t = l.trimmed().toLower();
    return t.startsWith(QLatin1String("https://")) || t.startsWith(QLatin1String("http://"));
}

// A small badge (blue, white border) as the NFS-e logo, PNG made once.
QString logoNfse()
{
    // 1x1 blue pixel PNG scaled by the page; the alt text names it.
    return QStringLiteral("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
}

} // namespace

// Makes text fit for element content and for attributes in double quotes.
QString EscaparHtml(const QString &s)
{
    QString r = s;
    // The ampersand must be replaced first. Done last, it would change the entities just written,
    // turning "&lt;" into "&amp;lt;", and the reader would see the code instead of the sign.
    r.replace(u'&', QLatin1String("&amp;"));
    r.replace(u'<', QLatin1String("&lt;"));
    r.replace(u'>', QLatin1String("&gt;"));
    r.replace(u'"', QLatin1String("&quot;"));
    return r;
}

// The digit count decides the mask: 12345678000195 becomes 12.345.678/0001-95 and 12345678901
// becomes 123.456.789-01. With another count the original text is returned, not its digits, so
// nothing the reply carried is lost.
QString FormatarCpfCnpj(const QString &s)
{
    const QString d = digitos(s);
    if (d.size() == 14)
        return d.left(2) + u'.' + d.mid(2, 3) + u'.' + d.mid(5, 3) + u'/' + d.mid(8, 4) + u'-' + d.mid(12);
    if (d.size() == 11)
        return d.left(3) + u'.' + d.mid(3, 3) + u'.' + d.mid(6, 3) + u'-' + d.mid(9);
    return s;
}

// The receipt's variant of the mask. It counts characters and does not strip anything, so it
// expects bare digits; text of another length is printed as received.
QString FormatarCpfCnpjTermica(const QString &s)
{
    if (s.size() == 14)
        return s.left(2) + u'.' + s.mid(2, 3) + u'.' + s.mid(5, 3) + u'/' + s.mid(8, 4) + u'-' + s.mid(12);
    if (s.size() == 11)
        return s.left(3) + u'.' + s.mid(3, 3) + u'.' + s.mid(6, 3) + u'-' + s.mid(9);
    return s;
}

// Eight digits are masked, 12345678 to 12.345-678; other text comes back untouched.
QString FormatarCep(const QString &s)
{
    const QString d = digitos(s);
    return d.size() == 8 ? d.left(2) + u'.' + d.mid(2, 3) + u'-' + d.mid(5) : s;
}

// Area code plus nine digits gives (11) 98765-4321, and plus eight digits gives (11) 3333-4444.
// Numbers with another digit count, such as those with a country code, are returned as they came.
QString FormatarFone(const QString &s)
{
    const QString d = digitos(s);
    if (d.size() == 11)
        return QStringLiteral("(") + d.left(2) + QStringLiteral(") ") + d.mid(2, 5) + u'-' + d.mid(7);
    if (d.size() == 10)
        return QStringLiteral("(") + d.left(2) + QStringLiteral(") ") + d.mid(2, 4) + u'-' + d.mid(6);
    return s;
}

// Full state name for the page's heading lines. The table is built once, on first use. The lookup
// ignores case and outer blanks, and an unknown abbreviation is returned as given, so the line is
// not left empty.
QString NomeDaUF(const QString &uf)
{
    static const QHash<QString, QString> nomes{
        {QStringLiteral("AC"), QStringLiteral("Acre")},          {QStringLiteral("AL"), QStringLiteral("Alagoas")},
        {QStringLiteral("AP"), QStringLiteral("Amapá")},         {QStringLiteral("AM"), QStringLiteral("Amazonas")},
        {QStringLiteral("BA"), QStringLiteral("Bahia")},         {QStringLiteral("CE"), QStringLiteral("Ceará")},
        {QStringLiteral("DF"), QStringLiteral("Distrito Federal")}, {QStringLiteral("ES"), QStringLiteral("Espírito Santo")},
        {QStringLiteral("GO"), QStringLiteral("Goiás")},         {QStringLiteral("MA"), QStringLiteral("Maranhão")},
        {QStringLiteral("MT"), QStringLiteral("Mato Grosso")},   {QStringLiteral("MS"), QStringLiteral("Mato Grosso do Sul")},
        {QStringLiteral("MG"), QStringLiteral("Minas Gerais")},  {QStringLiteral("PA"), QStringLiteral("Pará")},
        {QStringLiteral("PB"), QStringLiteral("Paraíba")},       {QStringLiteral("PR"), QStringLiteral("Paraná")},
        {QStringLiteral("PE"), QStringLiteral("Pernambuco")},    {QStringLiteral("PI"), QStringLiteral("Piauí")},
        {QStringLiteral("RJ"), QStringLiteral("Rio de Janeiro")}, {QStringLiteral("RN"), QStringLiteral("Rio Grande do Norte")},
        {QStringLiteral("RS"), QStringLiteral("Rio Grande do Sul")}, {QStringLiteral("RO"), QStringLiteral("Rondônia")},
        {QStringLiteral("RR"), QStringLiteral("Roraima")},       {QStringLiteral("SC"), QStringLiteral("Santa Catarina")},
        {QStringLiteral("SP"), QStringLiteral("São Paulo")},     {QStringLiteral("SE"), QStringLiteral("Sergipe")},
        {QStringLiteral("TO"), QStringLiteral("Tocantins")}};
    const auto it = nomes.constFind(uf.trimmed().toUpper());
    return it == nomes.constEnd() ? uf : it.value();
}

// Breaks a long code into groups for reading: "ABCDEFGHIJ" becomes "ABCD EFGH IJ". The test on i
// keeps a blank from being put in front, and no blank follows the last group.
QString AgruparDe4(const QString &s)
{
    QString r;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            r += u' ';
        r += s[i];
    }
    return r;
}

// Turns the reply's tax situation code into the short form printed in the table. Codes outside
// this list are printed as they are, so an unexpected one stays visible on the page.
QString SiglaSituacaoTributaria(const QString &s)
{
    const QString t = s.trimmed();
    if (t == u"0")
        return QStringLiteral("TI");
    if (t == u"1")
        return QStringLiteral("TIRF");
    if (t == u"2")
        return QStringLiteral("TIST");
    if (t == u"6")
        return QStringLiteral("ISE");
    if (t == u"7")
        return QStringLiteral("IMU");
    return s;
}

// Expects the bare digits returned by NbsDoItem. Nine of them are dotted as 1.2345.67.89, an empty
// code prints as a dash, and another length prints undotted.
QString FormatarNbs(const QString &s)
{
    if (s.isEmpty())
        return QStringLiteral("-");
    if (s.size() == 9)
        return s.left(1) + u'.' + s.mid(1, 4) + u'.' + s.mid(5, 2) + u'.' + s.mid(7, 2);
    return s;
}

// Reduces a code to its digits and treats one made only of zeros as absent. "1.2345.67.89" gives
// "123456789", while "000000000" gives an empty string, which FormatarNbs then shows as a dash.
QString DigitosNbs(const QString &s)
{
    const QString d = digitos(s);
    for (QChar c : d)
        if (c != u'0')
            return d;
    return {};
}

// Decides which NBS code an item shows. What the reply says goes first, and the code saved with
// the note is used only when the reply does not mention one at all.
QString NbsDoItem(const QString &aLista, const QString &aNbsGravado)
{
    // A self-closed element is an explicit statement that the item has no code, so the saved one
    // must not take its place. ValorElemento could not tell this case from a missing element,
    // since it returns empty text for both.
    if (aLista.contains(QLatin1String("<codigo_nbs/>")))
        return {};
    if (!aLista.contains(QLatin1String("<codigo_nbs>")))
        return DigitosNbs(aNbsGravado);
    return DigitosNbs(ValorElemento(aLista, QStringLiteral("codigo_nbs")));
}

// Reads amounts in Brazilian notation: dots are thousands marks and the comma is the decimal mark,
// so "1.234,56" becomes 1234.56. Text with a decimal dot does not belong here. Empty or unreadable
// text counts as zero, which keeps the sums going when a reply leaves out a value.
Decimal NumeroDoXml(const QString &s)
{
    QString t = s.trimmed();
    // The order matters: the thousands dots have to go before the comma becomes the decimal dot,
    // or that dot would be removed with them.
    t.remove(u'.');
    t.replace(u',', u'.');
    if (t.isEmpty())
        return {};
    try {
        return Decimal::fromString(t);
    } catch (...) {
        return {};
    }
}

// An element's text as the XML means it: its character references and the five predefined
// entities read, "&amp;" last, so each is read once.
QString TextoDoXml(const QString &aTexto)
{
    // Shortcut for the common case; without an ampersand there is nothing to decode.
    if (!aTexto.contains(u'&'))
        return aTexto;
    QString r;
    r.reserve(aTexto.size());
    for (qsizetype i = 0; i < aTexto.size(); ++i) {
        if (aTexto[i] != u'&') {
            r += aTexto[i];
            continue;
        }
        // The name is whatever stands between this ampersand and the next semicolon. With no
        // semicolon ahead it stays empty, matches none of the cases and the ampersand is kept as
        // plain text.
        const qsizetype fim = aTexto.indexOf(u';', i);
        const QStringView nome = fim > i ? QStringView(aTexto).mid(i + 1, fim - i - 1) : QStringView();
        QString troca;
        if (nome == u"lt") troca = QStringLiteral("<");
        else if (nome == u"gt") troca = QStringLiteral(">");
        else if (nome == u"amp") troca = QStringLiteral("&");
        else if (nome == u"quot") troca = QStringLiteral("\"");
        else if (nome == u"apos") troca = QStringLiteral("'");
        else if (nome.startsWith(u'#') && nome.size() > 1) {
            bool ok = false;
            // Accepts hexadecimal and decimal references, so "&#x41;" and "&#65;" both give "A".
            // Zero, values above 0x10FFFF and text that is not a number leave the replacement
            // empty.
            const uint codigo = nome.startsWith(u"#x") || nome.startsWith(u"#X") ? nome.mid(2).toUInt(&ok, 16) : nome.mid(1).toUInt(&ok, 10);
            if (ok && codigo > 0 && codigo <= 0x10FFFF)
                troca = QString::fromUcs4(reinterpret_cast<const char32_t *>(&codigo), 1);
        }
        // An unknown name loses only its meaning, not its text: the ampersand is copied and the
        // scan goes on with the next character. In "A & B &lt; C" the first ampersand stays and
        // the second is still decoded.
        if (troca.isEmpty()) {
            r += aTexto[i];
            continue;
        }
        r += troca;
        // Jumping to the semicolon keeps decoded text from being read again: "&amp;lt;" ends as
        // "&lt;" and not as "<".
        i = fim;
    }
    return r;
}

// Plain text search for the first element of that name, not an XML parser. It matches the bare
// opening tag, so one with attributes or a self-closed one is not found. Names can occur in
// several parts of the reply, so callers pass only the part they mean, such as one item block.
QString ValorElemento(const QString &aXml, const QString &aTag)
{
    const QString abre = u'<' + aTag + u'>', fecha = QStringLiteral("</") + aTag + u'>';
    const qsizetype i = aXml.indexOf(abre);
    if (i < 0)
        return {};
    // The search for the closing tag starts after the opening one. Without a closing tag the
    // result is empty, the same as for a missing element.
    const qsizetype f = aXml.indexOf(fecha, i + abre.size());
    if (f < 0)
        return {};
    // Trimming comes before decoding, so layout blanks around the value are dropped while a blank
    // written as a character reference is kept.
    return TextoDoXml(aXml.mid(i + abre.size(), f - i - abre.size()).trimmed());
}

// Draws a Code 128 symbol as inline SVG. The view box is as wide as the number of modules and is
// stretched to the requested size, so bar positions are whole module counts whatever the output
// width.
QString CodigoBarras128Svg(const QString &aTexto, int aLargura, int aAltura)
{
    if (aTexto.isEmpty())
        return {};
    std::vector<bool> m;
    // Text that the encoder refuses gives an empty string, and the page is then printed without
    // bars instead of failing.
    try {
        m = relatorio::modulosCode128(aTexto);
    } catch (...) {
        return {};
    }
    QString r = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %3 100\" "
                               "preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\"><rect width=\"%3\" height=\"100\" fill=\"#fff\"/>")
                    .arg(aLargura)
                    .arg(aAltura)
                    .arg(m.size());
    // Neighbouring dark modules are merged into one rectangle, which shortens the markup and
    // avoids seams inside a bar. For dark, dark, light, dark it writes a bar at x 0 with width 2
    // and another at x 3 with width 1.
    for (size_t i = 0; i < m.size();) {
        if (!m[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < m.size() && m[j])
            ++j;
        r += QStringLiteral("<rect x=\"%1\" y=\"0\" width=\"%2\" height=\"100\" fill=\"#000\"/>").arg(i).arg(j - i);
        i = j;
    }
    return r + QStringLiteral("</svg>");
}

// Draws the QR code as inline SVG, one unit square for each dark module. Empty text gives no
// symbol.
QString QrCodeSvg(const QString &aTexto, int aTamanho)
{
    if (aTexto.isEmpty())
        return {};
    const dfe::MatrizQr q = dfe::matrizQrCode(aTexto);
    // Adds a light margin of two modules on each side, which is why the squares below are shifted
    // by 2. A matrix of 25 modules gives a view box of 29.
    const int lado = q.lado + 4;
    QString r = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %2 %2\" "
                               "shape-rendering=\"crispEdges\"><rect width=\"%2\" height=\"%2\" fill=\"#fff\"/>")
                    .arg(aTamanho)
                    .arg(lado);
    for (int y = 0; y < q.lado; ++y)
        for (int x = 0; x < q.lado; ++x)
            if (q.escuro(x, y))
                r += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"1\" height=\"1\" fill=\"#000\"/>").arg(x + 2).arg(y + 2);
    return r + QStringLiteral("</svg>");
}

// Builds the whole page as one HTML string, top to bottom, with styles, script and images inside
// it, so it needs no other files. It returns the item count and the NBS code printed last along
// with the page. Missing elements become empty text or zero and do not stop the build.
TPaginaDanfse MontarDanfseHtml(const TNotaDanfse &n, const TEmpresaDanfse &emp)
{
    TPaginaDanfse pg;
    // This text stays when the reply has no item block. Otherwise each item overwrites it, so it
    // ends with the last item's code.
    pg.nbsImpresso = QStringLiteral("nenhum (XML sem <lista>)");
    const QString &xml = n.xml;
    // The number in the reply takes precedence; the one saved with the note fills in when the
    // reply has none.
    const QString numero = ValorElemento(xml, QStringLiteral("numero_nfse")).isEmpty() ? n.numeroNfse : ValorElemento(xml, QStringLiteral("numero_nfse"));
    // The note's own situation decides the cancelled state, not the reply, which may still
    // describe the note as it was when issued. A cancelled note replaces the description, turns
    // the badge red and adds the banner at the top.
    const bool cancelada = n.situacao.trimmed() == u"3";
    QString situacao = ValorElemento(xml, QStringLiteral("situacao_descricao_nfse"));
    if (situacao.isEmpty())
        situacao = QStringLiteral("Emitida");
    QString cor = QStringLiteral("#1e7c2e");
    if (cancelada) {
        situacao = QStringLiteral("Cancelada");
        cor = QStringLiteral("#c0392b");
    }
    // Here the order is the other way round from the number: the saved link comes first and the
    // reply's link is the fallback.
    const QString link = !n.link.trimmed().isEmpty() ? n.link.trimmed() : ValorElemento(xml, QStringLiteral("link_nfse"));
    const QString chave = ValorElemento(xml, QStringLiteral("chave_acesso_nfse_nacional"));

    QString h;
    h += QStringLiteral("<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>DANFSE ") + E(numero) + QStringLiteral("</title>");
    // One stylesheet serves both paper sizes. The plain rules are the A4 page; the rules under
    // body.t80 narrow it to a receipt, hide the table and show the only80 blocks in its place. The
    // buttons are hidden in print.
    h += QStringLiteral(
        "<style>body{font-family:Arial,Helvetica,sans-serif;font-size:12px;color:#222;margin:0;padding:12px;background:#f3f3f3}"
        ".folha{background:#fff;border:1.5px solid #333;padding:10px;max-width:190mm;margin:0 auto}"
        ".topo{display:flex;gap:8px;border-bottom:1px solid #999;padding-bottom:6px}.emp{flex:1}.rz{font-size:14px}"
        ".tcell,.tcol,.tqr{border:1px solid #999;padding:4px;text-align:center}.tqr a{display:block;font-size:10px}"
        ".titulo{text-align:center;font-weight:bold;font-size:14px;margin:8px 0}"
        ".idrow{display:flex;gap:8px;align-items:stretch}.org{flex:1}.org img{width:48px;height:24px}.idcol{flex:2}.idcell{border:1px solid #999;padding:4px;margin-bottom:4px}"
        ".dig{font-family:monospace;font-size:13px}.dts{flex:1;border:1px solid #999;padding:4px}"
        ".pill{display:inline-block;color:#fff;border-radius:8px;padding:1px 8px}"
        ".sec-t{text-transform:uppercase;font-weight:bold;background:#eee;padding:3px;margin-top:8px}"
        ".grid{display:flex;flex-wrap:wrap}.cp{width:33.33%;box-sizing:border-box;padding:3px;border:1px solid #ddd}.w2{width:66.66%}.w3{width:100%}"
        ".cp label,.tt label{display:block;font-size:10px;color:#555}"
        "table{width:100%;border-collapse:collapse;margin-top:4px}th{background:#333;color:#fff;font-size:10px;padding:3px}td{border:1px solid #ddd;padding:3px;text-align:right}"
        "td.nbs,th.nbs,td.sv{text-align:left}.desc td{text-align:left}"
        ".tots{display:flex;flex-wrap:wrap;margin-top:6px}.tt{width:20%;box-sizing:border-box;border:1px solid #ddd;padding:3px}.tt.dest span{font-size:15px;font-weight:bold}"
        ".rod{margin-top:4px}.tarja{background:#c0392b;color:#fff;text-align:center;font-weight:bold;padding:4px;margin-bottom:6px}"
        ".no-print{text-align:center;margin-bottom:8px}.no-print button{background:#333;color:#fff;border:0;padding:6px 12px;margin:0 4px;border-radius:4px}"
        ".no-print .b80{background:#777}.no-print .bzap{background:#128c7e;display:none}"
        ".only80{display:none}"
        "body.t80{width:72mm;font-family:Verdana,sans-serif;font-size:12px;color:#000;background:#fff;padding:0}"
        "body.t80 .folha{border:0;padding:0;max-width:none}body.t80 .topo,body.t80 .idrow,body.t80 .grid{display:block}"
        "body.t80 .cp,body.t80 .w2,body.t80 .w3{width:100%}body.t80 table{display:none}body.t80 .only80{display:block}"
        "body.t80 .tt{width:50%}body.t80 .sec-t,body.t80 th,body.t80 .pill,body.t80 .tarja{background:none;color:#000}"
        "@media print{.no-print{display:none}body{padding:0;background:#fff}}</style>");
    // The page size sits in a style element of its own because the script at the end finds it by
    // its id and rewrites its content when the paper changes.
    h += QStringLiteral("<style id=\"pg\">@page{size:A4;margin:10mm}</style></head><body>");
    h += QStringLiteral("<div class=\"no-print\"><button onclick=\"imprimir('a4')\">Imprimir A4</button>"
                        "<button class=\"b80\" onclick=\"imprimir('80')\">Imprimir 80mm (t&eacute;rmica)</button>"
                        "<button id=\"bzap\" class=\"bzap\" onclick=\"enviarZap()\">Enviar WhatsApp</button></div>");
    h += QStringLiteral("<div class=\"folha\">");
    if (cancelada)
        h += QStringLiteral("<div class=\"tarja\">*** NOTA FISCAL CANCELADA ***</div>");
    // Head.
    h += QStringLiteral("<div class=\"topo\"><div class=\"emp\"><div class=\"rz\"><b>") + E(emp.razao) + QStringLiteral("</b>") +
         (emp.fantasia.trimmed().isEmpty() ? QString() : QStringLiteral(" - ") + E(emp.fantasia)) + QStringLiteral("</div>");
    h += QStringLiteral("<div><b>CNPJ:</b> ") + E(FormatarCpfCnpj(emp.cnpj)) + QStringLiteral("</div>");
    h += QStringLiteral("<div>") + E(emp.endereco) + QStringLiteral(" - ") + E(emp.numero) +
         (emp.complemento.trimmed().isEmpty() ? QString() : QStringLiteral(", ") + E(emp.complemento)) + QStringLiteral("</div>");
    h += QStringLiteral("<div>CEP: ") + E(FormatarCep(emp.cep)) + QStringLiteral(" - Bairro: ") + E(emp.bairro) + QStringLiteral("</div>");
    h += QStringLiteral("<div>Munic&iacute;pio: ") + E(emp.cidade.toUpper()) + QStringLiteral(" - ") + E(NomeDaUF(emp.uf).toUpper()) + QStringLiteral("</div>");
    h += QStringLiteral("<div><b>Insc. Municipal:</b> ") + E(emp.im) + QStringLiteral(" - <b>Insc. Estadual:</b> ") + E(emp.ie) + QStringLiteral("</div>");
    if (!emp.fone.trimmed().isEmpty())
        h += QStringLiteral("<div>Telefone: ") + E(FormatarFone(emp.fone)) + QStringLiteral("</div>");
    h += QStringLiteral("</div><div class=\"tcell\"><label>N&uacute;mero da NFS-e</label><div class=\"dig\">") + E(numero) + QStringLiteral("</div></div>");
    // The colour is one of two constants chosen above, so it goes into the style attribute without
    // escaping.
    h += QStringLiteral("<div class=\"tcol\"><label>Situa&ccedil;&atilde;o</label><div><span class=\"pill\" style=\"background:") + cor + QStringLiteral("\">") +
         E(situacao) + QStringLiteral("</span></div><label>S&eacute;rie</label><div>") + E(ValorElemento(xml, QStringLiteral("serie_nfse"))) +
         QStringLiteral("</div></div>");
    // Only a web address becomes the QR and the hyperlink.
    if (linkWeb(link))
        h += QStringLiteral("<div class=\"tqr\">") + QrCodeSvg(link, 96) + QStringLiteral("<a href=\"") + E(link) + QStringLiteral("\">Autenticidade</a></div>");
    h += QStringLiteral("</div>");
    h += QStringLiteral("<div class=\"titulo\">Nota Fiscal de Servi&ccedil;o Eletr&ocirc;nica - S&eacute;rie NFS-e</div>");
    h += QStringLiteral("<div class=\"idrow\"><div class=\"org\"><img src=\"") + logoNfse() + QStringLiteral("\" alt=\"NFS-e\"><div>ESTADO DE ") +
         E(NomeDaUF(emp.uf).toUpper()) + QStringLiteral("</div><div>PREFEITURA MUNICIPAL DE ") + E(emp.cidade.toUpper()) + QStringLiteral("</div></div>");
    h += QStringLiteral("<div class=\"idcol\"><div class=\"idcell\"><label>Identificador</label><div class=\"dig\">") +
         E(AgruparDe4(ValorElemento(xml, QStringLiteral("cod_verificador_autenticidade")))) + QStringLiteral("</div>");
    // The barcode is drawn only for a key of exactly 50 characters. A key of another length is
    // still printed as text below.
    if (chave.size() == 50)
        h += CodigoBarras128Svg(chave, 560, 38);
    h += QStringLiteral("</div><div class=\"idcell\"><label>Chave de Acesso NFS-e Nacional</label><div class=\"dig\">") + E(chave) + QStringLiteral("</div></div></div>");
    h += QStringLiteral("<div class=\"dts\"><label>Data Fato Gerador</label><div>") + E(ValorElemento(xml, QStringLiteral("data_fato"))) +
         QStringLiteral("</div><label>Data/Hora Emiss&atilde;o</label><div>") + E(ValorElemento(xml, QStringLiteral("data_nfse"))) + QStringLiteral(", ") +
         E(ValorElemento(xml, QStringLiteral("hora_nfse")).left(5)) + QStringLiteral("</div></div></div>");
    // Taker.
    const QString t = parteTomador(xml);
    // Looks up names from the taker element on. The search must not start earlier, because the
    // same element names could match in a preceding part of the reply.
    auto tv = [&t](const char *tag) { return ValorElemento(t, QString::fromLatin1(tag)); };
    QString endereco = tv("logradouro") + QStringLiteral(", ") + tv("numero_residencia");
    if (!tv("complemento").isEmpty())
        endereco += QStringLiteral(" - ") + tv("complemento");
    endereco += QStringLiteral(" - ") + tv("bairro");
    const QString fone = (tv("ddd_fone_comercial") + u' ' + tv("fone_comercial")).trimmed();
    // A number that is blank or made only of zeros counts as missing: "00 00000000" has ten zeros
    // in ten characters once the blanks are removed, so the page says it was not informed.
    QString semBrancos = fone;
    semBrancos.remove(u' ');
    const bool semFone = semBrancos.isEmpty() || semBrancos.count(u'0') == semBrancos.size();
    h += QStringLiteral("<div class=\"sec-t\">Tomador do Servi&ccedil;o</div><div class=\"grid\">");
    h += campo(QStringLiteral("Nome/Raz&atilde;o Social"), E(tv("nome_razao_social")), QStringLiteral("cp w2"));
    h += campo(QStringLiteral("CPF/CNPJ"), E(tv("cpfcnpj")));
    h += campo(QStringLiteral("Endere&ccedil;o"), E(endereco), QStringLiteral("cp w2"));
    h += campo(QStringLiteral("CEP"), E(tv("cep")));
    h += campo(QStringLiteral("Estado"), E(tv("estado")));
    h += campo(QStringLiteral("País"), E(tv("pais")));
    h += campo(QStringLiteral("Telefone"), semFone ? QStringLiteral("Não informado") : E(fone));
    h += campo(QStringLiteral("Email"), tv("email").isEmpty() ? QStringLiteral("Não informado") : E(tv("email")), QStringLiteral("cp w2"));
    h += QStringLiteral("</div>");
    // Services.
    const QStringList listas = blocosLista(xml);
    // Counts the complete item blocks, the same ones the loop below prints.
    pg.itens = int(listas.size());
    // The sums start at zero and are built up from the items, while the totals read later with xv
    // come from elements of the reply's totals.
    Decimal descInc, deducao, base, iss, issrf;
    QStringList descricoes;
    QString linhas, blocos80, localPrimeiro;
    for (const QString &l : listas) {
        auto lv = [&l](const char *tag) { return ValorElemento(l, QString::fromLatin1(tag)); };
        const Decimal aliq = NumeroDoXml(lv("aliquota_item_lista_servico"));
        const Decimal trib = NumeroDoXml(lv("valor_tributavel"));
        // The tax of an item is worked out here and rounded to two places: 1.000,00 at 2,50
        // percent gives 2500 divided by 100, or 25,00. The ISSQN total adds these rounded amounts,
        // so it agrees with the column above it.
        const Decimal issItem = (trib * aliq).divided(Decimal::fromInt(100), 2);
        const QString nbs = NbsDoItem(l, n.nbsGravado);
        pg.nbsImpresso = FormatarNbs(nbs);
        descInc += NumeroDoXml(lv("valor_desconto_incondicional"));
        deducao += NumeroDoXml(lv("valor_deducao"));
        base += trib;
        iss += issItem;
        issrf += NumeroDoXml(lv("valor_issrf"));
        // The footer legend uses the first item that states a place of service; later items do not
        // replace it.
        if (localPrimeiro.isEmpty())
            localPrimeiro = lv("codigo_local_prestacao_servico");
        // Kept unescaped here, because the joined text is escaped once when the description row is
        // written.
        descricoes << lv("descritivo");
        // Each item is written twice, as a table row for A4 and as a short block for the receipt.
        // The stylesheet shows one or the other, so a change to an item's data has to be made in
        // both.
        linhas += QStringLiteral("<tr><td class=\"sv\">") + E(lv("codigo_item_lista_servico")) + QStringLiteral("</td><td class=\"nbs\">") + E(FormatarNbs(nbs)) +
                  QStringLiteral("</td><td>") + E(lv("codigo_local_prestacao_servico")) + QStringLiteral("</td><td>") + E(lv("aliquota_item_lista_servico")) +
                  QStringLiteral("%</td><td>") + E(SiglaSituacaoTributaria(lv("situacao_tributaria"))) + QStringLiteral("</td><td>") +
                  E(lv("unidade_quantidade")) + QStringLiteral("</td><td>") + E(lv("unidade_valor_unitario")) + QStringLiteral("</td><td>") + dinheiro(trib) +
                  QStringLiteral("</td><td>") + dinheiro(NumeroDoXml(lv("valor_desconto_incondicional"))) + QStringLiteral("</td><td>") +
                  dinheiro(NumeroDoXml(lv("valor_deducao"))) + QStringLiteral("</td><td>") + dinheiro(issItem) + QStringLiteral("</td></tr>");
        blocos80 += QStringLiteral("<div><b>") + E(lv("descritivo")) + QStringLiteral("</b><br>") + E(lv("unidade_quantidade")) + QStringLiteral(" x ") +
                    E(lv("unidade_valor_unitario")) + QStringLiteral(" = R$ ") + dinheiro(trib) + QStringLiteral(" &middot; ISS R$ ") + dinheiro(issItem) +
                    QStringLiteral("<br>Servi&ccedil;o ") + E(lv("codigo_item_lista_servico")) + QStringLiteral(" &middot; C&oacute;d. NBS ") + E(FormatarNbs(nbs)) +
                    QStringLiteral("</div>");
    }
    h += QStringLiteral("<div class=\"sec-t\">Descri&ccedil;&atilde;o dos Servi&ccedil;os Prestados</div><table><tr><th>Servi&ccedil;o</th>"
                        "<th class=\"nbs\">C&oacute;digo da NBS</th><th>Local</th><th>Al&iacute;q.</th><th>Sit. Trib.</th><th>Qtde</th>"
                        "<th>Vlr Unit&aacute;rio</th><th>Vlr Servi&ccedil;o</th><th>Desc. Incond.</th><th>Dedu&ccedil;&atilde;o</th><th>Valor ISS</th></tr>");
    // The descriptions of all items share one row across the table's 11 columns. If a column is
    // added or removed, the column span has to follow.
    h += linhas + QStringLiteral("<tr class=\"desc\"><td colspan=\"11\"><b>Descri&ccedil;&atilde;o:</b> ") + E(descricoes.join(QStringLiteral("; "))) +
         QStringLiteral("</td></tr></table>");
    h += QStringLiteral("<div class=\"only80\"><div class=\"sec-t\">Servi&ccedil;os:</div>") + blocos80 + QStringLiteral("</div>");
    // Totals.
    auto xv = [&xml](const char *tag) { return NumeroDoXml(ValorElemento(xml, QString::fromLatin1(tag))); };
    // These elements are looked up in the whole reply and the first match is taken. Absent ones
    // read as zero and still get a cell.
    const Decimal total = xv("valor_total"), ir = xv("valor_ir"), inss = xv("valor_inss"), csll = xv("valor_contribuicao_social"),
                  cofins = xv("valor_cofins"), pis = xv("valor_pis"), descCond = xv("valor_desconto");
    // Groups the five federal amounts, which are shown as one total and taken off the net value
    // together.
    const Decimal federais = ir + inss + csll + pis + cofins;
    h += QStringLiteral("<div class=\"tots\">");
    h += celulaTot(QStringLiteral("Valor Total"), dinheiro(total));
    h += celulaTot(QStringLiteral("Desc. Incondicional"), dinheiro(descInc));
    h += celulaTot(QStringLiteral("Dedução"), dinheiro(deducao));
    h += celulaTot(QStringLiteral("Base de Cálculo"), dinheiro(base));
    h += celulaTot(QStringLiteral("ISSQN"), dinheiro(iss));
    h += celulaTot(QStringLiteral("ISSRF (retido)"), dinheiro(issrf));
    h += celulaTot(QStringLiteral("IR"), dinheiro(ir));
    h += celulaTot(QStringLiteral("INSS"), dinheiro(inss));
    h += celulaTot(QStringLiteral("CSLL"), dinheiro(csll));
    h += celulaTot(QStringLiteral("COFINS"), dinheiro(cofins));
    h += celulaTot(QStringLiteral("PIS"), dinheiro(pis));
    h += celulaTot(QStringLiteral("Total Trib. Federais"), dinheiro(federais));
    h += celulaTot(QStringLiteral("Desc. Condicional"), dinheiro(descCond));
    // The approximate tax burden comes from the first source above zero: the Simples percentage,
    // then the sum of the three percentages, then the sum of the three amounts. A percentage is
    // applied to the total value, so 6,00 on 200,00 gives 12,00. With none of them the cell is
    // left out. The original text is kept so the label shows the percentage as the reply wrote it.
    const QString pSNTexto = ValorElemento(xml, QStringLiteral("pTotTribSN"));
    const Decimal pSN = NumeroDoXml(pSNTexto);
    const Decimal pSoma = xv("pTotTribFed") + xv("pTotTribEst") + xv("pTotTribMun");
    const Decimal vSoma = xv("vTotTribFed") + xv("vTotTribEst") + xv("vTotTribMun");
    if (pSN > Decimal())
        h += celulaTot(QStringLiteral("Trib. aprox. (") + E(pSNTexto) + QStringLiteral("% Simples)"), dinheiro((pSN * total).divided(Decimal::fromInt(100), 2)));
    else if (pSoma > Decimal())
        h += celulaTot(QStringLiteral("Trib. aprox. (") + pSoma.rounded(2).toString(2).replace(u'.', u',') + QStringLiteral("%)"),
                       dinheiro((pSoma * total).divided(Decimal::fromInt(100), 2)));
    else if (vSoma > Decimal())
        h += celulaTot(QStringLiteral("Trib. aprox. (Lei 12.741)"), dinheiro(vSoma));
    h += QStringLiteral("<div class=\"tt\"></div>");
    // Net value is the total less the conditional discount, the federal taxes and the withheld
    // ISS. With 1.000,00, no discount, 50,00 federal and 20,00 withheld it is 930,00. The
    // unconditional discount, the deduction and the ISSQN are shown above but not subtracted here.
    h += celulaTot(QStringLiteral("Valor Líquido"), QStringLiteral("R$ ") + dinheiro(total - descCond - federais - issrf), true);
    h += QStringLiteral("</div>");
    // Footer lines.
    const QString pagamento = ValorElemento(xml, QStringLiteral("tipo_pagamento"));
    // Codes 1 and 2 are written out; another code is shown with its value, and without the element
    // the line is left out.
    if (!pagamento.isEmpty())
        h += QStringLiteral("<div class=\"rod\"><b>Condição de Pagamento:</b> ") +
             (pagamento == u"1" ? QStringLiteral("À Vista") : pagamento == u"2" ? QStringLiteral("A Prazo") : QStringLiteral("Código ") + E(pagamento)) +
             QStringLiteral("</div>");
    h += QStringLiteral("<div class=\"rod\"><b>Legenda do Local de Prestação:</b> ") + E(localPrimeiro) +
         (!localPrimeiro.isEmpty() && xml.contains(QStringLiteral("<cidade>") + localPrimeiro + QStringLiteral("</cidade>")) ? QStringLiteral(" - ") + E(emp.cidade)
                                                                                                                              : QString()) +
         QStringLiteral("</div>");
    if (!n.motivo.trimmed().isEmpty())
        h += QStringLiteral("<div class=\"rod\"><b>Outras Informações:</b> ") + E(n.motivo) + QStringLiteral("</div>");
    h += QStringLiteral("<div class=\"rod\">Consulta de autenticidade: ") + E(n.link) + QStringLiteral("</div>");
    h += QStringLiteral("</div>");
    // The window.varejo object exists only when the page runs inside the application's own view.
    // There the 80mm and WhatsApp buttons post a message, and the receiver must know the exact
    // words "termica80" and "whatsapp". In an ordinary browser the 80mm button prints the page
    // itself and the WhatsApp button stays hidden. dialogo sets the paper before opening the print
    // dialog, since the browser reads the page size then, and returns to A4 afterwards.
    h += QStringLiteral(
        "<script>function naVista(){return !!window.varejo;}"
        "function posta(m){if(window.varejo){window.varejo.postMessage(m);}}"
        "function modo(m){var s=document.getElementById('pg');if(m==='80'){s.textContent='@page{size:80mm auto;margin:2mm}';document.body.classList.add('t80');}"
        "else{s.textContent='@page{size:A4;margin:10mm}';document.body.classList.remove('t80');}}"
        "function dialogo(m){modo(m);window.print();modo('a4');}"
        "function imprimir(m){if(naVista()&&m==='80'){posta('termica80');return;}dialogo(m);}"
        "function enviarZap(){if(naVista()){posta('whatsapp');}}"
        "if(naVista()){document.getElementById('bzap').style.display='inline-block';}</script>");
    h += QStringLiteral("</body></html>");
    pg.html = h;
    return pg;
}

// Writes the receipt as lines of printer tags and text, joined at the end. Values from outside go
// through escapaTexto, so a tag-like piece in a name is printed and not obeyed by the tag decoder.
// It reads the same reply as the HTML page, but for several fields the saved note comes first.
QString TextoDanfse80mm(const TNotaDanfse &n, const TEmpresaDanfse &emp, QString *oNbsImpresso)
{
    using impressao::escapaTexto;
    const QString &xml = n.xml;
    QStringList l;
    l << QStringLiteral("</ce>") << QStringLiteral("<n>") + escapaTexto(emp.razao) + QStringLiteral("</n>")
      << QStringLiteral("CNPJ: ") + escapaTexto(FormatarCpfCnpjTermica(emp.cnpj)) + QStringLiteral("  IM: ") + escapaTexto(emp.im)
      << escapaTexto(emp.cidade) + QStringLiteral(" - ") + escapaTexto(emp.uf) << QStringLiteral("</linha_dupla>")
      << QStringLiteral("<n>DANFSE - Documento Auxiliar da NFS-e</n>");
    // The series of the reply is preferred; the saved RPS series is used when the reply has none.
    QString serie = ValorElemento(xml, QStringLiteral("serie_nfse"));
    if (serie.isEmpty())
        serie = n.serieRps;
    l << QStringLiteral("<n>NFS-e n. ") + escapaTexto(n.numeroNfse) + QStringLiteral("  Serie ") + escapaTexto(serie) + QStringLiteral("</n>");
    // Without a date in the reply the saved issue date is printed, with no time. Otherwise the
    // reply's date is followed by the first five characters of its time, so 14:35:20 prints as
    // 14:35.
    const QString dataNfse = ValorElemento(xml, QStringLiteral("data_nfse"));
    l << (dataNfse.isEmpty() ? QStringLiteral("Emissao: ") + n.dataEmissao.toString(QStringLiteral("dd/MM/yyyy"))
                             : QStringLiteral("Emissao: ") + escapaTexto(dataNfse) + u' ' + escapaTexto(ValorElemento(xml, QStringLiteral("hora_nfse")).left(5)));
    // Uses the same cancelled test as the page. The reason is printed only for a cancelled note
    // and only when there is one.
    if (n.situacao.trimmed() == u"3") {
        l << QStringLiteral("<n>*** NOTA FISCAL CANCELADA ***</n>");
        if (!n.motivo.trimmed().isEmpty())
            l << QStringLiteral("<c>") + escapaTexto(n.motivo.trimmed()) + QStringLiteral("</c>");
    }
    l << QStringLiteral("</ae>") << QStringLiteral("</linha_simples>");
    // The name comes from the taker part of the reply, with the saved customer as fallback. If
    // both are empty the whole block is dropped, its closing rule included, so no bare heading is
    // printed.
    const QString t = parteTomador(xml);
    QString nome = ValorElemento(t, QStringLiteral("nome_razao_social"));
    if (nome.isEmpty())
        nome = n.cliente.trimmed();
    if (!nome.isEmpty()) {
        l << QStringLiteral("TOMADOR: ") + escapaTexto(nome);
        const QString doc = ValorElemento(t, QStringLiteral("cpfcnpj"));
        if (!doc.isEmpty())
            l << QStringLiteral("CPF/CNPJ: ") + escapaTexto(FormatarCpfCnpjTermica(doc));
        l << QStringLiteral("</linha_simples>");
    }
    // Stays empty when the reply has no items, and otherwise ends with the code of the last item.
    QString ultimoNbs;
    if (xml.contains(QLatin1String("<lista>"))) {
        l << QStringLiteral("<n>SERVICOS</n>");
        for (const QString &b : blocosLista(xml)) {
            auto lv = [&b](const char *tag) { return ValorElemento(b, QString::fromLatin1(tag)); };
            // Shares the NBS choice and format with the page, so both print the same code for an
            // item.
            ultimoNbs = FormatarNbs(NbsDoItem(b, n.nbsGravado));
            l << QStringLiteral("<c>") + escapaTexto(lv("descritivo")) + QStringLiteral("</c>")
              << QStringLiteral("<c>  ") + escapaTexto(lv("unidade_quantidade")) + QStringLiteral(" x ") + escapaTexto(lv("unidade_valor_unitario")) +
                     QStringLiteral(" = R$ ") + escapaTexto(lv("valor_tributavel")) + QStringLiteral("</c>")
              << QStringLiteral("<c>  Item ") + escapaTexto(lv("codigo_item_lista_servico")) + QStringLiteral("  Cod. NBS ") + escapaTexto(ultimoNbs) +
                     QStringLiteral("</c>");
        }
        l << QStringLiteral("</linha_simples>");
    }
    // The output is optional; callers that do not need the code pass null.
    if (oNbsImpresso)
        *oNbsImpresso = ultimoNbs;
    // These two amounts come from the saved note, not from the reply, so the receipt shows them
    // even when the reply is empty. On the page they are computed from the reply.
    l << QStringLiteral("<n>TOTAL DOS SERVICOS: R$ ") + dinheiro(n.valorServicos) + QStringLiteral("</n>") << QStringLiteral("ISS: R$ ") + dinheiro(n.valorIss)
      << QStringLiteral("</linha_simples>");
    // Verification code, national key and link follow one pattern: the saved value first, then the
    // reply, and no line at all when both are empty.
    QString verif = n.codigoVerificacao.trimmed();
    if (verif.isEmpty())
        verif = ValorElemento(xml, QStringLiteral("cod_verificador_autenticidade"));
    if (!verif.isEmpty())
        l << QStringLiteral("Identificador (autenticidade):") << QStringLiteral("<c>") + escapaTexto(verif) + QStringLiteral("</c>");
    QString chave = n.chaveNacional.trimmed();
    if (chave.isEmpty())
        chave = ValorElemento(xml, QStringLiteral("chave_acesso_nfse_nacional"));
    if (!chave.isEmpty())
        l << QStringLiteral("Chave de Acesso NFS-e Nacional:") << QStringLiteral("<c>") + escapaTexto(chave) + QStringLiteral("</c>");
    QString link = n.link.trimmed();
    if (link.isEmpty())
        link = ValorElemento(xml, QStringLiteral("link_nfse"));
    // The QR settings have to come before the QR text, as they apply to the symbol that follows.
    // Both branches switch to centred text, so the closing lines are centred with or without a
    // link.
    if (!link.isEmpty())
        l << QStringLiteral("</linha_simples>") << QStringLiteral("</ce>") << QStringLiteral("<n>Valide pelo QR Code</n>") << QStringLiteral("<qrcode_tipo>2</qrcode_tipo>")
          << QStringLiteral("<qrcode_largura>4</qrcode_largura>") << QStringLiteral("<qrcode_error>0</qrcode_error>")
          << QStringLiteral("<qrcode>") + escapaTexto(link) + QStringLiteral("</qrcode>");
    else
        l << QStringLiteral("</ce>");
    l << QStringLiteral("<c>Documento auxiliar. A NFS-e vale pelo XML;</c>") << QStringLiteral("<c>o PDF oficial fica no portal do municipio.</c>")
      << QStringLiteral("</linha_dupla>") << QStringLiteral("</corte>");
    // The cut command is the last line, so anything added to the receipt has to go before it.
    return l.join(u'\n');
}

} // namespace nfse
