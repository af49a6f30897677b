/*
 * Gathers menu items, opens them in a popup window and runs the handler of the one chosen. TMenuBS
 * holds the items, sizes the card from them, picks a place on the screen and builds new popup
 * widgets at each opening. The inner widget paints the items and turns mouse, wheel and key input
 * into calls back to the menu. Both add up the same row heights, so a change to one sum must reach
 * the other. Items have to be added before opening, because an empty menu does not open; closing
 * drops the widgets but keeps the items.
 */
#include "MenuBS.h"

#include "Abas.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <map>

namespace {
// The rounded white card around the items.
class TMolduraMenuBS : public QWidget, public TComCorDeFundo {
public:
    explicit TMolduraMenuBS(QWidget *parent) : QWidget(parent) {}
    TCor CorFundo() const override { return clWhite; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), QCor(clWhite));
        PintarPastilha(p, Retangulo(0, 0, width(), height()), RAIO_MENU, clWhite, BS_BORDA, 255, 1);
    }
};
}  // namespace


static QRect AreaDeTrabalho(const QPoint &p) {
    QScreen *s = QGuiApplication::screenAt(p);
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
}

// ---------------------------------------------------------------- TMioloMenuBS

TMioloMenuBS::TMioloMenuBS(TMenuBS *menu, QWidget *parent) : QWidget(parent), FMenu(menu) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void TMioloMenuBS::PorRealce(int v) { if (v != FRealce) { FRealce = v; update(); } }

// Clamping here lets the wheel and keyboard code pass offsets beyond either end of the list.
void TMioloMenuBS::PorDesloc(int v) {
    v = std::clamp(v, 0, DeslocMaximo());
    if (v != FDesloc) { FDesloc = v; update(); }
}

int TMioloMenuBS::AlturaFila() const {
    int h = 12;
    for (const auto &i : FMenu->Itens()) h += i.Separador ? ALT_SEP_MENU : ALT_ITEM_MENU;
    return h;
}

int TMioloMenuBS::DeslocMaximo() const { return std::max(0, AlturaFila() - height()); }

int TMioloMenuBS::TopoDoItem(int indice) const {
    int y = MARGEM_MENU;
    const auto &itens = FMenu->Itens();
    for (int i = 0; i < indice && i < int(itens.size()); ++i)
        y += itens[i].Separador ? ALT_SEP_MENU : ALT_ITEM_MENU;
    return y;
}

// Walks down from the scrolled top; a row owns its first pixel but not the one just past it.
// Unscrolled, the first item covers 6 to 37, so y = 38 is the second. Margins and separators give
// -1, which clears the highlight and which Escolher ignores.
int TMioloMenuBS::ItemEm(int y) const {
    const auto &itens = FMenu->Itens();
    int topo = MARGEM_MENU - FDesloc;
    for (int i = 0; i < int(itens.size()); ++i) {
        const int h = itens[i].Separador ? ALT_SEP_MENU : ALT_ITEM_MENU;
        if (y >= topo && y < topo + h) return itens[i].Separador ? -1 : i;
        topo += h;
    }
    return -1;
}

// Scrolls just enough to leave 6 pixels beyond the item; 38 is the item height plus that margin.
// In a view 200 high, an item at 230 sets the offset to 230 - 200 + 38 = 68, which puts its bottom
// edge at 194.
void TMioloMenuBS::GarantirVisivel(int indice) {
    const int topo = TopoDoItem(indice);
    if (topo < FDesloc + 6) PorDesloc(topo - 6);
    else if (topo + ALT_ITEM_MENU - FDesloc > height() - 6) PorDesloc(topo - height() + 38);
}

