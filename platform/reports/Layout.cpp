/*
 * Turns an XML report template into laid-out pages, and writes a template back to XML. lerLayout
 * checks the text strictly and fills a Layout of bands and elements; compor hands that Layout and
 * the report's data to a Compositor, which walks the bands from top to bottom, breaks pages and
 * yields a Composicao of positioned items. Positions come from one running y, and the text of each
 * item from formatarValor. The total page count is known only at the end, so a marker stands in
 * for it until the last page is closed.
 */
#include "Layout.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace relatorio {

namespace {

// Reports the reader's current line, so it has to be called before the reader moves past the
// faulty element. Since it never returns, callers can use a failed lookup's iterator further down
// without an else.
[[noreturn]] void falhaModelo(const QXmlStreamReader &xml, const QString &motivo)
{
    throw ERelatorio(QStringLiteral("Modelo de relatório inválido (linha %1): %2")
                         .arg(xml.lineNumber()).arg(motivo));
}

double numero(const QXmlStreamReader &xml, const QXmlStreamAttributes &a, const QString &nome, double padrao)
{
    const QString t = a.value(nome).toString().trimmed();
    if (t.isEmpty())
        return padrao;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        falhaModelo(xml, QStringLiteral("atributo %1=\"%2\" não é um número").arg(nome, t));
    return v;
}

// An absent attribute and any word outside this list both count as no; nothing is reported.
bool simNao(const QXmlStreamAttributes &a, const QString &nome)
{
    const QString t = a.value(nome).toString().trimmed().toLower();
    return t == u"s" || t == u"sim" || t == u"true" || t == u"1";
}

Banda::Tipo tipoBanda(const QXmlStreamReader &xml, const QString &t)
{
    // Keys are in lower case because the lookup lowers the attribute first; a key with a capital
    // would never match. A new band type needs an entry here and in the table of escreverLayout.
    static const std::map<QString, Banda::Tipo> tipos = {
        {"titulo", Banda::Tipo::Titulo}, {"cabecalhopagina", Banda::Tipo::CabecalhoPagina},
        {"dados", Banda::Tipo::Dados}, {"cabecalhogrupo", Banda::Tipo::CabecalhoGrupo},
        {"rodapegrupo", Banda::Tipo::RodapeGrupo}, {"resumo", Banda::Tipo::Resumo},
        {"rodapepagina", Banda::Tipo::RodapePagina},
        {"cabecalhodados", Banda::Tipo::CabecalhoDados}, {"rodapedados", Banda::Tipo::RodapeDados}};
    const auto it = tipos.find(t.toLower());
    if (it == tipos.end())
        falhaModelo(xml, QStringLiteral("tipo de banda desconhecido \"%1\"").arg(t));
    return it->second;
}

// Works from general to specific: the named format gives a size, explicit largura and altura
// replace it, "margem" sets all four margins and the individual ones override that. For example
// margem="5" margemTopo="20" gives 20 at the top and 5 elsewhere.
void lerPagina(const QXmlStreamReader &xml, Layout &l)
{
    const auto a = xml.attributes();
    const QString formato = a.value(QStringLiteral("formato")).toString().trimmed().toLower();
    if (formato.isEmpty() || formato == u"a4") {
        l.largura = 210; l.altura = 297;
    } else if (formato == u"meia") {
        l.largura = 210; l.altura = 148.5;
    } else if (formato == u"bobina80") {
        // Height 0 means a continuous roll; Compositor then lays everything on a single page and
        // works out the height at the end.
        l.largura = 80; l.altura = 0;
    } else {
        falhaModelo(xml, QStringLiteral("formato de página desconhecido \"%1\"").arg(formato));
    }
    l.largura = numero(xml, a, "largura", l.largura);
    l.altura = numero(xml, a, "altura", l.altura);
    // Tests the height after any override, so a page given altura="0" gets the narrow roll margin
    // of 3 whatever its format name.
    const double m = numero(xml, a, "margem", l.altura == 0 ? 3 : 10);
    l.margemEsquerda = numero(xml, a, "margemEsquerda", m);
    l.margemDireita = numero(xml, a, "margemDireita", m);
    l.margemTopo = numero(xml, a, "margemTopo", m);
    l.margemBase = numero(xml, a, "margemBase", m);
    if (l.largura <= l.margemEsquerda + l.margemDireita || l.altura < 0)
        falhaModelo(xml, QStringLiteral("página sem espaço para imprimir"));
}

// Expects the reader on the element's start tag and leaves it on the matching end tag, which the
// loop in lerLayout depends on. Attributes that the element type does not use are still read, so a
// malformed number in one of them is an error too.
Elemento lerElemento(QXmlStreamReader &xml)
{
    static const std::map<QString, Elemento::Tipo> tipos = {
        {"texto", Elemento::Tipo::Texto}, {"campo", Elemento::Tipo::Campo},
        {"soma", Elemento::Tipo::Soma}, {"contagem", Elemento::Tipo::Contagem},
        {"linha", Elemento::Tipo::Linha}, {"figura", Elemento::Tipo::Figura},
        {"barras", Elemento::Tipo::Barras}};
    const auto it = tipos.find(xml.name().toString().toLower());
    if (it == tipos.end())
        falhaModelo(xml, QStringLiteral("elemento desconhecido <%1>").arg(xml.name()));
    Elemento e;
    e.tipo = it->second;
    const auto a = xml.attributes();
    e.x = numero(xml, a, "x", 0);
    e.y = numero(xml, a, "y", 0);
    e.largura = numero(xml, a, "largura", 0);
    e.altura = numero(xml, a, "altura", 4);
    e.x2 = numero(xml, a, "x2", e.x + e.largura);
    e.y2 = numero(xml, a, "y2", e.y);
    // Lines may name their start x1/y1 instead of x/y. y2 is read again because its default has to
    // follow the final y: with only y1="5" the first reading gave 0, the second gives 5, a
    // horizontal line.
    if (e.tipo == Elemento::Tipo::Linha) {
        e.x = numero(xml, a, "x1", e.x);
        e.y = numero(xml, a, "y1", e.y);
        e.y2 = numero(xml, a, "y2", e.y);
    }
    e.espessura = numero(xml, a, "espessura", 0.2);
    // Dataset names are kept in upper case so that bands, elements and the [DATASET.FIELD]
    // references in text compare equal with a plain ==.
    e.dados = a.value(QStringLiteral("dados")).toString().trimmed().toUpper();
    e.campo = a.value(QStringLiteral("campo")).toString().trimmed();
    e.variavel = a.value(QStringLiteral("variavel")).toString().trimmed();
    e.formato = a.value(QStringLiteral("formato")).toString();
    e.arquivo = a.value(QStringLiteral("arquivo")).toString().trimmed();
    e.escopo = a.value(QStringLiteral("escopo")).toString().trimmed().toLower();
    const QString al = a.value(QStringLiteral("alinhamento")).toString().trimmed().toLower();
    // 0 is left, 1 centre, 2 right; an unknown word falls back to left without an error.
    e.alinhamento = al == u"centro" ? 1 : al == u"direita" ? 2 : 0;
    e.fonte = a.value(QStringLiteral("fonte")).toString().trimmed();
    e.tamanho = numero(xml, a, "tamanho", 9);
    e.negrito = simNao(a, "negrito");
    e.italico = simNao(a, "italico");
    e.quebra = simNao(a, "quebra");
    if (e.tipo == Elemento::Tipo::Barras) {
        e.simbologia = a.value(QStringLiteral("tipo")).toString().trimmed().toLower();
        if (e.simbologia.isEmpty())
            e.simbologia = QStringLiteral("code128");
        if (e.simbologia != u"code128" && e.simbologia != u"ean13" && e.simbologia != u"i25" && e.simbologia != u"code39"
            && e.simbologia != u"auto")
            falhaModelo(xml, QStringLiteral("<barras> de tipo desconhecido \"%1\"").arg(e.simbologia));
        // Digits are shown unless the template says otherwise: a missing attribute means yes,
        // although simNao alone would read it as no.
        e.digitos = !a.hasAttribute(QStringLiteral("digitos")) || simNao(a, "digitos");
        if ((e.campo.isEmpty() && e.variavel.isEmpty()) || (!e.campo.isEmpty() && e.dados.isEmpty()))
            falhaModelo(xml, QStringLiteral("<barras> sem o conjunto de dados ou o campo"));
    }
    // A field needs its dataset, while a <campo> fed by a variable needs none. Checking here gives
    // an error with a template line instead of a failure during composition.
    if ((e.tipo == Elemento::Tipo::Campo && e.campo.isEmpty() && e.variavel.isEmpty())
        || (e.tipo == Elemento::Tipo::Campo && !e.campo.isEmpty() && e.dados.isEmpty())
        || (e.tipo == Elemento::Tipo::Soma && (e.campo.isEmpty() || e.dados.isEmpty()))
        || (e.tipo == Elemento::Tipo::Contagem && e.dados.isEmpty()))
        falhaModelo(xml, QStringLiteral("<%1> sem o conjunto de dados ou o campo").arg(xml.name()));
    // IncludeChildElements keeps the text of nested tags rather than raising a reader error. Both
    // branches consume up to the end tag; without that the caller's loop would take a child for
    // the next sibling.
    if (e.tipo == Elemento::Tipo::Texto)
        e.texto = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    else
        xml.skipCurrentElement();
    return e;
}

} // namespace

