// Printer ports: names, plain file, serial device (pty), TCP printer, CUPS queue, failures.
#include "Bytes.h"

#include "ErroImpressora.h"
#include "PortaImpressora.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

using namespace impressao;

namespace {

// The length is passed because the data has a zero byte after the second ESC E, where a
// constructor without a length would stop. The zero and the line feeds make this a good probe for
// ports that treat the data as text.
const QByteArray kRecibo = QByteArray("\x1b\x45\x01TOTAL\x1b\x45\x00\nlinha 2\n\x1d\x56\x01", 24);

// Runs f and returns the message of the EImpressora it throws. When nothing is thrown the result
// is empty, so a caller that checks contains() on it fails both for a missing error and for a
// wrong message. Other exception types pass through to the test framework.
QString mensagemDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EImpressora &e) {
        return e.mensagem();
    }
    return {};
}

} // namespace

TEST(PortaImpressora, NomesDePorta)
{
    struct Caso { const char *porta; const char *descricao; };
    // Prefixes are matched in either case, while the rest keeps its own: "RAW:Cozinha_1" gives
    // "raw:Cozinha_1". COM and LPT numbers start at 1 and the Linux devices at 0, so COM2 is ttyS1
    // and lpt1 is lp0. A network address without a port gets 9100. Blanks around the name are
    // dropped.
    const Caso casos[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/usb/lp0", "/dev/usb/lp0"},
        {"COM2", "/dev/ttyS1"},
        {"lpt1", "/dev/lp0"},
        {"TCP:192.168.0.50", "192.168.0.50:9100"},
        {"tcp:impressora.local:9101", "impressora.local:9101"},
        {"impressora.local:9100", "impressora.local:9100"},
        {"10.0.0.5", "10.0.0.5:9100"},
        {"RAW:Cozinha_1", "raw:Cozinha_1"},
        {"cups:Bar", "raw:Bar"},
        {"file:/tmp/Saida.PRN", "/tmp/Saida.PRN"},
        {" /srv/Recibos/caixa.txt ", "/srv/Recibos/caixa.txt"},
    };
    for (const Caso &c : casos) {
        const auto p = criaPorta(QString::fromLatin1(c.porta));
        EXPECT_EQ(QString::fromLatin1(c.descricao), p->descricao()) << c.porta;
        // Creating a port must not open it, which is also why these cases can name devices and
        // hosts that the test machine does not have.
        EXPECT_FALSE(p->aberta()) << c.porta;
    }
    // These are refused by criaPorta itself, before any abrir. "com0" is below the first number,
    // 99999 is above the highest TCP port (65535), "tcp:" has no host, and "impressora" has no
    // prefix, slash or dot to tell what kind of port it is.
    for (const char *ruim : {"", "   ", "com", "com0", "tcp:host:99999", "tcp:", "impressora"})
        EXPECT_THROW(criaPorta(QString::fromLatin1(ruim)), EImpressora) << ruim;
}

TEST(PortaImpressora, ArquivoAcrescentaCadaImpressao)
{
    QTemporaryDir dir;
    const QString caminho = dir.filePath(QStringLiteral("saida.prn"));
    // The second round uses a new port object on the same path, so the file holds two receipts
    // only if abrir appends instead of truncating.
    for (int i = 0; i < 2; ++i) {
        auto p = criaPorta(QStringLiteral("file:") + caminho);
        p->abrir();
        EXPECT_TRUE(p->aberta());
        p->escrever(kRecibo);
        p->fechar();
        EXPECT_FALSE(p->aberta());
    }
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(legivel(kRecibo + kRecibo), legivel(f.readAll()));
}

TEST(PortaImpressora, ArquivoSemGravacaoDizPorque)
{
    QTemporaryDir dir;
    // a folder that does not exist, and a path that is a folder (root can write anywhere else)
    for (const QString &caminho : {dir.filePath(QStringLiteral("nao/existe.prn")), dir.path()}) {
        // criaPortaArquivo takes the path as it is, without the "file:" prefix, and does not fail
        // on a bad one. The error belongs to abrir.
        auto p = criaPortaArquivo(caminho);
        const QString msg = mensagemDe([&] { p->abrir(); });
        EXPECT_TRUE(msg.contains(caminho)) << msg.toStdString();
        EXPECT_FALSE(p->aberta());
        // Writing to a port that failed to open must throw, since otherwise the receipt would be
        // lost without notice.
        EXPECT_THROW(p->escrever("x"), EImpressora);
    }
}

