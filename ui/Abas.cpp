/*
 * Draws a tab strip that stands in for the tab bar of a QTabWidget, shows a shared hint bubble,
 * and dims a window behind a dialog. In the strip, a mouse position becomes an index, the index
 * selects the page, and OnTrocar is told last. The bubble is measured, placed and rendered to an
 * image once per showing, and painting just copies that image. Backdrops share a list of covered
 * windows: creating one adds its window, and releasing it takes the window out so that it can be
 * covered again.
 */
#include "Abas.h"
#include "Translucidez.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <vector>


// ---------------------------------------------------------------- TAbasBS

TAbasBS::TAbasBS(QWidget *parent) : QWidget(parent) {
    setFixedHeight(ALT_ABAS);
    setCursor(Qt::PointingHandCursor);
    setFont(FontePx(13));
    // Without tracking, Qt reports mouse moves just while a button is held, and the hover colour
    // would not follow the pointer.
    setMouseTracking(true);
}

// Adds a caption to the strip alone; the page control gets no page, and the next
// SincronizarComPaginas replaces the whole list.
void TAbasBS::Adicionar(const QString &texto) {
    FItens << texto;
    update();
}

// Out-of-range values and the current index are ignored, so the -1 of a click beyond the last tab
// does nothing. The page is changed before OnTrocar runs, so a handler already sees the new one.
// There may be more captions than pages, hence the second range check. Calls from code notify just
// as clicks do.
void TAbasBS::SetIndice(int valor) {
    if (valor < 0 || valor >= FItens.size() || valor == FIndice) return;
    FIndice = valor;
    update();
    if (FPageControl && valor < FPageControl->count()) FPageControl->setCurrentIndex(valor);
    if (OnTrocar) OnTrocar(this);
}

void TAbasBS::PorEstilo(TEstiloAbas v) { if (v != FEstilo) { FEstilo = v; update(); } }
void TAbasBS::PorCorRealce(TCor v) { if (v != FCorRealce) { FCorRealce = v; update(); } }
void TAbasBS::PorRecuo(int v) { if (v != FRecuo) { FRecuo = v; update(); } }
void TAbasBS::PorCor(TCor v) { if (v != FCor) { FCor = v; update(); } }

// Passing null detaches the strip and leaves its captions as they were, because synchronising then
// returns at once.
void TAbasBS::PorPageControl(QTabWidget *paginas) {
    FPageControl = paginas;
    SincronizarComPaginas();
}

// Rebuilds the captions from the pages and hides the control's own tab bar, which this strip
// replaces. An index past the end falls back to 0: with index 3 and two pages left, page 0 is
// selected. OnTrocar is not called here.
void TAbasBS::SincronizarComPaginas() {
    if (!FPageControl) return;
    FItens.clear();
    for (int i = 0; i < FPageControl->count(); ++i) FItens << FPageControl->tabText(i);
    if (FIndice >= FItens.size()) FIndice = 0;
    FPageControl->tabBar()->hide();
    if (FIndice < FPageControl->count()) FPageControl->setCurrentIndex(FIndice);
    update();
}

// Also true when no page control is attached or it has been destroyed, since the QPointer is then
// null. Otherwise it compares the count first, which keeps the caption loop within both lists.
bool TAbasBS::PaginasMudaram() const {
    if (!FPageControl) return true;
    if (FPageControl->count() != FItens.size()) return true;
    for (int i = 0; i < FItens.size(); ++i)
        if (FPageControl->tabText(i) != FItens[i]) return true;
    return false;
}

// Measured in bold for every tab, although just the active one is painted bold, so the tabs do not
// shift when the selection changes. An index out of range counts as an empty caption.
int TAbasBS::LarguraDe(int indice) const {
    QFont f = font();
    f.setBold(true);
    return QFontMetrics(f).horizontalAdvance(FItens.value(indice)) + RECUO_ABA;
}

int TAbasBS::LarguraTotal() const {
    int t = 0;
    for (int i = 0; i < FItens.size(); ++i) t += LarguraDe(i);
    return t;
}

