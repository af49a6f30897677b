/*
 * Builds and runs the back office's main window: menu, shortcut header, tab area with the home
 * panel, status bar and optional side menu. The constructor assembles the widgets and starts the
 * queue and the timers, Mostrar does the work after a login and shows the window, TrocarUsuario
 * repeats part of it, and closeEvent stops the background work. Shortcuts and cards open screens
 * through the actions of FMenu, whose enabled and visible flags carry the user's rights, so rights
 * have to be applied before those parts are refreshed. FDados supplies the shared connection and
 * session values.
 */
#include "apps/orvalen/principal/FrmPrincipal.h"
#include "core/access/RegrasAcesso.h"

#include "apps/orvalen/principal/CabecalhoLateral.h"
#include "apps/orvalen/principal/FundoModal.h"

#include "apps/orvalen/atualizacao/Atualizador.h"
#include "apps/orvalen/atualizacao/FormAtualizacao.h"
#include "apps/orvalen/notificacoes/NotificacaoUI.h"
#include "apps/orvalen/notificacoes/Notificacoes.h"
#include "apps/orvalen/notificacoes/Novidades.h"
#include "apps/orvalen/principal/DireitosMenu.h"
#include "core/access/ui/Acesso.h"
#include "core/access/Inicio.h"
#include "core/access/ui/InicioTela.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "core/maintenance/ui/CompactarBanco.h"
#include "core/maintenance/EstadoBanco.h"
#include "core/maintenance/ManutencaoBanco.h"
#include "core/maintenance/ui/FrmExecute.h"
#include "core/maintenance/ui/FrmScript.h"
#include "finance/Resumos.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/FilaTransmissaoNFCe.h"
#include "fiscal/nfce/RetransmissaoDaFila.h"
#include "fiscal/nfce/ServiceNFCe.h"
#include "fiscal/nfce/TransmissorNFCe.h"
#include "platform/db/Database.h"
#include "ui/Abas.h"
#include "ui/Dialogo.h"
#include "ui/shell/BarraStatus.h"
#include "ui/shell/ConfigVisual.h"
#include "ui/shell/Icones.h"
#include "ui/shell/ItensDeMenu.h"
#include "ui/shell/Sidebar.h"
#include "ui/shell/TDI.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkInterface>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace atualizacao;
using namespace notificacoes;

// These static hooks are filled from outside the class. Left empty, OnConfigurarNFCe makes a
// retransmission throw, OnAbrirVuk leads to a notice, and OnRegistrarRotinas and
// OnDesfazerPendentesTEF are skipped.
std::function<void(int, nfce::TComponenteNFCe &)> TfrmPrincipal::OnConfigurarNFCe;
std::function<void(TAbridorTelas &)> TfrmPrincipal::OnRegistrarRotinas;
std::function<void(const QString &)> TfrmPrincipal::OnAbrirVuk;
QDate TfrmPrincipal::DataDoPrograma;
std::function<void()> TfrmPrincipal::OnDesfazerPendentesTEF;
// Called on a pool thread through FTimers, so a replacement must not touch widgets. An empty
// function counts as offline.
std::function<bool()> TfrmPrincipal::OnTestarInternet = [] { return TDados::IsConnectedToInternet(); };

namespace {

const TCor fundoInicio = 0xF4F6F9;

// A database error carries its message as a QString, which is used directly; the text of other
// exceptions is read as UTF-8.
QString erroDe(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// The header of shortcuts: classic button, menu item, icon, colour, label.
struct TAtalho {
    const char *Botao, *Menu;
    char32_t Icone;
    TCor Cor;
    const char *Rotulo;
    // True draws a vertical line before the button, which starts a new group.
    bool Grupo;
};
// The row order is a contract: FAtalhos holds one button per row at the same index, and
// AtalhoCabecalhoClick receives a row number. An empty menu name means that the button closes the
// window.
const TAtalho atalhos[] = {
    {"btnOrdemServico", "MnServicos", 0xF7D9, 0xFD7E14, "O.S.", false},
    {"SpeedButton3", "MnContatos", 0xF0C0, 0x795548, "Pessoas", false},
    {"SpeedButton10", "MnProdutos", 0xF468, 0xD39E00, "Produtos", false},
    {"SpeedButton9", "MnCompra", 0xF4DE, 0x607D8B, "Compras", false},
    {"SpeedButton8", "MnListadeVendas", 0xF290, 0x198754, "Vendas", false},
    {"SpeedButton12", "MnOrcamento", 0xF56C, 0x0D6EFD, "Orçamento", false},
    {"SpeedButton6", "MnLivroCaixa", 0xF555, 0x212529, "Caixa", false},
    {"SpeedButton11", "MnVuk", 0xF788, 0x4682B4, "Vuk", false},
    {"SpeedButton4", "MnNFCe", 0xF543, 0xE83E8C, "NFC-e", true},
    {"SpeedButton5", "MnNFe", 0xF570, 0x6610F2, "NF-e", false},
    {"btnNFSe", "MnNFSeEmitidas", 0xF1AD, 0x0BACCE, "NFS-e", false},
    {"SpeedButton7", "MnContasReceber", 0xF4C0, 0x12827D, "Receber", true},
    {"SpeedButton2", "MnContasPagar", 0xF53A, 0xDC3545, "Pagar", false},
    {"SpeedButton1", "", 0xF2F5, 0x6C757D, "Sair", true},
};

// Side-menu icons of the top menus.
const struct {
    // Read with fromUtf8, because "MnConfigurações" is not plain ASCII and would come out garbled
    // as Latin-1.
    const char *Menu;
    char32_t Icone;
    TCor Cor;
} iconesTopo[] = {{"MnPessoas", 0xF0C0, 0x795548},   {"MnEstoque", 0xF468, 0xD39E00},  {"MnCompras", 0xF4DE, 0x607D8B},
                  {"MnVendas", 0xF290, 0x198754},    {"MnOS", 0xF7D9, 0xFD7E14},       {"MnFinanceiro", 0xF555, 0xDC3545},
                  {"MnFiscal", 0xF570, 0x6610F2},    {"MnRelatorios", 0xF200, 0x9553DB}, {"MnAcesso", 0xF084, 0x0BACCE},
                  {"MnConfigurações", 0xF013, 0x6C757D}, {"MnAjuda", 0xF059, 0x12827D}};

QString glifo(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

} // namespace

// Counts the notices behind each menu item and passes them up to the top menu, so a collapsed menu
// still shows that something below it waits. One notice on an item inside a top menu adds 1 to
// both.
std::vector<TPastilhaMenu> PastilhasDasNotificacoes(QWidget *Menu, const QList<notificacoes::TNotificacao> &Avisos)
{
    struct Conta {
        int N = 0;
        TNivelNotificacao Nivel = nvSucesso;
    };
    // The hash has no order of its own, so this list keeps the items in the order in which they
    // were first met.
    QList<QAction *> ordem;
    QHash<QAction *, Conta> contas;
    for (const notificacoes::TNotificacao &n : Avisos) {
        // A notice without a menu action, or with a name that finds no item, adds nothing: the
        // loop below does not start.
        QAction *item = n.AcaoMenu.isEmpty() ? nullptr : ItemPorNome(Menu, n.AcaoMenu);
        // The item and each menu above it, up to its top menu.
        for (QAction *a = item; a;) {
            Conta &c = contas[a];
            if (c.N == 0)
                ordem << a;
            ++c.N;
            // Relies on the order in which the levels are declared: the highest one among the
            // notices decides the badge's colour.
            c.Nivel = std::max(c.Nivel, n.Nivel);
            // An action does not know the menu that holds it, so the parent is the action whose
            // submenu contains this one. A top menu has none, which ends the climb.
            QAction *pai = nullptr;
            for (QAction *t : Menu->findChildren<QAction *>())
                if (t->menu() && t->menu()->actions().contains(a))
                    pai = t;
            a = pai;
        }
    }
    std::vector<TPastilhaMenu> r;
    for (QAction *a : ordem) {
        const Conta &c = contas.value(a);
        const TCor cor = c.Nivel == nvAviso ? 0xB98900 : c.Nivel == nvCritico ? 0xDC3545 : 0x0D6EFD;
        r.push_back({a->objectName(), QString::number(c.N), cor});
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Card

TCardInicioWidget::TCardInicioWidget(const TCardInicio &Card, QWidget *parent) : QWidget(parent), FCard(Card)
{
    // The panel name doubles as object name; Card() and the card settings find the widget by it.
    setObjectName(QString::fromLatin1(Card.Painel));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto *titulo = new QLabel(QString::fromUtf8(Card.Titulo), this);
    QFont f = titulo->font();
    f.setPixelSize(16);
    f.setBold(true);
    titulo->setFont(f);
    titulo->setStyleSheet(QStringLiteral("color:#212529;background:transparent"));
    titulo->setGeometry(18, 10, 200, 22);
    FTextos << titulo;
    // Rows start at 38 and step by 20, so three labels stand at 38, 58 and 78. The values end at
    // 150 + 124 = 274, which leaves 16 pixels to the card's right edge at 290.
    int y = 38;
    for (const char *r : Card.Rotulos) {
        auto *rot = new QLabel(QString::fromUtf8(r), this);
        QFont fr = rot->font();
        fr.setPixelSize(11);
        rot->setFont(fr);
        rot->setStyleSheet(QStringLiteral("color:#6C757D;background:transparent"));
        rot->setGeometry(18, y, 140, 18);
        auto *val = new QLabel(this);
        QFont fv = val->font();
        fv.setPixelSize(13);
        fv.setBold(true);
        val->setFont(fv);
        val->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        val->setGeometry(150, y, 124, 18);
        val->setStyleSheet(QStringLiteral("color:#212529;background:transparent"));
        val->setObjectName(QString::fromLatin1(Card.Painel) + u'_' + QString::fromUtf8(r));
        // Values are found by their label text, accents included, so the labels passed to
        // DefinirValor must match the card's definition exactly.
        FValores.insert(QString::fromUtf8(r), val);
        FRotulos.insert(QString::fromUtf8(r), rot);
        FTextos << rot << val;
        y += 20;
    }
    // The labels let the mouse through, so the whole card is one click target with one
    // tooltip-free surface for the press and release.
    for (QLabel *l : FTextos)
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(290, AlturaNatural());
}

// Works from the lowest label edge. QRect::bottom() is top + height - 1, hence the + 1: with three
// rows the last label gives 78 + 18 = 96. Hidden labels count too, so MostrarValor does not change
// the height.
int TCardInicioWidget::AlturaNatural() const
{
    int fundo = 0;
    for (QLabel *l : FTextos)
        fundo = std::max(fundo, l->geometry().bottom() + 1);
    return AlturaNaturalCard(fundo);
}

void TCardInicioWidget::DefinirValor(const QString &Rotulo, const TValorCard &v)
{
    // A label the card does not have is ignored, so callers need not know which rows a card shows.
    QLabel *l = FValores.value(Rotulo);
    if (!l)
        return;
    l->setText(v.Texto);
    l->setToolTip(v.Dica);
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(QCor(v.Cor).name()));
}

void TCardInicioWidget::MostrarValor(const QString &Rotulo, bool Visivel)
{
    if (QLabel *l = FValores.value(Rotulo))
        l->setVisible(Visivel);
    if (QLabel *l = FRotulos.value(Rotulo))
        l->setVisible(Visivel);
}

QString TCardInicioWidget::Valor(const QString &Rotulo) const
{
    QLabel *l = FValores.value(Rotulo);
    return l ? l->text() : QString();
}

void TCardInicioWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    // The half-pixel inset puts the 1-pixel border on pixel centres, so antialiasing does not
    // smear it over two pixels.
    forma.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    p.fillPath(forma, Qt::white);
    // The clip makes the 4-pixel colour bar follow the rounded corners. It is lifted again before
    // the border, which would otherwise lose its outer half.
    p.setClipPath(forma);
    p.fillRect(QRect(0, 0, 4, height()), QCor(FCard.Cor));
    p.setClipping(false);
    p.setPen(QPen(FQuente ? QCor(FCard.Cor) : QCor(0xDEE5E6), 1));
    p.drawPath(forma);
    // The icon box starts at width - 66 and is 50 wide: on a 290-pixel card it ends at 274, in
    // line with the right edge of the values.
    if (TemIcones())
        PintarIcone(p, QRect(width() - 66, 6, 50, 40), glifo(FCard.Icone), FCard.Cor, 32, 217);
}

void TCardInicioWidget::mouseReleaseEvent(QMouseEvent *e)
{
    QWidget::mouseReleaseEvent(e);
    // The click counts only if the pointer is still over the card on release, so dragging away
    // cancels it. The callback comes last because it may open a screen.
    if (AoClicar && rect().contains(mapFromGlobal(QCursor::pos())))
        AoClicar();
}

void TCardInicioWidget::enterEvent(QEnterEvent *)
{
    FQuente = true;
    update();
}

void TCardInicioWidget::leaveEvent(QEvent *)
{
    FQuente = false;
    update();
}

// ---------------------------------------------------------------------------------------------
// Creation

TfrmPrincipal::TfrmPrincipal(TDados &Dados, QWidget *parent) : QMainWindow(parent), FDados(Dados)
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(TRegrasAcesso::NomePadraoDoSistema());
    FDados.vOrvalen = true;
    FDados.vFechaPrograma = false;
    // Created before MontarJanela and RegistrarRotinas: the menu connections made there call it,
    // and the second one dereferences it at once.
    FAbridor = std::make_unique<TAbridorTelas>(FDados, RegistroTelas());
    FPainel = std::make_unique<TPainelInicio>(FDados.Conexao, Empresa());
    MontarJanela();
    RegistrarRotinas();

    // ConfiguraSistema.
    try {
        FDados.qryParametro.Fechar();
        FDados.qryParametro.Abrir();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("configuracoes"), erroDe(e));
    }

