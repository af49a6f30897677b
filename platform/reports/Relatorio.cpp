/*
 * Holds a parsed template with its datasets and variables and turns them into painted pages, PDF,
 * receipt text or a spreadsheet. The setters fill two maps under upper-case names; nothing is
 * composed until an output is asked for, which then hands the layout and the report to compor and
 * gets back items placed in millimetres. The graphic outputs pass those items to pintar, which
 * scales them to the device, while textoBobina maps them to character columns. Compositions are
 * not kept, so an output reflects the data at the time of its call. The spreadsheet skips
 * composition and reads the tables directly.
 */
#include "platform/reports/CodigoBarras.h"
#include "Relatorio.h"
#include "Layout.h"

#include "platform/db/Database.h"
#include "DMImpressao.h"
#include "DecodificadorTags.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QTextOption>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace relatorio {

// ---------------------------------------------------------------------------------------
// TTabela

TTabela::TTabela(QStringList colunas) : m_colunas(std::move(colunas)) {}

// The query is local to this call; the overload below copies its rows into the table before the
// query goes out of scope.
TTabela TTabela::daConsulta(db::Connection &c, const QString &sql, const QVariantHash &parametros)
{
    db::Query q(c);
    q.exec(sql, parametros);
    return daConsulta(q);
}

// Column names are taken before the first row is read, so a query without rows still gives a table
// that knows its columns. Reading starts at the query's current position and runs to its end.
TTabela TTabela::daConsulta(db::Query &q)
{
    QStringList colunas;
    for (int i = 0; i < q.fieldCount(); ++i)
        colunas << q.fieldName(i);
    TTabela t(colunas);
    while (q.next()) {
        QVariantList linha;
        linha.reserve(colunas.size());
        for (int i = 0; i < colunas.size(); ++i)
            linha << q.field(i).value();
        t.adicionar(std::move(linha));
    }
    return t;
}

