/*
 * Sends messages through TEnvioSMTP to a local fake server and then inspects what the fake
 * recorded: login, envelope, raw data, connections and passwords seen in clear. The trusted
 * certificate chain is set by a static call and shared by the tests, so the fixture sets it before
 * each of its tests. The last test needs no server and checks how raw error texts become advice.
 */
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSmtp.h"
#include "platform/mail/EnvioSMTP.h"

#include <gtest/gtest.h>

using fakes::FakeSmtp;

namespace {

// The port is whatever the fake listens on, so the mode must be given explicitly. An empty senha
// means a send without login.
TConfigSMTP config(quint16 porta, TModoSMTP modo, const QString &senha = QStringLiteral("abcdefghijklmnop"))
{
    TConfigSMTP c;
    c.Host = QStringLiteral("127.0.0.1");
    c.Porta = QString::number(porta);
    c.Usuario = QStringLiteral("loja@exemplo.com.br");
    c.Senha = senha;
    c.Modo = modo;
    return c;
}

// The accents in the name and subject are deliberate: they make the headers need encoding.
TMensagemEmail mensagem()
{
    TMensagemEmail m;
    m.NomeRemetente = QStringLiteral("Loja São João");
    m.Para = {QStringLiteral("cliente@exemplo.com.br")};
    m.Assunto = QStringLiteral("NFC-e nº 10");
    m.Corpo = QStringLiteral("Segue o documento.");
    m.Anexos.push_back({QStringLiteral("35261211222333000181650010000000101123456780-nfe.xml"),
                        QByteArray("<nfeProc>conteudo</nfeProc>"), QStringLiteral("application/xml")});
    return m;
}

class EnvioSMTPTest : public ::testing::Test {
protected:
    // One test swaps the chain for another CA; setting it again here keeps the result independent
    // of test order.
    void SetUp() override { TEnvioSMTP::DefinirCadeiaCertificados(fakes::certificadosTeste().caPem); }
};

} // namespace

TEST_F(EnvioSMTPTest, TlsImplicitoEStartTlsComLoginEAnexo)
{
    for (auto modo : {FakeSmtp::Modo::TlsImplicito, FakeSmtp::Modo::StartTls}) {
        FakeSmtp fake(modo);
        const TModoSMTP m = modo == FakeSmtp::Modo::TlsImplicito ? TModoSMTP::msSSL : TModoSMTP::msSTARTTLS;
        ASSERT_NO_THROW(TEnvioSMTP::Enviar(config(fake.porta(), m), mensagem()));
        const auto msgs = fake.mensagens();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_TRUE(msgs[0].emTls);
        EXPECT_EQ(msgs[0].usuario, QStringLiteral("loja@exemplo.com.br"));
        EXPECT_EQ(msgs[0].de, QStringLiteral("loja@exemplo.com.br"));
        EXPECT_EQ(msgs[0].para, QStringList{QStringLiteral("cliente@exemplo.com.br")});
        // The "º" takes two bytes in UTF-8, so the subject is 12 bytes and its Base64 form 16
        // characters, short enough for one encoded word.
        EXPECT_TRUE(msgs[0].dados.contains("Subject: =?UTF-8?B?" + QStringLiteral("NFC-e nº 10").toUtf8().toBase64()));
        // These 27 bytes give 36 Base64 characters, below the 76 of a MIME line; a longer
        // attachment could be wrapped and this search would miss it.
        EXPECT_TRUE(msgs[0].dados.contains(QByteArray("<nfeProc>conteudo</nfeProc>").toBase64()));
        EXPECT_TRUE(msgs[0].dados.contains("filename=\"35261211222333000181650010000000101123456780-nfe.xml\""));
        // In the STARTTLS round this means the login came only after the switch to TLS.
        EXPECT_EQ(fake.senhasEmClaro(), 0);
    }
}

TEST_F(EnvioSMTPTest, SemCriptografiaRecusaSenhaMasRepasseSemLoginFunciona)
{
    FakeSmtp fake(FakeSmtp::Modo::StartTls);
    try {
        TEnvioSMTP::Enviar(config(fake.porta(), TModoSMTP::msNenhum), mensagem());
        FAIL();
    } catch (const ErroEmail &e) {
        EXPECT_STREQ(e.what(), kMensagemSemCriptografia);
    }
    // The refusal comes before any connection is opened, so the password cannot have reached the
    // network.
    EXPECT_EQ(fake.conexoes(), 0);
    // With an empty password the same unencrypted mode is accepted, and the message arrives with
    // no user.
    ASSERT_NO_THROW(TEnvioSMTP::Enviar(config(fake.porta(), TModoSMTP::msNenhum, QString()), mensagem()));
    ASSERT_EQ(fake.mensagens().size(), 1u);
    EXPECT_TRUE(fake.mensagens()[0].usuario.isEmpty());
    EXPECT_EQ(fake.senhasEmClaro(), 0);
}