    // The retransmission of the receipts the checkouts left pending.
    FComponente = std::make_unique<nfce::TComponenteNFCe>();
    // Each of these objects keeps a raw pointer to the one before: the service to FComponente, the
    // retransmission to the service. They have to be released in the reverse order, as closeEvent
    // does.
    FServiceNFCe = std::make_unique<nfce::TServiceNFCe>(FDados.Conexao, FComponente.get(), FDados.idUsuario);
    FRetransmissao = std::make_unique<nfce::TRetransmissaoDaFila>(
        FServiceNFCe.get(), [](int empresa, nfce::TComponenteNFCe &c) {
            // Without the configuration hook a retransmission fails with this message instead of
            // going on with a component nobody configured.
            if (!OnConfigurarNFCe)
                throw std::runtime_error("configuracao fiscal nao instalada nesta versao");
            OnConfigurarNFCe(empresa, c);
        });
    FFilaNFCe = std::make_unique<nfce::TFilaTransmissaoNFCe>(
        FDados.Conexao, [this](int v, int m) { return RetransmitirDaFila(v, m); }, this);
    FFilaNFCe->MarcaConfiguracao = [this](int m) { return FRetransmissao->MarcaConfiguracao(m); };
    // What the queue authorised leaves the notices and the home panel's counters at once.
    FFilaNFCe->AoTerminarVarredura = [this](int) { AtualizarSituacaoNFCe(); };
    // The NF-e sent without an answer are asked about by their keys at each sweep.
    FFilaNFCe->AposVarredura = [this] {
        // A temporary object does one query round per sweep; its result is how many sends were
        // settled, and a round that settles none is not logged.
        const int n = TdmNFe(FDados).ConsultarEnviosSemResposta();
        if (n > 0)
            TLog::Info(QStringLiteral("NFe"), QStringLiteral("varredura: envios sem resposta resolvidos"), QString::number(n));
    };
    FFilaNFCe->Iniciar(5);

    // The background timers; the internet check runs from now on.
    FTimers.IsGlobalOffline = [] { return false; };
    // Started from the timer chain about 10 seconds after Mostrar, so the check does not compete
    // with the opening of the window.
    FTimers.VerificarAtualizacao = [] { Atualizador().VerificarEBaixar(); };
    FTimers.IniciarServidor = [this] { IniciarServidor(); };
    // Captures nothing from the window, because a test may still be running on the pool when the
    // window is gone.
    FTimers.TestarInternet = [] { return OnTestarInternet ? OnTestarInternet() : false; };
    // Arrives on the GUI thread. The state is kept in FDados as well, since carrega_painel and the
    // next login show it again without a new test.
    FTimers.MostrarInternet = [this](bool on) {
        FDados.tem_internet = on;
        MostrarInternet(on);
    };
    FTimers.IniciarInternet();
    connect(&FRelogio, &QTimer::timeout, this, [this] { FTimers.Processar(); });
    // The interval is the resolution of the timers: a due time is noticed up to about 100 ms late,
    // more if the GUI thread is busy.
    FRelogio.start(100);

    try {
        AplicarConfigCards();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("padrao visual da tela inicial"), erroDe(e));
    }
    // The compaction closes the home panel's side connections before it reserves the
    // database; the next load opens them again.
    TManutencaoBanco::FecharOutrasConexoes = [this] {
        // The panel holds raw pointers to these connections, so it has to let go of them before
        // the vector destroys them.
        if (FPainel)
            FPainel->DefinirConexoesExtras({});
        FConexoesPainel.clear();
        // Resetting the flag is what allows carrega_painel to open the connections again.
        FConexoesPainelTentadas = false;
    };
}

TfrmPrincipal::~TfrmPrincipal()
{
    // The callback is static and captures this window, so it must not outlive it. The same holds
    // for the updater's callback below.
    TManutencaoBanco::FecharOutrasConexoes = nullptr;
    FRelogio.stop();
    FTimers.Parar();
    if (FFilaNFCe)
        FFilaNFCe->Parar();
    try {
        Atualizador().DefinirAoMudar({});
    } catch (...) {
    }
}