// Elements it does not know are rejected rather than skipped, so a misspelt tag cannot silently
// drop part of a report. pasta is only stored; it becomes the base for relative picture files when
// the layout is composed.
Layout lerLayout(const QString &texto, const QString &pasta)
{
    Layout l;
    l.pasta = pasta;
    QXmlStreamReader xml(texto);
    if (!xml.readNextStartElement() || xml.name() != u"relatorio")
        falhaModelo(xml, QStringLiteral("o elemento raiz deve ser <relatorio>"));
    while (xml.readNextStartElement()) {
        if (xml.name() == u"pagina") {
            lerPagina(xml, l);
            // lerPagina reads attributes only, so the element must still be consumed before the
            // next sibling can be found.
            xml.skipCurrentElement();
        } else if (xml.name() == u"banda") {
            Banda b;
            const auto a = xml.attributes();
            b.tipo = tipoBanda(xml, a.value(QStringLiteral("tipo")).toString().trimmed());
            b.altura = numero(xml, a, "altura", 5);
            b.dados = a.value(QStringLiteral("dados")).toString().trimmed().toUpper();
            b.grupo = a.value(QStringLiteral("grupo")).toString().trimmed();
            b.repetir = a.value(QStringLiteral("repetir")).toString().trimmed().startsWith(u's', Qt::CaseInsensitive);
            // The fraction is cut off, so 2.9 becomes 2 and 0.5 becomes 0, which the next check
            // refuses.
            b.colunas = int(numero(xml, a, "colunas", 1));
            b.espacoColunas = numero(xml, a, "espacoColunas", 0);
            if (b.colunas < 1 || (b.colunas > 1 && b.tipo != Banda::Tipo::Dados))
                falhaModelo(xml, QStringLiteral("colunas só vale numa banda de dados, de 1 em diante"));
            // These bands are matched to a data band by dataset name in Compositor::dados, so
            // without the name they could never be printed.
            const bool deDados = b.tipo == Banda::Tipo::Dados || b.tipo == Banda::Tipo::CabecalhoGrupo
                                 || b.tipo == Banda::Tipo::RodapeGrupo || b.tipo == Banda::Tipo::CabecalhoDados
                                 || b.tipo == Banda::Tipo::RodapeDados;
            if (deDados && b.dados.isEmpty())
                falhaModelo(xml, QStringLiteral("banda de dados ou de grupo sem o atributo dados"));
            if ((b.tipo == Banda::Tipo::CabecalhoGrupo || b.tipo == Banda::Tipo::RodapeGrupo) && b.grupo.isEmpty())
                falhaModelo(xml, QStringLiteral("banda de grupo sem o atributo grupo"));
            while (xml.readNextStartElement())
                b.elementos.push_back(lerElemento(xml));
            l.bandas.push_back(std::move(b));
        } else {
            falhaModelo(xml, QStringLiteral("elemento desconhecido <%1>").arg(xml.name()));
        }
    }
    // readNextStartElement returns false both at an end tag and on malformed XML, so the loops
    // above end quietly in either case. This test is what tells a finished template from a broken
    // one.
    if (xml.hasError())
        falhaModelo(xml, xml.errorString());
    return l;
}