// Adds up the right edges and takes the first one beyond x. With no indent and widths 80 and 60, x
// = 79 gives 0, x = 80 gives 1 and x = 140 gives -1.
int TAbasBS::IndiceEm(int x) const {
    int d = FRecuo;
    for (int i = 0; i < FItens.size(); ++i) {
        d += LarguraDe(i);
        if (d > x) return i;
    }
    return -1;
}

void TAbasBS::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const int W = width(), H = height();
    p.fillRect(rect(), QCor(FCor));
    if (FItens.isEmpty()) return;
    // Drawn before the tabs so that the active tab can paint over its stretch of the line.
    if (FEstilo == eaSublinha || FEstilo == eaCartao) p.fillRect(QRect(0, H - 1, W, 1), QCor(BS_BORDA));
    if (FEstilo == eaSegmento)
        PintarPastilha(p, Retangulo(FRecuo, 2, FRecuo + LarguraTotal(), H - 2), 5, BS_SECOND_SB, BS_BORDA, 255, 1);
    int x = FRecuo;
    for (int i = 0; i < FItens.size(); ++i) {
        const int w = LarguraDe(i);
        const bool ativa = i == FIndice;
        const bool sobre = i == FSobre;
        TCor texto = sobre ? BS_BODY : BS_MUTED;
        switch (FEstilo) {
        case eaSublinha:
            if (ativa) p.fillRect(Retangulo(x + 8, H - 3, x + w - 8, H), QCor(FCorRealce));
            else if (sobre) p.fillRect(Retangulo(x + 8, H - 3, x + w - 8, H), QCor(BS_BORDA));
            if (ativa) texto = FCorRealce;
            break;
        case eaPilula:
            if (ativa) {
                PintarPastilha(p, Retangulo(x + 2, 3, x + w - 2, H - 3), 6, FCorRealce, FCorRealce, 255, 1);
                texto = CorDoTextoSobre(FCorRealce);
            }
            break;
        case eaPilulaSuave:
            if (ativa) {
                PintarPastilha(p, Retangulo(x + 2, 3, x + w - 2, H - 3), 6, Sombrear(FCorRealce, -82),
                               Sombrear(FCorRealce, -60), 255, 1);
                texto = Sombrear(FCorRealce, 25);
            }
            break;
        case eaCartao:
            if (ativa) {
                // The shape runs 5 pixels past the bottom of the strip, so its lower corners and
                // border are clipped away. The white row that follows wipes the grey line between
                // the side borders, and the tab looks joined to the page below.
                PintarPastilha(p, Retangulo(x, 2, x + w, H + 5), 5, clWhite, BS_BORDA, 255, 1);
                p.fillRect(Retangulo(x + 1, H - 1, x + w - 1, H), Qt::white);
                texto = BS_BODY;
            }
            break;
        case eaSegmento:
            if (ativa) {
                PintarPastilha(p, Retangulo(x + 3, 5, x + w - 3, H - 5), 6, clWhite, BS_BORDA, 255, 1);
                texto = BS_BODY;
            }
            break;
        }
        QFont f = font();
        f.setBold(ativa);
        p.setFont(f);
        p.setPen(QCor(texto));
        // The underline takes the last 3 pixels, so in that style the text area stops at H - 4,
        // just clear of it.
        TextoCentral(p, FItens[i], Retangulo(x, 0, x + w, FEstilo == eaSublinha ? H - 4 : H));
        x += w;
    }
}

void TAbasBS::mouseMoveEvent(QMouseEvent *e) {
    const int i = IndiceEm(int(e->position().x()));
    // Repaints when the pointer crosses into another tab, not on every move.
    if (i != FSobre) {
        FSobre = i;
        update();
    }
}

void TAbasBS::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton) SetIndice(IndiceEm(int(e->position().x())));
}

void TAbasBS::leaveEvent(QEvent *) {
    FSobre = -1;
    update();
}

// ---------------------------------------------------------------- TDicaBS

static QPointer<TDicaBS> GDica;

// FOpaca is settled once, here, and later decides the image format, the shadow and whether a mask
// is needed.
TDicaBS::TDicaBS(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::NoDropShadowWindowHint), FOpaca(!TranslucidezDisponivel()) {
    // Without translucency the body is opaque and the window is cut to the bubble's shape.
    if (!FOpaca) setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(FontePx(CORPO_DICA));
}

