#pragma once
// A fake update server for tests: HTTPS on 127.0.0.1 with a certificate of a test CA made at
// start by OpenSSL. It answers GET requests from a table of paths; a path can answer any
// status, redirect, or stall after some bytes (the cancel test).

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

namespace fakes {

class TServidorAtualizacao {
public:
    struct Resposta {
        int Status = 200;
        QByteArray Corpo;
        QByteArray Local;       // Location header (redirects)
        int TravarApos = -1;    // >= 0: sends the headers and that many bytes, then nothing more
    };

    // aPasta receives the CA and the server's key and certificate.
    explicit TServidorAtualizacao(const QString &aPasta);
    ~TServidorAtualizacao();

    bool Ativo() const { return FPorta != 0; }
    bool Rodando() const;
    quint16 Porta() const { return FPorta; }
    QString Base() const;   // "https://127.0.0.1:<port>/"
    QSslCertificate Ca() const { return FCa; }

    void Definir(const QString &aCaminho, const Resposta &aResposta);
    void Limpar();
    // Requests received ("GET /path") and the User-Agent of the last one.
    QStringList Pedidos() const;
    QString UltimoAgente() const;

    // Internals used by the connection handler.
    struct Estado {
        mutable QMutex Trava;
        QHash<QString, Resposta> Rotas;
        QStringList Pedidos;
        QString Agente;
    };

private:
    std::shared_ptr<Estado> FEstado;
    QThread *FThread = nullptr;
    quint16 FPorta = 0;
    QSslCertificate FCa;
};

} // namespace fakes
