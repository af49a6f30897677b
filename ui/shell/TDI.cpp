/*
 * Hosts forms as the pages of a tab control and draws its own tab bar with close marks. TTDI is a
 * hidden object that drives a TTabCloseButton placed in its parent. Forms enter either as adopted
 * instances, recorded in FAbas, or as objects built from a Classe and marked by a property. A
 * close request runs from the bar through Fechar and FecharPagina to the form's own close(), and
 * the page goes away only when the form's destroyed signal arrives. Most page switches block the
 * control's signals and then call Reportar, so OnAbaAtiva fires once per switch, while FDestruindo
 * silences these callbacks during teardown.
 */
#include "TDI.h"

#include "ui/Tema.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr TCor AB_FUNDO = 0xF4F6F9, AB_ATIVA = 0xFFFFFF, AB_ATIVA_BORDA = 0xDEE5E6, AB_ATIVA_TEXTO = 0x0D6EFD,
               AB_SOBRE_TEXTO = 0x212529, AB_OUTRA = 0xE9ECEF, AB_OUTRA_BORDA = 0xCED4DA, AB_OUTRA_TEXTO = 0x495057,
               AB_X = 0x6C757D, AB_X_FUNDO = 0xF8D7DA, AB_X_QUENTE = 0xDC3545;
// Marks a form built by MostrarFormulario, so that Formulario can pick it out among the children
// of a page. Adopted forms are found through FAbas instead.
const char *PROP_FORM = "varejo_form_da_aba";
} // namespace

// ---------------------------------------------------------------- tab bar

TBarraAbasBS::TBarraAbasBS(QWidget *parent) : QTabBar(parent) {
    // Without tracking, move events arrive only while a button is held, and the hover colours
    // would not follow the pointer.
    setMouseTracking(true);
    setMovable(true); // dragging a tab moves it to the position where it is dropped
    setExpanding(false);
    setDrawBase(false);
    setElideMode(Qt::ElideRight);
    setFont(FontePx(13));
}

QSize TBarraAbasBS::tabSizeHint(int index) const {
    const QString t = tabText(index).trimmed();
    // Room is text plus 10 px on each side, and for closable tabs 16 for the close box and 13 for
    // the space around it. A 100 px caption gives 120 on a fixed tab and 149 on a closable one;
    // the result is then held between 60 and 280, and paintEvent elides what does not fit.
    const int w = QFontMetrics(font()).horizontalAdvance(t) + 20 + ((EhFixa && EhFixa(index)) ? 0 : 16 + 13);
    return QSize(std::min(std::max(w, 60), 280), 28);
}

void TBarraAbasBS::UpdateCloseButtons() {
    // Forgets every close box, since positions may have changed. The next paint fills them in
    // again, and until then no click can hit a mark.
    FCloseButtonsRect.assign(size_t(std::max(0, count())), QRect());
    update();
}

QRect TBarraAbasBS::CaixaFechar(int i) const {
    // An index out of range gives a null rectangle, which contains no point, so callers can test
    // it without checking the index first.
    return (i >= 0 && i < int(FCloseButtonsRect.size())) ? FCloseButtonsRect[size_t(i)] : QRect();
}

