/*
 * Lets the user enter a date by typing, with the arrow keys or from a month calendar in a popup,
 * and keeps it in step with a record field when a link is set. A new date from these inputs goes
 * through SetData, which stores it and rewrites the text; the linked variant overrides it to write
 * the record as well. FVazio marks an empty field, because FData then holds today. The flags
 * FSincronizando, FGravando and FAberto stop updates from running into themselves. The rest serves
 * whole forms: a focus underline, names for unnamed controls, typing by parts in date edits, and
 * boxes around plain edits.
 */
#include "CampoData.h"

#include "Abas.h"
#include "Botoes.h"
#include "Campos.h"
#include "Paineis.h"

#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

// LerDoEdit relies on this form being ten characters long, and the input mask set in the
// TCampoData constructor has the same layout; the three must change together.
static const QString FORMATO_DATA = QStringLiteral("dd/MM/yyyy");

// ---------------------------------------------------------------- TCalendarioMes

TCalendarioMes::TCalendarioMes(QWidget *parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(FontePx(12));
    // Without tracking, move events arrive only while a button is held, and the hover mark would
    // not follow the pointer.
    setMouseTracking(true);
    // Seven columns by six rows: 16 + 7 * 36 = 268 wide and 40 + 8 + 22 + 6 * 30 + 8 = 258 high.
    // Six rows are enough for the worst case, a 31-day month starting on a Saturday, which needs 6
    // + 31 = 37 of the 42 cells.
    resize(CAL_MARGEM * 2 + 7 * CAL_LARGCEL, CAL_ALTCAB + CAL_MARGEM + CAL_ALTSEM + 6 * CAL_ALTCEL + CAL_MARGEM);
    Preparar(QDate::currentDate());
}

// Selects a date and turns the page to its month. The date must be valid: an invalid QDate has
// month and year 0, and the grid is computed from those.
void TCalendarioMes::Preparar(const QDate &data) {
    FData = data;
    FMes = data.month();
    FAno = data.year();
    update();
}

// The grid starts on the Sunday on or before the 1st. A month starting on a Wednesday has
// dayOfWeek() 3, so diaDaSemana is 4: cell 0 lies three days before the 1st and cell 3 is the 1st.
// Later cells run on into the next month.
QDate TCalendarioMes::DataDaCelula(int indice) const {
    const QDate primeiro(FAno, FMes, 1);
    const int diaDaSemana = primeiro.dayOfWeek() % 7 + 1;  // Sunday = 1
    return primeiro.addDays(-(diaDaSemana - 1) + indice);
}

// Cells are numbered row by row from the top left. Cell 8 is column 1, row 1: its left edge is 8 +
// 36 = 44 and its top is 70 + 30 = 100. Painting and hit testing both use this, so they stay
// aligned.
QRect TCalendarioMes::Celula(int i) const {
    const int topo = CAL_ALTCAB + CAL_MARGEM + CAL_ALTSEM;
    return Retangulo(CAL_MARGEM + CAL_LARGCEL * (i % 7), topo + CAL_ALTCEL * (i / 7),
                     CAL_MARGEM + CAL_LARGCEL + CAL_LARGCEL * (i % 7), topo + CAL_ALTCEL + CAL_ALTCEL * (i / 7));
}

// Turns a point into a target code: 0 to 41 for a day cell, -2 for the previous-month arrow, -3
// for the next-month arrow and -1 for nothing. Clicar, FSobre and paintEvent share these codes.
int TCalendarioMes::AlvoEm(int x, int y) const {
    if (y >= 6 && y <= 40) {
        if (x >= 8 && x <= 39) return -2;
        if (x >= width() - 39 && x <= width() - 8) return -3;
    }
    for (int i = 0; i < 42; ++i)
        if (Celula(i).contains(x, y)) return i;
    return -1;
}

QString TCalendarioMes::Titulo() const {
    QString m = QLocale(QLocale::Portuguese, QLocale::Brazil).monthName(FMes, QLocale::LongFormat);
    QString t = m + QStringLiteral(" ") + QString::number(FAno);
    // QLocale gives Portuguese month names in lower case, so "maio 2000" becomes "Maio 2000".
    if (!t.isEmpty()) t[0] = t[0].toUpper();
    return t;
}

