/*
 * Shows service orders as a searchable grid or as a board with draggable cards, and passes the
 * commands on an order to the order actions or to hooks set from outside. Typing, titles, tabs,
 * counters and reloads all end in Filtrar, which builds the query from FiltroAtual and then
 * refreshes counters, totals and, if showing, the board. The grid's current row is the shared
 * state that commands read, so the board selects an order there before opening or cancelling it.
 * MontarTela must create the widgets before rights are applied, and the first query waits for the
 * first showEvent. Keys arrive through an application-wide event filter.
 */
#include "services/orders/ui/FrmConsOS.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/reports/ui/VisualizadorHtml.h"
#include "platform/db/QueryModel.h"
#include "services/orders/OSAcoesLista.h"
#include "services/orders/OSImpressao.h"
#include "services/orders/ui/QuadroKanban.h"
#include "ui/Abas.h"
#include "ui/Botoes.h"
#include "ui/CampoData.h"
#include "ui/Campos.h"
#include "ui/Paineis.h"
#include "ui/Tema.h"
#include "ui/shell/GradeBS.h"
#include "ui/shell/GridDesenho.h"
#include "ui/shell/GridElastico.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using os::TAcoesListaOS;
using os::TOSController;

// Static hooks, shared by all instances of the screen. The editor opens only if this one is set
// and returns true and OnAbrirEditor is set too; otherwise the user gets the Indisponivel message.
std::function<bool()> TfrmConsOS::EditorDisponivel;
// Receives the mode, the order code (0 for a new order), the client's name (filled only when
// altering) and the parent widget.
std::function<void(TModoEditorOS, int, const QString &, QWidget *)> TfrmConsOS::OnAbrirEditor;
std::function<void(int, QWidget *)> TfrmConsOS::OnFaturar;
// The text argument is ORCAMENTO when the call follows the printing of a quote and empty when it
// comes from the grid's context menu.
std::function<void(int, const QString &, QWidget *)> TfrmConsOS::OnAbrirWhats;
// Receives file, title, phone and client name. While it is unset, cxImprimirClick shows the file
// in TfrmVisualizadorHtml instead.
std::function<void(const QString &, const QString &, const QString &, const QString &)> TfrmConsOS::OnExibirHtml;

namespace {

const QString HINT_KANBAN = QStringLiteral("F8 · Kanban -- quadro por situação: arraste a O.S para mudar o status");
const QString HINT_LISTA = QStringLiteral("F8 · Lista -- volta para a grade");

// A button disabled while its action runs, enabled again however the action ends.
struct Desabilitado {
    // May be null; both the constructor and the destructor test it.
    TBotaoBS *b;
    explicit Desabilitado(TBotaoBS *botao) : b(botao)
    {
        if (b)
            b->setEnabled(false);
    }
    ~Desabilitado()
    {
        if (b)
            b->setEnabled(true);
    }
};

// Makes a label coloured through its palette, with a translucent background so that the panel's
// own colour shows behind the text. The caller places it, by move, by setGeometry or in a layout.
QLabel *rotulo(QWidget *pai, const QString &texto, int px, TCor cor, bool negrito = false)
{
    auto *l = new QLabel(texto, pai);
    l->setFont(FontePx(px, negrito));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QCor(cor));
    l->setPalette(pal);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

// One counter card. The tag, 1 to 5, ties everything together: it indexes FCaixasCartao, FNumeros
// and FRotulos, selects the count in PorTag and is turned into a tab by AbaDoContador. The letter
// only picks the card's colour.
struct Contador {
    int tag;
    const char *painel;
    const char *legenda;
    const char *letra;
};
// In the order they are laid from the right edge leftwards.
const Contador kContadores[] = {{3, "pnlCntCancelada", "CANCELADAS", "C"}, {4, "pnlCntFaturada", "FATURADAS", "I"},
                                {2, "pnlCntConcluida", "CONCLUÍDAS", "F"}, {1, "pnlCntAberta", "EM ABERTO", "A"},
                                {5, "pnlCntOrcamento", "ORÇAMENTOS", "O"}};

// The list's titles: plain, and the sorted (and searched) column bold in blue.
class TCabecalhoListaOS : public TCabecalhoGrade {
public:
    // Takes a function instead of a number, because the sorted column changes after the header is
    // built and has to be read at each paint.
    TCabecalhoListaOS(TGradeBS *g, std::function<int()> ordenada) : TCabecalhoGrade(g), FGrade(g), FOrdenada(std::move(ordenada)) {}

protected:
    // Paints the whole section itself without calling the base class, so ground, bottom line,
    // alignment and text all have to be drawn here.
    void paintSection(QPainter *p, const QRect &r, int secao) const override
    {
        p->save();
        p->fillRect(r, QCor(GR_FIXO));
        p->setPen(QCor(BS_BORDA));
        p->drawLine(r.bottomLeft(), r.bottomRight());
        Qt::Alignment a = Qt::AlignLeft;
        // A section without a column object keeps the left alignment.
        if (TColunaBS *c = FGrade->ColunaDoIndice(secao)) {
            if (c->AlinhamentoTitulo() == taDireita)
                a = Qt::AlignRight;
            else if (c->AlinhamentoTitulo() == taCentro)
                a = Qt::AlignHCenter;
        }
        const QString t = model() ? model()->headerData(secao, Qt::Horizontal).toString() : QString();
        // Compares the section's logical index with the form's idx, which is why idx must be a
        // column number of the query.
        const bool ordenada = FOrdenada && FOrdenada() == secao;
        p->setFont(FontePx(13, ordenada));
        p->setPen(QCor(ordenada ? 0x0D6EFD : 0x212529));
        PintarTextoPadrao(*p, r.adjusted(4, 0, -4, 0), t, a);
        p->restore();
    }

private:
    TGradeBS *FGrade;
    std::function<int()> FOrdenada;
};

} // namespace

