#pragma once
// The back office's NF-e list (model 55): the notes of the active company by situation card,
// period, customer and search column, with their items, and the actions on them: new note and
// altering through the editor, cancellation or deletion, correction letter, voiding numbers,
// recovery, printing and e-mail. A QWidget that lives in a tab. The rules are in
// fiscal/nfe/lista (ListaNFe, EventosNFe, FaturaNFe); this screen calls them.

#include "fiscal/nfe/lista/AcoesNFe.h"
#include "fiscal/nfe/lista/EventosNFe.h"
#include "fiscal/nfe/lista/FechamentoNFe.h"
#include "fiscal/nfe/lista/ListaNFe.h"

#include "core/access/DireitosTela.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class TFrmEmail;
class QStackedWidget;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QVBoxLayout;
class TBotaoBS;
class TRodapeBS;
class TCartoesSituacao;
class TDados;
class TdmNFe;
class TDMEstoque;

namespace nfe { class TModeloListaNFe; }

class TfrmConsNFe : public QWidget {
    Q_OBJECT
public:
    TfrmConsNFe(TDados &dados, TdmNFe &dm, TDMEstoque &estoque, QWidget *parent = nullptr);
    ~TfrmConsNFe() override;

    // Hooks the program wires; unset, each says the screen is not in this version.
    // The NF-e editor on a note (its code), shown modally; Tag 10 when altering.
    static std::function<void(int codigo, int tag, QWidget *pai)> OnAbrirEditor;
    // How a DANFE is shown to be printed; unset, the report layer's preview.
    static std::function<void(const relatorio::TRelatorio &rel, int copias, const QString &titulo, QWidget *pai)> OnMostrarDanfe;
    // The e-mail form shown modally (tests press its send instead).
    static std::function<void(TFrmEmail &form)> OnExibirEmail;
    // The save dialog of "Salvar XML..." (title, proposed path): the chosen path, empty to give up.
    static std::function<QString(QWidget *pai, const QString &titulo, const QString &proposto)> OnEscolherArquivoXml;
    // Opens a folder in the desktop's file manager.
    static std::function<void(const QString &pasta)> OnAbrirPasta;
    // Shows the HTML report written to that file.
    static std::function<void(const QString &arquivo, const QString &titulo)> OnExibirRelatorio;
    // The customer and supplier picker: the code chosen (0: none).
    static std::function<int(QWidget *pai)> OnEscolherCliente;
    // The main window's home panel refresh when the screen closes.
    static std::function<void()> OnAtualizarPainelInicial;

    // Screen state, also for tests.
    nfe::TFiltroListaNFe Filtro;
    TDireitosTela Direitos;
    const std::vector<nfe::TLinhaNFe> &Linhas() const { return linhas_; }
    const std::array<int, 7> &Contadores() const { return contadores_; }
    db::Decimal TTotal() const { return total_; }
    int LinhaSelecionada() const;
    void SelecionarLinha(int i);
    const nfe::TLinhaNFe *NotaSelecionada() const;
    nfe::TEventosNFe &Eventos() { return *eventos_; }
    TBotaoBS *Botao(const QString &nome) const;

    void FiltraNotas(int codigoAlvo = 0);
    // After the editor: the card of the note's state now, and its row selected.
    void MostrarNota(int codigo);
    void ContaPorSituacao();
    void AjustaBotoes();
    void EscolherCartao(int indice);
    void DefineOrdem(int coluna);
    void AplicaPeriodo(int indice);
    void DefinirPesquisa(const QString &texto);

    // Footer actions (also by their keys).
    void cxNovoClick();
    void cxAlterarClick();
    void cxCancelarClick();
    void cxInutilizaClick();
    void btnInutilizarClick();
    void btnFecharClick();
    void cxCCeClick();
    void btnCorrecaoClick();
    void btnSairCorrecaoClick();
    void cxRecuperarClick();
    void cxDuplicarClick();
    void cxImprimirClick();
    void btnimpnormalClick();
    void btnimpsimplClick();
    void cxEmailClick();
    void cxWhatsAppClick();
    void miSalvarXMLClick();
    void cxRelatorioClick();
    // The month close: the card, "Gerar arquivo", "E-mail", "WhatsApp" and "Fechar".
    void cxGerarClick();
    void btnGerarClick();
    void Button1Click();
    void EnviaEmailContador();
    void EnviaWhatsAppContador();
    void BitBtn2Click();
    nfe::TFechamentoMesNFe &Fechamento() { return fechamento_; }
    QString caminho_pdf;
    int FDanfeFalhas = 0;
    QString FDanfeErro;
    void cxSairClick();
    void Indisponivel(const QString &titulo);
    bool PainelAberto() const;

