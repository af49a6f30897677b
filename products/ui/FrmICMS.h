#pragma once
// "Tabela de ICMS": the interstate ICMS rate of every pair of origin and destination states,
// edited in place when the user's edit right allows; each changed rate is committed at once.

#include "products/ui/FormTabelaFiscal.h"

class QLineEdit;
class QTableWidget;

// "Informações ICMS": the codes a product's tax fields take (origin, CST, CSOSN, PIS/COFINS,
// IBS/CBS), read-only. Made on first use and shown again without blocking its caller; it lives
// until the program ends. Answers the window.
QWidget *MostrarInformacoesICMS();

class TFrmICMS : public TFormTabelaFiscal {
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

private:
    void gravar(int linha, int coluna);
    bool editar_ = false;
    bool carregando_ = false;
};
