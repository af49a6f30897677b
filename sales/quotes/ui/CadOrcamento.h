#pragma once
// The quotation entry "Lançamento de Orçamento": the header with its state pill, the customer
// card with the customer look-up, the items (search by code or part of the description, the
// barcode line, quantity and price edited in the grid), the remarks, the totals line with the
// discount, and the footer (F2 Gravar, F3 Finalizar, F8 Produtos, F9 Pessoas, ESC Sair).

#include "sales/quotes/Orcamento.h"

#include <QDialog>

#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;
class TBotaoBS;
class TDados;
class TPainelBS;

class TfrmCadOrcamento : public QDialog {
    Q_OBJECT
public:
    enum class TModo { Novo, Alterar, Visualizar };
    // Novo creates the quotation (codigo ignored); Alterar and Visualizar open `codigo`.
    TfrmCadOrcamento(TDados &dados, TModo modo, int codigo, QWidget *parent = nullptr);

    orcamento::TOrcamento &Orcamento() { return FOrc; }
    bool SomenteLeitura = false;
    QString vpessoa;

    // Actions (also the keys and buttons).
    void Gravar();
    void Finalizar();
    void Sair();
    void Produtos();
    void Pessoas();
    void AdicionarProdutoPesquisado();
    void LinhaCodigoBarras();
    void ExcluirItemAtual();
    void SairDescontoPercentual();
    void SairDescontoValor();
    void SairCliente();

    // The product register (0: a new product) and the person register on a new person; the
    // rights to them (false hides F8 / F9 and makes their keys do nothing).
    static std::function<void(TDados &, int produto, QWidget *)> OnAbrirProduto;
    static std::function<void(TDados &, QWidget *)> OnNovaPessoa;
    static std::function<bool(TDados &)> PodeProdutos;
    static std::function<bool(TDados &)> PodePessoas;

    QLineEdit *edtCliente = nullptr, *edtCnpj = nullptr, *edtFone = nullptr, *edtCelular = nullptr, *edtEndereco = nullptr,
              *edtNumero = nullptr, *edtBairro = nullptr, *edtCep = nullptr, *edtCidade = nullptr, *edtFormaPagamento = nullptr,
              *edtValidade = nullptr, *edtPesquisa = nullptr, *edtCodigoBarras = nullptr, *edtPercentual = nullptr, *edtDesconto = nullptr;
    QComboBox *cbUF = nullptr, *cbVendedor = nullptr;
    QListWidget *lstClientes = nullptr, *lstProdutos = nullptr;
    QTableWidget *grdItens = nullptr;
    QPlainTextEdit *memObs = nullptr;
    QLabel *lbSubtotal = nullptr, *lbTotal = nullptr, *lbPastilha = nullptr, *lbCodigo = nullptr, *lbData = nullptr;
    TBotaoBS *cxGravar = nullptr, *cxFinalizar = nullptr, *cxProdutos = nullptr, *cxPessoas = nullptr, *cxSair = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void reject() override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void montar();
    void disporCliente();
    void mostrarCabecalho();
    void mostrarItens();
    void mostrarTotais();
    void pintarPastilha();
    void lerCabecalho();
    bool guardarCabecalho();   // stores a pending header change; false on a failure (shown)
    void filtrarClientes(const QString &texto);
    void filtrarProdutos(const QString &texto);
    void itemEditado(int linha, int coluna);
    void abrirProdutoDoItem();
    bool executar(const std::function<void()> &f);

    TDados &FDados;
    orcamento::TOrcamento FOrc;
    TModo FModo;
    bool FMostrando = false;
    bool FFechando = false;
    TPainelBS *FCartaoCliente = nullptr;
    std::vector<std::pair<QLabel *, QWidget *>> FCamposCliente;
    std::vector<std::array<int, 3>> FPosicoes;   // row, column, span
    std::vector<orcamento::TClienteOrcamento> FClientes;
    std::vector<orcamento::TProdutoOrcamento> FProdutos;
};
