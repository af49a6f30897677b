/*
 * Paints and drives the checkout's custom controls: command buttons, the footer that lines them
 * up, the amount field and the payment-method cards. Free helpers for mixing colours, building
 * fonts and measuring text serve them all. A button computes its own width from its texts, and the
 * footer then reads that width and the group number to join neighbours into blocks and tell each
 * button its place, which decides how it is painted. The amount field wraps a line edit and
 * filters its keys, while a card only reports clicks and undo requests through signals.
 */
#include "checkout/ui/TemaVuk.h"

#include "core/data/Formatacao.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

// One-shot clock behind a button's repetition. It never repeats by itself: each tick has to call
// Agendar again, which replaces the stored callback and restarts the wait.
class TRelogioQt : public TRelogioRepeticao {
public:
    TRelogioQt()
    {
        t.setSingleShot(true);
        QObject::connect(&t, &QTimer::timeout, [this] {
            if (f)
                f();
        });
    }
    void Agendar(int ms, std::function<void()> tique) override
    {
        f = std::move(tique);
        t.start(ms);
    }
    void Parar() override { t.stop(); }
    QTimer t;
    std::function<void()> f;
};

} // namespace

// Takes p percent of a and the rest of b, channel by channel in integer arithmetic. With p = 65, a
// channel of 41 over one of 249 gives (2665 + 8715) / 100 = 113. p must stay within 0 to 100, or a
// channel could spill into its neighbour. Both arguments must be real colours, so callers test for
// clNone first.
TCor MisturarCor(TCor a, TCor b, int p)
{
    auto ch = [](TCor c, int s) { return int((c >> s) & 0xFF); };
    TCor r = 0;
    for (int s : {16, 8, 0})
        r |= TCor((p * ch(a, s) + (100 - p) * ch(b, s)) / 100) << s;
    return r;
}

QFont FonteDaFamilia(const QString &familia, int px, bool negrito)
{
    QFont f(familia);
    f.setPixelSize(px);
    f.setBold(negrito);
    return f;
}

int MedirTexto(const QFont &f, const QString &texto)
{
    return QFontMetrics(f).horizontalAdvance(texto);
}

// Measures the ink of digits and a comma, not the font's line height, so a box sized from it fits
// tightly around an amount.
int AlturaDaFonte(const QFont &f)
{
    return QFontMetrics(f).boundingRect(QStringLiteral("0,9")).height();
}

// Writes with whatever font the painter already holds, so the caller sets it first. The radius of
// half the height makes the ends round.
void PintarPilulaTexto(QPainter &p, const QRect &r, const QString &texto, TCor fundo, TCor borda, TCor cor)
{
    PintarPastilha(p, r, r.height() / 2, fundo, borda, 255, 1);
    p.setPen(QCor(cor));
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, texto);
}

void RepintarCartoesFormaPgto(QWidget *container)
{
    for (TCartaoFormaPgto *c : container->findChildren<TCartaoFormaPgto *>())
        c->update();
}

// ---------------------------------------------------------------- TBotaoVuk

TBotaoVuk::TBotaoVuk(QWidget *parent) : TBotaoBS(parent)
{
    setFont(FonteDaFamilia(QStringLiteral("Segoe UI Semibold"), 13, false));
    resize(94, 60);
    // Asks the application for the real mouse state, so the repetition can stop even when the
    // release event never reached this button. It is a replaceable function, and tique treats an
    // empty one as "not held".
    BotaoEsquerdoAbaixo = [] { return bool(QApplication::mouseButtons() & Qt::LeftButton); };
}

TBotaoVuk::~TBotaoVuk() = default;

void TBotaoVuk::PorTecla(const QString &t)
{
    FTecla = t;
    MedirLargura();
    update();
}

// The font has to change before MedirLargura, because LarguraIdeal measures with the button's
// current font.
void TBotaoVuk::PorDestaque(bool d)
{
    FDestaque = d;
    setFont(d ? FonteDaFamilia(QStringLiteral("Segoe UI"), 14, true) : FonteDaFamilia(QStringLiteral("Segoe UI Semibold"), 13, false));
    MedirLargura();
    update();
}

