#pragma once
// The checkout's sale screen: header with the cash-state pill, the entry line with quantity,
// price and total, the product list that follows the typing, the sale's items and the totals
// card. Its rules live in TVendaVuk, TEntradaTelaVuk, TBuscaProdutoVuk and the screen rules of
// TelaVuk.h; this widget only shows them and forwards the keys.

#include "checkout/BuscaProdutoVuk.h"
#include "checkout/CancelaVuk.h"
#include "checkout/DeliveryVuk.h"
#include "checkout/FinalizaVuk.h"
#include "checkout/GuardasVuk.h"
#include "checkout/InatividadeVuk.h"
#include "checkout/EntradaTelaVuk.h"
#include "checkout/TelaVuk.h"
#include "checkout/VendaVuk.h"
#include "checkout/ComandosVuk.h"
#include "checkout/PassoUnidadeVuk.h"
#include "checkout/MapaTeclasVuk.h"

#include <QHash>

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QKeyEvent;
class QLabel;
class TMenuBS;
class QTabBar;
class QLineEdit;
class QTableWidget;
class QTimer;
class QPushButton;
class QBoxLayout;
class TDados;
class TDMEstoque;
class TPainelBS;

namespace vuk {

// The cash-state pill of the header: a white rounded pill, a dot in the state colour, the text.
class TPilulaStatus : public QWidget {
public:
    explicit TPilulaStatus(QWidget *parent = nullptr);
    void setText(const QString &t);
    QString text() const { return texto_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString texto_ = QStringLiteral("CAIXA FECHADO");
};

// The longest quantity and unit price the entry rows take.
void LimitarCamposDoItem(QLineEdit *qtd, QLineEdit *preco);

class TFrmVuk : public QWidget {
public:
    TFrmVuk(TDados &dados, TDMEstoque &estoque, QWidget *parent = nullptr);
    ~TFrmVuk() override;

    // Showing: the terminal's mode and pages, the cash state, the sale to resume.
    void Iniciar();
    // Enables or disables the sale fields with the cash state.
    void habilitacampos(bool habilitar);
    // Refreshes the items grid, the totals card and the header from the stored sale.
    void AtualizarTela();
    // The header's keyboard warning from the keyboard's lock state (hidden when unreadable).
    void AtualizarAvisoTeclado();

    // The closing form of the sale; answers whether the sale was finished.
    std::function<bool(int venda)> FecharVenda;
    // Opens the training address (the desktop's browser; tests replace it).
    std::function<bool(const QUrl &)> AbrirEndereco;
    // The updater's calls (do nothing by default).
    std::unique_ptr<IAtualizadorVuk> Atualizador = std::make_unique<IAtualizadorVuk>();

    // Finishing (F7), cancelling (F6), deleting the selected line (Del) and removing a line by
    // its barcode; the idle lock's tick.
    void btnFinalizaClick();
    void btnCancVendaClick();
    void btnDelItemClick();
    void btnRemoveProdutoClick();
    void TimerInatividadeTimer();
    // Change of mode by tab: counter, tables, delivery.
    void PageControl2Change(int aba);

    // The commands beside item entry (keys, footer buttons and the options menu, F1).
    void btnCaixaClick();
    void btnAvancadaClick();
    void btnImportarClick();
    void btnResumoClick();
    void btnSangriaClick();
    void btnEsperaClick();
    void F12_InserirItemClick();
    void btnDescontoClick();
    void AlterarPrecoItem();
    void btnTefClick();
    void btnImprimirPedidosClick();
    void btnImprimeItemClick();
    void btnAbrirMesaClick();
    void btnAtualizaMesaClick();
    void btnTransfMesaClick();
    void btnConsCliForClick();
    void btnVendedorClick();
    void btnEntregadorClick();
    void CadProdutoClick();
    // Runs a command as its key, footer button or menu entry does.
    void ExecutarComando(TComandoVuk c);

