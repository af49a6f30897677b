#pragma once
// Where the receipt printer's bytes go: a device file (serial, USB, parallel), a network
// printer (raw TCP, port 9100), a raw CUPS queue or a plain file. Every failure raises
// EImpressora; nothing is dropped silently.
#include <QByteArray>
#include <QString>

#include <memory>

namespace impressao {

struct ConfigPorta
{
    int velocidade = 9600;          // serial ports only
    int tempoLimiteMs = 5000;       // connect and write time-out
    QString programaLp = QStringLiteral("lp");  // CUPS client used for "raw:" queues
};

class TPortaImpressora
{
public:
    virtual ~TPortaImpressora() = default;
    virtual void abrir() = 0;
    virtual void escrever(const QByteArray &dados) = 0;
    // Ends one receipt. A port that prints by jobs (a CUPS queue) gathers the writes of a
    // receipt and sends them here as one job; the other ports have sent them already.
    virtual void concluir() {}
    // Closes the port; what a job port gathered and did not send yet is sent first.
    virtual void fechar() = 0;
    virtual bool aberta() const = 0;
    virtual QString descricao() const = 0;
};

// Port names (not case-sensitive in their keyword part):
//   "/dev/ttyS0", "/dev/ttyUSB0", "/dev/usb/lp0"  device file (serial ones set to raw mode)
//   "com1".."comN", "lpt1".."lptN"                 /dev/ttyS<N-1>, /dev/lp<N-1>
//   "tcp:host[:porta]", "host:porta"               network printer, port 9100 by default
//   "raw:FILA", "cups:FILA"                        CUPS queue, one raw job (lp -o raw) per receipt
//   "file:caminho", or a path with "/" or an extension   plain file (appended to)
// Raises EImpressora when the name is empty or not understood.
std::unique_ptr<TPortaImpressora> criaPorta(const QString &porta, const ConfigPorta &config = {});

std::unique_ptr<TPortaImpressora> criaPortaDispositivo(const QString &caminho, const ConfigPorta &config);
std::unique_ptr<TPortaImpressora> criaPortaTcp(const QString &host, quint16 porta, const ConfigPorta &config);
std::unique_ptr<TPortaImpressora> criaPortaCups(const QString &fila, const ConfigPorta &config);
std::unique_ptr<TPortaImpressora> criaPortaArquivo(const QString &caminho);

} // namespace impressao
