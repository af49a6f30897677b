/*
 * Plays a PIX provider over TLS: it grants tokens, makes, lists, queries and removes charges,
 * refunds payments and lists PIX received. Tests script the outcome through the setters, which
 * change fields that the request handler reads later under the same mutex, so a setting counts
 * from the next request that takes the lock. Each request passes the handshake, the token check
 * and then the payments that have fallen due, before its path and method pick the answer. Scripted
 * payments happen only inside such a request; no timer runs, so reading a charge from the test
 * does not advance it.
 */
#include "FakePsp.h"

#include "CertificadosTeste.h"
#include "platform/pix/BrCode.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace fakes {

FakePsp::FakePsp()
    : servidor_(certificadosTeste().servidorPem, certificadosTeste().servidorChave, certificadosTeste().caPem, true),
      inicio_(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss")))
{
    // Started in the body, once every member is initialised, because the handler uses them as soon
    // as a connection arrives.
    servidor_.inicia([this](Conexao &c) { atender(c); });
}

// Stopped before the members go: servidor_ is declared ahead of the maps and lists, so it would be
// destroyed after them while its handler could still be using them.
FakePsp::~FakePsp() { servidor_.para(); }

QString FakePsp::base() const { return QStringLiteral("https://127.0.0.1:%1/v2").arg(servidor_.porta()); }
QString FakePsp::urlToken() const { return QStringLiteral("https://127.0.0.1:%1/oauth/token").arg(servidor_.porta()); }

void FakePsp::pagar(const QString &txid, const QString &e2eid)
{
    std::lock_guard l(m_);
    // The charge has to exist already: operator[] on an unknown txid would insert a blank one that
    // ordem_, and so the listings, do not hold. The e2eid and pagoEm are both needed, as GET
    // /v2/pix skips a charge lacking either.
    cobrancas_[txid].status = QStringLiteral("CONCLUIDA");
    cobrancas_[txid].e2eid = e2eid;
    cobrancas_[txid].pagoEm = QDateTime::currentDateTime();
}

void FakePsp::remover(const QString &txid, const QString &status)
{
    std::lock_guard l(m_);
    // A status other than ATIVA also disarms the scripted payments, since each of them fires only
    // on an ATIVA charge.
    cobrancas_[txid].status = status;
}

void FakePsp::pagarNaConsulta(const QString &txid, int n, const QString &e2eid)
{
    std::lock_guard l(m_);
    cobrancas_[txid].pagaNaConsulta = n;
    // Kept apart from e2eid until the payment happens: a filled e2eid would already put the "pix"
    // entry in the charge's answers. The three scripted payments share this field, so the last one
    // set gives the id.
    cobrancas_[txid].e2eAgendado = e2eid;
}

void FakePsp::pagarNaRemocao(const QString &txid, const QString &e2eid)
{
    std::lock_guard l(m_);
    cobrancas_[txid].pagaNaRemocao = true;
    cobrancas_[txid].e2eAgendado = e2eid;
}

void FakePsp::pagarNaExpiracao(const QString &txid, const QString &e2eid)
{
    std::lock_guard l(m_);
    cobrancas_[txid].pagaNaExpiracao = true;
    cobrancas_[txid].e2eAgendado = e2eid;
}

void FakePsp::perderRespostaDaProximaCobranca()
{
    std::lock_guard l(m_);
    perderResposta_ = true;
}

int FakePsp::cobrancasCriadas() const
{
    std::lock_guard l(m_);
    // Counts ordem_ and not cobrancas_: a charge whose answer was lost is included, a refused one
    // is not.
    return int(ordem_.size());
}

void FakePsp::indisponivel(bool sim)
{
    std::lock_guard l(m_);
    indisponivel_ = sim;
}

QStringList FakePsp::remocoesPedidas() const
{
    std::lock_guard l(m_);
    return remocoes_;
}

void FakePsp::respostaDevolucao(Devolucao d)
{
    std::lock_guard l(m_);
    // Holds for every refund until changed, unlike the refusal and the lost answer of a charge,
    // which are used up by one request.
    devolucao_ = d;
}

void FakePsp::recusarProximaCobranca(const QString &titulo, const QString &detalhe)
{
    std::lock_guard l(m_);
    // A title that is not empty is what arms the refusal; with an empty one the next charge is
    // made as usual.
    recusaTitulo_ = titulo;
    recusaDetalhe_ = detalhe;
}

void FakePsp::definirRecebedor(const QString &nome, const QString &cidade)
{
    std::lock_guard l(m_);
    // Read when a charge is made, so the BR Codes of earlier charges keep the former receiver.
    recebedorNome_ = nome;
    recebedorCidade_ = cidade;
}

void FakePsp::somenteLocation(bool sim)
{
    std::lock_guard l(m_);
    somenteLocation_ = sim;
}

void FakePsp::definirRecebidos(int quantidade)
{
    std::lock_guard l(m_);
    recebidos_ = quantidade;
}

FakePsp::CobrancaFake FakePsp::cobranca(const QString &txid) const
{
    std::lock_guard l(m_);
    // An unknown txid gives a default charge and inserts nothing. Its status is ATIVA too, so only
    // the empty txid tells it from an open charge.
    return cobrancas_.value(txid);
}

QStringList FakePsp::txids() const
{
    std::lock_guard l(m_);
    return ordem_;
}

int FakePsp::tokensEmitidos() const
{
    std::lock_guard l(m_);
    return int(tokens_.size());
}

QStringList FakePsp::devolucoesPedidas() const
{
    std::lock_guard l(m_);
    return devolucoesPedidas_;
}

QStringList FakePsp::consultasRecebidas() const
{
    std::lock_guard l(m_);
    return consultas_;
}

namespace {

// Builds the whole HTTP answer. Content-Length is the byte count of the UTF-8 body, and
// "Connection: close" tells the client to open a new connection for its next request.
QByteArray resposta(int status, const QJsonObject &o)
{
    const QByteArray corpo = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const char *texto = status == 200 ? "OK" : status == 201 ? "Created" : status == 401 ? "Unauthorized"
                      : status == 404 ? "Not Found" : status == 503 ? "Service Unavailable" : "Bad Request";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + texto + "\r\nContent-Type: "
        + (status >= 400 ? "application/problem+json" : "application/json") + "\r\nContent-Length: "
        + QByteArray::number(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo;
}

QJsonObject problema(int status, const QString &titulo, const QString &detalhe)
{
    return {{QStringLiteral("type"), QStringLiteral("https://pix.bcb.gov.br/api/v2/error/")},
            {QStringLiteral("title"), titulo}, {QStringLiteral("status"), status}, {QStringLiteral("detail"), detalhe}};
}

} // namespace

void FakePsp::atender(Conexao &c)
{
    if (!c.iniciaTls())
        return;   // no client certificate, or not of the test CA
    const PedidoHttp pedido = lePedidoHttp(c);
    if (!pedido.valido)
        return;
    const QByteArray &metodo = pedido.metodo, &autorizacao = pedido.autorizacao, &corpo = pedido.corpo;
    const QUrl url(QString::fromLatin1(pedido.alvo));
    const QString caminho = url.path();
    // Taken only after the handshake and the reading, so a slow client does not hold up the test's
    // setters. It is then held to the end: cobJson and the references into cobrancas_ below rely
    // on it.
    std::lock_guard l(m_);

    if (caminho == QLatin1String("/oauth/token")) {
        // HTTP Basic credentials: the Base64 of "id:secret", compared whole with the header
        // received.
        const QByteArray esperado = "Basic " + (clientId() + QLatin1Char(':') + clientSecret()).toUtf8().toBase64();
        if (metodo != "POST" || autorizacao != esperado || !corpo.contains("grant_type=client_credentials")) {
            c.escreve(resposta(401, {{QStringLiteral("error"), QStringLiteral("invalid_client")},
                                     {QStringLiteral("error_description"), QStringLiteral("Credenciais invalidas")}}));
            return;
        }
        const QString t = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Tokens are only ever added, so one stays accepted for the life of the fake, whatever
        // expires_in announces.
        tokens_ << t;
        c.escreve(resposta(200, {{QStringLiteral("access_token"), t}, {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                 {QStringLiteral("expires_in"), 3600}}));
        return;
    }
    // The 7 characters of "Bearer " are cut off and the rest must be a token granted above. This
    // comes before any route, so a refused request changes no charge and uses up no script.
    if (!autorizacao.startsWith("Bearer ") || !tokens_.contains(QString::fromLatin1(autorizacao.mid(7)))) {
        c.escreve(resposta(401, problema(401, QStringLiteral("Nao autorizado"), QStringLiteral("Token ausente ou invalido."))));
        return;
    }
    // A body that is missing or not JSON gives an empty object, whose fields then read as empty
    // strings and zeros.
    const QJsonObject entrada = QJsonDocument::fromJson(corpo).object();
    auto cobJson = [this](const CobrancaFake &f) {
        QJsonObject o{{QStringLiteral("txid"), f.txid}, {QStringLiteral("status"), f.status},
                      {QStringLiteral("location"), f.location},
                      {QStringLiteral("loc"), QJsonObject{{QStringLiteral("id"), int(ordem_.indexOf(f.txid) + 1)},
                                                          {QStringLiteral("location"), f.location},
                                                          {QStringLiteral("tipoCob"), QStringLiteral("cob")}}},
                      {QStringLiteral("valor"), QJsonObject{{QStringLiteral("original"), f.valor}}}};
        // Decided at each answer and not when the charge is made: brCode stays stored, and
        // switching the setting affects existing charges too.
        if (!somenteLocation_)
            o.insert(QStringLiteral("pixCopiaECola"), f.brCode);
        if (!f.e2eid.isEmpty())
            o.insert(QStringLiteral("pix"), QJsonArray{QJsonObject{{QStringLiteral("endToEndId"), f.e2eid},
                                                                   {QStringLiteral("valor"), f.valor}}});
        return o;
    };

    // Charges paid at their last second, as time has passed.
    const QDateTime agora = QDateTime::currentDateTime();
    // Runs ahead of all the routes, so listings see these payments as well. The payment time is
    // the expiry, not the moment of asking: with expiracao 60 and a request 75 s after creation,
    // pagoEm is creation plus 60 s. An expired charge without this script stays ATIVA.
    for (CobrancaFake &f : cobrancas_)
        if (f.pagaNaExpiracao && f.status == QLatin1String("ATIVA") && f.criadaEm.isValid()
            && f.criadaEm.addSecs(f.expiracao) <= agora) {
            f.status = QStringLiteral("CONCLUIDA");
            f.e2eid = f.e2eAgendado;
            f.pagoEm = f.criadaEm.addSecs(f.expiracao);
        }

    const bool criarComTxid = caminho.startsWith(QLatin1String("/v2/cob/")) && metodo == "PUT";
    if ((caminho == QLatin1String("/v2/cob") && metodo == "POST") || criarComTxid) {
        // Comes before the txid checks, so the refusal is spent even on a malformed or repeated
        // txid. Nothing is recorded, and the same txid can be sent again.
        if (!recusaTitulo_.isEmpty()) {
            c.escreve(resposta(400, problema(400, recusaTitulo_, recusaDetalhe_)));
            recusaTitulo_.clear();
            return;
        }
        CobrancaFake f;
        if (criarComTxid) {
            // Drops the 8 characters of "/v2/cob/". The txids the fake makes itself fit the same
            // format: 2 letters, 14 digits of start time and 10 of sequence are 26 characters, the
            // shortest allowed.
            f.txid = caminho.mid(8);
            static const QRegularExpression formato(QStringLiteral("^[a-zA-Z0-9]{26,35}$"));
            if (!formato.match(f.txid).hasMatch()) {
                c.escreve(resposta(400, problema(400, QStringLiteral("Cobranca invalida."), QStringLiteral("txid fora do padrao."))));
                return;
            }
            // The existing charge is left untouched. A caller that repeats a PUT after a lost
            // answer lands here and can learn the charge's state by GET.
            if (cobrancas_.contains(f.txid)) {
                c.escreve(resposta(409, problema(409, QStringLiteral("Cobranca invalida."), QStringLiteral("txid ja utilizado."))));
                return;
            }
        } else {
            // The start time in the txid: a restarted fake never repeats one a database already holds.
            f.txid = QStringLiteral("TX") + inicio_ + QStringLiteral("%1").arg(ordem_.size() + 1, 10, 10, QLatin1Char('0'));
        }
        f.criadaEm = agora;
        f.valor = entrada.value(QStringLiteral("valor")).toObject().value(QStringLiteral("original")).toString();
        f.expiracao = entrada.value(QStringLiteral("calendario")).toObject().value(QStringLiteral("expiracao")).toInt();
        const QJsonObject dev = entrada.value(QStringLiteral("devedor")).toObject();
        f.cpf = dev.value(QStringLiteral("cpf")).toString();
        f.cnpj = dev.value(QStringLiteral("cnpj")).toString();
        f.nome = dev.value(QStringLiteral("nome")).toString();
        f.solicitacao = entrada.value(QStringLiteral("solicitacaoPagador")).toString();
        // The payload address of a real provider: its host, a path and a random id.
        f.location = QStringLiteral("127.0.0.1:%1/qr/v2/%2")
                         .arg(servidor_.porta())
                         .arg(QUuid::createUuid().toString(QUuid::Id128));
        f.brCode = pix::brCodeDinamico({f.location, recebedorNome_, recebedorCidade_, std::nullopt});
        cobrancas_[f.txid] = f;
        // Has to precede cobJson, which takes loc.id from the position in ordem_: the first charge
        // has index 0 and id 1, while one not yet listed would get -1 + 1 = 0.
        ordem_ << f.txid;
        if (perderResposta_) {
            perderResposta_ = false;
            return;   // recorded; the connection closes without an answer
        }
        c.escreve(resposta(201, cobJson(f)));
        return;
    }
    if (caminho == QLatin1String("/v2/cob") && metodo == "GET") {
        const QUrlQuery q(url);
        const QDateTime inicio = QDateTime::fromString(q.queryItemValue(QStringLiteral("inicio"), QUrl::FullyDecoded), Qt::ISODate);
        const QDateTime fim = QDateTime::fromString(q.queryItemValue(QStringLiteral("fim"), QUrl::FullyDecoded), Qt::ISODate);
        QJsonArray lista;
        for (const QString &txid : ordem_) {
            const CobrancaFake &f = cobrancas_[txid];
            // Both ends of the period are inclusive, and a date that is absent or unreadable
            // leaves its side open.
            if ((inicio.isValid() && f.criadaEm < inicio) || (fim.isValid() && f.criadaEm > fim))
                continue;
            lista.append(cobJson(f));
        }
        c.escreve(resposta(200, {{QStringLiteral("cobs"), lista}}));
        return;
    }
    if (caminho.startsWith(QLatin1String("/v2/cob/")) && (metodo == "GET" || metodo == "PATCH")) {
        const QString txid = caminho.mid(8);
        // Checked before anything is counted: a query answered 503 does not bring pagaNaConsulta
        // closer, and a removal is not noted in remocoes_. Creation, listings and refunds still
        // work meanwhile.
        if (indisponivel_) {
            c.escreve(resposta(503, problema(503, QStringLiteral("Servico indisponivel"), QStringLiteral("Tente novamente."))));
            return;
        }
        if (!cobrancas_.contains(txid)) {
            c.escreve(resposta(404, problema(404, QStringLiteral("Cobranca nao encontrada"), txid)));
            return;
        }
        CobrancaFake &f = cobrancas_[txid];
        const auto paga = [&f] {
            f.status = QStringLiteral("CONCLUIDA");
            f.e2eid = f.e2eAgendado;
            f.pagoEm = QDateTime::currentDateTime();
        };
        if (metodo == "GET") {
            // Counted first, then compared: with n = 2 the first query answers ATIVA and the
            // second already answers CONCLUIDA. The match is exact, so a number already passed
            // never fires, and 0 cannot match because the count starts at 1.
            if (++f.consultas == f.pagaNaConsulta && f.status == QLatin1String("ATIVA"))
                paga();
            c.escreve(resposta(200, cobJson(f)));
            return;
        }
        // Noted before the outcome is known, so refused removals appear in the list too.
        remocoes_ << txid;
        // The payment must come before the status check below, which then refuses the removal and
        // names CONCLUIDA.
        if (f.pagaNaRemocao && f.status == QLatin1String("ATIVA"))
            paga();
        if (f.status != QLatin1String("ATIVA")) {
            c.escreve(resposta(400, problema(400, QStringLiteral("Cobranca nao pode ser alterada"),
                                             QStringLiteral("A cobranca nao esta ATIVA (%1).").arg(f.status))));
            return;
        }
        f.status = entrada.value(QStringLiteral("status")).toString();
        c.escreve(resposta(200, cobJson(f)));
        return;
    }
    if (caminho.startsWith(QLatin1String("/v2/pix/")) && caminho.contains(QLatin1String("/devolucao/")) && metodo == "PUT") {
        const QStringList p = caminho.split(QLatin1Char('/'));   // "", v2, pix, e2eid, devolucao, id
        const QString chave = p.value(3) + QLatin1Char('/') + p.value(5);
        // Logged before the refusal, so refused and repeated requests count. The e2eid is not
        // looked up among the charges.
        devolucoesPedidas_ << chave + QLatin1Char('/') + entrada.value(QStringLiteral("valor")).toString();
        if (devolucao_ == Devolucao::Recusada) {
            c.escreve(resposta(400, problema(400, QStringLiteral("Devolucao negada"), QStringLiteral("Saldo insuficiente."))));
            return;
        }
        // The first request for an id fixes its status by the current script. A later one can only
        // move it to DEVOLVIDO: an id begun as EM_PROCESSAMENTO keeps that until the script says
        // Devolvido, and a change to NaoRealizado does not alter it.
        if (!devolucoes_.contains(chave))
            devolucoes_[chave] = devolucao_ == Devolucao::Devolvido ? QStringLiteral("DEVOLVIDO")
                               : devolucao_ == Devolucao::EmProcessamento ? QStringLiteral("EM_PROCESSAMENTO")
                                                                          : QStringLiteral("NAO_REALIZADO");
        else if (devolucao_ == Devolucao::Devolvido)
            devolucoes_[chave] = QStringLiteral("DEVOLVIDO");   // a repeated id answers the current status
        c.escreve(resposta(201, {{QStringLiteral("id"), p.value(5)}, {QStringLiteral("status"), devolucoes_[chave]},
                                 {QStringLiteral("valor"), entrada.value(QStringLiteral("valor"))}}));
        return;
    }
    if (caminho == QLatin1String("/v2/pix") && metodo == "GET") {
        consultas_ << url.query();
        const QUrlQuery q(url);
        const QDateTime inicio = QDateTime::fromString(q.queryItemValue(QStringLiteral("inicio"), QUrl::FullyDecoded), Qt::ISODate);
        const QDateTime fim = QDateTime::fromString(q.queryItemValue(QStringLiteral("fim"), QUrl::FullyDecoded), Qt::ISODate);
        bool ok = false;
        int porPagina = q.queryItemValue(QStringLiteral("paginacao.itensPorPagina")).toInt(&ok);
        // A page size that is absent, not a number, zero or negative becomes 100.
        if (!ok || porPagina <= 0)
            porPagina = 100;
        QJsonArray lista;
        for (const QString &txid : ordem_) {
            const CobrancaFake &f = cobrancas_[txid];
            // Charges come in the order they were made, not paid. Once the page is full the rest
            // are skipped.
            if (f.e2eid.isEmpty() || !f.pagoEm.isValid() || lista.size() >= porPagina
                || (inicio.isValid() && f.pagoEm < inicio) || (fim.isValid() && f.pagoEm > fim))
                continue;
            lista.append(QJsonObject{{QStringLiteral("endToEndId"), f.e2eid}, {QStringLiteral("txid"), f.txid},
                                     {QStringLiteral("valor"), f.valor},
                                     {QStringLiteral("horario"), f.pagoEm.toOffsetFromUtc(f.pagoEm.offsetFromUtc()).toString(Qt::ISODateWithMs)},
                                     {QStringLiteral("infoPagador"), f.nome.isEmpty() ? f.solicitacao : f.nome}});
        }
        // Fills only the room the charges left on the page. For i = 7 the id is "E" plus 31 digits
        // ending in 7, and the value "1.07"; the cents repeat every 100 entries. The time is
        // fixed, so the period asked does not filter these.
        for (int i = 0; i < recebidos_ && lista.size() < porPagina; ++i)
            lista.append(QJsonObject{{QStringLiteral("endToEndId"), QStringLiteral("E%1").arg(i, 31, 10, QLatin1Char('0'))},
                                     {QStringLiteral("txid"), QStringLiteral("T%1").arg(i)},
                                     {QStringLiteral("valor"), QStringLiteral("1.%1").arg(i % 100, 2, 10, QLatin1Char('0'))},
                                     {QStringLiteral("horario"), QStringLiteral("2026-12-17T10:00:00.00-03:00")},
                                     {QStringLiteral("infoPagador"), QStringLiteral("Pagador %1").arg(i)}});
        c.escreve(resposta(200, {{QStringLiteral("pix"), lista}}));
        return;
    }
    // Reached by a known path with another method as well as by an unknown path, but only with a
    // valid token; without one the answer was 401.
    c.escreve(resposta(404, problema(404, QStringLiteral("Recurso inexistente"), caminho)));
}

} // namespace fakes
