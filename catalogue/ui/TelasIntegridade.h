#pragma once
// The stock integrity screens: the balance recomputation (TfrmAcertaSaldo, Tag 1 real, Tag 2
// fiscal), the zeroing of negative balances (TfrmZeraNegativo), the damaged stock
// (TfrmEstoqueAvariado, a tab) and the two commands of the stock menu (the divergence report
// and the regularisation), and the batch expiry reports (TfrmRelValidade). Widgets over the rules
// of catalogue/IntegridadeEstoque.h and catalogue/RelValidade.h.

#include "catalogue/IntegridadeEstoque.h"
#include "catalogue/Inventario.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QTableWidget;
class TBotaoBS;
class TDados;
class TDMEstoque;

// A window that runs one routine over the products: the kit's header, an explanation, the
// progress bar and "Executar"; Esc closes it.
class TfrmExecucao : public QDialog {
    Q_OBJECT
public:
    virtual void Executar() = 0;

    QProgressBar *progresso = nullptr;
    TBotaoBS *btnExecutar = nullptr;

protected:
    TfrmExecucao(const QString &nome, const QString &titulo, const QString &subtitulo, const QString &explicacao, QWidget *parent);
    void keyPressEvent(QKeyEvent *e) override;
};

class TfrmAcertaSaldo : public TfrmExecucao {
    Q_OBJECT
public:
    TfrmAcertaSaldo(TDados &dados, TDMEstoque &estoque, int tag, QWidget *parent = nullptr);
    // "Executar": asks, then rewrites every divergent balance with the progress moving.
    void Executar() override;

private:
    estoque::TMovimentoPorMao mov_;
    estoque::TRecalculoSaldo regra_;
};

class TfrmZeraNegativo : public TfrmExecucao {
    Q_OBJECT
public:
    TfrmZeraNegativo(TDados &dados, TDMEstoque &estoque, QWidget *parent = nullptr);
    void Executar() override;

private:
    estoque::TMovimentoPorMao mov_;
    estoque::TZeraNegativo regra_;
};

class TfrmEstoqueAvariado : public QWidget {
    Q_OBJECT
public:
    TfrmEstoqueAvariado(TDados &dados, TDMEstoque &estoque, QWidget *parent = nullptr);
    void Atualizar();
    // "Recuperar p/ Venda" and "Descartar (Perda)" on the current row.
    void Recuperar();
    void Descartar();

    QLineEdit *edtFiltro = nullptr;
    QTableWidget *lista = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void agir(bool recuperar);
    TDados &dados_;
    estoque::TMovimentoPorMao mov_;
    estoque::TEstoqueAvariado regra_;
    std::vector<estoque::TLinhaAvariado> linhas_;
};

class QCheckBox;
class QComboBox;

class TfrmRelValidade : public QDialog {
    Q_OBJECT
public:
    TfrmRelValidade(TDados &dados, QWidget *parent = nullptr);
    // "Vencimento de Lotes" and "Posição de Estoque por Lote".
    void Vencimento();
    void Posicao();

    QComboBox *cbHorizonte = nullptr;
    QCheckBox *chkSemSaldo = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &dados_;
};

class QDateEdit;

// The fiscal inventory of the active company ("Inventário").
class TFrmInventario : public QDialog {
    Q_OBJECT
public:
    TFrmInventario(TDados &dados, QWidget *parent = nullptr);
    // F3: asks, then generates the inventory at the reference date.
    void Gerar();
    // F4: the list as filtered, its totals and the book's total in the preview.
    void Imprimir();
    void CarregarLista();

    QDateEdit *dtReferencia = nullptr;
    QLineEdit *edtLivro = nullptr, *edtLocalizar = nullptr;
    QTableWidget *lista = nullptr;
    QProgressBar *progresso = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &dados_;
    estoque::TInventario regra_;
    std::vector<estoque::TLinhaInventario> linhas_;
    bool carregando_ = false;
    TBotaoBS *btnGerar = nullptr;
};

// The commands of the stock menu.
void MostrarDivergenciaEstoque(TDados &dados);
void RegularizarSaldoEstoque(TDados &dados, TDMEstoque &estoque);
