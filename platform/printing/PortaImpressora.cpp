/*
 * Carries finished receipt bytes to the printer over a device file, a TCP connection, a CUPS queue
 * or a plain file. criaPorta reads the port text and picks one of these channels; creating a port
 * opens nothing, so abrir must succeed before escrever is used. Three of the channels send inside
 * escrever, while the CUPS one gathers bytes until concluir or fechar. Problems found while
 * choosing, opening or sending are raised as EImpressora with the port's name in the text.
 */
#include "PortaImpressora.h"

#include "ErroImpressora.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>

#include <cerrno>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace impressao {

namespace {

QString erroSistema(int codigo) { return QString::fromLocal8Bit(std::strerror(codigo)); }

// ---------------------------------------------------------------- device file
class PortaDispositivo final : public TPortaImpressora
{
public:
    PortaDispositivo(QString caminho, ConfigPorta cfg) : m_caminho(std::move(caminho)), m_cfg(std::move(cfg)) {}
    ~PortaDispositivo() override { fechar(); }

    void abrir() override
    {
        // Opening again first releases the earlier descriptor, which would otherwise leak.
        fechar();
        const QByteArray nome = QFile::encodeName(m_caminho);
        // O_NONBLOCK keeps the open from waiting for a serial carrier and lets escrever apply its
        // own time limit. O_NOCTTY stops a serial line from becoming the program's controlling
        // terminal, and O_CLOEXEC keeps the descriptor out of programs started later.
        m_fd = ::open(nome.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            throw EImpressora(QStringLiteral("Não foi possível abrir a porta da impressora %1: %2")
                                  .arg(m_caminho, erroSistema(errno)));
        // Only terminal devices such as serial ports have a speed and a character format; a USB or
        // parallel printer device skips this step.
        if (::isatty(m_fd))
            configuraSerial();
    }

    // Returns once the device has accepted every byte, which does not mean that they are printed.
    // After an error the part already accepted stays with the device, so sending the same data
    // again can repeat text on paper.
    void escrever(const QByteArray &dados) override
    {
        if (m_fd < 0)
            throw EImpressora(QStringLiteral("A porta da impressora %1 não está aberta.").arg(m_caminho));
        qsizetype enviado = 0;
        while (enviado < dados.size()) {
            // The device may take only part of the data: if it accepts 4096 of 5000 bytes, the
            // next turn sends the remaining 904 from offset 4096.
            const ssize_t n = ::write(m_fd, dados.constData() + enviado, static_cast<size_t>(dados.size() - enviado));
            if (n > 0) {
                enviado += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{m_fd, POLLOUT, 0};
                // The limit covers one wait, not the whole receipt, so a slow printer that keeps
                // accepting data is not cut off. A signal during the wait starts it again with the
                // full limit.
                const int r = ::poll(&p, 1, m_cfg.tempoLimiteMs);
                if (r == 0)
                    throw EImpressora(QStringLiteral("Tempo esgotado ao enviar para a impressora em %1 "
                                                     "(impressora desligada ou sem papel?)").arg(m_caminho));
                if (r < 0 && errno != EINTR)
                    throw EImpressora(QStringLiteral("Erro ao enviar para a impressora em %1: %2")
                                          .arg(m_caminho, erroSistema(errno)));
                // poll also returns when the device has gone away, so a positive result alone does
                // not mean there is room to write.
                if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                    throw EImpressora(QStringLiteral("A impressora em %1 não aceita dados (desconectada?)")
                                          .arg(m_caminho));
                continue;
            }
            // A write that returns 0 sets no errno, so EIO is reported in its place.
            throw EImpressora(QStringLiteral("Erro ao enviar para a impressora em %1: %2")
                                  .arg(m_caminho, erroSistema(n < 0 ? errno : EIO)));
        }
    }

    void fechar() override
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            // The value -1 marks the port as closed, which makes a second fechar harmless.
            m_fd = -1;
        }
    }
    bool aberta() const override { return m_fd >= 0; }
    QString descricao() const override { return m_caminho; }

private:
    void configuraSerial()
    {
        termios t{};
        if (::tcgetattr(m_fd, &t) != 0)
            falhaSerial();
        ::cfmakeraw(&t);  // no translation of line feeds, no echo: bytes go out as they are
        // CLOCAL ignores the modem control lines, so a cable without them still works; CREAD
        // enables the receiver.
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(CSTOPB | PARENB);
        // Eight data bits are needed because accented letters in the printer's code pages and
        // raster data use values above 0x7F.
        t.c_cflag = (t.c_cflag & ~CSIZE) | CS8;
        // An unsupported speed raises here, before tcsetattr, so the line keeps its previous
        // settings.
        const speed_t v = velocidade(m_cfg.velocidade);
        ::cfsetispeed(&t, v);
        ::cfsetospeed(&t, v);
        if (::tcsetattr(m_fd, TCSANOW, &t) != 0)
            falhaSerial();
    }
    [[noreturn]] void falhaSerial()
    {
        // errno is saved first because closing the descriptor may overwrite it.
        const int e = errno;
        fechar();
        throw EImpressora(QStringLiteral("Não foi possível configurar a porta serial %1: %2")
                              .arg(m_caminho, erroSistema(e)));
    }
    speed_t velocidade(int baud)
    {
        switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        default:
            // The descriptor is already open at this point. Closing it before raising keeps
            // aberta() from reporting true after a failed abrir.
            fechar();
            throw EImpressora(QStringLiteral("Velocidade %1 não suportada na porta serial %2.")
                                  .arg(baud).arg(m_caminho));
        }
    }

    QString m_caminho;
    ConfigPorta m_cfg;
    int m_fd = -1;
};

