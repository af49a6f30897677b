/*
 * Talks to a payment provider's PIX service over HTTPS: creates, reads and removes charges,
 * returns payments and lists those received. Each public operation builds a JSON body or a query
 * and hands it to Impl::chamar, which obtains an access token, sends the request and turns a
 * failure into a Problema. Token, TLS setup and network manager live in Impl and are reused
 * between calls. Output values are filled in only after a 2xx answer, so a false result leaves
 * them as they were.
 */
#include "ClientePSP.h"

#include "platform/https/ClienteHttps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <stdexcept>

namespace pix {

struct ClientePSP::Impl {
    EnderecosPSP e;
    CredenciaisPSP c;
    QNetworkAccessManager rede;
    QString token;
    QDateTime validadeToken;
    bool tlsPronto = false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();

    using Retorno = https::Resposta;

    // Built on the first request, because the credentials are assigned only after Impl exists. The
    // flag is set last, so an exception while building leaves the next request to try again.
    void prepararTls()
    {
        if (tlsPronto)
            return;
        tls = https::ConfiguracaoTls({c.arqPfx, c.senhaPfx, c.arqCertificado, c.arqChavePrivada, c.caConfiavel});
        tlsPronto = true;
    }

    // Keeps the query the address already carries, then adds the caller's items and, when
    // configured, the developer key. The token request does not pass through here and goes to its
    // address unchanged.
    QUrl url(const QString &endereco, QUrlQuery q = {}) const
    {
        QUrl u(endereco);
        QUrlQuery atual(u);
        for (const auto &par : q.queryItems(QUrl::FullyDecoded))
            atual.addQueryItem(par.first, par.second);
        if (!c.developerKey.isEmpty())
            atual.addQueryItem(QStringLiteral("gw-dev-app-key"), c.developerKey);
        u.setQuery(atual);
        return u;
    }

    Retorno enviar(const QByteArray &metodo, const QUrl &u, const QByteArray &corpo, const QByteArray &tipo,
                   const QByteArray &autorizacao)
    {
        prepararTls();
        return https::Enviar(rede, tls, metodo, u, corpo, tipo, {{"Authorization", autorizacao}}, c.timeoutMs);
    }

    // Status 0 stands for a request that got no HTTP answer, so the network error is reported.
    // Otherwise the texts are tried in order: title and detail, then the OAuth pair error and
    // error_description, then the bare status. A 502 with an HTML body parses to an empty object
    // and ends as "HTTP 502".
    static Problema problema(const Retorno &r)
    {
        Problema p;
        p.status = r.status;
        if (r.status == 0) {
            p.titulo = QStringLiteral("Falha de comunicacao com o PSP:");
            p.detalhe = r.erroRede;
            return p;
        }
        const QJsonObject o = QJsonDocument::fromJson(r.corpo).object();
        p.titulo = o.value(QStringLiteral("title")).toString();
        p.detalhe = o.value(QStringLiteral("detail")).toString();
        if (p.titulo.isEmpty() && p.detalhe.isEmpty()) {
            p.titulo = o.value(QStringLiteral("error")).toString();
            p.detalhe = o.value(QStringLiteral("error_description")).toString();
        }
        if (p.titulo.isEmpty() && p.detalhe.isEmpty())
            p.titulo = QStringLiteral("HTTP %1").arg(r.status);
        return p;
    }

    bool obterToken(Problema &p)
    {
        // A fixed token wins over the cache and is used without any request or expiry check.
        if (!c.tokenFixo.isEmpty()) {
            token = c.tokenFixo;
            return true;
        }
        if (!token.isEmpty() && QDateTime::currentDateTimeUtc() < validadeToken)
            return true;
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("client_credentials"));
        if (!e.escopo.isEmpty())
            form.addQueryItem(QStringLiteral("scope"), e.escopo);
        QByteArray aut;
        // Without a secret the client is identified by client_id in the form; with one, id and
        // secret travel in the Basic header and client_id stays out of the form.
        if (c.clientSecret.isEmpty())
            form.addQueryItem(QStringLiteral("client_id"), c.clientId);
        else
            aut = "Basic " + (c.clientId.toUtf8() + ':' + c.clientSecret.toUtf8()).toBase64();
        const Retorno r = enviar("POST", QUrl(e.token), form.toString(QUrl::FullyEncoded).toUtf8(),
                                 "application/x-www-form-urlencoded", aut);
        if (r.status != 200) {
            p = problema(r);
            return false;
        }
        const QJsonObject o = QJsonDocument::fromJson(r.corpo).object();
        token = o.value(QStringLiteral("access_token")).toString();
        const int expira = o.value(QStringLiteral("expires_in")).toInt(3600);
        // The token is retired 30 seconds early so that it does not expire on the way. 3600
        // seconds become 3570; a lifetime of 20 is clamped to 0, so the next call asks for a new
        // token. A missing expires_in counts as 3600.
        validadeToken = QDateTime::currentDateTimeUtc().addSecs(std::max(0, expira - 30));
        if (token.isEmpty()) {
            p.titulo = QStringLiteral("PSP nao retornou o token de acesso.");
            return false;
        }
        return true;
    }