// The period starts as the first day of the current month up to today: opened on 17 March, it
// covers 1 to 17 March. If the search-by-part setting can't be read, the error is logged and
// FPorParte keeps its initial value, so the screen still opens.
TfrmConsOS::TfrmConsOS(TDados &dados, QWidget *parent) : QWidget(parent), d_(dados)
{
    setObjectName(QStringLiteral("TfrmConsOS"));
    setWindowTitle(QStringLiteral("Ordem de Serviço"));
    // Closing the screen also destroys it, so work postponed by a timer has to check that the
    // object still exists.
    setAttribute(Qt::WA_DeleteOnClose);
    d_.aMenu = QStringLiteral("MnServicos");
    MontarTela();
    AplicarDireitos();
    // The order is kept as exactly " ASC" or " DESC", leading space included; FiltroAtual and
    // TituloClick compare the whole string.
    vOrdem = QStringLiteral(" ASC");
    const QDate hoje = QDate::currentDate();
    FDe->SetData(QDate(hoje.year(), hoje.month(), 1));
    FAte->SetData(hoje);
    try {
        FPorParte = os::PesquisaPorParte(d_.idEmpresa);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("pesquisa por parte"), QString::fromUtf8(e.what()));
    }
    // Installed on the application and not on one widget, so that the function keys work whichever
    // child of the screen has the focus.
    qApp->installEventFilter(this);
}

// Taken off before the base destructors delete the child widgets, so events raised during that
// teardown no longer come to this object.
TfrmConsOS::~TfrmConsOS() { qApp->removeEventFilter(this); }

