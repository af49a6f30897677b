#pragma once
// A fake SMTP server on 127.0.0.1: implicit TLS, or plain with STARTTLS; AUTH PLAIN and LOGIN;
// keeps the messages it accepts and can refuse the login ("535 5.7.8").

#include "ServidorTls.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

namespace fakes {

class FakeSmtp {
public:
    enum class Modo { TlsImplicito, StartTls };
    struct Mensagem {
        QString de;
        QStringList para;
        QByteArray dados;
        QString usuario;      // who logged in, empty for a relay
        bool emTls = false;
    };

    explicit FakeSmtp(Modo modo, const QString &usuario = QStringLiteral("loja@exemplo.com.br"),
                      const QString &senha = QStringLiteral("abcdefghijklmnop"));
    ~FakeSmtp();
    quint16 porta() const { return servidor_.porta(); }
    void recusaLogin(bool recusa);
    std::vector<Mensagem> mensagens() const;
    int conexoes() const;
    int senhasEmClaro() const;   // AUTH attempts outside TLS

private:
    void atende(Conexao &c);
    Modo modo_;
    QString usuario_, senha_;
    ServidorTls servidor_;
    mutable std::mutex mutex_;
    bool recusa_ = false;
    std::vector<Mensagem> mensagens_;
    int conexoes_ = 0;
    int senhasEmClaro_ = 0;
};

} // namespace fakes