// Builds the XML by hand, leaving out attributes that are empty or at their default. The page is
// written with its resolved size and margins, not the format name, so a roll is saved as
// altura="0".
QString escreverLayout(const Layout &l)
{
    // Ten significant digits hide binary noise: 148.5 and 0.2 come out exactly like that.
    auto n = [](double v) { return QString::number(v, 'g', 10); };
    // Escapes &, <, > and the double quote, which is enough both inside quoted attributes and in
    // element text.
    auto esc = [](const QString &t) { return t.toHtmlEscaped(); };
    // at() below throws std::out_of_range for a type missing from these tables, so a new enum
    // value must be added here as well. The capitals are harmless, as tipoBanda lowers the name.
    static const std::map<Banda::Tipo, const char *> bandas = {
        {Banda::Tipo::Titulo, "titulo"}, {Banda::Tipo::CabecalhoPagina, "cabecalhoPagina"}, {Banda::Tipo::CabecalhoDados, "cabecalhoDados"},
        {Banda::Tipo::Dados, "dados"}, {Banda::Tipo::CabecalhoGrupo, "cabecalhoGrupo"}, {Banda::Tipo::RodapeGrupo, "rodapeGrupo"},
        {Banda::Tipo::RodapeDados, "rodapeDados"}, {Banda::Tipo::Resumo, "resumo"}, {Banda::Tipo::RodapePagina, "rodapePagina"}};
    static const std::map<Elemento::Tipo, const char *> elementos = {
        {Elemento::Tipo::Texto, "texto"}, {Elemento::Tipo::Campo, "campo"}, {Elemento::Tipo::Soma, "soma"}, {Elemento::Tipo::Contagem, "contagem"},
        {Elemento::Tipo::Linha, "linha"}, {Elemento::Tipo::Figura, "figura"}, {Elemento::Tipo::Barras, "barras"}};
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<relatorio>\n");
    x += QStringLiteral("  <pagina largura=\"%1\" altura=\"%2\" margemEsquerda=\"%3\" margemDireita=\"%4\" margemTopo=\"%5\" margemBase=\"%6\"/>\n")
             .arg(n(l.largura), n(l.altura), n(l.margemEsquerda), n(l.margemDireita), n(l.margemTopo), n(l.margemBase));
    for (const Banda &b : l.bandas) {
        x += QStringLiteral("  <banda tipo=\"%1\" altura=\"%2\"").arg(QLatin1String(bandas.at(b.tipo)), n(b.altura));
        if (!b.dados.isEmpty())
            x += QStringLiteral(" dados=\"%1\"").arg(esc(b.dados));
        if (!b.grupo.isEmpty())
            x += QStringLiteral(" grupo=\"%1\"").arg(esc(b.grupo));
        if (b.colunas > 1)
            x += QStringLiteral(" colunas=\"%1\" espacoColunas=\"%2\"").arg(b.colunas).arg(n(b.espacoColunas));
        x += QStringLiteral(">\n");
        for (const Elemento &e : b.elementos) {
            x += QStringLiteral("    <%1").arg(QLatin1String(elementos.at(e.tipo)));
            // A line is defined by its two ends and thickness alone, so the text and box
            // attributes are skipped.
            if (e.tipo == Elemento::Tipo::Linha) {
                x += QStringLiteral(" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" espessura=\"%5\"/>\n").arg(n(e.x), n(e.y), n(e.x2), n(e.y2), n(e.espessura));
                continue;
            }
            x += QStringLiteral(" x=\"%1\" y=\"%2\" largura=\"%3\" altura=\"%4\"").arg(n(e.x), n(e.y), n(e.largura), n(e.altura));
            if (e.tipo == Elemento::Tipo::Barras)
                x += QStringLiteral(" tipo=\"%1\" digitos=\"%2\"").arg(e.simbologia, e.digitos ? QStringLiteral("s") : QStringLiteral("n"));
            if (!e.dados.isEmpty())
                x += QStringLiteral(" dados=\"%1\"").arg(esc(e.dados));
            if (!e.campo.isEmpty())
                x += QStringLiteral(" campo=\"%1\"").arg(esc(e.campo));
            if (!e.variavel.isEmpty())
                x += QStringLiteral(" variavel=\"%1\"").arg(esc(e.variavel));
            if (!e.formato.isEmpty())
                x += QStringLiteral(" formato=\"%1\"").arg(esc(e.formato));
            if (!e.arquivo.isEmpty())
                x += QStringLiteral(" arquivo=\"%1\"").arg(esc(e.arquivo));
            if (!e.escopo.isEmpty())
                x += QStringLiteral(" escopo=\"%1\"").arg(esc(e.escopo));
            if (e.alinhamento == 1)
                x += QStringLiteral(" alinhamento=\"centro\"");
            else if (e.alinhamento == 2)
                x += QStringLiteral(" alinhamento=\"direita\"");
            if (!e.fonte.isEmpty())
                x += QStringLiteral(" fonte=\"%1\"").arg(esc(e.fonte));
            x += QStringLiteral(" tamanho=\"%1\"").arg(n(e.tamanho));
            if (e.negrito)
                x += QStringLiteral(" negrito=\"s\"");
            if (e.italico)
                x += QStringLiteral(" italico=\"s\"");
            if (e.quebra)
                x += QStringLiteral(" quebra=\"s\"");
            if (e.tipo == Elemento::Tipo::Texto)
                x += QStringLiteral(">%1</texto>\n").arg(esc(e.texto));
            else
                x += QStringLiteral("/>\n");
        }
        x += QStringLiteral("  </banda>\n");
    }
    return x + QStringLiteral("</relatorio>\n");
}

