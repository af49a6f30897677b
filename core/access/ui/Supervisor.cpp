/*
 * Shows the supervisor's authorisation dialog and turns its outcome into one flag, FAutorizou.
 * Montar places the controls by fixed coordinates that depend on the height of the reason, and
 * paintEvent draws the card, the boxes and the footer behind them from the same stored positions,
 * so the two must change together. Liberar checks the input and leaves the verdict to FRegras,
 * which also supplies the list of logins. Cancelling by button, Esc or window close passes through
 * Cancelar, so the rules hear of it.
 */
#include "core/access/ui/Supervisor.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "ui/Abas.h"
#include "ui/Botoes.h"
#include "ui/Campos.h"
#include "base/dialogo/Dialogo.h"
#include "ui/Tema.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

// The width matches the fixed positions in Montar: fields of 430 with a margin of 20 on both sides
// make 470.
constexpr int LARGURA = 470;

// The label belongs to pai. Plain text format keeps a reason that contains "<" or "&" from being
// read as markup.
QLabel *rotuloSupervisor(QWidget *pai, const QString &texto, const QFont &f, TCor cor, bool quebra = false)
{
    auto *l = new QLabel(texto, pai);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QCor(cor));
    l->setPalette(pal);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(quebra);
    return l;
}

} // namespace

TFrmSupervisor::TFrmSupervisor(QWidget *Owner) : TFrmSupervisor(Owner, QString(), maSupervisor) {}

TFrmSupervisor::TFrmSupervisor(QWidget *Owner, const QString &Motivo, TModoAutorizacao Modo)
    : QDialog(Owner, Qt::Dialog | Qt::FramelessWindowHint), FRegras(Motivo, Modo)
{
    FAutorizou = false;
    FModo = Modo;
    FMotivo = Motivo;
    // Montar reads FModo and FMotivo, so both are set before it. The corners are rounded
    // afterwards, when the window has its fixed size.
    Montar();
    ArredondarJanela(this);
}

TFrmSupervisor *TFrmSupervisor::CriarCom(QWidget *Owner, const QString &Motivo)
{
    // The caller owns the dialog; with an Owner, Qt also deletes it together with that widget.
    return new TFrmSupervisor(Owner, Motivo, maSupervisor);
}

TFrmSupervisor *TFrmSupervisor::CriarComModo(QWidget *Owner, const QString &Motivo, TModoAutorizacao Modo)
{
    return new TFrmSupervisor(Owner, Motivo, Modo);
}

bool TFrmSupervisor::Autorizar(const QString &Motivo)
{
    QWidget *fundo = CriarBackdrop();
    // Releases the backdrop on every way out, an exception included. It is declared before the
    // dialog and therefore destroyed after it, so the screen stays dimmed until the dialog is
    // gone.
    struct Libera {
        QWidget *&f;
        ~Libera() { LiberarBackdrop(f); }
    } libera{fundo};
    std::unique_ptr<TFrmSupervisor> f(CriarCom(nullptr, Motivo));
    f->exec();
    return f->FAutorizou;
}

QString TFrmSupervisor::Titulo() const
{
    return FModo == maOperador ? QStringLiteral("Retomar o caixa") : QStringLiteral("Autorização do supervisor");
}

