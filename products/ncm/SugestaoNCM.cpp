/*
 * Asks a web service for the NCM that fits a product description and grades the answer.
 * ResolverDetalhado refuses unusable text, looks in FCache, then runs ConsultarAPI and
 * ConferirVigencia in that order. ConsultarAPI makes two requests, one that starts the prediction
 * and one that collects its event stream, and LerEventos fills the result from that stream.
 * Failures travel as text in r.Erro with Sucesso unset, and Decisao turns confidence and validity
 * into accept, suggest or discard.
 */
#include "products/ncm/SugestaoNCM.h"

#include "base/dialogo/Espera.h"
#include "base/log/Log.h"
#include "products/PedidoHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cmath>

namespace ncm {

namespace {
const QString kContexto = QStringLiteral("Produtos");

// `ok` is set for status 200 alone; otherwise `erro` holds the reason, while `corpo` is copied in
// either case.
struct Resposta {
    bool ok = false;
    QString erro;
    QByteArray corpo;
};

Resposta Pedir(const ConfigNCM &cfg, const QUrl &url, const QByteArray &corpo, bool post, const QByteArray &aceita)
{
    produtos::PedidoHttp p;
    p.url = url;
    p.metodo = post ? "POST" : "GET";
    p.corpo = corpo;
    p.caConfiavel = cfg.caConfiavel;
    p.conexaoMs = cfg.conexaoMs;
    p.respostaMs = cfg.respostaMs;
    p.cabecalhos = {{"User-Agent", "NCM-API-Request"}, {"Accept", aceita}};
    if (post)
        p.cabecalhos.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    const produtos::RespostaHttp r = produtos::PedirHttp(p);
    Resposta res;
    res.corpo = r.corpo;
    // Status 0 is handled as no HTTP answer at all, so the network error is the reason. Other
    // codes than 200, even 201, become "HTTP 201" and count as failures.
    if (r.status == 0)
        res.erro = r.erroRede;
    else if (r.status != 200)
        res.erro = QStringLiteral("HTTP %1").arg(r.status);
    else
        res.ok = true;
    return res;
}
} // namespace

// Validity is tested before confidence: a code checked and found out of force is a suggestion even
// at 0.95. Otherwise 0.7 accepts, 0.69 suggests and 0.39 discards. An unchecked code is judged by
// confidence alone.
TNCMDecisao TNCMResultado::Decisao() const
{
    if (!Sucesso || NCM.trimmed().isEmpty())
        return TNCMDecisao::ndDescartar;
    if (VigenciaConferida && !Vigente)
        return TNCMDecisao::ndSugerir;
    if (Confianca >= 0.7)
        return TNCMDecisao::ndAceitar;
    if (Confianca >= 0.4)
        return TNCMDecisao::ndSugerir;
    return TNCMDecisao::ndDescartar;
}

// Halves go to the even neighbour in the default rounding mode: 0.125 gives 12, not 13.
int TNCMResultado::ConfiancaPerc() const { return int(std::nearbyint(Confianca * 100)); }

QString TNCMResultado::Resumo() const
{
    if (!Sucesso)
        return QStringLiteral("sem resultado");
    QString s = NCM + QStringLiteral(" (") + QString::number(ConfiancaPerc()) + QStringLiteral("%)");
    if (VigenciaConferida && !Vigente)
        s += QStringLiteral(" [fora da nomenclatura vigente]");
    return s;
}

// Judged by length and ASCII digits, with no check-digit test. A bare 8-digit NCM such as
// "01012100" therefore also counts as a GTIN and is refused by ResolverDetalhado.
bool TNCMResolverService::EhGTIN(const QString &s)
{
    const QString t = s.trimmed();
    if (t.size() != 8 && t.size() != 12 && t.size() != 13 && t.size() != 14)
        return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

TNCMResultado TNCMResolverService::ResolverDetalhado(const QString &texto)
{
    TNCMResultado r;
    const QString t = texto.trimmed();
    if (t.isEmpty()) {
        r.Erro = QStringLiteral("Texto vazio: nada a consultar.");
        return r;
    }
    if (EhGTIN(t)) {
        r.Erro = QStringLiteral("Codigo de barras nao serve para classificar NCM: a consulta e pela DESCRICAO do produto.");
        TLog::Aviso(kContexto, QStringLiteral("Consulta de NCM recusada (veio GTIN)"), t);
        return r;
    }
    // The key is the whole text in upper case, though only 120 characters are sent, so letter case
    // does not cause a second request but a difference further on does.
    const QString chave = t.toUpper();
    // A cached result comes back with the validity found when it was stored; ConferirVigencia does
    // not run again.
    const auto it = FCache.constFind(chave);
    if (it != FCache.constEnd())
        return *it;
    const QDateTime inicio = TLog::Inicio(kContexto, QStringLiteral("Consulta de NCM pela descricao"));
    // The destructor writes the closing log entry on whichever way the function is left, an
    // exception included. It holds references, so inicio, t and r must be declared before it.
    struct Fecha {
        const QDateTime &inicio;
        const QString &t;
        const TNCMResultado &r;
        ~Fecha()
        {
            TLog::Fim(kContexto, QStringLiteral("Consulta de NCM pela descricao"), t.left(60) + QStringLiteral(" -> ") + r.Resumo(),
                      inicio);
        }
    } fecha{inicio, t, r};
    ConsultarAPI(t.left(120), r);
    // Needs the Sucesso and NCM set by the call above.
    ConferirVigencia(r);
    // Failures are not stored, so the next call for the same text asks the service again.
    if (r.Sucesso)
        FCache.insert(chave, r);
    return r;
}

// True means that the service gave a code, not that the code is in force or likely; callers that
// need this use ResolverDetalhado and Decisao.
bool TNCMResolverService::Resolver(const QString &texto, QString &ncm, QString &erro)
{
    const TNCMResultado r = ResolverDetalhado(texto);
    ncm = r.NCM;
    erro = r.Erro;
    return r.Sucesso;
}

void TNCMResolverService::ConsultarAPI(const QString &texto, TNCMResultado &r)
{
    QString base = config_.endereco.trimmed();
    if (base.isEmpty()) {
        r.Erro = QStringLiteral("Serviço de sugestão de NCM não configurado.");
        return;
    }
    // The paths added below begin with a slash, so trailing ones are cut to avoid doubling them.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl urlBase(base);
    if (!urlBase.isValid() || urlBase.scheme().toLower() != QLatin1String("https") || urlBase.host().isEmpty()) {
        r.Erro = QStringLiteral("O endereço do serviço de sugestão de NCM deve ser https.");
        return;
    }
    // Held until the function returns, so the wait notice covers both requests and goes away on
    // the early returns too.
    std::unique_ptr<TEsperaTela> espera = NovaEspera();
    espera->ShowStatus(QStringLiteral("Consultando a sugestão de NCM... Aguarde!"), 0, true);

    // For the text CAFE the body is {"data":["CAFE"]}.
    const QByteArray corpo = QJsonDocument(QJsonObject{{QStringLiteral("data"), QJsonArray{texto}}}).toJson(QJsonDocument::Compact);
    const Resposta post = Pedir(config_, QUrl(base + QStringLiteral("/gradio_api/call/PredictNCM")), corpo, true, "application/json");
    if (!post.ok) {
        r.Erro = QStringLiteral("Falha no POST API NCM: ") + post.erro;
        TLog::Erro(kContexto, QStringLiteral("POST da API de NCM falhou"), post.erro);
        return;
    }
    const QString resposta = QString::fromUtf8(post.corpo);
    // This reply carries just the ticket for the second request. A body that is not JSON gives an
    // empty id and ends in the error below.
    const QString evento = QJsonDocument::fromJson(post.corpo).object().value(QStringLiteral("event_id")).toString().trimmed();
    if (evento.isEmpty()) {
        r.Erro = QStringLiteral("API NCM nao retornou event_id (resposta: ") + resposta.left(200) + QStringLiteral(")");
        TLog::Erro(kContexto, QStringLiteral("API de NCM sem event_id"), resposta.left(200));
        return;
    }
    // Encoded so that a slash or question mark in the id cannot change the path.
    const Resposta get = Pedir(config_, QUrl(base + QStringLiteral("/gradio_api/call/PredictNCM/") + QString::fromUtf8(QUrl::toPercentEncoding(evento))),
                               QByteArray(), false, "text/event-stream");
    if (!get.ok) {
        r.Erro = QStringLiteral("Falha no GET event API NCM: ") + get.erro;
        TLog::Erro(kContexto, QStringLiteral("GET do evento da API de NCM falhou"), get.erro);
        return;
    }
    LerEventos(QString::fromUtf8(get.corpo), r);
}

void TNCMResolverService::LerEventos(const QString &corpo, TNCMResultado &r)
{
    // The search for data starts at the completion event, so data lines of earlier events are not
    // taken for the answer.
    const qsizetype completo = corpo.indexOf(QStringLiteral("event: complete"));
    if (completo < 0) {
        r.Erro = QStringLiteral("API NCM nao retornou evento de completude (timeout ou erro).");
        TLog::Erro(kContexto, QStringLiteral("API de NCM sem evento de completude"), corpo.left(200));
        return;
    }
    const qsizetype dados = corpo.indexOf(QStringLiteral("data: "), completo);
    if (dados < 0) {
        r.Erro = QStringLiteral("API NCM retornou completude sem campo data.");
        return;
    }
    // 6 is the length of "data: ". The whole remainder is parsed, so it must be a single JSON
    // array.
    const QJsonDocument doc = QJsonDocument::fromJson(corpo.mid(dados + 6).trimmed().toUtf8());
    if (!doc.isArray()) {
        r.Erro = QStringLiteral("API NCM retornou data em formato inesperado.");
        return;
    }
    const QJsonArray a = doc.array();
    // The expected shape is [{"label": code, "confidences": [{"label": code, "confidence":
    // 0.87}]}, "description"]. Parts that are absent or of another type are passed over; only a
    // missing main label fails the answer.
    if (!a.isEmpty() && a.at(0).isObject()) {
        const QJsonObject melhor = a.at(0).toObject();
        r.NCM = melhor.value(QStringLiteral("label")).toString();
        const QJsonValue conf = melhor.value(QStringLiteral("confidences"));
        if (conf.isArray())
            for (const QJsonValue &v : conf.toArray()) {
                if (!v.isObject())
                    continue;
                TNCMSugestao s;
                s.NCM = v.toObject().value(QStringLiteral("label")).toString();
                s.Confianca = v.toObject().value(QStringLiteral("confidence")).toDouble();
                if (!s.NCM.trimmed().isEmpty())
                    r.Sugestoes << s;
            }
    }
    if (a.size() > 1 && a.at(1).isString())
        r.DescricaoNCM = a.at(1).toString();
    if (r.NCM.trimmed().isEmpty()) {
        r.Erro = QStringLiteral("API NCM retornou resposta sem codigo NCM utilizavel.");
        return;
    }
    // The main label has no confidence of its own, so it takes that of the first suggestion when
    // both name the same code; otherwise r.Confianca keeps the value it came with.
    if (!r.Sugestoes.isEmpty() && r.Sugestoes.first().NCM == r.NCM)
        r.Confianca = r.Sugestoes.first().Confianca;
    r.Sucesso = true;
}

// Both flags are reset first, so without a validator, or after a failed lookup, the result reads
// as not checked rather than as out of force.
void TNCMResolverService::ConferirVigencia(TNCMResultado &r)
{
    r.Vigente = false;
    r.VigenciaConferida = false;
    if (!r.Sucesso || r.NCM.trimmed().isEmpty() || !FValidadorVigencia)
        return;
    try {
        // The flags are set after the call returns, so an exception leaves both false; it is
        // logged and the suggestion itself survives.
        const bool v = FValidadorVigencia(r.NCM);
        r.Vigente = v;
        r.VigenciaConferida = true;
    } catch (const std::exception &e) {
        TLog::Aviso(kContexto, QStringLiteral("Conferencia de vigencia do NCM falhou"), r.NCM + QStringLiteral(" -- ") + QString::fromUtf8(e.what()));
    }
}

// One instance for the whole process, so the configuration, the validator and the cache are shared
// by its callers.
TNCMResolverService &NCMResolver()
{
    static TNCMResolverService servico;
    return servico;
}

} // namespace ncm
