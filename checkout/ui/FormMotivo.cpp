/*
 * Asks the operator for an audit reason in a frameless modal window placed by fixed coordinates
 * and painted by hand. PedirMotivoAuditoria builds the dialog, runs it and copies the result out;
 * the chosen index and the detail text go to TMotivoAuditoria, which checks them in Confirmar and
 * joins them in Motivo. Key presses on the children arrive through eventFilter and those on the
 * dialog through keyPressEvent, and both end in tecla, where Enter and Esc are decided. The
 * constructor stores FTopoDetalhe and paintEvent draws from it, so the layout and the painting
 * must change together.
 */
#include "checkout/ui/FormMotivo.h"

#include "checkout/MotivoAuditoria.h"
#include "ui/Abas.h"
#include "ui/Botoes.h"
#include "ui/Campos.h"
#include "ui/Tema.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace vuk {

namespace {

constexpr int LARGURA = 470;

// The label belongs to `pai`, which deletes it, so callers may drop the pointer. Plain text format
// keeps a title or question that holds markup from being rendered as rich text.
QLabel *rotulo(QWidget *pai, const QString &texto, const QFont &f, TCor cor, bool quebra = false)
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

TFormMotivo *TFormMotivo::CriarCom(const QString &titulo, const QString &pergunta, QWidget *parent)
{
    return new TFormMotivo(titulo, pergunta, parent);
}

TFormMotivo::TFormMotivo(const QString &titulo, const QString &pergunta, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), titulo_(titulo)
{
    setWindowTitle(titulo);
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));

    // Header.
    auto *t = rotulo(this, QString(), FontePt(12, true), BS_BODY);
    t->setGeometry(84, 22, 320, 30);
    // Set only after the font, because the cut is measured with the label's own metrics. The 320
    // repeats the label's width; change both together.
    t->setText(t->fontMetrics().elidedText(titulo, Qt::ElideRight, 320));
    btnFechar = new TBotaoIcone(this);
    btnFechar->setGeometry(416, 21, 30, 30);
    btnFechar->PorGlifo(GL_FECHAR);
    btnFechar->PorGlifoAlt(QStringLiteral("X"));
    btnFechar->setToolTip(QStringLiteral("Cancelar (Esc)"));
    connect(btnFechar, &TBotaoIcone::clicked, this, [this] { reject(); });

    // Body: the prompt makes the window grow with its height.
    const QFont fp = FontePt(10);
    // Every position below follows from this height. A prompt of one short line takes the minimum
    // 20: the "Motivo" label lands at 88 + 20 + 12 = 120, the list at 138, the detail box at 212,
    // and the window is 212 + 76 + 72 = 360 high.
    const int altPergunta = std::max(20, AlturaDoTexto(fp, pergunta, 430));
    FTopoPergunta = 88;
    auto *p = rotulo(this, pergunta, fp, BS_BODY, true);
    p->setGeometry(20, FTopoPergunta, 430, altPergunta);
    int y = FTopoPergunta + altPergunta + 12;
    rotulo(this, QStringLiteral("Motivo"), FontePt(9), BS_MUTED)->setGeometry(20, y, 430, 18);
    FTopoLista = y + 18;
    cbMotivo = new TCampoLista(this);
    cbMotivo->setObjectName(QStringLiteral("cbMotivo"));
    cbMotivo->PorItens(TMotivoAuditoria::Motivos());
    cbMotivo->setItemIndex(-1);
    cbMotivo->setGeometry(20, FTopoLista, 430, 44);
    y = FTopoLista + 56;
    rotulo(this, QStringLiteral("Detalhe (opcional)"), FontePt(9), BS_MUTED)->setGeometry(20, y, 430, 18);
    FTopoDetalhe = y + 18;
    edtDetalhe = new QLineEdit(this);
    edtDetalhe->setObjectName(QStringLiteral("edtDetalhe"));
    edtDetalhe->setFrame(false);
    edtDetalhe->setMaxLength(TMotivoAuditoria::MaxDetalhe);
    edtDetalhe->setFont(FontePt(10));
    // Centred in the 40 pixel box that paintEvent draws from FTopoDetalhe: 8 above, 24 of editor,
    // 8 below. The editor's own frame is off so that only the painted one shows.
    edtDetalhe->setGeometry(30, FTopoDetalhe + 8, 410, 24);
    cbMotivo->PorFocoSeguinte(edtDetalhe);
    lblErro = rotulo(this, QString(), FontePt(9, true), BS_DANGER, true);
    lblErro->setObjectName(QStringLiteral("lblErro"));
    // The room for this line is reserved even while it is hidden, so an error never resizes the
    // window.
    lblErro->setGeometry(20, FTopoDetalhe + 46, 430, 22);
    lblErro->hide();

    const int altura = FTopoDetalhe + 76 + 72;
    setFixedSize(LARGURA, altura);

    // Footer.
    rotulo(this, QStringLiteral("fica registrado na auditoria"), FontePt(8), BS_MUTED)->setGeometry(20, altura - 46, 160, 20);
    btnCancelar = new TBotaoBS(this);
    btnCancelar->setText(QStringLiteral("Cancelar"));
    btnCancelar->PorEstilo(ebSecundario);
    btnCancelar->PorCorpoEm(190, altura - 54, 120);
    connect(btnCancelar, &TBotaoBS::clicked, this, [this] { reject(); });
    btnConfirmar = new TBotaoBS(this);
    btnConfirmar->setText(QStringLiteral("Confirmar"));
    btnConfirmar->PorEstilo(ebPrimario);
    btnConfirmar->PorCorpoEm(320, altura - 54, 130);
    connect(btnConfirmar, &TBotaoBS::clicked, this, [this] { Confirmar(); });

    // Must stay after the last widget is created, since findChildren returns only what exists now.
    // The search is recursive, so widgets nested inside the fields get the filter too.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    ArredondarJanela(this, 10);
    if (QWidget *dono = QApplication::activeWindow()) {
        move(dono->window()->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    } else if (QScreen *s = QGuiApplication::primaryScreen()) {
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    cbMotivo->setFocus();
}

QString TFormMotivo::Motivo() const
{
    return TMotivoAuditoria::Montar(cbMotivo->ItemIndex(), edtDetalhe->text());
}

void TFormMotivo::erro(const QString &texto)
{
    lblErro->setText(texto);
    lblErro->setVisible(!texto.isEmpty());
}

// An empty answer from Validar means the choice is valid. Otherwise the dialog stays open with the
// message, and focus goes to the list when nothing is chosen (index -1), or to the detail when a
// reason is already there.
void TFormMotivo::Confirmar()
{
    const QString falta = TMotivoAuditoria::Validar(cbMotivo->ItemIndex(), edtDetalhe->text());
    if (falta.isEmpty()) {
        accept();
        return;
    }
    erro(falta);
    if (cbMotivo->ItemIndex() < 0)
        cbMotivo->setFocus();
    else
        edtDetalhe->setFocus();
}

// Returns true when the key was consumed, which stops it from going further. Enter on the list
// with no reason yet opens the list instead of confirming; with a reason chosen it confirms.
bool TFormMotivo::tecla(QObject *o, QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    if (qobject_cast<TBotaoBS *>(o) || qobject_cast<TBotaoIcone *>(o))
        return false; // the button's own action
    if (o == cbMotivo && cbMotivo->ItemIndex() < 0) {
        cbMotivo->Abrir();
        return true;
    }
    Confirmar();
    return true;
}

bool TFormMotivo::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && tecla(o, static_cast<QKeyEvent *>(e)))
        return true;
    return QDialog::eventFilter(o, e);
}