int TfrmPrincipal::Empresa() const
{
    // The chosen company comes first. Without one, the lowest code in EMPRESA stands in; an empty
    // table or a failing query gives 0.
    if (FDados.idEmpresa > 0)
        return FDados.idEmpresa;
    try {
        return FDados.Conexao.scalar(QStringLiteral("SELECT MIN(CODIGO) FROM EMPRESA")).toInt();
    } catch (...) {
        return 0;
    }
}

void TfrmPrincipal::MontarJanela()
{
    FMenu = MontarMenuPrincipal(this);
    setMenuBar(FMenu);
    // Only leaf items open a screen. Separators, items that carry a submenu and items without a
    // name have nothing for the opener to look up.
    for (QAction *a : FMenu->findChildren<QAction *>()) {
        if (a->isSeparator() || a->menu() || a->objectName().isEmpty())
            continue;
        // The name is copied into the connection, since it is the key under which routines and
        // screens are registered.
        const QString nome = a->objectName();
        connect(a, &QAction::triggered, this, [this, nome] { FAbridor->Abrir(nome); });
    }

    FCorpo = new QWidget(this);
    FCorpo->setObjectName(QStringLiteral("corpo"));
    auto *h = new QHBoxLayout(FCorpo);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto *coluna = new QWidget(FCorpo);
    h->addWidget(coluna, 1);
    auto *v = new QVBoxLayout(coluna);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Header of shortcuts.
    FPanel1 = new QWidget(coluna);
    FPanel1->setObjectName(QStringLiteral("Panel1"));
    FPanel1->setAutoFillBackground(true);
    FPanel1->setStyleSheet(QStringLiteral("#Panel1{background:white;border-bottom:1px solid #DEE5E6}"
                                          "QToolButton{border:none;color:#212529;padding:2px 6px}"
                                          "QToolButton:hover{background:#E9ECEF;border-radius:6px}"
                                          "QToolButton:disabled{color:#ADB5BD}"));
    auto *hb = new QHBoxLayout(FPanel1);
    // The right end is the notification bell's (46 px, 16 from the edge): on a 1024-pixel screen
    // the shortcuts stop before it, "Sair" included.
    hb->setContentsMargins(8, 4, 70, 4);
    hb->setSpacing(0);
    for (const TAtalho &t : atalhos) {
        if (t.Grupo) {
            auto *linha = new QFrame(FPanel1);
            linha->setFrameShape(QFrame::VLine);
            linha->setStyleSheet(QStringLiteral("color:#DEE5E6"));
            hb->addSpacing(10);
            hb->addWidget(linha);
        }
        auto *b = new QToolButton(FPanel1);
        b->setObjectName(QString::fromLatin1(t.Botao));
        b->setText(QString::fromUtf8(t.Rotulo));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        if (TemIcones())
            b->setIcon(QIcon(BitmapDoIcone(glifo(t.Icone), t.Cor, 32, 24)));
        b->setIconSize(QSize(32, 32));
        const QString menu = QString::fromLatin1(t.Menu);
        if (menu.isEmpty()) {
            connect(b, &QToolButton::clicked, this, &QWidget::close);
        } else {
            // The button goes through the menu action instead of opening the screen itself, so the
            // rights on the action and the menu's own connection apply here too.
            connect(b, &QToolButton::clicked, this, [this, menu] {
                if (QAction *a = Item(menu); a && a->isEnabled())
                    a->trigger();
            });
        }
        if (menu == QLatin1String("MnServicos")) {
            // The OS drop-down mirrors its menu counterparts, rights included.
            auto *pop = new QMenu(b);
            pop->setObjectName(QStringLiteral("PopupMenu_OS"));
            // Each name must exist in the menu catalogue, because the caption is taken from
            // ItemDoMenu's result without a test.
            const char *const espelhos[] = {"MnServicos", "MnRecorrenciaOS", "MnAgendaOS", "MnNFSeEmitidas",
                                            "MnConfigNFSe", "MnTiposOS", "MnMsgOS", "MnRelOS"};
            for (const char *n : espelhos) {
                const QString nome = QString::fromLatin1(n);
                QAction *x = pop->addAction(ItemDoMenu(nome)->LegendaQ());
                connect(x, &QAction::triggered, this, [this, nome] {
                    if (QAction *a = Item(nome); a && a->isEnabled())
                        a->trigger();
                });
                // Read each time the drop-down opens, so a user switch needs no extra step to
                // update these entries.
                connect(pop, &QMenu::aboutToShow, x, [this, x, nome] {
                    QAction *a = Item(nome);
                    x->setEnabled(a && a->isEnabled());
                    x->setVisible(a && a->isVisible());
                });
            }
            b->setMenu(pop);
            // The button's body still triggers the main item; only the arrow opens the drop-down.
            b->setPopupMode(QToolButton::MenuButtonPopup);
        }
        hb->addWidget(b);
        // The index in this list must equal the row in atalhos; AplicarDireitosAosAtalhos pairs
        // the two by position.
        FAtalhos << b;
    }
    hb->addStretch(1);
    v->addWidget(FPanel1);

    // Tab area with the home panel as its fixed first tab.
    FPnlFormularios = new QWidget(coluna);
    FPnlFormularios->setObjectName(QStringLiteral("pnl_formularios"));
    auto *vf = new QVBoxLayout(FPnlFormularios);
    vf->setContentsMargins(0, 0, 0, 0);
    v->addWidget(FPnlFormularios, 1);
    FTDI = new TTDI(FPnlFormularios);
    vf->addWidget(FTDI);
    FTDI->PorMostrarMenuPopup(true);
    // The area gives the home panel back when the last screen closes: it goes into a new fixed
    // tab at once. Left to itself it would stand as a window of its own over the main window's
    // menu and bars (the panel has no other parent).
    FTDI->OnSemAbas = [this](TTDI *) {
        MontarAbaInicio();
        ArrumarAreaInicial();
    };
    MontarPainel();

    FStatus = new TBarraStatus(coluna);
    FStatus->setObjectName(QStringLiteral("barraStatus"));
    FStatus->Adicionar(QStringLiteral("empresa"), QStringLiteral("Empresa"), QString(), 1, lsEsquerda);
    FStatus->Destacar(QStringLiteral("empresa"));
    FStatus->DefinirGlifo(QStringLiteral("empresa"), glifo(0xF1AD), clWhite);
    FStatus->Adicionar(QStringLiteral("usuario"), QStringLiteral("Usuário"), QString(), 2, lsEsquerda);
    FStatus->DefinirGlifo(QStringLiteral("usuario"), glifo(0xF0C0), 0x0D6EFD);
    FStatus->Adicionar(QStringLiteral("versao"), QStringLiteral("Versão"), QStringLiteral("Versão"), 1, lsDireita);
    FStatus->Adicionar(QStringLiteral("atualizado"), QStringLiteral("Atualizado em"), QStringLiteral("Atualizado em"), 5, lsDireita);
    FStatus->Adicionar(QStringLiteral("ip"), QStringLiteral("IP"), QStringLiteral("IP"), 4, lsDireita);
    FStatus->Adicionar(QStringLiteral("internet"), QStringLiteral("Internet"), QString(), 1, lsDireita);
    v->addWidget(FStatus);
    setCentralWidget(FCorpo);
    resize(1366, 768);

    // Ctrl+F finds a menu item in the side menu when it is shown (also collapsed).
    auto *busca = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    busca->setContext(Qt::WindowShortcut);
    connect(busca, &QShortcut::activated, this, [this] {
        // Without a visible side menu the shortcut does nothing; the classic menu has no search
        // field to focus.
        if (FSidebar && FSidebar->isVisible())
            FSidebar->FocarBusca();
    });

    // The side-menu header follows the active tab; modal windows dim the main window.
    FTDI->OnAbaAtiva = [this](TTDI *) {
        if (FCabecalhoSb)
            FCabecalhoSb->update();
        // Coming back to the home tab re-reads its figures: what the screens and the checkout
        // did meanwhile shows at once, not only at the next start.
        const bool noInicio = FTDI->NoInicio();
        // Reloads only on the change from another tab to home, not on repeated signals while
        // already there. The load waits for the event loop, so the tab switch finishes first, and
        // is dropped if the user has moved on by then.
        if (noInicio && !FNoInicioAntes && FPainel)
            QTimer::singleShot(0, this, [this] {
                if (FTDI->NoInicio())
                    carrega_painel();
            });
        FNoInicioAntes = noInicio;
    };
    DefinirFormPrincipal(this);
    FFundoModal = new TFundoModal(this);
}

