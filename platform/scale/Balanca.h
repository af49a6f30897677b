#pragma once
// Our serial scale layer. A scale sits on a serial port (/dev/ttyS*, /dev/ttyUSB*) with the
// terminal's model, handshake, parity, stop bits, data bits and speed; the checkout switches it
// on, asks for one weight and switches it off.
//
// The exchange: the terminal sends ENQ (0x05); the scale answers STX, five or six characters and
// ETX. Digits are the weight in grams; "IIIII" is an unstable reading, "NNNNN" a negative one and
// "SSSSS" a weight above the scale's capacity.

#include "platform/db/Decimal.h"

#include <QString>
#include <memory>
#include <stdexcept>

class QSerialPort;

namespace balanca {

class EBalanca : public std::runtime_error {
public:
    explicit EBalanca(const QString &texto) : std::runtime_error(texto.toStdString()), Texto(texto) {}
    QString Texto;
};

// Settings as the terminal row keeps them (codes of the settings screen).
struct TConfigBalanca {
    int Modelo = 0;
    int Handshake = 0;   // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 DTR/DSR (taken as hardware)
    int Paridade = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int StopBits = 0;    // 0 one, 1 one and a half, 2 two
    int DataBits = 8;    // 5 to 8
    int Velocidade = 9600;
    QString Porta;
};

// What a reading gave: a weight, or one of the codes the entry line shows.
struct TLeituraPeso {
    enum TCodigo { Peso = 1, TempoEsgotado = 0, Instavel = -1, Negativo = -2, Sobrepeso = -10 };
    TCodigo Codigo = TempoEsgotado;
    db::Decimal Kg; // the weight when Codigo is Peso
    // The number the entry line shows: the weight, or the code.
    db::Decimal Valor() const { return Codigo == Peso ? Kg : db::Decimal(int(Codigo), 0); }
};

// The device of a port as the settings keep it: "COM1" to "COM10" are the first serial ports
// (/dev/ttyS0 ...); anything else is a device path.
QString NomeDoDispositivo(const QString &porta);

// Decodes one answer of the scale (the characters between STX and ETX).
TLeituraPeso DecodificarResposta(const QByteArray &corpo);

class TBalanca {
public:
    TBalanca();
    ~TBalanca();
    TBalanca(const TBalanca &) = delete;
    TBalanca &operator=(const TBalanca &) = delete;

    void Configurar(const TConfigBalanca &c) { config_ = c; }
    const TConfigBalanca &Config() const { return config_; }
    // Opens the port; EBalanca with the port's own error when it cannot.
    void Ativar();
    void Desativar();
    bool Ativo() const;
    // Asks for one weight and waits at most the time-out for the answer.
    TLeituraPeso LePeso(int tempoLimiteMs = 2000);

private:
    TConfigBalanca config_;
    std::unique_ptr<QSerialPort> porta_;
};

} // namespace balanca
