/*
 * Builds a report as one HTML page with its style and script inside, saves it under Relatorio/html
 * and opens it. The caller describes the columns and the optional group, then loads rows;
 * CarregarDataset turns each row into HTML at once and adds up the totals, so columns and group
 * must be set before loading. NovaSecao closes the current table and starts another, while infos,
 * summaries and counters belong to the whole report. MontaHtml joins the pieces, GerarArquivo
 * writes them and Abrir shows the result. The wait window opened by the first load stays until
 * Abrir, an empty load or the destructor closes it.
 */
#include "core/reports/RelatorioHtml.h"

#include <cstdio>
#include <cstring>

#include "core/data/Dados.h"
#include "base/dialogo/Relatorios.h"
#include "base/log/Log.h"
#include "base/dialogo/Espera.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <optional>
#include <stdexcept>

namespace {

const QString NL = QStringLiteral("\r\n");

// Class names here are repeated in the strings that build the page, so they must change together.
// The t80 rules turn the table into stacked lines for 80 mm paper: the heading row is hidden, each
// cell takes its label from data-l, and cells without data-l or without content disappear, except
// the group line marked data-g. Striping is limited to tables without comgrupo, so it does not
// compete with the group lines.
const char *ESTILO = R"CSS(<style>
*{box-sizing:border-box}
body{font-family:"Segoe UI",Arial,sans-serif;font-size:13px;color:#222;background:#fff;margin:0;padding:18px}
.loader{position:fixed;left:0;top:0;right:0;bottom:0;background:#fff;z-index:99;display:flex;flex-direction:column;align-items:center;justify-content:center}
.loader.off{display:none}
.spin{width:38px;height:38px;border:4px solid #dfe4ea;border-top-color:#2c3e50;border-radius:50%;animation:gira 0.9s linear infinite}
@keyframes gira{to{transform:rotate(360deg)}}
.ltxt{margin-top:14px;font-size:15px;color:#2c3e50}
.lsub{margin-top:4px;font-size:12px;color:#7f8c8d}
.no-print{margin-bottom:12px}
.no-print button{font:inherit;padding:6px 14px;margin-right:6px;border:1px solid #2c3e50;background:#2c3e50;color:#fff;border-radius:4px;cursor:pointer}
.no-print button.b80{background:#fff;color:#2c3e50}
.no-print button.bzap{display:none;background:#25a244;border-color:#25a244}
header{border-bottom:2px solid #2c3e50;padding-bottom:8px;margin-bottom:10px}
.empresa{font-size:12px;color:#555}
h1{font-size:20px;margin:4px 0;color:#2c3e50}
h2{font-size:15px;margin:16px 0 6px;color:#2c3e50}
.sub{font-size:14px;color:#34495e}
.meta{font-size:11px;color:#7f8c8d;margin-top:4px}
.infos{background:#f4f6f8;border-left:4px solid #2c3e50;padding:6px 10px;margin:8px 0 12px}
table{width:100%;border-collapse:collapse;margin-bottom:10px}
th{background:#2c3e50;color:#fff;text-align:left;padding:5px 6px;font-weight:600}
td{padding:4px 6px;border-bottom:1px solid #e5e8eb;vertical-align:top}
table:not(.comgrupo) tbody tr:nth-child(even){background:#f4f6f8}
tr.grp td{background:#e8edf2;border-top:2px solid #2c3e50;font-weight:600}
tr.sub td{font-weight:bold;background:#fafbfc}
tfoot td{font-weight:bold;border-top:2px solid #2c3e50;border-bottom:none}
.dir{text-align:right}
.cen{text-align:center}
.resumo{width:270px;margin-left:auto;margin-top:10px}
.resumo div{display:flex;justify-content:space-between;padding:2px 0;border-bottom:1px dotted #ccc}
.resumo div.forte{font-size:15px;font-weight:bold;border-bottom:2px solid #2c3e50}
.assin{width:65%;margin:46px auto 0;text-align:center}
.assin .linha{border-top:1px solid #222;margin-bottom:4px}
@media print{.no-print,.loader{display:none!important}body{padding:0}}
body.t80{font-family:Verdana,sans-serif;font-size:11px;color:#000;padding:0;width:76mm}
body.t80 header{text-align:center;border-bottom:1px dashed #000}
body.t80 h1{font-size:14px;color:#000}
body.t80 h2{font-size:12px;color:#000;border-bottom:1px dashed #000}
body.t80 .sub,body.t80 .meta,body.t80 .empresa{color:#000}
body.t80 .infos{background:none;border-left:none;border-bottom:1px dashed #000;padding:2px 0}
body.t80 table,body.t80 thead,body.t80 tbody,body.t80 tfoot,body.t80 tr,body.t80 td{display:block;width:100%}
body.t80 thead{display:none}
body.t80 tr{border-bottom:1px dashed #000;padding:2px 0;background:none!important}
body.t80 td{border:none;padding:0;text-align:left;background:none!important}
body.t80 td[data-l]:before{content:attr(data-l) ": "}
body.t80 td:not([data-l]),body.t80 td:empty{display:none}
body.t80 tr.grp td,body.t80 tr.sub td,body.t80 tfoot td{font-weight:bold}
body.t80 tr.grp td[data-g]{display:block}
body.t80 tr.grp td[data-g]:before{content:none}
body.t80 .resumo{width:100%}
</style>)CSS";

// Runs at the end of the body, when the elements it looks up already exist. With the host object
// window.varejo, the 80 mm button only posts termica80 and the WhatsApp button is shown; in a
// plain browser both print buttons use the browser's dialog, and the page returns to A4
// afterwards. The loading cover goes away when the page is complete, or after 8 seconds at the
// latest.
const char *SCRIPT = R"JS(<script>
(function () {
  var host = window.varejo || null;
  function modo(m) {
    var pg = document.getElementById('pg');
    if (m === '80') { pg.textContent = '@page{size:80mm auto;margin:2mm}'; document.body.classList.add('t80'); }
    else { pg.textContent = '@page{size:A4;margin:12mm}'; document.body.classList.remove('t80'); }
  }
  function dialogo(m) { modo(m); window.print(); if (!host) { modo('a4'); } }
  function imprimir(m) { if (host && m === '80') { host.postMessage('termica80'); return; } dialogo(m); }
  function enviarZap() { if (host) { host.postMessage('whatsapp'); } }
  window.modo = modo; window.dialogo = dialogo; window.imprimir = imprimir; window.enviarZap = enviarZap;
  if (host) { var z = document.getElementById('bzap'); if (z) { z.style.display = 'inline-block'; } }
  function pronto() { var c = document.getElementById('carregando'); if (c) { c.classList.add('off'); } }
  if (document.readyState === 'complete') { pronto(); } else { window.addEventListener('load', pronto); }
  document.addEventListener('readystatechange', function () { if (document.readyState === 'complete') { pronto(); } });
  setTimeout(pronto, 8000);
})();
</script>)JS";

// Gives the number behind a value for formatting and totals, or nothing when the value is null.
// CarregarDataset leaves what yields no number out of the sums, and formatarCelula shows it as
// text.
std::optional<db::Decimal> comoDecimal(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    if (v.metaType() == QMetaType::fromType<db::Decimal>())
        return v.value<db::Decimal>();
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return db::Decimal::fromInt(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // Goes through text with six decimals, which drops binary noise: 0.1 + 0.2 held as a
        // double becomes 0.300000 and not 0.30000000000000004.
        return db::Decimal::parse(QString::number(v.toDouble(), 'f', 6));
    case QMetaType::Bool:
        return db::Decimal::fromInt(v.toBool() ? 1 : 0);
    default:
        return db::Decimal::parse(v.toString().trimmed());
    }
}

// Plain text of a value, not yet escaped for HTML. CarregarDataset also compares it to detect a
// change of group, so two keys with the same text belong to the same group.
QString textoDoValor(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return QString();
    if (v.metaType() == QMetaType::fromType<db::Decimal>()) {
        QString s = v.value<db::Decimal>().toString();
        s.replace(QLatin1Char('.'), QLatin1Char(','));
        return s;
    }
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide the binary tail of a double: 0.1 is written 0,1.
        return QString::number(v.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.toString();
    }
}

QString classeAlin(TAlinRel a)
{
    switch (a) {
    case raDireita: return QStringLiteral(" class=\"dir\"");
    case raCentro: return QStringLiteral(" class=\"cen\"");
    default: return QString();
    }
}

// A column's total as its cells are written: a count column ("inteiro") without decimals,
// every other total with two.
QString textoDoTotal(const TColRel &c, const db::Decimal &v)
{
    // Must follow the rounding and decimals of formatarCelula for the same format, or a total
    // would look different from the cells above it.
    if (c.Formato.compare(QLatin1String("inteiro"), Qt::CaseInsensitive) == 0)
        return v.rounded(0).toString(0);
    return v.rounded(2).toBrazilian(2);
}

bool algumTotal(const QVector<TColRel> &cols)
{
    for (const TColRel &c : cols)
        if (c.Totalizar)
            return true;
    return false;
}

// TConsulta read as report rows.
class FonteConsulta : public TFonteRelatorio {
public:
    // Keeps only a reference, so the TConsulta must outlive this object; moving through the report
    // moves the caller's own cursor.
    explicit FonteConsulta(TConsulta &c) : c_(c) {}
    void Primeiro() override { c_.Primeiro(); }
    bool Fim() const override { return c_.Fim(); }
    void Proximo() override { c_.Proximo(); }
    bool TemCampo(const QString &nome) const override { return c_.TemCampo(nome); }
    QVariant Valor(const QString &nome) const override { return c_.Campo(nome); }

private:
    TConsulta &c_;
};

// An open cursor read forward once.
class FonteQuery : public TFonteRelatorio {
public:
    // Reads the first row right away, so the query must already have been executed when this is
    // built.
    explicit FonteQuery(db::Query &q) : q_(q) { tem_ = q_.next(); }
    // Does nothing because the constructor already stands on the first row: CarregarDataset calls
    // Primeiro before its loop, and a further next() here would lose that row.
    void Primeiro() override {}
    bool Fim() const override { return !tem_; }
    void Proximo() override { tem_ = q_.next(); }
    bool TemCampo(const QString &nome) const override { return q_.fieldIndex(nome) >= 0; }
    QVariant Valor(const QString &nome) const override { return q_.field(nome).value(); }

private:
    db::Query &q_;
    bool tem_ = false;
};

} // namespace

bool TTabelaMemoria::TemCampo(const QString &nome) const
{
    return campos_.contains(nome, Qt::CaseInsensitive);
}

QVariant TTabelaMemoria::Valor(const QString &nome) const
{
    // Past the last row there is no current line to index, so an invalid value is returned.
    if (Fim())
        return QVariant();
    // Each name asked is looked up once (without case) and kept with its column.
    auto it = indice_.constFind(nome);
    // A name that is not found is kept too, as -1, so it is not searched again for every row. The
    // index is keyed by the spelling asked for, so NOME and nome get separate entries that point
    // to the same column.
    if (it == indice_.constEnd()) {
        int achado = -1;
        for (int i = 0; i < campos_.size() && achado < 0; ++i)
            if (campos_[i].compare(nome, Qt::CaseInsensitive) == 0)
                achado = i;
        it = indice_.insert(nome, achado);
    }
    const int i = *it;
    // A row may hold fewer values than there are fields; the missing ones read as null.
    return i >= 0 && i < linhas_[atual_].size() ? linhas_[atual_][i] : QVariant();
}

TRelatorioHtml::TRelatorioHtml(const QString &aTitulo, const QString &aSubtitulo)
    : FTitulo(aTitulo), FSubtitulo(aSubtitulo)
{
}

TRelatorioHtml::~TRelatorioHtml()
{
    // Covers reports that are loaded but never opened, and an exception between loading and Abrir.
    FecharEspera();
}

namespace {
// Whether the text holds one of the characters (most cells hold none and are used as they are).
bool temAlgum(const QString &s, const char *quais)
{
    for (const QChar c : s)
        if (c.unicode() < 128 && std::strchr(quais, char(c.unicode())))
            return true;
    return false;
}

// dd/MM/yyyy without parsing the pattern for every cell.
QString dataBr(const QDate &d)
{
    // The quick path is for years 1 to 9999, whose text is exactly 10 characters and fills the
    // 11-byte buffer with its terminator; other dates, invalid ones included, go through Qt.
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    char b[11];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day(), d.month(), d.year());
    return QString::fromLatin1(b, 10);
}
} // namespace

QString TRelatorioHtml::EscHtml(const QString &s)
{
    if (!temAlgum(s, "&<>"))
        return s;
    QString r = s;
    // The ampersand goes first; if it came last, the &lt; made from a < would turn into &amp;lt;.
    r.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    r.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    r.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return r;
}

QString TRelatorioHtml::EscAttr(const QString &s)
{
    if (!temAlgum(s, "&<>\""))
        return s;
    QString r = EscHtml(s);
    // Comes after EscHtml for the same reason: the ampersand of &quot; must not be escaped again.
    // Values made here are meant for double-quoted attributes, such as data-l.
    r.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return r;
}

namespace {
// A column's format, told once per column instead of comparing its name on every cell.
enum class TipoCelula { Texto, Moeda, Perc, Inteiro, Qtd, Data };

// Case is ignored because AddGrupoColuna keeps the format as given, while AddColuna lowers it. An
// empty or unknown format falls back to text.
TipoCelula tipoCelula(const QString &formato)
{
    const auto eh = [&formato](const char *nome) { return formato.compare(QLatin1String(nome), Qt::CaseInsensitive) == 0; };
    if (eh("moeda"))
        return TipoCelula::Moeda;
    if (eh("perc"))
        return TipoCelula::Perc;
    if (eh("inteiro"))
        return TipoCelula::Inteiro;
    if (eh("qtd"))
        return TipoCelula::Qtd;
    if (eh("data"))
        return TipoCelula::Data;
    return TipoCelula::Texto;
}

// Returns finished HTML: text is escaped here, so callers add the result as it is and must not
// escape it again. Null gives an empty cell.
QString formatarCelula(const QVariant &valor, TipoCelula tipo)
{
    if (valor.isNull() || !valor.isValid())
        return QString();
    switch (tipo) {
    case TipoCelula::Moeda:
    case TipoCelula::Perc:
    case TipoCelula::Inteiro:
    case TipoCelula::Qtd: {
        const auto d = comoDecimal(valor);
        // Text in a numeric column, such as "n/a", is shown as it stands instead of failing the
        // report.
        if (!d)
            return TRelatorioHtml::EscHtml(textoDoValor(valor).trimmed());
        if (tipo == TipoCelula::Moeda)
            return d->rounded(2).toBrazilian(2);
        // The value is taken as a percentage already and is not multiplied: 12.5 becomes 12,50%.
        if (tipo == TipoCelula::Perc)
            return d->rounded(2).toBrazilian(2) + QLatin1Char('%');
        if (tipo == TipoCelula::Inteiro)
            return d->rounded(0).toString(0);
        // Quantities show up to three decimals without trailing zeros: 1.500 gives 1,5 and 2.000
        // gives 2. The scale is held at zero or more, since the number of decimals cannot be
        // negative.
        const db::Decimal q = d->rounded(3).normalized();
        return q.toBrazilian(q.scale() > 0 ? q.scale() : 0);
    }
    case TipoCelula::Data:
        if (valor.metaType().id() == QMetaType::QDate)
            return dataBr(valor.toDate());
        if (valor.metaType().id() == QMetaType::QDateTime)
            return dataBr(valor.toDateTime().date());
        return TRelatorioHtml::EscHtml(textoDoValor(valor).trimmed());
    case TipoCelula::Texto:
        break;
    }
    return TRelatorioHtml::EscHtml(textoDoValor(valor).trimmed());
}
} // namespace

QString TRelatorioHtml::FormatarCelula(const QVariant &valor, const QString &formato)
{
    return formatarCelula(valor, tipoCelula(formato));
}

// Keeps only ASCII letters and digits, so that the name suits any file system. A run of other
// characters, accented letters included, becomes one underscore, and none is written at the start:
// "Vendas (dia)" gives Vendas_dia_ followed by the date and time.
QString TRelatorioHtml::NomeArquivo(const QString &aTitulo, const QDateTime &quando)
{
    QString nome;
    bool separar = false;
    for (const QChar ch : aTitulo) {
        const ushort u = ch.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (ok) {
            if (separar && !nome.isEmpty())
                nome += QLatin1Char('_');
            separar = false;
            nome += ch;
        } else {
            separar = true;
        }
    }
    // A run at the end of the title has no later letter to write its underscore, so it is added
    // here.
    if (separar && !nome.isEmpty())
        nome += QLatin1Char('_');
    return nome + quando.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".html");
}

QString TRelatorioHtml::PastaRelatorios()
{
    return TLog::PastaPrograma() + QStringLiteral("Relatorio/html/");
}

void TRelatorioHtml::AddColuna(const QString &aTitulo, const QString &aCampo, TAlinRel aAlin, const QString &aFormato,
                               bool aTotalizar)
{
    TColRel c;
    c.Titulo = aTitulo;
    c.Campo = aCampo;
    c.Alin = aAlin;
    c.Formato = aFormato.toLower();
    c.Totalizar = aTotalizar;
    // Joins the section being built. Rows already loaded are finished HTML and do not gain the new
    // column, so columns are added before loading.
    FAtual.Cols.push_back(c);
}

void TRelatorioHtml::DefinirGrupo(const QString &aCampoChave)
{
    // Holds for the current section only; NovaSecao clears it together with the group columns.
    FCampoGrupo = aCampoChave;
}

void TRelatorioHtml::AddGrupoColuna(const QString &aTitulo, const QString &aCampo, TAlinRel aAlin,
                                    const QString &aFormato)
{
    TColRel c;
    c.Titulo = aTitulo;
    c.Campo = aCampo;
    c.Alin = aAlin;
    c.Formato = aFormato;
    FGrupoCols.push_back(c);
}

void TRelatorioHtml::MostrarEspera()
{
    // Several loads in one report share a single wait window, so later calls do nothing until it
    // is closed.
    if (FEsperaAberta)
        return;
    try {
        StatusEspera().ShowStatus(QStringLiteral("Montando ") + FTitulo);
        // Lets the window paint itself now, because the loading that follows does not return to
        // the event loop.
        QCoreApplication::processEvents();
        FEsperaAberta = true;
    } catch (...) {
        // The report goes on without its wait window.
    }
}

void TRelatorioHtml::FecharEspera()
{
    if (!FEsperaAberta)
        return;
    // Cleared before the call, so the window is not closed twice even if closing throws.
    // Swallowing the exception matters because the destructor comes through here.
    FEsperaAberta = false;
    try {
        StatusEspera().CloseStatus();
    } catch (...) {
    }
}

// Writes the heading line of a group from the row the source stands on, which is the group's
// first, and zeroes the subtotals for the rows that follow. A missing field or an empty value is
// left out with its title.
void TRelatorioHtml::AbreGrupo(TFonteRelatorio &aDS)
{
    QStringList partes;
    for (const TColRel &g : FGrupoCols) {
        const QVariant v = aDS.TemCampo(g.Campo) ? aDS.Valor(g.Campo) : QVariant();
        const QString valor = FormatarCelula(v, g.Formato).trimmed();
        if (valor.isEmpty())
            continue;
        // The value comes from FormatarCelula already escaped, so only the title is escaped here.
        partes << (g.Titulo.isEmpty() ? valor : EscHtml(g.Titulo) + QStringLiteral(": ") + valor);
    }
    // The joined text is inserted by the last arg(), so a percent sign followed by a digit in the
    // data is not taken for a place marker.
    FAtual.Linhas += QStringLiteral("<tr class=\"grp\"><td data-g=\"1\" colspan=\"%1\">%2</td></tr>")
                         .arg(FAtual.Cols.size())
                         .arg(partes.join(QStringLiteral("   |   ")))
                   + NL;
    ++FQtdGrupos;
    for (TColRel &c : FAtual.Cols)
        c.SubTotal = db::Decimal();
}

void TRelatorioHtml::FechaGrupo()
{
    // Without a totalled column a subtotal line would be empty, so none is written.
    if (!algumTotal(FAtual.Cols))
        return;
    QString r = QStringLiteral("<tr class=\"sub\">");
    for (int i = 0; i < FAtual.Cols.size(); ++i) {
        // The label is repeated in data-l because on 80 mm paper the plain "Subtotal" cell is
        // hidden and only labelled cells appear. Passing both texts to one arg() keeps a title
        // that contains %2 from being replaced in turn.
        const TColRel &c = FAtual.Cols[i];
        if (c.Totalizar)
            r += QStringLiteral("<td class=\"dir\" data-l=\"Subtotal %1\">%2</td>")
                     .arg(EscAttr(c.Titulo), textoDoTotal(c, c.SubTotal));
        else if (i == 0)
            r += QStringLiteral("<td>Subtotal</td>");
        else
            r += QStringLiteral("<td></td>");
    }
    FAtual.Linhas += r + QStringLiteral("</tr>") + NL;
}

// Appends the rows to the current section and adds to its totals, so it may be called more than
// once for the same table. Groups are made from consecutive rows: the source must come ordered by
// the group field, since keys 1, 2, 1 open three groups and not two.
void TRelatorioHtml::CarregarDataset(TFonteRelatorio &aDS)
{
    MostrarEspera();
    // If the source lacks the group field, the rows are listed without groups.
    const bool agrupar = !FCampoGrupo.isEmpty() && aDS.TemCampo(FCampoGrupo);
    bool primeiro = true;
    QString grupoAnterior;
    int lidas = 0;
    aDS.Primeiro();
    // What every cell of a column starts with, and whether the source has its field, once.
    QStringList abreCelula;
    std::vector<char> temCampo;
    std::vector<TipoCelula> tipos;
    // The three lists run parallel to FAtual.Cols and are read by the same index in the loop
    // below.
    auto prepararColunas = [&] {
        abreCelula.clear();
        temCampo.clear();
        tipos.clear();
        for (const TColRel &c : FAtual.Cols) {
            abreCelula << QStringLiteral("<td data-l=\"") + EscAttr(c.Titulo) + QLatin1Char('"') + classeAlin(c.Alin) + QLatin1Char('>');
            temCampo.push_back(aDS.TemCampo(c.Campo) ? 1 : 0);
            tipos.push_back(tipoCelula(c.Formato));
        }
    };
    prepararColunas();
    while (!aDS.Fim()) {
        if (agrupar) {
            const QString g = textoDoValor(aDS.Valor(FCampoGrupo));
            // The flag is needed for a first key that is empty: it would equal the initial
            // grupoAnterior, and the group would get no heading.
            if (primeiro || g != grupoAnterior) {
                // The old group's subtotals must be written before AbreGrupo sets them to zero.
                if (!primeiro)
                    FechaGrupo();
                AbreGrupo(aDS);
                grupoAnterior = g;
            }
        }
        primeiro = false;
        // Rebuilds the lists if the number of columns has changed, so that the indexing below
        // stays within them.
        if (abreCelula.size() != FAtual.Cols.size())
            prepararColunas();
        QString &linha = FAtual.Linhas;
        linha += QLatin1String("<tr>");
        for (int i = 0; i < FAtual.Cols.size(); ++i) {
            TColRel &c = FAtual.Cols[i];
            const bool tem = temCampo[size_t(i)] != 0;
            const QVariant v = tem ? aDS.Valor(c.Campo) : QVariant();
            linha += abreCelula[i];
            linha += formatarCelula(v, tipos[size_t(i)]);
            linha += QLatin1String("</td>");
            // A missing field, a null or a value that is not a number adds nothing. The sum uses
            // the full value and not the rounded cell: three cells of 0.333 show 0,33 each and
            // total 1,00.
            if (c.Totalizar && tem && !v.isNull()) {
                if (const auto d = comoDecimal(v)) {
                    c.Total += *d;
                    c.SubTotal += *d;
                }
            }
        }
        linha += QLatin1String("</tr>");
        linha += NL;
        ++FQtdLinhas;
        ++lidas;
        aDS.Proximo();
    }
    // The last group has no following row to close it. Counting the rows of this load alone
    // prevents a subtotal line when the source is empty but an earlier load had rows.
    if (agrupar && lidas > 0)
        FechaGrupo();
    // The count covers the whole report. With rows, the wait window stays open for the steps up to
    // Abrir.
    if (FQtdLinhas == 0)
        FecharEspera();
}

void TRelatorioHtml::CarregarDataset(TConsulta &aDS)
{
    // The adapter lives only for this call; the finished HTML keeps no link to the query.
    FonteConsulta f(aDS);
    CarregarDataset(f);
}

void TRelatorioHtml::ExecutarSQL(const QString &aSQL, const QVariantList &aParams)
{
    // This overload uses the data module's connection; with another connection the one below works
    // without the module.
    if (!Dados)
        throw std::runtime_error("TRelatorioHtml::ExecutarSQL sem o modulo de dados");
    ExecutarSQL(Dados->Conexao, aSQL, aParams);
}

void TRelatorioHtml::ExecutarSQL(db::Connection &aConexao, const QString &aSQL, const QVariantList &aParams)
{
    MostrarEspera();
    db::Query q(aConexao);
    q.prepare(aSQL);
    // Parameters are matched by position: the first name returned takes the first value. Missing
    // values are bound as null and extra ones are ignored, so :INI and :FIM with a single value
    // leave :FIM null.
    const QStringList nomes = q.paramNames();
    for (int i = 0; i < nomes.size(); ++i)
        q.bind(nomes[i], i < aParams.size() ? aParams[i] : QVariant());
    q.exec();
    // Must come after exec(), since building the adapter already fetches the first row.
    FonteQuery f(q);
    CarregarDataset(f);
    q.close();
}

void TRelatorioHtml::NovaSecao(const QString &aTitulo)
{
    // Recorded now because the group field is cleared below, and EscreveSecao still has to know
    // how to mark this table.
    FAtual.ComGrupo = !FCampoGrupo.isEmpty();
    FSecoes.push_back(FAtual);
    // A fresh section starts without columns, rows or totals, so the columns have to be added
    // again even when they are the same.
    FAtual = TSecaoRel();
    FAtual.Titulo = aTitulo;
    FCampoGrupo.clear();
    FGrupoCols.clear();
}

void TRelatorioHtml::AddInfo(const QString &aTexto)
{
    FInfos << aTexto;
}

void TRelatorioHtml::AddResumo(const QString &aRotulo, const db::Decimal &aValor, bool aDestaque)
{
    FResumos.push_back({aRotulo, aValor, aDestaque});
}

void TRelatorioHtml::EscreveSecao(QString &h, const TSecaoRel &s)
{
    // A section without columns leaves no trace, not even its title; this is what happens to the
    // empty one that exists before the first AddColuna.
    if (s.Cols.isEmpty())
        return;
    if (!s.Titulo.isEmpty())
        h += QStringLiteral("<h2>") + EscHtml(s.Titulo) + QStringLiteral("</h2>") + NL;
    h += (s.ComGrupo ? QStringLiteral("<table class=\"comgrupo\">") : QStringLiteral("<table>")) + NL;
    h += QStringLiteral("<thead><tr>");
    for (const TColRel &c : s.Cols)
        h += QStringLiteral("<th%1>%2</th>").arg(classeAlin(c.Alin), EscHtml(c.Titulo));
    h += QStringLiteral("</tr></thead><tbody>") + NL;
    // The rows are already escaped HTML and go in unchanged.
    h += s.Linhas;
    h += QStringLiteral("</tbody>") + NL;
    // The footer adds up the whole section, across its groups; the label goes into data-l as well,
    // for the 80 mm layout.
    if (algumTotal(s.Cols)) {
        h += QStringLiteral("<tfoot><tr>");
        for (int i = 0; i < s.Cols.size(); ++i) {
            const TColRel &c = s.Cols[i];
            if (c.Totalizar)
                h += QStringLiteral("<td class=\"dir\" data-l=\"TOTAL %1\">%2</td>")
                         .arg(EscAttr(c.Titulo), textoDoTotal(c, c.Total));
            else if (i == 0)
                h += QStringLiteral("<td>TOTAL</td>");
            else
                h += QStringLiteral("<td></td>");
        }
        h += QStringLiteral("</tr></tfoot>") + NL;
    }
    h += QStringLiteral("</table>") + NL;
}

// Only reads the report, so it can be called repeatedly. Text given by the caller or read from the
// database is escaped as it is joined.
QString TRelatorioHtml::MontaHtml() const
{
    // A valid Agora replaces the clock, both here and in the file name, which makes the output
    // repeatable.
    const QDateTime quando = Agora.isValid() ? Agora : QDateTime::currentDateTime();
    QString h;
    h += QStringLiteral("<!DOCTYPE html><html lang=\"pt-BR\"><head>") + NL;
    h += QStringLiteral("<meta charset=\"utf-8\">") + NL;
    h += QStringLiteral("<title>") + EscHtml(FTitulo) + QStringLiteral("</title>") + NL;
    h += QString::fromUtf8(ESTILO) + NL;
    // The script finds this element by its id and rewrites its rule when switching between A4 and
    // 80 mm.
    h += QStringLiteral("<style id=\"pg\">@page{size:A4;margin:12mm}</style>") + NL;
    h += QStringLiteral("</head><body>") + NL;
    h += QStringLiteral("<div id=\"carregando\" class=\"loader\"><div class=\"spin\"></div><div class=\"ltxt\">Montando ")
       + EscHtml(FTitulo) + QStringLiteral("...</div><div class=\"lsub\">") + QString::number(FQtdLinhas)
       + QStringLiteral(" registro(s)</div></div>") + NL;
    h += QStringLiteral("<div class=\"no-print\"><button onclick=\"imprimir('a4')\">Imprimir A4</button>"
                        "<button class=\"b80\" onclick=\"imprimir('80')\">Imprimir 80mm (t&eacute;rmica)</button>"
                        "<button id=\"bzap\" class=\"bzap\" onclick=\"enviarZap()\">Enviar WhatsApp</button></div>")
       + NL;

    QString razao, cnpj, usuario;
    // The data module is optional: without it the company and user are left blank and the page is
    // still produced.
    if (Dados) {
        usuario = Dados->vUsuario;
        if (Dados->qryEmpresa.Ativa() && !Dados->qryEmpresa.Vazia()) {
            if (Dados->qryEmpresa.TemCampo(QStringLiteral("RAZAO")))
                razao = Dados->qryEmpresa.Texto(QStringLiteral("RAZAO")).trimmed();
            if (Dados->qryEmpresa.TemCampo(QStringLiteral("CNPJ")))
                cnpj = Dados->qryEmpresa.Texto(QStringLiteral("CNPJ")).trimmed();
        }
    }
    h += QStringLiteral("<header>") + NL;
    h += QStringLiteral("<div class=\"empresa\">") + EscHtml(razao) + QStringLiteral(" &nbsp;|&nbsp; CNPJ: ") + EscHtml(cnpj)
       + QStringLiteral("</div>") + NL;
    h += QStringLiteral("<h1>") + EscHtml(FTitulo) + QStringLiteral("</h1>") + NL;
    if (!FSubtitulo.isEmpty())
        h += QStringLiteral("<div class=\"sub\">") + EscHtml(FSubtitulo) + QStringLiteral("</div>") + NL;
    h += QStringLiteral("<div class=\"meta\">Emitido em ") + quando.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
       + QStringLiteral(" por ") + EscHtml(usuario) + QStringLiteral(" &nbsp;|&nbsp; ");
    // With groups, each one counts as a document and the rows as its items: 3 groups with 12 rows
    // read "3 documento(s), 12 item(ns)". Both numbers cover all the sections.
    if (FQtdGrupos == 0)
        h += QString::number(FQtdLinhas) + QStringLiteral(" registro(s)");
    else
        h += QString::number(FQtdGrupos) + QStringLiteral(" documento(s), ") + QString::number(FQtdLinhas)
           + QStringLiteral(" item(ns)");
    h += QStringLiteral("</div>") + NL + QStringLiteral("</header>") + NL;

    if (!FInfos.isEmpty()) {
        h += QStringLiteral("<div class=\"infos\">");
        for (const QString &i : FInfos)
            h += QStringLiteral("<div>") + EscHtml(i) + QStringLiteral("</div>");
        h += QStringLiteral("</div>") + NL;
    }

    for (const TSecaoRel &s : FSecoes)
        EscreveSecao(h, s);
    // The section still open has not passed through NovaSecao, so its group mark is set on a copy,
    // leaving the report itself unchanged.
    TSecaoRel atual = FAtual;
    atual.ComGrupo = !FCampoGrupo.isEmpty();
    EscreveSecao(h, atual);

    if (!FResumos.empty()) {
        h += QStringLiteral("<div class=\"resumo\">");
        for (const TResumoRel &r : FResumos)
            h += (r.Destaque ? QStringLiteral("<div class=\"forte\">") : QStringLiteral("<div>")) + QStringLiteral("<span>")
               + EscHtml(r.Rotulo) + QStringLiteral("</span><span>") + r.Valor.rounded(2).toBrazilian(2)
               + QStringLiteral("</span></div>");
        h += QStringLiteral("</div>") + NL;
    }
    // The signature line appears only when a label was given.
    if (!RotuloAssinatura.isEmpty())
        h += QStringLiteral("<div class=\"assin\"><div class=\"linha\"></div>") + EscHtml(RotuloAssinatura)
           + QStringLiteral("</div>") + NL;
    h += QString::fromUtf8(SCRIPT) + NL;
    h += QStringLiteral("</body></html>") + NL;
    return h;
}

QString TRelatorioHtml::GerarArquivo()
{
    const QString pasta = PastaRelatorios();
    if (!QDir().mkpath(pasta))
        throw std::runtime_error(QStringLiteral("Não foi possível criar a pasta %1").arg(pasta).toStdString());
    const QDateTime quando = Agora.isValid() ? Agora : QDateTime::currentDateTime();
    const QString caminho = pasta + NomeArquivo(FTitulo, quando);
    // Every line ends in CR LF: a lone LF gets its CR (one pass over the page).
    const QString html = MontaHtml();
    QString texto;
    // Leaves about 2% of room for the CRs to be added, so that the text seldom has to be
    // reallocated.
    texto.reserve(html.size() + html.size() / 50);
    const QChar *p = html.constData(), *fim = p + html.size();
    while (p != fim) {
        const QChar *q = p;
        while (q != fim && *q != QLatin1Char('\n'))
            ++q;
        if (q == fim) {
            texto.append(p, q - p);
            break;
        }
        // A CR already before the LF is left out of the copied piece and written again with it, so
        // it is not doubled: "a\nb\r\n" becomes "a\r\nb\r\n".
        const bool comCr = q != p && *(q - 1) == QLatin1Char('\r');
        texto.append(p, q - p - (comCr ? 1 : 0));
        texto += QLatin1String("\r\n");
        p = q + 1;
    }
    // Writes to a temporary file that takes the final name only at commit(), so a failed write
    // does not leave half a page there. Errors of the two writes are also reported by commit(),
    // which is why they are not tested one by one.
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(caminho, f.errorString()).toStdString());
    // The UTF-8 byte order mark goes before the text, in agreement with the charset the page
    // declares.
    f.write("\xEF\xBB\xBF");
    f.write(texto.toUtf8());
    if (!f.commit())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(caminho, f.errorString()).toStdString());
    return caminho;
}

void TRelatorioHtml::Abrir()
{
    MostrarEspera();
    QString caminho;
    try {
        caminho = GerarArquivo();
    } catch (...) {
        // Closes the wait window before the error travels on, so that it does not stay over
        // whatever message the caller shows.
        FecharEspera();
        throw;
    }
    // Closed before the page is shown, so the wait window does not remain while the report is on
    // screen.
    FecharEspera();
    TRelatorios::Exibir(caminho, FTitulo);
}
