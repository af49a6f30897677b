/*
 * Draws the rounded field box and builds two controls on it: a box that hosts an existing edit,
 * and a drop-down list with a variant linked to a record field. The visible body lies 4 pixels
 * inside the widget, which leaves room for the focus ring, and many layout numbers here depend on
 * that margin. The list field holds an index into its items; SetIndice changes and reports it,
 * PorIndice changes it silently. The linked variant translates between the index and the key
 * stored in the record.
 */
#include "Campos.h"

#include "Paineis.h"
#include "Abas.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

// ---------------------------------------------------------------- TCaixaCampo

TCaixaCampo::TCaixaCampo(QWidget *parent) : QWidget(parent) {
    resize(208, ALT_CAMPO + 2 * FOLGA_ANEL);
    setFocusPolicy(Qt::NoFocus);
}

// Positions the box by its painted body, not by the widget: a body at 20, 10 with width 200 gives
// a widget at 16, 6 that is 208 wide.
void TCaixaCampo::PorCorpoEm(int esquerda, int topo, int largura) {
    setGeometry(esquerda - 4, topo - 4, largura + 8, ALT_CAMPO + 2 * FOLGA_ANEL);
}

// Makes a control the content of the box, or leaves it without one when filho is null. The former
// content loses the filter but stays a child widget of the box, so moving or deleting it is up to
// the caller.
void TCaixaCampo::Hospedar(QWidget *filho) {
    if (FFilho) FFilho->removeEventFilter(this);
    FFilho = filho;
    if (filho) {
        filho->setParent(this);
        filho->installEventFilter(this);
        // setParent hides a widget, so it has to be shown again.
        filho->show();
        // The box paints the border, so the child's own frame is taken off.
        if (auto *e = qobject_cast<QLineEdit *>(filho)) e->setFrame(false);
        if (auto *m = qobject_cast<QAbstractScrollArea *>(filho)) m->setFrameShape(QFrame::NoFrame);
        // Focus asked of the box goes to the child, provided the child can take it.
        if (filho->focusPolicy() != Qt::NoFocus) setFocusProxy(filho);
    }
    VestirFilho();
    Dispor();
}

void TCaixaCampo::PorAcessorio(QWidget *controle, int largura) {
    FAcessorio = controle;
    FLargAcess = largura;
    if (controle) {
        controle->setParent(this);
        controle->show();
    }
    Dispor();
}

// A disabled child makes the whole box look disabled; a box with no child goes by its own state.
bool TCaixaCampo::EstaLigada() const { return isEnabled() && (!FFilho || FFilho->isEnabled()); }

void TCaixaCampo::VestirFilho() {
    if (!FFilho) return;
    QPalette pal = FFilho->palette();
    const bool ligada = isEnabled();
    const TCor fundo = ligada ? clWhite : BS_CAMPO_OFF;
    const TCor texto = ligada ? BS_BODY : Misturar(BS_BODY, BS_CAMPO_OFF, 65);
    // paintEvent calls this on each paint, so a child that already has the colours is left alone
    // instead of getting a new palette in the middle of painting.
    if (pal.color(QPalette::Base) == QCor(fundo) && pal.color(QPalette::Text) == QCor(texto)) return;
    pal.setColor(QPalette::Base, QCor(fundo));
    pal.setColor(QPalette::Window, QCor(fundo));
    pal.setColor(QPalette::Text, QCor(texto));
    pal.setColor(QPalette::Disabled, QPalette::Base, QCor(fundo));
    pal.setColor(QPalette::Disabled, QPalette::Text, QCor(texto));
    FFilho->setPalette(pal);
}

// A memo fills the box, while other children are centred at their natural height. In a box of 208
// by 44, h is 36, so an edit with a height hint of 22 sits at y = 7 + 4 = 11 and is 208 - 32 = 176
// wide. An accessory 30 wide reduces that to 146.
void TCaixaCampo::Dispor() {
    if (FFilho && EhMemo(FFilho)) {
        FFilho->setGeometry(12, 8, width() - 24, height() - 16);
        return;
    }
    const int h = height() - 8;
    const int acess = FAcessorio ? FLargAcess : 0;
    if (FAcessorio)
        FAcessorio->setGeometry(width() - FLargAcess - 10, (h - FAcessorio->height()) / 2 + 4, FLargAcess,
                                FAcessorio->height());
    if (FFilho) {
        const int fh = std::min(FFilho->sizeHint().height(), h - 4);
        FFilho->setGeometry(16, (h - fh) / 2 + 4, std::max(0, width() - acess - 32), fh);
    }
}