void TCalendarioMes::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const int W = width();
    p.fillRect(rect(), Qt::white);
    PintarPastilha(p, Retangulo(0, 0, W, height()), 5, clWhite, BS_BORDA, 255, 1);
    const QRect setas[2] = {Retangulo(8, 6, 40, 38), Retangulo(W - 40, 6, W - 8, 38)};
    for (int k = 0; k < 2; ++k) {
        // k = 0 gives -2 and k = 1 gives -3, the arrow codes of AlvoEm.
        if (FSobre == -2 - k) PintarPastilha(p, setas[k], 6, BS_SUPERFICIE, BS_BORDA, 255, 1);
        if (TemFonteIcone()) {
            PintarGlifo(p, k == 0 ? GL_SETA_ESQ : GL_SETA_DIR, setas[k], 13 + 4, BS_MUTED);
        } else {
            p.setFont(font());
            p.setPen(QCor(BS_MUTED));
            TextoCentral(p, k == 0 ? QStringLiteral("<") : QStringLiteral(">"), setas[k]);
        }
    }
    p.setFont(FontePx(13, true));
    p.setPen(QCor(BS_BODY));
    TextoCentral(p, Titulo(), Retangulo(40, 6, W - 40, 38));
    static const char *dias[7] = {"D", "S", "T", "Q", "Q", "S", "S"};
    p.setFont(FontePx(11));
    p.setPen(QCor(BS_MUTED));
    for (int i = 0; i < 7; ++i)
        TextoCentral(p, QString::fromLatin1(dias[i]), Retangulo(8 + 36 * i, 48, 44 + 36 * i, 70));
    const QDate hoje = QDate::currentDate();
    for (int i = 0; i < 42; ++i) {
        const QDate d = DataDaCelula(i);
        const QRect c = Celula(i).adjusted(2, 2, -2, -2);
        // The month number alone is enough to grey the neighbouring days: 42 days cannot reach the
        // same month of another year.
        TCor cor = d.month() == FMes ? BS_BODY : 0xC8C8C8;
        bool negrito = false;
        // The first match wins: the selected day hides the hover mark, and the hover mark hides
        // the outline of today.
        if (d == FData) {
            PintarPastilha(p, c, 6, COR_FAIXA, COR_FAIXA, 255, 1);
            cor = clWhite;
            negrito = true;
        } else if (i == FSobre) {
            PintarPastilha(p, c, 6, BS_SUPERFICIE, BS_BORDA, 255, 1);
        } else if (d == hoje) {
            PintarPastilha(p, c, 6, clNone, COR_FAIXA, 255, 1);
        }
        p.setFont(FontePx(12, negrito));
        p.setPen(QCor(cor));
        TextoCentral(p, QString::number(d.day()), c);
    }
}

void TCalendarioMes::mouseMoveEvent(QMouseEvent *e) {
    const int a = AlvoEm(int(e->position().x()), int(e->position().y()));
    // Repaints when the target changes, not on each pixel of movement.
    if (a != FSobre) {
        FSobre = a;
        update();
    }
}

void TCalendarioMes::leaveEvent(QEvent *) {
    FSobre = -1;
    update();
}

// Choosing a greyed day also turns the page, because Preparar takes month and year from the date.
// FData is set before AoEscolher runs, since the date field reads it back through Data(). Code -1
// does nothing.
void TCalendarioMes::Clicar(int alvo) {
    if (alvo >= 0) {
        Preparar(DataDaCelula(alvo));
        if (AoEscolher) AoEscolher(this);
    } else if (alvo == -2 || alvo == -3) {
        // addMonths rolls the year over: month 12 plus 1 is month 1 of the next year. FData is
        // left alone, so browsing does not change the chosen date.
        QDate d = QDate(FAno, FMes, 1).addMonths(alvo == -2 ? -1 : 1);
        FMes = d.month();
        FAno = d.year();
        update();
    }
}

void TCalendarioMes::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton) Clicar(AlvoEm(int(e->position().x()), int(e->position().y())));
}

// ---------------------------------------------------------------- TCampoData

TCampoData::TCampoData(QWidget *parent) : QWidget(parent) {
    FData = QDate::currentDate();
    resize(150, ALT_CAMPO + 2 * FOLGA_ANEL);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::IBeamCursor);
    setFont(FontePx(13));
    FEdit = new QLineEdit(this);
    FEdit->setFrame(false);
    FEdit->setFont(FontePx(13));
    FEdit->setInputMask(QStringLiteral("99/99/9999;_"));
    FEdit->installEventFilter(this);
    // Focus asked of the field lands in the inner edit, where the typing happens.
    setFocusProxy(FEdit);
    VestirEdit();
    MostrarNoEdit();
}

