// varejo-fakes as a user starts it: fixed ports of 127.0.0.1 given on its command line, every
// request in its output, the same certificates from one start to the next, a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

quint16 portaLivre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

class Runner {
public:
    explicit Runner(const QStringList &args)
    {
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(VAREJO_FAKES), args);
        p.waitForStarted(5000);
    }
    ~Runner()
    {
        // SIGTERM first: the runner then ends the card terminal simulator it started, which a
        // SIGKILL would leave running.
        if (p.state() != QProcess::NotRunning) {
            p.terminate();
            if (!p.waitForFinished(10000)) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    }
    // Waits until the output holds the text; answers whether it came.
    bool espera(const QString &texto, int ms = 60000)
    {
        for (int passado = 0; passado < ms; passado += 50) {
            saida += QString::fromUtf8(p.readAll());
            if (saida.contains(texto))
                return true;
            p.waitForReadyRead(50);
        }
        return false;
    }
    QProcess p;
    QString saida;
};

} // namespace

TEST(VarejoFakes, PortasFixasRegistroDasRequisicoesEFimLimpo)
{
    QTemporaryDir pasta;
    const quint16 cep = portaLivre(), terminal = portaLivre(), impressora = portaLivre();
    const QStringList args{QStringLiteral("--certificados"), pasta.filePath(QStringLiteral("certs")),
                           QStringLiteral("--cep"), QString::number(cep),
                           QStringLiteral("--terminal"), QString::number(terminal),
                           QStringLiteral("--impressora"), QString::number(impressora),
                           QStringLiteral("--pasta-impressoras"), pasta.filePath(QStringLiteral("papel"))};
    QByteArray ca;
    {
        Runner r(args);
        ASSERT_TRUE(r.espera(QStringLiteral("pronto"))) << r.saida.toStdString();
        ASSERT_TRUE(r.espera(QStringLiteral("127.0.0.1:%1").arg(terminal))) << r.saida.toStdString();
        EXPECT_TRUE(r.saida.contains(QStringLiteral("https://127.0.0.1:%1/cep").arg(cep)));
        EXPECT_TRUE(r.saida.contains(QStringLiteral("tcp:127.0.0.1:%1").arg(impressora)));
        QFile f(pasta.filePath(QStringLiteral("certs/ca.pem")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ca = f.readAll();

        // an HTTPS request, trusted through the CA of the folder
        QSslSocket s;
        QSslConfiguration c = s.sslConfiguration();
        c.setCaCertificates(QSslCertificate::fromData(ca));
        s.setSslConfiguration(c);
        s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), cep);
        ASSERT_TRUE(s.waitForEncrypted(10000)) << s.errorString().toStdString();
        s.write("GET /cep/ws?cep=01310100 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        s.waitForReadyRead(5000);
        EXPECT_TRUE(r.espera(QStringLiteral("[cep] GET /cep/ws?cep=01310100 HTTP/1.1"))) << r.saida.toStdString();

        // the card terminal and a network printer
        QTcpSocket t;
        t.connectToHost(QStringLiteral("127.0.0.1"), terminal);
        ASSERT_TRUE(t.waitForConnected(5000));
        t.write("{\"op\":\"ola\"}\n");
        ASSERT_TRUE(t.waitForReadyRead(5000));
        EXPECT_TRUE(t.readLine().contains("\"sucesso\":true"));
        EXPECT_TRUE(r.espera(QStringLiteral("[terminal] ola"))) << r.saida.toStdString();
        QTcpSocket i;
        i.connectToHost(QStringLiteral("127.0.0.1"), impressora);
        ASSERT_TRUE(i.waitForConnected(5000));
        i.write("papel");
        i.waitForBytesWritten(5000);
        i.disconnectFromHost();
        EXPECT_TRUE(r.espera(QStringLiteral("[impressora %1] 5 bytes").arg(impressora))) << r.saida.toStdString();
        QFile papel(pasta.filePath(QStringLiteral("papel/impressora-%1.bin").arg(impressora)));
        ASSERT_TRUE(papel.open(QIODevice::ReadOnly));
        EXPECT_EQ(papel.readAll(), QByteArray("papel"));

        ::kill(pid_t(r.p.processId()), SIGTERM);
        ASSERT_TRUE(r.p.waitForFinished(10000));
        EXPECT_EQ(r.p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(r.p.exitCode(), 0);
        r.saida += QString::fromUtf8(r.p.readAll());
        EXPECT_TRUE(r.saida.contains(QStringLiteral("encerrando")));
    }
    // The simulator it started ended with it: the port is free again.
    QTcpServer livre;
    EXPECT_TRUE(livre.listen(QHostAddress::LocalHost, terminal));
    livre.close();

    // a second start keeps the certificates the programs were pointed at
    Runner r2(args);
    ASSERT_TRUE(r2.espera(QStringLiteral("pronto"))) << r2.saida.toStdString();
    QFile f(pasta.filePath(QStringLiteral("certs/ca.pem")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), ca);

    // a port taken is a clear failure, not a fake on another port
    Runner r3(args);
    ASSERT_TRUE(r3.p.waitForFinished(30000));
    EXPECT_NE(r3.p.exitCode(), 0);

    // killed outright, it still takes its card terminal simulator with it (no stray process
    // keeps the port)
    r2.p.kill();
    ASSERT_TRUE(r2.p.waitForFinished(10000));
    bool solto = false;
    for (int i = 0; i < 50 && !solto; ++i) {
        QTcpServer s;
        solto = s.listen(QHostAddress::LocalHost, terminal);
        if (!solto)
            QThread::msleep(100);
    }
    EXPECT_TRUE(solto);
}

// The card-payment service's outcomes for a hand try: a step it does not know stops the start
// with a clear message instead of a fake that pays everything.
TEST(VarejoFakes, RoteiroDoServicoDeCartoesRecusaPassoDesconhecido)
{
    QTemporaryDir pasta;
    const QStringList base{QStringLiteral("--certificados"), pasta.filePath(QStringLiteral("certs")), QStringLiteral("--supertef"),
                           QString::number(portaLivre()), QStringLiteral("--supertef-roteiro")};
    Runner ruim(base + QStringList{QStringLiteral("paga,talvez")});
    ASSERT_TRUE(ruim.p.waitForFinished(30000));
    EXPECT_EQ(ruim.p.exitCode(), 2);
    ruim.saida += QString::fromUtf8(ruim.p.readAll());
    EXPECT_TRUE(ruim.saida.contains(QStringLiteral("passo desconhecido em --supertef-roteiro: talvez"))) << ruim.saida.toStdString();

    Runner bom(base + QStringList{QStringLiteral("paga3,recusa,pendente")});
    EXPECT_TRUE(bom.espera(QStringLiteral("(roteiro de 3 pagamentos)"))) << bom.saida.toStdString();
}

// The SMTP fake: a message sent through it shows in the output with its sender, recipient and subject.
TEST(VarejoFakes, SmtpMostraAsMensagensRecebidas)
{
    QTemporaryDir pasta;
    const quint16 smtp = portaLivre();
    Runner r({QStringLiteral("--certificados"), pasta.filePath(QStringLiteral("certs")), QStringLiteral("--smtp"),
              QString::number(smtp)});
    ASSERT_TRUE(r.espera(QStringLiteral("pronto"))) << r.saida.toStdString();
    EXPECT_TRUE(r.saida.contains(QStringLiteral("smtp em 127.0.0.1:%1").arg(smtp))) << r.saida.toStdString();
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), smtp);
    ASSERT_TRUE(s.waitForConnected(5000));
    auto resposta = [&s](const QByteArray &codigo) {
        QByteArray tudo;
        for (int i = 0; i < 100; ++i) {
            if (!s.canReadLine() && !s.waitForReadyRead(100))
                continue;
            while (s.canReadLine()) {
                const QByteArray l = s.readLine();
                tudo += l;
                if (l.startsWith(codigo + ' '))
                    return true;
            }
        }
        ADD_FAILURE() << "esperava " << codigo.constData() << ", veio " << tudo.constData();
        return false;
    };
    auto diz = [&s](const QByteArray &linha) {
        s.write(linha + "\r\n");
        s.waitForBytesWritten(5000);
    };
    ASSERT_TRUE(resposta("220"));
    diz("EHLO loja");
    ASSERT_TRUE(resposta("250"));
    diz("MAIL FROM:<loja@exemplo.com.br>");
    ASSERT_TRUE(resposta("250"));
    diz("RCPT TO:<contador@exemplo.com.br>");
    ASSERT_TRUE(resposta("250"));
    diz("DATA");
    ASSERT_TRUE(resposta("354"));
    diz("Subject: =?UTF-8?B?" + QStringLiteral("NFC-e nº 2").toUtf8().toBase64() + "?=\r\n\r\ncorpo\r\n.");
    ASSERT_TRUE(resposta("250"));
    diz("QUIT");
    EXPECT_TRUE(r.espera(QStringLiteral("[smtp] de loja@exemplo.com.br para contador@exemplo.com.br assunto \"NFC-e nº 2\"")))
        << r.saida.toStdString();
}