void TCaixaCampo::resizeEvent(QResizeEvent *) { Dispor(); }

void TCaixaCampo::changeEvent(QEvent *e) {
    if (e->type() == QEvent::EnabledChange) {
        VestirFilho();
        update();
    }
    QWidget::changeEvent(e);
}

bool TCaixaCampo::eventFilter(QObject *o, QEvent *e) {
    if (o == FFilho) {
        // Focus lives in the child, so its events switch the ring of the box. They are not
        // consumed, and the child still receives them.
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            FComFoco = e->type() == QEvent::FocusIn;
            update();
        } else if (e->type() == QEvent::EnabledChange) {
            update();
        }
    }
    return QWidget::eventFilter(o, e);
}

// Shared by the hosting box, the list and the date field. Returns the body rectangle and sets
// fundo, so callers can place their contents and mix disabled colours with the right background.
QRect PintarCaixaCampo(QPainter &p, const QWidget *w, TCor atras, bool foco, bool sobre, bool ligada, TCor &fundo) {
    // The corners outside the rounded body keep this colour, so it has to match what lies behind
    // the widget.
    p.fillRect(w->rect(), QCor(atras));
    const QRect corpo = Retangulo(4, 4, w->width() - 4, w->height() - 4);
    TCor borda = BS_BORDA_CAMPO;
    if (foco) {
        PintarAnelFoco(p, w->width(), w->height());
        borda = BS_PRIMARY;
    } else if (sobre) {
        borda = BS_BODY;
    }
    fundo = clWhite;
    // Comes last because it mixes whichever border was chosen above, where focus takes precedence
    // over hover.
    if (!ligada) {
        borda = Misturar(borda, atras, 65);
        fundo = BS_CAMPO_OFF;
    }
    PintarPastilha(p, corpo, RAIO_CAIXA, fundo, borda, 255, 1);
    return corpo;
}

void TCaixaCampo::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const TCor atras = CorAtrasDe(this, parentWidget() ? DeQColor(parentWidget()->palette().color(QPalette::Window))
                                                       : clWhite);
    VestirFilho();
    TCor fundo;
    PintarCaixaCampo(p, this, atras, FComFoco, false, EstaLigada(), fundo);
}

// Wraps a line or memo edit in a box at the same place and returns the box. Null, an edit without
// a parent or another kind of control gives nullptr. An edit already in a box gives that box, so a
// second call adds nothing.
TCaixaCampo *ArredondarCampo(QWidget *edit) {
    if (!edit || !edit->parentWidget()) return nullptr;
    const bool ehEdit = qobject_cast<QLineEdit *>(edit) || EhMemo(edit);
    if (!ehEdit) return nullptr;
    if (auto *c = qobject_cast<TCaixaCampo *>(edit->parentWidget())) return c;
    QWidget *pai = edit->parentWidget();
    // Taken before Hospedar, which moves the edit into the box's coordinates. Growing it by 4 on
    // each side makes the painted body cover the old edit: 100 by 30 at 20, 10 becomes a box of
    // 108 by 38 at 16, 6.
    const QRect g = edit->geometry();
    auto *caixa = new TCaixaCampo(pai);
    caixa->setGeometry(g.adjusted(-4, -4, 4, 4));
    if (!EhMemo(edit)) edit->resize(edit->width(), edit->height() - 6);
    // keep the tab order: the box takes the edit's place in the chain
    QWidget *depois = edit->nextInFocusChain();
    caixa->Hospedar(edit);
    if (depois && depois != edit) QWidget::setTabOrder(edit, depois);
    caixa->show();
    return caixa;
}

// ---------------------------------------------------------------- popups