void TBotaoVuk::setText(const QString &t)
{
    TBotaoBS::setText(t);
    MedirLargura();
}

// Width of the painted body, without the widget's margins: the wider of caption and key pill, plus
// padding, but not below FLarguraMinima. A 50 px caption with a 20 px key text gives max(50, 34) +
// 24 = 74, or 90 when highlighted.
int TBotaoVuk::LarguraIdeal() const
{
    int l = MedirTexto(font(), text());
    if (!FTecla.isEmpty())
        l = std::max(l, MedirTexto(FonteDaFamilia(QStringLiteral("Segoe UI"), 11, true), FTecla) + 14);
    l += FDestaque ? 40 : 24;
    return std::max(l, FLarguraMinima);
}

void TBotaoVuk::MedirLargura()
{
    // The extra 8 px are the 4 px margins that paintEvent leaves on each side of the body;
    // ArrumarRodapeVuk subtracts the same 8, so the three must change together.
    resize(LarguraIdeal() + 8, height());
}

// Takes ownership of the clock. Without one, the first repeating press creates a TRelogioQt.
void TBotaoVuk::PorRelogio(std::unique_ptr<TRelogioRepeticao> r)
{
    FRelogio = std::move(r);
}

void TBotaoVuk::mousePressEvent(QMouseEvent *e)
{
    TBotaoBS::mousePressEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    FPressionado = true;
    update();
    if (FRepetir && isEnabled()) {
        // The click of the press itself, then the repetition while the button is held.
        Click();
        if (!FRelogio)
            FRelogio = std::make_unique<TRelogioQt>();
        // The first wait is longer than the 400 ms between later ticks, so a short press counts
        // once. Held for 1.5 s, the button clicks at 0, 600, 1000 and 1400 ms.
        FRelogio->Agendar(600, [this] { tique(); });
    }
}

// Checks every condition again before each click, since the previous click's handler may have
// disabled or hidden the button or the mouse may have been let go meanwhile. When one fails,
// soltar ends the repetition.
void TBotaoVuk::tique()
{
    if (FPressionado && isEnabled() && isVisible() && BotaoEsquerdoAbaixo && BotaoEsquerdoAbaixo()) {
        Click();
        FRelogio->Agendar(400, [this] { tique(); });
        return;
    }
    soltar();
}

void TBotaoVuk::soltar()
{
    FPressionado = false;
    // The clock is still null on a button that has had no repeating press and was given none.
    if (FRelogio)
        FRelogio->Parar();
    update();
}

void TBotaoVuk::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (FRepetir) {
        soltar();
        TBotaoBS::leaveEvent(e); // clears the kit's press without a second click
        return;
    }
    // FPressionado is cleared before the base handles the release, so whatever the base triggers
    // already finds the button up.
    soltar();
    TBotaoBS::mouseReleaseEvent(e);
}

// Leaving ends the repetition. Coming back with the button still held does not resume it, because
// it takes a new press to set FPressionado.
void TBotaoVuk::leaveEvent(QEvent *e)
{
    soltar();
    TBotaoBS::leaveEvent(e);
}