TEST_F(EnvioSMTPTest, LoginRecusadoViraConselho)
{
    FakeSmtp fake(FakeSmtp::Modo::TlsImplicito);
    fake.recusaLogin(true);
    QString relatorio;
    // EnviarTeste reports failure by returning false and filling relatorio, where Enviar throws.
    EXPECT_FALSE(TEnvioSMTP::EnviarTeste(config(fake.porta(), TModoSMTP::msSSL), QString(), relatorio));
    EXPECT_TRUE(relatorio.startsWith(QStringLiteral("O servidor recusou o usuario ou a senha."))) << relatorio.toStdString();
    EXPECT_TRUE(relatorio.contains(QStringLiteral("OpenSSL: OpenSSL 3")));
    // This is the default password of config(), which the report must not repeat.
    EXPECT_FALSE(relatorio.contains(QStringLiteral("abcdefghijklmnop")));
    EXPECT_TRUE(fake.mensagens().empty());

    fake.recusaLogin(false);
    // The same relatorio is passed again; the new text must replace the earlier advice, since its
    // start is compared.
    EXPECT_TRUE(TEnvioSMTP::EnviarTeste(config(fake.porta(), TModoSMTP::msSSL), QString(), relatorio));
    EXPECT_TRUE(relatorio.startsWith(QStringLiteral("E-mail de teste enviado para loja@exemplo.com.br.")));
    ASSERT_EQ(fake.mensagens().size(), 1u);
    EXPECT_EQ(fake.mensagens()[0].para, QStringList{QStringLiteral("loja@exemplo.com.br")});   // empty destination: the user
}

TEST_F(EnvioSMTPTest, ServidorForaDaCadeiaConfiavelFalha)
{
    FakeSmtp fake(FakeSmtp::Modo::TlsImplicito);
    // Replaces the chain from SetUp with a CA that did not sign the fake's certificate, so the TLS
    // handshake fails before a message is handed over.
    TEnvioSMTP::DefinirCadeiaCertificados(fakes::certificadosTeste().outroCaPem);
    EXPECT_THROW(TEnvioSMTP::Enviar(config(fake.porta(), TModoSMTP::msSSL), mensagem()), ErroEmail);
    EXPECT_TRUE(fake.mensagens().empty());
}

TEST(ExplicarErro, TextosDoLibcurlEDoOpenSsl)
{
    // Each raw text is paired with the start of its advice. Winsock codes 10060 and 10061 must
    // lead to the same advice as the libcurl timeout and refused texts.
    const struct {
        const char *erro, *inicio;
    } casos[] = {
        {"Couldn't resolve host name", "O endereco do servidor SMTP nao foi encontrado."},
        {"Failed to connect to 127.0.0.1 port 25: Connection refused", "A conexao foi recusada nessa porta."},
        {"Timeout was reached", "O servidor nao respondeu no tempo esperado"},
        {"Login denied (535)", "O servidor recusou o usuario ou a senha."},
        {"error:0A00010B:SSL routines::wrong version number", "A porta e o tipo de seguranca nao combinam"},
        {"SSL certificate problem: unable to get local issuer certificate", "O certificado do servidor nao pode"},
        {"Socket error # 10060", "O servidor nao respondeu no tempo esperado"},
        {"Socket error # 10061", "A conexao foi recusada nessa porta."},
    };
    for (const auto &c : casos)
        EXPECT_TRUE(TEnvioSMTP::ExplicarErro(QString::fromLatin1(c.erro)).startsWith(QString::fromLatin1(c.inicio))) << c.erro;
    // An unrecognised text gives an empty string, not a generic advice.
    EXPECT_TRUE(TEnvioSMTP::ExplicarErro(QStringLiteral("algo diferente")).isEmpty());
    EXPECT_TRUE(TEnvioSMTP::DllsOpenSSL().startsWith(QStringLiteral("OpenSSL 3")));
}
