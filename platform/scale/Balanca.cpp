/*
 * Reads one weight at a time from a serial scale. Ativar opens the port and applies the stored
 * settings, LePeso sends the request byte, gathers the framed answer and hands its body to
 * DecodificarResposta, and Desativar lets the port go. LePeso throws EBalanca while no port is
 * open, but a scale that stays silent is an ordinary TempoEsgotado reading.
 */
#include "platform/scale/Balanca.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <optional>
#include <QSerialPort>

namespace balanca {

namespace {

const char ENQ = 0x05;
const char STX = 0x02;
const char ETX = 0x03;

QSerialPort::Parity paridade(int p)
{
    switch (p) {
    case 1: return QSerialPort::OddParity;
    case 2: return QSerialPort::EvenParity;
    case 3: return QSerialPort::MarkParity;
    case 4: return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
    }
}

// The code is not a count: 1 is one and a half stop bits, and 0 or an unknown code is one.
QSerialPort::StopBits stopBits(int s)
{
    switch (s) {
    case 1: return QSerialPort::OneAndHalfStop;
    case 2: return QSerialPort::TwoStop;
    default: return QSerialPort::OneStop;
    }
}

QSerialPort::DataBits dataBits(int d)
{
    switch (d) {
    case 5: return QSerialPort::Data5;
    case 6: return QSerialPort::Data6;
    case 7: return QSerialPort::Data7;
    default: return QSerialPort::Data8;
    }
}

QSerialPort::FlowControl fluxo(int h)
{
    switch (h) {
    case 1: return QSerialPort::SoftwareControl;
    case 2:
    case 3: return QSerialPort::HardwareControl;
    default: return QSerialPort::NoFlowControl;
    }
}

} // namespace

TLeituraPeso DecodificarResposta(const QByteArray &corpoBruto)
{
    TLeituraPeso r;
    const QByteArray corpo = corpoBruto.trimmed().toUpper();
    // Must come before the letter checks: for an empty body the count below would be 0 == 0 and
    // pass as unstable.
    if (corpo.isEmpty())
        return r;
    if (corpo.count('I') == corpo.size()) {
        r.Codigo = TLeituraPeso::Instavel;
        return r;
    }
    if (corpo.count('N') == corpo.size() || corpo.startsWith('-')) {
        r.Codigo = TLeituraPeso::Negativo;
        return r;
    }
    if (corpo.count('S') == corpo.size()) {
        r.Codigo = TLeituraPeso::Sobrepeso;
        return r;
    }
    bool ok = false;
    // "001250" is 1250 grams, kept with three decimals as 1.250 kg. Text that is no whole number
    // leaves the default code, so a garbled answer reads as TempoEsgotado.
    const qint64 gramas = corpo.toLongLong(&ok);
    if (!ok)
        return r;
    r.Codigo = TLeituraPeso::Peso;
    r.Kg = db::Decimal(gramas, 3);
    return r;
}

TBalanca::TBalanca() = default;

TBalanca::~TBalanca()
{
    Desativar();
}

QString NomeDoDispositivo(const QString &porta)
{
    const QString p = porta.trimmed();
    if (p.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        // "COM3" becomes /dev/ttyS2; "COM0" or "COMX" goes back as typed.
        const int n = p.mid(3).toInt(&ok);
        if (ok && n >= 1)
            return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    }
    return p;
}

void TBalanca::Ativar()
{
    Desativar();
    auto p = std::make_unique<QSerialPort>();
    p->setPortName(NomeDoDispositivo(config_.Porta));
    if (!p->open(QIODevice::ReadWrite))
        throw EBalanca(QStringLiteral("porta %1: %2").arg(config_.Porta, p->errorString()));
    const bool ok = p->setBaudRate(config_.Velocidade > 0 ? config_.Velocidade : 9600) && p->setParity(paridade(config_.Paridade))
        && p->setStopBits(stopBits(config_.StopBits)) && p->setDataBits(dataBits(config_.DataBits))
        && p->setFlowControl(fluxo(config_.Handshake));
    if (!ok) {
        // close() resets the error string, so it is copied first.
        const QString erro = p->errorString();
        p->close();
        throw EBalanca(QStringLiteral("porta %1: %2").arg(config_.Porta, erro));
    }
    // The member takes the port only once every setting is accepted; after a failure Ativo() stays
    // false.
    porta_ = std::move(p);
}

void TBalanca::Desativar()
{
    if (porta_) {
        porta_->close();
        porta_.reset();
    }
}

bool TBalanca::Ativo() const
{
    return porta_ && porta_->isOpen();
}

TLeituraPeso TBalanca::LePeso(int tempoLimiteMs)
{
    if (!Ativo())
        throw EBalanca(QStringLiteral("balanca desligada"));
    // Drops bytes left from an earlier answer, which would otherwise be taken for this one.
    porta_->readAll();
    porta_->write(&ENQ, 1);
    porta_->waitForBytesWritten(tempoLimiteMs);
    // The answer is awaited in an event loop, so the screen keeps painting while the scale
    // takes its time; keys and clicks wait until the reading is over.
    QByteArray buffer;
    std::optional<TLeituraPeso> lida;
    QEventLoop laco;
    QTimer limite;
    limite.setSingleShot(true);
    // A coarse timer may end up to 5 % early: the scale gets its whole time-out.
    limite.setTimerType(Qt::PreciseTimer);
    auto ler = [&] {
        buffer += porta_->readAll();
        // The answer may arrive in pieces, so the buffer grows until both marks are in it. With
        // STX at 0 and ETX at 7 the body is the 6 characters from position 1.
        const int ini = buffer.indexOf(STX);
        const int fim = ini >= 0 ? buffer.indexOf(ETX, ini + 1) : -1;
        if (fim > ini) {
            lida = DecodificarResposta(buffer.mid(ini + 1, fim - ini - 1));
            laco.quit();
        }
    };
    QObject::connect(&limite, &QTimer::timeout, &laco, &QEventLoop::quit);
    QObject::connect(porta_.get(), &QSerialPort::readyRead, &laco, ler);
    limite.start(tempoLimiteMs);
    // Bytes that came before the connection was made may raise no further readyRead, so they are
    // looked at here. quit() does nothing to a loop not yet running, hence the test of lida before
    // exec().
    if (porta_->bytesAvailable() > 0)
        ler();
    if (!lida)
        laco.exec(QEventLoop::ExcludeUserInputEvents);
    if (lida)
        return *lida;
    return TLeituraPeso();
}

} // namespace balanca