// The text wraps within 340 pixels; the inner min is for a single word too long to wrap. The 22 in
// the height is twice the vertical padding plus the tail, 14 + 8. Text of 100 by 15 gives 100 + 22
// + 4 + 12 = 138 wide and 15 + 22 + 12 = 49 high.
QSize TDicaBS::Medir(const QString &dica) {
    const QFontMetrics fm(FontePx(CORPO_DICA));
    const QRect r = fm.boundingRect(QRect(0, 0, LARG_MAX_DICA, 10000), Qt::TextWordWrap, dica);
    return QSize(std::max(std::min(r.width(), LARG_MAX_DICA) + 2 * PAD_DICA_X + FOLGA_TEXTO, 44) + 2 * SOMBRA_DICA,
                 r.height() + 22 + 2 * SOMBRA_DICA);
}

// Centres the bubble over the control in screen coordinates. The window reaches 4 pixels into the
// control, but its last 6 rows are shadow, so the tip of the tail ends about 2 pixels above the
// control.
QRect TDicaBS::Lugar(const QWidget *controle, const QString &dica) {
    const QSize s = Medir(dica);
    const QPoint p = controle->mapToGlobal(QPoint((controle->width() - s.width()) / 2, 4 - s.height()));
    return QRect(p, s);
}

// Traces the bubble clockwise from the left side; arcTo adds the straight edges between corners.
// The tail hangs below r, so the caller must leave ALT_RABO free under it.
static QPainterPath Contorno(const QRectF &r) {
    const double d = 2 * RAIO_DICA;
    const double cx = (r.left() + r.right()) / 2.0;
    QPainterPath c;
    c.arcMoveTo(QRectF(r.left(), r.top(), d, d), 180);
    c.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    c.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    c.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
    c.lineTo(cx + LARG_RABO / 2.0, r.bottom());
    c.lineTo(cx, r.bottom() + ALT_RABO);
    c.lineTo(cx - LARG_RABO / 2.0, r.bottom());
    c.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
    c.closeSubpath();
    return c;
}

// The 14 is the tail plus the bottom shadow, 8 + 6. A 138 by 49 window has a body of 126 by 29,
// which is 15 of text plus 14 of padding. Must stay in step with Medir.
QRectF TDicaBS::Corpo(const QSize &area) {
    return QRectF(SOMBRA_DICA, SOMBRA_DICA, area.width() - 2 * SOMBRA_DICA, area.height() - 14 - SOMBRA_DICA);
}

QRegion TDicaBS::Forma(const QSize &area) {
    if (area.width() < 1 || area.height() < 1) return QRegion();
    // The extra 1.5 takes in the border, which Pintar draws half a pixel to the right and down
    // with a pen 1 pixel wide.
    return QRegion(Contorno(Corpo(area).adjusted(0, 0, 1.5, 1.5)).toFillPolygon().toPolygon());
}

void TDicaBS::Pintar(QPainter &p, const QSize &area, const QString &texto, bool opaca) {
    const int W = area.width(), H = area.height();
    if (W < 1 || H < 1) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF R = Corpo(area);
    // Six faint outlines are laid over each other, each one pixel smaller than the last. Next to
    // the body all six overlap and at the rim just one remains, which makes the shadow fade
    // outwards.
    if (!opaca)
        for (int a = 6; a >= 1; --a)
            p.fillPath(Contorno(R.adjusted(-a, -a, a, a).translated(0, 1)), QColor(0, 0, 0, 9));
    // The half-pixel shift centres the 1 pixel pen on whole pixels, so straight edges stay sharp
    // under antialiasing.
    const QPainterPath c = Contorno(R.translated(0.5, 0.5));
    p.fillPath(c, QCor(COR_DICA_FUNDO));
    p.strokePath(c, QPen(QCor(COR_DICA_BORDA), 1));
    p.setFont(FontePx(CORPO_DICA));
    p.setPen(QCor(COR_DICA_TEXTO));
    p.drawText(R.adjusted(PAD_DICA_X, PAD_DICA_Y, -PAD_DICA_X, -PAD_DICA_Y),
               Qt::AlignCenter | Qt::TextWordWrap, texto);
    p.restore();
}