    // Forms of neighbouring parts of the checkout, joined by the program: the order and item
    // tickets, the advanced product search (answers the chosen description), the customer
    // picker (answers the customer's code, 0 none), the payment terminal's administration and
    // the card-payment service's transaction list, the product form for a new product.
    std::function<void(int venda)> ImprimirPedido;
    std::function<void(int venda, int item)> ImprimirItem;
    std::function<QString()> BuscaAvancada;
    std::function<int()> EscolherCliente;
    std::function<void()> TefAdministrativo;
    std::function<void()> ConsultaTransacoesCartao;
    std::function<void()> CadastrarProduto;
    // The supervisor's authorisation (the supervisor dialog; tests replace it).
    std::function<bool(const QString &motivo)> Autorizar;
    // The one-line input of the hold (tests replace it).
    std::function<bool(QString &identificacao)> PedirEspera;
    // Footer buttons by command.
    QHash<int, QWidget *> Rodape;

    TVendaVuk &Venda() { return *venda_; }
    TCancelaVuk &Cancela() { return *cancela_; }
    TFinalizaVuk &Finaliza() { return *finaliza_; }
    TInatividadeVuk &Inatividade() { return *inatividade_; }
    TEntradaTelaVuk &Entrada() { return *entrada_; }
    TBuscaProdutoVuk &Busca() { return *busca_; }
    TSituacaoCaixaVuk Situacao;
    TPaginasVuk Paginas;

    // Controls (named as the screen's code knows them).
    TPilulaStatus *lbl_StatusCaixa = nullptr;
    QPushButton *btnCaixa = nullptr, *cxButton_ajuda = nullptr, *btnRemoveProduto = nullptr;
    QTimer *TimerInatividade = nullptr;
    QTabBar *PageControl2 = nullptr;
    class TPainelMesas *pnRestaurante = nullptr;
    class TPainelDelivery *pnDelivery = nullptr;
    QLabel *lblTempoOcioso = nullptr, *lblRelogio = nullptr, *lb_dth = nullptr;
    QTimer *Timer1 = nullptr;
    QLineEdit *EdtProdutoP = nullptr, *edtQtdP = nullptr, *edtPrecoP = nullptr, *edtObs = nullptr;
    QLabel *lblTotalP = nullptr;
    QLabel *FAvisoTeclado = nullptr;   // "rotAvisoTeclado": Caps Lock / Num Lock warning
    QTableWidget *DBGridBuscaP = nullptr, *DBGridP = nullptr;
    QWidget *pnlCartaoTotais = nullptr, *PanelVuk = nullptr;
    QLabel *lb_subtt = nullptr, *lb_dec = nullptr, *lb_adc = nullptr, *DBText1 = nullptr, *FItensVenda = nullptr;
    QLabel *rotSubtotal = nullptr, *rotDesconto = nullptr, *rotAcrescimo = nullptr, *rotTotal = nullptr, *rotRS = nullptr;
    // The header's subtitle (terminal, operator, account) and the sale card: the sale's number,
    // its customer and its seller.
    QLabel *FCabSub = nullptr, *lb_CodVenda = nullptr, *lb_cliente = nullptr, *FVendedor = nullptr;
    QWidget *FCartaoVenda = nullptr;
    // The status texts (account, user, seller, clock); entry 2 shows as the sale card's seller.
    TStatusTextosVuk FStatusTexto;
    void DefinirStatusTexto(int indice, const QString &texto);
    void AtualizarVendedor();
    void AtualizarSubtituloCaixa();

