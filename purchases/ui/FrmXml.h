#pragma once
// The goods-entry screen (TFrmXml, "Importar XML"): reads a supplier's NF-e into the user's
// staging, shows each item with its link, packaging factor, cost and proposed price, links,
// unlinks and registers products, and finishes the entry into a purchase, then opens the purchase
// form on it. Rules in purchases/EntradaXml; every message through the dialog service.

#include "purchases/EntradaXml.h"

#include <QDialog>
#include <functional>
#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class TDados;
class TGradeBS;
class TDMEstoque;

class TFrmXml : public QDialog {
    Q_OBJECT
public:
    TFrmXml(TDados &dados, TDMEstoque &estoque, QWidget *parent = nullptr);
    ~TFrmXml() override;

    // The grid's columns.
    enum Coluna {
        cCodigo = 0, cDescricao, cGrupo, cEmb, cUnid, cTotal, cUn, cCustoNota, cEnc, cCustoFinal, cCustoAtual, cLucro, cVendaNovo,
        cVendaAtual, cCfop, NColunas
    };

    QLabel *lblItens, *lblSemVinculo, *lblTotalNota, *lblVinculado;
    QLabel *lblNota, *lblSerie, *lblModelo, *lblEmissao, *lblCodFornecedor, *lblFornecedor, *lblCnpj, *lblUf, *lblChave;
    QDateEdit *edtEntrada;
    QComboBox *cbCfop;
    // The items (the kit's grid over the staging rows; group and unit are drop-downs) and, below,
    // the tabs "Detalhes Itens - Fornecedor" (what the supplier sent) and "Totais".
    TGradeBS *grade;
    QStandardItemModel *modelo;
    TGradeBS *gradeDetalhe;
    QStandardItemModel *modeloDetalhe;
    QTabWidget *abas;
    // "Totais": SubTotal, Frete, Seguro, Despesas, Desconto, Total, then base and value of ICMS,
    // ST, IPI, PIS and Cofins, in that order.
    QList<QLabel *> lblTotais;
    // The cell's text as shown (a group or unit shown by its name) and the row's background.
    QString Texto(int linha, int coluna) const;
    QColor Fundo(int linha) const;
    void IrPara(int linha, int coluna);
    // Types a value into a cell as the operator would (a group or unit by its code).
    void Digitar(int linha, int coluna, const QString &valor);
    QPushButton *btnImportar, *btnFinalizar, *btnCadastrar, *btnCadastrarTodos, *btnPesquisar, *btnGrupo, *btnDesvincular,
        *btnDesvincularTodos, *btnFechar;
    // A note handed over by the caller (the recipient manifest): read when the screen shows.
    bool JaLeuXml = false;
    bool ImportarAoAbrir = false;
    QByteArray XmlEntregue;

    entrada_xml::TEntradaXml &Regras() { return *regras_; }
    int LinhaAtual() const;
    void Recarregar();
    void AtualizaResumo();
    // F2 · Buscar XML.
    void Importar();
    void Finalizar();
    void Cadastrar();
    void CadastrarTodos();
    bool EmpresaProntaParaCadastrar();
    void Pesquisar();
    void Desvincular();
    void DesvincularTodos();
    void CopiarCfop();
    void AbrirCadastroDoProduto();
    // The variant row of a product that keeps variants (the kit's picker), 0 when none.
    int EscolherGrade(int produto);
    // The row's colour (closed package, bonus bundle, deduced factor) and text colour.
    static QString CorDaLinha(bool embalagem, bool lote, bool fatorDeduzido);

    // Tests answer the file dialog; empty: cancelled.
    static std::function<QString()> OnEscolherArquivo;
    // The purchase form on the new purchase (tests replace it).
    static std::function<void(TDados &, TDMEstoque &, int compra, const db::Decimal &margem, QWidget *dono)> OnAbrirCompra;
    // The product search: the code chosen (0 none), its group and price.
    static std::function<int(TDados &, const QString &texto, int &grupo, db::Decimal &preco)> OnPesquisarProduto;
    // The product register shown for a new product (values prefilled) or an existing one
    // (codigo > 0); the code saved, 0 when closed unsaved.
    static std::function<int(TDados &, TDMEstoque &, const QVariantHash &valores, int codigo)> OnCadastroProduto;
    // The group register.
    static std::function<void(TDados &)> OnCadastroGrupo;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void lerArquivo(const QByteArray &xml);
    void posLeitura(const entrada_xml::TResultadoLeitura &r);
    void perguntarDescricoes();
    void celulaEditada(int linha, int coluna);
    void encherListas();
    void ajustarColunas();
    void mostrarTotais(const entrada_xml::TCabecalhoXml &h);
    void linhaMudou();
    void encherCfops();
    TDados &d_;
    TDMEstoque &estoque_;
    std::unique_ptr<entrada_xml::TEntradaXml> regras_;
    std::vector<entrada_xml::TLinhaXml> linhas_;
    bool carregando_ = false;
    bool aberta_ = false;
};
