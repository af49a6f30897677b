// varejo-fakes as a user starts it: fixed ports of 127.0.0.1 given on its command line, every
// request in its output, the same certificates from one start to the next, a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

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
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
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
