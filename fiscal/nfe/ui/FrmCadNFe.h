#pragma once
// The NF-e editor: one note of model 55 written, saved, transmitted, mirrored and printed. A modal
// dialog over the note class (fiscal/nfe/NotaNFe.h); its rules without a screen are in
// fiscal/nfe/EditorNFe.h and the prints in fiscal/nfe/ImpressaoNFe.h.
//
// Callers create it, call Abrir(code) (0 opens a new note), show it modally and read SITUACAO of
// the note afterwards.

#include "fiscal/nfe/EditorNFe.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTabBar;
class QTableWidget;
class QWidget;
class TBotaoBS;
class TDados;
class TDMEstoque;
class TdmNFe;

namespace nfe { class TNotaNFe; class TImpressaoNFe; class TEntradaItemNFe; }
namespace relatorio { class TRelatorio; }

class TfrmCadNFe : public QDialog {
    Q_OBJECT
public:
    TfrmCadNFe(TDados &dados, TdmNFe &fiscal, TDMEstoque &estoque, QWidget *parent = nullptr);
    ~TfrmCadNFe() override;

    // Opens the note of that code (0: a new note, saved at once so that it has its code).
    void Abrir(int codigo);
    int CodigoNota() const;
    QString Situacao() const;

    // The checkout program's copy: import, carrier register and carrier list answer "Somente via Orvalen!".
    static bool ModoCheckout;
    // Filled by other parts of the system; unset, their buttons say the screen is not available.
    static std::function<void(TfrmCadNFe &)> OnImportar;         // F6: items of an order, a quote or an XML
    static std::function<void(TfrmCadNFe &)> OnGerarParcelas;    // "Gerar parcelas"
    static std::function<void(TfrmCadNFe &)> OnBoletos;          // "Boletos"
    static std::function<void(TDados &, int pessoa)> OnCadastroPessoa;   // F9 (0: a new person)
    static std::function<void(TDados &, int produto)> OnCadastroProduto; // double click on an item
    static std::function<void(TfrmCadNFe &)> OnEnviaEmail;       // the e-mail form of the authorised note
    // How a DANFE is shown (the program's preview); unset, printed on the default printer.
    static std::function<void(const relatorio::TRelatorio &, int copias, const QString &titulo, QWidget *pai)> OnMostrarDanfe;

    // Actions (also for tests)
    bool Gravar();
    void Transmitir();
    void Espelho();
    void MostraEscolhaImpressao();
    void FechaEscolhaImpressao();
    void ImprimirNormal();
    void ImprimirSimplificado();
    void Importar();
    void Pessoas();
    void CadastroTransportadora();
    void ListaTransportadoras();
    void ProcurarCliente();
    void AplicaCliente(int codigo);
    void EnviaEmailNFe();
    // The entry line
    void EntradaMudou();
    void EntradaEnter();
    void LancarItem();
    void ExcluirItem(int linha);

    void AtualizaBotoes();
    void AtualizaPastilha();
    void MarcaAlterada();
    void Recarregar();

    std::unique_ptr<nfe::TNotaNFe> nota;
    std::unique_ptr<nfe::TImpressaoNFe> impressao;
    std::unique_ptr<nfe::TEntradaItemNFe> entrada;
    bool FPrecisaGravar = false;
    bool FOcupado = false;
    std::optional<QTime> FGravadaAs;

