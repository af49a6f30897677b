#pragma once
// The document actions of the sales list on one sale: the print choice (A4 or receipt, with
// the address box remembered for the life of the screen), the A4 order, the receipt, the PDF
// by e-mail to the customer and the PDF queued for the customer's WhatsApp.

#include <QString>

#include <functional>

class QWidget;
class TDados;

class TAcoesPedidoVenda {
public:
    TAcoesPedidoVenda(TDados &dados, QWidget *tela);

    // The address choice (the sales list's hidden check box), kept between prints.
    bool chkEntrega = false;

    void Imprimir(int venda);          // F6: the print choice
    void ImprimirA4(int venda);
    void ImprimirBobina(int venda);
    void Email(int venda);             // F9
    void WhatsApp(int venda);          // F7

    // The receipt printer's text (tests capture it); the program's printer by default.
    static std::function<void(const QString &texto)> OnImprimirBobina;

private:
    bool executar(const std::function<void()> &f);
    TDados &FDados;
    QWidget *FTela;
};
