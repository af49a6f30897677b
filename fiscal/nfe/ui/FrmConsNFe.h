#pragma once
// The back office's NF-e list (model 55): the notes of the active company by situation card,
// period, customer and search column, with their items, and the actions on them: new note and
// altering through the editor, cancellation or deletion, correction letter, voiding numbers,
// recovery, printing and e-mail. A QWidget that lives in a tab. The rules are in
// fiscal/nfe/lista (ListaNFe, EventosNFe, FaturaNFe); this screen calls them.

#include "fiscal/nfe/lista/EventosNFe.h"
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
class QStackedWidget;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class TBotaoBS;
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
    // The DANFE of the selected note printed (normal or simplified layout).
    static std::function<void(const nfe::TLinhaNFe &nota, const QString &xml, bool simplificado, QWidget *pai)> OnImprimirDanfe;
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

    void FiltraNotas();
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
    void cxImprimirClick();
    void cxEmailClick();
    void cxSairClick();
    void Indisponivel(const QString &titulo);
    bool PainelAberto() const;

    // The voiding panel's fields and the letter's text (tests fill them).
    QLineEdit *edAno = nullptr, *edModelo = nullptr, *edSerie = nullptr, *edInicial = nullptr, *edFinal = nullptr,
              *edJustificativa = nullptr;
    QPlainTextEdit *memCorrecao = nullptr;
    QLineEdit *edtLoc = nullptr;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void MontaTela();
    QFrame *MontaPainelInutilizacao();
    QFrame *MontaPainelCarta();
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