void TBotaoVuk::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TCor atras = GetCorFundo();
    // The margins and the rounded corners show this colour, so it must match what lies behind the
    // button.
    p.fillRect(rect(), QCor(atras));
    QRect corpo = rect().adjusted(4, 4, -4, -4);
    const TLugarNoBloco lugar = Lugar();
    // Inside a block the body runs to the widget's edge on the joined side. The footer places such
    // widgets edge to edge, so the bodies meet without a gap.
    if (lugar == lbMeio || lugar == lbUltimo)
        corpo.setLeft(0);
    if (lugar == lbPrimeiro || lugar == lbMeio)
        corpo.setRight(width() - 1);
    const TCor base = FCorCheia != clNone ? FCorCheia : CorDoEstilo(Estilo());
    const bool sobre = Sobre() || hasFocus();
    TCor borda = base, fundo = clNone, texto = base;
    TTomBotao tom = Tom();
    // The secondary style is drawn as an outline in every tone but the full one.
    if (tom != tmCheio && Estilo() == ebSecundario)
        tom = tmContorno;
    switch (tom) {
    case tmContorno:
        // Uses Sobre() and not `sobre`, so keyboard focus alone does not fill an outlined button;
        // the line under the caption shows it instead.
        fundo = FPressionado ? Sombrear(base, 20) : Sobre() ? base : clNone;
        texto = fundo == clNone ? base : CorDoTextoSobre(fundo);
        break;
    case tmClaro:
        borda = 0xDEE5E6;
        fundo = FPressionado ? Sombrear(0xF8F9F9, 10) : sobre ? Sombrear(0xF8F9F9, 5) : clWhite;
        texto = 0x212529;
        break;
    case tmSuave:
        borda = Sombrear(base, -45);
        fundo = FPressionado ? Sombrear(base, -48) : sobre ? Sombrear(base, -58) : CorSuaveDoEstilo(Estilo());
        texto = Sombrear(base, 60);
        break;
    case tmCheio:
        borda = clNone;
        fundo = FPressionado ? Sombrear(base, 20) : sobre ? Sombrear(base, 12) : base;
        texto = CorDoTextoSobre(fundo);
        break;
    }
    // Disabled colours keep 65% of themselves and take 35% of the backdrop. clNone means "do not
    // paint" and is no colour, so it must not enter the mix.
    if (!isEnabled()) {
        if (fundo != clNone)
            fundo = MisturarCor(fundo, atras, 65);
        if (borda != clNone)
            borda = MisturarCor(borda, atras, 65);
        texto = MisturarCor(texto, atras, 65);
    }
    if (lugar == lbSozinho)
        PintarPastilha(p, corpo, 6, fundo, borda, 255, 1);
    else
        PintarPastilhaLado(p, corpo, 6, fundo, borda, lugar == lbPrimeiro, lugar == lbUltimo, 1);
    QRect area = corpo.adjusted(4, 0, -4, 0);
    if (!FTecla.isEmpty()) {
        const QFont ft = FonteDaFamilia(QStringLiteral("Segoe UI"), 11, true);
        // Same font and padding as in LarguraIdeal, which is what guarantees room for the pill;
        // change both together.
        const int w = MedirTexto(ft, FTecla) + 14;
        const QRect pilula(corpo.left() + (corpo.width() - w) / 2, corpo.top() + 7, w, 18);
        const bool brancoSobre = fundo != clNone && CorDoTextoSobre(fundo) == clWhite;
        QColor cp = brancoSobre ? QColor(255, 255, 255, 70) : QCor(fundo == clNone ? 0xE2E3E5 : Sombrear(fundo, 16));
        p.setPen(Qt::NoPen);
        p.setBrush(cp);
        p.drawRoundedRect(pilula, 4, 4);
        p.setFont(ft);
        p.setPen(QCor(!isEnabled() ? texto : brancoSobre ? clWhite : 0x212529));
        p.drawText(pilula, Qt::AlignCenter, FTecla);
        // The pill ends 25 px below the body's top, so the caption starts at 27. In a 60 px button
        // that leaves it a strip 20 px high.
        area.setTop(corpo.top() + 27);
        area.setBottom(corpo.bottom() - 5);
    }
    p.setFont(font());
    p.setPen(QCor(texto));
    p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, QFontMetrics(font()).elidedText(text(), Qt::ElideRight, area.width()));
    if (hasFocus()) {
        const int w = std::min(area.width(), MedirTexto(font(), text()));
        p.fillRect(QRect(corpo.left() + (corpo.width() - w) / 2, corpo.bottom() - 5, w, 1), QCor(texto));
    }
}

// ---------------------------------------------------------------- footer

TRodapeVuk::TRodapeVuk(QWidget *parent) : TPainelBS(parent)
{
    // Leaves 7 px above and below the 60 px buttons that ArrumarRodapeVuk centres.
    setFixedHeight(74);
    PorCorFundo(0xF8F9F9);
    PorCorBorda(0xDEE5E6);
    PorLinhaTopo(true);
}

void TRodapeVuk::Arrumar()
{
    // Placing the buttons can raise events that lead back here; the flag makes such a nested call
    // return at once.
    if (FArrumando)
        return;
    FArrumando = true;
    ArrumarRodapeVuk(this);
    FArrumando = false;
}