void TMioloMenuBS::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const auto &itens = FMenu->Itens();
    const QFont fonte = FontePx(CORPO_MENU);
    int y = MARGEM_MENU - FDesloc;
    for (int i = 0; i < int(itens.size()); ++i) {
        const auto &it = itens[i];
        const int h = it.Separador ? ALT_SEP_MENU : ALT_ITEM_MENU;
        if (y + h >= 0 && y <= height()) {
            if (it.Separador) {
                p.fillRect(QRect(RECUO_MENU, y + 4, width() - 2 * RECUO_MENU, 1), QCor(BS_BORDA));
            } else {
                if (i == FRealce && it.Ligado) p.fillRect(QRect(0, y, width(), h), QCor(BS_PRIMARY_SB));
                const TCor cor = it.Ligado ? BS_BODY : BS_MUTED;
                int x = RECUO_MENU;
                if (!it.Glifo.isEmpty() && TemFonteIcone()) {
                    PintarGlifo(p, it.Glifo, QRect(RECUO_MENU, y, LARG_GLIFO_MENU - 4, h), CORPO_MENU, cor);
                    x += LARG_GLIFO_MENU;
                }
                p.setFont(fonte);
                p.setPen(QCor(cor));
                const QRect r(x, y, width() - RECUO_MENU - x, h);
                p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           p.fontMetrics().elidedText(it.Texto, Qt::ElideRight, r.width()));
            }
        }
        y += h;
    }
    if (DeslocMaximo() > 0) {
        const int ch = height();
        // The thumb takes the share of the track that the view takes of the list, but at least 24
        // pixels. A view of 200 over a list of 400 gives 100, and at the full offset of 200 the
        // thumb starts at 100.
        const int polegar = std::max(24, int(std::lround(double(ch) / AlturaFila() * ch)));
        const int topo = int(std::lround(double(FDesloc) / DeslocMaximo() * (ch - polegar)));
        PintarPastilha(p, Retangulo(width() - 6, topo + 2, width() - 3, topo + polegar - 2), 1,
                       BS_BORDA, clNone, 255, 1);
    }
}

void TMioloMenuBS::leaveEvent(QEvent *) { PorRealce(-1); }
void TMioloMenuBS::mouseMoveEvent(QMouseEvent *e) { PorRealce(ItemEm(int(e->position().y()))); }

void TMioloMenuBS::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton) FMenu->Escolher(ItemEm(int(e->position().y())));
}

void TMioloMenuBS::wheelEvent(QWheelEvent *e) {
    if (DeslocMaximo() <= 0) return;
    // A standard wheel notch is 120 units, so it moves the list 96 pixels, the height of three
    // items.
    PorDesloc(FDesloc - e->angleDelta().y() * 96 / 120);
    PorRealce(ItemEm(int(e->position().y())));
}