// A linear search where the first match wins: of two columns whose names differ just in case, the
// later one cannot be reached by name. Loops over many rows should look the index up once.
int TTabela::coluna(const QString &nome) const
{
    for (int i = 0; i < m_colunas.size(); ++i)
        if (m_colunas[i].compare(nome, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TTabela::adicionar(QVariantList linha)
{
    // Padding keeps the index from coluna() valid for short rows. A longer row keeps its extra
    // values, but no column name leads to them.
    while (linha.size() < m_colunas.size())
        linha << QVariant();
    m_linhas.push_back(std::move(linha));
}

QVariant TTabela::valor(int linha, const QString &campo) const
{
    // The column is checked before the row, so a misspelt field raises even when the table is
    // empty, while a good field on a missing row gives a null value.
    const int c = coluna(campo);
    if (c < 0)
        throw ERelatorio(QStringLiteral("Campo não encontrado no conjunto de dados: %1").arg(campo));
    if (linha < 0 || linha >= linhas())
        return {};
    return m_linhas[size_t(linha)][c];
}

// ---------------------------------------------------------------------------------------
// TRelatorio

std::function<void(const TRelatorio &, QWidget *, const QString &)> TRelatorio::Visualizar;
// Shared by all reports and empty until a program installs it. imprimir tests it first, because
// calling an empty std::function throws std::bad_function_call.
std::function<void(const TRelatorio &, const QString &, int)> TRelatorio::Imprimir;

TRelatorio::TRelatorio() : m_layout(std::make_unique<Layout>()) {}
// Defined here, where Layout is a complete type: the header only declares it, and unique_ptr needs
// the full type to delete it. The move operations below are here for the same reason.
TRelatorio::~TRelatorio() = default;
TRelatorio::TRelatorio(TRelatorio &&) noexcept = default;
TRelatorio &TRelatorio::operator=(TRelatorio &&) noexcept = default;

void TRelatorio::carregar(const QString &arquivo)
{
    QFile f(arquivo);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        throw ERelatorio(QStringLiteral("Relatório não encontrado: %1").arg(arquivo));
    const QString xml = QString::fromUtf8(f.readAll());
    try {
        carregarXml(xml, QFileInfo(arquivo).absolutePath());
    } catch (const ERelatorio &e) {
        // Raised again with the file name in front, since the parser is given text and a folder
        // but not the name of the file.
        throw ERelatorio(QStringLiteral("%1: %2").arg(QFileInfo(arquivo).fileName(), e.mensagem()));
    }
    // Set last, because carregarXml clears the name. When parsing fails this line is not reached,
    // and the previous layout and file name both stay.
    m_arquivo = arquivo;
}

void TRelatorio::carregarXml(const QString &xml, const QString &pastaBase)
{
    // The new layout is parsed in full before it replaces the old one, so an error in the text
    // leaves the report as it was. Datasets and variables are kept across templates.
    m_layout = std::make_unique<Layout>(lerLayout(xml, pastaBase));
    m_arquivo.clear();
}

void TRelatorio::definirDados(const QString &nome, TTabela tabela)
{
    // A second table under the same name replaces the first. Names are trimmed and upper-cased
    // here, while the lookups only upper-case, so they expect a name without outer blanks.
    m_dados[nome.trimmed().toUpper()] = std::move(tabela);
}

void TRelatorio::definirVariavel(const QString &nome, const QVariant &valor)
{
    m_variaveis[nome.trimmed().toUpper()] = valor;
}

// The pointer leads into the map and stays valid when other datasets are added; setting the same
// name again changes the table behind it.
const TTabela *TRelatorio::dados(const QString &nome) const
{
    const auto it = m_dados.find(nome.toUpper());
    return it == m_dados.end() ? nullptr : &it->second;
}

// An unknown name gives an invalid QVariant and no error, the same as a variable that was set to
// an invalid value.
QVariant TRelatorio::variavel(const QString &nome) const
{
    const auto it = m_variaveis.find(nome.toUpper());
    return it == m_variaveis.end() ? QVariant() : it->second;
}

// Composes the whole report just to count its pages, so a loop should keep the result and not ask
// again on each turn.
int TRelatorio::paginas() const
{
    return int(compor(*m_layout, *this, false).paginas.size());
}

QSizeF TRelatorio::tamanhoPaginaMm() const
{
    const Composicao c = compor(*m_layout, *this, false);
    return {c.largura, c.altura};
}

namespace {

QFont fonteDo(const Elemento &e)
{
    QFont f(e.fonte.isEmpty() ? QStringLiteral("DejaVu Sans") : e.fonte);
    // A size of zero or less falls back to 9 points, because setPointSizeF does not accept it.
    f.setPointSizeF(e.tamanho > 0 ? e.tamanho : 9);
    f.setBold(e.negrito);
    f.setItalic(e.italico);
    return f;
}

// The bars as filled rectangles (so every output carries them as vectors), the digits under them
// when asked, in the lower fifth of the element.
void pintarBarras(QPainter &p, const Elemento &e, const QString &valor, const QRectF &r)
{
    if (valor.isEmpty() || r.width() <= 0 || r.height() <= 0)
        return;
    const QString tipo = e.simbologia == u"auto" ? simbologiaEtiqueta(valor) : e.simbologia;
    const bool ean = tipo == u"ean13";
    const std::vector<bool> m = ean                  ? modulosEAN13(valor)
                                : tipo == u"i25"     ? modulosI25(valor)
                                : tipo == u"code39"  ? modulosCode39(valor)
                                                     : modulosCode128(valor);
    // The modules share the element's width evenly, so a longer value gives narrower bars in the
    // same box.
    const double modulo = r.width() / double(m.size());
    // With digits the bars take 78% of the height and the text the rest: a box 100 high gives 78
    // to the bars and 22 to the digits.
    const double alturaBarras = e.digitos ? r.height() * 0.78 : r.height();
    p.save();
    // Smoothing is turned off so that the bars get hard edges; grey borders would blur the widths
    // a scanner reads.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (size_t k = 0; k < m.size();) {
        if (!m[k]) {
            ++k;
            continue;
        }
        // Neighbouring dark modules become one rectangle, which avoids hairline gaps between them.
        // Modules 1 1 0 1 give a bar two modules wide at 0 and one a single module wide at 3.
        size_t fim = k;
        while (fim < m.size() && m[fim])
            ++fim;
        p.drawRect(QRectF(r.x() + double(k) * modulo, r.y(), double(fim - k) * modulo, alturaBarras));
        k = fim;
    }
    if (e.digitos) {
        QFont f(e.fonte.isEmpty() ? QStringLiteral("DejaVu Sans") : e.fonte);
        f.setPointSizeF(e.tamanho > 0 ? e.tamanho : 8);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRectF(r.x(), r.y() + alturaBarras, r.width(), r.height() - alturaBarras), int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine),
                   ean ? textoEAN13(valor) : valor);
    }
    p.restore();
}

// Items arrive in millimetres and the scale comes from the device's resolution: at 300 dpi it is
// 11.81, so 10 mm become about 118 pixels. The resolution must therefore be set before painting
// starts. The horizontal figure serves both axes.
void pintar(QPainter &p, const std::vector<Item> &itens)
{
    const double escala = p.device()->logicalDpiX() / 25.4;   // device pixels per mm
    auto px = [escala](const QRectF &r) {
        return QRectF(r.x() * escala, r.y() * escala, r.width() * escala, r.height() * escala);
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Item &i : itens) {
        const Elemento &e = *i.elemento;
        switch (e.tipo) {
        case Elemento::Tipo::Linha: {
            QPen caneta(Qt::black);
            // At least one device pixel: 0.2 mm is 2.36 pixels at 300 dpi but 0.76 at 96 dpi,
            // where it is raised to 1.
            caneta.setWidthF(std::max(e.espessura * escala, 1.0));
            p.setPen(caneta);
            const QRectF r = px(i.retangulo);
            // Drawn corner to corner, so a rectangle without height is a horizontal line, and a
            // negative height gives a rising one.
            p.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
        case Elemento::Tipo::Barras:
            pintarBarras(p, e, i.texto.trimmed(), px(i.retangulo));
            break;
        case Elemento::Tipo::Figura: {
            const QRectF r = px(i.retangulo);
            // The picture keeps its proportions and sits at the top left of its box: 200 by 100 in
            // a box of 50 by 50 is drawn 50 by 25.
            const QSizeF s = QSizeF(i.imagem.size()).scaled(r.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(r.topLeft(), s), i.imagem);
            break;
        }
        default: {
            QFont f = fonteDo(e);
            p.setPen(Qt::black);
            const QRectF r = px(i.retangulo);
            // A number wider than its box (a total in the millions) is drawn smaller rather than
            // cut: an elided amount reads as another amount. Plain text is still cut.
            const bool numero = e.tipo == Elemento::Tipo::Soma || e.tipo == Elemento::Tipo::Contagem ||
                                (!e.formato.isEmpty() && e.formato.contains(QLatin1Char('0')));
            if (numero && !e.quebra && r.width() > 0) {
                const qreal largura = QFontMetricsF(f, p.device()).horizontalAdvance(i.texto);
                // The size shrinks in proportion, with 2% to spare, but not below half. At 10
                // points, a text 125 wide in a box of 100 gets 7.84 points; one 250 wide would
                // need 3.92, gets 5, and is then elided below.
                if (largura > r.width() && f.pointSizeF() > 0)
                    f.setPointSizeF(std::max(f.pointSizeF() * r.width() / largura * 0.98, f.pointSizeF() * 0.5));
            }
            p.setFont(f);
            // Measured after any shrinking and for this device, so that the elision matches what
            // is really drawn.
            const QFontMetricsF fm(f, p.device());
            const Qt::Alignment h = e.alinhamento == 1 ? Qt::AlignHCenter
                                    : e.alinhamento == 2 ? Qt::AlignRight : Qt::AlignLeft;
            if (e.quebra && r.width() > 0) {
                // At blanks, and inside a word longer than the field (a PIX code has no blank).
                QTextOption opcao(h | Qt::AlignTop);
                opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                p.drawText(r, i.texto, opcao);
                break;
            }
            // Without a width there is no box to cut or align in, so the text runs freely from its
            // left edge. Drawing at a point takes the baseline, hence the ascent added below to
            // keep y as the top.
            const QString texto = r.width() > 0 ? fm.elidedText(i.texto, Qt::ElideRight, r.width()) : i.texto;
            if (r.width() > 0)
                p.drawText(r, int(h | Qt::AlignVCenter | Qt::TextSingleLine), texto);
            else
                p.drawText(QPointF(r.x(), r.y() + fm.ascent()), texto);
        }
        }
    }
    p.restore();
}

// A page wider than tall is given as its portrait twin turned, as page sizes are portrait.
QPageLayout layoutPagina(const Composicao &c)
{
    const bool deitada = c.largura > c.altura;
    const QSizeF retrato = deitada ? QSizeF(c.altura, c.largura) : QSizeF(c.largura, c.altura);
    // ExactMatch keeps an unusual size, such as a roll's length, from being swapped for a similar
    // standard one. Margins are zero because the items are already measured from the paper's
    // corner.
    return QPageLayout(QPageSize(retrato, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       deitada ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

// Words to lines of at most `largura` characters; a word longer than a line is cut.
QStringList quebrarTexto(const QString &texto, int largura)
{
    // The width must be at least 1, or the cutting loop would not end. With a width of 4, "AB
    // CDEFGH IJ" gives "AB", "CDEF", "GH" and "IJ": the long word first flushes "AB", and its
    // remainder "GH" has no room for " IJ".
    QStringList linhas;
    QString atual;
    for (QString palavra : texto.split(u' ', Qt::SkipEmptyParts)) {
        while (palavra.size() > largura) {
            if (!atual.isEmpty()) {
                linhas << atual;
                atual.clear();
            }
            linhas << palavra.left(largura);
            palavra = palavra.mid(largura);
        }
        if (atual.isEmpty())
            atual = palavra;
        else if (atual.size() + 1 + palavra.size() <= largura)
            atual += u' ' + palavra;
        else {
            linhas << atual;
            atual = palavra;
        }
    }
    // An empty text still gives one empty line, so its row keeps its place on the receipt.
    if (!atual.isEmpty() || linhas.isEmpty())
        linhas << atual;
    return linhas;
}

} // namespace

void TRelatorio::pintarPagina(QPainter &painter, int pagina) const
{
    // A page number outside the composition draws nothing and raises nothing.
    const Composicao c = compor(*m_layout, *this, false);
    if (pagina >= 0 && pagina < int(c.paginas.size()))
        pintar(painter, c.paginas[size_t(pagina)]);
}

bool TRelatorio::pintarPaginas(QPagedPaintDevice &dispositivo, const QString &erro) const
{
    const Composicao c = compor(*m_layout, *this, false);
    // The page layout is set before the painter begins, since begin opens the first page with the
    // size then in force.
    dispositivo.setPageLayout(layoutPagina(c));
    QPainter p;
    if (!p.begin(&dispositivo))
        throw ERelatorio(erro);
    for (size_t i = 0; i < c.paginas.size(); ++i) {
        // begin has already opened the first page, so a new one is asked for just between pages;
        // otherwise the output would gain a blank sheet.
        if (i > 0)
            dispositivo.newPage();
        pintar(p, c.paginas[i]);
    }
    return p.end();
}

void TRelatorio::imprimir(const QString &nome, int copias) const
{
    if (!Imprimir)
        throw ERelatorio(QStringLiteral("Este programa não imprime relatórios em impressora"));
    Imprimir(*this, nome, copias);
}

void TRelatorio::gerarPdf(const QString &arquivoPdf) const
{
    QPdfWriter pdf(arquivoPdf);
    // Set before painting because pintar takes its scale from the device's resolution.
    pdf.setResolution(300);
    const QString erro = QStringLiteral("Não foi possível gravar o PDF: %1").arg(arquivoPdf);
    if (!pintarPaginas(pdf, erro))
        throw ERelatorio(erro);
}

void TRelatorio::visualizar(QWidget *pai, const QString &titulo) const
{
    if (Visualizar)
        Visualizar(*this, pai, titulo);
}

// ---------------------------------------------------------------------------------------
// Receipt printer text

QString TRelatorio::textoBobina(int colunas) const
{
    if (colunas <= 0)
        colunas = 42;
    // Composed as a roll, a single page without breaks, which is why the first page holds all the
    // items. The pointers collected below lead into this composition, so it must outlive them.
    const Composicao c = compor(*m_layout, *this, true);
    std::vector<const Item *> itens;
    for (const Item &i : c.paginas.front())
        if (i.elemento->tipo != Elemento::Tipo::Figura && i.elemento->tipo != Elemento::Tipo::Barras
            && !(i.elemento->tipo == Elemento::Tipo::Linha && std::abs(i.retangulo.height()) > 0.01))
            itens.push_back(&i);
    // A stable sort keeps the composed order of items that share a top.
    std::stable_sort(itens.begin(), itens.end(), [](const Item *a, const Item *b) {
        return a->retangulo.top() < b->retangulo.top();
    });

    const double util = m_layout->largura - m_layout->margemEsquerda - m_layout->margemDireita;
    // With 80 mm paper, margins of 5 and 42 columns, 70 mm are printable, so 25 mm become column
    // 15.
    auto paraColuna = [&](double mm) { return int(std::lround(mm * colunas / util)); };

    QStringList linhas;
    size_t i = 0;
    while (i < itens.size()) {
        // A horizontal line is a row of its own; texts whose tops lie within half a
        // millimetre share a row.
        if (itens[i]->elemento->tipo == Elemento::Tipo::Linha) {
            linhas << QStringLiteral("</linha_simples>");
            ++i;
            continue;
        }
        // The window is fixed by the first item of the row: tops of 10.0 and 10.4 share a line,
        // while 10.6 starts the next one, though it is close to 10.4.
        const double topo = itens[i]->retangulo.top();
        std::vector<const Item *> linha;
        for (; i < itens.size() && itens[i]->retangulo.top() < topo + 0.5
               && itens[i]->elemento->tipo != Elemento::Tipo::Linha; ++i)
            linha.push_back(itens[i]);
        // Items of one row may differ slightly in top, so they are put in order from left to right
        // before the cursor walks them.
        std::stable_sort(linha.begin(), linha.end(), [](const Item *a, const Item *b) {
            return a->retangulo.left() < b->retangulo.left();
        });
        // A wrapping field alone on its row takes as many lines as its text needs.
        if (linha.size() == 1 && linha.front()->elemento->quebra && linha.front()->retangulo.width() > 0) {
            const Item *it = linha.front();
            // The clamps keep the start on the paper and the width at 1 or more, as quebrarTexto
            // requires.
            const int col = std::clamp(paraColuna(it->retangulo.left() - m_layout->margemEsquerda), 0, colunas - 1);
            const int largura = std::clamp(paraColuna(it->retangulo.width()), 1, colunas - col);
            for (const QString &parte : quebrarTexto(it->texto, largura)) {
                // Escaped after the breaking, so that escape characters do not count towards the
                // line width.
                const QString t = QString(col, u' ') + impressao::escapaTexto(parte);
                linhas << (it->elemento->negrito ? QStringLiteral("<n>%1</n>").arg(t) : t);
            }
            continue;
        }
        if (!linha.empty()) {
            QString texto;
            int cursor = 0;
            for (const Item *it : linha) {
                // A field that would overlap the previous one is pushed to the right of it. Once a
                // start falls past the last column the rest of the row is dropped, as later items
                // lie no further left.
                const int col = std::max(paraColuna(it->retangulo.left() - m_layout->margemEsquerda), cursor);
                if (col >= colunas)
                    break;
                int largura = it->retangulo.width() > 0 ? paraColuna(it->retangulo.width())
                                                        : int(it->texto.size());
                largura = std::clamp(largura, 1, colunas - col);
                QString t = it->texto.left(largura);
                // Blanks left over are shared out by alignment: "1,50" in 10 columns leaves 6, all
                // in front when right-aligned. Centring 5 spare blanks puts 2 before and 3 after.
                const int sobra = largura - int(t.size());
                const int alin = it->elemento->alinhamento;
                const int antes = alin == 2 ? sobra : alin == 1 ? sobra / 2 : 0;
                t = QString(antes, u' ') + t + QString(sobra - antes, u' ');
                texto += QString(col - cursor, u' ');
                texto += it->elemento->negrito ? QStringLiteral("<n>%1</n>").arg(impressao::escapaTexto(t))
                                               : impressao::escapaTexto(t);
                cursor = col + largura;
            }
            // Trailing padding is dropped, except inside a closing bold tag, where the line no
            // longer ends in a blank.
            while (texto.endsWith(u' '))
                texto.chop(1);
            linhas << texto;
        }
    }
    return linhas.join(u'\n');
}

void TRelatorio::imprimirBobina(impressao::TDMImpressao &impressora) const
{
    // The printer is configured before its column count is asked for, and the text is laid out to
    // that count.
    impressora.ConfiguraImpressora();
    impressora.ImprimeTexto(textoBobina(impressora.PosPrinter().ColunasFonteNormal()));
}

QStringList TRelatorio::conjuntosDasBandas() const
{
    QStringList l;
    // A report that was moved from has no layout left and gives an empty list here. A dataset used
    // by several data bands is listed once, at its first place.
    if (!m_layout)
        return l;
    for (const Banda &b : m_layout->bandas)
        if (b.tipo == Banda::Tipo::Dados && !b.dados.isEmpty() && !l.contains(b.dados))
            l << b.dados;
    return l;
}

QByteArray TRelatorio::planilha() const
{
    // Double 1234.5 becomes "1234,50", without thousands separators; a Decimal keeps its own
    // digits. Binary values give an empty cell. A text holding a separator, quote or line break is
    // quoted, with inner quotes doubled: a"b becomes "a""b".
    auto campo = [](const QVariant &v) {
        QString t;
        if (v.userType() == qMetaTypeId<db::Decimal>())
            t = v.value<db::Decimal>().toString().replace(QLatin1Char('.'), QLatin1Char(','));
        else if (v.typeId() == QMetaType::Double)
            t = QString::number(v.toDouble(), 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
        else if (v.typeId() == QMetaType::QDate)
            t = v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
        else if (v.typeId() == QMetaType::QByteArray)
            t = QString();
        else
            t = v.toString().trimmed();
        if (t.contains(QLatin1Char(';')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n')))
            t = QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        return t;
    };
    QString saida;
    for (const QString &nome : conjuntosDasBandas()) {
        const TTabela *t = dados(nome);
        if (!t)
            continue;
        // The previous set already ended its last line, so one more break makes the empty line
        // between sets.
        if (!saida.isEmpty())
            saida += QLatin1Char('\n');
        saida += t->colunas().join(QLatin1Char(';')) + QLatin1Char('\n');
        for (int i = 0; i < t->linhas(); ++i) {
            QStringList linha;
            for (const QString &c : t->colunas())
                linha << campo(t->valor(i, c));
            saida += linha.join(QLatin1Char(';')) + QLatin1Char('\n');
        }
    }
    return saida.toUtf8();
}

} // namespace relatorio
