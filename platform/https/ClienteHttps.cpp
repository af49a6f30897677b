/*
 * Builds a TLS configuration from the client's files, then sends one request with it and waits for
 * the answer. File problems are thrown while configuring, before any request; network failures
 * come back inside Resposta instead. The wait runs a nested event loop on the caller's thread, so
 * timers and other network replies are still handled during it.
 */
#include "platform/https/ClienteHttps.h"

#include "platform/dfe/Certificado.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslKey>
#include <QTimer>

#include <stdexcept>

namespace https {

namespace {

QSslKey chave(const QByteArray &pem)
{
    // The key type is not known beforehand, so RSA is tried, then EC; the result is null when
    // neither reads it.
    QSslKey k(pem, QSsl::Rsa, QSsl::Pem);
    if (k.isNull())
        k = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    return k;
}

} // namespace

QSslConfiguration ConfiguracaoTls(const Tls &t)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // A PFX wins: with one given, the separate certificate and key files are not looked at.
    if (!t.arqPfx.isEmpty()) {
        const auto cert = dfe::CertificadoA1::carregaPfx(t.arqPfx, t.senhaPfx);
        tls.setLocalCertificate(QSslCertificate(cert->certificadoPem(), QSsl::Pem));
        tls.setPrivateKey(chave(cert->chavePem()));
    } else if (!t.arqCertificado.isEmpty()) {
        QFile fc(t.arqCertificado);
        if (!fc.open(QIODevice::ReadOnly))
            throw std::runtime_error("Arquivo do certificado nao encontrado: " + t.arqCertificado.toStdString());
        const QByteArray pc = fc.readAll();
        QSslCertificate cert(pc, pc.contains("-----BEGIN") ? QSsl::Pem : QSsl::Der);
        if (cert.isNull())
            throw std::runtime_error("Certificado invalido: " + t.arqCertificado.toStdString());
        tls.setLocalCertificate(cert);
        if (!t.arqChavePrivada.isEmpty()) {
            QFile fk(t.arqChavePrivada);
            if (!fk.open(QIODevice::ReadOnly))
                throw std::runtime_error("Arquivo da chave privada nao encontrado: " + t.arqChavePrivada.toStdString());
            const QSslKey k = chave(fk.readAll());
            if (k.isNull())
                throw std::runtime_error("Chave privada invalida: " + t.arqChavePrivada.toStdString());
            tls.setPrivateKey(k);
        }
    }
    if (!t.caConfiavel.isEmpty()) {
        // Added to the authorities already in the configuration, not put in their place.
        auto cas = tls.caCertificates();
        cas += QSslCertificate::fromPath(t.caConfiavel);
        tls.setCaCertificates(cas);
    }
    return tls;
}

Resposta Enviar(QNetworkAccessManager &rede, const QSslConfiguration &tls, const QByteArray &metodo, const QUrl &url,
                const QByteArray &corpo, const QByteArray &tipo, const QList<QPair<QByteArray, QByteArray>> &cabecalhos,
                int timeoutMs)
{
    QNetworkRequest req(url);
    req.setSslConfiguration(tls);
    req.setTransferTimeout(timeoutMs);
    if (!tipo.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, tipo);
    for (const auto &[nome, valor] : cabecalhos)
        if (!valor.isEmpty())
            req.setRawHeader(nome, valor);
    // Set last, so it replaces an Accept passed in cabecalhos.
    req.setRawHeader("Accept", "application/json");
    QNetworkReply *r = rede.sendCustomRequest(req, metodo, corpo);
    QEventLoop laco;
    QObject::connect(r, &QNetworkReply::finished, &laco, &QEventLoop::quit);
    // The transfer time-out restarts whenever bytes move, so this bounds the whole wait: 30000 ms
    // aborts at 31000. With laco as context, a pending shot dies with it and cannot touch the
    // reply after the return.
    QTimer::singleShot(timeoutMs + 1000, &laco, [r] { r->abort(); });
    // User input stays queued, so a second click cannot start another operation in the middle of
    // this one.
    if (!r->isFinished())
        laco.exec(QEventLoop::ExcludeUserInputEvents);
    Resposta ret;
    ret.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    ret.corpo = r->readAll();
    // Qt also reports an error for answers such as 404; those keep their status and body, and the
    // error fields stay empty.
    if (ret.status == 0) {
        ret.erroRede = r->errorString();
        ret.codigoErroRede = int(r->error());
    }
    r->deleteLater();
    return ret;
}

} // namespace https