// The inner edit is deleted later, in the QWidget destructor. The filter comes off and the popup
// is closed here so that their last events do not reach a field that is already half destroyed.
TCampoData::~TCampoData() {
    if (FEdit) FEdit->removeEventFilter(this);
    Fechar();
}

// Stores and shows the date, and moves an open calendar to it. It does not report the change; that
// is left to the caller, through Trocou.
void TCampoData::SetData(const QDate &data) {
    FData = data;
    FVazio = false;
    if (FAberto && FCal) FCal->Preparar(data);
    MostrarNoEdit();
    update();
}

// An empty field still holds a valid date, today, in FData, so check Vazio() before using Data().
void TCampoData::Limpar() {
    FData = QDate::currentDate();
    FVazio = true;
    MostrarNoEdit();
    update();
}

void TCampoData::PorFoco() {
    if (FEdit->isEnabled() && FEdit->isVisible()) FEdit->setFocus();
    else setFocus();
}

void TCampoData::Trocou() {
    if (OnTrocar) OnTrocar(this);
}

// While FSincronizando is set LerDoEdit returns at once, so text put in by the program is not read
// back as if it had been typed.
void TCampoData::MostrarNoEdit() {
    FSincronizando = true;
    if (FVazio) FEdit->clear();
    else FEdit->setText(FData.toString(FORMATO_DATA));
    FSincronizando = false;
}

// Text with no digits empties the field, a complete and valid date is taken, and anything else
// puts the last accepted content back.
void TCampoData::LerDoEdit() {
    if (FSincronizando) return;
    const QString t = FEdit->text().remove(QLatin1Char('_')).trimmed();
    const QString semBarras = QString(t).remove(QLatin1Char('/')).trimmed();
    if (semBarras.isEmpty()) {
        const bool mudou = !FVazio;
        Limpar();
        if (mudou || true) Trocou();
        return;
    }
    // "05/03/" has 6 characters, and "31/02/2000" has 10 but is no real date; both end in
    // MostrarNoEdit below. The length test keeps out a year with missing digits.
    if (t.size() > 9) {
        const QDate d = QDate::fromString(t, FORMATO_DATA);
        if (d.isValid()) {
            SetData(d);
            Trocou();
            return;
        }
    }
    MostrarNoEdit();
}

// The line edit paints its own background, so its palette has to repeat the colours
// PintarCaixaCampo gives the box, or a rectangle would show inside it.
void TCampoData::VestirEdit() {
    QPalette pal = FEdit->palette();
    const TCor fundo = isEnabled() ? clWhite : BS_CAMPO_OFF;
    const TCor texto = isEnabled() ? BS_BODY : Misturar(BS_BODY, BS_CAMPO_OFF, 65);
    pal.setColor(QPalette::Base, QCor(fundo));
    pal.setColor(QPalette::Text, QCor(texto));
    pal.setColor(QPalette::Disabled, QPalette::Base, QCor(fundo));
    pal.setColor(QPalette::Disabled, QPalette::Text, QCor(texto));
    FEdit->setPalette(pal);
}

void TCampoData::resizeEvent(QResizeEvent *) {
    const int h = FEdit->sizeHint().height();
    // Leaves 14 pixels on the left and 38 on the right, where the icon goes. At the default width
    // of 150 the edit is 98 wide; max keeps a very narrow field from asking for a negative width.
    FEdit->setGeometry(14, (height() - h) / 2, std::max(0, width() - 52), h);
}

void TCampoData::paintEvent(QPaintEvent *) {
    QPainter p(this);
    TCor fundo;
    // An open popup counts as focus, so the ring stays on while the calendar is in use. The call
    // also fills in fundo, which the colour of a disabled icon is mixed with below.
    const QRect corpo = PintarCaixaCampo(p, this, CorAtrasDe(this, clWhite), FEdit->hasFocus() || FAberto, FSobre,
                                         isEnabled(), fundo);
    const QRect rb = Retangulo(corpo.right() + 1 - 32, corpo.top(), corpo.right() + 1 - 8, corpo.bottom() + 1);
    const TCor cor = isEnabled() ? BS_MUTED : Misturar(BS_MUTED, fundo, 65);
    if (TemFonteIcone()) {
        PintarGlifo(p, GL_CALEND, rb, 15 + 3, cor);
    } else {
        p.setFont(font());
        p.setPen(QCor(cor));
        TextoCentral(p, QStringLiteral("#"), rb);
    }
}

