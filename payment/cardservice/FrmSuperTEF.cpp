#include "payment/cardservice/FrmSuperTEF.h"

#include "core/log/Log.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

namespace cardservice {

int TfrmSuperTEF::IntervaloConsultaMs = 4000;
int TfrmSuperTEF::EsperaDesfechoMs = 3000;

static const QString kCat = QStringLiteral("Fechamento");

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

TfrmSuperTEF::TfrmSuperTEF(TDMSuperTEF &dm, QWidget *parent) : QDialog(parent), FDM(dm)
{
    setWindowTitle(QStringLiteral("Pagamento no POS"));
    setWindowModality(Qt::ApplicationModal);
    auto *l = new QVBoxLayout(this);
    FDescricao = new QLabel(this);
    FValor = new QLabel(this);
    FOperador = new QLabel(this);
    FCliente = new QLabel(this);
    FDesfecho = new QLabel(this);
    FDesfecho->setWordWrap(true);
    FBarra = new QProgressBar(this);
    FBarra->setRange(0, 100);
    for (QWidget *w : {static_cast<QWidget *>(FDescricao), static_cast<QWidget *>(FValor), static_cast<QWidget *>(FOperador),
                       static_cast<QWidget *>(FCliente), static_cast<QWidget *>(FDesfecho), static_cast<QWidget *>(FBarra)})
        l->addWidget(w);
    resize(520, 360);
}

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

void TfrmSuperTEF::Preparar(const QString &descricao, const db::Decimal &valor)
{
    FValor->setText(QStringLiteral("R$ ") + valor.toBrazilian(2));
    FDescricao->setText(descricao.toUpper());
    FOperador->setText(QStringLiteral("Aguardando Cartão..."));
    FCliente->setText(QStringLiteral("INSIRA OU APROXIME SEU CARTÃO"));
    FOperador->show();
    FCliente->show();
    FDesfecho->hide();
    FBarra->setValue(0);
}

void TfrmSuperTEF::AtualizarStatus(const QString &operador, const QString &cliente, int progresso)
{
    FOperador->setText(operador);
    FCliente->setText(cliente);
    if (progresso >= 0)
        FBarra->setValue(std::clamp(progresso, 0, 100));
    repaint();
}

void TfrmSuperTEF::Finalizar(bool sucesso, const QString &mensagem)
{
    FOperador->setText(mensagem);
    FCliente->setText(mensagem);
    FDesfecho->setText(mensagem);
    FDesfecho->setStyleSheet(sucesso ? QStringLiteral("color: rgb(25,135,84); font-size: 24px")
                                     : QStringLiteral("color: rgb(220,53,69); font-size: 24px"));
    FValor->setText((sucesso ? QStringLiteral("VALOR PAGO ") : QStringLiteral("VALOR A PAGAR ")) + FValor->text().section(u' ', -2));
    FOperador->hide();
    FCliente->hide();
    FDesfecho->show();
    FBarra->setValue(100);
    repaint();
}

QString TfrmSuperTEF::TextoDesfecho() const { return FDesfecho->text(); }
QString TfrmSuperTEF::TextoValor() const { return FValor->text(); }
int TfrmSuperTEF::Progresso() const { return FBarra->value(); }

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
        if (cliente.POS.size() > 1) {
            hide();
            const bool escolheu = SelecionarPOS(cliente, clienteVenda, valor, desc, pos);
            show();
            if (!escolheu) {
                Finalizar(false, QStringLiteral("OPERAÇÃO CANCELADA"));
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
    while (status == 1) {
        QCoreApplication::processEvents();
        if (inicio.elapsed() / 1000 > tempoLimiteSeg) {
            const bool aceito = FDM.CancelarPagamentoSolicitado(idPagamento);
            TLog::Aviso(kCat, QStringLiteral("SuperTEF tempo esgotado"),
                        QStringLiteral("pagamento %1 | %2 consultas | cancelamento no servidor: %3")
                            .arg(idPagamento).arg(FConsultas).arg(aceito ? QStringLiteral("aceito") : QStringLiteral("recusado")));
            status = 5;
            final = QStringLiteral("TEMPO ESGOTADO");
            if (!aceito && FDM.GetPaymentStatus(idPagamento) == 4) {
                // paid while it was being cancelled: the customer was charged
                status = 4;
                final = QStringLiteral("PAGAMENTO NAO FINALIZADO");
            }
            break;
        }
        status = FDM.GetPaymentStatus(idPagamento);
        AtualizarStatus(QStringLiteral("Consultando..."), QStringLiteral("Status: ") + TextoStatus(status), Progresso() + 5);
        ++FConsultas;
        if (status == 1)
            Esperar(IntervaloConsultaMs);
    }
    if (status == 4)
        final = QStringLiteral("PAGAMENTO APROVADO");
    else if (status == 5 && final != u"TEMPO ESGOTADO")
        final = QStringLiteral("PAGAMENTO CANCELADO OU RECUSADO");
    else if (status == 999)
        final = QStringLiteral("PAGAMENTO NAO ENCONTRADO");
    TLog::Info(kCat, QStringLiteral("SuperTEF desfecho"),
               QStringLiteral("pagamento %1 | %2 | %3 consultas | %4 ms").arg(idPagamento).arg(final).arg(FConsultas).arg(inicio.elapsed()));
    Finalizar(status == 4, final);
    Esperar(EsperaDesfechoMs);
    hide();
    return status;
}

} // namespace cardservice