    // ---- entry row and item bar of the counter page (FrmVukItem.cpp)
    void MaisUmaUnidadeClick();
    void MenosUmaUnidadeClick();
    void MontarLinhaEntrada();
    void AtualizarCamposModoRapido();
    void AtualizarCandidato();
    void MontarBarraItem();
    void AtualizarBarraItem();
    // The item under the grid's cursor (the last one when none is), VENDAS_DETALHE.CODIGO; 0 none.
    int ItemCorrente() const;
    QWidget *FCampoProduto = nullptr, *FCampoQtd = nullptr, *FCampoPreco = nullptr, *FCampoTotalItem = nullptr,
            *FCampoCandidato = nullptr, *FCampoObs = nullptr;
    QLabel *FRotProduto = nullptr, *FCandidatoInfo = nullptr, *FCandidatoPreco = nullptr;
    ::TPainelBS *FVisorTotalItem = nullptr, *FVisorCandidato = nullptr;
    class TBarraItemVuk *FBarraItem = nullptr;
    // Tables and delivery pages (FrmVukMesas.cpp): Ctrl+C registers or changes the sale's
    // customer; F12 goes to the page's product field; the person register form is the people
    // module's (until it is joined the command says it is not installed; 0 = a new person).
    void CtrlCClienteClick();
    QLineEdit *edtProdutoR = nullptr;
    QLineEdit *edtProdutoD = nullptr;
    static std::function<void(TDados &, int pessoa)> OnCadastroPessoa;
    TMesasVuk &Mesas() { return *mesas_; }
    TDeliveryVuk &Delivery() { return *delivery_; }
    // ---- the tables and delivery pages' own entry rows, item grids and search lists
    // (FrmVukLinhas.cpp). Every page goes through the same entry line: the fields below are
    // only where its text is read and shown.
    struct TLinhaPagina {
        QLineEdit *Produto = nullptr, *Qtd = nullptr, *Preco = nullptr, *Obs = nullptr;
        QLabel *Total = nullptr;
        QTableWidget *Itens = nullptr, *Busca = nullptr;
    };
    // The entry row, item grid and search list of the active page.
    TLinhaPagina LinhaAtiva() const;
    // Puts the focus on the active page's product field.
    void FocarEntrada();
    // The product row and the item row of the tables and delivery pages.
    void MontarLinhaItem(QWidget *linhaProduto, QWidget *linhaItem, QLabel *total, QLineEdit *preco, QLineEdit *qtd, QLineEdit *obs,
                         QLineEdit *produto, const QString &sufixo);
    QWidget *PanelRestaurante = nullptr, *PnCabecalhoR = nullptr, *FLinhaItemR = nullptr, *FLinhaProdD = nullptr, *FLinhaItemD = nullptr;
    QLineEdit *edtQtdR = nullptr, *edtPrecoR = nullptr, *edtOBSR = nullptr, *EdtQtdD = nullptr, *EdtPrecoD = nullptr, *edtObsD = nullptr;
    QLabel *lblTotalR = nullptr, *lblTotalD = nullptr;
    QTableWidget *DBGridR = nullptr, *DBGridD = nullptr, *DBGridBuscaR = nullptr, *DBGridBuscaD = nullptr;
    // ---- The keyboard: key handler, action list and options menu, all read from the key map
    // (MapaTeclasVuk.h).
    // The seller, remove-items and delete keys are allowed; the options menu reads it again
    // from the operator's cash session.
    bool FAcoesDoCaixaLiberadas = true;
    // The key handler. It sees every key of the screen before the focused control; true when
    // the key was taken (the action list's shortcuts first, then the key rows in order).
    bool FormKeyDown(QKeyEvent *k);
    // The application's key events pass here first (key preview); true when the key was taken.
    bool PreviaDeTecla(QObject *o, QEvent *e);
    // What the keys depend on, read from the screen as it is now.
    TEstadoTeclasVuk EstadoDasTeclas() const;
    // Runs before every command of a key, a button or the menu; true: the command was taken
    // here (tests record which command ran).
    std::function<bool(TComandoVuk)> OnComando;
    // F1 and its button: the options menu, not reopened within 300 ms of closing.
    void OpcoesClick();
    void MontarMenuOpcoes();
    TMenuBS *MenuOpcoes = nullptr;
    // The clock of the menu's reopening pause, in milliseconds (tests give their own).
    std::function<qint64()> RelogioMs;
    // The action list (Ctrl shortcuts with their captions) and the bottom bar's key captions.
    QList<QAction *> ActionList1;
    QHash<int, QLabel *> RotulosTeclas;
    void btnReimprimirClick();
    void actAbrirExecute();
    void actReceberExecute();
    void actBuscaExecute();
    void actClienteExecute();
    void CtrlCSelecionarCliente1Click();
    void CtrlPReimprimirPedido1Click();
    void CtrlShiftDDevolucao1Click();
    void AbrirDevolucaoRapida();
    void BtnSuprimentoClick();
    // The companion windows the program joins: the cash drawer of the NFC-e printer, the
    // reprint of a saved order, of an NFC-e, and the price check.
    std::function<void()> AbrirGaveta, ReimprimirPedido, ReimprimirNFCe, BuscaPreco;
    // Screens of registers built apart: the quick return window and the receivables screen.
    // Until the program installs them, a notice says the screen is not installed.
    static std::function<void(TDados &, QWidget *)> OnDevolucaoRapida;
    static std::function<void(TDados &, QWidget *)> OnReceber;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    // CONFIG.LINK_TREINAMENTO of the parameter row (empty when none).
    QString linkTreinamento() const;
    void montar();
    void aoDigitar(const QString &texto);
    void aoEnter();
    void mostrarLista(const QVector<TCandidatoVuk> &l);
    void mostrarLinha();
    void lerCamposDaLinha();
    void atualizarCartaoTotais(const db::Decimal &subtotal, const db::Decimal &desconto, const db::Decimal &acrescimo,
                               const db::Decimal &total, int itens);

