/*
 * Lays out, paints and drives the side-menu header and the rail beside it. The constructor creates
 * the buttons, MontarAtalhosCabecalho sets their state and hints, and ArrumarAtalhosCabecalho
 * measures them through botoes(), asks DisporAtalhosCab for positions and applies these; a resize
 * repeats only that last step. FTabela, FAtalhos and the computed positions share one index, so a
 * row without a button keeps its empty slot. The home target is drawn by paintEvent, while a
 * transparent label over it receives the mouse.
 */
#include "apps/orvalen/principal/CabecalhoLateral.h"

#include "apps/orvalen/principal/MenuPrincipal.h"
#include "base/log/Log.h"
#include "ui/shell/ConfigVisual.h"
#include "ui/shell/Icones.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

const QString kTextoInicio = QStringLiteral("Dashboard Principal");

QString glifoCabecalhoLateral(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

QFont fonteInicio()
{
    return FontePx(17, true);
}

QFont fonteAtalho()
{
    return FontePx(11);
}

// Caption of the top menu an item lies under.
QString legendaDoTopo(const QString &nome)
{
    // Climbs parent by parent and stops at the last item found when a parent's name is unknown; an
    // unknown starting name gives an empty caption.
    const TItemMenu *i = ItemDoMenu(nome);
    while (i && !i->PaiQ().isEmpty()) {
        const TItemMenu *pai = ItemDoMenu(i->PaiQ());
        if (!pai)
            break;
        i = pai;
    }
    return i ? i->LegendaQ().remove(QLatin1Char('&')) : QString();
}

} // namespace

int LarguraAtalhoCab(const TBotaoCab &b)
{
    // A 60-pixel label gives 74; a 20-pixel one gives 34 and is raised to 40.
    return b.Sair ? 34 : std::max(b.LarguraRotulo + 14, 40);
}

int TotalAtalhosCab(const std::vector<TBotaoCab> &botoes)
{
    int total = 0;
    for (const TBotaoCab &b : botoes) {
        if (!b.Existe)
            continue;
        // A group start with a 60-pixel label adds 74 + 2 + 10 = 86. The 2-pixel gap is counted
        // after the last button too.
        total += LarguraAtalhoCab(b) + 2 + (b.Grupo ? 10 : 0);
    }
    return total;
}

TDisposicaoCab DisporAtalhosCab(int largura, int inicio, const std::vector<TBotaoCab> &botoes, bool ligados)
{
    TDisposicaoCab d;
    d.Botoes.resize(botoes.size());
    // Switched off, the result still has one entry per button, all invisible, so callers can index
    // it as usual.
    if (!ligados)
        return d;
    const int limite = largura - kReservaDireitaCab;
    // Width 800 and start 300 leave 706 - 300 = 406 pixels; a labelled total of 407 or more turns
    // the row compact.
    d.Compacto = limite - inicio < TotalAtalhosCab(botoes);
    int x = inicio;
    for (size_t i = 0; i < botoes.size(); ++i) {
        const TBotaoCab &b = botoes[i];
        if (!b.Existe)
            continue;
        if (b.Grupo)
            x += 10;
        TPosicaoCab &p = d.Botoes[i];
        p.Largura = d.Compacto || b.Sair ? 34 : LarguraAtalhoCab(b);
        p.ComRotulo = !d.Compacto && !b.Sair;
        p.Altura = p.ComRotulo ? 46 : 34;
        // Labelled rows were already found to fit, so buttons are dropped only in compact form,
        // where each is 34 wide. x never moves back, so once one fails the rest fail too. From 300
        // to limit 706, eleven ungrouped buttons fit (the last ends at 694) and a twelfth would
        // reach 730.
        if (x + p.Largura <= limite) {
            p.Visivel = true;
            p.X = x;
            x += p.Largura + 2;
        } else {
            p.ComRotulo = false;
        }
    }
    return d;
}

QRect RetanguloInicio(int alturaCabecalho)
{
    const int largura = QFontMetrics(fonteInicio()).horizontalAdvance(kTextoInicio);
    const int topo = (alturaCabecalho - 38) / 2;
    // QRect built from two points includes both corners; the adjustment makes the second
    // exclusive, giving a width of text + 56 and a height of 38. In the 56-pixel header the top is
    // 9.
    return QRect(QPoint(12, topo), QPoint(largura + 68, topo + 38)).adjusted(0, 0, -1, -1);
}

