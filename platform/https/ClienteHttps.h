#pragma once
// HTTPS requests of the outside-service clients (PIX providers, banks' collection APIs): the
// client's side of mutual TLS (a PFX through OpenSSL, or certificate and key files, and an extra
// CA to trust) and one request that waits for its answer at most the time-out, running a local
// event loop. Nothing here writes a log.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace https {

struct Tls {
    QString arqPfx, senhaPfx;
    QString arqCertificado, arqChavePrivada;
    QString caConfiavel;
};

// Throws std::runtime_error when a file cannot be read or holds no certificate or key.
QSslConfiguration ConfiguracaoTls(const Tls &tls);

struct Resposta {
    int status = 0;         // HTTP status; 0 when no answer came (refused, TLS, time-out)
    QByteArray corpo;
    QString erroRede;       // with status 0
    int codigoErroRede = 0; // QNetworkReply::NetworkError, with status 0 (refused, TLS, time-out told apart)
};

Resposta Enviar(QNetworkAccessManager &rede, const QSslConfiguration &tls, const QByteArray &metodo, const QUrl &url,
                const QByteArray &corpo, const QByteArray &tipo, const QList<QPair<QByteArray, QByteArray>> &cabecalhos,
                int timeoutMs);

} // namespace https