void TCampoData::mousePressEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return;
    // From the last pixel column of the edit to the right, a press belongs to the icon and toggles
    // the calendar. At width 150 that means x from 14 + 98 - 1 = 111 on.
    if (e->position().x() >= FEdit->geometry().right()) {
        if (FAberto) Fechar();
        else Abrir();
    } else {
        PorFoco();
    }
}

// Up and PageUp go forward in time, Down and PageDown back. addMonths clamps to the length of the
// month: 31 January plus one month is the last day of February. An empty field takes today
// whatever the key.
bool TCampoData::MoverData(int tecla) {
    QDate base = FVazio ? QDate() : FData;
    QDate d;
    if (FVazio) d = QDate::currentDate();
    else if (tecla == Qt::Key_PageUp) d = base.addMonths(1);
    else if (tecla == Qt::Key_PageDown) d = base.addMonths(-1);
    else if (tecla == Qt::Key_Up) d = base.addDays(1);
    else if (tecla == Qt::Key_Down) d = base.addDays(-1);
    else return false;
    SetData(d);
    return true;
}

void TCampoData::keyPressEvent(QKeyEvent *e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_F4:
        if (FAberto) Fechar();
        else Abrir();
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        MoverData(e->key());
        Trocou();
        break;
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

// Keys reach the inner edit first, so the field's shortcuts are caught here, and returning true
// keeps them from the edit. Space is not among them, unlike in keyPressEvent.
bool TCampoData::eventFilter(QObject *o, QEvent *e) {
    if (o == FEdit) {
        if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            switch (k->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: LerDoEdit(); return true;
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Up:
            case Qt::Key_Down: MoverData(k->key()); return true;
            case Qt::Key_F4:
                if (FAberto) Fechar();
                else Abrir();
                return true;
            default: break;
            }
        } else if (e->type() == QEvent::FocusOut) {
            // Commits typed text when the user leaves without pressing Enter.
            LerDoEdit();
            update();
        } else if (e->type() == QEvent::FocusIn) {
            update();
        }
    }
    // A Qt::Popup window hides by itself on a click outside it. Without this FAberto would stay
    // true and the next Abrir would do nothing.
    if (o == FPopup && e->type() == QEvent::Hide && FAberto) Fechar();
    return QWidget::eventFilter(o, e);
}

void TCampoData::enterEvent(QEnterEvent *) { FSobre = true; update(); }
void TCampoData::leaveEvent(QEvent *) { FSobre = false; update(); }

void TCampoData::changeEvent(QEvent *e) {
    if (e->type() == QEvent::EnabledChange) {
        VestirEdit();
        update();
    }
    QWidget::changeEvent(e);
}

void TCampoData::Abrir() {
    if (FAberto) return;
    FPopup = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    FPopup->setAutoFillBackground(true);
    FPopup->setPalette(QPalette(Qt::white));
    FCal = new TCalendarioMes(FPopup);
    auto *l = new QVBoxLayout(FPopup);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(FCal);
    // The lambda may hold this: the popup is a child of the field, so the calendar cannot outlive
    // it.
    FCal->AoEscolher = [this](TCalendarioMes *) { EscolheuNoCalendario(); };
    FCal->Preparar(FVazio ? QDate::currentDate() : FData);
    // The full height is passed as the minimum too, so RetanguloDoPopup does not cut the calendar
    // to the room left on the screen.
    FPopup->setGeometry(RetanguloDoPopup(this, FCal->width(), FCal->height(), FCal->height()));
    FPopup->installEventFilter(this);
    FAberto = true;
    update();
    FPopup->show();
}

void TCampoData::Fechar() {
    if (!FAberto) return;
    // The state is cleared and the filter removed before hide(), so the Hide event does not lead
    // back into this method.
    FAberto = false;
    QWidget *p = FPopup;
    FPopup = nullptr;
    FCal = nullptr;
    if (p) {
        p->removeEventFilter(this);
        p->hide();
        // A click on a day arrives here from inside the calendar's own mouse handler; deleting the
        // popup at once would destroy an object whose method is still running.
        p->deleteLater();
    }
    update();
}

