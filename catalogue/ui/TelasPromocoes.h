#pragma once
// "Promoções" (a tab of the main window: the list and the editor of the company's promotions
// with their products) and "Ajusta Preço" (a modal grid of the company's active products whose
// costs, margin and price are edited in place).

#include "catalogue/AjustePreco.h"
#include "catalogue/Promocoes.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;
class TDados;

class TFrmPromocoes : public QWidget {
    Q_OBJECT
public:
    explicit TFrmPromocoes(TDados &dados, QWidget *parent = nullptr);

    void Recarregar();
    void Novo();
    void Alterar();
    void Pesquisar();
    void Salvar();
    void Cancelar();
    void Deletar();
    // Toggles the mark of a product row.
    void Marcar(int linha);

    QLineEdit *edtFiltro, *edtDescricao, *edtBusca, *edtPercVarejo, *edtPercAtacado, *edtQtdAtacado;
    QCheckBox *chkAtiva;
    QDateEdit *dtInicio, *dtFim;
    QComboBox *cbGrupo, *cbMarca;
    QTableWidget *gridPromocoes, *gridProdutos;
    QStackedWidget *paginas;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void mostrarProdutos();
    bool lerEditor();
    TDados &d_;
    promocoes::TPromocoes regras_;
    std::vector<promocoes::TPromocao> lista_;
    promocoes::TPromocao atual_;
    std::vector<promocoes::TProdutoPromocao> produtos_;
    bool produtosAbertos_ = false;
    QLabel *lblCodigo_;
};

class TFrmAjustaPreco : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAjustaPreco(TDados &dados, QWidget *parent = nullptr);
    void Recarregar();
    void OrdenarPor(int coluna);

    QLineEdit *edtBusca;
    QTableWidget *grid;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void editou(int linha, int coluna);
    void mostrarLinha(int linha);
    TDados &d_;
    ajuste_preco::TAjustePreco regras_;
    std::vector<ajuste_preco::TLinha> linhas_;
    int coluna_ = 0;
    bool editar_ = true;
    bool carregando_ = false;
    QLabel *lblGrupo_;
};