// ---------------------------------------------------------------------------------------
// Composition

namespace {

// Marker for the total page count, replaced at the end of executar. The U+0001 characters are not
// allowed in XML 1.0, so a template's own text cannot contain it by accident.
const QString kTotalPaginas = QStringLiteral("\x01PAGINAS\x01");

// Null values and text that does not parse give a default Decimal, the same value a sum starts
// from, so a blank field does not stop a total.
db::Decimal comoDecimal(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    // Tested apart from the switch because the id of a custom metatype is assigned at run time and
    // cannot be a case label.
    if (v.userType() == qMetaTypeId<db::Decimal>())
        return v.value<db::Decimal>();
    switch (v.userType()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::Bool:
        return db::Decimal::fromInt(v.toLongLong());
    case QMetaType::Double: case QMetaType::Float:
        // Goes through fixed text with six decimals, which drops binary noise: 0.1 + 0.2 becomes
        // "0.300000" before it is parsed.
        return db::Decimal::parse(QString::number(v.toDouble(), 'f', 6)).value_or(db::Decimal{}).normalized();
    default:
        if (auto d = db::Decimal::parse(v.toString()))
            return *d;
        return {};
    }
}

struct Contexto
{
    std::map<QString, int> linha;   // current row of each dataset
    QString dadosGrupo;             // dataset and rows of the group being printed
    // Half-open range: rows 3 to 5 are inicio 3, fim 6. -1 means no group is being printed, and
    // totals then cover the whole dataset.
    int inicio = -1, fim = -1;
    int pagina = 1;
};

// Lays out one report and is good for one run, since executar moves the result out. It keeps
// references to the layout and the data, so both must outlive it. m_ctx holds the page number and
// no dataset rows; bands that print a row work on a copy with the row filled in.
class Compositor
{
public:
    Compositor(const Layout &l, const TRelatorio &r, bool rolo) : m_l(l), m_r(r), m_rolo(rolo || l.altura <= 0) {}