void TCampoData::EscolheuNoCalendario() {
    // Read first, because Fechar sets FCal to null. Closing before SetData also spares the
    // calendar a pointless Preparar.
    const QDate d = FCal ? FCal->Data() : FData;
    Fechar();
    SetData(d);
    Trocou();
}

// ---------------------------------------------------------------- TCampoDataDB

TCampoDataDB::TCampoDataDB(QWidget *parent) : TCampoData(parent) { Limpar(); }

TCampoDataDB::~TCampoDataDB() {
    // FLink is a QPointer, so it is null here if the link was destroyed first.
    if (FLink) FLink->disconnect(this);
}

// The old link is disconnected first, even when it is the same one, so no link is heard twice. A
// new link is read at once; null leaves the shown date as it is.
void TCampoDataDB::PorCampo(TVinculoCampo *vinculo) {
    if (FLink) FLink->disconnect(this);
    FLink = vinculo;
    if (vinculo) {
        connect(vinculo, &TVinculoCampo::Mudou, this, [this] { DadoMudou(); });
        connect(vinculo, &TVinculoCampo::AntesDeGravar, this, [this] { GravarNoCampo(); });
        DadoMudou();
    }
}

// Loads the record's value into the field; a null or a value that is no date empties it. A write
// can itself cause Mudou, and the FGravando test ends that echo here instead of reloading the
// field in the middle of the write.
void TCampoDataDB::DadoMudou() {
    if (FGravando) return;
    FGravando = true;
    const QVariant v = FLink && FLink->Existe() ? FLink->Ler() : QVariant();
    if (v.isNull() || !v.toDate().isValid()) Limpar();
    else TCampoData::SetData(v.toDate());
    FGravando = false;
}

// The field gets the date itself: a date at local midnight does not exist on the day a
// daylight-saving change skips midnight, and would reach the table as no date at all.
void TCampoDataDB::SetData(const QDate &data) {
    TCampoData::SetData(data);
    // Typed dates, arrow keys and calendar picks all reach this override, so an accepted date goes
    // to the record without waiting for AntesDeGravar.
    if (!FGravando && FLink && FLink->Existe() && !FLink->SomenteLeitura()) {
        FGravando = true;
        FLink->Gravar(data);
        FGravando = false;
    }
}

void TCampoDataDB::GravarNoCampo() {
    // An empty field has today in FData, so without the Vazio test a post would put today's date
    // into the record.
    if (!FLink || !FLink->Existe() || Vazio()) return;
    FGravando = true;
    FLink->Gravar(FData);
    FGravando = false;
}

// ---------------------------------------------------------------- focus underline

TFocoSublinhado::TFocoSublinhado(QWidget *form) : QWidget(form), FForm(form) {
    hide();
    // The bar lies over the form; disabled and transparent to the mouse, it takes neither focus
    // nor clicks from the controls under it.
    setEnabled(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One signal of the application covers the controls of the form, including those created
    // later. With this as context, the connection ends with the bar.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *agora) { Atualizar(agora); });
}

void TFocoSublinhado::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QCor(BS_PRIMARY));
}

// Shows the bar under a focused edit that has no focus mark of its own. It hides when focus is
// gone or outside the form, and also for field boxes, date fields and lists, which draw their own
// ring.
void TFocoSublinhado::Atualizar(QWidget *c) {
    auto esconder = [this] { hide(); };
    if (!c || !FForm) return esconder();
    if (c->window() != FForm->window() || !FForm->isAncestorOf(c)) return esconder();
    QWidget *pai = c->parentWidget();
    if (!pai) return esconder();
    if (qobject_cast<TCaixaCampo *>(pai) || qobject_cast<TCampoData *>(pai)) return esconder();
    if (qobject_cast<TCampoLista *>(c) || qobject_cast<TCampoData *>(c)) return esconder();
    const QString classePai = QString::fromLatin1(pai->metaObject()->className()).toUpper();
    if (classePai.contains(QStringLiteral("LINHAFORMA")) || classePai.contains(QStringLiteral("CAMPOVALOR")))
        return esconder();
    const QString classe = QString::fromLatin1(c->metaObject()->className());
    // Chosen by class name, with case respected: QLineEdit, QDateEdit and QComboBox match,
    // QPushButton does not.
    if (!classe.contains(QStringLiteral("Edit")) && !classe.contains(QStringLiteral("Combo")) &&
        !classe.contains(QStringLiteral("Memo")) && !classe.contains(QStringLiteral("Lookup")))
        return esconder();
    // mapTo needs FForm to be an ancestor of c, which the isAncestorOf test has ensured. The bar
    // is a child of the form, so the result fits setGeometry directly.
    const QPoint p = c->mapTo(FForm, QPoint(0, c->height()));
    setGeometry(p.x(), p.y(), c->width(), 2);
    show();
    // Siblings created after the bar would otherwise be drawn over it.
    raise();
}

