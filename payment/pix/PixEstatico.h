#pragma once
// The static PIX of a payment: the BR Code of the company's key for an amount, its QR image
// (img/QrCode.png beside the program) and the copy of the code in logs/pixgerado.txt. Nothing
// goes to the database; the operator confirms the payment by hand on the screen
// (payment/pix/ui/AguardarGeracaoPix).

#include "platform/db/Decimal.h"

#include <QImage>
#include <QString>

class TDados;

namespace pix {

struct TPixEstatico {
    // Given.
    db::Decimal rValorTotalPix;
    QString iCodVenda;      // transaction id (the document code)
    QString nVenda;         // "PV" + sale code, or "OS" + order code
    // Built by Montar.
    QString brCode, chave, razao, cnpj;
    QImage imagem;
    QString sDirQrCodePNG;

    // Reads the logged company's row and its static key, builds the code, saves the image and
    // logs/pixgerado.txt. Throws std::runtime_error with the refusal (company, key, name, city).
    void Montar(TDados &dados);
    QString ValorTexto() const { return QStringLiteral("R$ ") + rValorTotalPix.toBrazilian(2); }
};

} // namespace pix
