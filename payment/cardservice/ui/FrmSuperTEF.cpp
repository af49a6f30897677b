/*
 * Draws the payment window and keeps it in step with a TPagamentoSuperTEF. The constructor lays
 * out the fixed-size dialog and connects the payment's signals: Mostrar shows it, Mudou runs
 * Atualizar and Ocultar hides it. Atualizar reads the texts, progress and outcome back from the
 * payment on every change, so the window holds no payment state of its own. InstalarJanelaSuperTEF
 * registers the factory through which a payment gets its window, so it has to run before the first
 * payment asks for one.
 */
#include "payment/cardservice/ui/FrmSuperTEF.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>

namespace cardservice {

namespace {
// A white card with a thin border on the body colour.
QFrame *cartao(QWidget *pai, const QRect &g, const char *nome)
{
    // The style rule names the object because QLabel is itself a QFrame: a plain QFrame rule would
    // draw the border and background around each label inside the card too.
    auto *f = new QFrame(pai);
    f->setObjectName(QString::fromLatin1(nome));
    f->setGeometry(g);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid rgb(222,229,230); border-radius: 8px; }")
                         .arg(QString::fromLatin1(nome)));
    return f;
}

// The size is in pixels, not points, so the text keeps its proportion to the fixed geometry used
// throughout the window.
QLabel *rotulo(QWidget *pai, const QString &texto, int px, bool negrito, const QColor &cor)
{
    auto *l = new QLabel(texto, pai);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(negrito);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(cor.name()));
    return l;
}
} // namespace

TfrmSuperTEF::TfrmSuperTEF(TPagamentoSuperTEF &pagamento, QWidget *parent) : QDialog(parent), FPagamento(pagamento)
{
    // Built in code: a top bar with the title and the payment's pill, the amount, the operator's
    // and the customer's cards (or the outcome in their place) and the progress bar.
    setWindowTitle(QStringLiteral("PAGAMENTO TEF"));
    // The existing flags are kept in the OR; passing the frameless hint alone would drop the
    // dialog's window type.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    // Positions below are absolute and rely on this size. A full-width card takes 734 of the 766
    // pixels, leaving 16 on each side.
    setFixedSize(766, 539);
    setObjectName(QStringLiteral("frmSuperTEF"));
    setStyleSheet(QStringLiteral("QDialog#frmSuperTEF { background: rgb(244,246,249); }"));
    const QColor azul(44, 90, 160), escuro(33, 37, 41), cinza(108, 117, 125);

    auto *barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("pnlNavbar"));
    barra->setGeometry(0, 0, 766, 64);
    barra->setStyleSheet(QStringLiteral("QFrame#pnlNavbar { background: rgb(44,90,160); border-bottom: 1px solid %1; }")
                             .arg(azul.darker(133).name()));
    auto *titulo = rotulo(barra, QStringLiteral("PAGAMENTO TEF"), 22, true, Qt::white);
    titulo->setObjectName(QStringLiteral("rotTituloTela"));
    titulo->setGeometry(64, 15, 420, 34);
    FPilula = rotulo(barra, QString(), 15, true, azul);
    FPilula->setObjectName(QStringLiteral("rotFormaPagto"));
    FPilula->setAlignment(Qt::AlignCenter);
    // This replaces the sheet set by rotulo, so the colour has to be given again. The radius is
    // half the pill's height of 32, which makes the ends round; position and width come from
    // Atualizar, since they depend on the text.
    FPilula->setStyleSheet(QStringLiteral("color: rgb(44,90,160); background: white; border-radius: 16px;"));

    auto *corpo = new QWidget(this);
    corpo->setGeometry(0, 64, 766, 539 - 64);
    auto *valor = cartao(corpo, QRect(16, 16, 734, 132), "pnlCartaoValor");
    FRotuloValor = rotulo(valor, QStringLiteral("VALOR A PAGAR"), 13, true, cinza);
    FRotuloValor->setObjectName(QStringLiteral("rotValorTitulo"));
    FRotuloValor->setAlignment(Qt::AlignCenter);
    FRotuloValor->setGeometry(0, 12, 734, 22);
    FValor = rotulo(valor, QStringLiteral("R$ 0,00"), 58, true, escuro);
    FValor->setObjectName(QStringLiteral("rotValor"));
    FValor->setAlignment(Qt::AlignCenter);
    FValor->setGeometry(0, 36, 734, 84);

    // Creates a titled card and hands its message label back through the pointer reference, so
    // FOperador and FCliente are filled here. For a card 360 by 267 the message gets 328 by 207,
    // which leaves 16 pixels below it.
    auto cartaoMensagem = [&](const QRect &g, const char *nome, const QString &tituloCartao, QLabel *&mensagem) {
        QFrame *c = cartao(corpo, g, nome);
        auto *t = rotulo(c, tituloCartao, 13, true, cinza);
        t->setGeometry(16, 12, g.width() - 32, 22);
        mensagem = rotulo(c, QString(), 26, true, escuro);
        mensagem->setWordWrap(true);
        mensagem->setAlignment(Qt::AlignCenter);
        mensagem->setGeometry(16, 44, g.width() - 32, g.height() - 60);
        return c;
    };
    FCartaoOperador = cartaoMensagem(QRect(16, 162, 360, 267), "pnlCartaoOperador", QStringLiteral("OPERADOR"), FOperador);
    FCartaoCliente = cartaoMensagem(QRect(390, 162, 360, 267), "pnlCartaoCliente", QStringLiteral("CLIENTE"), FCliente);
    // Covers the same area as the two cards above (360 + 14 + 360 = 734), so either they or this
    // one is shown. It stays hidden until the payment has an outcome.
    FCartaoDesfecho = cartao(corpo, QRect(16, 162, 734, 267), "pnlCartaoDesfecho");
    FDesfecho = rotulo(FCartaoDesfecho, QString(), 36, true, escuro);
    FDesfecho->setObjectName(QStringLiteral("rotMsgDesfecho"));
    FDesfecho->setWordWrap(true);
    FDesfecho->setAlignment(Qt::AlignCenter);
    FDesfecho->setGeometry(24, 87, 686, 93);
    FCartaoDesfecho->hide();

    FBarra = new QProgressBar(corpo);
    FBarra->setObjectName(QStringLiteral("pbProgresso"));
    FBarra->setGeometry(16, 441, 734, 18);
    FBarra->setRange(0, 100);
    FBarra->setTextVisible(false);
    // repaint draws at once instead of waiting for the event loop, so the window appears even when
    // the payment carries on working right after the signal.
    connect(&pagamento, &TPagamentoSuperTEF::Mostrar, this, [this] {
        show();
        repaint();
    });
    connect(&pagamento, &TPagamentoSuperTEF::Ocultar, this, [this] { hide(); });
    connect(&pagamento, &TPagamentoSuperTEF::Mudou, this, [this] { Atualizar(); });
}