bool TRodapeVuk::event(QEvent *e)
{
    // Queued because ChildAdded arrives while the child is still being constructed: it is not yet
    // a TBotaoVuk to qobject_cast and has no group or caption. Using the footer as context drops
    // the call if the footer is destroyed first.
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::LayoutRequest || e->type() == QEvent::ChildRemoved)
        QMetaObject::invokeMethod(this, [this] { Arrumar(); }, Qt::QueuedConnection);
    return TPainelBS::event(e);
}

void TRodapeVuk::resizeEvent(QResizeEvent *e)
{
    TPainelBS::resizeEvent(e);
    Arrumar();
}

TRodapeVuk *CriarRodapeVuk(QObject *owner, QWidget *parent)
{
    auto *r = new TRodapeVuk(parent);
    // The parent already deletes the footer; a different owner needs this connection to take the
    // footer down with it.
    if (owner && owner != parent)
        QObject::connect(owner, &QObject::destroyed, r, &QObject::deleteLater);
    return r;
}

TBotaoVuk *BotaoNoRodapeVuk(QObject *, TRodapeVuk *rodape, const QString &tecla, const QString &legenda,
                            const QString &dica, TFuncaoBotao funcao, int grupo, std::function<void()> aoClicar)
{
    auto *b = new TBotaoVuk(rodape);
    b->PorFuncao(funcao);
    b->PorEstilo(EstiloDaFuncao(funcao));
    b->PorTom(TomDaFuncao(funcao, false));
    b->PorGrupo(grupo);
    b->PorCorFundo(rodape->CorFundo());
    if (!dica.isEmpty())
        b->PorDica(dica);
    // The button is also the connection's context, so the handler goes away together with it.
    if (aoClicar)
        QObject::connect(b, &TBotaoBS::clicked, b, aoClicar);
    b->setText(legenda);
    b->PorTecla(tecla);
    b->MedirLargura();
    // A child added to a parent already on screen stays hidden until shown, and ArrumarRodapeVuk
    // skips hidden buttons.
    b->show();
    return b;
}

// Groups below 100 go to the left, the others to the right, in the order of the footer's children.
// Only neighbours with the same group join: left groups 1, 1, 2 become first, last and alone.
// isHidden, unlike a visibility test, still accepts buttons of a footer not yet shown.
void ArrumarRodapeVuk(TRodapeVuk *rodape)
{
    std::vector<TBotaoVuk *> esquerda, direita;
    for (QObject *o : rodape->children()) {
        auto *b = qobject_cast<TBotaoVuk *>(o);
        if (!b || b->isHidden())
            continue;
        (b->Grupo() < 100 ? esquerda : direita).push_back(b);
    }
    auto marcar = [](std::vector<TBotaoVuk *> &lado) {
        for (size_t i = 0; i < lado.size(); ++i) {
            const bool comAnterior = i > 0 && lado[i - 1]->Grupo() == lado[i]->Grupo();
            const bool comProximo = i + 1 < lado.size() && lado[i + 1]->Grupo() == lado[i]->Grupo();
            lado[i]->PorLugar(comAnterior && comProximo ? lbMeio : comAnterior ? lbUltimo : comProximo ? lbPrimeiro : lbSozinho);
        }
    };
    marcar(esquerda);
    marcar(direita);
    const int topo = (rodape->height() - 60) / 2;
    int x = 12;
    for (size_t i = 0; i < esquerda.size(); ++i) {
        TBotaoVuk *b = esquerda[i];
        const int corpo = b->width() - 8;
        b->setGeometry(x - 4, topo, b->width(), 60);
        const bool mesmo = i + 1 < esquerda.size() && esquerda[i + 1]->Grupo() == b->Grupo();
        // x follows the bodies, not the widgets. Within a group the 8 px are the two facing
        // margins: a body of 80 at x = 12 has its widget at 8 to 96, and the next widget starts at
        // 96. Between groups the bodies stand 22 px apart.
        x += corpo + (mesmo ? 8 : 22);
    }
    x = rodape->width() - 12;
    // Runs from the last button backwards so that the right side still reads in child order.
    // Testing before decrementing keeps the unsigned index valid, also for an empty list.
    for (size_t i = direita.size(); i-- > 0;) {
        TBotaoVuk *b = direita[i];
        const int corpo = b->width() - 8;
        b->setGeometry(x - corpo - 4, topo, b->width(), 60);
        const bool mesmo = i > 0 && direita[i - 1]->Grupo() == b->Grupo();
        x -= corpo + (mesmo ? 8 : 22);
    }
}

