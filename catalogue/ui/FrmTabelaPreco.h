#pragma once
// Price tables: the register of tables, the products and prices of one table, and the panel of
// one product's price in every table (the product form hosts it on "Tab. Preço"). The rules are
// catalogue/TabelasPreco.h.

#include "catalogue/TabelasPreco.h"
#include "catalogue/ui/ApoioListas.h"

#include <QDialog>
#include <QFrame>

class QLabel;
class QLineEdit;
class QRadioButton;
class QCheckBox;
class QTableWidget;
class QWidget;
class TBotaoBS;
class TDados;

class TfrmTabelaPreco : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTabelaPreco(TDados &dados, QWidget *parent = nullptr);

    void Carregar();
    void Novo();
    void Alterar();
    void Gravar();
    void Cancelar();
    void Produtos();
    void Imprimir();
    bool Editando() const { return FEditando; }

    QLineEdit *FEdtLoc, *FEdtDescricao, *FEdtTaxa;
    QRadioButton *FRbPercentual, *FRbPrecos;
    QCheckBox *FChkAtiva;
    QLabel *FLblEfeito, *FLblRodape;
    QTableWidget *FGrid;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void reject() override;

private:
    void atualizarEfeito();
    void mostrarEdicao(bool sim);
    tabela_preco::TTabela *atual();
    TDados &FDados;
    tabela_preco::TTabelasPreco FRegras;
    std::vector<tabela_preco::TTabela> FTabelas;
    tabela_preco::TTabela FEdicao;
    bool FEditando = false;
    listas_ui::TDireitos FDireitos;
    QWidget *FPnEdicao;
    QLabel *FLblTaxa;
    TBotaoBS *FBtnNovo, *FBtnAlterar, *FBtnGravar, *FBtnCancelar, *FBtnProdutos, *FBtnImprimir, *FBtnSair;
};

class TfrmTabelaPrecoItens : public QDialog {
    Q_OBJECT
public:
    TfrmTabelaPrecoItens(TDados &dados, int tabela, const QString &descricao, QWidget *parent = nullptr);
    // Shows the products of a table modally; a code below 1 only warns.
    static void Abrir(TDados &dados, int aTabela, const QString &aDescricao, QWidget *parent = nullptr);

    void Buscar();
    void CarregarItens();
    void Incluir();
    void Retirar();
    void PreencherPrecos();
    // Writes the price typed in a row (leaving it).
    void GravarLinha(int linha);

    QLineEdit *FEdtBusca;
    QTableWidget *FGridProdutos, *FGridItens;
    QLabel *FLblResumo, *FLblAviso;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &FDados;
    tabela_preco::TTabelasPreco FRegras;
    int FTabela;
    QString FDescricaoTabela;
    std::vector<tabela_preco::TItem> FItens;
    bool FCarregando = false;
};

class TPainelPrecoPorTabela : public QFrame {
    Q_OBJECT
public:
    TPainelPrecoPorTabela(TDados &dados, QWidget *owner = nullptr);
    // The product's rows (a pending edit is confirmed first).
    void Carregar(int aProduto);
    // Writes a pending edit.
    void ConfirmarEdicao();
    QTableWidget *Grade() const { return FGrid; }
    const std::vector<tabela_preco::TLinhaPainel> &Linhas() const { return FLinhas; }

private:
    void aoEditar(int linha, int coluna);
    void preencher();
    TDados &FDados;
    tabela_preco::TTabelasPreco FRegras;
    QTableWidget *FGrid;
    std::vector<tabela_preco::TLinhaPainel> FLinhas;
    int FProduto = 0;
    QLabel *FLblVazio;
    bool FCarregando = false;
};