// ---------------------------------------------------------------- network printer
class PortaTcp final : public TPortaImpressora
{
public:
    PortaTcp(QString host, quint16 porta, ConfigPorta cfg) : m_host(std::move(host)), m_porta(porta), m_cfg(std::move(cfg)) {}
    ~PortaTcp() override { fechar(); }

    void abrir() override
    {
        fechar();
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->connectToHost(m_host, m_porta);
        // This wait blocks the calling thread and needs no running event loop.
        if (!m_socket->waitForConnected(m_cfg.tempoLimiteMs)) {
            // The error text is copied before the socket that holds it is destroyed. With the
            // socket gone, aberta() is false and a later escrever is refused.
            const QString erro = m_socket->errorString();
            m_socket.reset();
            throw EImpressora(QStringLiteral("Não foi possível conectar à impressora em %1: %2")
                                  .arg(descricao(), erro));
        }
    }

    void escrever(const QByteArray &dados) override
    {
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
            throw EImpressora(QStringLiteral("A conexão com a impressora em %1 não está aberta.").arg(descricao()));
        // This only places the bytes in Qt's buffer; the loop below passes them to the system.
        if (m_socket->write(dados) != dados.size())
            throw EImpressora(QStringLiteral("Erro ao enviar para a impressora em %1: %2")
                                  .arg(descricao(), m_socket->errorString()));
        // Each wait has the full time limit, and one wait may send only part of the buffer. An
        // empty buffer means the system has the bytes, not that the printer has printed them.
        while (m_socket->bytesToWrite() > 0) {
            if (!m_socket->waitForBytesWritten(m_cfg.tempoLimiteMs))
                throw EImpressora(QStringLiteral("Erro ao enviar para a impressora em %1: %2")
                                      .arg(descricao(), m_socket->errorString()));
        }
    }

    void fechar() override
    {
        if (!m_socket)
            return;
        m_socket->disconnectFromHost();
        // The disconnection can finish at once, and then there is nothing to wait for. Otherwise
        // the wait gives the closing connection time to end before the socket is destroyed.
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(m_cfg.tempoLimiteMs);
        m_socket.reset();
    }
    bool aberta() const override { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    QString descricao() const override { return QStringLiteral("%1:%2").arg(m_host).arg(m_porta); }

private:
    QString m_host;
    quint16 m_porta;
    ConfigPorta m_cfg;
    std::unique_ptr<QTcpSocket> m_socket;
};

// ---------------------------------------------------------------- CUPS queue
// Each receipt is one raw job: lp -d FILA -o raw, the receipt's bytes on its standard input.
// The writes of a receipt are gathered until it is concluded, so receipts of two terminals
// sharing the printer never mix.
class PortaCups final : public TPortaImpressora
{
public:
    PortaCups(QString fila, ConfigPorta cfg) : m_fila(std::move(fila)), m_cfg(std::move(cfg)) {}

    void abrir() override
    {
        // CUPS queue names never hold blanks, "/" or "#"; a leading "-" would read as an option.
        static const QRegularExpression valida(QStringLiteral("^[A-Za-z0-9_.@][A-Za-z0-9_.@-]*$"));
        if (!valida.match(m_fila).hasMatch())
            throw EImpressora(QStringLiteral("Nome de fila de impressão inválido: \"%1\"").arg(m_fila));
        // A plain program name is searched for on PATH. If that finds nothing, the text is tried
        // as the path of an existing file.
        m_programa = QStandardPaths::findExecutable(m_cfg.programaLp);
        if (m_programa.isEmpty() && QFile::exists(m_cfg.programaLp))
            m_programa = m_cfg.programaLp;
        if (m_programa.isEmpty())
            throw EImpressora(QStringLiteral("Programa de impressão \"%1\" (CUPS) não encontrado.").arg(m_cfg.programaLp));
        // No contact with the queue is made here, so an unknown queue shows up only when the job
        // is sent. Unlike the other ports, opening again does not close first, and bytes already
        // gathered stay for the next job.
        m_aberta = true;
    }

