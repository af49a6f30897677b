/*
 * Builds the printable page of a service order as one self-contained HTML text and saves it in the
 * reports folder. Gerar asks MontarPagina for the page and, if it succeeds, passes it to
 * GravarArquivo, which returns the path. MontarPagina reads the order once and then adds the
 * cards, items, payments, fiscal documents and technicians in reading order, leaving out several
 * blocks that have no data. The style and script embedded in the page let the same HTML print on
 * A4 or on an 80mm roll. Refusals come back as a message, while file errors are thrown.
 */
#include "services/orders/OSImpressao.h"

#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/db/Database.h"
#include "services/orders/OSController.h"

#include <QDir>
#include <QSaveFile>
#include <QStringList>
#include <stdexcept>

namespace os {

// Replaces the clock when it holds a valid time, both in the issue line of the page and in the
// file name. By default it is invalid and the current time is used.
QDateTime TImpressaoOS::Agora;

namespace {

const QString NL = QStringLiteral("\r\n");
// Limit, in characters, for the free texts of the order (problem, report and notes).
constexpr int CORTE_TEXTO = 1200;

db::Connection &conImpressao() { return DadosOS().Conexao; }

// The ampersand has to be replaced first; done last, it would turn an &lt; just produced into
// &amp;lt;. Quotes are left alone, so the result is meant for text between tags and not for
// attribute values.
QString esc(const QString &s)
{
    QString r = s.trimmed();
    r.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    r.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    r.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return r;
}

// Cut before escaping, so the limit counts the characters the user typed and can never split an
// entity such as &amp; in half.
QString longo(const QString &s) { return esc(s.trimmed().left(CORTE_TEXTO)); }

// Rounds to cents only for display: 12.5 becomes R$ 12,50.
QString moeda(const Decimal &v) { return QStringLiteral("R$ ") + v.rounded(2).toBrazilian(2); }

// An invalid date gives an empty text, which makes ln() drop the whole line. Optional dates
// therefore need no test of their own.
QString data(const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString(); }
QString hora(const QTime &t) { return t.isValid() ? t.toString(QStringLiteral("hh:mm")) : QString(); }

// A label line; left out when the value is empty.
QString ln(const QString &rotulo, const QString &valor, const QString &classe = QString())
{
    if (valor.trimmed().isEmpty())
        return QString();
    // Label and value are inserted as HTML, because some callers pass entities such as &ordm; in
    // them. Text from the database must go through esc() before it gets here.
    return QStringLiteral("<div class=\"ln\"><span>") + rotulo + QStringLiteral("</span><b") +
        (classe.isEmpty() ? QString() : QStringLiteral(" class=\"") + classe + QStringLiteral("\"")) + QStringLiteral(">") + valor +
        QStringLiteral("</b></div>") + NL;
}

// Both members point to string literals, so the struct can be copied freely and nothing has to be
// released. The label is HTML with its entities already written.
struct StatusPagina {
    const char *rotulo;
    const char *cor;
};
// A letter without a case of its own, including a blank one, is shown as open. The colour goes
// inline into the pill, and the 80mm style overrides it with a plain border.
StatusPagina statusDaPagina(const QString &letra)
{
    if (letra == QLatin1String("F"))
        return {"CONCLU&Iacute;DA", "#4CAF50"};
    if (letra == QLatin1String("C"))
        return {"CANCELADA", "#838383"};
    if (letra == QLatin1String("I"))
        return {"FATURADA", "#8D57B0"};
    if (letra == QLatin1String("O"))
        return {"OR&Ccedil;AMENTO", "#E67E22"};
    return {"EM ABERTO", "#2B86D7"};
}

// Any status not listed, including a blank one, reads as awaiting transmission. The result may
// contain an entity, so it must not be escaped again.
QString estadoNFe(const QString &s)
{
    const QString t = s.trimmed();
    if (t == QLatin1String("2") || t == QLatin1String("4") || t == QLatin1String("7"))
        return QStringLiteral("AUTORIZADA");
    if (t == QLatin1String("3"))
        return QStringLiteral("CANCELADA");
    if (t == QLatin1String("6"))
        return QStringLiteral("DENEGADA");
    return QStringLiteral("AGUARDANDO TRANSMISS&Atilde;O");
}

// The rules under body.t80 turn the A4 layout into a narrow receipt: the table head disappears,
// each cell becomes a line of its own, and its label comes from the data-l attribute. Cells
// without data-l, or completely empty, are hidden. The WhatsApp button starts hidden and is
// revealed by the script.
const char *ESTILO = R"CSS(<style>
*{box-sizing:border-box}
body{font-family:'Segoe UI',Arial,sans-serif;font-size:13px;color:#1c2833;margin:0;padding:18px}
.no-print{margin-bottom:12px}
.no-print button{background:#2c3e50;color:#fff;border:1px solid #2c3e50;border-radius:4px;padding:7px 14px;font-size:12px;cursor:pointer;margin-right:6px}
.no-print button.b80{background:#5d6d7e;border-color:#5d6d7e}
.no-print button.bzap{display:none;background:#128c7e;border-color:#128c7e}
header{display:flex;justify-content:space-between;align-items:flex-end;border-bottom:3px solid #2c3e50;padding-bottom:8px;margin-bottom:12px}
header .empresa{font-size:12px;color:#5d6d7e}
header h1{font-size:18px;color:#2c3e50;margin:4px 0}
header .meta{font-size:11px;color:#85929e}
.osnum{text-align:right}
.osnum .n{font-size:26px;font-weight:bold;color:#2c3e50}
.pill{display:inline-block;color:#fff;font-weight:bold;font-size:12px;padding:3px 12px;border-radius:999px;margin-top:4px}
.cards{display:flex;flex-wrap:wrap;gap:10px;margin-bottom:10px}
.card{flex:1 1 300px;min-width:300px;border:1px solid #d5dbe1;border-radius:6px;padding:8px 10px}
.card.full{flex:1 1 100%}
.card h3{margin:0 0 6px 0;font-size:11px;text-transform:uppercase;color:#85929e;border-bottom:1px solid #eaecee;padding-bottom:4px}
.ln{display:flex;justify-content:space-between;font-size:12px;padding:2px 0}
.ln span{color:#85929e}
.ln b{text-align:right}
.totais .ln{font-size:13px}
.ln.tg{font-size:16px;border-top:1px solid #2c3e50;margin-top:4px;padding-top:4px}
.ln.rec{border-top:1px solid #eaecee;margin-top:4px;padding-top:4px}
.txt{white-space:pre-wrap;font-size:12px}
.txt.chv{font-size:10px;color:#85929e}
.gar{color:#1e7c2e;background:#eef7ef;border-radius:4px;padding:4px 6px;margin-top:6px;font-size:12px}
.vd{color:#1e7c2e}
.vm{color:#c0392b}
table{width:100%;border-collapse:collapse;margin-top:4px}
th{background:#2c3e50;color:#fff;font-size:11px;padding:5px;text-align:left}
td{font-size:12px;padding:4px 5px;border-bottom:1px solid #eaecee}
tbody tr:nth-child(even){background:#f4f6f8}
.c{text-align:center}
.r{text-align:right}
.cards2{margin-top:10px}
.assin{width:65%;margin:42px auto 0 auto;text-align:center;font-size:12px}
.assin .linha{border-top:1px solid #1c2833;margin-bottom:4px}
body.t80{font-family:Verdana,Arial,sans-serif;font-size:12px;color:#000;padding:2mm;-webkit-print-color-adjust:exact;print-color-adjust:exact}
body.t80 *{color:#000!important;font-weight:600}
body.t80 header{display:block;text-align:center;border-bottom:1px dashed #000}
body.t80 .osnum{text-align:center}
body.t80 header .empresa,body.t80 header .meta{font-size:10px;font-weight:bold}
body.t80 .osnum .n{font-size:20px}
body.t80 .pill{background:none!important;border:1px solid #000}
body.t80 .cards{display:block}
body.t80 .card{border:none;border-top:1px dashed #000;border-radius:0;min-width:0;padding:4px 0}
body.t80 .gar{background:none}
body.t80 table,body.t80 thead,body.t80 tbody,body.t80 tr,body.t80 td{display:block;width:100%}
body.t80 thead{display:none}
body.t80 tr{border-bottom:1px dashed #000;padding:2px 0;background:none!important}
body.t80 td{border:none;padding:0;text-align:left}
body.t80 td[data-l]:before{content:attr(data-l) ": "}
body.t80 td:not([data-l]),body.t80 td[data-l]:empty{display:none}
body.t80 .ln.tg{font-size:15px}
body.t80 .assin{width:100%;margin-top:26px}
@media print{.no-print{display:none!important}body{padding:0}}
</style>)CSS";

// When the page runs inside a program that provides window.varejo, 80mm printing and WhatsApp are
// sent to it as messages; in a plain browser both formats use the print dialog and the layout then
// returns to A4. The functions are put on window because the buttons' onclick attributes cannot
// see inside the enclosing function. This also lets the host call dialogo('80') directly.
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
})();
</script>)JS";

// NULL amounts count as zero, so they can be added and compared directly.
Decimal dec(const db::Field &f) { return f.isNull() ? Decimal() : f.asDecimal(); }

} // namespace

QString TImpressaoOS::FormatarQtd(const QString &aDecimal)
{
    const Decimal v = Decimal::fromString(aDecimal);
    QString s = v.rounded(3).toBrazilian(3);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char(',')))
        s.chop(1);
    return s;
}

QString TImpressaoOS::FormatarHoras(const QString &aHorasDecimal)
{
    // The whole time is rounded to minutes before it is split, so the minutes never show 60: 1.999
    // hours is 119.94 minutes, rounded to 120, shown as 02:00. 1.75 gives 01:45, and hours do not
    // wrap at 24.
    const Decimal minutos = (Decimal::fromString(aHorasDecimal) * Decimal::fromInt(60)).rounded(0);
    const qint64 m = minutos.toString(0).toLongLong();
    return QString::asprintf("%.2lld:%.2lld", m / 60, m % 60);
}

// Returns false with a message in oMsg when the order cannot be printed. oHtml is cleared at the
// start and assigned only at the end, so a refusal never leaves part of a page in it.
bool TImpressaoOS::MontarPagina(int aOS, QString &oHtml, QString &oMsg)
{
    oHtml.clear();
    oMsg.clear();
    TDados &d = DadosOS();
    const QVariantHash pOS{{QStringLiteral("OS"), aOS}};
    // An order that does not exist has no items either, so it normally stops here with this
    // message rather than the one further down.
    if (conImpressao().scalar(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = :OS"), pOS).toInt() == 0) {
        oMsg = QStringLiteral("A OS nao tem itens para imprimir!");
        return false;
    }
    db::Query m(conImpressao());
    // M.* lets the sections below read the order's columns by name from this single row. The LEFT
    // JOINs keep an order without an attendant or type, and the attendant's RAZAO stands in for a
    // blank FANTASIA.
    m.exec(QStringLiteral("SELECT M.*, COALESCE(NULLIF(TRIM(A.FANTASIA), ''), A.RAZAO) AS ATENDENTE_NOME, "
                          "COALESCE(T.VALIDADE_ORCAMENTO_DIAS, 30) AS VALIDADE_DIAS FROM OS_MASTER M "
                          "LEFT JOIN PESSOA A ON A.CODIGO = M.FK_ATENDENDE "
                          "LEFT JOIN OS_TIPO T ON T.CODIGO = COALESCE(M.FK_OS_TIPO, 1) WHERE M.CODIGO = :OS"),
           pOS);
    if (!m.next()) {
        oMsg = QStringLiteral("OS nao encontrada!");
        return false;
    }
    const QString numero = QString::number(aOS);
    const QString letra = m[QStringLiteral("SITUACAO")].asString().trimmed().toUpper();
    // An estimate changes three things on the page: its title, the validity line among the dates,
    // and the absence of the payments card.
    const bool orcamento = letra == QLatin1String("O");
    const StatusPagina st = statusDaPagina(letra);
    const QDateTime agora = Agora.isValid() ? Agora : QDateTime::currentDateTime();

    QString h;
    // Room for 64K characters up front, so that the many small appends below do not keep
    // reallocating the text.
    h.reserve(64 * 1024);
    h += QStringLiteral("<!DOCTYPE html>") + NL;
    h += QStringLiteral("<html lang=\"pt-BR\"><head><meta charset=\"UTF-8\"><title>OS ") + numero + QStringLiteral("</title>") + NL;
    h += QString::fromUtf8(ESTILO) + NL;
    // Kept apart from the main style because the script rewrites the whole content of the element
    // with id pg when it switches paper. A4 applies until then.
    h += QStringLiteral("<style id=\"pg\">@page{size:A4;margin:12mm}</style>") + NL;
    h += QStringLiteral("</head><body>") + NL;
    h += QStringLiteral("<div class=\"no-print\"><button onclick=\"imprimir('a4')\">Imprimir A4</button>"
                        "<button class=\"b80\" onclick=\"imprimir('80')\">Imprimir 80mm (t&eacute;rmica)</button>"
                        "<button id=\"bzap\" class=\"bzap\" onclick=\"enviarZap()\">Enviar WhatsApp</button></div>") + NL;

    // Header.
    QString empresa;
    // With no company loaded the line stays empty and the page is still produced.
    if (d.qryEmpresa.Ativa() && !d.qryEmpresa.Vazia())
        empresa = esc(d.qryEmpresa.Texto(QStringLiteral("RAZAO"))) + QStringLiteral(" &nbsp;|&nbsp; CNPJ: ") + esc(d.qryEmpresa.Texto(QStringLiteral("CNPJ")));
    h += QStringLiteral("<header><div><div class=\"empresa\">") + empresa + QStringLiteral("</div>") + NL;
    h += QStringLiteral("<h1>") + (orcamento ? QStringLiteral("OR&Ccedil;AMENTO") : QStringLiteral("ORDEM DE SERVI&Ccedil;O")) + QStringLiteral("</h1>") + NL;
    h += QStringLiteral("<div class=\"meta\">Emitido em ") + agora.toString(QStringLiteral("dd/MM/yyyy hh:mm")) + QStringLiteral(" por ") + esc(d.vUsuario) +
         QStringLiteral("</div></div>") + NL;
    h += QStringLiteral("<div class=\"osnum\"><div class=\"n\">N&ordm; ") + numero + QStringLiteral("</div><span class=\"pill\" style=\"background:") +
         QString::fromLatin1(st.cor) + QStringLiteral("\">") + QString::fromUtf8(st.rotulo) + QStringLiteral("</span></div></header>") + NL;

    // Cards.
    h += QStringLiteral("<div class=\"cards\">") + NL;
    h += QStringLiteral("<div class=\"card\"><h3>Cliente</h3>") + NL;
    // Name, document and phone are columns of the order itself and not a lookup in PESSOA; only
    // the attendant's name comes from there.
    h += ln(QStringLiteral("Nome"), esc(m[QStringLiteral("NOME")].asString()));
    h += ln(QStringLiteral("Documento"), esc(m[QStringLiteral("DOCUMENTO")].asString()));
    h += ln(QStringLiteral("Fone"), esc(m[QStringLiteral("FONE1")].asString()));
    h += ln(QStringLiteral("Atendente"), esc(m[QStringLiteral("ATENDENTE_NOME")].asString()));
    h += QStringLiteral("</div>") + NL;

    h += QStringLiteral("<div class=\"card\"><h3>Datas</h3>") + NL;
    const QDate emissao = m[QStringLiteral("DATA_EMISSAO")].asDate();
    h += ln(QStringLiteral("Emissao"), data(emissao));
    const QDate agendada = m[QStringLiteral("DATA_AGENDADA")].asDate();
    // The time is shown only next to a valid date. Without this test, a time saved without its
    // date would print alone.
    if (agendada.isValid()) {
        const QString hAg = hora(m[QStringLiteral("HORA_AGENDADA")].asTime());
        h += ln(QStringLiteral("Agendado para"), data(agendada) + (hAg.isEmpty() ? QString() : QStringLiteral(" ") + hAg));
    }
    h += ln(QStringLiteral("Previsao de entrega"), data(m[QStringLiteral("PREVISAO_ENTREGA")].asDate()));
    const QDate termino = m[QStringLiteral("DATA_TERMINO")].asDate();
    if (termino.isValid()) {
        const QString hT = hora(m[QStringLiteral("HORA_TERMINO")].asTime());
        h += ln(QStringLiteral("Termino"), data(termino) + (hT.isEmpty() ? QString() : QStringLiteral(" ") + hT));
    }
    // Validity is counted from the issue date: 30 days from 01/03 gives 31/03. Without an issue
    // date there is nothing to count from, and the line is omitted.
    if (orcamento && emissao.isValid()) {
        int dias = int(m[QStringLiteral("VALIDADE_DIAS")].asInt());
        if (m[QStringLiteral("VALIDADE_DIAS")].isNull())
            dias = 30;
        h += ln(QStringLiteral("Validade do orcamento"), data(emissao.addDays(dias)));
    }
    const QDate garantiaFim = m[QStringLiteral("GARANTIA_FIM")].asDate();
    // The end date decides whether the warranty is shown; the number of days is only printed
    // beside it and is not used to calculate the date.
    if (garantiaFim.isValid())
        h += QStringLiteral("<div class=\"gar\">Garantia: ") + QString::number(m[QStringLiteral("GARANTIA_DIAS")].asInt()) +
             QStringLiteral(" dias &mdash; v&aacute;lida at&eacute; ") + data(garantiaFim) + QStringLiteral("</div>") + NL;
    h += QStringLiteral("</div>") + NL;

    const QString descricao = esc(m[QStringLiteral("DESCRICAO")].asString()), marca = esc(m[QStringLiteral("MARCA")].asString()),
                  modelo = esc(m[QStringLiteral("MODELO")].asString()), serie = esc(m[QStringLiteral("NUMERO_SERIE")].asString()),
                  placa = esc(m[QStringLiteral("PLACA")].asString());
    // The card opens only if one of these five texts is filled. A year or mileage alone does not
    // open it.
    if (!(descricao + marca + modelo + serie + placa).isEmpty()) {
        h += QStringLiteral("<div class=\"card\"><h3>Equipamento / Objeto</h3>") + NL;
        h += ln(QStringLiteral("Descricao"), descricao);
        h += ln(QStringLiteral("Marca"), marca);
        h += ln(QStringLiteral("Modelo"), modelo);
        h += ln(QStringLiteral("N. Serie"), serie);
        const qint64 ano = m[QStringLiteral("ANO")].asInt();
        // Zero means the year was not filled in, and ln() would not drop it because the text 0 is
        // not empty. The mileage below is tested for the same reason.
        if (ano > 0)
            h += ln(QStringLiteral("Ano"), QString::number(ano));
        const Decimal km = dec(m[QStringLiteral("KM")]);
        if (km > Decimal())
            h += ln(QStringLiteral("KM"), FormatarQtd(km.toString()));
        h += ln(QStringLiteral("Placa"), placa);
        h += QStringLiteral("</div>") + NL;
    }
    // Tested after trimming and cutting, so a text made only of spaces does not produce an empty
    // card.
    const QString problema = longo(m[QStringLiteral("PROBLEMA")].asString());
    if (!problema.isEmpty())
        h += QStringLiteral("<div class=\"card full\"><h3>Problema / Defeito relatado</h3><div class=\"txt\">") + problema + QStringLiteral("</div></div>") + NL;
    const QString laudo = longo(m[QStringLiteral("LAUDO")].asString());
    if (!laudo.isEmpty())
        h += QStringLiteral("<div class=\"card full\"><h3>Laudo t&eacute;cnico</h3><div class=\"txt\">") + laudo + QStringLiteral("</div></div>") + NL;
    h += QStringLiteral("</div>") + NL;

    // Items.
    h += QStringLiteral("<table><thead><tr><th class=\"c\">Tipo</th><th>Descri&ccedil;&atilde;o</th><th>T&eacute;cnico</th>"
                        "<th class=\"r\">Qtd</th><th class=\"r\">Pre&ccedil;o</th><th class=\"r\">Total</th><th class=\"c\">Gar. (dias)</th></tr></thead><tbody>") + NL;
    {
        db::Query q(conImpressao());
        // Services come first, then parts, then the rest, each in the order of their codes.
        q.exec(QStringLiteral("SELECT D.TIPO, D.DISCRIMINACAO, D.QTD, D.PRECO, D.TOTAL, D.GARANTIA_DIAS, "
                              "COALESCE(NULLIF(TRIM(P.FANTASIA), ''), P.RAZAO) AS TECNICO FROM OS_DETALHE D "
                              "LEFT JOIN PESSOA P ON P.CODIGO = D.FK_FUNCIONARIO WHERE D.FK_OS_MASTER = :OS "
                              "ORDER BY CASE D.TIPO WHEN 'S' THEN 0 WHEN 'P' THEN 1 ELSE 2 END, D.CODIGO"),
               pOS);
        while (q.next()) {
            const QString t = q.field(0).asString().trimmed().toUpper();
            // Anything other than S or M is labelled as a part.
            const QString tipo = t == QLatin1String("S") ? QStringLiteral("Servico") : t == QLatin1String("M") ? QStringLiteral("Material") : QStringLiteral("Peca");
            const Decimal qtd = dec(q.field(2)), preco = dec(q.field(3));
            // A stored total is printed as it is; only a NULL one is computed here, and moeda()
            // rounds it to cents.
            const Decimal total = q.field(4).isNull() ? qtd * preco : dec(q.field(4));
            // The data-l texts are the column titles seen on the 80mm roll, where the table head
            // is hidden, so a new column needs both. Nothing may be written between the tags of an
            // empty technician or warranty cell, not even a space, or the :empty rule would stop
            // hiding it.
            h += QStringLiteral("<tr><td class=\"c\" data-l=\"Tipo\">") + tipo + QStringLiteral("</td><td data-l=\"Descricao\">") + esc(q.field(1).asString()) +
                 QStringLiteral("</td><td data-l=\"Tecnico\">") + esc(q.field(6).asString()) + QStringLiteral("</td><td class=\"r\" data-l=\"Qtd\">") +
                 FormatarQtd(qtd.toString()) + QStringLiteral("</td><td class=\"r\" data-l=\"Preco\">") + moeda(preco) +
                 QStringLiteral("</td><td class=\"r\" data-l=\"Total\">") + moeda(total) + QStringLiteral("</td><td class=\"c\" data-l=\"Garantia (dias)\">") +
                 (q.field(5).isNull() ? QString() : QString::number(q.field(5).asInt())) + QStringLiteral("</td></tr>") + NL;
        }
    }
    h += QStringLiteral("</tbody></table>") + NL;

    // Totals and payments.
    h += QStringLiteral("<div class=\"cards cards2\">") + NL;
    h += QStringLiteral("<div class=\"card totais\"><h3>Totais</h3>") + NL;
    // The totals are the ones saved on the order and are not added up from the rows printed above.
    h += ln(QStringLiteral("Servicos"), moeda(dec(m[QStringLiteral("TOTAL_SERVICOS")])));
    h += ln(QStringLiteral("Pecas"), moeda(dec(m[QStringLiteral("TOTAL_PRODUTOS")])));
    h += ln(QStringLiteral("Materiais"), moeda(dec(m[QStringLiteral("TOTAL_MATERIAIS")])));
    // The three group discounts are shown as one amount. The line appears even at zero, but turns
    // red only when there is a discount.
    const Decimal descontos = dec(m[QStringLiteral("VL_DESC_SERVICOS")]) + dec(m[QStringLiteral("VL_DESC_PECAS")]) + dec(m[QStringLiteral("VL_DESC_MATERIAIS")]);
    h += ln(QStringLiteral("Descontos"), QStringLiteral("- ") + moeda(descontos), descontos > Decimal() ? QStringLiteral("vm") : QString());
    h += QStringLiteral("<div class=\"ln tg\"><span>TOTAL GERAL</span><b>") + moeda(dec(m[QStringLiteral("TOTAL_GERAL")])) + QStringLiteral("</b></div>") + NL;
    h += QStringLiteral("</div>") + NL;
    if (!orcamento) {
        h += QStringLiteral("<div class=\"card\"><h3>Pagamentos</h3>") + NL;
        db::Query q(conImpressao());
        // A blank or NULL payment status counts as A, so such payments are listed; those with any
        // other status are left out.
        q.exec(QStringLiteral("SELECT P.DATA, P.TIPO, P.VALOR, F.DESCRICAO FROM OS_PAGAMENTO P LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = P.FK_FORMA "
                              "WHERE P.FK_OS = :OS AND COALESCE(NULLIF(TRIM(P.SITUACAO), ''), 'A') = 'A' ORDER BY P.CODIGO"),
               pOS);
        while (q.next()) {
            const QString forma = esc(q.field(3).asString());
            // Type S is shown as a down payment and any other as a receipt. The payment method is
            // added in brackets only if it was found, as in 05/03 - Sinal (PIX) with the year in
            // the date.
            const QString rotulo = data(q.field(0).asDate()) + QStringLiteral(" - ") +
                (q.field(1).asString().trimmed().toUpper() == QLatin1String("S") ? QStringLiteral("Sinal") : QStringLiteral("Recebimento")) +
                (forma.isEmpty() ? QString() : QStringLiteral(" (") + forma + QStringLiteral(")"));
            h += ln(rotulo, moeda(dec(q.field(2))));
        }
        // Received is what the controller reports as received plus what it reports as put into
        // instalments, not the sum of the lines just printed. The balance comes from its own
        // method and is not derived from this figure.
        const Decimal recebido = TOSController::TotalRecebidoOS(aOS) + TOSController::TotalParceladoOS(aOS);
        const Decimal pendente = TOSController::SaldoPendenteOS(aOS);
        h += QStringLiteral("<div class=\"ln rec\"><span>Recebido</span><b class=\"vd\">") + moeda(recebido) + QStringLiteral("</b></div>") + NL;
        // A zero or negative balance is printed as R$ 0,00 in green, so an overpayment never
        // appears as a negative amount.
        h += pendente > Decimal() ? ln(QStringLiteral("Pendente"), moeda(pendente), QStringLiteral("vm"))
                                  : ln(QStringLiteral("Pendente"), moeda(Decimal()), QStringLiteral("vd"));
        h += QStringLiteral("</div>") + NL;
    }
    h += QStringLiteral("</div>") + NL;

    // Fiscal documents.
    QString fiscais;
    {
        db::Query q(conImpressao());
        // Follows the order's current link, so a note released by LiberarNFeDaOS no longer appears
        // on the page.
        q.exec(QStringLiteral("SELECT N.NUMERO, N.SERIE, N.CHAVE, N.SITUACAO FROM OS_MASTER M JOIN NFE_MASTER N ON N.CODIGO = M.FK_NFE WHERE M.CODIGO = :OS"), pOS);
        if (q.next()) {
            fiscais += ln(QStringLiteral("NF-e n&ordm; ") + q.field(0).asString().trimmed() + QStringLiteral(" s&eacute;rie ") + esc(q.field(1).asString()),
                          estadoNFe(q.field(3).asString()));
            const QString chave = esc(q.field(2).asString());
            if (!chave.isEmpty())
                fiscais += QStringLiteral("<div class=\"txt chv\">Chave: ") + chave + QStringLiteral("</div>") + NL;
        }
    }
    {
        db::Query q(conImpressao());
        // Unlike the NF-e, an order can list several service invoices. Only statuses 2 and 3 are
        // read, and 3 is printed as cancelled.
        q.exec(QStringLiteral("SELECT NUMERO_NFSE, DATA_EMISSAO, CODIGO_VERIFICACAO, SITUACAO FROM NFSE_MASTER WHERE FK_OS = :OS "
                              "AND SITUACAO IN ('2', '3') ORDER BY CODIGO"),
               pOS);
        while (q.next()) {
            fiscais += ln(QStringLiteral("NFS-e n&ordm; ") + esc(q.field(0).asString()) + QStringLiteral(" de ") + data(q.field(1).asDate()),
                          q.field(3).asString().trimmed() == QLatin1String("3") ? QStringLiteral("CANCELADA") : QStringLiteral("AUTORIZADA"));
            const QString verif = esc(q.field(2).asString());
            if (!verif.isEmpty())
                fiscais += QStringLiteral("<div class=\"txt chv\">Verifica&ccedil;&atilde;o: ") + verif + QStringLiteral("</div>") + NL;
        }
    }
    // The card is added only if one of the two queries above found a document.
    if (!fiscais.isEmpty())
        h += QStringLiteral("<div class=\"cards\"><div class=\"card full\"><h3>Documentos fiscais</h3>") + NL + fiscais + QStringLiteral("</div></div>") + NL;

    // Technicians' hours.
    {
        QStringList nomes;
        db::Query q(conImpressao());
        q.exec(QStringLiteral("SELECT COALESCE(NULLIF(TRIM(P.FANTASIA), ''), P.RAZAO), T.HORAS FROM OS_TECNICO T LEFT JOIN PESSOA P ON P.CODIGO = T.FK_PESSOA "
                              "WHERE T.FK_OS = :OS ORDER BY T.CODIGO"),
               pOS);
        while (q.next()) {
            QString s = esc(q.field(0).asString());
            const Decimal horas = dec(q.field(1));
            // A technician without recorded hours is still listed, by name only. One with 1.5
            // hours gets (01:30 h) after the name.
            if (horas > Decimal())
                s += QStringLiteral(" (") + FormatarHoras(horas.toString()) + QStringLiteral(" h)");
            nomes << s;
        }
        if (!nomes.isEmpty())
            h += QStringLiteral("<div class=\"cards\"><div class=\"card full\"><h3>T&eacute;cnicos (horas apontadas)</h3><div class=\"txt\">") +
                 nomes.join(QStringLiteral("; ")) + QStringLiteral("</div></div></div>") + NL;
    }
    const QString obs = longo(m[QStringLiteral("OBSERVACOES")].asString());
    if (!obs.isEmpty())
        h += QStringLiteral("<div class=\"cards\"><div class=\"card full\"><h3>Observa&ccedil;&otilde;es</h3><div class=\"txt\">") + obs +
             QStringLiteral("</div></div></div>") + NL;

    h += QStringLiteral("<div class=\"assin\"><div class=\"linha\"></div>Assinatura do cliente</div>") + NL;
    // Placed at the end of the body because the script runs as soon as it is read and looks for
    // the WhatsApp button, which must already exist.
    h += QString::fromUtf8(SCRIPT) + NL;
    h += QStringLiteral("</body></html>") + NL;
    oHtml = h;
    return true;
}

// The time goes down to the second, so printing an order again normally creates a new file. Order
// 15 gives a name of the form OS_15_yyyyMMdd_hhmmss.html.
QString TImpressaoOS::NomeArquivo(int aOS, const QDateTime &aQuando)
{
    return QStringLiteral("OS_") + QString::number(aOS) + QStringLiteral("_") + aQuando.toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral(".html");
}

// Returns the full path of the saved file and throws std::runtime_error if the folder or the file
// cannot be written.
QString TImpressaoOS::GravarArquivo(int aOS, const QString &aHtml)
{
    const QString pasta = TRelatorioHtml::PastaRelatorios();
    // mkpath also succeeds when the folder is already there, so this fails only if it cannot be
    // created.
    if (!QDir().mkpath(pasta))
        throw std::runtime_error(QStringLiteral("Não foi possível criar a pasta %1").arg(pasta).toStdString());
    const QDateTime quando = Agora.isValid() ? Agora : QDateTime::currentDateTime();
    const QString caminho = QDir(pasta).filePath(NomeArquivo(aOS, quando));
    QString texto = aHtml;
    // The page mixes line endings: NL writes CR LF, while the style and script literals may carry
    // LF alone. Reducing all to LF first keeps the next step from turning an existing CR LF into
    // CR CR LF.
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    texto.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failure
    // leaves no half-written page under the final name. An error in either write makes commit()
    // return false, which is why the writes are not tested one by one.
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(caminho, f.errorString()).toStdString());
    // The UTF-8 byte order mark, written ahead of the text so that programs opening the file
    // recognise its encoding.
    f.write("\xEF\xBB\xBF");
    f.write(texto.toUtf8());
    if (!f.commit())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(caminho, f.errorString()).toStdString());
    return caminho;
}

// An empty path means the order could not be printed, and oMsg says why. A file that cannot be
// written arrives as an exception instead, so callers have to handle both.
QString TImpressaoOS::Gerar(int aOS, QString &oMsg)
{
    QString html;
    if (!MontarPagina(aOS, html, oMsg))
        return QString();
    return GravarArquivo(aOS, html);
}

} // namespace os
