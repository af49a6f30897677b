/*
 * Looks up an address by postal code over HTTPS and waits for the answer. Buscar reduces the typed
 * code to digits, sends the request, turns transport and HTTP failures into FalhaCep, and passes
 * the body to LerResposta. An empty list means that the service found nothing, whereas an
 * exception means that the look-up itself failed, so callers must keep the two apart.
 */
#include "ClienteCep.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace cep {

QString NormalizarCep(const QString &texto)
{
    QString d;
    for (QChar ch : texto)
        if (ch.isDigit())
            d += ch;
    // "12345-678" passes as "12345678"; a code that lost its leading zero has 7 digits and is
    // refused rather than padded.
    if (d.size() != 8)
        throw FalhaCep("CEP invalido: informe os 8 digitos.");
    return d;
}

// Accepts a field sent as a number or as a string, so 1 and "1" read alike; a missing or null
// field gives an empty text.
static QString texto(const QJsonObject &o, const char *campo)
{
    const auto v = o.value(QLatin1String(campo));
    if (v.isDouble())
        return QString::number(static_cast<qint64>(v.toDouble()));
    return v.toString().trimmed();
}

QVector<EnderecoCep> LerResposta(const QByteArray &corpo, const QString &cep)
{
    QJsonParseError erro{};
    const auto doc = QJsonDocument::fromJson(corpo, &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        throw FalhaCep("Resposta invalida do servico de CEP.");
    const auto o = doc.object();
    // A body without this field is malformed and throws, while a value other than 1 or 2 is a
    // valid answer that found nothing.
    if (!o.contains(QLatin1String("resultado")))
        throw FalhaCep("Resposta invalida do servico de CEP.");
    const int resultado = texto(o, "resultado").toInt();
    if (resultado != 1 && resultado != 2)
        return {};
    EnderecoCep e;
    e.cep = cep;
    e.tipoLogradouro = texto(o, "tipo_logradouro");
    e.logradouro = texto(o, "logradouro");
    e.bairro = texto(o, "bairro");
    e.complemento = texto(o, "complemento");
    e.cidade = texto(o, "cidade");
    e.ibge = texto(o, "ibge");
    e.uf = texto(o, "uf");
    return {e};
}

ClienteCep::ClienteCep(ConfigCep config) : config_(std::move(config)) {}

QVector<EnderecoCep> ClienteCep::Buscar(const QString &cepTexto) const
{
    const QString cep = NormalizarCep(cepTexto);
    QUrl u(config_.endereco);
    if (!u.isValid() || u.scheme() != QLatin1String("https"))
        throw FalhaCep("Endereco do servico de CEP nao configurado (https).");
    // Starts from the query already in the configured address, so parameters set there are kept.
    QUrlQuery q(u);
    q.addQueryItem(QStringLiteral("cep"), cep);
    q.addQueryItem(QStringLiteral("formato"), QStringLiteral("json"));
    u.setQuery(q);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!config_.caConfiavel.isEmpty()) {
        // The extra certificates join the default ones instead of replacing them, so publicly
        // signed services still work.
        auto cas = tls.caCertificates();
        cas += QSslCertificate::fromPath(config_.caConfiavel);
        tls.setCaCertificates(cas);
    }
    QNetworkAccessManager rede;
    QNetworkRequest req(u);
    req.setSslConfiguration(tls);
    req.setTransferTimeout(config_.tempoLimiteMs);
    req.setRawHeader("Accept", "application/json");
    req.setRawHeader("X-Chave", config_.chave.toUtf8());
    QNetworkReply *r = rede.get(req);
    QEventLoop laco;
    QObject::connect(r, &QNetworkReply::finished, &laco, &QEventLoop::quit);
    // The transfer time-out counts time without progress; this timer caps the whole wait, at 10.5
    // s by default. With the loop as context object, the timer cannot touch the reply once the
    // function has returned.
    QTimer::singleShot(config_.tempoLimiteMs + 500, &laco, [r] { r->abort(); });
    // If the reply has already finished, its signal is gone and the loop would have nothing to end
    // it.
    if (!r->isFinished())
        laco.exec(QEventLoop::ExcludeUserInputEvents);
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray corpo = r->readAll();
    const auto erro = r->error();
    const QString msg = r->errorString();
    r->deleteLater();
    // Tested before the status, because an aborted reply may already carry a 200 with only part of
    // its body.
    if (erro == QNetworkReply::OperationCanceledError || erro == QNetworkReply::TimeoutError)
        throw FalhaCep("O servico de CEP nao respondeu em " + std::to_string(config_.tempoLimiteMs / 1000) + " s.");
    if (status == 0)
        throw FalhaCep("Sem resposta do servico de CEP: " + msg.toStdString());
    if (status != 200)
        throw FalhaCep("O servico de CEP respondeu HTTP " + std::to_string(status) + ".");
    return LerResposta(corpo, cep);
}

} // namespace cep