void TFormMotivo::keyPressEvent(QKeyEvent *e)
{
    if (!tecla(this, e))
        QDialog::keyPressEvent(e);
}

void TFormMotivo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(0, 0, width(), 4), QCor(BS_WARNING));
    p.setPen(Qt::NoPen);
    p.setBrush(QCor(BS_WARNING_SB));
    p.drawEllipse(QRect(24, 16, 46, 46));
    p.setPen(QCor(BS_WARNING));
    p.setFont(FontePt(16, true));
    p.drawText(QRect(24, 16, 46, 46), Qt::AlignCenter, QStringLiteral("!"));
    // This pen stays in force for the header rule, the detail box, the footer rule and the
    // outline.
    p.setPen(QCor(BS_BORDA));
    p.drawLine(0, 72, width(), 72);
    // detail box
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(20, FTopoDetalhe, 430, 40), 5, 5);
    // footer band
    p.fillRect(QRect(0, height() - 72, width(), 72), QCor(BS_SUPERFICIE));
    p.drawLine(0, height() - 72, width(), height() - 72);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TFormMotivo::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && e->position().y() < 72) {
        arrastando_ = true;
        // Keeps the distance from the window's corner to the cursor, so the window doesn't jump.
        // Grabbed at (500, 300) with the corner at (400, 280), it stores (100, 20); moving the
        // cursor to (520, 310) puts the corner at (420, 290).
        arrasto_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(e);
}

void TFormMotivo::mouseMoveEvent(QMouseEvent *e)
{
    if (arrastando_)
        move(e->globalPosition().toPoint() - arrasto_);
    QDialog::mouseMoveEvent(e);
}

void TFormMotivo::mouseReleaseEvent(QMouseEvent *e)
{
    arrastando_ = false;
    QDialog::mouseReleaseEvent(e);
}

// `motivo` is emptied first, so a cancelled dialog leaves it empty and not with its old value. The
// reason is read while the dialog still exists, and the dialog is destroyed before the backdrop is
// released.
bool PedirMotivoAuditoria(const QString &titulo, const QString &pergunta, QString &motivo)
{
    motivo.clear();
    QWidget *fundo = CriarBackdrop();
    std::unique_ptr<TFormMotivo> f(TFormMotivo::CriarCom(titulo, pergunta));
    const bool ok = f->exec() == QDialog::Accepted;
    if (ok)
        motivo = f->Motivo();
    f.reset();
    LiberarBackdrop(fundo);
    return ok;
}

} // namespace vuk
