#pragma once
// The printer of a stored NFC-e for the checkout's reprint dialog: the DANFE NFC-e of its XML
// through the fiscal data module. The programs hand it to the dialog at start-up
// (vuk::ImpressoraNFCe).

#include "checkout/ReimpressaoVuk.h"

class TDados;

namespace vuk {

// The NFC-e printed again through the fiscal data module (DANFE NFC-e of the stored XML).
TReimpressaoNFCe::Impressora ImpressoraNFCeArmazenada(TDados &dados);

} // namespace vuk