    // With the token; a 401 drops the token and asks once more.
    bool chamar(const QByteArray &metodo, const QUrl &u, const QJsonObject *corpo, Retorno &r, Problema &p)
    {
        // Two rounds at most. The token is obtained inside the loop, so the second round logs in
        // again after the first one cleared it.
        for (int tentativa = 0; tentativa < 2; ++tentativa) {
            if (!obterToken(p))
                return false;
            r = enviar(metodo, u, corpo ? QJsonDocument(*corpo).toJson(QJsonDocument::Compact) : QByteArray(),
                       corpo ? "application/json" : QByteArray(), "Bearer " + token.toUtf8());
            // A fixed token is not retried, since obterToken would return the same one. A 401 in
            // the second round falls through and is reported as a failure.
            if (r.status == 401 && c.tokenFixo.isEmpty() && tentativa == 0) {
                token.clear();
                continue;
            }
            break;
        }
        if (r.status < 200 || r.status > 299) {
            p = problema(r);
            return false;
        }
        return true;
    }
};

static QString base(const EnderecosPSP &e, const QString &recurso)
{
    // Trailing slashes are removed because each resource starts with its own: a base ending in
    // "/v2/" plus "/cob" ends in "/v2/cob".
    QString b = e.base;
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    return b + recurso;
}

// Overwrites every field it reads. A missing key, or a body that is not JSON, leaves empty strings
// and raises no error, so callers should check the fields they need.
static void lerCobranca(const QJsonObject &o, Cobranca &c)
{
    c.txid = o.value(QStringLiteral("txid")).toString().trimmed();
    c.pixCopiaECola = o.value(QStringLiteral("pixCopiaECola")).toString().trimmed();
    c.location = o.value(QStringLiteral("location")).toString().trimmed();
    // The address may come at the top level or inside the "loc" object; the nested one is used
    // only when the first is empty.
    if (c.location.isEmpty())
        c.location = o.value(QStringLiteral("loc")).toObject().value(QStringLiteral("location")).toString().trimmed();
    c.status = o.value(QStringLiteral("status")).toString();
    const QJsonArray pagos = o.value(QStringLiteral("pix")).toArray();
    // Only the first payment of the list supplies the end-to-end id; it stays empty while the
    // charge has no payment.
    c.e2eid = pagos.isEmpty() ? QString() : pagos.first().toObject().value(QStringLiteral("endToEndId")).toString().trimmed();
}

ClientePSP::ClientePSP(EnderecosPSP enderecos, CredenciaisPSP credenciais) : d(std::make_unique<Impl>())
{
    d->e = std::move(enderecos);
    d->c = std::move(credenciais);
}

// Defaulted here, where Impl is a complete type, as destroying it through the smart pointer
// requires.
ClientePSP::~ClientePSP() = default;

bool ClientePSP::temToken() const
{
    // Looks at the cache only and sends nothing. It turns false 30 seconds before the real expiry
    // because of the margin in obterToken.
    return !d->token.isEmpty() && QDateTime::currentDateTimeUtc() < d->validadeToken;
}

bool ClientePSP::criarCobranca(const PedidoCobranca &pedido, Cobranca &c, Problema &p)
{
    QJsonObject o;
    o.insert(QStringLiteral("calendario"), QJsonObject{{QStringLiteral("expiracao"), pedido.expiracaoSeg}});
    // The payer is sent only when a document is known, so a name alone is ignored. If both
    // documents are filled in, the CPF is used.
    if (!pedido.cpf.isEmpty() || !pedido.cnpj.isEmpty()) {
        QJsonObject dev;
        if (!pedido.cpf.isEmpty())
            dev.insert(QStringLiteral("cpf"), pedido.cpf);
        else
            dev.insert(QStringLiteral("cnpj"), pedido.cnpj);
        dev.insert(QStringLiteral("nome"), pedido.nome);
        o.insert(QStringLiteral("devedor"), dev);
    }
    o.insert(QStringLiteral("valor"), QJsonObject{{QStringLiteral("original"), pedido.valor.toString(2)}});
    if (!pedido.chave.isEmpty())
        o.insert(QStringLiteral("chave"), pedido.chave);
    if (!pedido.solicitacao.isEmpty())
        o.insert(QStringLiteral("solicitacaoPagador"), pedido.solicitacao);
    Impl::Retorno r;
    // With a txid chosen by the caller the charge is created by PUT at that address; without one,
    // POST lets the provider choose it, and lerCobranca brings it back in c.txid.
    const bool comTxid = !pedido.txid.isEmpty();
    const QString recurso = comTxid ? QStringLiteral("/cob/") + QString::fromLatin1(QUrl::toPercentEncoding(pedido.txid))
                                    : QStringLiteral("/cob");
    if (!d->chamar(comTxid ? "PUT" : "POST", d->url(base(d->e, recurso)), &o, r, p))
        return false;
    lerCobranca(QJsonDocument::fromJson(r.corpo).object(), c);
    return true;
}