// ---------------------------------------------------------------- amount field

TCampoValorVuk::TCampoValorVuk(QWidget *parent) : QWidget(parent)
{
    // Promises Qt that paintEvent covers every pixel, so its first fillRect over the whole widget
    // must stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(480, 58);
    FCampo = new QLineEdit(this);
    FCampo->setFrame(false);
    FCampo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FCampo->setFont(FonteDaFamilia(QStringLiteral("Segoe UI"), 30, true));
    FCampo->setStyleSheet(QStringLiteral("background:#FFF8E1;color:#212529;"));
    FCampo->setText(QStringLiteral("0,00"));
    FCampo->installEventFilter(this);
    connect(FCampo, &QLineEdit::textChanged, this, [this] { posicionarCampo(); });
    posicionarCampo();
}

void TCampoValorVuk::Vestir(const QString &rotulo, TCor tema, bool somenteLeitura, bool cheio)
{
    FRotulo = rotulo;
    FTema = tema;
    FCheio = cheio;
    FCampo->setReadOnly(somenteLeitura);
    // paintEvent picks the background by the same rule; if the two differ, the line edit shows as
    // a patch on the field.
    const TCor fundo = cheio ? tema : 0xFFF8E1;
    const TCor texto = cheio ? CorDoTextoSobre(tema) : 0x212529;
    FCampo->setStyleSheet(QStringLiteral("background:%1;color:%2;").arg(QCor(fundo).name(), QCor(texto).name()));
    update();
}

// `selecionar` marks no text: it arms FLimparAoDigitar, so the next digit or comma replaces the
// amount. With 25,00 shown, typing 7 leaves 7.
void TCampoValorVuk::PorValor(const db::Decimal &valor, bool selecionar)
{
    FCampo->setText(valor.toBrazilian(2));
    FCampo->setCursorPosition(int(FCampo->text().size()));
    FLimparAoDigitar = selecionar;
}

db::Decimal TCampoValorVuk::ValorDigitado() const
{
    const formatacao::TValorDigitado v = formatacao::LerValorDigitado(FCampo->text());
    // Text that cannot be read gives a default Decimal, so the caller cannot tell it from that
    // same value typed in.
    return v.valido ? v.valor : db::Decimal();
}

void TCampoValorVuk::Focar()
{
    if (FCampo->isEnabled() && FCampo->isVisible()) {
        FCampo->setFocus();
        FCampo->setCursorPosition(int(FCampo->text().size()));
    }
}

// Sees the keys before the line edit does. Returning false lets the edit handle the key, true
// consumes it; digits and the comma are inserted here, and a point is turned into a comma. Arrows,
// Delete and shortcuts are swallowed too.
bool TCampoValorVuk::eventFilter(QObject *o, QEvent *e)
{
    if (o == FCampo && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        QString t = k->text();
        const int tecla = k->key();
        if (tecla == Qt::Key_Backspace || tecla == Qt::Key_Tab || tecla == Qt::Key_Return || tecla == Qt::Key_Enter
            || tecla == Qt::Key_Escape)
            return false;
        if (t == QLatin1String("."))
            t = QStringLiteral(",");
        const bool digito = t.size() == 1 && (t.at(0).isDigit() || t == QLatin1String(","));
        if (!digito)
            return true; // every other key is dropped
        if (FLimparAoDigitar) {
            FCampo->clear();
            FLimparAoDigitar = false;
        }
        FCampo->insert(t);
        return true;
    }
    return QWidget::eventFilter(o, e);
}

