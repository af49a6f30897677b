#pragma once
// Sending mail with the company's SMTP settings through libcurl: implicit TLS on 465, STARTTLS
// otherwise, plain only for a relay without login. One try, 30 seconds.

#include "EmailSMTP.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

struct TAnexoEmail {
    QString Nome;
    QByteArray Dados;
    QString Tipo = QStringLiteral("application/octet-stream");
};

struct TMensagemEmail {
    QString NomeRemetente;        // shown beside the sender address (the user)
    QStringList Para;
    QString Assunto;
    QString Corpo;
    bool Html = false;
    std::vector<TAnexoEmail> Anexos;
    bool ConfirmacaoLeitura = false;   // asks the reader's program for a read receipt to the sender
};

class ErroEmail : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stages of a send, as the server conversation reaches them.
enum class TEtapaEmail { Inicio, Cabecalho, Login, InicioEnvios, Destinatarios, CopiasCC, CopiasBCC, ResponderPara, Dados, Logout, Fim };
using TProgressoEmail = std::function<void(TEtapaEmail)>;

class TEnvioSMTP {
public:
    TEnvioSMTP() = delete;
    // Throws ErroEmail with the server's or the library's text. Settings without encryption but with a
    // password are refused before connecting: the password would cross the network in the clear.
    static void Enviar(const TConfigSMTP &Config, const TMensagemEmail &Mensagem);
    // The same, telling each stage (on the calling thread).
    static void Enviar(const TConfigSMTP &Config, const TMensagemEmail &Mensagem, const TProgressoEmail &Progresso);
    // The CA file the server's certificate must chain to; empty uses the system's.
    static void DefinirCadeiaCertificados(const QString &Arquivo);
    static int TempoLimiteMs() { return 30000; }

    // Portuguese advice for an error text, empty when nothing matches.
    static QString ExplicarErro(const QString &Erro);
    // The TLS library in use (its version).
    static QString DllsOpenSSL();
    // Sends the test mail; never raises for a mail failure, Relatorio says what happened.
    static bool EnviarTeste(const TConfigSMTP &Config, const QString &Destino, QString &Relatorio,
                            const QString &NomeRemetente = QString());
};

extern const char *const kMensagemSemCriptografia;
