/*
 * Runs one card payment from start to outcome in a single blocking call, keeping the texts, amount
 * and progress in plain fields and drawing nothing itself. ExecutarTransacao drives it: it resets
 * the fields with Preparar, reports progress with AtualizarStatus and ends with Finalizar, and
 * each of these emits Mudou so that a window can read the fields again. Mostrar and Ocultar
 * bracket the run, so a new return path must also hide what was shown. Esperar keeps Qt events
 * moving during the waits, since the call holds its thread until the payment ends.
 */
#include "payment/cardservice/PagamentoSuperTEF.h"

#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace cardservice {

int TPagamentoSuperTEF::IntervaloConsultaMs = 4000;
int TPagamentoSuperTEF::EsperaDesfechoMs = 3000;

static const QString kCatPagamentoSuperTEF = QStringLiteral("Fechamento");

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

std::function<QObject *(TPagamentoSuperTEF &, QWidget *)> TPagamentoSuperTEF::OnCriarJanela;

// The texts are set before the hook runs, so a window made by it can read usable values at once.
// With no hook FJanela stays null and the payment runs without a window.
TPagamentoSuperTEF::TPagamentoSuperTEF(TDMSuperTEF &dm, QWidget *janelaPai) : FDM(dm)
{
    FRotuloValor = QStringLiteral("VALOR A PAGAR");
    FValor = QStringLiteral("R$ 0,00");
    if (OnCriarJanela)
        FJanela = OnCriarJanela(*this, janelaPai);
}

TPagamentoSuperTEF::~TPagamentoSuperTEF()
{
    // FJanela is a QPointer: if the window was destroyed earlier, for example by its parent, it
    // reads null here and the delete does nothing.
    delete FJanela.data();
}

// Waits without freezing the interface by handling pending events about every 10 ms. The body runs
// before the time is tested, so Esperar(0) still handles events once and returns without sleeping.
// Slots can run during the wait.
void TPagamentoSuperTEF::Esperar(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents();
        if (ms > 0)
            QThread::msleep(10);
    } while (t.elapsed() < ms);
}

void TPagamentoSuperTEF::Preparar(const QString &descricao, const db::Decimal &valor)
{
    FValor = QStringLiteral("R$ ") + valor.toBrazilian(2);
    FRotuloValor = QStringLiteral("VALOR A PAGAR");
    FDescricao = descricao.toUpper();
    FOperador = QStringLiteral("Aguardando Cartão...");
    FCliente = QStringLiteral("INSIRA OU APROXIME SEU CARTÃO");
    FDesfecho.clear();
    // The flags and the outcome text are cleared so that a second run on the same object does not
    // start with the result of the first.
    FEmDesfecho = FSucesso = false;
    FProgresso = 0;
    emit Mudou();
}

void TPagamentoSuperTEF::AtualizarStatus(const QString &operador, const QString &cliente, int progresso)
{
    FOperador = operador;
    FCliente = cliente;
    // A negative value leaves the progress as it was; other values are held within 0 to 100.
    if (progresso >= 0)
        FProgresso = std::clamp(progresso, 0, 100);
    emit Mudou();
}

void TPagamentoSuperTEF::Finalizar(bool sucesso, const QString &mensagem)
{
    FOperador = FCliente = FDesfecho = mensagem;
    FRotuloValor = sucesso ? QStringLiteral("VALOR PAGO") : QStringLiteral("VALOR A PAGAR");
    FEmDesfecho = true;
    FSucesso = sucesso;
    // Progress is full on failure too: it marks the end of the run, and FSucesso tells whether it
    // was paid.
    FProgresso = 100;
    emit Mudou();
}

QString TPagamentoSuperTEF::TextoValor() const { return FRotuloValor + u' ' + FValor; }

