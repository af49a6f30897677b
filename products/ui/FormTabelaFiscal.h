#pragma once
// Base of the tax table windows: modal dialogs over the data module that become its current
// form when activated.

#include <QDialog>

class TDados;

class TFormTabelaFiscal : public QDialog {
    Q_OBJECT
public:
    TFormTabelaFiscal(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados) {}

protected:
    void changeEvent(QEvent *e) override;
    TDados &d_;
};
