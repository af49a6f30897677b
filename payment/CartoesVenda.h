#pragma once
// The card rows of a sale charged at its conclusion: each row of a method paid at a terminal goes to
// the TEF form or to the card-payment service. No terminal transaction of a sale is confirmed unless
// every row was approved and the receipt went out; otherwise the walk's transactions are undone and
// their rows no longer show paid. A payment approved at the card-payment service cannot be undone
// there: it stays on its row, shown as approved, and the operator is told when the walk stops. A service payment's id is written on its row as soon as it exists,
// so that a payment charged and not recorded is queried at the next conclusion, not charged again.

#include "payment/VinculoPagamento.h"
#include "platform/db/Decimal.h"

#include <QString>

#include <functional>

class QWidget;
class TDados;

namespace fechamento {

class TCartoesVenda {
public:
    TCartoesVenda(TDados &dados, int venda, QWidget *parent = nullptr);

    // Charges the rows still to be paid at a terminal, then (every terminal row paid) transmits the
    // receipt and confirms the terminal's transactions. False, with Erro, when the sale cannot go on.
    bool ProcessarCartoes();

    db::Decimal SomarCartoes();
    db::Decimal SomarPagamentosTef();
    db::Decimal SomarPagoNoTef();
    int EscolherTipoFinanciamento();
    int EscolherParcelas(int maximo);

    // The card-machine link of the state of Ceará for card rows no terminal captured; throws
    // "Vinculacao do pagamento (CE) cancelada. Finalizacao abortada." when the operator cancels.
    void VincularPagamentosCE();

    // The transmission of the receipt (the outcome action); raises on failure. Empty: nothing to send.
    std::function<void()> Transmitir;
    // The card-machine link dialog: false when cancelled.
    static std::function<bool(TDados &, const QString &texto, TRespostaVinculo &resposta)> OnCapturarVinculo;
    // Time limit of a service payment, seconds.
    int TempoLimiteSuperTEF = 180;
    QString Erro;

    // True while a walk runs (a second conclusion is refused meanwhile).
    static bool EmAndamento();

    // The sale's rows approved at the card-payment service, as the operator is told of them when
    // the walk stops: "CREDITO POS: R$ 15,00 (pagamento 9001)". Such a payment cannot be undone
    // at the service; it stays on the sale (not charged again, its amount fixed) until the sale
    // concludes.
    QStringList AprovadosNoServico();

private:
    bool salvarDadosServico(int id, int codigo);
    void avisarAprovadosMantidos();
    TDados &FDados;
    int FVenda;
    QWidget *FParent;
};

// What the closing's hook calls: ProcessarCartoes of the sale with the given transmission.
bool ProcessarCartoes(TDados &dados, int venda, const std::function<void()> &transmitir, QWidget *parent = nullptr,
                      QString *erro = nullptr);

} // namespace fechamento

namespace fechamento {
// Installs the program's card payments: the TEF factory of the data module and the closing's
// hooks that tell whether a terminal sale was started and cancel it when the form is left.
void InstalarCartoes(TDados &dados);
} // namespace fechamento