QRect RetanguloDoPopup(const QWidget *controle, int largura, int altura, int minimo) {
    // Both anchor points line up with the left edge of the painted body and leave a gap of 2
    // pixels above or below it.
    const QPoint cima = controle->mapToGlobal(QPoint(4, 2));
    const QPoint baixo = controle->mapToGlobal(QPoint(4, controle->height() - 2));
    QScreen *s = QGuiApplication::screenAt(baixo);
    if (!s) s = QGuiApplication::primaryScreen();
    const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
    int x = baixo.x();
    // QRect::right() is one less than the real edge, hence the + 1. The left limit is applied
    // second, so a popup wider than the screen keeps its left side visible.
    if (x + largura > area.right() + 1) x = area.right() + 1 - largura;
    if (x < area.left()) x = area.left();
    const int abaixo = area.bottom() + 1 - baixo.y();
    const int acima = cima.y() - area.top();
    // Opens upwards when the height does not fit below and there is more room above: with 100
    // pixels below and 600 above, a height of 258 goes up uncut. With 200 below and 150 above, a
    // height of 314 stays below, cut to 200. minimo wins over the room available, so the popup may
    // then pass the screen edge.
    if (abaixo < altura && acima > abaixo) {
        const int h = std::max(std::min(altura, acima), minimo);
        return QRect(x, cima.y() - h, largura, h);
    }
    const int h = std::max(std::min(altura, abaixo), minimo);
    return QRect(x, baixo.y(), largura, h);
}

// ---------------------------------------------------------------- TCampoLista

namespace {
// Draws the rows of the popup list. Its row height of 30 must match the 30 with which Abrir
// computes the popup's height.
class TDelegadoLista : public QAbstractItemDelegate {
public:
    using QAbstractItemDelegate::QAbstractItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &idx) const override {
        const bool sel = opt.state & QStyle::State_Selected;
        p->fillRect(opt.rect, sel ? QCor(BS_PRIMARY_SB) : QColor(Qt::white));
        p->setFont(FontePx(15));
        p->setPen(QCor(BS_BODY));
        const QRect r = opt.rect.adjusted(12, 0, -4, 0);
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    p->fontMetrics().elidedText(idx.data().toString(), Qt::ElideRight, r.width()));
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(100, 30); }
};
}  // namespace

TCampoLista::TCampoLista(QWidget *parent) : QWidget(parent) {
    resize(240, ALT_CAMPO + 2 * FOLGA_ANEL);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(FontePx(13));
}

TCampoLista::~TCampoLista() {
    // Fechar calls OnFechado, so it is cleared first; otherwise the owner would be called with a
    // field that is being destroyed.
    OnFechado = nullptr;
    Fechar();
}

// The index is kept and may now point past the end, which Texto and paintEvent treat as no choice.
// An open popup keeps the items it was opened with.
void TCampoLista::PorItens(const QStringList &itens) {
    FItens = itens;
    update();
}

QString TCampoLista::Texto() const { return (FIndice >= 0 && FIndice < FItens.size()) ? FItens[FIndice] : QString(); }

// Changes the choice without calling OnTrocar, for values that do not come from the user.
void TCampoLista::PorIndice(int indice) {
    if (indice == FIndice) return;
    FIndice = indice;
    update();
}

void TCampoLista::SetIndice(int indice) {
    if (indice == FIndice) return;
    PorIndice(indice);
    Trocou();
}

void TCampoLista::Trocou() {
    if (OnTrocar) OnTrocar(this);
}

void TCampoLista::paintEvent(QPaintEvent *) {
    QPainter p(this);
    TCor fundo;
    const QRect corpo =
        PintarCaixaCampo(p, this, CorAtrasDe(this, clWhite), hasFocus() || FAberto, FSobre, isEnabled(), fundo);
    const QRect rt = Retangulo(corpo.left() + 12, corpo.top(), corpo.right() + 1 - 34, corpo.bottom() + 1);
    QFont f = font();
    TCor cor;
    QString t;
    if (FIndice < 0 || FIndice >= FItens.size()) {
        t = QStringLiteral("selecione");
        f.setItalic(true);
        cor = BS_MUTED;
    } else {
        t = FItens[FIndice];
        cor = BS_BODY;
    }
    if (!isEnabled()) cor = Misturar(cor, fundo, 65);
    p.setFont(f);
    p.setPen(QCor(cor));
    p.drawText(rt, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(t, Qt::ElideRight, rt.width()));
    const QRect ra = Retangulo(corpo.right() + 1 - 32, corpo.top(), corpo.right() + 1 - 8, corpo.bottom() + 1);
    const TCor seta = isEnabled() ? BS_MUTED : Misturar(BS_MUTED, fundo, 65);
    if (TemFonteIcone()) {
        PintarGlifo(p, GL_CHEVRON, ra, 11 + 5, seta);
    } else {
        p.setFont(FontePx(12));
        p.setPen(QCor(seta));
        TextoCentral(p, QStringLiteral("v"), ra);
    }
}