// Builds the screen from top to bottom: band with counters, card with filters, grid and totals,
// then the footer. It runs once, from the constructor; the other methods use the pointers it fills
// without testing most of them.
void TfrmConsOS::MontarTela()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QCor(0xF4F6F9));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(FontePx(12));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // Top band: title, subtitle and the counter cards.
    FFaixaTopo = new TPainelBS(this);
    FFaixaTopo->setObjectName(QStringLiteral("FFaixaTopo"));
    FFaixaTopo->setFixedHeight(64);
    FFaixaTopo->PorCorFundo(clWhite);
    FFaixaTopo->PorLinhaBase(true);
    // A 4 pixel stripe along the top edge; PosicionarCartoes leaves room for it when it centres
    // the cards.
    FFaixaTopo->OnPintar = [](TPainelBS *pn, QPainter &p) { p.fillRect(QRect(0, 0, pn->width(), 4), QCor(0x0D6EFD)); };
    QLabel *titulo = rotulo(FFaixaTopo, QStringLiteral("Ordens de Serviço"), PtParaPx(14), 0x212529, true);
    titulo->move(18, 14);
    QLabel *sub = rotulo(FFaixaTopo, QStringLiteral("Abertura, acompanhamento e faturamento das O.S."), 11, 0x6C757D);
    sub->move(18, 40);
    // The cards are in no layout; they only get their size here, and PosicionarCartoes moves them,
    // since a hidden card must not leave a gap.
    for (const Contador &c : kContadores) {
        auto *cartao = new TPainelBS(FFaixaTopo);
        cartao->setObjectName(QString::fromLatin1(c.painel));
        const TCor cor = os::CorDaSituacao(QString::fromLatin1(c.letra));
        cartao->PorRaio(6);
        cartao->PorCorFundo(cor);
        cartao->PorCorBorda(cor);
        cartao->PorCorAtras(clWhite);
        cartao->resize(92, 42);
        cartao->setCursor(Qt::PointingHandCursor);
        // Card, number and caption all carry the tag, because a click is delivered to the label
        // under the mouse and eventFilter looks at the property of that receiver.
        cartao->setProperty("tagContador", c.tag);
        QLabel *n = rotulo(cartao, QStringLiteral("0"), 19, CorDoTextoSobre(cor), true);
        n->setGeometry(0, 4, 92, 22);
        n->setAlignment(Qt::AlignCenter);
        n->setProperty("tagContador", c.tag);
        // Drops the six letters of "pnlCnt" from the panel's name: "pnlCntAberta" gives
        // "lblCntNAberta".
        n->setObjectName(QStringLiteral("lblCntN") + QString::fromLatin1(c.painel).mid(6));
        QLabel *l = rotulo(cartao, QString::fromUtf8(c.legenda), 10, CorDoTextoSobre(cor), true);
        l->setGeometry(0, 26, 92, 13);
        l->setAlignment(Qt::AlignCenter);
        l->setProperty("tagContador", c.tag);
        FCaixasCartao[c.tag] = cartao;
        FNumeros[c.tag] = n;
        FRotulos[c.tag] = l;
    }
    raiz->addWidget(FFaixaTopo);

    // The card: filters, grid (or board), totals.
    auto *margem = new QVBoxLayout;
    margem->setContentsMargins(16, 16, 16, 16);
    FCartao = new TPainelBS(this);
    FCartao->setObjectName(QStringLiteral("FCartao"));
    FCartao->ComoCartao(0xF4F6F9);
    auto *vc = new QVBoxLayout(FCartao);
    vc->setContentsMargins(1, 1, 1, 1);
    vc->setSpacing(0);

    FFiltros = new TPainelBS(FCartao);
    FFiltros->setObjectName(QStringLiteral("FFiltros"));
    FFiltros->setFixedHeight(46);
    FFiltros->PorCorFundo(0xF8F9F9);
    FFiltros->PorLinhaBase(true);
    rotulo(FFiltros, QStringLiteral("F6"), 11, 0x6C757D, true)->move(14, 15);
    edtLoc = new QLineEdit(FFiltros);
    edtLoc->setObjectName(QStringLiteral("edtLoc"));
    edtLoc->setMaxLength(35);
    edtLoc->setFont(FontePt(10));
    edtLoc->setPlaceholderText(QStringLiteral("Localizar por Cliente..."));
    edtLoc->setGeometry(40, 11, 330, 26);
    // Without a box around the field there is nowhere to put the magnifier, so FLupa is not
    // created.
    if (TCaixaCampo *caixa = ArredondarCampo(edtLoc)) {
        FLupa = new TBotaoIcone(caixa);
        FLupa->setObjectName(QStringLiteral("btLupa"));
        FLupa->PorGlifo(QString(QChar(0xE721)));
        FLupa->resize(20, 20);
        FLupa->setToolTip(QStringLiteral("Clique aqui (ou F6) para digitar a pesquisa"));
        caixa->PorAcessorio(FLupa, 28);
        connect(FLupa, &TBotaoIcone::clicked, this, [this] { edtLoc->setFocus(); });
    }
    // Keeps the search in capitals. Typing "a" calls setText("A"), which emits textChanged again;
    // that inner call runs Filtrar and the outer one returns, so the query runs once per key.
    // setText sends the cursor to the end, hence the saved position.
    connect(edtLoc, &QLineEdit::textChanged, this, [this](const QString &t) {
        const QString maiusculo = t.toUpper();
        if (maiusculo != t) {
            const int pos = edtLoc->cursorPosition();
            edtLoc->setText(maiusculo);
            edtLoc->setCursorPosition(pos);
            return;
        }
        // TituloClick raises FFiltrando while it clears the field, as it runs Filtrar itself
        // afterwards.
        if (!FFiltrando)
            Filtrar();
    });
    edtLoc->installEventFilter(this);
    rotulo(FFiltros, QStringLiteral("Período"), 11, 0x6C757D)->move(392, 15);
    FDe = new TCampoData(FFiltros);
    FDe->setObjectName(QStringLiteral("FDe"));
    FDe->setGeometry(444, 7, 140, 33);
    FDe->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
    rotulo(FFiltros, QStringLiteral("até"), 11, 0x6C757D)->move(590, 15);
    FAte = new TCampoData(FFiltros);
    FAte->setObjectName(QStringLiteral("FAte"));
    FAte->setGeometry(614, 7, 140, 33);
    FAte->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
    auto *filtrar = new TBotaoBS(FFiltros);
    filtrar->setObjectName(QStringLiteral("btnFiltrar"));
    filtrar->setText(QStringLiteral("Filtrar"));
    filtrar->PorEstilo(ebNeutro);
    filtrar->PorTom(tmCheio);
    filtrar->setGeometry(764, 7, 86, 33);
    filtrar->PorDica(QStringLiteral("Aplica o período digitado"));
    // Nothing is connected to the date fields here, so a typed period takes effect at the next
    // Filtrar, from this button or from another path.
    connect(filtrar, &TBotaoBS::clicked, this, [this] { Filtrar(); });
    vc->addWidget(FFiltros);

    DBGrid1 = new TGradeBS(FCartao);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // The header must be replaced before sectionClicked is connected further down, or the
    // connection would be made to the old header.
    DBGrid1->setHorizontalHeader(new TCabecalhoListaOS(DBGrid1, [this] { return idx; }));
    DBGrid1->PorSomenteLeitura(true);
    DBGrid1->PorBotaoIncluir(false);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setShowGrid(false);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    qryOS_Master = new db::QueryModel(d_.Conexao, this);
    // Rows come in pages of 200, so rowCount is only what has been loaded so far. Code that needs
    // a row further on has to call fetchMore, as Localizar, MontarQuadro and the arrow keys do.
    qryOS_Master->setPageSize(200);
    DBGrid1->Coluna(QStringLiteral("TOTAL_GERAL"))->PorFormato(QStringLiteral("R$ #,##0.00"));
    DBGrid1->Coluna(QStringLiteral("SITUACAO"))->PorAlinhamento(taCentro);
    // Draws only the SITUACAO cell, as a coloured pill; for other columns it returns without
    // painting. With no data it just fills the ground, so no value is read from a row that doesn't
    // exist.
    DBGrid1->OnDesenharCelula = [this](QPainter &p, const QRect &r, const QModelIndex &i, TColunaBS *col, QStyle::State st) {
        if (!col || col->Chave() != QLatin1String("SITUACAO"))
            return;
        if (DataSetVazio(qryOS_Master)) {
            p.fillRect(r, QCor(GR_FUNDO));
            return;
        }
        // The whole row of the current cell counts as current, so the ground behind the pill
        // matches the rest of the highlighted line.
        const bool corrente = i.row() == DBGrid1->currentIndex().row() || (st & QStyle::State_Selected);
        PintarFundoLista(p, DBGrid1, r, DBGrid1->ColunaDeDados(i.column()), i.row(), corrente, false);
        const QString letra = qryOS_Master->value(i.row(), QStringLiteral("SITUACAO")).toString();
        PintarPastilhaNaCelula(p, r, os::RotuloDaSituacao(letra), os::CorDaSituacao(letra));
    };
    DBGrid1->setModel(qryOS_Master);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int s) { TituloClick(s); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            cxAlterarClick();
    });
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pt) {
        QMenu pmGrid(this);
        pmGrid.setObjectName(QStringLiteral("pmGrid"));
        QAction *a = pmGrid.addAction(QStringLiteral("Enviar WhatsApp ao cliente..."));
        a->setObjectName(QStringLiteral("miWhats"));
        // exec waits until the menu closes and returns null when it is dismissed, so only a real
        // choice goes on to miWhatsClick.
        if (pmGrid.exec(DBGrid1->viewport()->mapToGlobal(pt)) == a)
            miWhatsClick();
    });
    vc->addWidget(DBGrid1, 1);

    FTotais = new TPainelBS(FCartao);
    FTotais->setObjectName(QStringLiteral("FTotais"));
    FTotais->setFixedHeight(40);
    FTotais->PorCorFundo(clWhite);
    FTotais->PorLinhaTopo(true);
    auto *ht = new QHBoxLayout(FTotais);
    ht->setContentsMargins(14, 0, 14, 0);
    FAbas = new TAbasBS(FTotais);
    FAbas->setObjectName(QStringLiteral("FAbas"));
    // The order of these tabs matters: the index of the chosen one goes into the filter as Aba,
    // and AbaDoContador returns an index into the same list.
    for (const QString &a : os::AbasDaListaOS())
        FAbas->Adicionar(a);
    FAbas->PorEstilo(eaSublinha);
    FAbas->PorCorRealce(0x0D6EFD);
    FAbas->PorRecuo(0);
    FAbas->setFont(FontePt(9));
    FAbas->setFixedHeight(30);
    // Measured once the tabs, indent and font are set. The width is fixed, so a tab added later
    // would need it measured again.
    FAbas->setFixedWidth(FAbas->LarguraTotal());
    FAbas->OnTrocar = [this](TAbasBS *) { Filtrar(); };
    ht->addWidget(FAbas, 0, Qt::AlignVCenter);
    ht->addStretch(1);
    lblResumo = rotulo(FTotais, QString(), 12, 0x6C757D);
    lblResumo->setObjectName(QStringLiteral("lblResumo"));
    ht->addWidget(lblResumo);
    ht->addSpacing(12);
    ht->addWidget(rotulo(FTotais, QStringLiteral("TOTAL  |"), PtParaPx(11), 0x198754, true));
    lblTotal = rotulo(FTotais, QStringLiteral("R$ 0,00"), PtParaPx(11), 0x198754, true);
    lblTotal->setObjectName(QStringLiteral("TTOTAL"));
    ht->addWidget(lblTotal);
    vc->addWidget(FTotais);
    margem->addWidget(FCartao);
    raiz->addLayout(margem, 1);

    // Footer.
    FRodape = CriarRodapeBS(this);
    FRodape->setObjectName(QStringLiteral("FRodape"));
    // Creates a footer button under the object name by which Botao finds it. The lambda captures
    // by reference and is used only inside this method; the actions it receives capture just the
    // form and can outlive the call.
    auto botao = [&](const char *nome, const QString &legenda, const QString &dica, TEstiloBotao estilo, TTomBotao tom, int grupo, char16_t glifo,
                     std::function<void()> acao) {
        TBotaoBS *b = BotaoNoRodape(FRodape, legenda, dica, estilo, std::move(acao), tom);
        b->setObjectName(QString::fromLatin1(nome));
        b->PorGrupo(grupo);
        b->PorGlifo(QString(QChar(glifo)));
        return b;
    };
    FBtNovo = botao("btNovo", QStringLiteral("F2 · Nova O.S"), QStringLiteral("Abre uma ordem de serviço nova"), ebPrimario, tmCheio, 1, 0xE710,
                    [this] { NovaOS(); });
    QFont negrito = FBtNovo->font();
    negrito.setBold(true);
    FBtNovo->setFont(negrito);
    FBtNovo->PorLarguraExtra(8);
    FBtAlterar = botao("btAlterar", QStringLiteral("F3 · Alterar"), QStringLiteral("Abre a O.S selecionada para edição"), ebRoxo, tmCheio, 1, 0xE70F,
                       [this] { cxAlterarClick(); });
    FBtImprimir = botao("btImprimir", QStringLiteral("F7 · Imprimir"), QStringLiteral("Imprime a O.S selecionada"), ebInfo, tmCheio, 1, 0xE749,
                        [this] { cxImprimirClick(); });
    FBtFaturar = botao("btFaturar", QStringLiteral("F9 · Faturar"), QStringLiteral("Fatura a O.S: NF-e das peças e NFS-e dos serviços"), ebSucesso,
                       tmCheio, 2, 0xEC61, [this] { cxFaturarOSClick(); });
    FBtCancelar = botao("btCancelar", QStringLiteral("F4 · Cancelar"), QStringLiteral("Cancela a O.S selecionada"), ebAmarelo, tmCheio, 2, 0xE814,
                        [this] { cxCancelarClick(); });
    FBtExcluir = botao("btExcluir", QStringLiteral("Excluir"), QStringLiteral("Exclui a O.S selecionada"), ebPerigo, tmCheio, 2, 0xE74D,
                       [this] { cxExcluirClick(); });
    FBtVisualizar = botao("btVisualizar", QString(), QStringLiteral("F11 · Visualizar -- mostra o detalhe da O.S"), ebNeutro, tmClaro, 3, 0xE7B3,
                          [this] { cxVisualizarClick(); });
    FBtKanban = botao("btKanban", QString(), HINT_KANBAN, ebNeutro, tmClaro, 3, 0xE8A9, [this] { cxKanbanClick(); });
    FBtAtualizar = botao("btAtualizar", QString(), QStringLiteral("F5 · Atualizar -- recarrega a lista"), ebNeutro, tmClaro, 3, 0xE72C,
                         [this] { cxAtualizarClick(); });
    FBtSair = BotaoNoRodape(FRodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), fnSair, [this] { cxButton1Click(); });
    FBtSair->setObjectName(QStringLiteral("btSair"));
    FBtSair->PorGrupo(9);
    FBtSair->PorGlifo(QString(QChar(0xF3B1)));
    FBtSair->PorLarguraExtra(24);
    raiz->addWidget(FRodape);
    // Comes after the last button has been added, as it works on the whole footer.
    IgualarBlocos(FRodape);
    CriarFocoSublinhado(this);
}