void TBarraAbasBS::paintEvent(QPaintEvent *) {
    // The loop below writes one entry per visible tab, so the vector must cover count() even when
    // a tab was added without a call to UpdateCloseButtons.
    if (int(FCloseButtonsRect.size()) < count()) FCloseButtonsRect.resize(size_t(count()));
    QPainter p(this);
    p.fillRect(rect(), QCor(AB_FUNDO));
    if (count() == 0) return;
    // B is one past the lowest bottom edge among the visible tabs; every tab is stretched down to
    // it so they all end on the same line.
    int B = 0;
    for (int i = 0; i < count(); ++i)
        if (isTabVisible(i)) B = std::max(B, tabRect(i).bottom() + 1);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i)) continue;
        QRect r = tabRect(i);
        if (r.isEmpty()) continue;
        r.setBottom(B - 1);
        const bool ativa = i == currentIndex(), quente = i == FAbaQuente;
        const TCor fundo = ativa ? AB_ATIVA : quente ? AB_ATIVA : AB_OUTRA;
        const TCor borda = ativa || quente ? AB_ATIVA_BORDA : AB_OUTRA_BORDA;
        const TCor texto = ativa ? AB_ATIVA_TEXTO : quente ? AB_SOBRE_TEXTO : AB_OUTRA_TEXTO;
        // rounded top corners, open at the bottom
        const QRectF rf = QRectF(r).adjusted(0.5, 2.5, -1.5, 0);
        const double rd = 6;
        // The path runs up the left side, round the two corners and down the right side, and is
        // never closed. The brush still fills it, but the pen leaves the bottom edge without a
        // line, so the tab looks joined to its page.
        QPainterPath c;
        c.moveTo(rf.left(), rf.bottom());
        c.lineTo(rf.left(), rf.top() + rd);
        c.arcTo(QRectF(rf.left(), rf.top(), 2 * rd, 2 * rd), 180, -90);
        c.lineTo(rf.right() - rd, rf.top());
        c.arcTo(QRectF(rf.right() - 2 * rd, rf.top(), 2 * rd, 2 * rd), 90, -90);
        c.lineTo(rf.right(), rf.bottom());
        p.setBrush(QCor(fundo));
        p.setPen(QPen(QCor(borda), 1));
        p.drawPath(c);
        QRect caixa;
        const bool fixa = EhFixa && EhFixa(i);
        if (!fixa) {
            // A 16 px box ending 10 px before the right edge, centred in the height left under the
            // 2 px top gap. For a tab 28 px high it starts at 2 + (28 - 2 - 16) / 2 = 7 px from
            // the top.
            caixa = QRect(r.right() + 1 - 10 - 16, r.top() + 2 + (r.height() - 2 - 16) / 2, 16, 16);
            const bool xq = FXQuente == i || (ativa && FCloseButtonShowPushed);
            if (xq) {
                p.setPen(Qt::NoPen);
                p.setBrush(QCor(AB_X_FUNDO));
                p.drawEllipse(QRectF(caixa));
            }
            QPen pen(QCor(xq ? AB_X_QUENTE : AB_X), 1.6);
            p.setPen(pen);
            const QPointF cc = QRectF(caixa).center();
            p.drawLine(cc + QPointF(-4, -4), cc + QPointF(4, 4));
            p.drawLine(cc + QPointF(4, -4), cc + QPointF(-4, 4));
        }
        // The mouse handlers test against exactly what was painted. A fixed tab stores a null
        // rectangle, so its close mark can never be hit.
        FCloseButtonsRect[size_t(i)] = caixa;
        p.setPen(QCor(texto));
        p.setFont(font());
        const int dir = caixa.isNull() ? r.right() + 1 - 10 : caixa.left() - 3;
        const QRect rt(r.left() + 10, r.top() + 2, dir - r.left() - 10, r.height() - 2);
        const QString cap = tabText(i);
        QString t = cap;
        while (t.endsWith(QLatin1Char(' '))) t.chop(1);
        p.drawText(rt, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(t, Qt::ElideRight, rt.width()));
    }
}

void TBarraAbasBS::mousePressEvent(QMouseEvent *e) {
    const QPoint pt = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        for (int i = 0; i < int(FCloseButtonsRect.size()); ++i)
            if (FCloseButtonsRect[size_t(i)].contains(pt)) {
                // The tab becomes current before the mark is armed, because the release handler
                // and TTDI::Fechar both act on the current tab and not on a remembered index.
                setCurrentIndex(i);
                FCloseButtonShowPushed = true;
                update();
                return; // the press on a close mark does not start a drag
            }
        QTabBar::mousePressEvent(e);
        return;
    }
    QTabBar::mousePressEvent(e);
    if (e->button() == Qt::RightButton || e->button() == Qt::MiddleButton) {
        const int i = tabAt(pt);
        // Selecting on press makes the popup menu's close command and the middle-button close
        // apply to the tab under the pointer.
        if (i >= 0) setCurrentIndex(i);
    }
}