    // Nothing leaves the program here. Bytes that are neither concluded nor followed by fechar are
    // discarded with the object.
    void escrever(const QByteArray &dados) override
    {
        if (!m_aberta)
            throw EImpressora(QStringLiteral("A fila de impressão %1 não está aberta.").arg(m_fila));
        m_trabalho.append(dados);
    }

    void concluir() override
    {
        // Without bytes there is no job, so a fechar right after concluir does not send an empty
        // one.
        if (m_trabalho.isEmpty())
            return;
        // The gathered bytes are taken out before anything can fail, so a refused receipt is
        // dropped instead of being joined to the next one.
        const QByteArray dados = std::exchange(m_trabalho, QByteArray());
        QProcess lp;
        lp.setProgram(m_programa);
        // The arguments go to the program as a list without a shell, so the queue name is not
        // interpreted on the way.
        lp.setArguments({QStringLiteral("-d"), m_fila, QStringLiteral("-o"), QStringLiteral("raw")});
        lp.start();
        if (!lp.waitForStarted(m_cfg.tempoLimiteMs))
            throw EImpressora(QStringLiteral("Não foi possível enviar para a fila %1: %2").arg(m_fila, lp.errorString()));
        lp.write(dados);
        // Closing the channel gives lp the end of its input; without it, lp would keep waiting for
        // more until the time limit.
        lp.closeWriteChannel();
        if (!lp.waitForFinished(m_cfg.tempoLimiteMs)) {
            lp.kill();
            // The short wait lets the killed process end before its QProcess object is destroyed.
            lp.waitForFinished(1000);
            throw EImpressora(QStringLiteral("Tempo esgotado ao enviar para a fila %1.").arg(m_fila));
        }
        // Exit code 0 means the job was accepted by the queue, not that it was printed.
        if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
            QString motivo = QString::fromLocal8Bit(lp.readAllStandardError()).trimmed();
            if (motivo.isEmpty())
                motivo = QStringLiteral("código de saída %1").arg(lp.exitCode());
            throw EImpressora(QStringLiteral("A fila de impressão %1 recusou o trabalho: %2").arg(m_fila, motivo));
        }
    }

    void fechar() override
    {
        if (!m_aberta)
            return;
        // Cleared before concluir, which may raise: even when the last job fails the port counts
        // as closed. A caller of fechar must therefore expect an EImpressora here.
        m_aberta = false;
        concluir();
    }
    bool aberta() const override { return m_aberta; }
    QString descricao() const override { return QStringLiteral("raw:%1").arg(m_fila); }

private:
    QString m_fila;
    ConfigPorta m_cfg;
    QString m_programa;
    QByteArray m_trabalho;  // the receipt being gathered
    bool m_aberta = false;
};

// ---------------------------------------------------------------- plain file
class PortaArquivo final : public TPortaImpressora
{
public:
    explicit PortaArquivo(const QString &caminho) : m_arquivo(caminho) {}

    void abrir() override
    {
        fechar();
        // Append mode keeps what the file already holds, so successive receipts follow one
        // another.
        if (!m_arquivo.open(QIODevice::WriteOnly | QIODevice::Append))
            throw EImpressora(QStringLiteral("Não foi possível abrir o arquivo de impressão %1: %2")
                                  .arg(m_arquivo.fileName(), m_arquivo.errorString()));
    }
    void escrever(const QByteArray &dados) override
    {
        if (!m_arquivo.isOpen())
            throw EImpressora(QStringLiteral("O arquivo de impressão %1 não está aberto.").arg(m_arquivo.fileName()));
        // Flushing after each write brings a full disk or similar error to light in this call
        // instead of at closing.
        if (m_arquivo.write(dados) != dados.size() || !m_arquivo.flush())
            throw EImpressora(QStringLiteral("Erro ao gravar o arquivo de impressão %1: %2")
                                  .arg(m_arquivo.fileName(), m_arquivo.errorString()));
    }
    void fechar() override
    {
        if (m_arquivo.isOpen())
            m_arquivo.close();
    }
    bool aberta() const override { return m_arquivo.isOpen(); }
    QString descricao() const override { return m_arquivo.fileName(); }

private:
    QFile m_arquivo;
};

} // namespace