TEST(PortaImpressora, SerialEmPtyEnviaBytesSemTraducao)
{
    int mestre = -1, escravo = -1;
    char nome[256] = {};
    // openpty gives two linked ends and the path of the slave. The port opens that path as if it
    // were a serial device, and what it writes there can be read from mestre.
    ASSERT_EQ(0, ::openpty(&mestre, &escravo, nome, nullptr, nullptr));
    ConfigPorta cfg;
    cfg.velocidade = 115200;
    auto p = criaPorta(QString::fromLocal8Bit(nome), cfg);
    p->abrir();
    p->escrever(kRecibo);  // line feeds must not turn into CR LF: the port is raw
    // The port closes its own descriptor, but escravo stays open until the data has been read: on
    // Linux, reading the master fails with EIO when no slave is open and nothing is left in the
    // buffer.
    p->fechar();

    QByteArray lido;
    // The bytes may arrive in pieces, so reading goes on until the full length is in. A poll that
    // times out after 2 seconds or a failed read ends the loop, and the comparison below then
    // reports the short data instead of the test hanging.
    while (lido.size() < kRecibo.size()) {
        pollfd pf{mestre, POLLIN, 0};
        if (::poll(&pf, 1, 2000) <= 0)
            break;
        char buf[256];
        const ssize_t n = ::read(mestre, buf, sizeof buf);
        if (n <= 0)
            break;
        lido.append(buf, n);
    }
    ::close(escravo);
    ::close(mestre);
    EXPECT_EQ(legivel(kRecibo), legivel(lido));
}

TEST(PortaImpressora, DispositivoAusenteEVelocidadeInvalida)
{
    // The name is well formed, so criaPorta accepts it. That the device is missing comes out in
    // abrir, whose message must name it.
    auto p = criaPorta(QStringLiteral("/dev/ttyUSB_nao_existe"));
    EXPECT_TRUE(mensagemDe([&] { p->abrir(); }).contains(QLatin1String("/dev/ttyUSB_nao_existe")));

    int mestre = -1, escravo = -1;
    char nome[256] = {};
    ASSERT_EQ(0, ::openpty(&mestre, &escravo, nome, nullptr, nullptr));
    ConfigPorta cfg;
    // 12345 is not one of the standard serial speeds. The pty itself exists and can be opened,
    // which leaves the speed as the reason for the error, and the message must quote it.
    cfg.velocidade = 12345;
    auto serial = criaPorta(QString::fromLocal8Bit(nome), cfg);
    EXPECT_TRUE(mensagemDe([&] { serial->abrir(); }).contains(QLatin1String("12345")));
    // The failure comes when the device is already there to be opened, so the port must still end
    // up closed.
    EXPECT_FALSE(serial->aberta());
    ::close(escravo);
    ::close(mestre);
}

TEST(PortaImpressora, TcpEntregaOsBytesAoServidor)
{
    QTcpServer servidor;
    // Port 0 lets the system pick a free one, which serverPort then reports. This keeps the test
    // from clashing with a port already in use.
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost, 0));
    ConfigPorta cfg;
    cfg.tempoLimiteMs = 3000;
    auto p = criaPorta(QStringLiteral("tcp:127.0.0.1:%1").arg(servidor.serverPort()), cfg);
    // The connection succeeds although the test has not accepted it yet: the kernel completes it
    // while it waits in the listen queue.
    p->abrir();
    ASSERT_TRUE(p->aberta());
    p->escrever(kRecibo);
    p->fechar();

    // No event loop runs here, so waitForNewConnection has to do the accepting. The first check
    // covers a connection that Qt has already taken in.
    ASSERT_TRUE(servidor.hasPendingConnections() || servidor.waitForNewConnection(3000));
    // The socket is a child of servidor. Being declared later, conexao is destroyed first and
    // takes the socket off its parent, so it is not deleted twice.
    std::unique_ptr<QTcpSocket> conexao(servidor.nextPendingConnection());
    ASSERT_TRUE(conexao);
    // Data already received is taken before any wait, because waitForReadyRead reports only new
    // data. The loop then allows up to 50 waits of 100 ms, about 5 seconds.
    QByteArray recebido = conexao->readAll();
    for (int i = 0; i < 50 && recebido.size() < kRecibo.size(); ++i) {
        conexao->waitForReadyRead(100);
        recebido.append(conexao->readAll());
    }
    EXPECT_EQ(legivel(kRecibo), legivel(recebido));
}