TCabecalhoLateral::TCabecalhoLateral(const std::vector<TAtalhoCab> &tabela, std::function<QAction *(const QString &)> item,
                                     QWidget *parent)
    : QWidget(parent), FTabela(tabela), FItem(std::move(item))
{
    setObjectName(QStringLiteral("cabecalhoSidebar"));
    setFixedHeight(kAlturaCabecalhoLateral);
    // Qt no longer clears the background with this attribute, so paintEvent must fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FAlvoInicio = new QLabel(this);
    FAlvoInicio->setObjectName(QStringLiteral("lblInicioCab"));
    FAlvoInicio->setAttribute(Qt::WA_TranslucentBackground);
    FAlvoInicio->setCursor(Qt::PointingHandCursor);
    FAlvoInicio->setToolTip(QStringLiteral("Voltar ao painel (as telas abertas continuam nas abas)"));
    FAlvoInicio->installEventFilter(this);
    FAlvoInicio->setGeometry(RetanguloInicio(height()));
    // Slots are sized before the loop so that skipped rows stay null.
    FAtalhos.assign(FTabela.size(), nullptr);
    for (size_t i = 0; i < FTabela.size(); ++i) {
        const TAtalhoCab &t = FTabela[i];
        const bool sair = t.Menu.isEmpty();
        // Decided once, at construction: an item that appears later gets no button.
        if (!sair && !(FItem && FItem(t.Menu)))
            continue;
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("atalhoCab%1").arg(i));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFont(fonteAtalho());
        b->setStyleSheet(QStringLiteral("QToolButton{border:none;color:#212529;padding:0;margin:0}"
                                        "QToolButton:hover{background:#E9ECEF;border-radius:6px}"
                                        "QToolButton:disabled{color:#ADB5BD}"));
        b->setProperty("linha", int(i));
        if (TemIcones())
            b->setIcon(QIcon(BitmapDoIcone(glifoCabecalhoLateral(t.Icone), t.Cor, 26, 22)));
        b->setIconSize(QSize(26, 26));
        // The callback is read at click time, so it can be assigned after construction.
        connect(b, &QToolButton::clicked, this, [this, i] {
            if (AoAtalho)
                AoAtalho(int(i));
        });
        FAtalhos[i] = b;
    }
    MontarAtalhosCabecalho();
}

QToolButton *TCabecalhoLateral::Atalho(int linha) const
{
    // Null also answers a row outside the table.
    return linha >= 0 && linha < int(FAtalhos.size()) ? FAtalhos[size_t(linha)] : nullptr;
}

void TCabecalhoLateral::MontarAtalhosCabecalho()
{
    for (size_t i = 0; i < FTabela.size(); ++i) {
        QToolButton *b = FAtalhos[i];
        if (!b)
            continue;
        if (FTabela[i].Menu.isEmpty()) {
            b->setEnabled(true);
            b->setToolTip(QStringLiteral("Sair do sistema"));
            continue;
        }
        // The item is looked up afresh, but nothing here listens to its changes: call this method
        // again after items are enabled, disabled or renamed.
        QAction *a = FItem ? FItem(FTabela[i].Menu) : nullptr;
        b->setEnabled(a && a->isEnabled());
        // "&Clientes" under the top menu "Ca&dastros" reads "Clientes (menu Cadastros)".
        b->setToolTip(a ? a->text().remove(QLatin1Char('&')) + QStringLiteral(" (menu ") + legendaDoTopo(FTabela[i].Menu)
                              + QStringLiteral(")")
                        : QString());
    }
    ArrumarAtalhosCabecalho();
}

std::vector<TBotaoCab> TCabecalhoLateral::botoes() const
{
    // Must be the font the buttons were given, or the computed widths would not match their
    // labels.
    const QFontMetrics fm(fonteAtalho());
    std::vector<TBotaoCab> r;
    for (size_t i = 0; i < FTabela.size(); ++i) {
        TBotaoCab b;
        b.Existe = FAtalhos[i] != nullptr;
        b.Sair = FTabela[i].Menu.isEmpty();
        b.Grupo = FTabela[i].Grupo;
        b.LarguraRotulo = fm.horizontalAdvance(FTabela[i].Rotulo);
        r.push_back(b);
    }
    return r;
}

