#pragma once
// The cash summary form: the summary lines of the batch, the totals, the counted cash and the
// closing. The rules are TResumoCaixa's; this form shows them and asks.
#include "checkout/ResumoCaixa.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QTableWidget;
class TBotaoBS;
class TDados;

class TfrmResumoCaixa : public QDialog {
    Q_OBJECT
public:
    // tag 1 from the checkout, 2 from the back office; vwResumo: read only.
    TfrmResumoCaixa(TDados &dados, int lote, int usuario, int tag, bool vwResumo, QWidget *parent = nullptr);

    vuk::TResumoCaixa &Resumo() { return FResumo; }
    bool PodeFecharCaixa() const { return FResumo.PodeFecharCaixa; }

    // Builds the summary, reads the period and sets what is shown (the show routine).
    void Preparar();
    void Finalizar();
    void Recibo();
    void Imprimir();
    void Auditoria();

    // "F6 | Auditoria": the cancellation audit of the batch (installed by the program; by
    // default nothing to open).
    static std::function<void(int lote, QWidget *pai)> OnAbrirAuditoria;
    // The supervisor's authorisation (tests answer it).
    std::function<bool(const QString &motivo)> Autorizar;

    QTableWidget *grdResumo = nullptr;
    QLabel *lblEntrada = nullptr, *lblSaida = nullptr, *lblSaldo = nullptr, *lblDinheiro = nullptr;
    QWidget *pnlTotais = nullptr, *pnlContado = nullptr;
    QLineEdit *edtContado = nullptr;
    TBotaoBS *btnRecibo = nullptr, *btnFinalizar = nullptr, *btnAuditoria = nullptr, *btnImprimir = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    db::Decimal contado() const;
    void mostrarLinhas();
    // Runs an action; a refusal or failure is told and keeps the form open.
    void executar(const std::function<void()> &acao);
    void imprimirFechamento();
    TDados &FDados;
    vuk::TResumoCaixa FResumo;
    bool FVwResumo;
    bool FExibeTotais = true;
};