void TBarraAbasBS::mouseMoveEvent(QMouseEvent *e) {
    QTabBar::mouseMoveEvent(e);
    const QPoint pt = e->position().toPoint();
    const int quente = tabAt(pt);
    int xq = -1;
    for (int i = 0; i < int(FCloseButtonsRect.size()); ++i)
        if (FCloseButtonsRect[size_t(i)].contains(pt)) xq = i;
    if (quente != FAbaQuente || xq != FXQuente) {
        FAbaQuente = quente;
        FXQuente = xq;
        update();
    }
    // While the button is held, sliding off the mark disarms it and sliding back arms it again, as
    // with an ordinary push button.
    if ((e->buttons() & Qt::LeftButton) && currentIndex() >= 0) {
        const bool pushed = CaixaFechar(currentIndex()).contains(pt);
        if (pushed != FCloseButtonShowPushed) {
            FCloseButtonShowPushed = pushed;
            update();
        }
    }
}

void TBarraAbasBS::mouseReleaseEvent(QMouseEvent *e) {
    // Read before it is cleared: the repaint must show the mark released, yet the decision below
    // still needs to know whether it was armed.
    const bool pushed = FCloseButtonShowPushed;
    FCloseButtonShowPushed = false;
    QTabBar::mouseReleaseEvent(e);
    const QPoint pt = e->position().toPoint();
    const int a = currentIndex();
    if (e->button() == Qt::LeftButton && a >= 0 && pushed && CaixaFechar(a).contains(pt)) {
        emit FecharClicado(a);
    } else if (e->button() == Qt::MiddleButton && a >= 0) {
        emit FecharClicado(a);
    }
    update();
}

void TBarraAbasBS::leaveEvent(QEvent *e) {
    QTabBar::leaveEvent(e);
    FCloseButtonShowPushed = false;
    FAbaQuente = -1;
    FXQuente = -1;
    update();
}

// ---------------------------------------------------------------- page control

TTabCloseButton::TTabCloseButton(QWidget *parent) : QTabWidget(parent) {
    FBarra = new TBarraAbasBS(this);
    // QTabWidget requires its bar to be replaced before any page is added.
    setTabBar(FBarra);
    setDocumentMode(true);
    setFont(FontePx(13));
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QCor(AB_FUNDO));
    setPalette(pal);
    // The bar speaks in indexes, which change when tabs move; the callback receives the page
    // widget instead.
    connect(FBarra, &TBarraAbasBS::FecharClicado, this, [this](int i) {
        if (OnCloseClick) OnCloseClick(widget(i));
    });
}

void TTabCloseButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QCor(AB_FUNDO));
}

// ---------------------------------------------------------------- area

TTDI::TTDI(QWidget *parent, const Classe &formPadrao) : QWidget(parent) {
    // This widget is never seen. It lives as an object that receives events, keeps the records and
    // parents released forms, while the page control sits beside it in the same parent.
    setFixedSize(0, 0);
    hide();
    FPageControl = new TTabCloseButton(parent);
    FPageControl->hide();
    FPageControl->Barra()->EhFixa = [this](int i) {
        QWidget *w = FPageControl->widget(i);
        return w && w->property("tag").toInt() == TAG_ABA_FIXA;
    };
    if (parent) {
        // A parent with a layout sizes the page control itself. Without one, the event filter
        // copies the parent's rectangle on each resize.
        if (parent->layout()) parent->layout()->addWidget(FPageControl);
        else {
            FPageControl->setGeometry(parent->rect());
            parent->installEventFilter(this);
        }
    }
    FPageControl->OnCloseClick = [this](QWidget *) { Fechar(false); };
    connect(FPageControl, &QTabWidget::currentChanged, this, [this](int) {
        if (!FDestruindo && OnAbaAtiva) OnAbaAtiva(this);
    });
    // Stored close boxes belong to tab positions, so a dragged tab makes them stale.
    connect(FPageControl->tabBar(), &QTabBar::tabMoved, this, [this](int, int) { FPageControl->UpdateCloseButtons(); });
    FFormPadrao = formPadrao;
    if (FFormPadrao) MostrarFormulario(FFormPadrao, false);
}

