#pragma once
// The customer running account: the list screen (TfrmFichaCliente, a tab of the back office)
// with its kind cards, period and footer balance, and the two windows that write an entry by
// hand, the debit (TfrmCadFichaCliente) and the receipt (TfrmCadFichaClieR). The rules are in
// finance/FichaCliente.h; every question goes through TDialogo.

#include "core/access/DireitosTela.h"
#include "finance/FichaCliente.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TCartoesStatus;
class TDados;

// The debit window ("Cadastro de Ficha de Clientes").
class TfrmCadFichaCliente : public QDialog {
    Q_OBJECT
public:
    TfrmCadFichaCliente(TDados &dados, const financeiro::LancamentoFicha &l, QWidget *parent = nullptr);
    QLineEdit *edtCodigo, *edtHistorico, *edtValor;
    QDateEdit *dtEmissao;
    QComboBox *cbCliente;
    QPushButton *btnSalvar, *btnSair;
    bool Salvar();
    int Gravado() const { return gravado_; }

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &d_;
    financeiro::LancamentoFicha l_;
    int gravado_ = 0;
};

// The receipt window ("Receber Ficha de Clientes").
class TfrmCadFichaClieR : public QDialog {
    Q_OBJECT
public:
    TfrmCadFichaClieR(TDados &dados, const financeiro::LancamentoFicha &l, QWidget *parent = nullptr);
    QLineEdit *edtCodigo, *edtEmissao, *edtValor, *edtCheque, *edtHistorico;
    QComboBox *cbCliente, *cbPlano, *cbConta, *cbForma;
    QPushButton *btnSalvar, *btnSair;
    bool Salvar();
    int Gravado() const { return gravado_; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void carregarListas();
    TDados &d_;
    financeiro::LancamentoFicha l_;
    int gravado_ = 0;
};

namespace db { class QueryModel; }

class TfrmFichaCliente : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFichaCliente(TDados &dados, QWidget *parent = nullptr);
    TCartoesStatus *Cartoes;
    QLineEdit *edtLoc;
    QDateEdit *FDe, *FAte;
    QLabel *lblPeriodo;
    QTableWidget *grade;
    QLabel *FLbContagem, *FLbAnterior, *FLbEntrada, *FLbSaida, *FLbSaldo, *FLbTitSaldo;
    QPushButton *FBtNovo, *FBtAlterar, *FBtExcluir, *FBtReceber, *FBtImprimir, *FBtAtualizar, *FBtSair, *FBtFiltrar;
    TDireitosTela Direitos;
    int idx = financeiro::cfCodigo;
    financeiro::TotaisFicha Totais;

    void Localiza();
    void EscolherColuna(int coluna);
    void Novo(bool recebimento);
    void Alterar();
    void Excluir();
    void Imprimir();
    void Atualizar();
    int CodigoAtual() const;
    void SelecionarCodigo(int codigo);
    financeiro::FiltroFicha FiltroAtual() const;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void lerDireitos();
    // Moves the rows read so far by `paginas_` into the grid; `maisUma` asks for the next page.
    void AcrescentarLinhas(bool maisUma);
    TDados &d_;
    bool porParte_ = false;
    // The list's rows, read a page at a time: the grid shows the first page at once and asks
    // for the next one as it is scrolled to its end.
    db::QueryModel *paginas_ = nullptr;
};