// The scale for a hand try: the port printed is a serial line that answers a weight request with
// the grams given; a weight out of the scale's five digits stops the start.
TEST(VarejoFakes, BalancaRespondeOPesoNaPortaImpressa)
{
    QTemporaryDir pasta;
    const QStringList base{QStringLiteral("--certificados"), pasta.filePath(QStringLiteral("certs")), QStringLiteral("--balanca")};
    for (const char *ruim : {"100000", "-5", "abc"}) {
        Runner r(base + QStringList{QString::fromLatin1(ruim)});
        ASSERT_TRUE(r.p.waitForFinished(30000));
        EXPECT_EQ(r.p.exitCode(), 2) << ruim;
    }
    Runner r(base + QStringList{QStringLiteral("1234")});
    ASSERT_TRUE(r.espera(QStringLiteral("pronto"))) << r.saida.toStdString();
    static const QRegularExpression linha(QStringLiteral("balança na porta (\\S+) pesando 1234 g"));
    const auto m = linha.match(r.saida);
    ASSERT_TRUE(m.hasMatch()) << r.saida.toStdString();
    const int fd = ::open(QFile::encodeName(m.captured(1)).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    ASSERT_EQ(::write(fd, "\x05", 1), 1);
    QByteArray lido;
    for (int i = 0; i < 100 && !lido.endsWith('\x03'); ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[32];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                lido.append(buf, n);
        }
    }
    ::close(fd);
    EXPECT_EQ(lido, QByteArray("\x02" "01234" "\x03"));
}
