/*
 * Declares the production window, which keeps in memory the rows and products last read through
 * fab_ and redraws from them. CarregarProdutos and CarregarLista refresh these copies after every
 * write.
 */
#pragma once
// "Fabricar Produto" (TfrmFabricar): productions of composed products of a period; a new
// production moves the product and its components, a deletion reverses them.

#include "catalogue/Fabricacao.h"

#include <QDialog>

class QDateEdit;
class QLabel;
class QLineEdit;
class QTableWidget;
class TBotaoBS;
class TDados;
class TDMEstoque;

class TfrmFabricar : public QDialog {
    Q_OBJECT
public:
    TfrmFabricar(TDados &dados, TDMEstoque &estoque, const QString &aMenu, QWidget *parent = nullptr);

    void CarregarLista();
    void Incluir();
    void ExcluirSelecionada();
    void Imprimir();
    void ColunaDeBusca(int coluna);
    void CarregarProdutos();

    QLineEdit *edtBusca = nullptr, *edtProduto = nullptr, *edtQuantidade = nullptr, *edtNfe = nullptr;
    QDateEdit *dtInicio = nullptr, *dtFim = nullptr;
    QTableWidget *tbLista = nullptr;
    QLabel *lbBusca = nullptr, *lbProduto = nullptr;
    TBotaoBS *btnIncluir = nullptr, *btnExcluir = nullptr;
    bool PodeEditar() const { return editar_; }

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    // Gives 0 when the text matches no product of produtos_, so CarregarProdutos must have run
    // first.
    int produtoEscolhido() const;

    TDados &dados_;
    estoque::TFabricacao fab_;
    // Same order as the table rows: the current row is used as an index into it.
    QList<estoque::TProducao> lista_;
    QList<estoque::TProdutoFabricado> produtos_;
    // Starting on Data makes the constructor's first ColunaDeBusca(0) count as a repeated click.
    estoque::TBuscaFabrica coluna_ = estoque::TBuscaFabrica::Data;
    bool desc_ = false, porParte_ = false, editar_ = false;
};