    Composicao executar()
    {
        // The first page header and the first page footer win; further ones are ignored. They must
        // be known before novaPagina, which prints the header, and before limite, which reserves
        // room for the footer.
        for (const Banda &b : m_l.bandas) {
            if (b.tipo == Banda::Tipo::CabecalhoPagina && !m_cabecalho) m_cabecalho = &b;
            if (b.tipo == Banda::Tipo::RodapePagina && !m_rodape) m_rodape = &b;
        }
        m_c.largura = m_l.largura;
        novaPagina(true);
        for (const Banda &b : m_l.bandas)
            if (b.tipo == Banda::Tipo::Dados)
                dados(b);
        for (const Banda &b : m_l.bandas)
            if (b.tipo == Banda::Tipo::Resumo)
                emitir(b, m_ctx);
        fecharPagina();
        // Has to follow fecharPagina: on a roll the footer has just moved m_y, and the paper ends
        // one bottom margin below it.
        m_c.altura = m_rolo ? m_y + m_l.margemBase : m_l.altura;
        const QString total = QString::number(m_c.paginas.size());
        for (auto &p : m_c.paginas)
            for (auto &i : p)
                i.texto.replace(kTotalPaginas, total);
        return std::move(m_c);
    }

private:
    const TTabela &tabela(const QString &nome) const
    {
        const TTabela *t = m_r.dados(nome);
        if (!t)
            throw ERelatorio(QStringLiteral("Conjunto de dados não informado ao relatório: %1").arg(nome));
        return *t;
    }

    // Lowest y a body band may reach. With height 297, a bottom margin of 10 and a footer of 10 it
    // is 277. Meaningless on a roll, where callers test m_rolo first.
    double limite() const
    {
        return m_l.altura - m_l.margemBase - (m_rodape ? m_rodape->altura : 0);
    }

    // Titles go on the first page only, above the page header. It uses colocar and not emitir, so
    // printing the headers cannot start another page break. The repeated data header is skipped on
    // the first page.
    void novaPagina(bool primeira)
    {
        m_c.paginas.emplace_back();
        m_y = m_l.margemTopo;
        if (primeira)
            for (const Banda &b : m_l.bandas)
                if (b.tipo == Banda::Tipo::Titulo)
                    colocar(b, m_ctx);
        if (m_cabecalho)
            colocar(*m_cabecalho, m_ctx);
        if (m_repetir && !primeira)
            colocar(*m_repetir, m_ctxRepetir);
        // Remembers where the body starts, so that emitir can tell a page with body content from
        // one holding only headers.
        m_topoCorpo = m_y;
    }

    // On sheets the footer is pinned to the bottom margin however short the page is; on a roll it
    // simply follows the last band.
    void fecharPagina()
    {
        if (!m_rodape)
            return;
        if (!m_rolo)
            m_y = m_l.altura - m_l.margemBase - m_rodape->altura;
        colocar(*m_rodape, m_ctx);
    }

    void emitir(const Banda &b, const Contexto &ctx)
    {
        // The small tolerance keeps rounding in the added heights from pushing out a band that
        // fits exactly. With a limit of 277 and y at 275, a band of 5 breaks the page. On a page
        // still without body content it is placed regardless, since a break would only leave an
        // empty page.
        if (!m_rolo && m_y + b.altura > limite() + 1e-6 && m_y > m_topoCorpo) {
            // The footer is printed before the number goes up, so it shows the page being closed
            // and the next header shows the new one.
            fecharPagina();
            ++m_ctx.pagina;
            novaPagina(false);
        }
        colocar(b, ctx);
    }

