/*
 * Runs a small SMTP dialogue for each connection and stores every message it accepts, so that
 * tests can see what a client really sent. The constructor hands atende to the TLS server, and
 * atende loops over command lines until the client quits or the connection drops. The login and
 * the message being built are local to the connection, while the messages, counters and refusal
 * switch are shared with the test and guarded by mutex_.
 */
#include "FakeSmtp.h"

#include "CertificadosTeste.h"

namespace fakes {

// The server starts in the body, when all members exist: mutex_ and the counters are declared
// after servidor_, and atende uses them from the first connection.
FakeSmtp::FakeSmtp(Modo modo, const QString &usuario, const QString &senha)
    : modo_(modo), usuario_(usuario), senha_(senha),
      servidor_(certificadosTeste().servidorPem, certificadosTeste().servidorChave, certificadosTeste().caPem, false)
{
    servidor_.inicia([this](Conexao &c) { atende(c); });
}

// Stops the server explicitly because the members declared after servidor_, which atende uses, are
// destroyed before it.
FakeSmtp::~FakeSmtp() { servidor_.para(); }

void FakeSmtp::recusaLogin(bool recusa)
{
    std::lock_guard l(mutex_);
    recusa_ = recusa;
}

std::vector<FakeSmtp::Mensagem> FakeSmtp::mensagens() const
{
    std::lock_guard l(mutex_);
    return mensagens_;
}

int FakeSmtp::conexoes() const
{
    std::lock_guard l(mutex_);
    return conexoes_;
}

int FakeSmtp::senhasEmClaro() const
{
    std::lock_guard l(mutex_);
    return senhasEmClaro_;
}

void FakeSmtp::atende(Conexao &c)
{
    {
        // Counted before the handshake, so a connection that fails TLS is included.
        std::lock_guard l(mutex_);
        ++conexoes_;
    }
    // With implicit TLS the handshake comes before the greeting, which therefore already travels
    // encrypted.
    if (modo_ == Modo::TlsImplicito && !c.iniciaTls())
        return;
    c.escreve("220 fake.smtp ESMTP pronto\r\n");
    Mensagem atual;
    QString usuario;
    // Counts the clear-text attempt before checking the password, so refused logins count too. The
    // session's user changes on success only.
    auto confere = [&](const QString &u, const QString &s) {
        std::lock_guard l(mutex_);
        if (!c.emTls())
            ++senhasEmClaro_;
        if (recusa_ || u != usuario_ || s != senha_) {
            c.escreve("535 5.7.8 Username and Password not accepted\r\n");
            return;
        }
        usuario = u;
        c.escreve("235 2.7.0 Accepted\r\n");
    };
    for (;;) {
        const QByteArray linha = c.leLinha();
        // leLinha keeps the line ending, so a blank line is not empty; an empty result means there
        // is nothing more to read.
        if (linha.isEmpty())
            return;
        const QByteArray cmd = linha.trimmed();
        const QByteArray verbo = cmd.left(cmd.indexOf(' ') < 0 ? cmd.size() : cmd.indexOf(' ')).toUpper();
        if (verbo == "EHLO" || verbo == "HELO") {
            QByteArray r = "250-fake.smtp\r\n250-AUTH PLAIN LOGIN\r\n";
            if (modo_ == Modo::StartTls && !c.emTls())
                r += "250-STARTTLS\r\n";
            // The space after 250 marks the last line of the reply, so STARTTLS has to be added
            // before it.
            r += "250 8BITMIME\r\n";
            c.escreve(r);
        } else if (verbo == "STARTTLS") {
            // The reply must leave in clear text, as the client starts its handshake on reading
            // it.
            c.escreve("220 2.0.0 Pronto para TLS\r\n");
            if (!c.iniciaTls())
                return;
        } else if (verbo == "AUTH") {
            const QList<QByteArray> p = cmd.split(' ');
            if (p.value(1).toUpper() == "PLAIN") {
                QByteArray b64 = p.value(2);
                // The credentials may come on the AUTH line itself; if not, an empty challenge
                // asks for them.
                if (b64.isEmpty()) {
                    c.escreve("334 \r\n");
                    b64 = c.leLinha().trimmed();
                }
                // The decoded text has three parts split by zero bytes: identity, user and
                // password. The first is ignored, and value() gives an empty one if a part is
                // missing.
                const QList<QByteArray> partes = QByteArray::fromBase64(b64).split('\0');
                confere(QString::fromUtf8(partes.value(1)), QString::fromUtf8(partes.value(2)));
            } else if (p.value(1).toUpper() == "LOGIN") {
                QByteArray u = p.value(2);
                if (u.isEmpty()) {
                    c.escreve("334 VXNlcm5hbWU6\r\n");
                    u = c.leLinha().trimmed();
                }
                c.escreve("334 UGFzc3dvcmQ6\r\n");
                const QByteArray s = c.leLinha().trimmed();
                confere(QString::fromUtf8(QByteArray::fromBase64(u)), QString::fromUtf8(QByteArray::fromBase64(s)));
            } else {
                c.escreve("504 5.5.4 Mecanismo nao suportado\r\n");
            }
        } else if (verbo == "MAIL") {
            atual = Mensagem{};
            atual.de = QString::fromUtf8(cmd.mid(cmd.indexOf('<') + 1, cmd.indexOf('>') - cmd.indexOf('<') - 1));
            c.escreve("250 2.1.0 OK\r\n");
        } else if (verbo == "RCPT") {
            atual.para << QString::fromUtf8(cmd.mid(cmd.indexOf('<') + 1, cmd.indexOf('>') - cmd.indexOf('<') - 1));
            c.escreve("250 2.1.5 OK\r\n");
        } else if (verbo == "DATA") {
            c.escreve("354 Termine com <CRLF>.<CRLF>\r\n");
            QByteArray dados;
            // A lone dot ends the message. The client doubles a dot at the start of a line, so
            // ..abc is stored as .abc.
            for (QByteArray l = c.leLinha(); !l.isEmpty() && l != ".\r\n"; l = c.leLinha())
                dados += l.startsWith("..") ? l.mid(1) : l;
            atual.dados = dados;
            atual.usuario = usuario;
            atual.emTls = c.emTls();
            {
                // Stored before the reply, so a client that has read the 250 will find its message
                // in mensagens().
                std::lock_guard l(mutex_);
                mensagens_.push_back(atual);
            }
            c.escreve("250 2.0.0 OK mensagem aceita\r\n");
        } else if (verbo == "QUIT") {
            c.escreve("221 2.0.0 Tchau\r\n");
            return;
        } else if (verbo == "RSET" || verbo == "NOOP") {
            c.escreve("250 OK\r\n");
        } else {
            c.escreve("502 5.5.2 Comando desconhecido\r\n");
        }
    }
}

} // namespace fakes