void TfrmPrincipal::MontarPainel()
{
    // Created without a parent; MontarAbaInicio hands it to the fixed tab, and has to do so again
    // when the tab area gives it back.
    FPanelFilho = new QWidget;
    FPanelFilho->setObjectName(QStringLiteral("PanelFilho"));
    FPanelFilho->setAutoFillBackground(true);
    QPalette pal = FPanelFilho->palette();
    pal.setColor(QPalette::Window, QCor(fundoInicio));
    FPanelFilho->setPalette(pal);
    for (const TCardInicio &c : CardsInicio()) {
        auto *w = new TCardInicioWidget(c, FPanelFilho);
        const QString menu = QString::fromLatin1(c.Menu);
        // The action is looked up at the click, so a card follows the rights in force at that
        // moment.
        w->AoClicar = [this, menu] {
            if (QAction *a = Item(menu); a && a->isEnabled())
                a->trigger();
        };
        FCards << w;
    }
    FPanel2 = new QWidget(FPanelFilho);
    FPanel2->setObjectName(QStringLiteral("Panel2"));
    FImage1 = new QLabel(FPanel2);
    FImage1->setObjectName(QStringLiteral("Image1"));
    FImage1->setAlignment(Qt::AlignCenter);
    // A QLabel has no double-click signal, so eventFilter catches the double click that changes
    // the picture.
    FImage1->installEventFilter(this);
    FImage1->setToolTip(QStringLiteral("Clique duas vezes para trocar a imagem da tela inicial"));
    MontarAbaInicio();
}

void TfrmPrincipal::MontarAbaInicio()
{
    // Hidden first: a panel handed back without a parent is a window, which must not be mapped.
    FPanelFilho->hide();
    QWidget *fixa = FTDI->AbaFixa(QStringLiteral("Inicio"), FPanelFilho);
    if (fixa) {
        // Watches the page for resizes, on which eventFilter centres the panel again. The page
        // also takes the panel's palette so that the area around it has the same colour.
        fixa->installEventFilter(this);
        fixa->setAutoFillBackground(true);
        fixa->setPalette(FPanelFilho->palette());
    }
}

QAction *TfrmPrincipal::Item(const QString &Nome) const
{
    // Searches the whole menu by object name and returns null for an unknown name; callers in this
    // class mostly treat that as "not allowed".
    for (QAction *a : FMenu->findChildren<QAction *>())
        if (a->objectName() == Nome)
            return a;
    return nullptr;
}

TCardInicioWidget *TfrmPrincipal::Card(const QString &Painel) const
{
    for (TCardInicioWidget *c : FCards)
        if (c->objectName() == Painel)
            return c;
    return nullptr;
}

void TfrmPrincipal::RegistrarRotinas()
{
    TAbridorTelas &a = *FAbridor;
    a.AbrirEmAba = [this](QWidget *f, const QString &item) { AbrirEmAba(f, item); };
    // The sale screen has two gates the other two modes skip: LiberaVendaNoCaixa here, and the
    // terminal check that the true argument asks for in AbrirVuk.
    a.RegistrarRotina(QStringLiteral("MnVuk"), [this] {
        if (!LiberaVendaNoCaixa(FDados))
            return;
        AbrirVuk(QStringLiteral("VUK"), true);
    });
    a.RegistrarRotina(QStringLiteral("MnDelivery"), [this] { AbrirVuk(QStringLiteral("DELIVERY"), false); });
    a.RegistrarRotina(QStringLiteral("MnRestaurante"), [this] { AbrirVuk(QStringLiteral("RESTAURANTE"), false); });
    a.RegistrarRotina(QStringLiteral("MnTroca"), [this] { TrocarUsuario(); });
    a.RegistrarRotina(QStringLiteral("MnTeinamentos"), [this] { AbrirTreinamento(); });
    a.RegistrarRotina(QStringLiteral("MnAtualiza"), [this] { AbrirAtualizacao(this); });
    a.RegistrarRotina(QStringLiteral("MnNovidadesVersao"), [this] { AbrirNovidades(this); });
    a.RegistrarRotina(QStringLiteral("MnEstadoBanco"), [] { MostrarEstadoBanco(); });
    a.RegistrarRotina(QStringLiteral("MnCompactarBanco"), [] { CompactarBanco(); });
    a.RegistrarRotina(QStringLiteral("MnExecuteScript"), [this] {
        TfrmScript s(this);
        s.exec();
    });
    a.RegistrarRotina(QStringLiteral("MnAjustaCampos"), [this] {
        // The tables are handled one after another; an exception in one leaves the following ones
        // undone.
        for (const char *t : {"orcamento", "nfe", "os", "compra"})
            FDados.AjustaCamposNovos(QString::fromLatin1(t));
    });
    a.RegistrarRotina(QStringLiteral("MnTabelasCampos"), [this] {
        {
            // No method is called on this object: building it is the routine. The braces end its
            // life before the success message, which is not reached if the constructor throws.
            TfrmExecute executar(FDados.Conexao);
        }
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Comandos executados com sucesso!"));
    });
    a.RegistrarRotina(QStringLiteral("MnAjustaMenu"), [this] {
        // An error leaves AjustaMenu as an exception, so the success message below appears only
        // after all its steps were committed.
        TDireitosMenu::AjustaMenu(FDados.Conexao, FMenu);
        QCoreApplication::processEvents();
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Menu Ajusta com sucesso!"));
    });
    a.RegistrarRotina(QStringLiteral("MnWhatsApp"), [this] {
        const QString falcira = FDados.PastaPrograma() + QStringLiteral("/Falcira/Falcira");
        // Started as a separate process with its own folder as working directory. If the program
        // file is not there, the menu item does nothing.
        if (QFileInfo(falcira).isFile())
            QProcess::startDetached(falcira, {}, QFileInfo(falcira).absolutePath());
    });
    // Runs after the window's own registrations, with the same opener.
    if (OnRegistrarRotinas)
        OnRegistrarRotinas(a);
}

// ---------------------------------------------------------------------------------------------
// Loading sequence

void TfrmPrincipal::MontarTitulo()
{
    // Closed and opened again so that changes to the company's record since the last login are
    // read.
    FDados.qryEmpresa.Fechar();
    FDados.qryEmpresa.Abrir();
    FDados.qryEmpresa.Primeiro();
    const QString razao = FDados.qryEmpresa.Texto(QStringLiteral("RAZAO")).trimmed();
    const QString fantasia = FDados.qryEmpresa.Texto(QStringLiteral("FANTASIA")).trimmed();
    const QString cnpj = FDados.qryEmpresa.Texto(QStringLiteral("CNPJ"));
    QString titulo, subtitulo;
    {
        db::Query q(FDados.Conexao);
        q.exec(QStringLiteral("SELECT FIRST 1 TITULO_SISTEMA, SUB_TITULO_SISTEMA FROM CONFIG"));
        if (q.next()) {
            titulo = q.field(0).asString();
            subtitulo = q.field(1).asString();
        }
    }
    // A configured title gives "title | subtitle | legal name"; a blank one gives the default
    // system name and the trade name.
    if (!titulo.trimmed().isEmpty())
        setWindowTitle(titulo + QStringLiteral(" | ") + subtitulo + QStringLiteral(" | ") + razao);
    else
        setWindowTitle(TRegrasAcesso::NomePadraoDoSistema() + QStringLiteral(" | ") + fantasia);
    DefinirStatus(QStringLiteral("empresa"), fantasia.isEmpty() ? razao : fantasia,
                  razao + QStringLiteral("\r\nCNPJ ") + cnpj);
    // The certificate's expiry, from the A1 certificate itself.
    try {
        // Read before carrega_painel, which carries this value over into the panel it builds. On
        // failure it is cleared, and the cards then hide the expiry row.
        FPainel->CertificadoVence = notificacoes::ValidadeDoCertificadoA1(FDados.Conexao, Empresa());
    } catch (const std::exception &e) {
        FPainel->CertificadoVence.clear();
        TLog::Aviso(QStringLiteral("Principal"), QStringLiteral("validade do certificado"), erroDe(e));
    }
    carrega_painel();
}

void TfrmPrincipal::DefinirStatus(const QString &Id, const QString &Texto, const QString &Dica)
{
    if (FStatus)
        FStatus->Definir(Id, Texto, Dica);
}