QImage TDicaBS::Montar(int w, int h, const QString &texto, bool opaca) {
    if (w < 1 || h < 1) return QImage();
    QImage img(w, h, opaca ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    // An opaque image has no alpha, so the area around the smoothed outline takes the border
    // colour and the edge of the mask blends in with it.
    img.fill(opaca ? QCor(COR_DICA_BORDA) : QColor(Qt::transparent));
    QPainter p(&img);
    Pintar(p, QSize(w, h), texto, opaca);
    return img;
}

void TDicaBS::ActivateHint(const QRect &retangulo, const QString &dica) {
    FTexto = dica;
    QRect r = retangulo;
    QScreen *s = QGuiApplication::screenAt(r.topLeft());
    if (!s) s = QGuiApplication::primaryScreen();
    if (s) {
        const QRect m = s->geometry();
        // The size is limited before the position is corrected, otherwise moving the right edge in
        // could push the left one out. On a screen spanning 0 to 999, a bubble 138 wide at 950
        // moves to 862.
        r.setWidth(std::min(r.width(), m.width()));
        r.setHeight(std::min(r.height(), m.height()));
        if (r.right() > m.right()) r.moveRight(m.right());
        if (r.bottom() > m.bottom()) r.moveBottom(m.bottom());
        if (r.left() < m.left()) r.moveLeft(m.left());
        if (r.bottom() < m.top()) r.moveTop(m.top());
    }
    setGeometry(r);
    FImagem = Montar(r.width(), r.height(), dica, FOpaca);
    if (FOpaca) setMask(Forma(r.size()));
    show();
    raise();
    update();
}

void TDicaBS::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // Source mode replaces the pixels, alpha included, so the shadow does not build up when the
    // window is painted again.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (!FImagem.isNull()) p.drawImage(0, 0, FImagem);
}

TDicaBS *TDicaBS::Atual() { return GDica.data(); }

// One bubble serves all controls and is created again if it was destroyed. The control is used
// just to find the place and is not kept.
void TDicaBS::MostrarPara(const QWidget *controle, const QString &dica, int ms) {
    if (!controle) return;
    if (!GDica) GDica = new TDicaBS();
    GDica->ActivateHint(Lugar(controle, dica), dica);
    static QTimer *timer = nullptr;
    if (!timer) {
        timer = new QTimer(qApp);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] { if (GDica) GDica->hide(); });
    }
    // Starting a running timer restarts it, so a new hint gets its full time instead of what was
    // left of the previous one.
    timer->start(ms);
}

// ---------------------------------------------------------------- backdrop

bool BackdropLigado = true;
// Opacity from 0 to 255; 150 comes to about 59 percent black.
int BackdropAlfa = 150;
// Windows covered at the moment, used to refuse a second backdrop over the same one. A window
// destroyed meanwhile reads as null here.
static std::vector<QPointer<QWidget>> FDonosComBackdrop;
static QPointer<QWidget> FFormPrincipal;

void DefinirFormPrincipal(QWidget *form) { FFormPrincipal = form; }

// Takes the active window, or the main one when the application has none active. A backdrop is
// traded for the window under it, and a popup or hidden window for the main one if that is
// visible. The result may be null.
QWidget *FormAtivo() {
    QWidget *a = QApplication::activeWindow();
    if (!a) a = FFormPrincipal.data();
    a = a ? a->window() : nullptr;
    // a backdrop is never the form a window belongs to: the form under it is
    while (a && a->objectName() == QLatin1String("backdrop") && a->parentWidget()) a = a->parentWidget()->window();
    // popups and closed windows are no place for a window to belong
    if (a && (!a->isVisible() || a->windowType() == Qt::Popup || a->objectName() == QLatin1String("backdrop")))
        a = FFormPrincipal && FFormPrincipal->isVisible() ? FFormPrincipal->window() : nullptr;
    return a;
}