TTDI::~TTDI() {
    // Set first, so that signals raised while pages and forms are being destroyed return at once
    // instead of touching the page control or calling the owner.
    FDestruindo = true;
    for (auto &a : FAbas)
        if (a->Form) {
            // Adopted forms that are still alive are detached and get back the delete-on-close
            // setting they had before adoption.
            disconnect(a->Form, nullptr, this, nullptr);
            a->Form->removeEventFilter(this);
            a->Form->setAttribute(Qt::WA_DeleteOnClose, a->ApagavaAoFechar);
        }
    FAbas.clear();
}

bool TTDI::eventFilter(QObject *o, QEvent *e) {
    if (o == parentWidget() && e->type() == QEvent::Resize && FPageControl && !parentWidget()->layout())
        FPageControl->setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(o, e);
}

bool TTDI::event(QEvent *e) {
    // The page index is used when the event is delivered, not when it was created; FecharPagina
    // ignores one that is out of range by then.
    if (e->type() == EVENTO_FECHAR_ABA) {
        FecharPagina(static_cast<TEventoFecharAba *>(e)->Pagina);
        return true;
    }
    return QWidget::event(e);
}

void TTDI::Reportar() {
    if (!FDestruindo && OnAbaAtiva) OnAbaAtiva(this);
}

void TTDI::AtualizarVisibilidade() {
    FPageControl->setVisible(FPageControl->count() > 0);
    FPageControl->UpdateCloseButtons();
}

QWidget *TTDI::NovaAba() {
    auto *sheet = new QWidget();
    auto *lay = new QVBoxLayout(sheet);
    lay->setContentsMargins(0, 0, 0, 0);
    if (parentWidget()) sheet->setFont(parentWidget()->font());
    // Both addTab and setCurrentIndex may emit currentChanged. Blocking them and calling Reportar
    // once gives a single notice. It arrives while the page is still empty and captioned as
    // loading, so Formulario returns null for it at that moment.
    QSignalBlocker bloqueio(FPageControl);
    const int i = FPageControl->addTab(sheet, QStringLiteral("Carregando..."));
    FPageControl->show();
    FPageControl->setCurrentIndex(i);
    bloqueio.unblock();
    Reportar();
    FPageControl->UpdateCloseButtons();
    // A page hidden while the default form is the only one left: show the default form.
    return sheet;
}

QWidget *TTDI::MostrarInstancia(QWidget *form, std::function<void()> limpar) {
    if (!form) return nullptr;
    // A form that is already adopted only has its page brought forward; the limpar passed in this
    // call is then dropped and the first one kept.
    for (auto &a : FAbas)
        if (a->Form == form) {
            if (FPageControl->currentWidget() != a->Tab) {
                QSignalBlocker b(FPageControl);
                FPageControl->setCurrentWidget(a->Tab);
                b.unblock();
                Reportar();
            }
            return a->Tab;
        }
    QWidget *sheet = NovaAba();
    auto ad = std::make_unique<TAbaAdotada>();
    ad->Form = form;
    // Form reads null by the time destroyed is handled, so the raw pointer is kept to recognise
    // the record. It is only compared, never followed.
    ad->Bruto = form;
    ad->Tab = sheet;
    ad->Limpar = std::move(limpar);
    // Must be read before the attribute is forced on below, or the original setting could not be
    // restored on release.
    ad->ApagavaAoFechar = form->testAttribute(Qt::WA_DeleteOnClose);
    FAbas.push_back(std::move(ad));
    connect(form, &QObject::destroyed, this, [this](QObject *o) { FormDestruido(o); });
    // An adopted form is freed when it closes, whatever its own close handler asks.
    form->setAttribute(Qt::WA_DeleteOnClose, true);
    form->setProperty("varejo_tdi", QVariant::fromValue<QObject *>(this));
    // Without window flags the form is laid out inside the page. Reparenting hides a widget, which
    // is why show() follows later.
    form->setWindowFlags(Qt::Widget);
    form->setParent(sheet);
    sheet->layout()->addWidget(form);
    // The bar strips trailing spaces both when measuring and when painting, so this padding does
    // not widen the tab.
    FPageControl->setTabText(FPageControl->indexOf(sheet), form->windowTitle() + QString(9, QLatin1Char(' ')));
    form->show();
    try {
        if (QWidget *w = form->nextInFocusChain(); w && form->isAncestorOf(w)) w->setFocus();
        else form->setFocus();
    } catch (...) {
    }
    return sheet;
}