    // The voiding panel's fields and the letter's text (tests fill them).
    QLineEdit *edAno = nullptr, *edModelo = nullptr, *edSerie = nullptr, *edInicial = nullptr, *edFinal = nullptr,
              *edJustificativa = nullptr;
    QPlainTextEdit *memCorrecao = nullptr;
    QLineEdit *edtLoc = nullptr;
    // The month-close card's fields and the print-choice card (built on first use).
    QLineEdit *edtEmailContador = nullptr, *edtFoneContador = nullptr, *edtZip = nullptr, *edtPastaRelatorio = nullptr;
    QProgressBar *pbFechamento = nullptr;
    QLabel *lbStatusFechamento = nullptr;
    TBotaoBS *btnGerar = nullptr, *btnEmailContador = nullptr, *btnWhatsContador = nullptr, *btnFecharQuadro = nullptr;
    QFrame *pnFecharMes = nullptr, *pnImprimir = nullptr;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void MontaTela();
    QFrame *MontaPainelInutilizacao();
    QFrame *MontaPainelCarta();
    QFrame *MontaQuadroFecharMes();
    QFrame *MontaEscolhaImpressao();
    QFrame *MontaCartao(const QString &nome, int largura, const QString &titulo, const QString &subtitulo, QVBoxLayout *&corpo,
                        TRodapeBS *&rodape);
    void ImprimirEscolha(bool simplificado);
    void AjustaBotoesFechamento();
    void MostraPainel(QFrame *p);
    void EscondePainel();
    void CarregaClientes();
    void LinhaMudou();
    void CarregaItens();
    void BuscarMais(int quantos);
    void MostraCartas();
    bool TeclaDeFuncao(int tecla);
    bool PodeExcluir(const QString &motivo);
    void AplicaDireitos();

    TDados &d_;
    TdmNFe &dm_;
    TDMEstoque &estoque_;
    std::unique_ptr<nfe::TEventosNFe> eventos_;
    std::vector<nfe::TLinhaNFe> linhas_;
    nfe::TCursorListaNFe cursor_;
    nfe::TFechamentoMesNFe fechamento_;
    std::array<int, 7> contadores_{};
    db::Decimal total_;
    static constexpr int kPagina = 100;
    bool mostrado_ = false;
    bool carregando_ = false;
    std::vector<int> clientes_;

    TCartoesSituacao *cartoes_ = nullptr;
    QComboBox *cbPeriodo = nullptr, *cbCliente = nullptr;
    QDateEdit *edDe = nullptr, *edAte = nullptr;
    QTabWidget *abas_ = nullptr;
    QTableView *gradeNotas = nullptr, *gradeItens = nullptr;
    nfe::TModeloListaNFe *modelo_ = nullptr;
    QStandardItemModel *itens_ = nullptr;
    QLabel *lbChave = nullptr, *lbTotal = nullptr, *lbCartas = nullptr, *lbTituloCarta = nullptr;
    QFrame *pnInutilizar = nullptr, *pnCarta = nullptr, *painelAberto_ = nullptr;
    QWidget *fundo_ = nullptr;
    TBotaoBS *btNovo = nullptr, *btAlterar = nullptr, *btDuplicar = nullptr, *btCancelar = nullptr, *btInutilizar = nullptr,
             *btCCe = nullptr, *btImprimir = nullptr, *btWhatsApp = nullptr, *btEmail = nullptr, *btRecuperar = nullptr,
             *btRelatorio = nullptr, *btFecharMes = nullptr, *btAtualizar = nullptr, *btFechar = nullptr,
             *btEnviarInu = nullptr, *btEnviarCarta = nullptr;
};
