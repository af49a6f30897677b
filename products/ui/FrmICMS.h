#pragma once
// "Tabela de ICMS": the interstate ICMS rate of every pair of origin and destination states,
// edited in place when the user's edit right allows; each changed rate is committed at once.

#include <QDialog>

class QLineEdit;
class QTableWidget;
class TDados;

class TFrmICMS : public QDialog {
    Q_OBJECT
public:
    explicit TFrmICMS(TDados &dados, QWidget *parent = nullptr);

    QLineEdit *edtLocalizar = nullptr; // "F6 | Localizar  <<UF>>"
    QTableWidget *grade = nullptr;

    void Listar();
    bool PodeEditar() const { return editar_; }

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void gravar(int linha, int coluna);
    TDados &d_;
    bool editar_ = false;
    bool carregando_ = false;
};
