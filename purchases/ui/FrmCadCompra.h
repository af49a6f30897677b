#pragma once
// The purchase form (TfrmCadCompra, "Lançamento de Compras") for a purchase typed by hand or
// reviewed, and the payables form (TfrmCPParcela) its finishing opens. Rules in purchases/.

#include "purchases/ParcelasCompra.h"

#include "purchases/Compra.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QStandardItem;
class QStandardItemModel;
class TGradeBS;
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
    // Columns of the item grid; from CFOP on hidden until chosen in the grid's column settings
    // (right button on the grid).
    enum Coluna {
        cItem, cCodigo, cReferencia, cProduto, cGrade, cQtd, cPreco, cTotal, cPrVenda,
        cCfop, cCst, cBaseIcms, cAliqIcms, cVlIcms, cBaseSt, cVlSt, cAliqIpi, NColunas
    };
    // The grid's name in the column settings.
    static const QString GRID_ITENS_COMPRA;

    // compra 0: a new purchase typed by hand; it is stored when its first item is posted.
    TfrmCadCompra(TDados &dados, TDMEstoque &estoque, int compra, bool editavel, QWidget *parent = nullptr);
    ~TfrmCadCompra() override;

    // The data card.
    QLabel *lblNumero, *lblEmpresa, *lblUf, *lblCnpj;
    QComboBox *cbFornecedor;
    QLineEdit *edtNota, *edtChave, *edtModelo, *edtSerie;
    QDateEdit *dtEmissao, *dtEntrada;
    // The totals card: parameters and the sixteen totals.
    QCheckBox *chkGeraES, *chkGeraCP, *chkAjustaPV;
    QLineEdit *edtSubTotal, *edtBaseICMS, *edtValorICMS, *edtBaseIPI, *edtValorIPI, *edtBasePIS, *edtValorPIS, *edtFrete,
        *edtSeguro, *edtOutras, *edtBaseCofins, *edtDesconto, *edtValorCofins, *edtTotal, *edtValorST, *edtBaseST;
    // The items card.
    TGradeBS *grade;
    QStandardItemModel *modelo;
    QLabel *lblTotal, *lblSituacao;
    QPushButton *btnFinalizar, *btnProdutos, *btnPessoas, *btnSair;
    // The margin bar: "Margem de Lucro" %, "Aplicar a" the selected item or all, and the read-outs
    // of the current item "Valor Compra" + "Valor Margem" = "Valor Venda".
    QLineEdit *edtMargem;
    QRadioButton *rbItemSelecionado, *rbTodos;
    QPushButton *btnAplicarMargem;
    QLabel *lblValorCompra, *lblValorMargem, *lblValorVenda;

    int Compra() const { return compra_; }
    bool EhXml() const { return xml_; }
    // The supplier (PESSOA.CODIGO of a supplier); false when it is not one.
    bool DefinirFornecedor(int aCodigo);
    int Fornecedor() const;
    // Appends a row to type an item in (posting the row being typed first); its row, or -1 when
    // that post was refused or the purchase takes no new items.
    int NovoItem();
    // What the operator types in a cell (tests, and the grid's editor through the model).
    void Digitar(int linha, int coluna, const QString &texto);
    QString Texto(int linha, int coluna) const;
    // Posts the row being typed: the purchase is stored with it when new, else the item is added;
    // one transaction each. False when refused (the reason shown).
    bool GravarItemPendente();
    bool TemItemPendente() const { return pendente_ >= 0; }
    // "Aplicar Margem": Pr.Venda := Preço + Preço × margin / 100 on the chosen items.
    void AplicarMargem();
    void AtualizarLeituras();
    // Ctrl+Delete: removes the current item (its stock going out with it).
    void ExcluirItemAtual();
    // F3: posts the row being typed, then finishes the purchase (payables form when it
    // generates payables).
    bool Finalizar();
    // The column settings of the item grid ("Colunas da lista").
    void EscolherColunas();

    // Set by the program: the product form on a product (0: a new one), giving the code saved
    // (0: none); the product search for a typed text; the person form on a new supplier.
    static std::function<int(TDados &, TDMEstoque &, int produto)> OnCadastroProduto;
    static std::function<int(TDados &, const QString &texto)> OnPesquisarProduto;
    static std::function<int(TDados &)> OnCadastroPessoa;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void carregar();
    void encherFornecedores();
    void mostrarFornecedor();
    void celulaEditada(int linha, int coluna);
    void produtoDigitado(int linha);
    void gravarCabecalho();
    // A typed header total: shown in the Brazilian format; the freight, insurance, expenses,
    // discount and IPI work TOTAL out again; then the header is saved.
    void totalDigitado(QLineEdit *campo);
    TItemCompra itemDaLinha(int linha) const;
    db::Decimal decimalDe(int linha, int coluna) const;
    bool validarChave();
    void proximaColuna();
    void ajustarEdicao();
    TCabecalhoCompra cabecalho() const;
    void novoProduto();
    void novaPessoa();
    void abrirProdutoDoItem();
    QStandardItem *celula(int linha, int coluna) const;
    TDados &d_;
    TDMEstoque &estoque_;
    int compra_;
    bool editavel_;
    bool xml_ = false;
    bool carregando_ = false;
    bool finalizando_ = false;
    int pendente_ = -1;
    int codigoDigitado_ = -1; // the row whose product code waits to be looked up
    QString status_ = QStringLiteral("A");
};