// Fits the edit to its text and keeps it 16 px from the right edge. At 480 px wide, a 200 px text
// gives 218 and x = 246; the limits are 96 and 330. The inner max keeps the upper limit from
// falling below the lower one, which std::clamp does not allow.
void TCampoValorVuk::posicionarCampo()
{
    const int alt = std::min(AlturaDaFonte(FCampo->font()) + 6, height() - 6);
    const int larg = std::clamp(MedirTexto(FCampo->font(), FCampo->text()) + 18, 96, std::max(96, width() - 150));
    FCampo->setGeometry(width() - 16 - larg, (height() - alt) / 2, larg, alt);
    update();
}

void TCampoValorVuk::resizeEvent(QResizeEvent *)
{
    posicionarCampo();
}

void TCampoValorVuk::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QCor(0xF4F6F9));
    const TCor fundo = FCheio ? FTema : 0xFFF8E1;
    PintarPastilha(p, rect().adjusted(0, 0, -1, -1), 10, fundo, FTema, 255, 1);
    // A second outline one pixel further in makes the border look 2 px thick.
    PintarPastilha(p, rect().adjusted(1, 1, -2, -2), 9, clNone, FTema, 255, 1);
    p.setFont(FonteDaFamilia(QStringLiteral("Segoe UI"), 11, true));
    p.setPen(QCor(FCheio ? Sombrear(FTema, -60) : FTema));
    p.drawText(QRect(18, 0, width() / 2 - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, FRotulo);
    p.setFont(FonteDaFamilia(QStringLiteral("Segoe UI"), 20, true));
    p.setPen(QCor(FCheio ? CorDoTextoSobre(FTema) : 0x212529));
    // The currency sign ends 10 px before the edit and moves as the amount grows, which is why
    // posicionarCampo also asks for a repaint.
    const int fim = std::max(110, FCampo->x() - 10);
    p.drawText(QRect(0, 0, fim, height()), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("R$"));
}

// ---------------------------------------------------------------- payment-method card

TCartaoFormaPgto::TCartaoFormaPgto(QWidget *parent) : QWidget(parent)
{
    resize(180, 42);
    setFont(FonteDaFamilia(QStringLiteral("Segoe UI Semibold"), 13, false));
    // Without tracking, moves arrive only while a button is held and the X would not light up on
    // hover.
    setMouseTracking(true);
}

// Shared by painting, hover and press, so the drawn X and its sensitive area stay the same. On a
// 180 x 42 card it is 20 x 22 at (152, 10).
QRect TCartaoFormaPgto::AreaDoX() const
{
    return QRect(width() - 8 - 20, (height() - 22) / 2, 20, 22);
}

void TCartaoFormaPgto::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && isEnabled() && FValor > db::Decimal() && !FAprovado
        && AreaDoX().contains(e->position().toPoint())) {
        // Undo fires on the press, so the release that follows must not also count as a click on
        // the card. The flag is set before the signal because a handler may process events, that
        // release included.
        FEngolirClique = true;
        emit desfazer();
    }
}

void TCartaoFormaPgto::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (FEngolirClique) {
        FEngolirClique = false;
        return;
    }
    // A press dragged off the card and released outside gives no click.
    if (isEnabled() && rect().contains(e->position().toPoint()))
        emit clicked();
}

void TCartaoFormaPgto::mouseMoveEvent(QMouseEvent *e)
{
    const bool x = FValor > db::Decimal() && !FAprovado && AreaDoX().contains(e->position().toPoint());
    if (x != FSobreX) {
        FSobreX = x;
        update();
    }
}

void TCartaoFormaPgto::enterEvent(QEnterEvent *)
{
    FSobre = true;
    update();
}

void TCartaoFormaPgto::leaveEvent(QEvent *)
{
    FSobre = FSobreX = false;
    update();
}