void TTDI::FormDestruido(QObject *form) {
    if (FDestruindo) return;
    // Find the record whose form is gone.
    for (auto it = FAbas.begin(); it != FAbas.end();) {
        if ((*it)->Bruto == form || (*it)->Form.isNull()) {
            // The record leaves FAbas before Limpar runs, so the callback no longer finds the
            // closed form there.
            auto ad = std::move(*it);
            it = FAbas.erase(it);
            if (ad->Limpar) ad->Limpar();
            if (ad->Tab) {
                // the dying form is still the sheet's child: take the page out now, free it later
                FPageControl->removeTab(FPageControl->indexOf(ad->Tab));
                ad->Tab->deleteLater();
            }
        } else {
            ++it;
        }
    }
    if (FPageControl->count() > 0 && FPageControl->currentIndex() < 0)
        FPageControl->setCurrentIndex(FPageControl->count() - 1);
    Reportar();
    AtualizarVisibilidade();
    FPageControl->update();
    RemoverFixaSeSozinha();
    // With no fixed page and a single page left, the default form is brought up: reused if that
    // page already holds one, otherwise opened beside it.
    if (FFormPadrao && FPageControl->count() == 1 && !FTabFixa) {
        QWidget *s = MostrarFormulario(FFormPadrao, false);
        if (s) FPageControl->setCurrentWidget(s);
    }
}

// Gives an adopted form back without closing it. Limpar is not called, and the form ends up hidden
// as a child of this object, so it is destroyed with it unless the caller gives it another parent.
// Returns false for a form that was not adopted.
bool TTDI::SoltarFormulario(QWidget *form) {
    for (auto it = FAbas.begin(); it != FAbas.end(); ++it) {
        if ((*it)->Form != form) continue;
        auto ad = std::move(*it);
        FAbas.erase(it);
        // From here on the form's destruction is no longer a tab closing.
        disconnect(form, &QObject::destroyed, this, nullptr);
        form->hide();
        // Has to happen before the page is freed, since deleting the page deletes its children.
        form->setParent(this);
        form->setAttribute(Qt::WA_DeleteOnClose, ad->ApagavaAoFechar);
        form->setProperty("varejo_tdi", QVariant());
        if (ad->Tab) {
            FPageControl->removeTab(FPageControl->indexOf(ad->Tab));
            ad->Tab->deleteLater();
        }
        if (FPageControl->count() > 0 && FPageControl->currentIndex() < 0)
            FPageControl->setCurrentIndex(FPageControl->count() - 1);
        Reportar();
        AtualizarVisibilidade();
        RemoverFixaSeSozinha();
        if (FFormPadrao && FPageControl->count() == 1 && !FTabFixa) {
            QWidget *s = MostrarFormulario(FFormPadrao, false);
            if (s) FPageControl->setCurrentWidget(s);
        }
        return true;
    }
    return false;
}

// The fixed page exists only alongside others. Once it is the last one, its content returns to its
// former parent, the page is deleted and OnSemAbas is told.
void TTDI::RemoverFixaSeSozinha() {
    if (!FTabFixa || FPageControl->count() != 1 || FPageControl->widget(0) != FTabFixa) return;
    if (FConteudoFixo) {
        // Moved out before the delete below, which would otherwise take the content with it.
        FConteudoFixo->setParent(FPaiConteudoFixo);
        if (FPaiConteudoFixo && FPaiConteudoFixo->layout()) FPaiConteudoFixo->layout()->addWidget(FConteudoFixo);
        // Content that had no parent stays hidden for its owner to place: shown, it would be a
        // window of its own.
        if (FPaiConteudoFixo) FConteudoFixo->show();
    }
    delete FTabFixa.data();
    FConteudoFixo = nullptr;
    FPaiConteudoFixo = nullptr;
    if (FPageControl->count() == 0) FPageControl->hide();
    FPageControl->update();
    if (OnSemAbas) OnSemAbas(this);
}

