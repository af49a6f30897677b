/*
 * Builds the address of a file in a web folder and fetches it to disk, holding the caller in a
 * local event loop until the reply ends. A bad address, a network error, a status other than 200
 * and a failed write each return false with a text in `erro`.
 */
#include "products/ibpt/DownloadIBPT.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>

namespace ibpt {

QUrl UrlDoArquivoIBPT(const QString &pasta, const QString &nome)
{
    QString p = pasta.trimmed();
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return QUrl(p + nome);
}

bool BaixarArquivoIBPT(const QUrl &url, const QString &destino, QString &erro, const QString &caConfiavel, int tempoMs)
{
    const QString esquema = url.scheme().toLower();
    if (!url.isValid() || (esquema != QLatin1String("http") && esquema != QLatin1String("https"))) {
        erro = QStringLiteral("Endereço inválido: use http:// ou https://");
        return false;
    }
    QNetworkAccessManager rede;
    QNetworkRequest pedido(url);
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Bounds the time without progress, not the whole download; a stalled transfer is aborted,
    // which also ends the loop below.
    pedido.setTransferTimeout(tempoMs);
    if (!caConfiavel.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Added to the default list, so servers with a public certificate still verify.
        auto cas = tls.caCertificates();
        cas += QSslCertificate::fromPath(caConfiavel);
        tls.setCaCertificates(cas);
        pedido.setSslConfiguration(tls);
    }
    QNetworkReply *resposta = rede.get(pedido);
    QEventLoop laco;
    QObject::connect(resposta, &QNetworkReply::finished, &laco, &QEventLoop::quit);
    laco.exec();
    // Reads as 0 when no HTTP answer came, and the network text is then reported instead.
    const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = false;
    if (resposta->error() != QNetworkReply::NoError) {
        erro = status ? QStringLiteral("HTTP %1 %2").arg(status).arg(resposta->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                      : resposta->errorString();
    } else if (status != 200) {
        erro = QStringLiteral("HTTP %1").arg(status);
    } else {
        // Data goes to a temporary file until commit, so a failed write leaves the old one in
        // place.
        QSaveFile f(destino);
        if (f.open(QIODevice::WriteOnly) && f.write(resposta->readAll()) >= 0 && f.commit())
            ok = true;
        else
            erro = f.errorString();
    }
    resposta->deleteLater();
    return ok;
}

} // namespace ibpt
