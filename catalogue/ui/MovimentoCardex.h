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
class QStackedWidget;
class TAbasBS;
class TBotaoBS;
class TCabecalhoBS;
class TCampoLista;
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
    TCampoLista *cbFornecedor = nullptr; // the suppliers, first item none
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
    QList<TBotaoBS *> botoes_;
    QVariantList fornecedores_; // the supplier code of each item of cbFornecedor
    QLabel *lbDica = nullptr, *lbQtd = nullptr, *lbHoje = nullptr, *lbCusto = nullptr, *lbVenda = nullptr, *lbFornecedor = nullptr,
           *lbObservacao = nullptr;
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
    TAbasBS *abas = nullptr;
    QStackedWidget *paginas = nullptr;
    // The printing of a fiscal document (the fiscal module's, joined at start-up).
    static std::function<void(const QString &xml, const QString &situacao, const QString &tipo)> OnImprimirDocumento;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &dados_;
    estoque::TRazaoProduto razao_;
    int produto_;
    QString nome_;
    TCabecalhoBS *cabecalho_ = nullptr; // the product line is its subtitle
    QLabel *lbSecao = nullptr, *lbCompras = nullptr, *lbVendas = nullptr;
    QLabel *cartoes_[3] = {};             // the numbers of the COMPRAS, VENDAS and PERDAS cards
    TBotaoBS *btDanfe = nullptr;
    QTableWidget *grades_[estoque::NListas] = {};
};

// The routines the product list and the product form call.
void AbrirMovimentoManual(TDados &dados, TDMEstoque &estoque, int produto, QWidget *pai = nullptr);
void AbrirRazaoProduto(TDados &dados, int produto, const QString &nome = QString(), QWidget *pai = nullptr);