QWidget *TTDI::Formulario(int pagina) const {
    if (pagina < 0 || pagina >= FPageControl->count()) return nullptr;
    QWidget *sheet = FPageControl->widget(pagina);
    // Adopted forms are looked up by record, built ones by their property. A page that is still
    // loading, or the fixed page, matches neither unless its content is marked.
    for (auto &a : FAbas)
        if (a->Tab == sheet && a->Form) return a->Form;
    for (QObject *o : sheet->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && w->property(PROP_FORM).toBool()) return w;
    return nullptr;
}

QWidget *TTDI::MostrarFormulario(const Classe &c, bool multi) {
    if (!c) return nullptr;
    if (!multi) {
        const int ativa = FPageControl->currentIndex();
        auto daClasse = [&](int i) {
            QWidget *f = Formulario(i);
            // A form of a derived class counts as a match too.
            return f && f->metaObject()->inherits(c.Meta);
        };
        // Repeated calls step forward through forms of the same class. With matches on pages 1 and
        // 3 and page 1 active, the search starts at 1, passes over it and picks 3; with 3 active
        // nothing follows, so 3 stays.
        const int inicio = (ativa >= 0 && daClasse(ativa)) ? ativa : 0;
        int achou = -1;
        bool ativaCasou = false;
        for (int i = inicio; i < FPageControl->count(); ++i) {
            if (!daClasse(i)) continue;
            if (i == ativa) { ativaCasou = true; continue; }
            achou = i;
            break;
        }
        if (achou < 0 && ativaCasou) achou = ativa;
        if (achou >= 0) {
            if (achou != ativa) {
                QSignalBlocker b(FPageControl);
                FPageControl->setCurrentIndex(achou);
                b.unblock();
                Reportar();
            }
            return FPageControl->widget(achou);
        }
    }
    // The page is shown before the form is built, so its loading caption is in place while Criar
    // runs.
    QWidget *sheet = NovaAba();
    QWidget *form = c.Criar();
    form->setProperty(PROP_FORM, true);
    form->setWindowFlags(Qt::Widget);
    form->setParent(sheet);
    form->setAttribute(Qt::WA_DeleteOnClose, true);
    sheet->layout()->addWidget(form);
    // If the page itself is being deleted, it takes the form along; the guarded pointer is then
    // null and there is nothing left to remove.
    QPointer<QWidget> ps = sheet;
    connect(form, &QObject::destroyed, this, [this, ps] {
        if (FDestruindo || !ps) return;
        FPageControl->removeTab(FPageControl->indexOf(ps));
        ps->deleteLater();
        AtualizarVisibilidade();
        RemoverFixaSeSozinha();
    });
    FPageControl->setTabText(FPageControl->indexOf(sheet), form->windowTitle() + QString(7, QLatin1Char(' ')));
    form->show();
    try {
        if (QWidget *w = form->nextInFocusChain(); w && form->isAncestorOf(w)) w->setFocus();
    } catch (...) {
    }
    return sheet;
}

void TTDI::PorFormPadrao(const Classe &c) {
    const bool mudou = c.Meta != FFormPadrao.Meta;
    FFormPadrao = c;
    // A new default opens at once only when the area has no current page; otherwise it waits until
    // it is needed.
    if (mudou && c && FPageControl->currentIndex() < 0) MostrarFormulario(c, false);
}

QWidget *TTDI::AbaFixa(const QString &legenda, QWidget *conteudo) {
    // Only one fixed page can exist; a second call returns it and ignores both arguments.
    if (FTabFixa) return FTabFixa;
    auto *sheet = new QWidget();
    auto *lay = new QVBoxLayout(sheet);
    lay->setContentsMargins(0, 0, 0, 0);
    // Set before insertion, because EhFixa reads it as soon as the bar measures the tab.
    sheet->setProperty("tag", TAG_ABA_FIXA);
    QSignalBlocker b(FPageControl);
    const int i = FPageControl->insertTab(0, sheet, legenda);
    FPageControl->tabBar()->setTabVisible(i, !FAbaFixaOculta);
    FPageControl->show();
    FTabFixa = sheet;
    if (conteudo) {
        FConteudoFixo = conteudo;
        // Noted before addWidget reparents the content, so that RemoverFixaSeSozinha can put it
        // back.
        FPaiConteudoFixo = conteudo->parentWidget();
        lay->addWidget(conteudo);
        conteudo->show();
    }
    FPageControl->UpdateCloseButtons();
    return sheet;
}

