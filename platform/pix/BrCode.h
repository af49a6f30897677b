#pragma once
// The PIX BR Code: the EMV merchant-presented QR payload of the PIX arrangement, as TLV fields
// closed by a CRC16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF) over the whole text up to and
// including "6304". The QR code carries these bytes exactly, with nothing in front of them.

#include "platform/db/Decimal.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pix {

class ErroBrCode : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

quint16 crc16(const QByteArray &dados);
// Four upper-case hexadecimal digits.
QString crc16Hex(const QByteArray &dados);

// A field: two-digit id, two-digit length, value. Throws when the value passes 99 characters.
QByteArray campo(const char *id, const QByteArray &valor);

// Text reduced to plain ASCII (accents removed, anything else dropped) and cut to `limite`.
QByteArray textoPlano(const QString &texto, int limite);

struct DadosEstatico {
    QString chave;                 // the receiver's PIX key
    QString infoAdicional;         // free text for the payer (sub-field 02 of the account)
    std::optional<db::Decimal> valor;
    QString nome;                  // cut to 25 plain characters
    QString cidade;                // cut to 15 plain characters
    QString cep;                   // digits only, 8
    QString txid;                  // up to 25 letters and digits; "***" when empty
};

struct DadosDinamico {
    QString location;              // the charge's payload address, without "https://"
    QString nome;
    QString cidade;
    std::optional<db::Decimal> valor;
};

// Throws ErroBrCode when the key, the name or the city is missing, or the key is not a PIX key.
QString brCodeEstatico(const DadosEstatico &d);
QString brCodeDinamico(const DadosDinamico &d);

// E-mail, CPF, CNPJ, phone (+55...) or random key (UUID).
bool chavePixValida(const QString &chave);

// True when the text ends with a CRC that matches the rest.
bool crcConfere(const QString &brCode);

// The QR code of the payload's bytes (UTF-8, no byte-order mark), quiet zone of one module,
// one pixel per module; `ampliada` enlarges it by the integer factor 512 div width (at least 1).
QImage imagemQr(const QString &brCode, bool ampliada = false);

} // namespace pix
