#pragma once
// The PIX step of the conclusion of a sale: the PIX amount of the sale (its 'I' payment rows)
// charged by the static key (provider 5) or by dynamic charges at the company's provider.
// The QR screens come through the two hooks below, installed by payment/pix/ui
// (InstalarTelasPix); tests set them.

#include "CobrancaPixDinamica.h"
#include "PixEstatico.h"

#include <functional>

class TDados;

namespace pix {

// Shows the static QR and answers whether the operator confirmed the payment. Without a
// screen installed the PIX counts as not received.
extern std::function<bool(TDados &, TPixEstatico &)> OnMostrarPixEstatico;
// Shows the dynamic charge screen modally over the prepared collection; it reads bAprovado after.
extern std::function<void(TDados &, TCobrancaPixDinamica &)> OnMostrarPixDinamico;

// Answers true when the PIX was received (or there is no PIX to charge: then false, nothing
// shown). `bPixJaFeito` is the closing form's flag: set once a PIX of the sale was confirmed,
// it keeps a later conclusion from charging again. Throws std::runtime_error with
// "PAGAMENTO PIX NÃO RECEBIDO, TENTE NOVAMENTE!", "PAGAMENTO PIX CANCELADO, VERIFIQUE E TENTE
// NOVAMENTE!" or the provider module's configuration message.
bool CobrarPix(TDados &dados, int venda, bool &bPixJaFeito);
bool CobrarPixEstatico(TDados &dados, int venda, bool &bPixJaFeito);
bool CobrarPixDinamico(TDados &dados, int venda, bool &bPixJaFeito);

} // namespace pix
