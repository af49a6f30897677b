/*
 * Runs one card payment in front of the operator and the customer, from the choice of terminal to
 * the outcome on screen. ExecutarTransacao drives it all: it creates the payment through FDM or
 * takes up an existing one, then asks for its status until it is no longer pending or the time
 * limit passes. Preparar, AtualizarStatus and Finalizar only change what the window shows, and
 * Esperar keeps it responsive during the pauses. Everything happens on the calling thread, which
 * must be the GUI thread, and the call returns only when the payment has an outcome.
 */
#include "payment/cardservice/FrmSuperTEF.h"

#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

namespace cardservice {

// Static, so a change affects all instances: the pause between two status queries, and below it
// how long the outcome stays on screen.
int TfrmSuperTEF::IntervaloConsultaMs = 4000;
int TfrmSuperTEF::EsperaDesfechoMs = 3000;

static const QString kCat = QStringLiteral("Fechamento");

// A code outside 1 to 4 is not an error; it gets the general text. The result is shown in the pill
// and on the terminal choice.
QString DescricaoTipoTransacao(int tipo)
{
    switch (tipo) {
    case 1: return QStringLiteral("Débito");
    case 2: return QStringLiteral("Crédito");
    case 3: return QStringLiteral("PIX");
    case 4: return QStringLiteral("Voucher");
    default: return QStringLiteral("Cartão TEF");
    }
}

namespace {
// A white card with a thin border on the body colour.
QFrame *cartao(QWidget *pai, const QRect &g, const char *nome)
{
    auto *f = new QFrame(pai);
    f->setObjectName(QString::fromLatin1(nome));
    f->setGeometry(g);
    // The rule names this one object because QLabel is a QFrame too: a plain QFrame rule would
    // draw the border around the labels inside the card as well.
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid rgb(222,229,230); border-radius: 8px; }")
                         .arg(QString::fromLatin1(nome)));
    return f;
}

QLabel *rotulo(QWidget *pai, const QString &texto, int px, bool negrito, const QColor &cor)
{
    auto *l = new QLabel(texto, pai);
    QFont f = l->font();
    // Pixels, not points, so the text keeps fitting the fixed rectangles whatever the screen's
    // DPI.
    f.setPixelSize(px);
    f.setBold(negrito);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(cor.name()));
    return l;
}
} // namespace