    // Prints one dataset with its group and data headers and footers. Groups are detected by
    // comparing neighbouring rows, so the data must arrive sorted by the group fields; a value
    // that returns later opens a second group.
    void dados(const Banda &mestre)
    {
        const TTabela &t = tabela(mestre.dados);
        std::vector<const Banda *> cabecalhos, rodapes;
        QStringList niveis;
        // Group levels run from outer to inner in the order the headers appear in the template.
        // Groups that have only a footer come after them, as deeper levels.
        for (const Banda &b : m_l.bandas)
            if (b.dados == mestre.dados && b.tipo == Banda::Tipo::CabecalhoGrupo && !niveis.contains(b.grupo))
                niveis << b.grupo;
        for (const Banda &b : m_l.bandas)
            if (b.dados == mestre.dados && b.tipo == Banda::Tipo::RodapeGrupo && !niveis.contains(b.grupo))
                niveis << b.grupo;
        auto bandaDe = [&](Banda::Tipo tipo, const QString &g) -> const Banda * {
            for (const Banda &b : m_l.bandas)
                if (b.dados == mestre.dados && b.tipo == tipo && b.grupo == g)
                    return &b;
            return nullptr;
        };
        const int n = t.linhas();
        const int nn = int(niveis.size());
        // Compares all levels down to `ate`, not just that one, so an outer change also ends the
        // inner groups. With levels city and district, rows (A, Centre) and (B, Centre) differ at
        // level 1 although the district is the same.
        auto mesmo = [&](int a, int b, int ate) {
            for (int k = 0; k <= ate; ++k)
                if (t.valor(a, niveis[k]) != t.valor(b, niveis[k]))
                    return false;
            return true;
        };
        // First row of the open group at each level: set when the group opens, read by rodape when
        // it closes.
        std::vector<int> inicio(nn, 0);
        // The data header reads row 0 and the data footer the last row. No group is set in the
        // context, so their sums cover the whole dataset; with no rows nothing is printed.
        auto extremos = [&](Banda::Tipo tipo, int linha) {
            if (n == 0)
                return;
            for (const Banda &b : m_l.bandas)
                if (b.dados == mestre.dados && b.tipo == tipo) {
                    Contexto c = m_ctx;
                    c.linha[mestre.dados] = linha;
                    emitir(b, c);
                }
        };
        extremos(Banda::Tipo::CabecalhoDados, 0);
        // Registered only after the header's first printing: if that printing itself breaks the
        // page, novaPagina would otherwise draw the header and emitir would draw it again.
        for (const Banda &b : m_l.bandas)
            if (n > 0 && b.dados == mestre.dados && b.tipo == Banda::Tipo::CabecalhoDados && b.repetir && !m_repetir) {
                m_repetir = &b;
                m_ctxRepetir = m_ctx;
                m_ctxRepetir.linha[mestre.dados] = 0;
            }
        // Fields in a group footer read the group's last row, while sums cover inicio[k] up to and
        // including that row.
        auto rodape = [&](int k, int ultima) {
            if (const Banda *b = bandaDe(Banda::Tipo::RodapeGrupo, niveis[k])) {
                Contexto c = m_ctx;
                c.linha[mestre.dados] = ultima;
                c.dadosGrupo = mestre.dados;
                c.inicio = inicio[k];
                c.fim = ultima + 1;
                emitir(*b, c);
            }
        };
        for (int i = 0; i < n; ++i) {
            int k = 0;
            if (i > 0) {
                // k ends at the outermost level that changed. Footers then close from the
                // innermost level up to k, and headers open from k inwards. With two levels and a
                // change in the outer one: footer 1, footer 0, header 0, header 1.
                while (k < nn && mesmo(i, i - 1, k))
                    ++k;
                for (int j = nn - 1; j >= k; --j)
                    rodape(j, i - 1);
            }
            for (int j = k; j < nn; ++j) {
                inicio[j] = i;
                if (const Banda *b = bandaDe(Banda::Tipo::CabecalhoGrupo, niveis[j])) {
                    // Looks ahead to the end of the group so that a sum or count in the header
                    // already covers all its rows.
                    int fim = i + 1;
                    while (fim < n && mesmo(fim, i, j))
                        ++fim;
                    Contexto c = m_ctx;
                    c.linha[mestre.dados] = i;
                    c.dadosGrupo = mestre.dados;
                    c.inicio = i;
                    c.fim = fim;
                    emitir(*b, c);
                }
            }
            // A row context carries no group, so a sum placed in the data band is the total of the
            // dataset, not of the current group.
            Contexto c = m_ctx;
            c.linha[mestre.dados] = i;
            if (mestre.colunas <= 1) {
                emitir(mestre, c);
                continue;
            }
            // Labels side by side: a row of the band holds `colunas` rows of the data.
            const int coluna = i % mestre.colunas;
            // Distance between column starts; one gap is added because the last column has none
            // after it. Width 210, margins of 10, gap 5 and 3 columns give (190 + 5) / 3 = 65:
            // labels 60 wide starting at 0, 65 and 130.
            const double passo = (m_l.largura - m_l.margemEsquerda - m_l.margemDireita + mestre.espacoColunas) / mestre.colunas;
            // Checked at the first column only, so a row of labels is not split over two pages.
            // colocar is called directly below because emitir would test again at each column.
            if (coluna == 0 && !m_rolo && m_y + mestre.altura > limite() + 1e-6 && m_y > m_topoCorpo) {
                fecharPagina();
                ++m_ctx.pagina;
                novaPagina(false);
            }
            const double y = m_y;
            // Set just around colocar; left in place it would shift every later band, page headers
            // included.
            m_deslocamentoX = coluna * passo;
            colocar(mestre, c);
            m_deslocamentoX = 0;
            // Goes back up so the next label lands beside this one. The last column and the last
            // data row keep the advance, so what follows an incomplete row starts below it.
            if (coluna != mestre.colunas - 1 && i != n - 1)
                m_y = y;
        }
        if (n > 0)
            for (int j = nn - 1; j >= 0; --j)
                rodape(j, n - 1);
        // Cleared before the data footer, so a page opened for the footer alone does not start
        // with the column headings, and so the next dataset can register its own.
        m_repetir = nullptr;
        extremos(Banda::Tipo::RodapeDados, n - 1);
    }