void TfrmSuperTEF::Atualizar()
{
    const TPagamentoSuperTEF &p = FPagamento;
    FValor->setText(p.Valor());
    FRotuloValor->setText(p.RotuloValor());
    if (FPilula->text() != p.Descricao()) {
        FPilula->setText(p.Descricao());
        // The pill grows to the left from a right edge fixed at 750. A text 100 pixels wide gives
        // a width of 140 starting at 610; one of 50 is raised to the minimum of 110 and starts at
        // 640.
        const int largura = std::max(QFontMetrics(FPilula->font()).horizontalAdvance(FPilula->text()) + 40, 110);
        FPilula->setGeometry(750 - largura, 16, largura, 32);
    }
    FOperador->setText(p.Operador());
    FCliente->setText(p.Cliente());
    FBarra->setValue(p.Progresso());
    // Undoes what an earlier outcome changed, including the red bar, so the same window can go
    // back from an outcome to a running payment.
    if (!p.EmDesfecho()) {
        FDesfecho->clear();
        FCartaoOperador->show();
        FCartaoCliente->show();
        FCartaoDesfecho->hide();
        FBarra->setStyleSheet(QString());
        repaint();
        return;
    }
    const QString mensagem = p.TextoDesfecho();
    const QColor cor = p.Sucesso() ? QColor(25, 135, 84) : QColor(220, 53, 69);
    FDesfecho->setText(mensagem);
    // a long text is drawn smaller, from 36 down to 18 pixels, and stays word-wrapped
    QFont f = FDesfecho->font();
    // Sizes 36 to 20 are measured; if none fits, the loop ends with px at 18, which is used as it
    // is.
    int px = 36;
    for (; px > 18; px -= 2) {
        f.setPixelSize(px);
        // The height of 10000 leaves the wrapped text room to extend, so the result is the height
        // it really needs at the label's width.
        const QRect r = QFontMetrics(f).boundingRect(QRect(0, 0, FDesfecho->width(), 10000), Qt::TextWordWrap, mensagem);
        if (r.height() <= FDesfecho->height())
            break;
    }
    f.setPixelSize(px);
    FDesfecho->setFont(f);
    FDesfecho->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(cor.name()));
    // A style sheet is replaced whole, so the background and radius are repeated along with the
    // new border colour.
    FCartaoDesfecho->setStyleSheet(QStringLiteral("QFrame#pnlCartaoDesfecho { background: white; border: 2px solid %1; border-radius: 8px; }")
                                       .arg(cor.name()));
    FCartaoOperador->hide();
    FCartaoCliente->hide();
    FCartaoDesfecho->show();
    FCartaoDesfecho->raise();
    FBarra->setStyleSheet(p.Sucesso() ? QString() : QStringLiteral("QProgressBar::chunk { background: rgb(220,53,69); }"));
    repaint();
}

void InstalarJanelaSuperTEF()
{
    // The window is returned as a plain QObject, so the payment code needs no knowledge of this
    // class. The parent given by the payment owns it, when there is one.
    TPagamentoSuperTEF::OnCriarJanela = [](TPagamentoSuperTEF &p, QWidget *pai) -> QObject * { return new TfrmSuperTEF(p, pai); };
}

} // namespace cardservice