void TFrmSupervisor::Montar()
{
    setWindowTitle(Titulo());
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    setFont(FontePt(9));

    // Header: badge, title, close icon.
    auto *titulo = rotuloSupervisor(this, Titulo(), FontePt(12, true), BS_BODY);
    titulo->setGeometry(84, 20, 320, 34);
    FBtFechar = new TBotaoIcone(this);
    FBtFechar->setGeometry(416, 21, 30, 30);
    FBtFechar->PorGlifo(GL_FECHAR);
    FBtFechar->PorGlifoAlt(QStringLiteral("X"));
    FBtFechar->setToolTip(QStringLiteral("Cancelar (Esc)"));
    connect(FBtFechar, &TBotaoIcone::clicked, this, [this] { Cancelar(); });

    // Reason box.
    int base = 90;
    FTopoAviso = 0;
    FAltAviso = 0;
    // A blank reason leaves FAltAviso at 0, which tells paintEvent to draw no card, and base stays
    // at 90. With the smallest card of 54, base becomes 162: the top at 90, the 54, and a gap of
    // 18.
    if (!FMotivo.trimmed().isEmpty()) {
        const QFont fm = FontePt(10, true);
        // The text is measured with the font and the width of 370 that its label gets, plus 12
        // above and 12 below. The minimum of 54 centres the 26 high icon, with 14 on either side.
        FAltAviso = std::max(54, AlturaDoTexto(fm, FMotivo, 370) + 24);
        FTopoAviso = 90;
        auto *m = rotuloSupervisor(this, FMotivo, fm, BS_BODY, true);
        m->setGeometry(66, FTopoAviso + 12, 370, FAltAviso - 24);
        base = FAltAviso + 108;
    }

    auto *quem = rotuloSupervisor(this, FModo == maOperador ? QStringLiteral("Operador") : QStringLiteral("Supervisor"), FontePt(9), BS_MUTED);
    quem->setGeometry(20, base, 430, 18);
    FTopoCombo = base + 18;
    FCombo = new TCampoLista(this);
    FCombo->setObjectName(QStringLiteral("FCombo"));
    FCombo->setFont(FontePt(11, true));
    FCombo->setGeometry(20, FTopoCombo, 430, 50);

    auto *rs = rotuloSupervisor(this, QStringLiteral("Senha"), FontePt(9), BS_MUTED);
    rs->setGeometry(20, base + 76, 430, 18);
    // The edit has no frame of its own because paintEvent draws a box 42 high around it: 8 above,
    // 26 for the edit, 8 below.
    FTopoCaixa = base + 98;
    FSenha = new QLineEdit(this);
    FSenha->setObjectName(QStringLiteral("FSenha"));
    FSenha->setFrame(false);
    FSenha->setEchoMode(QLineEdit::Password);
    FSenha->setFont(FontePt(12));
    FSenha->setGeometry(32, FTopoCaixa + 8, 370, 26);
    // Picking a login goes on to its password.
    FCombo->PorFocoSeguinte(FSenha);
    auto *olho = new TBotaoIcone(this);
    olho->setGeometry(410, FTopoCaixa + 7, 28, 28);
    olho->PorGlifo(GL_OLHO);
    olho->PorGlifoAlt(QStringLiteral("*"));
    olho->setToolTip(QStringLiteral("Mostrar a senha"));
    connect(olho, &TBotaoIcone::clicked, this, [this] {
        // Clicking the eye may take the focus, so it is given back and typing can go on.
        FSenha->setEchoMode(FSenha->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
        FSenha->setFocus();
    });

    FErro = rotuloSupervisor(this, QString(), FontePt(9, true), BS_DANGER, true);
    FErro->setObjectName(QStringLiteral("FErro"));
    FErro->setGeometry(20, base + 146, 430, 30);
    FErro->hide();

    // All the rows hang from base, so the height follows the reason: 336 without one and 408 with
    // the smallest card.
    const int altura = base + 246;
    setFixedSize(LARGURA, altura);

    // Footer.
    const QString pediu = Dados ? Dados->vUsuario.trimmed() : QString();
    if (!pediu.isEmpty()) {
        auto *l = rotuloSupervisor(this, QStringLiteral("pedido por ") + pediu, FontePt(8), BS_MUTED);
        l->setGeometry(24, altura - 46, 150, 20);
    }
    FBtLiberar = new TBotaoBS(this);
    FBtLiberar->setObjectName(QStringLiteral("FBtLiberar"));
    FBtLiberar->setText(QStringLiteral("Liberar"));
    FBtLiberar->PorEstilo(ebPrimario);
    FBtLiberar->PorCorpoEm(314, altura - 54, 132);
    connect(FBtLiberar, &TBotaoBS::clicked, this, [this] { Liberar(); });
    FBtCancelar = new TBotaoBS(this);
    FBtCancelar->setObjectName(QStringLiteral("FBtCancelar"));
    // The caption announces what cancelling does in the inactivity lock, where it may close the
    // program.
    FBtCancelar->setText(FModo == maOperador && FRegras.BloqueioInatividade() ? QStringLiteral("Sair do sistema") : QStringLiteral("Cancelar"));
    FBtCancelar->PorEstilo(ebSecundario);
    FBtCancelar->PorCorpoEm(176, altura - 54, 128);
    connect(FBtCancelar, &TBotaoBS::clicked, this, [this] { Cancelar(); });

    // Runs after the combo, the password field and the error label exist, since it may touch all
    // three.
    Preencher();
    // Installed last because only children that exist now are found. The search is recursive, so
    // editors inside the compound controls are covered as well.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);

    // The active window comes before the parent: Autorizar passes no parent, and the dialog should
    // still appear over the window in use.
    if (QWidget *dono = QApplication::activeWindow() ? QApplication::activeWindow() : parentWidget()) {
        const QRect g = dono->window()->frameGeometry();
        move(g.center() - QPoint(width() / 2, height() / 2));
    } else if (QScreen *s = QGuiApplication::primaryScreen()) {
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
}

void TFrmSupervisor::Preencher()
{
    QStringList itens;
    // Fills two parallel lists: the login at position i of the combo has its code at FCodigos[i],
    // so neither may be sorted or filtered alone.
    FRegras.Ler(itens, FCodigos);
    FCombo->PorItens(itens);
    if (itens.size() == 1) {
        FCombo->setItemIndex(0);
        FSenha->setFocus();
    } else if (itens.isEmpty()) {
        MostrarErro(FRegras.TextoListaVazia());
    } else {
        // With several logins none is preselected, so the supervisor has to pick one on purpose.
        FCombo->setItemIndex(-1);
        FCombo->setFocus();
    }
}

QString TFrmSupervisor::TextoErro() const { return FErro->text(); }

void TFrmSupervisor::MostrarErro(const QString &Texto)
{
    // An empty text hides the label. The password is selected so that the next key replaces the
    // refused one.
    FErro->setText(Texto);
    FErro->setVisible(!Texto.isEmpty());
    FSenha->selectAll();
    FSenha->setFocus();
}

void TFrmSupervisor::Liberar()
{
    const int i = FCombo->ItemIndex();
    // Covers both the -1 of no selection and an empty list, before the index is used on FCodigos.
    if (i < 0 || i >= FCodigos.size()) {
        MostrarErro(FRegras.TextoEscolha());
        // Has to follow MostrarErro, which puts the focus on the password.
        FCombo->setFocus();
        return;
    }
    // A blank password is answered here and never reaches Conferir. The trim serves this test
    // only; the text is checked as typed.
    if (FSenha->text().trimmed().isEmpty()) {
        MostrarErro(QStringLiteral("Digite a senha."));
        return;
    }
    QString erro;
    switch (FRegras.Conferir(FCodigos[i], FCombo->Texto(), FSenha->text(), erro)) {
    case TRegrasSupervisor::rsAceita:
        // Set before done(), because Autorizar reads the flag and not the dialog result.
        FAutorizou = true;
        done(QDialog::Accepted);
        return;
    case TRegrasSupervisor::rsRecusada:
        MostrarErro(erro);
        return;
    case TRegrasSupervisor::rsAbandonada:
        // The dialog closes first, so the notice does not appear on top of it. FRegras can still
        // be read because closing does not destroy the object.
        Cancelar();
        TDialogo::Avisar(QStringLiteral("Autorização não concedida"), FRegras.TextoAbandono());
        return;
    }
}

void TFrmSupervisor::Cancelar()
{
    FAutorizou = false;
    if (FRegras.Cancelar())
        QCoreApplication::quit(); // the checkout closes instead of staying unlocked
    // While the flag is up, a reject() that arrives during done() goes straight to the base class
    // instead of entering Cancelar a second time.
    FCancelando = true;
    done(QDialog::Rejected);
    FCancelando = false;
}

void TFrmSupervisor::reject()
{
    if (FCancelando)
        QDialog::reject();
    else
        Cancelar();
}

void TFrmSupervisor::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Liberar();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        Cancelar();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFrmSupervisor::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // With no window manager nobody activates a window as it is shown, so the password typed
    // would go to the window below: the dialog takes the activation itself, and the field
    // Preencher chose gets the keys.
    QTimer::singleShot(0, this, [this] {
        // Runs when control is back in the event loop and the show is complete. With the dialog as
        // context, the call is dropped if it is destroyed first.
        raise();
        activateWindow();
        if (FCombo->ItemIndex() >= 0)
            FSenha->setFocus();
        else
            FCombo->setFocus();
    });
}

bool TFrmSupervisor::eventFilter(QObject *o, QEvent *e)
{
    // Children receive keys before the dialog does, and a focused button or list could use up
    // Enter or Esc. Returning true ends the event here, so one Enter does not call Liberar twice.
    if (e->type() == QEvent::KeyPress && isAncestorOf(qobject_cast<QWidget *>(o))) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) {
            keyPressEvent(k);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TFrmSupervisor::mousePressEvent(QMouseEvent *e)
{
    // Only the header, y from 0 to 71, works as a title bar, since the frameless window has none.
    FArrastando = e->button() == Qt::LeftButton && e->position().y() < 72;
    // Keeps the distance from the window corner to the cursor. Pressed at (500, 300) with the
    // corner at (400, 280) it is (100, 20), so a move to (520, 310) puts the corner at (420, 290).
    FArrasto = e->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(e);
}

void TFrmSupervisor::mouseMoveEvent(QMouseEvent *e)
{
    if (FArrastando && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - FArrasto);
    QDialog::mouseMoveEvent(e);
}

void TFrmSupervisor::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width(), h = height();
    p.fillRect(rect(), Qt::white);
    // blue band, header line
    p.fillRect(QRect(0, 0, w, 4), QCor(BS_PRIMARY));
    p.fillRect(QRect(0, 72, w, 1), QCor(BS_BORDA));
    // badge
    const QRect badge(24, 15, 46, 46);
    PintarCirculo(p, badge, BS_PRIMARY_SB, 255);
    // Without the icon font the glyph codes would show as empty boxes, so a plain "!" takes their
    // place.
    if (TemFonteIcone()) {
        PintarGlifo(p, QString(QChar(FModo == maOperador ? 0xE77B : 0xE72E)), badge, 22, BS_PRIMARY);
    } else {
        p.setFont(FontePx(22, true));
        p.setPen(QCor(BS_PRIMARY));
        p.drawText(badge, Qt::AlignCenter, QStringLiteral("!"));
    }
    // reason card
    if (FAltAviso > 0) {
        const QRect r(20, FTopoAviso, w - 40, FAltAviso);
        PintarPastilha(p, r, 5, BS_WARNING_SB, clNone, 255, 1);
        const QRect g(30, FTopoAviso + 14, 26, 26);
        if (TemFonteIcone()) {
            PintarGlifo(p, QString(QChar(0xEA18)), g, 18, BS_WARNING);
        } else {
            p.setFont(FontePx(18, true));
            p.setPen(QCor(BS_WARNING));
            p.drawText(g, Qt::AlignCenter, QStringLiteral("!"));
        }
    }
    // password box
    PintarPastilha(p, QRect(20, FTopoCaixa, w - 40, 42), 5, clWhite, BS_BORDA, 255, 1);
    // footer
    p.fillRect(QRect(0, h - 72, w, 72), QCor(BS_SUPERFICIE));
    p.fillRect(QRect(0, h - 72, w, 1), QCor(BS_BORDA));
    // outline
    p.setPen(QCor(BS_BORDA));
    // The outline comes last so that the band and the footer do not cover it, and has no brush so
    // that it hides nothing. The half pixel inset keeps the thin line sharp.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 10, 10);
}