void TfrmPrincipal::CarregarDepoisDoLogin()
{
    // A login that ended in leaving the program sets this flag; there is no user whose data could
    // be loaded.
    if (FDados.vFechaPrograma)
        return;
    MontarTitulo();
    const QString computador = TDados::Getcomputer();
    if (TCardInicioWidget *c = Card(QStringLiteral("pnl_vuk")))
        c->DefinirValor(QStringLiteral("USUÁRIO"), {FDados.vUsuario, 0x9553DB, {}});
    DefinirStatus(QStringLiteral("usuario"), FDados.vUsuario,
                  QStringLiteral("Usuário ") + FDados.vUsuario + QStringLiteral("\r\nTerminal ") + computador);
    const QFileInfo programa(QCoreApplication::applicationFilePath());
    // A date set from outside wins over the file's modification date.
    const QString data = QLocale().toString(DataDoPrograma.isValid() ? DataDoPrograma : programa.lastModified().date(),
                                                     QLocale::ShortFormat);
    DefinirStatus(QStringLiteral("versao"), QCoreApplication::applicationVersion(), QStringLiteral("Executável atualizado em ") + data);
    DefinirStatus(QStringLiteral("atualizado"), data, QStringLiteral("Data do executável em uso"));
    QString ip;
    // The first IPv4 address that is not loopback is shown; on a machine with several networks
    // that depends on the order in which the system lists them. Without one the field stays empty.
    for (const QHostAddress &h : QNetworkInterface::allAddresses())
        if (h.protocol() == QAbstractSocket::IPv4Protocol && !h.isLoopback()) {
            ip = h.toString();
            break;
        }
    DefinirStatus(QStringLiteral("ip"), ip, QStringLiteral("IP local do terminal ") + computador);
    MostrarInternet(FDados.tem_internet);

    // Screens and rights: every menu item is a screen; a new one is open to everyone until
    // the administrator withdraws it.
    TMenuNovidades::LimparSelos(FMenu);
    // The order matters: InsereTela stores the items' current captions, so the news marks are
    // cleared before it; AjustaPermissoes needs the new screens in TELAS; and AplicarDireitos
    // reads the rows that result. The marks return afterwards.
    TDireitosMenu::InsereTela(FDados.Conexao, FMenu);
    FDados.AjustaPermissoes();
    TDireitosMenu::AplicarDireitos(FDados.Conexao, FDados.idUsuario, FMenu);
    TMenuNovidades::Aplicar(FMenu);
    TMenuNovidades::AjustarItemDeNovidades(Item(QStringLiteral("MnNovidadesVersao")));

    QString usaVuk, tipoApp;
    {
        db::Query q(FDados.Conexao);
        q.exec(QStringLiteral("SELECT E.USA_VUK, P.TIPO_APLICATIVO FROM EMPRESA E "
                              "LEFT JOIN VENDAS_PARAMETROS P ON P.EMPRESA = E.CODIGO WHERE E.CODIGO = :E"),
               {{QStringLiteral("E"), Empresa()}});
        if (q.next()) {
            usaVuk = q.field(0).asString().trimmed();
            tipoApp = q.field(1).asString().trimmed();
        }
    }
    // Comes after the rights and overrides them: without USA_VUK "S", or without a company row,
    // the item is hidden. AplicarDireitosAosAtalhos then disables its shortcut, as it also tests
    // visibility.
    if (usaVuk != QLatin1String("S"))
        if (QAction *a = Item(QStringLiteral("MnVuk")))
            a->setVisible(false);
    if (QAction *a = Item(QStringLiteral("MnNFCe")))
        a->setText(tipoApp == QLatin1String("S") ? QStringLiteral("SAT") : QStringLiteral("NFC-e"));
    // A failure here is only logged, so a terminal record that cannot be written does not keep the
    // user out.
    try {
        FDados.AtualizaTerminal();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("atualiza terminal"), erroDe(e));
    }
}

// Does the loading steps while the login form still shows progress. An error in them is kept, the
// window is shown and the login form closed, and only then is the error raised again.
void TfrmPrincipal::Mostrar(TfrmAcesso *Carregando)
{
    QElapsedTimer relogio;
    relogio.start();
    // Progress text is decoration: without a form it does nothing, and an error while showing it
    // does not stop the loading.
    auto detalhe = [Carregando](const QString &t) {
        if (!Carregando)
            return;
        try {
            Carregando->DetalheCarregamento(t);
        } catch (...) {
        }
    };
    std::exception_ptr falha;
    try {
        QList<QObject *> janelas;
        for (QWidget *w : QApplication::topLevelWidgets())
            janelas << w;
        FDados.AplicaNomeDoSistemaEmTudo(janelas);
        detalhe(QStringLiteral("registrando as telas"));
        CarregarDepoisDoLogin();
        detalhe(QStringLiteral("logotipo da empresa"));
        CarregaImagem();
        // Starts the one-shot chain. It only sets a due time; the firing happens later through
        // FRelogio.
        FTimers.IniciarCadeia();
        // From here on the parts that mirror the menu are refreshed. They read the flags
        // CarregarDepoisDoLogin has just set, so they cannot come before it.
        AplicarDireitosAosAtalhos();
        AplicarConfigCards();
        MontarMenuLateral();
        // Errors of the updater are caught apart, so the rest of the loading goes on without it.
        try {
            Atualizador().LimparRestos();
            Atualizador().RegistrarVersaoDoTerminal();
            Atualizador().DefinirAoMudar([this] { AvisarVersaoPronta(); });
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("Atualizacao"), QStringLiteral("atualizador na abertura"), erroDe(e));
        }
        if (OnDesfazerPendentesTEF) {
            try {
                OnDesfazerPendentesTEF();
            } catch (const std::exception &e) {
                TLog::Erro(QStringLiteral("Principal"), QStringLiteral("transacoes pendentes do cartao"), erroDe(e));
            }
        }
        // Comes after MontarMenuLateral because that decides the host: the side-menu header if it
        // was built, the classic shortcut bar otherwise.
        TNotificacaoUI::Instalar(this, FCabecalhoSb ? static_cast<QWidget *>(FCabecalhoSb) : FPanel1);
        // Toasts stand beside the home cards, never over them; while a screen is in front of
        // the home panel they give way (the bell keeps the count).
        TNotificacaoUI::DefinirAreaLivre([this] {
            // An empty rectangle means no room: the panel is hidden or has no page. Otherwise the
            // page and the visible cards go in screen coordinates, since toasts are placed on the
            // screen.
            QWidget *pagina = FPanelFilho ? FPanelFilho->parentWidget() : nullptr;
            if (!pagina || !FPanelFilho->isVisible())
                return QRect();
            QList<QRect> cards;
            for (TCardInicioWidget *w : FCards)
                if (w->isVisible())
                    cards << QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
            return AreaLivreADireita(QRect(pagina->mapToGlobal(QPoint(0, 0)), pagina->size()), cards);
        });
        // Stays false if the setting cannot be read, so the notices are then not presented at
        // opening.
        bool notifica = false;
        try {
            notifica = FDados.Conexao
                           .scalar(QStringLiteral("SELECT NOTIFICA_PRINCIPAL FROM EMPRESA WHERE CODIGO = :E"),
                                   {{QStringLiteral("E"), Empresa()}})
                           .toBool();
        } catch (...) {
        }
        if (notifica) {
            detalhe(QStringLiteral("conferindo avisos e certificado"));
            TNotificacaoUI::ApresentarDepois();
        }
        // The uses of the payment methods are kept as rows of difference; folded here once they
        // have piled up, the usage check of the register reads a few rows per method.
        detalhe(QStringLiteral("resumo das formas de pagamento"));
        try {
            financeiro::CompactarResumoUsoFormasSeCresceu(FDados.Conexao);
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("Principal"), QStringLiteral("resumo das formas de pagamento"), erroDe(e));
        }
        detalhe(QStringLiteral("indicadores do mes"));
        // The first load, in MontarTitulo, ran before rights and card settings were applied. This
        // one covers exactly the cards that now show.
        carrega_painel();
        // A fiscal settings' state other than the company's: said once the window shows.
        try {
            const QString uf = TdmNFe::DivergenciaUF(FDados.Conexao, Empresa());
            if (!uf.isEmpty()) {
                TLog::Aviso(QStringLiteral("Principal"), QStringLiteral("UF das configuracoes fiscais"), uf);
                QTimer::singleShot(0, this, [uf] { TDialogo::Avisar(QStringLiteral("Atenção"), uf); });
            }
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("Principal"), QStringLiteral("UF das configuracoes fiscais"), erroDe(e));
        }
    } catch (...) {
        falha = std::current_exception();
    }
    // No transition step: the window shows at once. Without a window manager a maximise
    // request does nothing, so the window first takes the screen's free area itself.
    if (QScreen *monitor = screen())
        setGeometry(monitor->availableGeometry());
    // Centring follows, because the page only now has its final size.
    showMaximized();
    ArrumarAreaInicial();
    TLog::Info(QStringLiteral("Principal"), QStringLiteral("abertura"),
               QStringLiteral("desenho final | %1 ms").arg(double(relogio.nsecsElapsed()) / 1e6, 0, 'f', 1));
    if (Carregando)
        Carregando->EncerrarCarregamento();
    // Raised last, so the caller can report it over a visible window with no loading form left
    // open.
    if (falha)
        std::rethrow_exception(falha);
}