// The factory functions are the way to reach the port classes, which are private to this source.
// The caller owns the returned port and still has to open it.
std::unique_ptr<TPortaImpressora> criaPortaDispositivo(const QString &caminho, const ConfigPorta &config)
{
    return std::make_unique<PortaDispositivo>(caminho, config);
}

std::unique_ptr<TPortaImpressora> criaPortaTcp(const QString &host, quint16 porta, const ConfigPorta &config)
{
    return std::make_unique<PortaTcp>(host, porta, config);
}

std::unique_ptr<TPortaImpressora> criaPortaCups(const QString &fila, const ConfigPorta &config)
{
    return std::make_unique<PortaCups>(fila, config);
}

std::unique_ptr<TPortaImpressora> criaPortaArquivo(const QString &caminho)
{
    return std::make_unique<PortaArquivo>(caminho);
}

// The order of the tests decides the meaning: explicit prefixes first, then COM and LPT names,
// then network forms, and plain file paths last. Text that fits none of them is refused.
std::unique_ptr<TPortaImpressora> criaPorta(const QString &portaBruta, const ConfigPorta &config)
{
    const QString porta = portaBruta.trimmed();
    if (porta.isEmpty())
        throw EImpressora(QStringLiteral("Porta da impressora não informada."));

    auto prefixo = [&](const char *p) { return porta.startsWith(QLatin1String(p), Qt::CaseInsensitive); };
    auto hostPorta = [&](const QString &resto) -> std::unique_ptr<TPortaImpressora> {
        // Accepts a host name, an IPv4 address or an IPv6 address in brackets, with an optional
        // port number. The brackets separate the colons of IPv6 from the one before the port.
        static const QRegularExpression re(QStringLiteral("^([A-Za-z0-9._-]+|\\[[0-9A-Fa-f:]+\\])(?::(\\d{1,5}))?$"));
        const auto m = re.match(resto);
        // Port 9100, the usual one for raw printing, is used when none is given. Five digits can
        // still exceed the range, so 70000 fits the pattern but is refused below.
        const uint numero = m.captured(2).isEmpty() ? 9100u : m.captured(2).toUInt();
        if (!m.hasMatch() || numero == 0 || numero > 65535)
            throw EImpressora(QStringLiteral("Endereço de impressora de rede inválido: \"%1\"").arg(resto));
        QString host = m.captured(1);
        // The brackets belong only to the written form; the socket takes the bare address.
        if (host.startsWith(QLatin1Char('[')))
            host = host.mid(1, host.size() - 2);
        return criaPortaTcp(host, static_cast<quint16>(numero), config);
    };

    if (prefixo("tcp:"))
        return hostPorta(porta.mid(4));
    if (prefixo("raw:"))
        return criaPortaCups(porta.mid(4), config);
    if (prefixo("cups:"))
        return criaPortaCups(porta.mid(5), config);
    if (prefixo("file:"))
        return criaPortaArquivo(porta.mid(5));
    if (prefixo("/dev/"))
        return criaPortaDispositivo(porta, config);

    // Windows names map to Linux devices counted from zero: "COM1" becomes /dev/ttyS0 and "LPT2:"
    // becomes /dev/lp1. Number 0 is refused because it would give device -1.
    static const QRegularExpression com(QStringLiteral("^(com|lpt)(\\d{1,3}):?$"), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = com.match(porta); m.hasMatch()) {
        const int n = m.captured(2).toInt();
        if (n < 1)
            throw EImpressora(QStringLiteral("Porta da impressora inválida: \"%1\"").arg(porta));
        const bool serial = m.captured(1).compare(QLatin1String("com"), Qt::CaseInsensitive) == 0;
        return criaPortaDispositivo(QStringLiteral("%1%2").arg(serial ? QStringLiteral("/dev/ttyS") : QStringLiteral("/dev/lp")).arg(n - 1),
                                    config);
    }
    // Without "tcp:" a name counts as a network printer only with a port number, as in
    // "caixa:9100"; four groups of digits need none.
    static const QRegularExpression rede(QStringLiteral("^[A-Za-z0-9._-]+:\\d{1,5}$"));
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (rede.match(porta).hasMatch() || ipv4.match(porta).hasMatch())
        return hostPorta(porta);
    // This must follow the network test, since an IPv4 address also contains dots and would be
    // taken for a file name. "cupom.txt" is a file, while a bare "cupom" ends in the error below.
    if (porta.contains(QLatin1Char('/')) || porta.contains(QLatin1Char('.')))
        return criaPortaArquivo(porta);
    throw EImpressora(QStringLiteral("Porta da impressora não reconhecida: \"%1\"").arg(porta));
}

} // namespace impressao
