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

// The printer of the stored NFC-e that Ctrl+I opens: the program sets it at start-up (the fiscal
// data module's, vuk::ImpressoraNFCeArmazenada of fiscal/nfce/ImpressoraNFCe.h); unset, the
// reprint answers "Impressão de NFC-e indisponível.".
extern std::function<TReimpressaoNFCe::Impressora(TDados &)> ImpressoraNFCe;

// Open the dialogs modally (the sale screen's Ctrl+P and Ctrl+I).
void AbrirReimpressaoPedido(TDados &dados, impressao::TDMImpressao &impressora, QWidget *parent = nullptr);
void AbrirReimpressaoPedido(TDados &dados, QWidget *parent = nullptr);  // on the terminal's printer
void AbrirReimpressaoNFCe(TDados &dados, QWidget *parent = nullptr);

// The sale screen's ticket commands, on the terminal's printers, with the tickets' files in the
// program's folder (the screen posts its header first).
// Ctrl+E "Imp. Item": asks and prints the single-line kitchen ticket of the line (VENDAS_DETALHE.CODIGO).
bool ComandoImprimirItemVuk(TDados &dados, int venda, int item);
// Ctrl+S "Imp. Pedido": asks and prints the table order (restaurant) or the delivery ticket, by
// the checkout kind of the data module (FTIpoVuk). A kitchen or bar printer that fails stops
// the tickets after it and goes to the global failure hook ("Erro ao imprimir!").
bool ComandoImprimirPedidoVuk(TDados &dados, int venda);
// The single-line ticket printed, without a question, after a line of a restaurant sale is saved.
bool ImprimirItemCozinhaVuk(TDados &dados, int venda, int item);

} // namespace vuk
