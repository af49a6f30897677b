#pragma once
// The purchase form (TfrmCadCompra, "Lançamento de Compras") for a purchase typed by hand or
// reviewed, and the payables form (TfrmCPParcela) its finishing opens. Rules in purchases/.

#include "purchases/ParcelasCompra.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class TDados;
class TDMEstoque;

class TfrmCPParcela : public QDialog {
    Q_OBJECT
public:
    TfrmCPParcela(TDados &dados, TParcelasCompra &parcelas, QWidget *parent = nullptr);
    QLineEdit *edtParcelas, *edtIntervalo, *edtEntrada;
    QLabel *lblTotal, *lblSoma;
    QTableWidget *grade;
    void Gerar();
    void Excluir();
    void Concluir();
    // Offers the note's duplicates when the purchase has none listed.
    void ImportarDuplicatasDaNota();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void mostrar();
    db::Decimal total() const;
    TDados &d_;
    TParcelasCompra &p_;
};

class TfrmCadCompra : public QDialog {
    Q_OBJECT
public:
    // compra 0: a new purchase typed by hand.
    TfrmCadCompra(TDados &dados, TDMEstoque &estoque, int compra, bool editavel, QWidget *parent = nullptr);
    QLineEdit *edtFornecedor, *edtNota, *edtChave, *edtFrete;
    QDateEdit *dtEmissao, *dtEntrada;
    QCheckBox *chkGeraES, *chkGeraCP, *chkAjustaPV;
    QTableWidget *grade;
    QLabel *lblTotal, *lblSituacao;
    QPushButton *btnFinalizar;
    // The margin bar: "Margem de Lucro" %, "Aplicar a" the selected item or all, and the read-outs
    // of the current item "Valor Compra" + "Valor Margem" = "Valor Venda".
    QLineEdit *edtMargem;
    QRadioButton *rbItemSelecionado, *rbTodos;
    QPushButton *btnAplicarMargem;
    QLabel *lblValorCompra, *lblValorMargem, *lblValorVenda;
    // "Aplicar Margem": Pr.Venda := Preço + Preço × margin / 100 on the chosen items.
    void AplicarMargem();
    void AtualizarLeituras();
    int Compra() const { return compra_; }
    // F3: saves a new purchase, then finishes it (payables form when it generates payables).
    bool Finalizar();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void carregar();
    void itemEditado(int linha, int coluna);
    TDados &d_;
    TDMEstoque &estoque_;
    int compra_;
    bool editavel_;
    bool carregando_ = false;
};