void TCartaoFormaPgto::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QCor(0xF4F6F9));
    const bool pago = FValor > db::Decimal();
    TCor borda, fundo, quadrado, teclaCor;
    // A paid amount takes precedence over being the current method, and only an unpaid,
    // non-current card reacts to hovering.
    if (pago) {
        borda = 0x198754; fundo = Sombrear(0x198754, -84); quadrado = 0x198754; teclaCor = clWhite;
    } else if (FCorrente) {
        borda = 0x0D6EFD; fundo = Sombrear(0x0D6EFD, -62); quadrado = 0x0D6EFD; teclaCor = clWhite;
    } else {
        borda = 0xDEE5E6; fundo = FSobre && isEnabled() ? 0xF8F9F9 : clWhite; quadrado = 0xE2E3E5; teclaCor = 0x6C757D;
    }
    TCor texto = 0x212529;
    if (!isEnabled()) {
        fundo = MisturarCor(fundo, clWhite, 60);
        texto = MisturarCor(texto, clWhite, 60);
        borda = MisturarCor(borda, clWhite, 60);
        quadrado = MisturarCor(quadrado, clWhite, 60);
    }
    PintarPastilha(p, rect().adjusted(0, 0, -1, -1), 6, fundo, borda, 255, 1);
    if (FCorrente && !pago)
        PintarPastilha(p, rect().adjusted(1, 1, -2, -2), 5, clNone, borda, 255, 1);
    // x moves right past each piece drawn: 8, then 34 after the key, then 62 after the icon.
    // Missing pieces take no space, and a paid card drops its icon to leave room for the amount.
    int x = 8;
    if (!Tecla.isEmpty()) {
        const QRect q(x, (height() - 20) / 2, 20, 20);
        PintarPastilha(p, q, 4, quadrado, clNone, 255, 0);
        p.setFont(FonteDaFamilia(QStringLiteral("Segoe UI"), 12, true));
        p.setPen(QCor(teclaCor));
        p.drawText(q, Qt::AlignCenter, Tecla);
        x += 20 + 6;
    }
    if (!Glifo.isEmpty() && TemFonteIcone() && !pago) {
        p.setFont(FonteIconePx(19));
        p.setPen(QCor(MisturarCor(texto, fundo, 62)));
        p.drawText(QRect(x, 0, 22, height()), Qt::AlignCenter, GlifoNaFonte(Glifo));
        x += 22 + 6;
    }
    p.setFont(font());
    p.setPen(QCor(texto));
    // A paid card keeps 102 px free at the right: 98 for the amount and its X, 4 as a gap. At 180
    // px wide with a key, the caption gets 180 - 102 - 34 = 44 px and is cut with an ellipsis.
    const QRect areaTexto(x, 0, width() - (pago ? 102 : 10) - x, height());
    p.drawText(areaTexto, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(font()).elidedText(Caption, Qt::ElideRight, areaTexto.width()));
    if (pago) {
        p.setFont(FonteDaFamilia(QStringLiteral("Segoe UI"), 13, true));
        p.setPen(QCor(0x198754));
        // An approved payment shows no X, in step with mousePressEvent, which refuses to undo it;
        // hence the early return.
        if (FAprovado) {
            p.drawText(QRect(width() - 98, 0, 98 - 8, height() / 2 + 4), Qt::AlignRight | Qt::AlignBottom, FValor.toBrazilian(2));
            p.setFont(FonteDaFamilia(QStringLiteral("Segoe UI"), 9, true));
            p.drawText(QRect(width() - 98, height() / 2 + 4, 98 - 8, height() / 2 - 4), Qt::AlignRight | Qt::AlignTop,
                       QStringLiteral("APROVADO"));
            return;
        }
        // Ends 32 px from the right edge, which leaves 4 px before the X.
        p.drawText(QRect(width() - 98, 0, 98 - 32, height()), Qt::AlignRight | Qt::AlignVCenter, FValor.toBrazilian(2));
        const QRect rx = AreaDoX();
        if (FSobreX)
            PintarCirculo(p, rx, Sombrear(0xDC3545, -55), 255);
        p.setPen(QCor(FSobreX ? 0xDC3545 : MisturarCor(0x198754, fundo, 45)));
        if (TemFonteIcone()) {
            p.setFont(FonteIconePx(11));
            p.drawText(rx, Qt::AlignCenter, QString(QChar(0xE711)));
        } else {
            p.setFont(FonteDaFamilia(QStringLiteral("Segoe UI"), 15, true));
            p.drawText(rx, Qt::AlignCenter, QStringLiteral("x"));
        }
    }
}