// Reads the user's rights and shows or hides the buttons by them; cancelling and deleting share
// the excluir right. Hiding is not enough, since F2, F3 and F4 call the handlers directly, so
// those handlers test the rights again.
void TfrmConsOS::AplicarDireitos()
{
    try {
        Direitos = LerDireitosTela(d_, QStringLiteral("MnServicos"), objectName());
        // Ends the transaction of the read. If the commit itself throws, the rights just read are
        // discarded as well.
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        // A rollback that fails too is swallowed, so the original error still gets logged and the
        // screen still opens with default rights.
        try {
            d_.Conexao.rollback();
        } catch (...) {
        }
        Direitos = {};
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("direitos da lista de O.S"), QString::fromUtf8(e.what()));
    }
    FBtNovo->setVisible(Direitos.incluir);
    FBtAlterar->setVisible(Direitos.editar);
    FBtCancelar->setVisible(Direitos.excluir);
    FBtExcluir->setVisible(Direitos.excluir);
    ArrumarRodape(FRodape);
}

// Returns null when no button has that name.
TBotaoBS *TfrmConsOS::Botao(const QString &nome) const { return findChild<TBotaoBS *>(nome); }

// Gathers the state of the screen into the filter used by list, counters and summary, so the three
// agree on company and period. An empty date counts as today: with both empty, only today is
// listed.
os::TFiltroListaOS TfrmConsOS::FiltroAtual() const
{
    os::TFiltroListaOS f;
    f.Empresa = d_.idEmpresa;
    f.De = FDe->Vazio() ? QDate::currentDate() : FDe->Data();
    f.Ate = FAte->Vazio() ? QDate::currentDate() : FAte->Data();
    f.Coluna = idx;
    f.Texto = edtLoc->text();
    f.Aba = FAbas->Indice();
    f.Descendente = vOrdem == QLatin1String(" DESC");
    f.PorParte = FPorParte;
    return f;
}

