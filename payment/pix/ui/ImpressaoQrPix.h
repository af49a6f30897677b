#pragma once
// The PIX QR detail through the report template Relatorio/RelQrCodePix.xml beside the program:
// on this terminal's printer (VENDAS_TERMINAIS.PORTA) in one copy, or in the preview when the
// terminal's IMPRIME_PREVIEW is 'S'. Fills pix::OnImprimirQrPix.

#include "TelasPix.h"

namespace relatorio { class TRelatorio; }

namespace pix {

// Loads the template and fills its datasets and variables (tests read them back).
relatorio::TRelatorio MontarRelQrCodePix(TDados &dados, const TImpressaoQr &q);
void ImprimirRelQrCodePix(TDados &dados, const TImpressaoQr &q, const QString &terminal);

} // namespace pix
