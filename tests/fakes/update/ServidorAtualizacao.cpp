/*
 * Makes a short-lived CA and server certificate with the openssl program, then serves HTTPS on a
 * free loopback port from a thread with its own event loop. The test's thread sets routes and
 * reads the request log, while the connection handlers do the reverse; both sides meet in one
 * Estado guarded by Trava. The constructor returns only once listening has succeeded or failed,
 * and a failure on the way leaves the port at 0, which Ativo() reports.
 */
#include "ServidorAtualizacao.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSemaphore>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>

namespace fakes {

namespace {

// Runs inside pasta, so the relative file names in args land there. A missing program, a crash, a
// non-zero exit code or more than 30 s gives false and a warning with the program's error text.
bool Openssl(const QStringList &args, const QString &pasta)
{
    QProcess p;
    p.setWorkingDirectory(pasta);
    p.start(QStringLiteral("openssl"), args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        qWarning("openssl %s falhou: %s %s", qPrintable(args.join(QLatin1Char(' '))), qPrintable(p.errorString()),
                 p.readAllStandardError().constData());
    return ok;
}

// Each step needs the files of the one before: the CA's key and certificate, the server's key and
// signing request, then the certificate signed by that CA. The && chain stops at the first
// failure.
bool GerarCertificados(const QString &pasta)
{
    QDir().mkpath(pasta);
    QFile ext(pasta + QStringLiteral("/ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // Clients connect by address, so the certificate has to name the IP; this text takes effect
    // through -extfile in the signing step.
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // Closing writes the buffered text out before openssl reads the file.
    ext.close();
    // -nodes leaves the keys without a passphrase, so the constructor can load srv.key directly.
    // The key type must match the QSsl::Ec given there.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    return Openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                       + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                     QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=CA de teste")},
                   pasta)
        && Openssl(QStringList{QStringLiteral("req")} + ec
                       + QStringList{QStringLiteral("-keyout"), QStringLiteral("srv.key"), QStringLiteral("-out"),
                                     QStringLiteral("srv.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                   pasta)
        && Openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("srv.csr"),
                    QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("srv.pem"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("ext.cnf")},
                   pasta);
}

QByteArray Frase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Runs in the server's thread. The lambda owns the buffer through a shared pointer, so each
// connection has its own and it lasts as long as the connection.
void Atender(QSslSocket *s, const std::shared_ptr<TServidorAtualizacao::Estado> &estado)
{
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(s, &QSslSocket::readyRead, s, [s, estado, buffer] {
        buffer->append(s->readAll());
        const int fim = buffer->indexOf("\r\n\r\n");
        // Headers may arrive in several reads; nothing is answered until the blank line that ends
        // them.
        if (fim < 0)
            return;
        const QList<QByteArray> linhas = buffer->left(fim).split('\n');
        buffer->clear();
        // "GET /a.json HTTP/1.1" gives the path "/a.json". value() returns an empty item when a
        // part is missing, so a malformed line does not index out of range.
        const QList<QByteArray> pedido = linhas.value(0).trimmed().split(' ');
        const QString caminho = QString::fromLatin1(pedido.value(1));
        QString agente;
        for (const QByteArray &l : linhas)
            if (l.toLower().startsWith("user-agent:"))
                agente = QString::fromUtf8(l.mid(11).trimmed());
        TServidorAtualizacao::Resposta r;
        bool achou;
        {
            // The lock covers only the log entry and the copy of the route. The reply is sent from
            // that copy, so a later Definir or Limpar cannot change it halfway.
            QMutexLocker t(&estado->Trava);
            estado->Pedidos << QStringLiteral("GET ") + caminho;
            estado->Agente = agente;
            achou = estado->Rotas.contains(caminho);
            if (achou)
                r = estado->Rotas.value(caminho);
        }
        if (!achou) {
            r.Status = 404;
            r.Corpo = "nao encontrado";
        }
        QByteArray cab = "HTTP/1.1 " + QByteArray::number(r.Status) + ' ' + Frase(r.Status) + "\r\n";
        cab += "Content-Length: " + QByteArray::number(r.Corpo.size()) + "\r\n";
        if (!r.Local.isEmpty())
            cab += "Location: " + r.Local + "\r\n";
        cab += "Connection: close\r\n\r\n";
        s->write(cab);
        // Content-Length already announced the full body, so the client keeps waiting: with 1000
        // bytes and TravarApos 10, it is promised 1000 and gets 10. 0 sends the headers alone.
        if (r.TravarApos >= 0) {
            s->write(r.Corpo.left(r.TravarApos));
            return; // stalls: the rest never comes
        }
        s->write(r.Corpo);
        // Closes only after the data still queued has been sent.
        s->disconnectFromHost();
    });
    QObject::connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
}

} // namespace

TServidorAtualizacao::TServidorAtualizacao(const QString &aPasta)
    : FEstado(std::make_shared<Estado>())
{
    // Returning here leaves FThread null and FPorta 0, which Rodando() and the destructor allow
    // for.
    if (!GerarCertificados(aPasta))
        return;
    QFile fca(aPasta + QStringLiteral("/ca.pem")), fcert(aPasta + QStringLiteral("/srv.pem")),
        fkey(aPasta + QStringLiteral("/srv.key"));
    if (!fca.open(QIODevice::ReadOnly) || !fcert.open(QIODevice::ReadOnly) || !fkey.open(QIODevice::ReadOnly))
        return;
    FCa = QSslCertificate(fca.readAll(), QSsl::Pem);
    QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
    cfg.setLocalCertificate(QSslCertificate(fcert.readAll(), QSsl::Pem));
    cfg.setPrivateKey(QSslKey(fkey.readAll(), QSsl::Ec, QSsl::Pem));
    // The server asks clients for no certificate; how a client checks the server is not affected.
    cfg.setPeerVerifyMode(QSslSocket::VerifyNone);

    QSemaphore pronto;
    quint16 porta = 0;
    auto estado = FEstado;
    FThread = QThread::create([cfg, estado, &pronto, &porta] {
        // Created inside the thread so that the server, its sockets and their handlers all belong
        // to this thread's event loop.
        QSslServer servidor;
        servidor.setSslConfiguration(cfg);
        QObject::connect(&servidor, &QSslServer::pendingConnectionAvailable, &servidor, [&servidor, estado] {
            while (QTcpSocket *s = servidor.nextPendingConnection())
                Atender(qobject_cast<QSslSocket *>(s), estado);
        });
        const bool ouvindo = servidor.listen(QHostAddress::LocalHost, 0);
        porta = ouvindo ? servidor.serverPort() : 0;
        pronto.release(); // from here on the constructor's locals are gone
        if (!ouvindo)
            return;
        QEventLoop laco; // ended by QThread::quit()
        laco.exec();
    });
    FThread->start();
    // Waits until the thread has stored the port; the lambda holds pronto and porta by reference,
    // so returning sooner would leave it with dead variables.
    pronto.acquire();
    FPorta = porta;
}

TServidorAtualizacao::~TServidorAtualizacao()
{
    if (FThread) {
        FThread->quit();
        // A QThread must not be deleted while running; waiting also lets the server be destroyed
        // in its own thread.
        FThread->wait();
        delete FThread;
    }
}

bool TServidorAtualizacao::Rodando() const
{
    return FThread && FThread->isRunning();
}

QString TServidorAtualizacao::Base() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(FPorta);
}

// Replaces an earlier answer for the same path. The key must equal the request's path, leading
// slash and query included, so Base() + "a.json" needs "/a.json".
void TServidorAtualizacao::Definir(const QString &aCaminho, const Resposta &aResposta)
{
    QMutexLocker t(&FEstado->Trava);
    FEstado->Rotas.insert(aCaminho, aResposta);
}

void TServidorAtualizacao::Limpar()
{
    QMutexLocker t(&FEstado->Trava);
    // After this every path answers 404 until defined again; the last User-Agent is kept.
    FEstado->Rotas.clear();
    FEstado->Pedidos.clear();
}

QStringList TServidorAtualizacao::Pedidos() const
{
    QMutexLocker t(&FEstado->Trava);
    // Returns a copy, so the caller can go through it while the server thread adds requests.
    return FEstado->Pedidos;
}

QString TServidorAtualizacao::UltimoAgente() const
{
    QMutexLocker t(&FEstado->Trava);
    return FEstado->Agente;
}

} // namespace fakes
