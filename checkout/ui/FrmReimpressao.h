#pragma once
// The checkout's reprint dialogs: "Reimprimir Pedido (DAV)" (Ctrl+P on the sale screen), a
// period's sales from which one sale's DAV is printed again, and "Reimprimir NFCe" (Ctrl+I),
// the authorised and offline NFC-e of a period printed again from their stored XML.

#include "checkout/ReimpressaoVuk.h"

#include <QDialog>

class QDateEdit;
class QTableWidget;
class TDados;
namespace impressao {
class TDMImpressao;
}

namespace vuk {

class TfrmReimprimirPedido : public QDialog {
public:
    TfrmReimprimirPedido(TDados &dados, impressao::TDMImpressao &impressora, QWidget *parent = nullptr);

    TReimpressaoPedido Regras;
    QDateEdit *dtInicio = nullptr, *dtFim = nullptr;
    QTableWidget *grade = nullptr;

    void Pesquisar();          // F2
    void ImprimirSelecionada(); // F3 or a double click: nothing when the list is empty

protected:
    void showEvent(QShowEvent *e) override;
    bool event(QEvent *e) override;

private:
    TDados &dados_;
};

class TfrmReimprimir : public QDialog {
public:
    TfrmReimprimir(TDados &dados, TReimpressaoNFCe::Impressora imprimir, QWidget *parent = nullptr);

    TReimpressaoNFCe Regras;
    QDateEdit *maskInicio = nullptr, *maskFim = nullptr;
    QTableWidget *grade = nullptr;

    void Pesquisar();           // F2
    void ImprimirSelecionada(); // F3: nothing without a row; a failure is shown to the operator

protected:
    void showEvent(QShowEvent *e) override;
    bool event(QEvent *e) override;

private:
    TDados &dados_;
};

// The NFC-e printed again through the fiscal data module (DANFE NFC-e of the stored XML).
TReimpressaoNFCe::Impressora ImpressoraNFCeArmazenada(TDados &dados);

// Open the dialogs modally (the sale screen's Ctrl+P and Ctrl+I).
void AbrirReimpressaoPedido(TDados &dados, impressao::TDMImpressao &impressora, QWidget *parent = nullptr);
void AbrirReimpressaoNFCe(TDados &dados, QWidget *parent = nullptr);

} // namespace vuk
