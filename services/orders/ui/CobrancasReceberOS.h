#pragma once
// The charges the receive dialog of a service order runs outside the order: a card at a POS
// terminal of the card-payment service and PIX (static key or dynamic charge).

#include "services/orders/ui/FrmReceberOS.h"

namespace os {

TCobrancaOS ReceberNoPOS(TDados &dados, int aOS, int aCliente, const TFormaRecebimentoOS &aForma, const Decimal &aValor, QWidget *aPai);
TCobrancaOS ReceberPix(TDados &dados, int aOS, int aCliente, const Decimal &aValor, QWidget *aPai);
// Installs both on the dialog's hooks.
void InstalarCobrancasReceberOS();

} // namespace os