TEST(PortaImpressora, TcpPortaFechadaDizPorque)
{
    quint16 livre = 0;
    {
        // The server lives just long enough to learn a free port number. At the end of this block
        // it stops listening, so a connection to that number is refused.
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        livre = s.serverPort();
    }
    ConfigPorta cfg;
    cfg.tempoLimiteMs = 2000;
    auto p = criaPortaTcp(QStringLiteral("127.0.0.1"), livre, cfg);
    const QString msg = mensagemDe([&] { p->abrir(); });
    // The message must carry both host and port, so the user can see which address was tried.
    EXPECT_TRUE(msg.contains(QStringLiteral("127.0.0.1:%1").arg(livre))) << msg.toStdString();
    EXPECT_FALSE(p->aberta());
    EXPECT_THROW(p->escrever(kRecibo), EImpressora);
}

namespace {
// A stand-in for lp: records its arguments one per line and the job it was given.
QString lpFalso(const QTemporaryDir &dir, int codigoSaida)
{
    // The arguments and the data go to fixed names in the same folder, and each run overwrites
    // them. A test therefore sees the latest job and not a sum of jobs.
    const QString caminho = dir.filePath(QStringLiteral("lp"));
    QFile f(caminho);
    f.open(QIODevice::WriteOnly);
    // "$@" in quotes keeps each argument whole, and cat reads standard input to its end before the
    // exit code is decided. With code 0 the bracket test succeeds and the script ends well. With
    // any other code it writes the error to standard error and exits with that code.
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/args'\ncat > '%1/dados'\n"
                           "[ %2 -eq 0 ] || { echo 'lp: fila inexistente' >&2; exit %2; }\n")
                .arg(dir.path()).arg(codigoSaida).toUtf8());
    f.close();
    // Without the execute permission the script could not be started as a program.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return caminho;
}
// A missing file reads as empty, so the tests use QFile::exists where they need to know whether lp
// ran at all.
QByteArray conteudo(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(PortaImpressora, CupsEnviaTrabalhoBrutoPorLp)
{
    QTemporaryDir dir;
    ConfigPorta cfg;
    cfg.programaLp = lpFalso(dir, 0);
    auto p = criaPorta(QStringLiteral("raw:Caixa-1"), cfg);
    p->abrir();
    // the writes of a receipt are gathered and go as one job when it is concluded
    p->escrever(kRecibo.left(3));
    p->escrever(kRecibo.mid(3));
    // The file of the job does not exist yet, which shows that neither write has started lp.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("dados"))));
    p->concluir();
    // The queue name and the raw option reach lp as separate arguments, one per line here. Raw
    // asks CUPS to pass the bytes on without converting them.
    EXPECT_EQ("-d\nCaixa-1\n-o\nraw\n", conteudo(dir.filePath(QStringLiteral("args"))));
    EXPECT_EQ(legivel(kRecibo), legivel(conteudo(dir.filePath(QStringLiteral("dados")))));
    // closing sends what was left
    p->escrever("X");
    p->fechar();
    // Only the "X" is there: the job sent by concluir left the buffer, so closing does not send
    // the receipt again.
    EXPECT_EQ("X", conteudo(dir.filePath(QStringLiteral("dados"))));
}

TEST(PortaImpressora, CupsRecusaNomeDeFilaEFalhaDoLp)
{
    QTemporaryDir dir;
    ConfigPorta cfg;
    cfg.programaLp = lpFalso(dir, 0);
    // Each name breaks the rule in its own way: shell characters, a leading dash that lp would
    // read as an option, a slash, and blanks.
    for (const char *fila : {"x; rm -rf /", "-o", "a/b", "fila com espaco"}) {
        auto p = criaPortaCups(QString::fromLatin1(fila), cfg);
        EXPECT_THROW(p->abrir(), EImpressora) << fila;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("args"))));

    cfg.programaLp = lpFalso(dir, 1);
    auto p = criaPortaCups(QStringLiteral("Inexistente"), cfg);
    // Opening succeeds even though lp will refuse the queue: the refusal is known only when
    // concluir runs the program, and its message must include what lp wrote to standard error.
    p->abrir();
    p->escrever(kRecibo);
    const QString msg = mensagemDe([&] { p->concluir(); });
    EXPECT_TRUE(msg.contains(QLatin1String("fila inexistente"))) << msg.toStdString();

    // A program that does not exist is already reported by abrir, before any receipt is written.
    cfg.programaLp = dir.filePath(QStringLiteral("sem_lp"));
    auto semLp = criaPortaCups(QStringLiteral("Caixa"), cfg);
    EXPECT_THROW(semLp->abrir(), EImpressora);
}