void TfrmPrincipal::TrocarUsuario()
{
    // May return null, hence the tests before each use below.
    TfrmAcesso *carregando = CarregaSistema(FDados);
    try {
        if (!FDados.vFechaPrograma) {
            // A shorter form of Mostrar: rights, shortcuts, cards and side menu are rebuilt for
            // the new user, while the notification host and the updater's callback stay as they
            // are.
            CarregarDepoisDoLogin();
            FDados.qryParametro.Fechar();
            FDados.qryParametro.Abrir();
            AplicarDireitosAosAtalhos();
            AplicarConfigCards();
            MontarMenuLateral();
            // Runs only the tail of the chain, so the server start is tried again after 2.5 + 5
            // seconds without a new update check.
            FTimers.IniciarCauda();
        }
    } catch (...) {
        // The form is closed here as well, so an error does not leave it standing over the window.
        if (carregando)
            carregando->EncerrarCarregamento();
        throw;
    }
    if (carregando)
        carregando->EncerrarCarregamento();
    // With the flag set, closeEvent skips its question and goes straight to shutting down.
    if (FDados.vFechaPrograma)
        close();
}

void TfrmPrincipal::AplicarDireitosAosAtalhos()
{
    for (int i = 0; i < FAtalhos.size(); ++i) {
        const QString menu = QString::fromLatin1(atalhos[i].Menu);
        // The closing button needs no right. The "MnServicos" button stays enabled because its
        // drop-down holds items with rights of their own; a click on it still tests the action.
        if (menu.isEmpty() || menu == QLatin1String("MnServicos"))
            continue;
        QAction *a = Item(menu);
        // A shortcut needs its item both enabled and visible; one whose item is missing is
        // disabled.
        FAtalhos[i]->setEnabled(a && a->isEnabled() && a->isVisible());
    }
}

// ---------------------------------------------------------------------------------------------
// Home panel

void TfrmPrincipal::AplicarConfigCards()
{
    try {
        QHash<QString, bool> ligado;
        const std::vector<TCardPainel> catalogo = TConfigCards::Catalogo();
        for (const TCardPainel &c : catalogo)
            ligado.insert(c.Painel, ConfigCards().Habilitado(c.Id));
        for (TCardInicioWidget *w : FCards) {
            QAction *a = Item(QString::fromLatin1(w->Card().Menu));
            // A card whose menu item does not exist is not held back by rights; otherwise the item
            // has to be enabled and visible.
            const bool permitido = !a || (a->isEnabled() && a->isVisible());
            // A card missing from the settings catalogue counts as switched on.
            w->setVisible(permitido && ligado.value(w->objectName(), true));
        }
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("aplicar config dos cards"), erroDe(e));
    }
    std::vector<int> alturas;
    QList<TCardInicioWidget *> visiveis;
    // isHidden() reports what was asked of the card itself. isVisible() would be false for all of
    // them while the window has not been shown, as in the constructor.
    for (TCardInicioWidget *w : FCards)
        if (!w->isHidden()) {
            alturas.push_back(w->AlturaNatural());
            visiveis << w;
        }
    const TDisposicaoCards d = DisporCards(alturas, 300);
    // The layout returns one rectangle per height, in the same order, which is why both lists are
    // filled together.
    for (int i = 0; i < visiveis.size(); ++i)
        visiveis[i]->setGeometry(d.Cards[size_t(i)]);
    const int colunas = std::min<int>(visiveis.size(), 3);
    // The picture stands to the right of the card columns, at most three: with three it starts at
    // 3 * 306 + 8 = 926, with one at 314, and without cards at 24. The height leaves 24 pixels
    // above and below.
    FPanel2->setGeometry((colunas > 0 ? colunas * 306 + 8 : 24), 24, 300, d.Area.height() - 48);
    FImage1->setGeometry(0, 0, 300, d.Area.height() - 48);
    FPanelFilho->resize(d.Area);
    ArrumarAreaInicial();
}

void TfrmPrincipal::ArrumarAreaInicial()
{
    QWidget *pai = FPanelFilho ? FPanelFilho->parentWidget() : nullptr;
    if (!pai)
        return;
    // Position only; the size was set by AplicarConfigCards. It has to be repeated whenever the
    // page or the side menu changes width.
    FPanelFilho->move(CentrarArea(pai->size(), FPanelFilho->size()));
}

void TfrmPrincipal::carrega_painel()
{
    // Only cards not hidden are loaded, so the queries of a card that is switched off are saved.
    QSet<QString> visiveis;
    for (TCardInicioWidget *w : FCards)
        if (!w->isHidden())
            visiveis.insert(w->objectName());
    const QString certificado = FPainel->CertificadoVence;
    if (!FConexoesPainelTentadas) {
        // Side connections let the largest cards run at the same time, where there are cores
        // for them.
        FConexoesPainelTentadas = true;
        try {
            for (int i = 0; i < ConexoesExtrasDoPainel(); ++i) {
                auto c = std::make_unique<db::Connection>();
                c->open(FDados.Conexao.params());
                FConexoesPainel.push_back(std::move(c));
            }
        } catch (const std::exception &e) {
            // All or none: if one connection fails, those already opened are dropped and the panel
            // works with the main one.
            FConexoesPainel.clear();
            TLog::Aviso(QStringLiteral("Principal"), QStringLiteral("conexoes do painel"), erroDe(e));
        }
    }
    // A new panel for each load, as the company may have changed with the user. The certificate's
    // expiry was saved above because it would be lost with the old object.
    FPainel = std::make_unique<TPainelInicio>(FDados.Conexao, Empresa());
    FPainel->CertificadoVence = certificado;
    std::vector<db::Connection *> extras;
    for (auto &c : FConexoesPainel)
        extras.push_back(c.get());
    // The panel borrows these pointers; FConexoesPainel stays the owner.
    FPainel->DefinirConexoesExtras(extras);
    FPainel->Carregar(visiveis);
    for (TCardInicioWidget *w : FCards)
        for (const char *r : w->Card().Rotulos) {
            const TValorCard v = FPainel->Valor(w->objectName(), QString::fromUtf8(r));
            // A null text means that the panel has no value for this row, and what the card shows
            // stays. An empty text that is not null would be written.
            if (!v.Texto.isNull())
                w->DefinirValor(QString::fromUtf8(r), v);
        }
    if (TCardInicioWidget *c = Card(QStringLiteral("pnl_vuk"))) {
        // These two rows come from the session and not from the panel, so they are written after
        // its values.
        c->DefinirValor(QStringLiteral("USUÁRIO"), {FDados.vUsuario, 0x9553DB, {}});
        c->DefinirValor(QStringLiteral("INTERNET"), {FDados.tem_internet ? QStringLiteral("ON") : QStringLiteral("OFF"), 0x212529, {}});
    }
    for (const char *p : {"pnl_nfe", "pnl_nfce"})
        if (TCardInicioWidget *c = Card(QString::fromLatin1(p)))
            c->MostrarValor(QStringLiteral("CERTIFICADO VENCE"), !certificado.isEmpty());
}