TfrmSuperTEF::TfrmSuperTEF(TDMSuperTEF &dm, QWidget *parent) : QDialog(parent), FDM(dm)
{
    // Built in code: a top bar with the title and the payment's pill, the amount, the operator's
    // and the customer's cards (or the outcome in their place) and the progress bar.
    setWindowTitle(QStringLiteral("PAGAMENTO TEF"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    // The children are placed with absolute coordinates worked out for this size, so changing it
    // means changing their rectangles too.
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
    // The radius is half the height of 32 that Preparar gives the pill, which makes its ends
    // round.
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

    // Builds a titled card and hands its message label back through the reference, so one helper
    // fills both FOperador and FCliente.
    auto cartaoMensagem = [&](const QRect &g, const char *nome, const QString &tituloCartao, QLabel *&mensagem) {
        QFrame *c = cartao(corpo, g, nome);
        auto *t = rotulo(c, tituloCartao, 13, true, cinza);
        t->setGeometry(16, 12, g.width() - 32, 22);
        mensagem = rotulo(c, QString(), 26, true, escuro);
        mensagem->setWordWrap(true);
        mensagem->setAlignment(Qt::AlignCenter);
        // In a card 267 high the message runs from 44 to 251, leaving 16 pixels free at the
        // bottom, as at the sides.
        mensagem->setGeometry(16, 44, g.width() - 32, g.height() - 60);
        return c;
    };
    FCartaoOperador = cartaoMensagem(QRect(16, 162, 360, 267), "pnlCartaoOperador", QStringLiteral("OPERADOR"), FOperador);
    FCartaoCliente = cartaoMensagem(QRect(390, 162, 360, 267), "pnlCartaoCliente", QStringLiteral("CLIENTE"), FCliente);
    // Covers the same area as the two cards together, from x 16 to 750, and stays hidden until
    // Finalizar swaps them.
    FCartaoDesfecho = cartao(corpo, QRect(16, 162, 734, 267), "pnlCartaoDesfecho");
    FDesfecho = rotulo(FCartaoDesfecho, QString(), 36, true, escuro);
    FDesfecho->setObjectName(QStringLiteral("rotMsgDesfecho"));
    FDesfecho->setWordWrap(true);
    FDesfecho->setAlignment(Qt::AlignCenter);
    FDesfecho->setGeometry(24, 87, 686, 93);
    FCartaoDesfecho->hide();
    // A second name for the pill's label, not another widget: text set through either pointer
    // shows in the same place.
    FDescricao = FPilula;

    FBarra = new QProgressBar(corpo);
    FBarra->setObjectName(QStringLiteral("pbProgresso"));
    FBarra->setGeometry(16, 441, 734, 18);
    FBarra->setRange(0, 100);
    FBarra->setTextVisible(false);
}

// Waits without freezing the window by handling events between sleeps of 10 ms. The loop tests at
// the end, so even 0 ms handles pending events once. Input handlers can run during the wait.
void TfrmSuperTEF::Esperar(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents();
        if (ms > 0)
            QThread::msleep(10);
    } while (t.elapsed() < ms);
}

// Puts the texts, cards and bar back to their starting state, since the same window can show
// several payments in a row.
void TfrmSuperTEF::Preparar(const QString &descricao, const db::Decimal &valor)
{
    FValor->setText(QStringLiteral("R$ ") + valor.toBrazilian(2));
    FRotuloValor->setText(QStringLiteral("VALOR A PAGAR"));
    FPilula->setText(descricao.toUpper());
    // The width is the text plus 40 pixels, at least 110, and the right edge stays at 750: a text
    // of 60 pixels gives 110 at x 640, one of 100 gives 140 at x 610.
    const int largura = std::max(QFontMetrics(FPilula->font()).horizontalAdvance(FPilula->text()) + 40, 110);
    FPilula->setGeometry(750 - largura, 16, largura, 32);
    FOperador->setText(QStringLiteral("Aguardando Cartão..."));
    FCliente->setText(QStringLiteral("INSIRA OU APROXIME SEU CARTÃO"));
    FDesfecho->clear();
    FCartaoOperador->show();
    FCartaoCliente->show();
    FCartaoDesfecho->hide();
    FBarra->setValue(0);
}

void TfrmSuperTEF::AtualizarStatus(const QString &operador, const QString &cliente, int progresso)
{
    FOperador->setText(operador);
    FCliente->setText(cliente);
    // A negative value leaves the bar where it is; anything above 100 is cut to 100.
    if (progresso >= 0)
        FBarra->setValue(std::clamp(progresso, 0, 100));
    // Painted at once, because the caller often goes straight into a blocking request and a queued
    // update would show too late.
    repaint();
}

void TfrmSuperTEF::Finalizar(bool sucesso, const QString &mensagem)
{
    const QColor cor = sucesso ? QColor(25, 135, 84) : QColor(220, 53, 69);
    FOperador->setText(mensagem);
    FCliente->setText(mensagem);
    FDesfecho->setText(mensagem);
    // a long text is drawn smaller, from 36 down to 18 pixels, and stays word-wrapped
    QFont f = FDesfecho->font();
    int px = 36;
    // Tries 36, 34 and so on down to 20 and keeps the first size whose wrapped text fits the
    // label's height. If none fits, the loop ends at 18, which is used without measuring.
    for (; px > 18; px -= 2) {
        f.setPixelSize(px);
        // The rectangle is 10000 high so that only the width limits the text and the result shows
        // its full wrapped height.
        const QRect r = QFontMetrics(f).boundingRect(QRect(0, 0, FDesfecho->width(), 10000), Qt::TextWordWrap, mensagem);
        if (r.height() <= FDesfecho->height())
            break;
    }
    f.setPixelSize(px);
    FDesfecho->setFont(f);
    FDesfecho->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(cor.name()));
    FCartaoDesfecho->setStyleSheet(QStringLiteral("QFrame#pnlCartaoDesfecho { background: white; border: 2px solid %1; border-radius: 8px; }")
                                       .arg(cor.name()));
    FRotuloValor->setText(sucesso ? QStringLiteral("VALOR PAGO") : QStringLiteral("VALOR A PAGAR"));
    FCartaoOperador->hide();
    FCartaoCliente->hide();
    FCartaoDesfecho->show();
    FCartaoDesfecho->raise();
    FBarra->setValue(100);
    // The empty style sheet on success also removes the red left by an earlier failure.
    FBarra->setStyleSheet(sucesso ? QString() : QStringLiteral("QProgressBar::chunk { background: rgb(220,53,69); }"));
    repaint();
}

QString TfrmSuperTEF::TextoDesfecho() const { return FDesfecho->text(); }
QString TfrmSuperTEF::TextoValor() const { return FRotuloValor->text() + u' ' + FValor->text(); }
int TfrmSuperTEF::Progresso() const { return FBarra->value(); }