// The gap comes in screen coordinates and the mask needs local ones: with the backdrop at (100,
// 50), a gap at (150, 80) is cut at (50, 30).
static void RecortarVao(QWidget *backdrop, const QRect &vao) {
    QRegion r(QRect(0, 0, backdrop->width(), backdrop->height()));
    r -= QRegion(vao.translated(-backdrop->x(), -backdrop->y()));
    backdrop->setMask(r);
}

QWidget *CriarBackdrop() { return CriarBackdrop(QRect()); }

// Returns null when dimming is off or unavailable, when no visible window is found, or when that
// window is already covered; LiberarBackdrop and AjustarBackdrop accept that null. The backdrop is
// a child of the covered window and is destroyed with it, so release it while that window still
// exists.
QWidget *CriarBackdrop(const QRect &vao) {
    // A see-through window needs a compositor: without one the dimming would black out the screen.
    if (!BackdropLigado || !TranslucidezDisponivel()) return nullptr;
    QWidget *coberto = FormAtivo();
    if (!coberto || !coberto->isVisible()) return nullptr;
    for (auto &d : FDonosComBackdrop)
        if (d == coberto) return nullptr;
    QWidget *b = nullptr;
    try {
        b = new QWidget(coberto, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                     Qt::NoDropShadowWindowHint);
        b->setObjectName(QStringLiteral("backdrop"));
        b->setAttribute(Qt::WA_ShowWithoutActivating);
        b->setAutoFillBackground(true);
        b->setPalette(QPalette(Qt::black));
        b->setWindowOpacity(BackdropAlfa / 255.0);
        b->setGeometry(coberto->frameGeometry());
        // Remembers the covered window for AjustarBackdrop, which follows its geometry, and for
        // LiberarBackdrop, which frees its entry in the list.
        b->setProperty("cobre", QVariant::fromValue<QObject *>(coberto));
        b->show();
        FDonosComBackdrop.emplace_back(coberto);
        if (!vao.isEmpty()) RecortarVao(b, vao);
        return b;
    } catch (...) {
        delete b;
        return nullptr;
    }
}

// Clears the caller's pointer, so a second call does nothing. Entries of windows destroyed
// meanwhile are dropped on the same pass.
void LiberarBackdrop(QWidget *&backdrop) {
    if (!backdrop) return;
    QObject *coberto = backdrop->property("cobre").value<QObject *>();
    FDonosComBackdrop.erase(std::remove_if(FDonosComBackdrop.begin(), FDonosComBackdrop.end(),
                                           [&](const QPointer<QWidget> &d) { return !d || d == coberto; }),
                            FDonosComBackdrop.end());
    backdrop->hide();
    delete backdrop;
    backdrop = nullptr;
}

void AjustarBackdrop(QWidget *backdrop, const QRect &vao) {
    if (!backdrop) return;
    try {
        // The geometry is set first because RecortarVao works from the backdrop's current position
        // and size. An empty gap removes an earlier one.
        if (auto *c = qobject_cast<QWidget *>(backdrop->property("cobre").value<QObject *>()))
            backdrop->setGeometry(c->frameGeometry());
        if (vao.isEmpty()) backdrop->clearMask();
        else RecortarVao(backdrop, vao);
    } catch (...) {
    }
}

int BackdropsAbertos() {
    int n = 0;
    for (auto &d : FDonosComBackdrop)
        if (d) ++n;
    return n;
}

// alvo must not be null. A hidden window is not activated, but the focus is still set within it.
void DevolverAtivacao(QWidget *alvo) {
    QWidget *janela = alvo->window();
    if (janela->isVisible() && QApplication::activeWindow() != janela)
        janela->activateWindow();
    alvo->setFocus();
}

// The mask fits the current size, so it has to be applied again after a resize. The added pixel
// keeps the last row and column inside the region.
void ArredondarJanela(QWidget *form, int raio) {
    if (!form) return;
    if (raio < 0) raio = RAIO_CARD;
    if (raio == 0) {
        form->clearMask();
        return;
    }
    QPainterPath c;
    c.addRoundedRect(QRectF(0, 0, form->width() + 1, form->height() + 1), raio, raio);
    form->setMask(QRegion(c.toFillPolygon().toPolygon()));
    form->update();
}

