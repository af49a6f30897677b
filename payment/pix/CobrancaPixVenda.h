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
// it keeps a later conclusion from charging again. The sale's open charges are settled first
// (AcertarCobrancasAbertas), and what its concluded charges received counts as paid. Throws
// std::runtime_error with "PAGAMENTO PIX NÃO RECEBIDO, TENTE NOVAMENTE!", "PAGAMENTO PIX
// CANCELADO, VERIFIQUE E TENTE NOVAMENTE!", the provider module's configuration message, the
// text of a confirmed payment that could not be stored, or why an open charge is unsettled.
bool CobrarPix(TDados &dados, int venda, bool &bPixJaFeito);

// The charges of a sale not settled in the table PIX: open (ATIVA, left when a PIX window closed
// or by a kill, recorded before the provider was called) and expired (EXPIRADA: the payer may
// have paid in the last second). Each is asked at its provider; a paid one is stored as paid, a
// removed one as removed, one still open is removed at the provider (a removal refused because
// the payer has just paid is asked again), and one the provider does not know (never created)
// is deleted. Throws std::runtime_error when a charge cannot be settled, so that no new charge
// is made while an older one may still be paid. Answers how many were found paid (and, when
// asked, their amount).
int AcertarCobrancasAbertas(TDados &dados, TDmPix &modulo, int venda, db::Decimal *valorPago = nullptr);
bool CobrarPixEstatico(TDados &dados, int venda, bool &bPixJaFeito);
bool CobrarPixDinamico(TDados &dados, int venda, bool &bPixJaFeito);

} // namespace pix
