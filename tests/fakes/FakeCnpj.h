#pragma once
// The company look-up by CNPJ of the tests (HTTPS with the test CA): GET /api/cnpj/v1/<CNPJ>
// answers what was set for that CNPJ. Exemplos() gives the usual cases, each under its own CNPJ.

#include "ServidorTls.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>

namespace fakes {

class FakeCnpj {
public:
    struct Resposta {
        int status = 200;
        QByteArray corpo;
        bool trava = false;   // never answers (past the client's time-out)
    };
    FakeCnpj();
    ~FakeCnpj();
    QString base() const;     // https://127.0.0.1:<port>
    QString caPem() const;
    void responde(const QString &cnpj, const Resposta &r);
    QStringList alvos() const;

    // CNPJs of the usual cases (valid check digits).
    static const char *const kCompleta;      // a full company, with "qsa" of three partners
    static const char *const kNulos;         // nulls and numbers
    static const char *const kSemRazao;      // the object lacks "razao_social"
    static const char *const kVazia;         // empty body
    static const char *const kArray;         // a JSON array
    static const char *const kErro500;       // HTTP 500 with a body
    static const char *const kTrava;         // never answers
    void Exemplos();

private:
    void atende(Conexao &c);
    ServidorTls servidor_;
    mutable std::mutex m_;
    std::condition_variable parar_;
    bool parando_ = false;
    QHash<QString, Resposta> respostas_;
    QStringList alvos_;
};

} // namespace fakes
