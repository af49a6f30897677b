#pragma once
// "Remover item da venda": the operator scans the barcode of a line to take it out of the
// open sale. Only Enter removes (guarded, with a reason and audited like Del); leaving the
// field does nothing; Esc closes.

#include <QDialog>

class QLineEdit;

namespace vuk {

class TCancelaVuk;

class TFrmRemoveProduto : public QDialog {
public:
    TFrmRemoveProduto(TCancelaVuk &cancela, QWidget *parent = nullptr);
    QLineEdit *edtCodigo = nullptr;
    int Removidos = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    bool event(QEvent *e) override;

private:
    void remover();
    TCancelaVuk &cancela_;
};

} // namespace vuk