bool ClientePSP::consultarCobranca(const QString &txid, Cobranca &c, Problema &p)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("revisao"), QStringLiteral("0"));
    Impl::Retorno r;
    // The txid is percent-encoded so that it stays a single path segment: "a/b" is sent as
    // "a%2Fb".
    if (!d->chamar("GET", d->url(base(d->e, QStringLiteral("/cob/") + QString::fromLatin1(QUrl::toPercentEncoding(txid))), q),
                   nullptr, r, p))
        return false;
    lerCobranca(QJsonDocument::fromJson(r.corpo).object(), c);
    return true;
}

bool ClientePSP::removerCobranca(const QString &txid, Cobranca &c, Problema &p)
{
    // The charge is not deleted: a PATCH changes its status, and the provider's answer refills c
    // with the resulting state.
    const QJsonObject o{{QStringLiteral("status"), QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR")}};
    Impl::Retorno r;
    if (!d->chamar("PATCH", d->url(base(d->e, QStringLiteral("/cob/") + QString::fromLatin1(QUrl::toPercentEncoding(txid)))), &o,
                   r, p))
        return false;
    lerCobranca(QJsonDocument::fromJson(r.corpo).object(), c);
    return true;
}

bool ClientePSP::devolver(const QString &e2eid, const QString &idDevolucao, const db::Decimal &valor, QString &status,
                          Problema &p)
{
    const QJsonObject o{{QStringLiteral("valor"), valor.toString(2)}};
    Impl::Retorno r;
    // The caller chooses the id of the return and it is part of the address, so the second attempt
    // after a 401 names the same return instead of a new one.
    const QString recurso = QStringLiteral("/pix/") + QString::fromLatin1(QUrl::toPercentEncoding(e2eid))
        + QStringLiteral("/devolucao/") + QString::fromLatin1(QUrl::toPercentEncoding(idDevolucao));
    if (!d->chamar("PUT", d->url(base(d->e, recurso)), &o, r, p))
        return false;
    status = QJsonDocument::fromJson(r.corpo).object().value(QStringLiteral("status")).toString();
    return true;
}

bool ClientePSP::pixRecebidos(const QDateTime &inicio, const QDateTime &fim, int pagina, int itensPorPagina,
                              std::vector<PixRecebido> &lista, Problema &p)
{
    QUrlQuery q;
    // Converting to a fixed offset makes the ISO text carry it, for example "-03:00"; a plain
    // local time would be written without any offset.
    q.addQueryItem(QStringLiteral("inicio"), inicio.toOffsetFromUtc(inicio.offsetFromUtc()).toString(Qt::ISODate));
    q.addQueryItem(QStringLiteral("fim"), fim.toOffsetFromUtc(fim.offsetFromUtc()).toString(Qt::ISODate));
    q.addQueryItem(QStringLiteral("paginacao.paginaAtual"), QString::number(pagina));
    q.addQueryItem(QStringLiteral("paginacao.itensPorPagina"), QString::number(itensPorPagina));
    Impl::Retorno r;
    if (!d->chamar("GET", d->url(base(d->e, QStringLiteral("/pix")), q), nullptr, r, p))
        return false;
    // Cleared only after a successful answer, so a failure keeps the previous list. Each call
    // replaces the list with one page; a caller that wants several must gather them itself.
    lista.clear();
    for (const auto &v : QJsonDocument::fromJson(r.corpo).object().value(QStringLiteral("pix")).toArray()) {
        const QJsonObject o = v.toObject();
        PixRecebido x;
        x.e2eid = o.value(QStringLiteral("endToEndId")).toString();
        x.txid = o.value(QStringLiteral("txid")).toString();
        // An amount that is missing or cannot be parsed becomes a default Decimal, and the entry
        // still joins the list.
        x.valor = db::Decimal::parse(o.value(QStringLiteral("valor")).toString()).value_or(db::Decimal());
        // The time is converted to the machine's zone: 15:00Z becomes 12:00 at UTC-3. An
        // unreadable time gives an invalid QDateTime.
        x.horario = QDateTime::fromString(o.value(QStringLiteral("horario")).toString(), Qt::ISODateWithMs).toLocalTime();
        x.infoPagador = o.value(QStringLiteral("infoPagador")).toString();
        lista.push_back(x);
    }
    return true;
}

} // namespace pix