    TBotaoBS *cxGravar = nullptr, *cxImportar = nullptr, *cxTransmitir = nullptr, *CXexpelho = nullptr, *cxImprimir = nullptr,
             *cxPessoas = nullptr, *cxTransp = nullptr, *cxSair = nullptr;
    QLabel *lblPastilha = nullptr, *lblChave = nullptr, *lblTotal = nullptr, *lblItens = nullptr, *lblTotalItem = nullptr;
    QLineEdit *edtNumero = nullptr, *edtSerie = nullptr, *edtCodCliente = nullptr, *edtCliente = nullptr, *edtUF = nullptr,
              *edtDocCliente = nullptr, *edtCFOP = nullptr, *edtPedido = nullptr;
    QCheckBox *chkConsumidor = nullptr;
    QComboBox *cbNatureza = nullptr, *cbFinalidade = nullptr, *cbMovimento = nullptr, *cbFormaPag = nullptr, *cbMeioPag = nullptr,
              *cbFrete = nullptr, *cbTransportadora = nullptr;
    QDateEdit *dtEmissao = nullptr, *dtSaida = nullptr;
    QLineEdit *edtProduto = nullptr, *edtQtd = nullptr, *edtPreco = nullptr;
    QTableWidget *grdItens = nullptr, *grdPesquisa = nullptr, *grdParcelas = nullptr;
    QTabBar *abaItens = nullptr, *abaDocumento = nullptr;
    QStackedWidget *pagItens = nullptr, *pagDocumento = nullptr;
    QFrame *FCartaoImp = nullptr;
    QWidget *Panel3 = nullptr, *Panel5 = nullptr;
    QLineEdit *edtFrete = nullptr, *edtSeguro = nullptr, *edtOutras = nullptr, *edtDesconto = nullptr, *edtDescontoPerc = nullptr;
    QLineEdit *edtPlaca = nullptr, *edtUFPlaca = nullptr, *edtCodTransp = nullptr, *edtReferencia = nullptr, *edtMotivo = nullptr;
    QLineEdit *edtEspecie = nullptr, *edtMarca = nullptr, *edtQVol = nullptr, *edtPesoL = nullptr, *edtPesoB = nullptr;
    QPlainTextEdit *memFisco = nullptr, *memContribuinte = nullptr;
    QList<QPair<QLabel *, QString>> FTotais;   // total labels and their columns
    QList<QPair<QLineEdit *, QString>> FImpostos; // item tax fields and their columns
    QComboBox *cbOrigem = nullptr;                // the item's goods origin (0 to 8)
    // Card data of the payment page (header columns).
    QComboBox *cbIntegracao = nullptr, *cbBandeira = nullptr;
    QLineEdit *edtCnpjCartao = nullptr, *edtAutorizacao = nullptr, *edtTerminal = nullptr, *edtCnpjPag = nullptr;
    QLabel *lblTotalPagamento = nullptr, *lblTotalParcelas = nullptr;
    // "Salvar alterações" of the item-taxes page: posts the item (taxes recomputed, header
    // totalled) and goes back to the items; false when the post was refused.
    bool SalvarImpostosItem();
    // The help icons: the question put to the help assistant, its answer shown.
    void PerguntaAssistente(const QString &texto);
    QString pergunta; // the last question put to the assistant
    // Sets a column of the current item, putting it in edit (only in an open note).
    void DefinirNoItem(const QString &campo, const QVariant &valor);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    void montar();
    QWidget *montarCabecalhoNota();
    QWidget *montarItens();
    QWidget *montarDocumento();
    void montarRodape(QWidget *base);
    void carregarListas();
    void carregarCampos(bool releCliente = true);
    // The grid from the item rows; rows before `aPartirDe` that still show their item are kept.
    void carregarItens(int aPartirDe = 0);
    // After an item was launched: the note as it stands in memory (the launch posted the item and
    // the header totals), without reading the note again; the new rows only added to the grid.
    void mostrarItemLancado();
    void carregarParcelas();
    void mostrarImpostosDoItem();
    void travarPorSituacao();
    void definir(const QString &campo, const QVariant &valor);
    void ligar(QLineEdit *e, const QString &campo, bool decimal = false);
    void pesquisarProdutos();
    void mostrarProdutoDaLista(int linha);
    void limparEntrada();
    void recalcularTotalItem();
    bool confirmarSaida();
    void falha(const QString &operacao, const std::exception &e);

    TDados &d_;
    TdmNFe &fiscal_;
    TDMEstoque &estoque_;
    std::optional<nfe::TProdutoEntrada> produto_;
    bool carregando_ = false;
    bool fechando_ = false;
    QString ufEmpresa_;
    int clienteMostrado_ = -1; // the customer whose name and document the header shows
};