int TPagamentoSuperTEF::ExecutarTransacao(const TClienteTEF &cliente, const QString &clienteVenda, const db::Decimal &valor,
                                    int tipoTransacao, int tipoParcelamento, int parcelas, int &idPagamento,
                                    const QString &orderId, const QString &descricao, int tempoLimiteSeg,
                                    const std::function<void(int)> &aoCriar)
{
    // Decided before the id is overwritten. An id of 0 or less becomes -1, which the caller still
    // sees if no terminal is available or the choice is cancelled.
    const bool existente = idPagamento > 0;
    if (!existente)
        idPagamento = -1;
    emit Mostrar();
    const QString desc = DescricaoTipoTransacao(tipoTransacao);
    Preparar(desc, valor);
    FConsultas = 0;
    QString nomePos;
    if (!existente) {
        if (cliente.POS.empty()) {
            Finalizar(false, QStringLiteral("NENHUM POS DISPONÍVEL"));
            Esperar(EsperaDesfechoMs);
            emit Ocultar();
            return 5;
        }
        TPosDispositivo pos = cliente.POS.front();
        // A single terminal is used without asking. With more, the payment window is hidden while
        // the choice is open and shown again whatever the answer.
        if (cliente.POS.size() > 1) {
            emit Ocultar();
            const bool escolheu = SelecionarPOS(cliente, clienteVenda, valor, desc, pos);
            emit Mostrar();
            if (!escolheu) {
                Finalizar(false, QStringLiteral("OPERAÇÃO CANCELADA"));
                Esperar(EsperaDesfechoMs * 2 / 3);
                emit Ocultar();
                return 5;
            }
        }
        nomePos = pos.Nome;
        AtualizarStatus(QStringLiteral("Enviando solicitação..."), QStringLiteral("AGUARDE UM MOMENTO"), 10);
        idPagamento = FDM.AddPagamento_RetornaID(pos.Id, tipoTransacao, tipoParcelamento, parcelas, valor, orderId, descricao, true);
        if (idPagamento == -1) {
            TLog::Erro(kCatPagamentoSuperTEF, QStringLiteral("SuperTEF nao criou o pagamento"),
                       QStringLiteral("valor %1 | POS %2").arg(valor.toString(), nomePos));
            Finalizar(false, QStringLiteral("ERRO AO CRIAR PAGAMENTO"));
            Esperar(EsperaDesfechoMs);
            emit Ocultar();
            return 5;
        }
        // Told before the status loop, which can run up to the time limit: a caller that keeps the
        // id can pass it in again and follow this payment instead of creating a second one.
        if (aoCriar)
            aoCriar(idPagamento);
    }
    AtualizarStatus(QStringLiteral("Pagamento enviado (ID: %1)").arg(idPagamento), QStringLiteral("VERIFICANDO STATUS..."), 20);
    TLog::Passo(kCatPagamentoSuperTEF, QStringLiteral("SuperTEF aguardando o POS"),
                QStringLiteral("pagamento %1 | POS %2 | valor %3 | teto %4s").arg(idPagamento).arg(nomePos, valor.toString()).arg(tempoLimiteSeg));
    // The time limit counts from here, so choosing the terminal and creating the payment do not
    // use it up. A payment that is followed again gets the whole limit anew.
    QElapsedTimer inicio;
    inicio.start();
    QString final = QStringLiteral("PAGAMENTO NAO FINALIZADO");
    int status = 1;
    while (status == 1) {
        QCoreApplication::processEvents();
        // Whole seconds are compared: with a limit of 10, 10900 ms gives 10 and goes on, while
        // 11000 ms gives 11 and cancels.
        if (inicio.elapsed() / 1000 > tempoLimiteSeg) {
            const bool aceito = FDM.CancelarPagamentoSolicitado(idPagamento);
            TLog::Aviso(kCatPagamentoSuperTEF, QStringLiteral("SuperTEF tempo esgotado"),
                        QStringLiteral("pagamento %1 | %2 consultas | cancelamento no servidor: %3")
                            .arg(idPagamento).arg(FConsultas).arg(aceito ? QStringLiteral("aceito") : QStringLiteral("recusado")));
            status = 5;
            final = QStringLiteral("TEMPO ESGOTADO");
            // Only a refused cancellation is checked again, because a payment already concluded
            // can be the reason for the refusal.
            if (!aceito && FDM.GetPaymentStatus(idPagamento) == 4) {
                // paid while it was being cancelled: the customer was charged
                status = 4;
                final = QStringLiteral("PAGAMENTO NAO FINALIZADO");
            }
            break;
        }
        status = FDM.GetPaymentStatus(idPagamento);
        // Each answer adds 5 to the 20 set above, so the sixteenth query reaches 100 and later
        // ones stay there.
        AtualizarStatus(QStringLiteral("Consultando..."), QStringLiteral("Status: ") + TextoStatus(status), Progresso() + 5);
        ++FConsultas;
        if (status == 1)
            Esperar(IntervaloConsultaMs);
    }
    // The expiry text must survive status 5, hence the comparison. A status other than 4, 5 and
    // 999 keeps the initial text and is returned as it came.
    if (status == 4)
        final = QStringLiteral("PAGAMENTO APROVADO");
    else if (status == 5 && final != u"TEMPO ESGOTADO")
        final = QStringLiteral("PAGAMENTO CANCELADO OU RECUSADO");
    else if (status == 999)
        final = QStringLiteral("PAGAMENTO NAO ENCONTRADO");
    TLog::Info(kCatPagamentoSuperTEF, QStringLiteral("SuperTEF desfecho"),
               QStringLiteral("pagamento %1 | %2 | %3 consultas | %4 ms").arg(idPagamento).arg(final).arg(FConsultas).arg(inicio.elapsed()));
    Finalizar(status == 4, final);
    Esperar(EsperaDesfechoMs);
    emit Ocultar();
    return status;
}

} // namespace cardservice