    TDados &dados_;
    QString conta_; // the open cash account's name (subtitle)
    std::unique_ptr<TVendaVuk> venda_;
    // The terminal's scale (LER_PESO 'S'): switched on at each start of the screen, read by the
    // entry line for weighed products.
    std::unique_ptr<balanca::TBalanca> balanca_;
    // The refresh's two reads (items with their descriptions, header totals), kept prepared:
    // they run after every entry.
    std::unique_ptr<db::Query> itensTela_, totaisTela_;
    std::unique_ptr<TEntradaTelaVuk> entrada_;
    std::unique_ptr<TBuscaProdutoVuk> busca_;
    std::unique_ptr<TCancelaVuk> cancela_;
    std::unique_ptr<TFinalizaVuk> finaliza_;
    std::unique_ptr<TInatividadeVuk> inatividade_;
    TSaidaPrecoVuk saidaPreco_;
    std::unique_ptr<TMesasVuk> mesas_;
    std::unique_ptr<TGuardasVuk> guardas_;
    std::unique_ptr<TDeliveryVuk> delivery_;
    QVector<TPaginaVuk> abas_;
    QString modoTerminal_;
    void ajustarPainelEntrada();
    void montarComandos(QBoxLayout *raiz);
    bool linhaSelecionada(int &item, QString &descricao, db::Decimal &preco);
    void ajustarRodape();
    void inserirDoPreco();
    QTimer *timerBusca_ = nullptr;
    QTimer *timerRelogio_ = nullptr;
    bool escrevendo_ = false;
    bool caixaFechado_ = false;   // the till was just released: the screen closes without asking
    // ---- entry row and item bar (FrmVukItem.cpp)
    void iniciarLinhaEBarra(TDMEstoque &estoque);
    void passoUnidade(bool mais);
    std::unique_ptr<TPassoUnidadeVuk> passo_;
    QTimer *timerBarra_ = nullptr;
    void montarPaginasModo();     // tables and delivery pages (FrmVukMesas.cpp)
    void ajustarPaginasModo();    // after the mode is known: the delivery card, the item cells
    // ---- the pages' own entry rows (FrmVukLinhas.cpp)
    void montarLinhasModo();
    bool eventoLinhaModo(QObject *o, QEvent *e);
    void mostrarListaModo(QTableWidget *grade, const QVector<TCandidatoVuk> &l);
    int paginaBusca() const;
    void montarTeclas(QBoxLayout *raiz);
    void ajustarRotulosTeclas(const TComandosVuk &c);
    bool botaoAtivo(int comando) const;
    bool rotuloVisivel(TRotuloTeclaVuk r) const;
    qint64 FMenuFechadoEm = -1;
};

} // namespace vuk