// Reloads everything and leaves the first row selected, so a caller that wants to keep the current
// order has to note its code before and call Localizar after.
void TfrmConsOS::Filtrar()
{
    const os::TSentencaListaOS s = os::MontarSentencaListaOS(FiltroAtual());
    qryOS_Master->setQuery(s.Sql(), s.Parametros);
    for (int c = 0; c < os::QTD_COLUNAS_LISTA_OS; ++c)
        qryOS_Master->setHeader(c, os::TituloDaColunaOS(c));
    if (qryOS_Master->rowCount() > 0)
        SelecionarLinha(0);
    // The counters come before the placing of the cards because they decide whether the quotes
    // card is visible.
    AtualizarContadores();
    PosicionarCartoes();
    AtualizarResumo();
    // A hidden board is not rebuilt here; cxKanbanClick rebuilds it when it is shown.
    if (QuadroVisivel())
        MontarQuadro();
}

// Counts by company and period only; the search text and the tab don't change the numbers. Zeros
// are written first, so a count that throws doesn't leave the former period's figures on the
// cards.
void TfrmConsOS::AtualizarContadores()
{
    for (int t = 1; t <= 5; ++t)
        FNumeros[t]->setText(QStringLiteral("0"));
    Contadores = os::AtualizarContadores(d_.idEmpresa, FiltroAtual().De, FiltroAtual().Ate);
    // Brazilian grouping: 1234 is shown as 1.234.
    QLocale br(QLocale::Portuguese, QLocale::Brazil);
    for (int t = 1; t <= 5; ++t)
        FNumeros[t]->setText(br.toString(Contadores.PorTag(t)));
    FCaixasCartao[5]->setVisible(Contadores.MostrarOrcamento);
}

void TfrmConsOS::AtualizarResumo()
{
    const os::TResumoListaOS r = os::AtualizarResumo(FiltroAtual());
    lblResumo->setText(r.Texto);
    // The width follows the text, plus 4 pixels, so the total beside it sits right after the
    // summary whatever its length.
    lblResumo->setFixedWidth(lblResumo->fontMetrics().horizontalAdvance(r.Texto) + 4);
    // When the summary fails the total is left blank, so that it isn't mistaken for a real R$
    // 0,00.
    lblTotal->setText(r.Ok ? QStringLiteral("R$ ") + r.Total.rounded(2).toBrazilian(2) : QString());
}

QString TfrmConsOS::TextoResumo() const { return lblResumo->text(); }
QString TfrmConsOS::TextoTotal() const { return lblTotal->text(); }

// Lays the visible cards from the right edge leftwards, 92 wide with 6 between them. In a band
// 1000 wide the first goes to x = 894 and the next to 796. With the height of 64, topo is 18 / 2 +
// 4 = 13, which centres the 42 pixel cards below the stripe.
void TfrmConsOS::PosicionarCartoes()
{
    int direita = FFaixaTopo->width() - 14;
    const int topo = (FFaixaTopo->height() - 46) / 2 + 4;
    for (const Contador &c : kContadores) {
        TPainelBS *cartao = FCaixasCartao[c.tag];
        // isHidden is true only for a card hidden on purpose; isVisible would also reject all the
        // cards while the window is not yet on screen.
        if (cartao->isHidden())
            continue;
        cartao->move(direita - 92, topo);
        direita -= 92 + 6;
    }
}

void TfrmConsOS::ReescreverTitulos()
{
    for (int c = 0; c < os::QTD_COLUNAS_LISTA_OS; ++c)
        qryOS_Master->setHeader(c, os::TituloDaColunaOS(c));
    edtLoc->setPlaceholderText(os::PlaceholderDaBuscaOS(idx));
    // The header reads idx while painting, so it needs a repaint for the bold blue title to move
    // to the new column.
    DBGrid1->horizontalHeader()->viewport()->update();
}

// Sorts and searches by the clicked column: the same column again flips the direction, another one
// starts ascending. The search text is cleared, as it was typed for the former column.
void TfrmConsOS::TituloClick(int aColuna)
{
    if (aColuna < 0 || aColuna >= os::QTD_COLUNAS_LISTA_OS)
        return;
    FFiltrando = true;
    edtLoc->clear();
    FFiltrando = false;
    if (aColuna == idx)
        vOrdem = vOrdem == QLatin1String(" ASC") ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    else
        vOrdem = QStringLiteral(" ASC");
    idx = aColuna;
    ReescreverTitulos();
    Filtrar();
}

int TfrmConsOS::Linhas() const { return qryOS_Master->rowCount(); }

// Tests the row count as well as the index, so an empty list never counts as having a selected
// order.
bool TfrmConsOS::ComLinha() const { return DBGrid1->currentIndex().isValid() && qryOS_Master->rowCount() > 0; }

