#pragma once
// "Cadastro de Embalagem": the packagings of one product, opened from the product form.

#include "products/Embalagens.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class TBotaoBS;
class TDados;

class TfrmEmbalagem : public QDialog {
    Q_OBJECT
public:
    TfrmEmbalagem(TDados &dados, int produto, const QString &descricaoProduto, QWidget *parent = nullptr);

    void Novo();         // F3
    bool Salvar();       // F2
    void Editar();       // F4, double click
    void Situacao(bool ativo); // F6, F7
    void ImprimirEtiqueta();   // F8
    produtos::TEmbalagens &Regras() { return regras_; }
    QTableWidget *Lista() const { return lista_; }

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void carregar();
    TDados &d_;
    produtos::TEmbalagens regras_;
    int produto_;
    int editando_ = 0;
    QVector<produtos::TEmbalagem> linhas_;
    QComboBox *empresa_;
    QLineEdit *codigo_, *embalagem_, *unidade_, *auxiliar_, *quantidade_, *preco_;
    QCheckBox *ean_;
    QLabel *titulo_;
    QTableWidget *lista_;
    TBotaoBS *salvar_;
};
