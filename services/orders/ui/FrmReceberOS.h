#pragma once
// "Receber da OS": the modal dialog that takes what a service order still owes, at once (one or
// more payment methods, cash giving change, card at a POS terminal, PIX, customer credit) or on
// credit (the whole balance in receivable instalments). The money itself is written by
// os::TOSController::ReceberOS and GerarParcelasOS.

#include "services/orders/OSRecebimento.h"

#include <QDialog>
#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class QWidget;
class TDados;

namespace os {

// The outcome of a charge at a terminal or PIX window: approved, and the payment note.
struct TCobrancaOS {
    bool Aprovado = false;
    QString Nota;
};

class TfrmReceberOS : public QDialog {
    Q_OBJECT
public:
    TfrmReceberOS(TDados &dados, int aOS, QWidget *parent = nullptr);

    // The cash opening form with TDados::tela "OS" (installed by the program).
    static std::function<void(TDados &, QWidget *)> OnAbrirCaixa;
    // The card charge at a POS terminal of the card-payment service, and the PIX charge
    // (installed by the program; unset, the charge is not approved).
    static std::function<TCobrancaOS(TDados &, int aOS, int aCliente, const TFormaRecebimentoOS &, const Decimal &aValor, QWidget *)> OnReceberNoPOS;
    static std::function<TCobrancaOS(TDados &, int aOS, int aCliente, const Decimal &aValor, QWidget *)> OnReceberPix;

    bool FFez = false;
    int FOS = 0;
    int FCliente = 0;
    Decimal FPend;
    std::vector<TFormaRecebimentoOS> FFormas;

    QLabel *lblTitulo = nullptr, *lblResumo = nullptr, *lblPendente = nullptr, *lblInformado = nullptr, *lblRestante = nullptr,
           *lblTroco = nullptr;
    QRadioButton *rbVista = nullptr, *rbPrazo = nullptr;
    QTableWidget *grdFormas = nullptr;
    QWidget *pnlTotais = nullptr, *pnlParcelas = nullptr;
    QLineEdit *edtParcelas = nullptr, *edtIntervalo = nullptr;
    QDateEdit *edtVencimento = nullptr;

    void Confirmar();
    void AplicarModo();
    void RecalcularTotais();
    void CarregarCabecalho();
    // The value typed on a method's row (0 when none).
    Decimal ValorDaLinha(int linha) const;
    void DefinirValor(int linha, const QString &texto);
    // The operator's till must be open; offers the opening form when it is not.
    bool GarantirCaixaAberto();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void confirmarAVista();
    void confirmarAPrazo();
    void reescreverCelulas();
    TCobrancaOS receberNoPOS(const TFormaRecebimentoOS &f, const Decimal &valor);
    TCobrancaOS receberPix(const Decimal &valor);
    TDados &FDados;
};

// Creates, shows modally and releases the dialog; true when anything was recorded.
bool AbrirReceberOS(int aOS, QWidget *aPai = nullptr);

} // namespace os