// Returns 0 when there is no row, a value Localizar refuses, so the two can be chained without a
// test.
int TfrmConsOS::OSAtual() const
{
    if (!ComLinha())
        return 0;
    return qryOS_Master->value(DBGrid1->currentIndex().row(), QStringLiteral("CODIGO")).toInt();
}

// Trimmed but not put in capitals; callers that compare the letter call toUpper themselves.
QString TfrmConsOS::SituacaoAtual() const
{
    if (!ComLinha())
        return QString();
    return qryOS_Master->value(DBGrid1->currentIndex().row(), QStringLiteral("SITUACAO")).toString().trimmed();
}

int TfrmConsOS::AbaAtual() const { return FAbas->Indice(); }

// Expects a row that is already loaded; callers check rowCount first.
void TfrmConsOS::SelecionarLinha(int linha)
{
    DBGrid1->setCurrentIndex(qryOS_Master->index(linha, 0));
    DBGrid1->selectRow(linha);
}

// Searches the rows by code and selects the match, loading pages as it goes: with 200 rows per
// page, an order at row 450 is reached after fetches at 200 and 400. If it returns false the
// selection stays where it was.
bool TfrmConsOS::Localizar(int aOS)
{
    if (aOS <= 0)
        return false;
    for (int i = 0;; ++i) {
        if (i >= qryOS_Master->rowCount()) {
            if (!qryOS_Master->canFetchMore())
                return false;
            qryOS_Master->fetchMore();
            // A fetch that brought no row ends the search, which would otherwise read past the
            // last one.
            if (i >= qryOS_Master->rowCount())
                return false;
        }
        if (qryOS_Master->value(i, QStringLiteral("CODIGO")).toInt() == aOS) {
            SelecionarLinha(i);
            return true;
        }
    }
}

void TfrmConsOS::Indisponivel() { TDialogo::Informar(windowTitle(), QString::fromUtf8("Esta tela ainda não está disponível nesta versão.")); }

void TfrmConsOS::cxAtualizarClick()
{
    Desabilitado g(FBtAtualizar);
    // Noted before Filtrar moves the selection to the first row. If the order no longer fits the
    // filter, Localizar fails and the first row stays selected.
    const int atual = OSAtual();
    Filtrar();
    Localizar(atual);
    edtLoc->setFocus();
}

void TfrmConsOS::NovaOS()
{
    if (!Direitos.incluir)
        return;
    if (!EditorDisponivel || !EditorDisponivel() || !OnAbrirEditor) {
        Indisponivel();
        return;
    }
    edtLoc->setFocus();
    // The reload sits in a destructor so that it runs when the editor call ends, whether by
    // returning or by throwing.
    struct Recarregar {
        TfrmConsOS *f;
        ~Recarregar()
        {
            f->edtLoc->setFocus();
            f->cxAtualizarClick();
        }
    } recarregar{this};
    OnAbrirEditor(TModoEditorOS::Novo, 0, QString(), this);
}

void TfrmConsOS::cxAlterarClick()
{
    // Also reached by F3 and by a double click, neither of which looks at the button's visibility.
    if (!Direitos.editar || !ComLinha())
        return;
    if (!EditorDisponivel || !EditorDisponivel() || !OnAbrirEditor) {
        Indisponivel();
        return;
    }
    Desabilitado g(FBtAlterar);
    // Code, situation and name are copied from the row now, because a reload can change which row
    // is current.
    const int os = OSAtual();
    const QString situacao = SituacaoAtual();
    const QString pessoa = qryOS_Master->value(DBGrid1->currentIndex().row(), QStringLiteral("NOME")).toString().trimmed();
    // When the change is refused the editor doesn't open; for an order in situation F the list is
    // reloaded all the same.
    if (!TAcoesListaOS::PrepararAlteracao(os, situacao)) {
        if (situacao.toUpper() == QLatin1String("F"))
            cxAtualizarClick();
        return;
    }
    // Declared after the button guard and so destroyed before it: the list is reloaded first, and
    // only then is the button enabled again.
    struct Recarregar {
        TfrmConsOS *f;
        ~Recarregar()
        {
            f->edtLoc->setFocus();
            f->cxAtualizarClick();
        }
    } recarregar{this};
    OnAbrirEditor(TModoEditorOS::Alterar, os, pessoa, this);
}

void TfrmConsOS::cxVisualizarClick()
{
    if (!ComLinha())
        return;
    if (!EditorDisponivel || !EditorDisponivel() || !OnAbrirEditor) {
        Indisponivel();
        return;
    }
    Desabilitado g(FBtVisualizar);
    // Opens for viewing only, so no reload follows and the list keeps its position.
    OnAbrirEditor(TModoEditorOS::Visualizar, OSAtual(), QString(), this);
}

void TfrmConsOS::cxCancelarClick()
{
    if (!Direitos.excluir || !ComLinha())
        return;
    Desabilitado g(FBtCancelar);
    // The list is reloaded before the message, so what is seen behind the dialog is already
    // current. Nada changes nothing and shows no message.
    switch (TAcoesListaOS::Cancelar(OSAtual(), SituacaoAtual())) {
    case TAcoesListaOS::TResultadoCancelar::Cancelada:
        cxAtualizarClick();
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("OS Cancelado Com Sucesso!"));
        break;
    case TAcoesListaOS::TResultadoCancelar::Reprovado:
        cxAtualizarClick();
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Orçamento reprovado."));
        break;
    case TAcoesListaOS::TResultadoCancelar::Nada:
        break;
    }
}

void TfrmConsOS::cxExcluirClick()
{
    if (!Direitos.excluir || !ComLinha())
        return;
    Desabilitado g(FBtExcluir);
    // Once the order is gone from the list, the reload can't find its code and the first row ends
    // up selected.
    if (TAcoesListaOS::Excluir(OSAtual()))
        cxAtualizarClick();
}

void TfrmConsOS::cxFaturarOSClick()
{
    if (!ComLinha())
        return;
    if (!OnFaturar) {
        Indisponivel();
        return;
    }
    Desabilitado g(FBtFaturar);
    struct Recarregar {
        TfrmConsOS *f;
        ~Recarregar() { f->cxAtualizarClick(); }
    } recarregar{this};
    OnFaturar(OSAtual(), this);
}