    // A dataset without a current row is read at row 0. That is how titles, page headers and
    // summaries show fields of a one-row dataset.
    QVariant valorCampo(const QString &conjunto, const QString &campo, const Contexto &ctx) const
    {
        const auto it = ctx.linha.find(conjunto);
        return tabela(conjunto).valor(it == ctx.linha.end() ? 0 : it->second, campo);
    }

    // PAGINA and PAGINAS are answered here before the report's variables, so a variable with
    // either name is hidden. An unknown name is an error, not blank text.
    QVariant valorVariavel(const QString &nome, const Contexto &ctx) const
    {
        const QString n = nome.toUpper();
        if (n == u"PAGINA")
            return ctx.pagina;
        if (n == u"PAGINAS")
            return kTotalPaginas;
        const QVariant v = m_r.variavel(n);
        if (!v.isValid())
            throw ERelatorio(QStringLiteral("Variável não informada ao relatório: %1").arg(nome));
        return v;
    }

    QString substituir(const QString &texto, const Contexto &ctx) const
    {
        // Matches [NAME] as a variable and [DATASET.FIELD] as a field; brackets around anything
        // else, such as [1], stay as text. A bracketed word is always taken as a variable, so an
        // unknown one stops the report.
        static const QRegularExpression re(QStringLiteral(R"(\[([A-Za-z_][A-Za-z0-9_]*)(?:\.([A-Za-z0-9_]+))?\])"));
        QString saida;
        qsizetype pos = 0;
        auto it = re.globalMatch(texto);
        while (it.hasNext()) {
            const auto m = it.next();
            saida += QStringView(texto).mid(pos, m.capturedStart() - pos);
            if (m.captured(2).isEmpty())
                saida += formatarValor(valorVariavel(m.captured(1), ctx), {});
            else
                saida += formatarValor(valorCampo(m.captured(1).toUpper(), m.captured(2), ctx), {});
            pos = m.capturedEnd();
        }
        saida += QStringView(texto).mid(pos);
        return saida;
    }

    // Gives the half-open row range for a sum or count: the current group when the element uses
    // the group's own dataset, otherwise all rows. escopo="relatorio" forces all rows even inside
    // a group footer.
    std::pair<int, int> faixa(const Elemento &e, const Contexto &ctx) const
    {
        if (e.escopo != u"relatorio" && ctx.dadosGrupo == e.dados && ctx.inicio >= 0)
            return {ctx.inicio, ctx.fim};
        return {0, tabela(e.dados).linhas()};
    }

    // A value from the data takes precedence over the template's arquivo and may be an image,
    // encoded bytes or a path. Only arquivo is resolved against the template's folder. Empty or
    // unreadable pictures give a null image, which colocar leaves out.
    QImage figura(const Elemento &e, const Contexto &ctx) const
    {
        if (!e.variavel.isEmpty() || (!e.campo.isEmpty() && !e.dados.isEmpty())) {
            const QVariant v = e.campo.isEmpty() ? valorVariavel(e.variavel, ctx) : valorCampo(e.dados, e.campo, ctx);
            if (v.userType() == QMetaType::QImage)
                return v.value<QImage>();
            if (v.userType() == QMetaType::QByteArray)
                return QImage::fromData(v.toByteArray());
            if (v.isNull() || v.toString().isEmpty())
                return {};
            return QImage(v.toString());
        }
        if (e.arquivo.isEmpty())
            return {};
        return QImage(QDir::isAbsolutePath(e.arquivo) || m_l.pasta.isEmpty() ? e.arquivo : m_l.pasta + u'/' + e.arquivo);
    }