// With idPagamento above 0 on entry it follows that payment, with no terminal choice, creation or
// call to aoCriar. Otherwise idPagamento returns the new id, or -1 when none was created. Those
// early exits return 5, the same as a cancelled payment, so the caller tells them apart by the -1.
int TfrmSuperTEF::ExecutarTransacao(const TClienteTEF &cliente, const QString &clienteVenda, const db::Decimal &valor,
                                    int tipoTransacao, int tipoParcelamento, int parcelas, int &idPagamento,
                                    const QString &orderId, const QString &descricao, int tempoLimiteSeg,
                                    const std::function<void(int)> &aoCriar)
{
    const bool existente = idPagamento > 0;
    if (!existente)
        idPagamento = -1;
    show();
    repaint();
    const QString desc = DescricaoTipoTransacao(tipoTransacao);
    Preparar(desc, valor);
    FConsultas = 0;
    QString nomePos;
    if (!existente) {
        if (cliente.POS.empty()) {
            Finalizar(false, QStringLiteral("NENHUM POS DISPONÍVEL"));
            Esperar(EsperaDesfechoMs);
            hide();
            return 5;
        }
        TPosDispositivo pos = cliente.POS.front();
        // A single terminal is used without asking. With more, this window is hidden while the
        // operator picks and shown again whatever the answer.
        if (cliente.POS.size() > 1) {
            hide();
            const bool escolheu = SelecionarPOS(cliente, clienteVenda, valor, desc, pos);
            show();
            if (!escolheu) {
                Finalizar(false, QStringLiteral("OPERAÇÃO CANCELADA"));
                // Two thirds of the usual time, 2000 ms with the default of 3000, as the operator
                // already knows about the cancellation.
                Esperar(EsperaDesfechoMs * 2 / 3);
                hide();
                return 5;
            }
        }
        nomePos = pos.Nome;
        AtualizarStatus(QStringLiteral("Enviando solicitação..."), QStringLiteral("AGUARDE UM MOMENTO"), 10);
        idPagamento = FDM.AddPagamento_RetornaID(pos.Id, tipoTransacao, tipoParcelamento, parcelas, valor, orderId, descricao, true);
        if (idPagamento == -1) {
            TLog::Erro(kCat, QStringLiteral("SuperTEF nao criou o pagamento"),
                       QStringLiteral("valor %1 | POS %2").arg(valor.toString(), nomePos));
            Finalizar(false, QStringLiteral("ERRO AO CRIAR PAGAMENTO"));
            Esperar(EsperaDesfechoMs);
            hide();
            return 5;
        }
        // Called before the first status query, so the caller has the id in hand while the payment
        // is still pending.
        if (aoCriar)
            aoCriar(idPagamento);
    }
    AtualizarStatus(QStringLiteral("Pagamento enviado (ID: %1)").arg(idPagamento), QStringLiteral("VERIFICANDO STATUS..."), 20);
    TLog::Passo(kCat, QStringLiteral("SuperTEF aguardando o POS"),
                QStringLiteral("pagamento %1 | POS %2 | valor %3 | teto %4s").arg(idPagamento).arg(nomePos, valor.toString()).arg(tempoLimiteSeg));
    QElapsedTimer inicio;
    inicio.start();
    QString final = QStringLiteral("PAGAMENTO NAO FINALIZADO");
    int status = 1;
    // Only status 1 keeps the loop going; any other value, 999 included, is taken as the outcome.
    while (status == 1) {
        QCoreApplication::processEvents();
        // Whole seconds are compared with ">", so a limit of 60 takes effect once 61 seconds have
        // passed. The test runs between queries, so a query and its pause can add to that.
        if (inicio.elapsed() / 1000 > tempoLimiteSeg) {
            const bool aceito = FDM.CancelarPagamentoSolicitado(idPagamento);
            TLog::Aviso(kCat, QStringLiteral("SuperTEF tempo esgotado"),
                        QStringLiteral("pagamento %1 | %2 consultas | cancelamento no servidor: %3")
                            .arg(idPagamento).arg(FConsultas).arg(aceito ? QStringLiteral("aceito") : QStringLiteral("recusado")));
            status = 5;
            final = QStringLiteral("TEMPO ESGOTADO");
            // A refused cancellation can mean the customer paid at the last moment, so the status
            // is asked once more. Only 4 changes the result; with anything else the time-out
            // stands and 5 is returned.
            if (!aceito && FDM.GetPaymentStatus(idPagamento) == 4) {
                // paid while it was being cancelled: the customer was charged
                status = 4;
                // Not the text shown in the end: status 4 selects the approved message after the
                // loop.
                final = QStringLiteral("PAGAMENTO NAO FINALIZADO");
            }
            break;
        }
        status = FDM.GetPaymentStatus(idPagamento);
        // The bar starts at 20 and gains 5 per query, so it reads 35 after three and stays at 100
        // from the sixteenth on, however long the wait.
        AtualizarStatus(QStringLiteral("Consultando..."), QStringLiteral("Status: ") + TextoStatus(status), Progresso() + 5);
        ++FConsultas;
        if (status == 1)
            Esperar(IntervaloConsultaMs);
    }
    // The time-out also carries status 5, so its text is tested to keep it from being replaced by
    // the refusal message. A status not listed here keeps the initial "PAGAMENTO NAO FINALIZADO".
    if (status == 4)
        final = QStringLiteral("PAGAMENTO APROVADO");
    else if (status == 5 && final != u"TEMPO ESGOTADO")
        final = QStringLiteral("PAGAMENTO CANCELADO OU RECUSADO");
    else if (status == 999)
        final = QStringLiteral("PAGAMENTO NAO ENCONTRADO");
    TLog::Info(kCat, QStringLiteral("SuperTEF desfecho"),
               QStringLiteral("pagamento %1 | %2 | %3 consultas | %4 ms").arg(idPagamento).arg(final).arg(FConsultas).arg(inicio.elapsed()));
    // Only status 4 is drawn as a success; everything else gets the red outcome card.
    Finalizar(status == 4, final);
    Esperar(EsperaDesfechoMs);
    hide();
    return status;
}

} // namespace cardservice
