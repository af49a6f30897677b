/*
 * Sends mail over SMTP with libcurl and turns failures into advice for the user. Enviar checks the
 * settings, builds the whole MIME message in memory and hands it to libcurl through a read
 * callback, raising ErroEmail when the transfer fails. A second callback watches the outgoing
 * commands to report progress. EnviarTeste wraps Enviar for a trial message and converts
 * exceptions into a report through ExplicarErro. The path of the certificate file is shared
 * between threads and guarded by a mutex.
 */
#include "EnvioSMTP.h"

#include "base/log/Log.h"

#include <QDateTime>
#include <QMutex>
#include <QUuid>
#include <curl/curl.h>
#include <mutex>
#include <openssl/crypto.h>

const char *const kMensagemSemCriptografia =
    "O envio sem criptografia com usuario e senha foi recusado: a senha iria aberta pela rede.\r\n"
    "Use \"SSL/TLS implicito\" (porta 465) ou \"STARTTLS\" (porta 587). Um servidor de repasse sem login "
    "pode ficar sem criptografia: deixe a senha em branco.";

namespace {

// Guards cadeiaCertificados, which one thread may set while another is sending.
QMutex mutexCadeia;
QString cadeiaCertificados;

// Header text outside printable ASCII travels as a base64 encoded word: "Olá" becomes
// =?UTF-8?B?T2zDoQ==?=. Control characters also count as not plain, so a line break in a subject
// is encoded and cannot begin a new header line.
QByteArray cabecalhoCodificado(const QString &texto)
{
    bool ascii = true;
    for (QChar c : texto)
        if (c.unicode() > 126 || c.unicode() < 32)
            ascii = false;
    if (ascii)
        return texto.toLatin1();
    return "=?UTF-8?B?" + texto.toUtf8().toBase64() + "?=";
}

// The message and how much of it libcurl has already taken; pos only moves forward, from 0 to the
// size of dados.
struct Leitor {
    QByteArray dados;
    qsizetype pos = 0;
};

// Copies whatever fits into the room libcurl offers and returns the number of bytes. With 20000
// bytes and room for 16384 it returns 16384, then 3616, then 0, and the 0 tells libcurl that the
// message has ended.
size_t le(char *destino, size_t tam, size_t n, void *ctx)
{
    auto *l = static_cast<Leitor *>(ctx);
    const qsizetype resta = l->dados.size() - l->pos;
    const size_t qtd = std::min(size_t(resta), tam * n);
    memcpy(destino, l->dados.constData() + l->pos, qtd);
    l->pos += qsizetype(qtd);
    return qtd;
}

// The message in MIME, with base64 parts; lines of at most 76 characters.
QByteArray montaMensagem(const TConfigSMTP &c, const TMensagemEmail &m)
{
    // A line of 76 characters carries 57 bytes. 100 bytes make 136 characters, split into lines of
    // 76 and 60; empty data gives no line at all.
    auto base64Linhas = [](const QByteArray &d) {
        const QByteArray b = d.toBase64();
        QByteArray r;
        for (qsizetype i = 0; i < b.size(); i += 76)
            r += b.mid(i, 76) + "\r\n";
        return r;
    };
    // The text "=_" cannot occur in base64, so the boundary cannot appear inside a part, and the
    // random identifier makes it different in each message.
    const QByteArray fronteira = "=_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    QByteArray s;
    const QByteArray de = c.Usuario.toLatin1();
    s += "From: " + (m.NomeRemetente.isEmpty() ? QByteArray() : cabecalhoCodificado(m.NomeRemetente) + ' ') + '<' + de + ">\r\n";
    s += "To: " + m.Para.join(QStringLiteral(", ")).toLatin1() + "\r\n";
    s += "Subject: " + cabecalhoCodificado(m.Assunto) + "\r\n";
    if (m.ConfirmacaoLeitura)
        s += "Disposition-Notification-To: <" + de + ">\r\n";
    s += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    // The domain is what follows the @ of the sender. Without an @, indexOf gives -1, so mid
    // starts at 0 and the whole user name is used.
    s += "Message-ID: <" + QUuid::createUuid().toString(QUuid::Id128).toLatin1() + '@' +
         de.mid(de.indexOf('@') + 1) + ">\r\n";
    s += "MIME-Version: 1.0\r\n";
    // The empty line ends the message headers. The message is multipart even without attachments,
    // so the body takes the same path in both cases.
    s += "Content-Type: multipart/mixed; boundary=\"" + fronteira + "\"\r\n\r\n";
    s += "--" + fronteira + "\r\n";
    s += QByteArray("Content-Type: ") + (m.Html ? "text/html" : "text/plain") + "; charset=UTF-8\r\n";
    s += "Content-Transfer-Encoding: base64\r\n\r\n";
    s += base64Linhas(m.Corpo.toUtf8());
    for (const TAnexoEmail &a : m.Anexos) {
        s += "--" + fronteira + "\r\n";
        s += "Content-Type: " + a.Tipo.toLatin1() + "; name=\"" + cabecalhoCodificado(a.Nome) + "\"\r\n";
        s += "Content-Transfer-Encoding: base64\r\n";
        s += "Content-Disposition: attachment; filename=\"" + cabecalhoCodificado(a.Nome) + "\"\r\n\r\n";
        s += base64Linhas(a.Dados);
    }
    // The two extra hyphens mark the last boundary; without them the reader could not tell that
    // the message is complete.
    s += "--" + fronteira + "--\r\n";
    return s;
}

} // namespace