    // Draws the band at m_y with no check for room; emitir or the caller does that. m_y advances
    // by the band's declared height, even if an element reaches below it.
    void colocar(const Banda &b, const Contexto &ctx)
    {
        auto &pagina = m_c.paginas.back();
        const double x0 = m_l.margemEsquerda + m_deslocamentoX, y0 = m_y;
        for (const Elemento &e : b.elementos) {
            Item item;
            // The item points into the Layout instead of copying the element, so the Layout must
            // stay alive and unmodified for as long as the Composicao is used.
            item.elemento = &e;
            item.retangulo = QRectF(x0 + e.x, y0 + e.y, e.largura, e.altura);
            switch (e.tipo) {
            case Elemento::Tipo::Texto:
                item.texto = substituir(e.texto, ctx);
                break;
            case Elemento::Tipo::Campo:
            case Elemento::Tipo::Barras:
                item.texto = formatarValor(e.campo.isEmpty() ? valorVariavel(e.variavel, ctx)
                                                             : valorCampo(e.dados, e.campo, ctx),
                                           e.formato);
                break;
            case Elemento::Tipo::Soma: {
                const auto [de, ate] = faixa(e, ctx);
                const TTabela &t = tabela(e.dados);
                db::Decimal soma;
                for (int i = de; i < ate; ++i)
                    soma += comoDecimal(t.valor(i, e.campo));
                item.texto = formatarValor(QVariant::fromValue(soma), e.formato);
                break;
            }
            case Elemento::Tipo::Contagem: {
                const auto [de, ate] = faixa(e, ctx);
                item.texto = formatarValor(ate - de, e.formato);
                break;
            }
            case Elemento::Tipo::Linha:
                // The rectangle's corners are the two ends of the line, so width or height may be
                // zero or negative. Normalizing it would lose the direction, and isEmpty is true
                // for a horizontal line.
                item.retangulo = QRectF(QPointF(x0 + e.x, y0 + e.y), QPointF(x0 + e.x2, y0 + e.y2));
                break;
            case Elemento::Tipo::Figura:
                item.imagem = figura(e, ctx);
                // This continue acts on the element loop, not the switch, so no item is added.
                if (item.imagem.isNull())
                    continue;
                break;
            }
            pagina.push_back(std::move(item));
        }
        m_y += b.altura;
    }

    const Layout &m_l;
    const TRelatorio &m_r;
    bool m_rolo;
    Composicao m_c;
    Contexto m_ctx;
    const Banda *m_cabecalho = nullptr;
    const Banda *m_repetir = nullptr;   // the repeated data header of the rows being laid out
    Contexto m_ctxRepetir;
    const Banda *m_rodape = nullptr;
    // m_y is where the next band goes; m_topoCorpo is its value just below the headers of the
    // current page.
    double m_y = 0, m_topoCorpo = 0;
    double m_deslocamentoX = 0;   // the column of a label band
};

} // namespace

// The result refers to elements of `layout`, so do not pass a temporary whose Composicao is used
// afterwards.
Composicao compor(const Layout &layout, const TRelatorio &relatorio, bool rolo)
{
    return Compositor(layout, relatorio, rolo).executar();
}

// Null gives empty text. Dates and times use formato as a Qt pattern; other values use it only if
// it looks like a number mask, and are otherwise returned in their plain form.
QString formatarValor(const QVariant &v, const QString &formato)
{
    if (!v.isValid() || v.isNull())
        return {};
    const int tipo = v.userType();
    if (tipo == QMetaType::QDate)
        return v.toDate().toString(formato.isEmpty() ? QStringLiteral("dd/MM/yyyy") : formato);
    if (tipo == QMetaType::QDateTime)
        return v.toDateTime().toString(formato.isEmpty() ? QStringLiteral("dd/MM/yyyy hh:mm:ss") : formato);
    if (tipo == QMetaType::QTime)
        return v.toTime().toString(formato.isEmpty() ? QStringLiteral("hh:mm:ss") : formato);
    static const QRegularExpression numerico(QStringLiteral(R"(^[#0,]*0?(\.[0#]+)?$)"));
    const bool ehNumero = tipo == qMetaTypeId<db::Decimal>() || tipo == QMetaType::Int || tipo == QMetaType::LongLong
                          || tipo == QMetaType::Double || tipo == QMetaType::UInt || tipo == QMetaType::ULongLong;
    if (formato.isEmpty() || !numerico.match(formato).hasMatch()) {
        if (tipo == qMetaTypeId<db::Decimal>())
            return v.value<db::Decimal>().toString().replace(u'.', u',');
        return v.toString();
    }
    // Text that holds a number is formatted like one, while other text passes through unchanged.
    // The page total marker relies on this, as it must survive a mask intact to be replaced later.
    if (!ehNumero && !db::Decimal::parse(v.toString()))
        return v.toString();
    const int ponto = int(formato.indexOf(u'.'));
    // Decimals are the characters after the point, with # and 0 counting alike: "#,##0.00" has 8
    // characters and its point at index 5, so 8 - 5 - 1 = 2. A comma in the mask selects
    // toBrazilian.
    const int casas = ponto < 0 ? 0 : int(formato.size()) - ponto - 1;
    const db::Decimal d = comoDecimal(v);
    if (formato.contains(u','))
        return d.toBrazilian(casas);
    return d.toString(casas).replace(u'.', u',');
}

} // namespace relatorio
