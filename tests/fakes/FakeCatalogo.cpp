/*
 * Serves products, photos and proxied photos from tables the test fills. For each connection,
 * atende reads the request line and headers, then under the mutex logs the target and picks status
 * and body, and writes the answer after unlocking. The setters take the same mutex, so a test may
 * change the tables while the server runs, and the next request sees the change. A stalled product
 * request waits on parar_, which the destructor signals before it stops the server.
 */
#include "FakeCatalogo.h"

#include "CertificadosTeste.h"

#include <QUrl>
#include <QUrlQuery>
#include <chrono>

namespace fakes {

FakeCatalogo::FakeCatalogo(QString token)
    : servidor_(certificadosTeste().servidorPem, certificadosTeste().servidorChave, certificadosTeste().caPem, false), token_(std::move(token))
{
    servidor_.inicia([this](Conexao &c) { atende(c); }, true);
}

FakeCatalogo::~FakeCatalogo()
{
    {
        // The flag is set under the mutex so that a stalled handler cannot miss the notification
        // between testing it and going to sleep. Without this, shutdown could wait for the
        // 60-second limit.
        std::lock_guard l(m_);
        parando_ = true;
    }
    parar_.notify_all();
    servidor_.para();
}

QString FakeCatalogo::url() const { return QStringLiteral("https://127.0.0.1:%1/api/").arg(servidor_.porta()); }
QString FakeCatalogo::urlProxy() const { return QStringLiteral("https://127.0.0.1:%1/proxy").arg(servidor_.porta()); }
QString FakeCatalogo::urlFoto(const QString &nome) const { return QStringLiteral("https://127.0.0.1:%1/fotos/").arg(servidor_.porta()) + nome; }
QString FakeCatalogo::caPem() const { return certificadosTeste().caPem; }

void FakeCatalogo::produto(const QString &gtin, const QByteArray &json)
{
    std::lock_guard l(m_);
    produtos_.insert(gtin, json);
}

void FakeCatalogo::status(const QString &gtin, int status)
{
    std::lock_guard l(m_);
    // Takes precedence over a product with the same code and sends an empty body, even for status
    // 200.
    status_.insert(gtin, status);
}

void FakeCatalogo::foto(const QString &nome, const QByteArray &bytes, bool bloqueada)
{
    std::lock_guard l(m_);
    fotos_.insert(nome, bytes);
    // Blocking a name lasts: adding the photo again with bloqueada false does not lift it.
    if (bloqueada)
        bloqueadas_ << nome;
}

void FakeCatalogo::trava(bool sim)
{
    std::lock_guard l(m_);
    trava_ = sim;
}

QStringList FakeCatalogo::alvos() const
{
    std::lock_guard l(m_);
    return alvos_;
}

QStringList FakeCatalogo::tokens() const
{
    std::lock_guard l(m_);
    return tokens_;
}

void FakeCatalogo::atende(Conexao &c)
{
    if (!c.iniciaTls())
        return;
    const QByteArray linha = c.leLinha();
    if (linha.isEmpty())
        return;
    const QString alvo = QString::fromUtf8(linha.trimmed().split(' ').value(1));
    QByteArray token;
    for (QByteArray h = c.leLinha(); !h.isEmpty() && h != "\r\n"; h = c.leLinha()) {
        const qsizetype p = h.indexOf(':');
        if (h.left(p).trimmed().compare("X-Token", Qt::CaseInsensitive) == 0)
            token = h.mid(p + 1).trimmed();
    }
    int status = 200;
    QByteArray corpo, tipo = "application/json";
    {
        std::unique_lock l(m_);
        alvos_ << alvo;
        const QString caminho = QUrl(alvo).path();
        if (caminho.startsWith(QLatin1String("/api/gtins/"))) {
            // Logged before the token is checked, so wrong and missing tokens appear too.
            tokens_ << QString::fromUtf8(token);
            if (trava_) {
                // The wait releases the mutex, so other requests and the test's calls go on. Only
                // parando_ ends it early; trava(false) affects later requests, not those already
                // waiting. Either way no answer is written.
                parar_.wait_for(l, std::chrono::seconds(60), [this] { return parando_; });
                return;
            }
            // Drops the 11 characters of "/api/gtins/" and the 5 of ".json":
            // "/api/gtins/7891234567895.json" gives "7891234567895".
            const QString gtin = caminho.mid(11).chopped(5);
            if (QString::fromUtf8(token) != token_)
                status = 401;
            else if (status_.contains(gtin))
                status = status_.value(gtin);
            else if (produtos_.contains(gtin))
                corpo = produtos_.value(gtin);
            else
                status = 404;
        } else if (caminho.startsWith(QLatin1String("/fotos/"))) {
            const QString nome = caminho.mid(7);
            tipo = "image/png";
            if (bloqueadas_.contains(nome))
                status = 403;
            else if (fotos_.contains(nome))
                corpo = fotos_.value(nome);
            else
                status = 404;
        } else if (caminho == QLatin1String("/proxy")) {
            // Only the last segment of the decoded address counts, so one ending in /fotos/a.png
            // looks up "a.png". The blocked list is not consulted: a photo refused with 403
            // directly can still be had through the proxy.
            const QString origem = QUrlQuery(QUrl(alvo)).queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
            const QString nome = origem.section(QLatin1Char('/'), -1);
            tipo = "image/jpeg";
            if (fotos_.contains(nome))
                corpo = fotos_.value(nome);
            else
                status = 404;
        } else {
            status = 404;
        }
    }
    c.escreve("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Erro") + "\r\nContent-Type: " + tipo
              + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
    c.fecha();
}

} // namespace fakes
