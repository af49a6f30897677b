#pragma once
// A fake postal-code service on 127.0.0.1 (HTTPS with the test CA): answers the codes it knows,
// "nothing found" for the others, a malformed body, silence or an HTTP 500 on request, and keeps the key and
// the address of every request.

#include "ServidorTls.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <condition_variable>
#include <mutex>

namespace fakes {

class FakeCep {
public:
    enum class Modo { Normal, Malformado, Silencio, Recusa401, Erro500 };
    struct Endereco {
        QString tipo, logradouro, bairro, complemento, cidade, ibge, uf;
    };

    explicit FakeCep(QString chave);
    ~FakeCep();
    QString url() const;
    QString caPem() const;
    void conhece(const QString &cep, const Endereco &e);
    void modo(Modo m);
    QStringList alvos() const;     // request targets received
    QStringList chaves() const;    // X-Chave headers received

private:
    void atende(Conexao &c);
    ServidorTls servidor_;
    QString chave_;
    mutable std::mutex m_;
    std::condition_variable parar_;
    bool parando_ = false;
    Modo modo_ = Modo::Normal;
    QHash<QString, Endereco> conhecidos_;
    QStringList alvos_, chaves_;
};

} // namespace fakes
