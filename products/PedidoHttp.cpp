/*
 * Sends one GET or POST and blocks the caller in a local event loop until the reply finishes or
 * one of the time limits aborts it. The outcome comes back as a value, with status 0 whenever
 * there was no usable answer.
 */
#include "products/PedidoHttp.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace produtos {

RespostaHttp PedirHttp(const PedidoHttp &p)
{
    QNetworkAccessManager rede;
    QNetworkRequest req(p.url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!p.caConfiavel.isEmpty()) {
        auto cas = tls.caCertificates();
        cas += QSslCertificate::fromPath(p.caConfiavel);
        tls.setCaCertificates(cas);
    }
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    req.setSslConfiguration(tls);
    for (const auto &[nome, valor] : p.cabecalhos)
        req.setRawHeader(nome, valor);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setTransferTimeout(p.respostaMs);
    QNetworkReply *r = p.metodo == "POST" ? rede.post(req, p.corpo) : rede.get(req);
    QEventLoop laco;
    QObject::connect(r, &QNetworkReply::finished, &laco, &QEventLoop::quit);
    bool conectou = false, estourou = false;
    QObject::connect(r, &QNetworkReply::encrypted, &laco, [&conectou] { conectou = true; });
    // Plain http has no encrypted signal, so there the arrival of the headers is what ends the
    // connection limit.
    QObject::connect(r, &QNetworkReply::metaDataChanged, &laco, [&conectou] { conectou = true; });
    QTimer::singleShot(p.conexaoMs, &laco, [&] {
        if (!conectou && !r->isFinished()) {
            estourou = true;
            r->abort();
        }
    });
    // With the defaults this ends the request 40 seconds after the start. The timers belong to
    // laco, so none fires once the function has returned.
    QTimer::singleShot(p.conexaoMs + p.respostaMs, &laco, [&] {
        if (!r->isFinished()) {
            estourou = true;
            r->abort();
        }
    });
    // A reply already finished would never quit the loop, so it is not entered.
    if (!r->isFinished())
        laco.exec();
    RespostaHttp res;
    res.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    res.corpo = r->readAll();
    res.tempoEsgotado = estourou || r->error() == QNetworkReply::TimeoutError || r->error() == QNetworkReply::OperationCanceledError;
    // Headers may have arrived before the abort; the status is zeroed so that a cut answer does
    // not pass for a 200.
    if (res.tempoEsgotado)
        res.status = 0;
    if (res.status == 0)
        res.erroRede = res.tempoEsgotado ? QStringLiteral("tempo esgotado sem resposta do serviço") : r->errorString();
    r->deleteLater();
    return res;
}

} // namespace produtos