// The controls are named before the bar exists, so the bar uses up no number. If the form already
// has a focoSublinhado, the new bar stays unnamed. The form must not be null.
TFocoSublinhado *CriarFocoSublinhado(QWidget *form) {
    BatizarControlesDe(form);
    auto *f = new TFocoSublinhado(form);
    if (!form->findChild<QObject *>(QStringLiteral("focoSublinhado")))
        f->setObjectName(QStringLiteral("focoSublinhado"));
    return f;
}

// Null and unknown kinds of control give an empty string, which looks the same as a control with
// no text.
QString TextoVisivelDe(const QWidget *controle) {
    if (!controle) return QString();
    if (auto *b = qobject_cast<const TBotaoBS *>(controle)) return b->text();
    if (auto *l = qobject_cast<const QLabel *>(controle)) return l->text();
    if (auto *b = qobject_cast<const QAbstractButton *>(controle)) return b->text();
    if (auto *e = qobject_cast<const QLineEdit *>(controle)) return e->text();
    return QString();
}

void PorTextoVisivel(QWidget *controle, const QString &texto) {
    // Equal text is left alone; setting it again on a QLineEdit would still drop its selection and
    // undo history.
    if (!controle || TextoVisivelDe(controle) == texto) return;
    if (auto *b = qobject_cast<TBotaoBS *>(controle)) b->setText(texto);
    else if (auto *l = qobject_cast<QLabel *>(controle)) l->setText(texto);
    else if (auto *b = qobject_cast<QAbstractButton *>(controle)) b->setText(texto);
    else if (auto *e = qobject_cast<QLineEdit *>(controle)) e->setText(texto);
}

// The order of the tests matters: QLabel derives from QFrame and would become "painel" if QFrame
// were tested first. The QFrame test also catches scroll areas such as QListWidget. Other classes
// lose a leading T or Q, so QLineEdit gives "lineEdit".
static QString Prefixo(const QWidget *c) {
    if (qobject_cast<const TPainelBS *>(c)) return QStringLiteral("painel");
    if (qobject_cast<const TBotaoBS *>(c)) return QStringLiteral("botao");
    if (qobject_cast<const TBotaoIcone *>(c)) return QStringLiteral("botaoIcone");
    if (qobject_cast<const TAbasBS *>(c)) return QStringLiteral("abas");
    if (qobject_cast<const TCaixaCampo *>(c)) return QStringLiteral("caixa");
    if (qobject_cast<const TCampoLista *>(c)) return QStringLiteral("lista");
    if (qobject_cast<const TCampoData *>(c)) return QStringLiteral("data");
    if (qobject_cast<const QLabel *>(c)) return QStringLiteral("rotulo");
    // Every widget passes a cast to QWidget, so a plain one is recognised by its exact class name.
    if (qobject_cast<const QFrame *>(c) || QString::fromLatin1(c->metaObject()->className()) == QLatin1String("QWidget"))
        return QStringLiteral("painel");
    QString n = QString::fromLatin1(c->metaObject()->className());
    if (n.startsWith(QLatin1Char('T')) || n.startsWith(QLatin1Char('Q'))) n.remove(0, 1);
    if (!n.isEmpty()) n[0] = n[0].toLower();
    return n;
}