void TfrmConsOS::cxImprimirClick()
{
    if (!ComLinha())
        return;
    Desabilitado g(FBtImprimir);
    const int os = OSAtual();
    const QString situacao = SituacaoAtual().toUpper();
    QString msg;
    const QString arquivo = os::TImpressaoOS::Gerar(os, msg);
    // An empty file name means the printout failed, and msg holds the reason. The question about
    // the quote further down doesn't depend on this result.
    if (arquivo.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), msg);
    } else {
        const QString fone = TOSController::TelefoneClienteOS(os);
        const QString nome = qryOS_Master->value(DBGrid1->currentIndex().row(), QStringLiteral("NOME")).toString().trimmed();
        const QString titulo = QStringLiteral("OS ") + QString::number(os);
        if (OnExibirHtml)
            OnExibirHtml(arquivo, titulo, fone, nome);
        else
            TfrmVisualizadorHtml::Exibir(arquivo, titulo, {}, fone, nome);
    }
    if (situacao == QLatin1String("O")) {
        const QString mensagem = TOSController::MontarMensagemOS(os, QStringLiteral("ORCAMENTO"));
        // The tests run in this order so that the user is asked only when there are both a message
        // to send and a phone to send it to.
        if (!mensagem.isEmpty() && !TOSController::TelefoneClienteOS(os).isEmpty()
            && TDialogo::Confirmar(QStringLiteral("WhatsApp"), QStringLiteral("Enviar o orçamento ao cliente por WhatsApp para aprovação?"))) {
            if (OnAbrirWhats)
                OnAbrirWhats(os, QStringLiteral("ORCAMENTO"), this);
            else
                Indisponivel();
        }
    }
}

void TfrmConsOS::miWhatsClick()
{
    if (!ComLinha())
        return;
    if (!OnAbrirWhats) {
        Indisponivel();
        return;
    }
    OnAbrirWhats(OSAtual(), QString(), this);
}

// Turns a counter's tag into its tab and filters by it. The cards use 1 to 5; 0 is accepted as
// well and anything else is ignored.
void TfrmConsOS::ContadorClick(int aTag)
{
    if (aTag < 0 || aTag > 5)
        return;
    FAbas->SetIndice(os::AbaDoContador(aTag));
    Filtrar();
}

void TfrmConsOS::cxButton1Click() { close(); }

// Uses isHidden so that the board still counts as the chosen view while the screen itself is not
// visible.
bool TfrmConsOS::QuadroVisivel() const { return FKanban && !FKanban->isHidden(); }

// Creates the board on first use and does nothing afterwards. It goes right after the grid in the
// same layout with the same stretch, so whichever of the two is shown fills the space.
void TfrmConsOS::CriarQuadro()
{
    if (FKanban)
        return;
    FKanban = new TQuadroKanban(DBGrid1->parentWidget());
    FKanban->setObjectName(QStringLiteral("FKanban"));
    FKanban->TextoVazio = QStringLiteral("Nenhuma O.S");
    FKanban->hide();
    if (auto *l = qobject_cast<QVBoxLayout *>(DBGrid1->parentWidget()->layout()))
        l->insertWidget(l->indexOf(DBGrid1) + 1, FKanban, 1);
    FKanban->OnAbrirCartao = [this](QObject *, int c) { KanbanAbrir(c); };
    FKanban->OnSoltarCartao = [this](QObject *, int c, const QString &k) { KanbanSoltar(c, k); };
}

// Swaps grid and board. The button's glyph and hint describe what the next press will do, not the
// view being shown.
void TfrmConsOS::cxKanbanClick()
{
    CriarQuadro();
    if (QuadroVisivel()) {
        FKanban->hide();
        DBGrid1->show();
        FBtKanban->PorGlifo(QString(QChar(0xE8A9)));
        FBtKanban->PorDica(HINT_KANBAN);
    } else {
        DBGrid1->hide();
        FKanban->show();
        MontarQuadro();
        FBtKanban->PorGlifo(QString(QChar(0xE8FD)));
        FBtKanban->PorDica(HINT_LISTA);
    }
}

// Rebuilds the board from the rows of the list, so it follows the same filter. The fixed columns
// come first and in their own order, even when they have no card.
void TfrmConsOS::MontarQuadro()
{
    if (!FKanban)
        return;
    FKanban->Limpar();
    for (const os::TColunaQuadroOS &c : os::ColunasDoQuadroOS())
        FKanban->AddColuna(c.Chave, c.Titulo, c.Cor);
    // The board has no paging of its own, so the remaining pages are loaded before the cards are
    // made.
    while (qryOS_Master->canFetchMore())
        qryOS_Master->fetchMore();
    for (int i = 0; i < qryOS_Master->rowCount(); ++i) {
        const int os = qryOS_Master->value(i, QStringLiteral("CODIGO")).toInt();
        QString letra = qryOS_Master->value(i, QStringLiteral("SITUACAO")).toString().trimmed().toUpper();
        // An order with no situation is shown among the open ones.
        if (letra.isEmpty())
            letra = QStringLiteral("A");
        // A letter outside the fixed columns gets a column of its own, added the first time it
        // appears, so that its order doesn't vanish from the board.
        if (!FKanban->TemColuna(letra))
            FKanban->AddColuna(letra, os::RotuloDaSituacao(letra), os::CorDaSituacao(letra));
        const QVariant total = qryOS_Master->value(i, QStringLiteral("TOTAL_GERAL"));
        const db::Decimal t = total.isNull() ? db::Decimal() : total.value<db::Decimal>();
        FKanban->AddCartao(letra, os, QStringLiteral("OS ") + QString::number(os),
                           qryOS_Master->value(i, QStringLiteral("NOME")).toString().trimmed(), QStringLiteral("R$ ") + t.rounded(2).toBrazilian(2));
    }
    FKanban->Montado();
}

