#pragma once
// The manual movement of one product ("Movimentação de Mercadorias") and the product's stock
// ledger ("Histórico de Movimentação"), opened by routines that take the product code (the
// product list and the product form call them).

#include "catalogue/MovimentoManual.h"
#include "catalogue/RazaoEstoque.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TDados;
class TDMEstoque;

class TFrmMovManual : public QDialog {
    Q_OBJECT
public:
    TFrmMovManual(TDados &dados, TDMEstoque &estoque, int produto, QWidget *parent = nullptr);
    void Operacao(int op, bool comObservacao = true);
    // F2: checks, asks what needs an answer, saves; true when saved (the screen closes).
    bool GravarClick();

    QLineEdit *Edit1 = nullptr; // quantity
    QLineEdit *Edit4 = nullptr; // cost
    QLineEdit *Edit2 = nullptr; // sale price
    QLineEdit *Edit3 = nullptr; // observation
    QComboBox *cbFornecedor = nullptr;
    QLabel *lbFica = nullptr, *lbTituloPrevia = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void previa();
    TDados &dados_;
    estoque::TMovimentoPorMao mov_;
    int produto_;
    int op_ = 0;
    db::Decimal saldoHoje_;
    QList<QPushButton *> botoes_;
    QLabel *lbDica = nullptr, *lbQtd = nullptr, *lbHoje = nullptr;
};

class TFrmCardex : public QDialog {
    Q_OBJECT
public:
    TFrmCardex(TDados &dados, int produto, const QString &nome = QString(), QWidget *parent = nullptr);
    void AbrirQuerys(int produto);
    void Lista(int lista);
    // F6, F7.
    void btnVerDanfeClick();
    void GerarRelatorioHTML();

    const estoque::TRazaoProduto &razao() const { return razao_; }
    QTabWidget *abas = nullptr;
    // The printing of a fiscal document (the fiscal module's, joined at start-up).
    static std::function<void(const QString &xml, const QString &situacao, const QString &tipo)> OnImprimirDocumento;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &dados_;
    estoque::TRazaoProduto razao_;
    int produto_;
    QString nome_;
    QLabel *lbProduto = nullptr, *lbSecao = nullptr, *lbCompras = nullptr, *lbVendas = nullptr;
    QPushButton *cartoes_[3] = {};
    QPushButton *btDanfe = nullptr;
    QTableWidget *grades_[estoque::NListas] = {};
};

// The routines the product list and the product form call.
void AbrirMovimentoManual(TDados &dados, TDMEstoque &estoque, int produto, QWidget *pai = nullptr);
void AbrirRazaoProduto(TDados &dados, int produto, const QString &nome = QString(), QWidget *pai = nullptr);