// Walks the tree depth first with one counter for all prefixes: an unnamed label followed by an
// unnamed QLineEdit get rotulo1 and lineEdit2. The names therefore depend on the order of the
// children, and an unnamed control inserted earlier shifts the ones after it. Existing names are
// kept.
static void Batizar(QWidget *form, QWidget *w, int &contador) {
    for (QObject *o : w->children()) {
        auto *c = qobject_cast<QWidget *>(o);
        if (!c || c->isWindow()) continue;
        if (c->objectName().isEmpty()) {
            const QString texto = TextoVisivelDe(c);
            const QString prefixo = Prefixo(c);
            QString nome;
            do {
                ++contador;
                nome = prefixo + QString::number(contador);
            } while (form->findChild<QObject *>(nome) && contador < 9999);
            c->setObjectName(nome);
            // Puts back the text read before the naming, in case setObjectName changed it.
            PorTextoVisivel(c, texto);
        }
        // the inner parts of the kit's composite controls belong to them, not to the form
        if (qobject_cast<TCampoData *>(c) || qobject_cast<TCampoLista *>(c) || qobject_cast<TBotaoBS *>(c) ||
            qobject_cast<TAbasBS *>(c) || qobject_cast<TCabecalhoBS *>(c) || qobject_cast<TFaixaTituloBS *>(c))
            continue;
        Batizar(form, c, contador);
    }
}

// The counter restarts with each call; names given by an earlier call are passed over by the
// search in Batizar.
void BatizarControlesDe(QWidget *form) {
    if (!form) return;
    int contador = 0;
    Batizar(form, form, contador);
}

// ---------------------------------------------------------------- typing into date edits

namespace {

// Handles two things for date edits: a surplus "/" and the selection of the part under a click. It
// keeps no state, so one object can watch many edits.
class TFiltroDigitacaoData : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::KeyPress) {
            // "/" typed when the edit has already moved on to the next part (the day was
            // complete) only confirms the move; passed on, it would skip the month
            auto *k = static_cast<QKeyEvent *>(e);
            auto *edit = qobject_cast<QDateTimeEdit *>(o);
            if (!edit || k->text() != QLatin1String("/")) return false;
            QLineEdit *l = edit->findChild<QLineEdit *>();
            if (!l) return false;
            // In "19/03/2000" with the month selected, p is 3 and the character before it is "/",
            // so the key is swallowed. With the caret at 2, right after the day, that character is
            // "9" and the key goes through.
            const int p = l->hasSelectedText() ? l->selectionStart() : l->cursorPosition();
            return p > 0 && l->text().at(p - 1) == QLatin1Char('/');
        }
        const bool clique = e->type() == QEvent::MouseButtonRelease &&
                            static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton;
        if (!clique) return false;
        QDateTimeEdit *edit = qobject_cast<QDateTimeEdit *>(o);
        // The click may land on the inner line edit, whose parent is the date edit.
        if (!edit && o->isWidgetType()) edit = qobject_cast<QDateTimeEdit *>(static_cast<QWidget *>(o)->parentWidget());
        if (!edit || !edit->isEnabled() || edit->isReadOnly()) return false;
        // after the edit has placed its caret for the click
        QPointer<QDateTimeEdit> alvo(edit);
        QTimer::singleShot(0, edit, [alvo] {
            if (alvo && alvo->hasFocus()) alvo->setSelectedSection(alvo->currentSection());
        });
        return false;
    }
};

// One shared filter, owned by the application. The QPointer turns null when that application is
// destroyed, so a later one gets a new filter.
TFiltroDigitacaoData *Filtro() {
    static QPointer<TFiltroDigitacaoData> f;
    if (!f) f = new TFiltroDigitacaoData(qApp);
    return f;
}

} // namespace

void DigitarDataPorParte(QDateTimeEdit *edit) {
    if (!edit) return;
    // Qt moves a filter that is already installed instead of adding it twice, so repeated calls do
    // no extra work.
    edit->installEventFilter(Filtro());
    // Clicks on the text go to the inner edit, not to the date edit around it.
    if (QLineEdit *l = edit->findChild<QLineEdit *>()) l->installEventFilter(Filtro());
}

void DigitarDatasPorParteNaAplicacao() {
    if (qApp) qApp->installEventFilter(Filtro());
}

// Goes down the widget tree and stops at the kit's own fields, whose inner edits would otherwise
// get a second box. For the same reason a repeated call leaves boxed edits alone.
void ArredondarCamposDe(QWidget *container) {
    if (!container || qobject_cast<TCaixaCampo *>(container) || qobject_cast<TCampoData *>(container) ||
        qobject_cast<TCampoLista *>(container))
        return;
    const QObjectList filhos = container->children();  // snapshot
    for (QObject *o : filhos) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow()) continue;
        if (qobject_cast<QLineEdit *>(w) || EhMemo(w)) ArredondarCampo(w);
        else ArredondarCamposDe(w);
    }
}