void TMioloMenuBS::keyPressEvent(QKeyEvent *e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: FMenu->Escolher(FRealce); break;
    case Qt::Key_Escape: FMenu->Fechar(); break;
    case Qt::Key_Up: FMenu->AndarRealce(-1); break;
    case Qt::Key_Down: FMenu->AndarRealce(+1); break;
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

// ---------------------------------------------------------------- TMenuBS

TMenuBS::TMenuBS(QObject *parent) : QObject(parent) {}

TMenuBS::~TMenuBS() {
    // Dropped first, so that closing from the destructor does not hand the callback a menu that is
    // being destroyed.
    OnFechado = nullptr;
    Fechar();
}

void TMenuBS::Adicionar(const QString &texto, bool ligado, QObject *dado, const QString &glifo,
                        std::function<void(QObject *)> aoClicar) {
    TItemMenuBS i;
    i.Texto = texto;
    i.Ligado = ligado;
    i.Dado = dado;
    i.TemDado = dado != nullptr;
    i.Glifo = glifo;
    i.AoClicar = std::move(aoClicar);
    FItens.push_back(std::move(i));
}

void TMenuBS::Separar() {
    if (FItens.empty()) return;
    TItemMenuBS i;
    i.Separador = true;
    FItens.push_back(i);
}

void TMenuBS::Limpar() { FItens.clear(); }

// Pressing the button that opened the menu closes the popup, and the same click may then reach the
// button. TBotaoMais::Click uses these 300 ms to avoid reopening at once. Before the first close
// the timer is invalid and the answer is false.
bool TMenuBS::FechouAgora() const { return FFechadoEm.isValid() && FFechadoEm.elapsed() < 300; }

int TMenuBS::LarguraTotal() const {
    const QFontMetrics fm(FontePx(CORPO_MENU));
    int maior = 0;
    for (const auto &i : FItens)
        if (!i.Separador)
            maior = std::max(maior, fm.horizontalAdvance(i.Texto) + (i.Glifo.isEmpty() ? 0 : LARG_GLIFO_MENU));
    // The text stands between the two indents, inside the frame's border, clear of the
    // scroll thumb, with a pixel or two for the rounding of the font's advances.
    return std::clamp(maior + 2 * RECUO_MENU + 2 * BORDA_MENU + 8, LARG_MENU_MIN, LARG_MENU_MAX);
}

int TMenuBS::AlturaTotal() const {
    int h = 14;
    for (const auto &i : FItens) h += i.Separador ? ALT_SEP_MENU : ALT_ITEM_MENU;
    return h;
}

void TMenuBS::AbrirSobre(QWidget *controle) { AncorarEm(controle, true); }
void TMenuBS::AbrirAbaixoDe(QWidget *controle) { AncorarEm(controle, false); }
void TMenuBS::AbrirEm(int x, int y) { AbrirJuntoDe(x, y, false, y); }

void TMenuBS::AncorarEm(QWidget *controle, bool sobre) {
    if (!controle || !controle->parentWidget()) return;
    QWidget *ancora = controle;
    // A hidden control gives no visible place to open at, so the first TBotaoMais among its
    // siblings that is not hidden stands in for it, and failing that the parent itself.
    if (controle->isHidden()) {
        ancora = nullptr;
        for (QObject *o : controle->parentWidget()->children())
            if (auto *m = qobject_cast<TBotaoMais *>(o); m && !m->isHidden()) {
                ancora = m;
                break;
            }
        if (!ancora) ancora = controle->parentWidget();
    }
    const int m = qobject_cast<TBotaoBS *>(ancora) ? FOLGA_ANEL : 0;
    const QPoint g = ancora->mapToGlobal(QPoint(0, 0));
    AbrirJuntoDe(g.x() + m, g.y() + m, sobre, g.y() + ancora->height() - m);
}

// Keeps the side asked for unless the menu does not fit there and the other side has more room,
// then cuts the height to the side taken. With a usable area from 0 to 1040, a menu 300 high asked
// to open below an anchor at 1000 to 1030 has 6 pixels below and 996 above, so it goes above, at
// 1000 - 300 - 4 = 696.
void TMenuBS::AbrirJuntoDe(int x, int topo, bool sobre, int base) {
    const int w = LarguraTotal();
    int h = AlturaTotal();
    const QRect area = AreaDeTrabalho(QPoint(x, topo));
    if (x + w > area.right() + 1) x = area.right() + 1 - w;
    const int acima = topo - area.top() - FOLGA_MENU;
    const int abaixo = area.bottom() + 1 - base - FOLGA_MENU;
    if (sobre && acima < h && acima < abaixo) sobre = false;
    else if (!sobre && abaixo < h && abaixo < acima) sobre = true;
    h = std::min(h, sobre ? acima : abaixo);
    // Less than one 32-pixel item would fit, so nothing opens; an empty menu, 14 high, stops here
    // too.
    if (h <= 31) return;
    Mostrar(std::max(x, area.left()), sobre ? topo - h - FOLGA_MENU : base + FOLGA_MENU, h, w);
}

void TMenuBS::Mostrar(int x, int y, int altura, int largura) {
    if (FAberto || FItens.empty()) return;
    FPopup = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    FPopup->setAttribute(Qt::WA_DeleteOnClose, false);
    FPopup->setAutoFillBackground(true);
    FPopup->setPalette(QPalette(Qt::white));
    FMoldura = new TMolduraMenuBS(FPopup);
    auto *lay = new QVBoxLayout(FPopup);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(FMoldura);
    FMiolo = new TMioloMenuBS(this, FMoldura);
    auto *lay2 = new QVBoxLayout(FMoldura);
    lay2->setContentsMargins(BORDA_MENU, BORDA_MENU, BORDA_MENU, BORDA_MENU);
    lay2->addWidget(FMiolo);
    FPopup->setGeometry(x, y, largura, altura);
    ArredondarJanela(FPopup, RAIO_MENU);
    FPopup->installEventFilter(this);
    // Set before show(), because eventFilter reacts to a Hide only while this is true.
    FAberto = true;
    FPopup->show();
    FMiolo->setFocus();
}

bool TMenuBS::eventFilter(QObject *o, QEvent *e) {
    if (o == FPopup && e->type() == QEvent::Hide && FAberto) Fechar();  // lost activation
    return QObject::eventFilter(o, e);
}

// The state is cleared before the popup is hidden, so the Hide this causes cannot start a second
// close, and OnFechado finds a menu that is closed and can be opened again.
void TMenuBS::Fechar() {
    if (!FAberto) return;
    FAberto = false;
    FFechadoEm.start();
    QWidget *popup = FPopup;
    FPopup = nullptr;
    FMoldura = nullptr;
    FMiolo = nullptr;
    if (popup) {
        popup->removeEventFilter(this);
        popup->hide();
        // Deletion waits for the event loop, because Fechar may be running inside a mouse or key
        // handler of the popup's own inner widget.
        popup->deleteLater();
    }
    if (OnFechado) OnFechado(this);
}

void TMenuBS::Escolher(int indice) {
    if (indice < 0 || indice >= int(FItens.size())) return;
    const TItemMenuBS &it = FItens[indice];
    if (it.Separador || !it.Ligado) return;
    // Copied before Fechar, since OnFechado may change FItens and leave the reference pointing at
    // a dead item.
    auto acao = it.AoClicar;
    // An item added without an object passes the menu itself. If the object dies before the queued
    // call runs, the handler receives null.
    QPointer<QObject> dado = it.TemDado ? it.Dado : QPointer<QObject>(this);
    Fechar();
    if (acao)
        QMetaObject::invokeMethod(
            qApp, [acao, dado]() { acao(dado.data()); }, Qt::QueuedConnection);
}

// Tries each row at most once, so a menu without enabled items keeps its highlight instead of
// looping forever. Adding n keeps the remainder from going negative: with n = 3, up from 0 gives
// (0 - 1 + 3) % 3 = 2. With no highlight, down starts at the first row and up at the last.
void TMenuBS::AndarRealce(int passo) {
    if (!FMiolo || FItens.empty()) return;
    const int n = int(FItens.size());
    int i = FMiolo->Realce();
    for (int k = 0; k < n; ++k) {
        i = i < 0 ? (passo > 0 ? 0 : n - 1) : (i + passo + n) % n;
        if (!FItens[i].Separador && FItens[i].Ligado) {
            FMiolo->PorRealce(i);
            FMiolo->GarantirVisivel(i);
            return;
        }
    }
}

// ---------------------------------------------------------------- TBotaoMais

TBotaoMais::TBotaoMais(QWidget *parent) : TBotaoBS(parent) {
    setText(QStringLiteral("Mais"));
    PorEstilo(ebNeutro);
    PorFuncao(fnNeutro);
    PorTom(tmClaro);
    PorFocoTraco(true);
    setToolTip(QStringLiteral("Ações que não couberam na barra"));
    PorGlifo(GL_MAIS_ACOES);
    FMenu = new TMenuBS(this);
}

TBotaoMais::~TBotaoMais() = default;

void TBotaoMais::Click() {
    emit clicked();
    if (FMenu->FechouAgora()) return;
    // Rebuilt on each opening, because the set of folded buttons changes with the width of the
    // bar.
    MontarMenu();
    if (FMenu->Contagem() > 0) FMenu->AbrirSobre(this);
}

void TBotaoMais::MontarMenu() {
    FMenu->Limpar();
    if (!parentWidget()) return;
    std::multimap<int, TBotaoBS *> porGrupo;  // stable within a group: child order
    for (QObject *o : parentWidget()->children()) {
        auto *b = qobject_cast<TBotaoBS *>(o);
        if (b && b != this && b->Recolhido()) porGrupo.emplace(b->Grupo(), b);
    }
    for (auto &[g, b] : porGrupo) {
        // The button may be destroyed before the queued handler runs; the guarded pointer then
        // makes the choice do nothing.
        QPointer<TBotaoBS> alvo(b);
        FMenu->Adicionar(RotuloRecolhido(b), b->isEnabled(), b, b->Glifo(), [alvo](QObject *) {
            if (alvo) alvo->Click();
        });
    }
}