// Selects the order in the grid, even while the grid is hidden, because cxVisualizarClick works on
// the current row.
void TfrmConsOS::KanbanAbrir(int aCodigo)
{
    if (Localizar(aCodigo))
        cxVisualizarClick();
}

void TfrmConsOS::KanbanSoltar(int aCodigo, const QString &aChave)
{
    // The drop's handler is still running and the board still holds the card: the work runs
    // once it has returned, and not at all when the tab was closed meanwhile.
    QPointer<TfrmConsOS> eu(this);
    // A copy of its own, since the lambdas run after the caller's string may be gone.
    const QString chave = aChave.trimmed().toUpper();
    // A drop on the cancelled column takes the same path as the Cancelar button, with its test of
    // rights; the other columns go to MudarPorQuadro, which receives the edit right.
    if (chave == QLatin1String("C")) {
        QTimer::singleShot(0, this, [eu, aCodigo] {
            if (eu && eu->Localizar(aCodigo))
                eu->cxCancelarClick();
        });
        return;
    }
    QTimer::singleShot(0, this, [eu, aCodigo, chave] {
        if (!eu)
            return;
        QString aviso;
        // A false result ends here, with no reload and no notice.
        if (!TAcoesListaOS::MudarPorQuadro(aCodigo, chave, eu->Direitos.editar, aviso))
            return;
        eu->cxAtualizarClick();
        if (eu && !aviso.isEmpty())
            TDialogo::Avisar(QStringLiteral("Atenção"), aviso);
    });
}

// Runs the first query, once; showing the screen again later keeps the filter and the selection.
void TfrmConsOS::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (FMostrado)
        return;
    FMostrado = true;
    edtLoc->setFocus();
    // With idx at 0, the call for column 5 counts as a new column and sorts ascending; if idx were
    // already 5 it would flip to descending.
    idx = 0;
    vOrdem = QStringLiteral(" ASC");
    TituloClick(5);
    // Comes after the first query, which gives the grid the columns to be adjusted.
    AjustaColunasGrid(DBGrid1, QStringLiteral("NOME=45;DESCRICAO=55"));
    CentralizarTitulosDaLista(DBGrid1);
    PosicionarCartoes();
}

void TfrmConsOS::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    PosicionarCartoes();
    // Before the first show no query has run, so there are no columns to adjust yet.
    if (FMostrado)
        AjustaColunasGrid(DBGrid1, QStringLiteral("NOME=45;DESCRICAO=55"));
}

// Returns true for a key it knows even if the action refused to run, so the key goes no further.
// F10 is not among them and returns false.
bool TfrmConsOS::TeclaDeFuncao(int tecla)
{
    switch (tecla) {
    case Qt::Key_F2:
        NovaOS();
        return true;
    case Qt::Key_F3:
        cxAlterarClick();
        return true;
    case Qt::Key_F4:
        cxCancelarClick();
        return true;
    case Qt::Key_F5:
        cxAtualizarClick();
        return true;
    case Qt::Key_F6:
        edtLoc->setFocus();
        return true;
    case Qt::Key_F7:
        cxImprimirClick();
        return true;
    case Qt::Key_F8:
        cxKanbanClick();
        return true;
    case Qt::Key_F9:
        cxFaturarOSClick();
        return true;
    case Qt::Key_F11:
        cxVisualizarClick();
        return true;
    case Qt::Key_F12:
        FDe->PorFoco();
        return true;
    default:
        return false;
    }
}

// Sees the events of the whole application, so each branch first checks that the receiver belongs
// to this screen. Returning true stops the event there.
bool TfrmConsOS::eventFilter(QObject *o, QEvent *e)
{
    auto *w = qobject_cast<QWidget *>(o);
    if (e->type() == QEvent::MouseButtonRelease && w && isAncestorOf(w) && w->property("tagContador").isValid()) {
        if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
            ContadorClick(w->property("tagContador").toInt());
            return true;
        }
    }
    // Keys for other windows, for a hidden screen or while a modal dialog is open are left alone;
    // without this, F4 typed in a dialog could cancel an order behind it.
    if (e->type() != QEvent::KeyPress || !w || !(w == this || isAncestorOf(w)) || !isVisible() || QApplication::activeModalWidget())
        return QWidget::eventFilter(o, e);
    auto *k = static_cast<QKeyEvent *>(e);
    if (k->key() == Qt::Key_Escape) {
        cxButton1Click();
        return true;
    }
    if (k->key() >= Qt::Key_F2 && k->key() <= Qt::Key_F12 && TeclaDeFuncao(k->key()))
        return true;
    if (o == edtLoc) {
        // The arrows move through the list while the focus stays in the search field.
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            // With no current row it starts from -1, so Down goes to row 0, and Up gives -2, which
            // the clamp brings to 0.
            const int atual = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : -1;
            int i = atual + (k->key() == Qt::Key_Down ? 1 : -1);
            // Going down from the last loaded row, say 199 of 200, asks for the next page before
            // the limit is applied.
            if (i >= qryOS_Master->rowCount() && qryOS_Master->canFetchMore())
                qryOS_Master->fetchMore();
            // The inner max keeps the upper limit at 0 when the list is empty, as std::clamp
            // requires it not to be below the lower one.
            i = std::clamp(i, 0, std::max(0, qryOS_Master->rowCount() - 1));
            if (qryOS_Master->rowCount() > 0)
                SelecionarLinha(i);
            return true;
        }
        // Swallows a printable character that the search of the current column doesn't accept.
        // Combinations with Ctrl pass, so the field's shortcuts keep working.
        if (!k->text().isEmpty() && k->text().at(0).isPrint() && !(k->modifiers() & Qt::ControlModifier)
            && !os::TeclaAceitaNaBusca(idx, k->text()))
            return true;
    }
    // Enter acts like Tab throughout the screen, so it neither opens the order in the grid nor
    // presses the focused button.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        focusNextChild();
        return true;
    }
    return QWidget::eventFilter(o, e);
}
