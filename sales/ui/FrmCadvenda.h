#pragma once
// "Pedido de Venda": the back office's sale order screen. The customer card (name with its
// drop-down list, document, salesperson, address), the entry line with quantity, price and item
// total, the items (or the product search in their place) and the observations, the totals card
// with discount and surcharge, and the footer (F2 Gravar, F3 Finalizar, F8 Produtos, F9 Pessoas,
// ESC Sair). Every rule is the order's (sales/VendaPedido.h); this screen shows it.

#include "sales/VendaPedido.h"

#include <QDialog>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class TBotaoBS;
class TDados;
class TDMEstoque;

class TfrmCadvenda : public QDialog {
    Q_OBJECT
public:
    TfrmCadvenda(TDados &dados, TDMEstoque &estoque, QWidget *parent = nullptr);
    ~TfrmCadvenda() override;

    // 0: a new order (continues the user's open order); 1: the caller opened a given order.
    int Tag = 0;
    // The customer name the caller opened the order with.
    QString vpessoa;

    pedido::TVendaPedido &Pedido() { return FPedido; }
    // Opens the order of that code when it carries that screen code.
    bool AbreVenda(int codigo, const QString &tela = pedido::TelaPedido());
    // The show routine: terminal, cash account, the order. False: the screen must not be shown
    // (no terminal row, or the clerk would not open the cash).
    bool Preparar();

    // Actions (also the keys and buttons).
    void Gravar();
    void Finalizar();
    void Sair();
    void Produtos();
    void Pessoas();
    void EnterNaLinha();
    void LancarItem();
    void ExcluirItemAtual();

    // The product register on a new product, the person register on a new person, the cash
    // opening (true when a cash account is open afterwards) and the closing form (true: finished).
    static std::function<void(TDados &, QWidget *)> OnNovoProduto;
    static std::function<void(TDados &, QWidget *)> OnNovaPessoa;
    static std::function<bool(TDados &, QWidget *)> OnAbrirCaixa;
    static std::function<bool(TDados &, int venda, QWidget *)> OnFechamento;

    QLineEdit *edtNumero = nullptr, *edtCliente = nullptr, *edtCnpj = nullptr, *edtCep = nullptr, *edtEndereco = nullptr,
              *edtNumeroEnd = nullptr, *edtBairro = nullptr, *edtCidade = nullptr, *edtUF = nullptr, *edtFone = nullptr;
    QComboBox *cbVendedor = nullptr;
    QListWidget *lstClientes = nullptr;
    QLineEdit *edtProduto = nullptr, *edtQtd = nullptr, *edtPreco = nullptr, *edtTotalItem = nullptr;
    QTabWidget *abas = nullptr;
    QStackedWidget *pilhaItens = nullptr;
    QTableWidget *grdItens = nullptr, *grdPesquisa = nullptr;
    QPlainTextEdit *memObs = nullptr;
    QLineEdit *edtSubtotal = nullptr, *edtPercDesc = nullptr, *edtDesconto = nullptr, *edtPercAcr = nullptr, *edtAcrescimo = nullptr,
              *edtTotal = nullptr;
    TBotaoBS *cxGravar = nullptr, *cxFinalizar = nullptr, *cxProdutos = nullptr, *cxPessoas = nullptr, *cxSair = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void reject() override;
    void closeEvent(QCloseEvent *e) override;

private:
    void montar();
    void mostrarCabecalho();
    void mostrarItens();
    void mostrarTotais();
    void mostrarPesquisa();
    void clientesDigitados(const QString &texto);
    void sairDoCliente();
    void linhaAlterada(const QString &texto);
    void mostrarPrecoDaLinha();
    void limparLinha();
    void lerTotais(QLineEdit *campo);
    const pedido::TProdutoPedido *produtoAtual() const;
    void falhou(const std::exception &e);

    TDados &FDados;
    pedido::TVendaPedido FPedido;
    std::vector<pedido::TClientePedido> FClientes;
    std::vector<pedido::TProdutoPedido> FResultado;
    bool FEscrevendo = false;  // the screen itself writes the entry line
    bool FPendente = false;    // a product was chosen and waits for its price
    bool FSaindo = false;
    bool FSemResultado = false;
};
