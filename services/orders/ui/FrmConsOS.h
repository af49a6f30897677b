#pragma once
// The back office's service-order list ("Ordem de Serviço"), a tab of the main window: the
// orders of the active company emitted in a period, by search column and status tab, with a
// counter card per life-cycle letter, the totals, and a kanban board of the default type's
// statuses on which a card dragged to another column changes the order's status. Its rules
// (statement, counters, summary, actions, printout) are in services/orders (OSLista,
// OSAcoesLista, OSImpressao); every change goes through TOSController or the editor.
//
// The editor, the billing sequence and the message dialog are other screens: the program wires
// them through the hooks below; unset, each answers "Esta tela ainda não está disponível nesta
// versão." before anything changes.

#include "core/access/DireitosTela.h"
#include "services/orders/OSLista.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class TAbasBS;
class TBotaoBS;
class TBotaoIcone;
class TCampoData;
class TDados;
class TGradeBS;
class TPainelBS;
class TQuadroKanban;
namespace db {
class QueryModel;
}

enum class TModoEditorOS { Novo = 1, Alterar = 2, Visualizar = 3 };

class TfrmConsOS : public QWidget {
    Q_OBJECT
public:
    explicit TfrmConsOS(TDados &dados, QWidget *parent = nullptr);
    ~TfrmConsOS() override;

    // Whether the editor TfrmCadOS is in this build, and how it opens (modally) on an order
    // (0 for a new one) in a mode; aPessoa is the row's customer name.
    static std::function<bool()> EditorDisponivel;
    static std::function<void(TModoEditorOS aModo, int aOS, const QString &aPessoa, QWidget *aPai)> OnAbrirEditor;
    // The billing sequence of an order (F9).
    static std::function<void(int aOS, QWidget *aPai)> OnFaturar;
    // The message dialog for an order, with a moment ("" lets the dialog pick it).
    static std::function<void(int aOS, const QString &aMomento, QWidget *aPai)> OnAbrirWhats;
    // How the printout is shown (the HTML viewer unless tests replace it).
    static std::function<void(const QString &aArquivo, const QString &aTitulo, const QString &aFone, const QString &aNome)> OnExibirHtml;

    // State, also for tests.
    int idx = 0;
    QString vOrdem = QStringLiteral(" ASC");
    TDireitosTela Direitos;
    os::TContadoresOS Contadores;
    QString TextoResumo() const;
    QString TextoTotal() const;
    int Linhas() const;
    int OSAtual() const;
    QString SituacaoAtual() const;
    bool Localizar(int aOS);
    int AbaAtual() const;
    TQuadroKanban *Quadro() const { return FKanban; }
    bool QuadroVisivel() const;
    TBotaoBS *Botao(const QString &nome) const;
    QLineEdit *edtLoc = nullptr;
    TCampoData *FDe = nullptr, *FAte = nullptr;
    TAbasBS *FAbas = nullptr;
    TGradeBS *DBGrid1 = nullptr;
    TPainelBS *FCaixasCartao[6] = {};

    // Operations (also by their keys).
    void Filtrar();
    void cxAtualizarClick();
    void NovaOS();
    void cxAlterarClick();
    void cxVisualizarClick();
    void cxCancelarClick();
    void cxExcluirClick();
    void cxFaturarOSClick();
    void cxImprimirClick();
    void cxKanbanClick();
    void miWhatsClick();
    void ContadorClick(int aTag);
    void TituloClick(int aColuna);
    void cxButton1Click();
    void KanbanAbrir(int aCodigo);
    void KanbanSoltar(int aCodigo, const QString &aChave);
    // The board's side of the list.
    void CriarQuadro();
    void MontarQuadro();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void MontarTela();
    void AplicarDireitos();
    void AtualizarContadores();
    void AtualizarResumo();
    void PosicionarCartoes();
    void ReescreverTitulos();
    bool TeclaDeFuncao(int tecla);
    bool ComLinha() const;
    void Indisponivel();
    os::TFiltroListaOS FiltroAtual() const;
    void SelecionarLinha(int linha);

    TDados &d_;
    db::QueryModel *qryOS_Master = nullptr;
    TQuadroKanban *FKanban = nullptr;
    TPainelBS *FFaixaTopo = nullptr, *FCartao = nullptr, *FFiltros = nullptr, *FTotais = nullptr, *FRodape = nullptr;
    QLabel *lblResumo = nullptr, *lblTotal = nullptr;
    QLabel *FNumeros[6] = {}, *FRotulos[6] = {};
    TBotaoIcone *FLupa = nullptr;
    TBotaoBS *FBtNovo = nullptr, *FBtAlterar = nullptr, *FBtCancelar = nullptr, *FBtExcluir = nullptr, *FBtVisualizar = nullptr,
             *FBtImprimir = nullptr, *FBtAtualizar = nullptr, *FBtFaturar = nullptr, *FBtKanban = nullptr, *FBtSair = nullptr;
    bool FMostrado = false;
    bool FFiltrando = false;
    bool FPorParte = false;
};