void TfrmPrincipal::CarregaImagem()
{
    QString arquivo;
    try {
        // A missing or unreadable picture is not an error for the user: the current image stays,
        // and a failure is only logged.
        arquivo = FDados.LogoDaTela(QStringLiteral("TELA_ABERTURA"), QStringLiteral("principal"));
        if (!arquivo.isEmpty()) {
            QPixmap p(arquivo);
            if (p.isNull())
                throw std::runtime_error("imagem nao pode ser lida");
            // Fitted into the label without distortion, at the size the label has at this moment.
            FImage1->setPixmap(p.scaled(FImage1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Marca"), QStringLiteral("logo principal nao carregou"), arquivo + QStringLiteral(" | ") + erroDe(e));
    }
}

void TfrmPrincipal::TrocarImagem()
{
    // Changing the shop's home picture belongs to whoever may change the settings.
    QAction *config = Item(QStringLiteral("MnConfigFiscais"));
    if (!config || !config->isEnabled()) {
        TLog::Aviso(QStringLiteral("Principal"), QStringLiteral("imagem da tela inicial"), QStringLiteral("sem permissao | ") + FDados.vUsuario);
        TDialogo::Avisar(QStringLiteral("Não permitido"),
                         QStringLiteral("Só quem pode alterar as configurações troca a imagem da tela inicial."));
        return;
    }
    const QString arquivo = QFileDialog::getOpenFileName(this, QStringLiteral("Imagem da tela inicial"), QString(),
                                                         QStringLiteral("Imagens (*.png *.jpg *.jpeg *.bmp)"));
    // A cancelled dialog returns an empty name, and the stored picture stays.
    if (arquivo.trimmed().isEmpty())
        return;
    try {
        // Without a WHERE clause the path goes into each row of CONFIG. What is stored is the
        // path, not the picture, so the file has to remain where it is.
        FDados.Conexao.execute(QStringLiteral("UPDATE CONFIG SET TELA_ABERTURA = :F"), {{QStringLiteral("F"), arquivo}});
        FDados.Conexao.commit();
    } catch (const std::exception &e) {
        FDados.Conexao.rollback();
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("imagem da tela inicial"), erroDe(e));
        throw;
    }
    // Read back through the normal route, so the panel shows what the next start will load.
    CarregaImagem();
}

void TfrmPrincipal::MostrarInternet(bool Online)
{
    const TCor cor = Online ? 0x198754 : 0xDC3545;
    // The card and the status bar show the same state; carrega_painel writes the card's text again
    // from FDados.tem_internet, so both sources have to agree.
    if (TCardInicioWidget *c = Card(QStringLiteral("pnl_vuk")))
        c->DefinirValor(QStringLiteral("INTERNET"), {Online ? QStringLiteral("ON") : QStringLiteral("OFF"), 0x212529, {}});
    if (!FStatus)
        return;
    FStatus->DefinirPonto(QStringLiteral("internet"), cor);
    FStatus->DefinirCorTexto(QStringLiteral("internet"), Sombrear(cor, Online ? -35 : -25));
    FStatus->Definir(QStringLiteral("internet"), Online ? QStringLiteral("Internet ON") : QStringLiteral("Internet OFF"),
                     Online ? QStringLiteral("Conexão com a internet (conferida a cada 5 s)")
                            : QStringLiteral("Sem conexão com a internet (conferida a cada 5 s)"));
}

// ---------------------------------------------------------------------------------------------
// Shell

void TfrmPrincipal::AbrirEmAba(QWidget *Form, const QString &Item)
{
    if (!Form)
        return;
    // A screen without a title of its own is named on its tab by its menu item.
    if (Form->windowTitle().isEmpty())
        if (const TItemMenu *i = ItemDoMenu(Item))
            Form->setWindowTitle(i->LegendaQ());
    try {
        TLog::Passo(QStringLiteral("Principal"), QStringLiteral("abrir tela"), Form->windowTitle());
        FDados.AplicaNomeDoSistemaNoDFe(Form);
        // Hands the form to the tab area, which shows it as a tab.
        FTDI->MostrarInstancia(Form, std::function<void()>());
        // The parameter Item hides the method of the same name, so the method has to be called
        // through this.
        if (FSidebar)
            FSidebar->MarcarAtivo(this->Item(Item));
        ArrumarAreaInicial();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("abrir tela em aba"), Form->windowTitle() + QStringLiteral(" | ") + erroDe(e));
        throw;
    }
}

// Switches between the two layouts according to the setting, and can be called again at each
// login. The side menu is built once and then refilled; switching it off brings the classic bar
// back.
void TfrmPrincipal::MontarMenuLateral()
{
    try {
        if (TConfigMenuLateral::Ligado()) {
            if (!FSidebar) {
                FSidebar = new TSidebar(FCorpo);
                FSidebar->setObjectName(QStringLiteral("sidebar"));
                static_cast<QHBoxLayout *>(FCorpo->layout())->insertWidget(0, FSidebar);
                for (const auto &i : iconesTopo)
                    FSidebar->DefinirIcone(QString::fromUtf8(i.Menu), glifo(i.Icone), i.Cor);
                FSidebar->AoRecolher = [this](TSidebar *s) {
                    // A collapse made by the automatic mode is not stored, so it does not
                    // overwrite the user's own choice.
                    if (!s->Automatica())
                        TConfigMenuLateral::DefinirRecolhido(s->Recolhida());
                    ArrumarAreaInicial();
                };
                FSidebar->AoFavoritar = [this](TSidebar *s, QAction *a, bool ligar) {
                    // Stored first and then read back, so the side menu shows the saved list.
                    TMenuFavorito::Definir(a->objectName(), ligar);
                    s->DefinirFavoritos(TMenuFavorito::Lista());
                };
                FSidebar->AoConta = [this](TSidebar *) {
                    QMenu conta(this);
                    QAction *troca = conta.addAction(QStringLiteral("Trocar de usuário"));
                    QAction *senha = conta.addAction(QStringLiteral("Alterar senha"));
                    conta.addSeparator();
                    QAction *sair = conta.addAction(QStringLiteral("Sair do sistema"));
                    // The entries follow the rights of their menu items, read as the account menu
                    // opens.
                    troca->setEnabled(Item(QStringLiteral("MnTroca"))->isEnabled());
                    senha->setEnabled(Item(QStringLiteral("MnAlterarSenha"))->isEnabled());
                    // Blocks until a choice is made. Dismissing the menu returns null, which
                    // matches none of the three entries.
                    QAction *r = conta.exec(FSidebar->mapToGlobal(QPoint(10, FSidebar->height() - 62)));
                    if (r == troca)
                        Item(QStringLiteral("MnTroca"))->trigger();
                    else if (r == senha)
                        Item(QStringLiteral("MnAlterarSenha"))->trigger();
                    else if (r == sair)
                        close();
                };
            }
            // Filled again on each call, since rights and captions may have changed with the user.
            FSidebar->Montar(FMenu);
            FSidebar->DefinirConta(FDados.vUsuario, TDados::Getcomputer());
            FSidebar->DefinirFavoritos(TMenuFavorito::Lista());
            FSidebar->PorRecolhida(TConfigMenuLateral::Recolhido());
            // The notification centre outlives the window's use of it, so closeEvent has to remove
            // this callback.
            Notificacoes().AoMudar = [this](TCentralNotificacoes *) { AtualizarPastilhasSidebar(); };
            AtualizarPastilhasSidebar();
            FStatus->Mostrar(QStringLiteral("usuario"), false);
            // Hidden, not deleted: its actions remain the source of rights and the target of
            // shortcuts, cards and side menu.
            FMenu->setVisible(false);
            MontarCabecalhoLateral();
        } else {
            // FSidebar is not reset by hand, and later code tests it for null, so it has to be a
            // guarded pointer that clears itself when the widget is deleted.
            delete FSidebar.data();
            FStatus->Mostrar(QStringLiteral("usuario"), true);
            FMenu->setVisible(true);
            DesmontarCabecalhoLateral();
        }
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("menu lateral"), erroDe(e));
    }
    ArrumarAreaInicial();
}

void TfrmPrincipal::AtualizarPastilhasSidebar()
{
    if (!FSidebar)
        return;
    try {
        if (!TConfigMenuLateral::Pastilhas()) {
            // With badges switched off an empty list is applied, so those already shown disappear.
            FSidebar->AplicarPastilhas({});
            return;
        }
        FSidebar->AplicarPastilhas(PastilhasDasNotificacoes(FMenu, Notificacoes().Lista()));
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("pastilhas do menu lateral"), erroDe(e));
    }
}

bool TfrmPrincipal::eventFilter(QObject *o, QEvent *e)
{
    if (o == FImage1 && e->type() == QEvent::MouseButtonDblClick) {
        // The double click is consumed here; resizes of the home page below are only observed and
        // still reach the page.
        TrocarImagem();
        return true;
    }
    if (e->type() == QEvent::Resize && FPanelFilho && o == FPanelFilho->parentWidget())
        ArrumarAreaInicial();
    return QMainWindow::eventFilter(o, e);
}

// ---------------------------------------------------------------------------------------------
// Menu routines

void TfrmPrincipal::AbrirVuk(const QString &Modo, bool ChecarTerminal)
{
    // Set before ChecaVuk, so the terminal check already finds the mode that is about to open.
    FDados.FTIpoVuk = Modo;
    if (ChecarTerminal)
        FDados.ChecaVuk();
    // Only a terminal registered as a checkout counts the old offline receipts. If a query fails,
    // the error is logged and the screen opens without the warning.
    bool caixa = false;
    int offline = 0;
    try {
        caixa = FDados.Conexao
                    .scalar(QStringLiteral("SELECT EH_CAIXA FROM VENDAS_TERMINAIS WHERE NOME = :N"),
                            {{QStringLiteral("N"), TDados::Getcomputer()}})
                    .toString()
                    .trimmed()
                == QLatin1String("S");
        if (caixa)
            offline = FDados.Conexao
                          .scalar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE SITUACAO = 'O' AND DATA_EMISSAO < CURRENT_DATE"))
                          .toInt();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("nfce offline"), erroDe(e));
    }
    if (caixa && offline > 0)
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Existem NFC-e OFFline emitidos em data anterior!\r\nSegundo normativa: É necessário "
                                        "transmiti-los em no máximo 24 horas após emissão."));
    FDados.vOrvalen = true;
    if (!OnAbrirVuk) {
        TDialogo::Informar(QStringLiteral("Vuk"), TextoTelaIndisponivel());
        return;
    }
    OnAbrirVuk(Modo);
    // Sales made on that screen may have changed the receipts, so notices and counters are taken
    // again.
    AtualizarSituacaoNFCe();
}

void TfrmPrincipal::AtualizarSituacaoNFCe()
{
    // Once closing has begun nothing is recounted, as the queue may still report a sweep at that
    // point.
    if (FDados.vFechaPrograma)
        return;
    TNotificacaoUI::RecontarNFCe();
    carrega_painel();
}

