#pragma once
// The PIX screens: the dynamic charge dialog, the static QR dialog and the back office's
// reconciliation screen ("MnPixConciliacao"), over the rules of payment/pix.

#include "payment/pix/CobrancaPixDinamica.h"
#include "payment/pix/ConciliacaoPix.h"
#include "payment/pix/PixEstatico.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QComboBox;
class QDateEdit;
class QTableWidget;
class QTabWidget;

namespace pix {

// What the QR print shows (the report RelQrCodePix): picture file and variables.
struct TImpressaoQr {
    QString arquivoImagem, empresa, razao, cnpj, codPix, chaveCC, valor;
};
// Prints the QR detail on this terminal's printer; installed with the report layer. Without it
// the operator is told the print is not installed.
extern std::function<void(TDados &, const TImpressaoQr &)> OnImprimirQrPix;

class TfrmPixDinamico : public QDialog {
    Q_OBJECT
public:
    TfrmPixDinamico(TDados &dados, TCobrancaPixDinamica &cobranca, QWidget *parent = nullptr);
    void Gerar();
    void Copiar();
    void ImprimirQr();
    QLineEdit *edtValor = nullptr;
    QLabel *lblStatus = nullptr, *lblTotal = nullptr, *lblRestante = nullptr, *lblPsp = nullptr, *imgQr = nullptr;
    QPlainTextEdit *memoCopiaCola = nullptr;
    QPushButton *btnGerar = nullptr, *btnCopiar = nullptr, *btnImprimir = nullptr, *btnCancelar = nullptr;
    QProgressBar *barra = nullptr;
    QTimer timer;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    void atualizar();
    TDados &FDados;
    TCobrancaPixDinamica &FCob;
    bool FAberto = false, FFechando = false;
};

// The static PIX: the operator confirms the payment by a click on "PIX RECEBIDO"; Enter does
// nothing here (a stray Enter or a scanner must not record an unpaid PIX), the focus starts on
// "Não recebido (ESC)", Esc refuses.
class TfrmAguardarGeracaoPix : public QDialog {
    Q_OBJECT
public:
    TfrmAguardarGeracaoPix(TDados &dados, TPixEstatico &pix, QWidget *parent = nullptr);
    bool bAprovado = false;
    QPushButton *btnRecebido = nullptr, *btnNaoRecebido = nullptr, *btnImprimir = nullptr, *btnCopiar = nullptr;
    QPlainTextEdit *memoCopiaCola = nullptr;
    QLabel *imgQr = nullptr, *lblValor = nullptr, *lblReferencia = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &FDados;
    TPixEstatico &FPix;
};

class TfrmPixConciliacao : public QWidget {
    Q_OBJECT
public:
    TfrmPixConciliacao(TDados &dados, QWidget *parent = nullptr);
    TConciliacaoPix &Regras() { return FRegras; }
    QDateEdit *edtDe = nullptr, *edtAte = nullptr;
    QComboBox *cbStatus = nullptr;
    QTableWidget *gradeCobrancas = nullptr, *gradeRecebidos = nullptr;
    QLabel *lblRodape = nullptr, *lblInfo = nullptr;
    QTabWidget *paginas = nullptr;
    void Atualizar();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void mostrarRecebidos();
    TDados &FDados;
    TConciliacaoPix FRegras;
};

// Installs the two QR screens on the hooks of the closing's PIX step.
void InstalarTelasPix();

} // namespace pix
