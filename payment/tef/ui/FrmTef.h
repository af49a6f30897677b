#pragma once
// The card terminal's window: the operator's and the customer's messages of the terminal, "Aguarde ..."
// while there is none, and the QR code to read. It shows while an operation of the terminal runs,
// centred on the screen, modal to the whole program.

#include "payment/tef/Tef.h"

#include <QWidget>

class QLabel;

namespace tef {

class TFrmTef : public QWidget {
    Q_OBJECT
public:
    explicit TFrmTef(TTef &tef, QWidget *parent = nullptr);

protected:
    // Centred on the screen whenever it shows or changes size (a plain X server places a new window
    // at the top-left corner, under the closing form).
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void Centralizar();
    void Atualizar();

    TTef &FTef;
    QLabel *FOperador = nullptr, *FCliente = nullptr, *FAguarde = nullptr, *FQr = nullptr;
    QWidget *FPainelOperador = nullptr, *FPainelCliente = nullptr, *FMensagens = nullptr, *FPaginas = nullptr;
};

// Every terminal object the program makes from now on gets its window (and the acquirer's menus
// their layouts in the dialog window).
void InstalarJanelaTef();

} // namespace tef
