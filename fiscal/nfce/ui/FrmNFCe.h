#pragma once
// The back office's NFC-e screen: the receipts of the active company by situation and period, with
// counters, search and items, and every action on them (transmit, cancel, void, recover, print,
// e-mail, WhatsApp, list report, month close, technical details). A QWidget that lives in a tab.
// The rules are in fiscal/nfce (ListaNFCe, AcoesNFCe, FechamentoNFCe); this screen calls them.

#include "fiscal/nfce/AcoesNFCe.h"
#include "fiscal/nfce/FechamentoNFCe.h"
#include "fiscal/nfce/ListaNFCe.h"

#include <QDate>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QAbstractTableModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class TBotaoBS;
class TDados;
class TdmNFe;
class TDMEstoque;

namespace nfce {
class TComponenteNFCe;
class TServiceNFCe;
class TReenvioNFCe;
class TModeloListaNFCe;
}

class TfrmNFCe : public QWidget {
    Q_OBJECT
public:
    TfrmNFCe(TDados &dados, TdmNFe &dm, TDMEstoque &estoque, QWidget *parent = nullptr);
    ~TfrmNFCe() override;

    // Hooks the programs wire; each default does what the screen does alone.
    // The main window's home panel refresh when the screen closes (nothing without a main window).
    // "Visualizar": the receipt in a preview (tests replace the program's own preview window).
    static std::function<void(const dfe::DadosDanfe &, QWidget *pai)> OnVisualizarDanfe;
    static std::function<void()> OnAtualizarPainelInicial;
    // The main window's forced sweep of the retransmission queue; unset: the queue is not running.
    static std::function<void()> OnForcarVarredura;
    // The product form on an item's product; unset: a message says it is not installed yet.
    static std::function<void(int produto)> OnAbrirProduto;
    // The list PDF through the report template "ListadeNFCe"; unset: printed from the list report.
    static std::function<void(const QString &pdf, int empresa, const QDate &de, const QDate &ate)> OnGerarListaDeNFCe;
    // The NCM service: a trusted suggestion for a description, empty when there is none.
    static std::function<QString(const QString &descricao)> OnSugerirNCM;

    // Screen state, also for tests.
    nfce::TFiltroListaNFCe Filtro;
    bool PodeEditar = false;
    const nfce::TListaNFCe &Lista() const { return lista_; }
    const std::array<int, 8> &Contadores() const { return q_; }
    int LinhaSelecionada() const;
    void SelecionarLinha(int i);
    nfce::TAcoesNFCe &Acoes() { return *acoes_; }
    QString TextoContagem() const;

    void CarregarLista();
    void AtualizarContadores();
    void PintarCartoesSituacao();
    void CartaoSituacaoClicado(int indice);
    void ColunaClicada(int coluna);
    void DefinirPeriodo(const QDate &de, const QDate &ate);
    void DefinirPesquisa(const QString &texto);

    // Actions (also by their keys).
    void Transmitir();
    void Cancelar();
    void AbrirInutilizacao();
    void EnviarInutilizacao();
    void Recuperar();
    void Visualizar();
    void ImprimirNota();
    void Email();
    void WhatsApp();
    void RelatorioDaLista();
    void FecharMes();
    void GerarFechamento();
    void EnviarEmailFechamento();
    void DetalhesTecnicos();
    void RecuperarItens();
    void ConferirNCMsNoIBPT();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void MontarTela();
    void AplicarPermissoesDaTela();
    void LerSerieDoTerminal();
    void AtualizarFiltroTerminal();
    void LinhaMudou();
    void CarregarItens();
    void PrepararComponente();
    nfce::TServiceNFCe &ServicoNFCe();
    nfce::TReenvioNFCe &Reenvio();
    void CorrigirDivergentesSePedido();
    bool TeclaDeFuncao(int tecla, Qt::KeyboardModifiers mods);
    QString PastaPdf();

    TDados &d_;
    TdmNFe &dm_;
    TDMEstoque &estoque_;
    std::unique_ptr<nfce::TAcoesNFCe> acoes_;
    std::unique_ptr<nfce::TComponenteNFCe> componente_;
    std::unique_ptr<nfce::TServiceNFCe> servico_;
    std::unique_ptr<nfce::TReenvioNFCe> reenvio_;
    std::unique_ptr<nfce::TFechamentoMesNFCe> fechamento_;
    nfce::TListaNFCe lista_;
    nfce::TCursorListaNFCe cursor_;
    // Rows fetched per page of the list; a batch action fetches the rest.
    static constexpr int kPagina = 100;
    void BuscarMais(int quantos);
    std::array<int, 8> q_{};
    bool mostrado_ = false;

    std::array<QFrame *, 8> cartoes_{};
    std::array<QLabel *, 8> numeros_{}, rotulos_{};
    QLineEdit *edPesquisa = nullptr;
    QDateEdit *edPeriodoDe = nullptr, *edPeriodoAte = nullptr;
    QCheckBox *ckTerminal = nullptr;
    QTabWidget *abasPagina = nullptr;
    QTableView *gradeNotas = nullptr, *gradeItens = nullptr;
    nfce::TModeloListaNFCe *modelo_ = nullptr;
    QStandardItemModel *itens_ = nullptr;
    QLabel *lbContagem = nullptr, *lbTotal = nullptr, *lbChave = nullptr, *lbStatus = nullptr, *lbTentativas = nullptr,
           *lbUltima = nullptr, *lbMensagem = nullptr, *lbTotalNota = nullptr, *lbTotalItens = nullptr, *lbSubtitulo = nullptr;
    TBotaoBS *btTransmitir = nullptr, *btCancelar = nullptr, *btInutilizar = nullptr, *btImprimir = nullptr,
             *btWhatsApp = nullptr, *btEmail = nullptr, *btRecuperar = nullptr, *btRelatorio = nullptr,
             *btFecharMes = nullptr, *btFechar = nullptr;
    // The void panel and the month-close panel.
    QFrame *pnInutilizar = nullptr, *pnFechamento = nullptr;
    // The void panel's list of numbers left without a receipt.
    QLabel *lbAInutilizar = nullptr;
    void MostrarNumerosAInutilizar(bool preencher);
    QLineEdit *edAno = nullptr, *edModelo = nullptr, *edSerie = nullptr, *edInicial = nullptr, *edFinal = nullptr,
              *edJustificativa = nullptr;
    QComboBox *cbContador = nullptr;
    QLineEdit *edArquivo = nullptr, *edCaminho = nullptr;
    QProgressBar *progresso_ = nullptr;
};
