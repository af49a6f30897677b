#pragma once
// "Busca Produto nas Plataformas Web": looks a product up on a shopping site, in the default
// web browser (catalogue/BuscaWeb.h builds the address).

#include <QDialog>

class QComboBox;
class QLineEdit;

class TFrmVindrak : public QDialog {
    Q_OBJECT
public:
    explicit TFrmVindrak(QWidget *parent = nullptr);
    QLineEdit *edtbusca;
    QComboBox *cmbSite;
    // "Buscar Produto": a blank field does nothing; otherwise opens the address and closes.
    void ButtonBuscarClick();
};