void TEnvioSMTP::DefinirCadeiaCertificados(const QString &Arquivo)
{
    QMutexLocker l(&mutexCadeia);
    // Applies from the next Enviar on, since each send takes its own copy. While the path is
    // empty, libcurl keeps its default certificates.
    cadeiaCertificados = Arquivo;
}

namespace {
// The commands the client sends mark the stages of the conversation.
int observaComandos(CURL *, curl_infotype tipo, char *dados, size_t tam, void *ctx)
{
    // libcurl also passes replies, data and its own notes here; only outgoing commands matter. The
    // return value has to be 0 in every case.
    if (tipo != CURLINFO_HEADER_OUT || !ctx)
        return 0;
    // The text from libcurl has no terminating zero, so the length must be given. Upper case makes
    // the comparisons below independent of how the command was written.
    const QByteArray linha = QByteArray(dados, qsizetype(tam)).trimmed().toUpper();
    auto &p = *static_cast<const TProgressoEmail *>(ctx);
    if (linha.startsWith("AUTH"))
        p(TEtapaEmail::Login);
    else if (linha.startsWith("MAIL FROM"))
        p(TEtapaEmail::InicioEnvios);
    else if (linha.startsWith("RCPT TO"))
        p(TEtapaEmail::Destinatarios);
    else if (linha == "DATA")
        p(TEtapaEmail::Dados);
    else if (linha.startsWith("QUIT"))
        p(TEtapaEmail::Logout);
    return 0;
}
} // namespace

void TEnvioSMTP::Enviar(const TConfigSMTP &c, const TMensagemEmail &m) { Enviar(c, m, TProgressoEmail()); }

