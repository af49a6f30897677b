#pragma once
// The outcome steps of the closing window: the conclusion (F10) with its money, cards, PIX and
// the terminal's automatic outcome, the NFC-e transmit (F4), the order (F5) and the finish
// without a document (F6), given to the window through its hooks.

#include "fiscal/nfce/TransmissorNFCe.h"

#include <QString>
#include <functional>

class QWidget;
class TDados;

namespace fechamento {

// The program's fiscal component for the receipts of the closing.
nfce::TComponenteNFCe &ComponenteDoFechamento();

// The order as a report template (A4 or 80 mm, with the customer's address) and its PDF;
// by default the templates of payment/PedidoVenda.h.
extern std::function<void(TDados &, int venda, bool a4, bool entrega)> OnImprimirPedido;
extern std::function<QString(TDados &, int venda, bool entrega)> OnGerarPdfPedido;

// Fills the component's settings before a transmit; empty: from the fiscal data module.
extern std::function<void(nfce::TComponenteNFCe &)> OnConfigurarComponente;

// "Lista de Produtos com Estoque Fiscal Insuficiente": shown only when some item is short.
void MostrarItensSemSaldoFiscal(TDados &dados, int venda, QWidget *pai = nullptr);

void InstalarDesfechoNoFechamento(TDados &dados);

} // namespace fechamento