void TCampoLista::mousePressEvent(QMouseEvent *) {
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    if (FAberto) Fechar();
    else Abrir();
    emit clicked();
}

void TCampoLista::keyPressEvent(QKeyEvent *e) {
    switch (e->key()) {
    case Qt::Key_Space:
    case Qt::Key_F4:
        if (FAberto) Fechar();
        else Abrir();
        break;
    case Qt::Key_Up:
        if (FIndice > 0) SetIndice(FIndice - 1);
        break;
    case Qt::Key_Down:
        // With nothing chosen, Down goes to item 0. The size test stops it at the last item and in
        // an empty list.
        if (!FAberto && FIndice + 1 < FItens.size()) SetIndice(FIndice < 0 ? 0 : FIndice + 1);
        break;
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

void TCampoLista::enterEvent(QEnterEvent *) { FSobre = true; update(); }
void TCampoLista::leaveEvent(QEvent *) { FSobre = false; update(); }

void TCampoLista::changeEvent(QEvent *e) {
    if (e->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(e);
}

void TCampoLista::Abrir() {
    if (FAberto || FItens.isEmpty()) return;
    FPopup = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    FPopup->setAutoFillBackground(true);
    FPopup->setPalette(QPalette(Qt::white));
    FMoldura = new TPainelBS(FPopup);
    FMoldura->ComoCartao(clWhite);
    auto *l1 = new QVBoxLayout(FPopup);
    l1->setContentsMargins(0, 0, 0, 0);
    l1->addWidget(FMoldura);
    FLista = new QListWidget(FMoldura);
    FLista->setFrameShape(QFrame::NoFrame);
    FLista->setUniformItemSizes(true);
    FLista->setItemDelegate(new TDelegadoLista(FLista));
    FLista->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FLista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *l2 = new QVBoxLayout(FMoldura);
    l2->setContentsMargins(2, 3, 2, 3);
    l2->addWidget(FLista);
    FLista->addItems(FItens);
    if (FIndice >= 0 && FIndice < FItens.size()) FLista->setCurrentRow(FIndice);
    connect(FLista, &QListWidget::itemClicked, this, [this] { EscolherNaLista(); });
    // Keys go to the list, which has the focus, while the Hide event comes from the popup window,
    // so both are watched.
    FLista->installEventFilter(this);
    FPopup->installEventFilter(this);
    // Three items give 3 * 30 + 14 = 104. FMaxLinhas caps the height and the list scrolls beyond
    // it. The minimum of 44 below is one row plus the same 14, and width() - 8 is the width of the
    // painted body.
    const int h = std::min(int(FItens.size()) * 30 + 14, FMaxLinhas * 30 + 14);
    FPopup->setGeometry(RetanguloDoPopup(this, width() - 8, h, 44));
    ArredondarJanela(FPopup, RAIO_CARD);
    FAberto = true;
    update();
    FPopup->show();
    FLista->setFocus();
}

bool TCampoLista::eventFilter(QObject *o, QEvent *e) {
    if (FAberto && (o == FLista || o == FPopup) && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Enter takes the current row; Escape, below, closes with the choice unchanged and returns
        // the focus to the field.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            EscolherNaLista();
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            Fechar();
            setFocus();
            return true;
        }
    }
    // Brings the state back in line when the popup window hides by itself, as it does on a click
    // outside.
    if (o == FPopup && e->type() == QEvent::Hide && FAberto) Fechar();
    return QWidget::eventFilter(o, e);
}

// Rows were added in the order of FItens, so the row number is the index. It is read before
// Fechar, which sets FLista to null. Focus moves after closing, to FFocoSeguinte if that can take
// it, otherwise back to the field.
void TCampoLista::EscolherNaLista() {
    if (FLista && FLista->currentRow() >= 0) SetIndice(FLista->currentRow());
    Fechar();
    if (FFocoSeguinte && FFocoSeguinte->isEnabled() && FFocoSeguinte->isVisible())
        FFocoSeguinte->setFocus();
    else if (isEnabled())
        setFocus();
}

void TCampoLista::Fechar() {
    if (!FAberto) return;
    // Cleared before hide(), so nothing that runs during the closing sees the field as open.
    FAberto = false;
    QWidget *p = FPopup;
    FPopup = nullptr;
    FMoldura = nullptr;
    if (FLista) FLista->removeEventFilter(this);
    FLista = nullptr;
    if (p) {
        p->removeEventFilter(this);
        p->hide();
        // Deferred because the click or key press in the list that led here may still be in
        // progress.
        p->deleteLater();
    }
    update();
    // Called last, when the field is fully closed, so the callback may open it again.
    if (OnFechado) OnFechado(this);
}

// ---------------------------------------------------------------- TCampoListaDB

TCampoListaDB::TCampoListaDB(QWidget *parent) : TCampoLista(parent) {}

TCampoListaDB::~TCampoListaDB() {
    if (FLink) FLink->disconnect(this);
}

// Pairs items and keys by position. The link is not read again here, so call this before PorCampo;
// otherwise the index still stems from the old items until the next Mudou.
void TCampoListaDB::Definir(const QStringList &itens, const QStringList &chaves) {
    FItens = itens;
    FChaves = chaves;
    update();
}

// An item without a key of its own uses its text: with items A, B, C and keys 1, 2, index 2 gives
// "C". An index out of range gives an empty string.
QString TCampoListaDB::ChaveDoIndice(int indice) const {
    if (indice < 0 || indice >= FItens.size()) return QString();
    if (indice < FChaves.size()) return FChaves[indice];
    return FItens[indice];
}

// Disconnecting first keeps the former link from moving the index, and keeps a link set twice from
// being heard twice.
void TCampoListaDB::PorCampo(TVinculoCampo *vinculo) {
    if (FLink) FLink->disconnect(this);
    FLink = vinculo;
    if (vinculo) {
        connect(vinculo, &TVinculoCampo::Mudou, this, [this] { DadoMudou(); });
        connect(vinculo, &TVinculoCampo::AntesDeGravar, this, [this] { GravarNoCampo(); });
        DadoMudou();
    }
}

bool TCampoListaDB::LinkPronto() const { return FLink && FLink->Existe() && !FLink->SomenteLeitura(); }

void TCampoListaDB::DadoMudou() {
    // A Mudou caused by the field's own write is ignored; acting on it would move the index before
    // the write has finished.
    if (FGravando) return;
    int indice = -1;
    if (FLink && FLink->Existe() && !FLink->Ler().isNull()) {
        const QString v = FLink->Ler().toString().trimmed();
        // Keys match with outer spaces and case ignored, so " ab" finds "AB"; among duplicates the
        // first wins. Without a match the index stays -1 and the field shows no choice.
        for (int i = 0; i < FItens.size(); ++i)
            if (ChaveDoIndice(i).trimmed().compare(v, Qt::CaseInsensitive) == 0) {
                indice = i;
                break;
            }
    }
    FGravando = true;
    // PorIndice is used because a value loaded from the record is no change by the user and must
    // not reach OnTrocar.
    PorIndice(indice);
    FGravando = false;
}

void TCampoListaDB::SetIndice(int indice) {
    // The record is written before the index moves, so an OnTrocar handler already finds the new
    // key in the record. After a successful write Trocou runs even if the index is unchanged.
    if (!FGravando && LinkPronto()) {
        FGravando = true;
        const bool gravou = FLink->Gravar(ChaveDoIndice(indice));
        FGravando = false;
        if (gravou) {
            PorIndice(indice);
            Trocou();
            return;
        }
    }
    // Without a writable link the field works as a plain list, and an unchanged index reports
    // nothing.
    TCampoLista::SetIndice(indice);
}

void TCampoListaDB::GravarNoCampo() {
    if (!FLink || !FLink->Existe()) return;
    FGravando = true;
    // With nothing chosen the index is -1, and the record receives an empty string.
    FLink->Gravar(ChaveDoIndice(FIndice));
    FGravando = false;
}