// Blocks until the server has accepted the message or the time limit has passed. The checks come
// before any connection, and failures are raised as ErroEmail. Fim is reported only after success,
// so a progress display must handle the exception as the other way to end.
void TEnvioSMTP::Enviar(const TConfigSMTP &c, const TMensagemEmail &m, const TProgressoEmail &progresso)
{
    if (progresso)
        progresso(TEtapaEmail::Inicio);
    if (c.Host.trimmed().isEmpty())
        throw ErroEmail("SMTP server not informed");
    // Without encryption the password would cross the network readable. An empty password is let
    // through, for relays that need no login.
    if (c.Modo == TModoSMTP::msNenhum && !c.Senha.isEmpty())
        throw ErroEmail(kMensagemSemCriptografia);
    if (m.Para.isEmpty())
        throw ErroEmail("Nenhum destinatario informado");
    // The global set-up of libcurl must run once before its first use, and call_once makes other
    // threads wait until it is done.
    static std::once_flag inicio;
    std::call_once(inicio, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // smtps encrypts from the first byte. smtp starts in plain text, and for STARTTLS the option
    // set further down demands the upgrade.
    const QString esquema = c.Modo == TModoSMTP::msSSL ? QStringLiteral("smtps") : QStringLiteral("smtp");
    const QByteArray url = QStringLiteral("%1://%2:%3").arg(esquema, c.Host.trimmed(), c.Porta.trimmed()).toUtf8();
    const QByteArray de = '<' + c.Usuario.toUtf8() + '>';
    const QByteArray usuario = c.Usuario.toUtf8(), senha = c.Senha.toUtf8();
    QByteArray ca;
    {
        // The lock covers only the copy, so a slow transfer does not hold up a thread that wants
        // to change the path.
        QMutexLocker l(&mutexCadeia);
        ca = cadeiaCertificados.toLocal8Bit();
    }
    if (progresso)
        progresso(TEtapaEmail::Cabecalho);
    // libcurl keeps only a pointer to this object, so it has to live until the transfer is over;
    // the same holds for the recipient list and the error buffer.
    Leitor leitor{montaMensagem(c, m)};

    CURL *h = curl_easy_init();
    curl_slist *rcpt = nullptr;
    for (const QString &p : m.Para)
        rcpt = curl_slist_append(rcpt, ('<' + p.trimmed().toUtf8() + '>').constData());
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, de.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, le);
    curl_easy_setopt(h, CURLOPT_READDATA, &leitor);
    // The limit covers the whole transfer, including the upload, so large attachments on a slow
    // line count against it.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(TempoLimiteMs()));
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Sets the lowest accepted version, TLS 1.2; newer ones can still be negotiated.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to carry the name of the host; VERIFYPEER alone checks
    // only the chain.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    // CURLUSESSL_ALL makes the transfer fail when the server does not offer STARTTLS. A weaker
    // setting would carry on in plain text and expose the password.
    if (c.Modo == TModoSMTP::msSTARTTLS)
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    // The user name is set only together with a password; without them libcurl does not try to log
    // in.
    if (!c.Senha.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, usuario.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, senha.constData());
    }
    // Starts empty, so a first byte of zero after the transfer shows that libcurl left no detailed
    // message.
    char erro[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro);
    if (progresso) {
        // The callback works only with VERBOSE on, and it replaces the trace libcurl would
        // otherwise write to stderr. DEBUGDATA is the progress function that observaComandos
        // calls.
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, observaComandos);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &progresso);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    }
    const CURLcode r = curl_easy_perform(h);
    long resposta = 0;
    // The reply code must be read before curl_easy_cleanup destroys the handle that holds it.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resposta);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(h);
    if (r != CURLE_OK) {
        // The detailed message is preferred, with the general text for the code as a fallback. A
        // refused login also gets the server's number, for example "Login denied (535)", and
        // ExplicarErro still recognises those words.
        QString texto = QString::fromUtf8(erro[0] ? erro : curl_easy_strerror(r)).trimmed();
        if (r == CURLE_LOGIN_DENIED && resposta)
            texto += QStringLiteral(" (%1)").arg(resposta);
        throw ErroEmail(texto.toStdString());
    }
    if (progresso)
        progresso(TEtapaEmail::Fim);
}

QString TEnvioSMTP::DllsOpenSSL() { return QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)); }