void TTDI::PorAbaFixaOculta(bool v) {
    FAbaFixaOculta = v;
    if (FTabFixa) {
        // Hides only the tab header; the page and its content stay, and IrParaInicio can still
        // show them.
        FPageControl->tabBar()->setTabVisible(FPageControl->indexOf(FTabFixa), !v);
        FPageControl->update();
    }
}

void TTDI::FecharPagina(int indice) {
    if (indice < 0 || indice >= FPageControl->count()) return;
    QWidget *sheet = FPageControl->widget(indice);
    if (sheet == FTabFixa) return;
    if (QWidget *f = Formulario(indice)) {
        f->close(); // the form's own close checks apply; an accepted close frees it and its tab
        return;
    }
    // A page without a form has no close checks to ask, so it is deleted directly, which also
    // removes its tab.
    delete sheet;
    AtualizarVisibilidade();
    RemoverFixaSeSozinha();
}

void TTDI::Fechar(bool todas) {
    if (FPageControl->currentIndex() < 0) return;
    if (todas) {
        // Runs backwards because a page deleted on the spot shifts only the indexes after it. A
        // form that refuses to close keeps its page, and the loop goes on.
        for (int i = FPageControl->count() - 1; i >= 0; --i) FecharPagina(i);
    } else {
        FecharPagina(FPageControl->currentIndex());
    }
}

// Also true when there is no fixed page at all.
bool TTDI::NoInicio() const { return !FTabFixa || FPageControl->currentWidget() == FTabFixa; }

void TTDI::IrParaInicio() {
    if (!FTabFixa || FPageControl->currentWidget() == FTabFixa) return;
    QSignalBlocker b(FPageControl);
    FPageControl->setCurrentWidget(FTabFixa);
    b.unblock();
    Reportar();
}

void TTDI::VisualizarAbas(const std::function<void(QWidget *)> &visualizador, const QMetaObject *pular) {
    for (int i = 0; i < FPageControl->count(); ++i) {
        QWidget *f = Formulario(i);
        // Skips pages without a form, and forms of the class pular or derived from it.
        if (!f || (pular && f->metaObject()->inherits(pular))) continue;
        visualizador(f);
    }
}

void TTDI::PorMostrarMenuPopup(bool v) {
    FMenuPopup = v;
    if (v) {
        if (!FPopup) {
            FPopup = new QMenu(FPageControl);
            FPopup->setObjectName(QStringLiteral("pop"));
            QAction *a1 = FPopup->addAction(QStringLiteral("Fechar janela"), this, [this] { Fechar(false); });
            a1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
            a1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            FPopup->addAction(QStringLiteral("Fechar todas as janelas"), this, [this] { Fechar(true); });
        }
        // Adding the actions to the page control lets the Ctrl+F4 shortcut work while focus is
        // anywhere inside it, even with the menu closed.
        FPageControl->addActions(FPopup->actions());
        FPageControl->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
        // The menu is kept when the option is turned off, so this flag stops a second connection,
        // and a second popup per click, when it is turned on again.
        if (!FPopup->property("ligado").toBool()) {
            FPopup->setProperty("ligado", true);
            connect(FPageControl->tabBar(), &QWidget::customContextMenuRequested, FPopup,
                    [this](const QPoint &pt) { FPopup->popup(FPageControl->tabBar()->mapToGlobal(pt)); });
        }
    } else if (FPopup) {
        for (QAction *a : FPopup->actions()) FPageControl->removeAction(a);
        FPageControl->tabBar()->setContextMenuPolicy(Qt::DefaultContextMenu);
    }
}
