#pragma once
// A fake online product catalogue on 127.0.0.1 (HTTPS with the test CA): GET /api/gtins/<code>.json
// answers the JSON or the status the test set for that code (401 for a wrong token, 404 for an
// unknown code), or nothing at all while stalling; GET /fotos/<name> serves the photos it holds
// (403 for the names marked blocked); GET /proxy?url=... serves the photo of that address as the
// image proxy. Every request target is kept.

#include "ServidorTls.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <condition_variable>
#include <mutex>

namespace fakes {

class FakeCatalogo {
public:
    explicit FakeCatalogo(QString token);
    ~FakeCatalogo();
    QString url() const;        // catalogue base (".../api/")
    QString urlProxy() const;   // image proxy base
    QString urlFoto(const QString &nome) const;
    QString caPem() const;
    void produto(const QString &gtin, const QByteArray &json);
    void status(const QString &gtin, int status);
    void foto(const QString &nome, const QByteArray &bytes, bool bloqueada = false);
    void trava(bool sim);
    QStringList alvos() const;
    QStringList tokens() const;

private:
    void atende(Conexao &c);
    ServidorTls servidor_;
    QString token_;
    mutable std::mutex m_;
    std::condition_variable parar_;
    bool parando_ = false, trava_ = false;
    QHash<QString, QByteArray> produtos_;
    QHash<QString, int> status_;
    QHash<QString, QByteArray> fotos_;
    QStringList bloqueadas_, alvos_, tokens_;
};

} // namespace fakes