// Looks for known fragments, and the first group that matches decides. The order matters: OpenSSL
// errors such as a wrong version number or a failed certificate check also contain "SSL routines",
// so the general test for those words comes last. The fragments must be in lower case, like the
// text they are compared with.
QString TEnvioSMTP::ExplicarErro(const QString &Erro)
{
    const QString e = Erro.toLower();
    auto tem = [&e](std::initializer_list<const char *> textos) {
        for (const char *t : textos)
            if (e.contains(QLatin1StringView(t)))
                return true;
        return false;
    };
    if (tem({"wrong version number"}))
        return QStringLiteral("A porta e o tipo de seguranca nao combinam: o servidor respondeu em texto puro onde o "
                              "sistema abriu conexao criptografada.\r\nPorta 465 usa \"SSL/TLS implicito\"; porta 587 "
                              "usa \"STARTTLS\".\r\nAjuste em Configuracoes > Config. Fiscais > aba Email. Nao e senha.");
    if (tem({"5.7.8", "username and password not accepted", "authentication failed", "auth failed", "login denied"}))
        return QStringLiteral("O servidor recusou o usuario ou a senha.\r\nNo Gmail a senha da conta NAO funciona: e "
                              "preciso ativar a verificacao em duas etapas e gerar uma senha de aplicativo de 16 letras.");
    if (tem({"5.7.9", "application-specific password"}))
        return QStringLiteral("O servidor exige senha de aplicativo. Gere uma no provedor e use no lugar da senha da conta.");
    if (tem({"5.7.14", "please log in"}))
        return QStringLiteral("O provedor bloqueou o acesso e pede confirmacao de identidade. Entre no webmail da "
                              "conta, libere o acesso e tente de novo.");
    // 10060 is the Windows socket code for a timeout; 10061 and 11001 below are those for a
    // refused connection and an unknown host. Matching both codes and words covers errors from
    // different sources.
    if (tem({"10060", "timed out", "timeout was reached"}))
        return QStringLiteral("O servidor nao respondeu no tempo esperado: servidor ou porta errados, ou a saida esta "
                              "bloqueada por firewall, antivirus ou pelo provedor.");
    if (tem({"10061", "connection refused"}))
        return QStringLiteral("A conexao foi recusada nessa porta. Confira o campo Porta.");
    if (tem({"11001", "host not found", "couldn't resolve host", "could not resolve host"}))
        return QStringLiteral("O endereco do servidor SMTP nao foi encontrado. Confira o campo Servidor SMTP.");
    if (tem({"certificate verify failed", "ssl certificate problem"}))
        return QStringLiteral("O certificado do servidor nao pode ser validado. Confira a data e a hora da maquina e as "
                              "DLLs do OpenSSL na pasta do sistema (") + DllsOpenSSL() + QStringLiteral(").");
    if (tem({"unable to send mailfrom", "mail from"}))
        return QStringLiteral("O servidor recusou o remetente. O campo Usuario precisa ser o endereco completo da conta "
                              "que envia.");
    // Matches the text that Enviar itself raises when the host is empty.
    if (tem({"server not informed"}))
        return QStringLiteral("O servidor SMTP nao esta preenchido em Configuracoes > Config. Fiscais > aba Email.");
    if (e.contains(QLatin1StringView("ssl")) && e.contains(QLatin1StringView("routines")))
        return QStringLiteral("Falha ao negociar a conexao segura. Confira a combinacao de porta e seguranca e as DLLs "
                              "do OpenSSL (") + DllsOpenSSL() + QStringLiteral(").");
    // An empty result tells the caller that no advice fits and the original text should be shown.
    return {};
}

