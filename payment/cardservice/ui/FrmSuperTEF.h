#pragma once
// The window of a payment at a terminal of the card-payment service: a top bar with the title and
// the payment's pill, the amount, the operator's and the customer's cards (or the outcome in
// their place) and the progress bar. Modal while the payment runs.

#include "payment/cardservice/PagamentoSuperTEF.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace cardservice {

class TfrmSuperTEF : public QDialog {
    Q_OBJECT
public:
    TfrmSuperTEF(TPagamentoSuperTEF &pagamento, QWidget *parent = nullptr);

private:
    void Atualizar();

    TPagamentoSuperTEF &FPagamento;
    QLabel *FValor = nullptr, *FOperador = nullptr, *FCliente = nullptr, *FDesfecho = nullptr;
    QLabel *FRotuloValor = nullptr, *FPilula = nullptr;
    QWidget *FCartaoOperador = nullptr, *FCartaoCliente = nullptr, *FCartaoDesfecho = nullptr;
    QProgressBar *FBarra = nullptr;
};

// Every payment at a service terminal from now on shows its window.
void InstalarJanelaSuperTEF();

} // namespace cardservice