void TfrmPrincipal::AbrirTreinamento()
{
    QString link;
    try {
        link = FDados.Conexao.scalar(QStringLiteral("SELECT FIRST 1 LINK_TREINAMENTO FROM CONFIG")).toString().trimmed();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("videos de treinamento"), erroDe(e));
    }
    // The address comes from the database and is handed to the desktop's default handler, so it is
    // opened only after this test. A refused one is logged and explained to the user.
    if (!LinkTreinamentoAceito(link)) {
        TLog::Aviso(QStringLiteral("Principal"), QStringLiteral("videos de treinamento"), QStringLiteral("endereco recusado | ") + link);
        TDialogo::Avisar(QStringLiteral("Vídeos de Treinamento"),
                         QStringLiteral("O endereço dos vídeos de treinamento nas configurações não é um endereço http ou https "
                                        "e não foi aberto."));
        return;
    }
    QDesktopServices::openUrl(QUrl(link));
}

void TfrmPrincipal::IniciarServidor()
{
    QString tipo;
    try {
        // Despite its name, AUTOPECAS supplies the business type here: ServidorAIniciar compares
        // it with "Restaurante/Lanchonete".
        tipo = FDados.Conexao
                   .scalar(QStringLiteral("SELECT AUTOPECAS FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), Empresa()}})
                   .toString();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("servidor"), erroDe(e));
        return;
    }
    const QString caminho = ServidorAIniciar(tipo, FDados.PastaPrograma());
    // An empty path covers another business type, a server already running and a missing file;
    // none of them is reported.
    if (!caminho.isEmpty())
        QProcess::startDetached(caminho, {});
}

void TfrmPrincipal::AvisarVersaoPronta()
{
    try {
        // The callback comes on each change of the updater's state; only a package that is ready
        // leads to a notice.
        if (Atualizador().Estado() != eaPronta)
            return;
        // The result decides on the highlight, so a notice that was not accepted as published does
        // not draw attention again.
        if (Notificacoes().Publicar(QStringLiteral("ATUALIZACAO"), nvInfo, TituloVersaoPronta(Atualizador().VersaoPronta().Texto()),
                                    QStringLiteral("Foi baixada em segundo plano e conferida. A troca acontece ao fechar o sistema, "
                                                   "ou agora se você preferir."),
                                    QStringLiteral("Instalar agora"), QStringLiteral("MnAtualiza"), false))
            TNotificacaoUI::Destacar(QStringLiteral("ATUALIZACAO"));
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Atualizacao"), QStringLiteral("aviso de versao pronta"), erroDe(e));
    }
}

bool TfrmPrincipal::RetransmitirDaFila(int Venda, int Nfce)
{
    // Null before the constructor has got that far and after closeEvent has released it; the
    // receipt then counts as not sent.
    if (!FRetransmissao)
        return false;
    return FRetransmissao->RetransmitirDaFila(Venda, Nfce);
}

// ---------------------------------------------------------------------------------------------
// Close

void TfrmPrincipal::closeEvent(QCloseEvent *e)
{
    // No question if closing has been confirmed before or the program was told to end, for
    // instance by a login that was abandoned.
    if (!FFechando && !FDados.vFechaPrograma) {
        if (!TDialogo::Confirmar(QStringLiteral("Sair do sistema"),
                                 QStringLiteral("O sistema será fechado. Confira se não há alteração por salvar em alguma tela aberta."),
                                 {}, QString(), QStringLiteral("Sair do sistema"), QStringLiteral("Continuar aqui"), false)) {
            e->ignore();
            return;
        }
    }
    FFechando = true;
    try {
        FDados.AtualizaTerminal();
    } catch (const std::exception &x) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("atualiza terminal"), erroDe(x));
    }
    // Set before the background work is stopped, so a late callback such as AtualizarSituacaoNFCe
    // returns at once.
    FDados.vFechaPrograma = true;
    FTimers.Parar();
    FRelogio.stop();
    if (FFilaNFCe)
        FFilaNFCe->Parar();
    // Released from the user to the used: the queue calls the retransmission, which holds a
    // pointer to the service.
    FFilaNFCe.reset();
    FRetransmissao.reset();
    FServiceNFCe.reset();
    try {
        Notificacoes().AoMudar = nullptr;
    } catch (...) {
    }
    try {
        Atualizador().DefinirAoMudar({});
        // A downloaded package is applied only here, after timers and queue have stopped. If that
        // fails it is logged and the window closes all the same.
        if (Atualizador().TemPacotePronto()) {
            QString erro;
            if (!Atualizador().Aplicar(erro))
                TLog::Aviso(QStringLiteral("Atualizacao"), QStringLiteral("nao aplicada no fechamento"), erro);
        }
    } catch (const std::exception &x) {
        TLog::Erro(QStringLiteral("Atualizacao"), QStringLiteral("aplicar no fechamento"), erroDe(x));
    }
    e->accept();
    // Said explicitly, so the event loop ends even if another top-level window is still open.
    QCoreApplication::quit();
}

// ---- The side-menu layout's header ----

void TfrmPrincipal::MontarCabecalhoLateral()
{
    // Built on first use and kept; later calls only rebuild its shortcuts for the current rights.
    if (!FCabecalhoSb) {
        std::vector<TAtalhoCab> tabela;
        // Copied row by row from atalhos, so the row number the header reports is valid for
        // AtalhoCabecalhoClick.
        for (const TAtalho &t : atalhos)
            tabela.push_back({QString::fromLatin1(t.Menu), t.Icone, t.Cor, QString::fromUtf8(t.Rotulo), t.Grupo});
        QWidget *coluna = FPanel1->parentWidget();
        FCabecalhoSb = new TCabecalhoLateral(tabela, [this](const QString &n) { return Item(n); }, coluna);
        static_cast<QVBoxLayout *>(coluna->layout())->insertWidget(0, FCabecalhoSb);
        // With no adopted screen the window counts as being at home, whatever the tab area
        // reports.
        FCabecalhoSb->NoInicio = [this] { return !FTDI || FTDI->QtdAdotadas() == 0 || FTDI->NoInicio(); };
        FCabecalhoSb->AoIrParaInicio = [this] {
            if (FTDI)
                FTDI->IrParaInicio();
        };
        FCabecalhoSb->AoAtalho = [this](int linha) { AtalhoCabecalhoClick(linha); };
        // At the first opening the bell is not installed yet, and Mostrar installs it here
        // directly. The move is for switching the layout while running.
        if (TNotificacaoUI::Instalada())
            TNotificacaoUI::MoverPara(FCabecalhoSb);
    }
    FCabecalhoSb->MontarAtalhosCabecalho();
    FCabecalhoSb->show();
    FPanel1->hide();
    // The header has its own way back to the home panel, so the fixed tab need not show.
    FTDI->PorAbaFixaOculta(true);
    if (!FSidebar)
        return;
    auto *corpo = static_cast<QHBoxLayout *>(FCorpo->layout());
    if (TConfigMenuLateral::AutoRecolher()) {
        // The menu floats over a rail of its collapsed width.
        if (!FTrilhoSb) {
            FTrilhoSb = new TTrilhoLateral(FSidebar, FCorpo);
            corpo->insertWidget(0, FTrilhoSb);
        }
        // Taken out of the layout so that it can open over the page; the rail keeps the collapsed
        // width reserved, and the page does not shift when the menu expands.
        corpo->removeWidget(FSidebar);
        FSidebar->PorAutomatica(true);
        FTrilhoSb->Posicionar();
    } else {
        FSidebar->PorAutomatica(false);
        delete FTrilhoSb;
        FTrilhoSb = nullptr;
        // Missing from the layout means that it was floating until now, so it returns to the left
        // end.
        if (corpo->indexOf(FSidebar) < 0)
            corpo->insertWidget(0, FSidebar);
        FSidebar->PorRecolhida(TConfigMenuLateral::Recolhido());
    }
}

void TfrmPrincipal::DesmontarCabecalhoLateral()
{
    delete FTrilhoSb;
    FTrilhoSb = nullptr;
    if (FCabecalhoSb) {
        // The bell leaves the header before the header is deleted, so it does not go down with its
        // host.
        if (TNotificacaoUI::Instalada())
            TNotificacaoUI::MoverPara(FPanel1);
        delete FCabecalhoSb;
        FCabecalhoSb = nullptr;
    }
    FPanel1->show();
    FTDI->PorAbaFixaOculta(false);
}

void TfrmPrincipal::AtalhoCabecalhoClick(int Linha)
{
    // The row number comes from the header widget and is checked before it indexes the table.
    if (Linha < 0 || Linha >= int(std::size(atalhos)))
        return;
    const QString menu = QString::fromLatin1(atalhos[Linha].Menu);
    if (menu.isEmpty()) {
        close();
        return;
    }
    QAction *a = Item(menu);
    // Tested before the side menu is marked, so an item the user may not open is not highlighted.
    if (!a || !a->isEnabled())
        return;
    if (FSidebar)
        FSidebar->MarcarAtivo(a);
    try {
        a->trigger();
    } catch (const std::exception &e) {
        // An error from opening the screen ends here in the log. The "&" that marks the keyboard
        // letter is taken out of the caption.
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("atalho do cabecalho: ") + a->text().remove(QLatin1Char('&')), erroDe(e));
    }
}