// Returns true only when the message was accepted, and fills Relatorio in every outcome. Errors
// derived from std::exception end up in the report instead of reaching the caller.
bool TEnvioSMTP::EnviarTeste(const TConfigSMTP &Config, const QString &DestinoInformado, QString &Relatorio,
                             const QString &NomeRemetente)
{
    QString destino = DestinoInformado.trimmed().toLower();
    if (!Config.Completa()) {
        Relatorio = QStringLiteral("Preencha servidor, porta, usuario e senha antes de testar.\r\n") + Config.Resumo();
        return false;
    }
    // Without a recipient the account writes to itself, which needs no second address.
    if (destino.isEmpty())
        destino = Config.Usuario;
    const QDateTime inicio = TLog::Inicio(QStringLiteral("Email"), QStringLiteral("teste de envio"));
    bool ok = false;
    try {
        TMensagemEmail m;
        m.NomeRemetente = NomeRemetente;
        m.Para = {destino};
        m.Assunto = QStringLiteral("Teste de envio do Sistema Kandrel");
        m.Corpo = QStringLiteral("Este e um teste de configuracao do envio de e-mail.\r\n\r\n") + Config.Resumo() +
                  QStringLiteral("\r\nEnviado em ") +
                  QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        TLog::Passo(QStringLiteral("Email"), QStringLiteral("configurado"), Config.Resumo());
        // An unusual port is only a warning. The attempt still goes ahead because a server may be
        // set up that way, and after success the report tells the user to keep it.
        if (!Config.PortaBate())
            TLog::Aviso(QStringLiteral("Email"), QStringLiteral("porta x seguranca"),
                        Config.Resumo() + QStringLiteral(" | combinacao improvavel, tende a falhar no handshake"));
        Enviar(Config, m);
        ok = true;
        Relatorio = QStringLiteral("E-mail de teste enviado para ") + destino + QStringLiteral(".") +
                    QStringLiteral("\r\n") + Config.Resumo();
        if (!Config.PortaBate())
            Relatorio += QStringLiteral("\r\n\r\nObservacao: a porta ") + Config.Porta +
                         QStringLiteral(" normalmente nao usa ") + Config.DescricaoModo() +
                         QStringLiteral(". Funcionou, entao mantenha como esta.");
        TLog::Info(QStringLiteral("Email"), QStringLiteral("teste OK"),
                   Config.Resumo() + QStringLiteral(" | destino=") + destino);
    } catch (const std::exception &e) {
        // Enviar builds its messages with toStdString, which gives UTF-8, so this restores
        // accented letters correctly.
        const QString texto = QString::fromUtf8(e.what());
        QString conselho = ExplicarErro(texto);
        if (conselho.isEmpty())
            conselho = QStringLiteral("Nao foi possivel enviar.\r\n") + texto;
        // The advice comes first for the user, followed by settings, OpenSSL version and original
        // text for support. Resumo leaves out the password, so report, log and message body do not
        // carry it.
        Relatorio = conselho + QStringLiteral("\r\n\r\n") + Config.Resumo() + QStringLiteral("\r\nOpenSSL: ") +
                    DllsOpenSSL() + QStringLiteral("\r\n\r\nDetalhe tecnico: ") + texto;
        TLog::Erro(QStringLiteral("Email"), QStringLiteral("teste falhou"),
                   Config.Resumo() + QStringLiteral(" | destino=") + destino + QStringLiteral(" | openssl=") +
                       DllsOpenSSL() + QStringLiteral(" | ") + texto);
    }
    // Runs after success and after a caught failure alike, so the log entry opened by Inicio gets
    // its end and duration start from the same inicio.
    TLog::Fim(QStringLiteral("Email"), QStringLiteral("teste de envio"), QString(), inicio);
    return ok;
}

// These three methods only pass the call on, so callers that know TEmailSMTP alone need neither
// libcurl nor OpenSSL headers.
QString TEmailSMTP::ExplicarErro(const QString &Erro) { return TEnvioSMTP::ExplicarErro(Erro); }
QString TEmailSMTP::DllsOpenSSL() { return TEnvioSMTP::DllsOpenSSL(); }
bool TEmailSMTP::EnviarTeste(const TConfigSMTP &Config, const QString &Destino, QString &Relatorio,
                             const QString &NomeRemetente)
{
    return TEnvioSMTP::EnviarTeste(Config, Destino, Relatorio, NomeRemetente);
}