void TCabecalhoLateral::ArrumarAtalhosCabecalho()
{
    const QRect alvo = RetanguloInicio(height());
    FAlvoInicio->setGeometry(alvo);
    // right() is the last pixel inside the target, hence the + 1 before the 24-pixel gap. A
    // 200-pixel title puts the first shortcut at 292.
    const TDisposicaoCab d = DisporAtalhosCab(width(), alvo.right() + 1 + 24, botoes(), TConfigMenuLateral::Atalhos());
    FCompacto = d.Compacto;
    for (size_t i = 0; i < FAtalhos.size(); ++i) {
        QToolButton *b = FAtalhos[i];
        if (!b)
            continue;
        const TPosicaoCab &p = d.Botoes[i];
        if (!p.Visivel) {
            b->hide();
            continue;
        }
        b->setText(p.ComRotulo ? FTabela[i].Rotulo : QString());
        b->setToolButtonStyle(p.ComRotulo ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        // Centred vertically: in the 56-pixel header a labelled button starts at y 5 and an icon
        // alone at y 11.
        b->setGeometry(p.X, (height() - p.Altura) / 2, p.Largura, p.Altura);
        b->show();
    }
    // The separators are painted from the buttons' positions, so they must be redrawn after a
    // move.
    update();
}

void TCabecalhoLateral::resizeEvent(QResizeEvent *)
{
    ArrumarAtalhosCabecalho();
}

bool TCabecalhoLateral::eventFilter(QObject *o, QEvent *e)
{
    // The label's events are only observed here; they still go on to the base filter and the label
    // itself.
    if (o == FAlvoInicio) {
        switch (e->type()) {
        case QEvent::Enter:
            FInicioQuente = true;
            update();
            break;
        case QEvent::Leave:
            FInicioQuente = false;
            update();
            break;
        case QEvent::MouseButtonPress:
            // Acts on the press, not the release, and only for the left button.
            if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
                TLog::Passo(QStringLiteral("Principal"), QStringLiteral("inicio"), QStringLiteral("voltou ao painel pelo titulo"));
                if (AoIrParaInicio)
                    AoIrParaInicio();
                update();
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(o, e);
}

void TCabecalhoLateral::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(0, height() - 1, width(), 1), QCor(0xDEE5E6));

    const QRect alvo = RetanguloInicio(height());
    // Without a NoInicio callback the home target counts as current.
    const bool inicio = !NoInicio || NoInicio();
    if (inicio || FInicioQuente) {
        QPainterPath caminho;
        caminho.addRoundedRect(QRectF(alvo), 8, 8);
        // The current-page colour takes precedence over the hover grey.
        p.fillPath(caminho, QCor(inicio ? 0xE7F1FF : 0xE9ECEF));
    }
    if (TemIcones())
        PintarIcone(p, QRect(alvo.x() + 12, alvo.y(), 22, alvo.height()), glifoCabecalhoLateral(0xF015), inicio ? 0x0D6EFD : 0x6C757D, 17, 255);
    p.setFont(fonteInicio());
    p.setPen(QCor(0x212529));
    p.drawText(QRect(alvo.x() + 44, alvo.y(), alvo.width() - 44, alvo.height()), Qt::AlignVCenter | Qt::AlignLeft, kTextoInicio);

    // Group separators: 6 pixels left of the first visible button of each group.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QCor(0xDEE5E6));
    // Stays set across hidden or missing buttons, so the separator passes to the next visible one.
    bool novoGrupo = false;
    for (size_t i = 0; i < FAtalhos.size(); ++i) {
        if (FTabela[i].Grupo)
            novoGrupo = true;
        QToolButton *b = FAtalhos[i];
        if (!b || !b->isVisible())
            continue;
        if (novoGrupo) {
            // A visible group start lies 2 + 10 pixels after the button before it, so 6 is the
            // middle of that gap.
            const int x = b->x() - 6;
            p.drawLine(x, 16, x, height() - 16);
        }
        novoGrupo = false;
    }
}

TTrilhoLateral::TTrilhoLateral(QWidget *menu, QWidget *parent) : QWidget(parent), FMenu(menu)
{
    setObjectName(QStringLiteral("trilhoSidebar"));
    setFixedWidth(56);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QCor(0x343A40));
    setPalette(pal);
}

void TTrilhoLateral::Posicionar()
{
    // The QPointer is null when no menu was given or the menu has been destroyed.
    if (!FMenu)
        return;
    // x() and y() are relative to the rail's parent, so the menu must have that same parent to
    // land on the rail. Its own width is kept, and raise() puts it above its siblings.
    FMenu->setGeometry(x(), y(), FMenu->width(), height());
    FMenu->raise();
}

void TTrilhoLateral::resizeEvent(QResizeEvent *)
{
    Posicionar();
}

// The menu is placed as a sibling and does not follow the rail by itself, so moves need handling
// as well as resizes.
void TTrilhoLateral::moveEvent(QMoveEvent *)
{
    Posicionar();
}
