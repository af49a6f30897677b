#pragma once
// The stock screens of the back office: the stock adjustment list and entry (TfrmAcerta, Tag 1
// real balance, Tag 2 fiscal), the adjustment by group or brand (TFrmAcertaGrupo) and the
// product history report (TfrmHistoricoProduto). Widgets over the rules of catalogue/.

#include "catalogue/AjusteEstoque.h"
#include "catalogue/MovimentoEstoque.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class TBotaoBS;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class TDados;
class TDMEstoque;

// A read-only list grid of these screens: whole rows, alternating shades.
QTableWidget *NovaTabelaEstoque(QWidget *pai, const QStringList &titulos);

class TfrmAcerta : public QDialog {
    Q_OBJECT
public:
    // tag 1: real balance; 2: fiscal. aMenu: the rights key of the item that opened it.
    TfrmAcerta(TDados &dados, TDMEstoque &estoque, int tag, const QString &aMenu, QWidget *parent = nullptr);

    bool cOutraTela = false;
    // The list of the period with the search.
    void CarregarLista();
    // "F2 | Novo": the entry page on a new adjustment (only with the INCLUIR right).
    bool NovoAjuste();
    // Puts the product of that code into the entry.
    void Localiza_prodC(int codigo);
    // "F5 | Gravar" on the entry page.
    bool Gravar();
    // Ctrl+Delete on the list: the selected adjustment, asked and with the EXCLUIR right.
    void ExcluirSelecionado();
    void Imprimir();

    // For tests and the group screen.
    QLineEdit *edtQuantidade = nullptr;
    QComboBox *cbMotivo = nullptr;
    QRadioButton *rbEntrada = nullptr;
    QRadioButton *rbSaida = nullptr;
    QCheckBox *chkContado = nullptr;
    QTableWidget *lista = nullptr;
    QTableWidget *grade = nullptr;
    QLineEdit *edtBusca = nullptr;
    QStackedWidget *paginas = nullptr;
    TBotaoBS *btnNovo = nullptr;
    int ultimoGravado() const { return ultimo_; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    estoque::TFiltroAjustes filtro() const;
    void produtoEscolhido(int codigo);
    void contadoMudou();
    void mostrarResposta(const estoque::TResposta &r);
    void escolherColuna(int coluna);

    TDados &dados_;
    estoque::TMovimentoPorMao mov_;
    estoque::TAjusteEstoque regra_;
    int tag_;
    int produto_ = 0;
    int coluna_ = 0;
    bool descendente_ = false;
    int ultimo_ = 0;
    QDateEdit *dtInicio = nullptr, *dtFim = nullptr;
    QLineEdit *edtCodigo = nullptr, *edtBarra = nullptr, *edtReferencia = nullptr;
    QComboBox *cbProduto = nullptr;
    QLabel *lbSaldo = nullptr, *lbQtd = nullptr, *lbTotalGrade = nullptr, *lbBusca = nullptr, *lbCodigo = nullptr;
    QWidget *painelGrade = nullptr;
};

class TFrmAcertaGrupo : public QDialog {
    Q_OBJECT
public:
    TFrmAcertaGrupo(TDados &dados, TDMEstoque &estoque, QWidget *parent = nullptr);
    void Pesquisar();
    // Opens the adjustment screen on a new real adjustment of the selected product.
    void AbrirAjuste();

    QComboBox *cbGrupo = nullptr, *cbMarca = nullptr, *cbStatus = nullptr, *cbEstoque = nullptr;
    QTableWidget *lista = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &dados_;
    TDMEstoque &estoque_;
};

class TfrmHistoricoProduto : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHistoricoProduto(TDados &dados, QWidget *parent = nullptr);
    // "F4 | Imprimir": the history of the chosen product (or all) in the preview.
    void Imprimir();

    QComboBox *cbCodigo = nullptr, *cbRef = nullptr, *cbProduto = nullptr;
    QCheckBox *chkPeriodo = nullptr;
    QDateEdit *MaskInicio = nullptr, *MaskFim = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void escolher(int codigo);
    TDados &dados_;
    bool mudando_ = false;
};
