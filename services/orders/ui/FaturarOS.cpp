/*
 * Takes a service order through billing as one run of questions: check the status, issue the parts
 * note, issue the service notes, receive the balance, and close the order as invoiced. The rules
 * and the writing belong to TOSController; the code here decides which question comes next and
 * what an answer leads to. Most refusals only skip their own step, so the operator can stop
 * halfway and run the sequence again later. Status, pending documents and balance are therefore
 * read from the database on each run, and the last two again after the receipt. Invoice review and
 * supervisor approval come in through two hooks.
 */
#include "services/orders/ui/FaturarOS.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"
#include "services/orders/OSController.h"
#include "services/orders/ui/FrmReceberOS.h"

namespace os {

// Both hooks start empty. Without the first, a note counts as not issued; without the second, only
// a user who is already a supervisor gets through.
std::function<bool(int, QWidget *)> OnRevisarNFeOS;
std::function<bool(const QString &)> OnAutorizarSupervisorOS;

namespace {

const QString nlFaturar = QStringLiteral("\r\n");
const Decimal TOL_FATURAR(5, 3);

QString confFat() { return QStringLiteral("Confirmação"); }
QString atencaoFat() { return QStringLiteral("Atenção"); }

// Words for the states in which a linked note no longer serves the order. Any other code is shown
// as it is, so 9 would read SITUACAO 9.
QString descricaoSituacaoNFe(const QString &s)
{
    if (s == QLatin1String("0"))
        return QStringLiteral("APAGADA");
    if (s == QLatin1String("3"))
        return QStringLiteral("CANCELADA");
    if (s == QLatin1String("5"))
        return QStringLiteral("INUTILIZADA");
    if (s == QLatin1String("6"))
        return QStringLiteral("DENEGADA");
    return QStringLiteral("SITUACAO ") + s;
}

// Answers whether the note ended issued. If the review throws, the error is logged and the answer
// comes from the stored status, because the note may have been authorised before the failure.
bool revisar(int nfe, QWidget *pai)
{
    if (!OnRevisarNFeOS)
        return false;
    try {
        return OnRevisarNFeOS(nfe, pai);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("revisão da NF-e"), QString::fromUtf8(e.what()));
        return NFeEmitida(nfe);
    }
}

} // namespace

// Reads the status through the shared connection on each call; a note that does not exist counts
// as not issued.
bool NFeEmitida(int aNFe)
{
    db::Query q(DadosOS().Conexao);
    q.exec(QStringLiteral("SELECT TRIM(SITUACAO) FROM NFE_MASTER WHERE CODIGO = :C"), {{"C", aNFe}});
    if (!q.next())
        return false;
    const QString s = q.field(0).asString().trimmed();
    return s == QLatin1String("2") || s == QLatin1String("7");
}

bool AutorizarSupervisorOS(const QString &aMotivo)
{
    TDados &d = DadosOS();
    // vAutorizar is shared state in TDados, so it is set again on each request and a refusal from
    // an earlier action does not carry over.
    d.vAutorizar = true;
    if (!d.eSupervisor) {
        // The hook runs first and the flag is read after it, so both must agree: the action is
        // refused when the hook returns false or when it leaves vAutorizar false.
        if (OnAutorizarSupervisorOS)
            d.vAutorizar = OnAutorizarSupervisorOS(aMotivo) && d.vAutorizar;
        else
            d.vAutorizar = false;
    }
    return d.vAutorizar;
}

void FaturarOrdemServico(int aOS, TOrigemFaturamento aOrigem, QWidget *aPai)
{
    TDados &d = DadosOS();
    const QString cod = QString::number(aOS);
    // 1. The status as it is now.
    QString situacao;
    {
        db::Query q(d.Conexao);
        q.exec(QStringLiteral("SELECT COALESCE(TRIM(SITUACAO), '') FROM OS_MASTER WHERE CODIGO = :OS"), {{"OS", aOS}});
        if (!q.next()) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("OS nao encontrada."));
            return;
        }
        situacao = q.field(0).asString().trimmed().toUpper();
        // A blank status is handled as A, which the checks below refuse as not concluded.
        if (situacao.isEmpty())
            situacao = QStringLiteral("A");
    }
    // 2. Only a concluded order is billed (an invoiced one while a document is still pending).
    if (situacao == QLatin1String("I")) {
        // An invoiced order with a document still pending goes through steps 4 to 6 and stops
        // before the closing steps, since its status is already I.
        if (!TOSController::FaturamentoPendente(aOS)) {
            TDialogo::Avisar(atencaoFat(), QStringLiteral("A OS ") + cod + QStringLiteral(" ja esta FATURADA."));
            return;
        }
    } else if (situacao == QLatin1String("O")) {
        TDialogo::Avisar(atencaoFat(), QStringLiteral("Orçamento não fatura.") + nlFaturar
                                        + QStringLiteral("Aprove o orçamento (F3 na tela da OS) e conclua o serviço antes de faturar."));
        return;
    } else if (situacao != QLatin1String("F")) {
        TDialogo::Avisar(atencaoFat(), QStringLiteral("Somente OS CONCLUIDA pode ser faturada.") + nlFaturar + QStringLiteral("Conclua a OS (F3) antes de faturar."));
        return;
    }
    // 3.
    bool nfe = true, nfse = true;
    // Both flags start as true and are handed to the controller, which settles for this type of
    // order whether parts and services are to be billed.
    TOSController::FlagsFaturamentoTipo(aOS, nfe, nfse);
    // 4. Parts and materials.
    if (nfe && TOSController::OSTemItensNFe(aOS)) {
        int codNFe = 0, numero = 0;
        const QString letra = TOSController::SituacaoNFeDaOS(aOS, codNFe, numero);
        bool gerar = false;
        // X leads straight to a new note. A note that is deleted, cancelled, voided or denied has
        // to be released from the order first, and an open one can only be reopened. Any other
        // letter, such as that of an issued note, leaves the step with nothing to do.
        if (letra == QLatin1String("X")) {
            gerar = true;
        } else if (letra == QLatin1String("0") || letra == QLatin1String("3") || letra == QLatin1String("5") || letra == QLatin1String("6")) {
            const QString desc = descricaoSituacaoNFe(letra);
            if (TDialogo::Confirmar(confFat(), QStringLiteral("A NF-e vinculada a esta OS esta ") + desc + QStringLiteral(".") + nlFaturar
                                                + QStringLiteral("Liberar a OS e gerar uma NOVA NF-e das pecas/materiais?"))) {
                // The release comes before the new note is generated and is not undone if the
                // operator then says no to the next question.
                TOSController::LiberarNFeDaOS(aOS, desc);
                gerar = true;
            }
        } else if (letra == QLatin1String("1")) {
            if (TDialogo::Confirmar(confFat(), QStringLiteral("A NF-e n. ") + QString::number(numero) + QStringLiteral(" desta OS esta ABERTA aguardando transmissao.")
                                                + nlFaturar + QStringLiteral("Reabrir para revisao/transmissao agora?"))) {
                // The timeline event is written only when the review ends with the note issued;
                // otherwise the note stays open and the next run offers it again.
                if (revisar(codNFe, aPai))
                    TOSController::GravarEvento(aOS, QStringLiteral("FATURAMENTO"),
                                                QStringLiteral("NF-e n. ") + QString::number(numero) + QStringLiteral(" autorizada na Sefaz"));
            }
        }
        // When gerar is false the question is not shown, because the second operand is not
        // evaluated.
        if (gerar
            && TDialogo::Confirmar(confFat(), QStringLiteral("Gerar a NF-e das PECAS e MATERIAIS da OS ") + cod + QStringLiteral("?") + nlFaturar
                                               + QStringLiteral("A nota sera aberta para revisao antes da transmissao."))) {
            const TResultadoFaturamentoOS r = TOSController::FaturarPecasOS(aOS);
            if (!r.Sucesso) {
                TDialogo::Avisar(atencaoFat(), r.Mensagem);
                // A failure here ends the whole sequence, so services, balance and closing are not
                // offered. A failure with the service notes, in contrast, only shows a message and
                // goes on.
                return;
            }
            if (!r.AvisoNaoFaturaveis.isEmpty())
                TDialogo::Avisar(atencaoFat(), QStringLiteral("Aviso: os itens abaixo NAO tem produto vinculado e ficaram FORA da NF-e:") + nlFaturar
                                                + r.AvisoNaoFaturaveis);
            // A note that was generated but not issued does not stop the run: the operator is told
            // where to transmit it and the services come next.
            if (revisar(r.CodigoNFe, aPai))
                TOSController::GravarEvento(aOS, QStringLiteral("FATURAMENTO"),
                                            QStringLiteral("NF-e n. ") + QString::number(r.NumeroNFe) + QStringLiteral(" serie ") + r.SerieNFe
                                                + QStringLiteral(" autorizada na Sefaz"));
            else
                TDialogo::Avisar(atencaoFat(), r.Mensagem + nlFaturar + QStringLiteral("Transmita depois pela tela de NF-e (menu Fiscal > NF-e)."));
        }
    }
    // 5. Services.
    if (nfse) {
        const int n = TOSController::ServicosPendentesNFSe(aOS);
        if (n > 0
            && TDialogo::Confirmar(confFat(), QStringLiteral("Emitir a(s) NFS-e dos SERVICOS da OS ") + cod + QStringLiteral(" (") + QString::number(n)
                                               + QStringLiteral(" servico(s) pendente(s))?") + nlFaturar
                                               + QStringLiteral("A transmissao para a prefeitura e imediata."))) {
            const TResultadoNFSeOS r = TOSController::FaturarServicosOS(aOS);
            if (r.Sucesso)
                TDialogo::Sucesso(QStringLiteral("NFS-e emitida"), r.Mensagem);
            else if (r.ComErro < 1)
                TDialogo::Avisar(atencaoFat(), r.Mensagem);
            else
                TDialogo::Erro(QStringLiteral("NFS-e recusada"), r.Mensagem);
        }
    }
    // 6. What is still owed.
    const Decimal saldo = TOSController::SaldoPendenteOS(aOS);
    // A zero or negative balance skips the question. The receipt may change the balance, so this
    // value is not used again below.
    if (saldo > Decimal()
        && TDialogo::Confirmar(confFat(), QStringLiteral("A OS ") + cod + QStringLiteral(" tem R$ ") + TOSController::FormatarValor(saldo)
                                           + QStringLiteral(" pendente(s) de recebimento.") + nlFaturar + QStringLiteral("Deseja RECEBER agora?")))
        AbrirReceberOS(aOS, aPai);
    if (situacao != QLatin1String("F"))
        return;
    // 7. Paid in full while a document is still to issue: closing without it, with a supervisor.
    if (TOSController::FaturamentoPendente(aOS) && !(TOSController::SaldoPendenteOS(aOS) > Decimal())) {
        const QString botao = aOrigem == TOrigemFaturamento::Editor ? QStringLiteral("(botão F8 · Faturar NF-e).") : QStringLiteral("(botão F9 · Faturar).");
        const QString texto = QStringLiteral("A OS ") + cod + QStringLiteral(" já está PAGA, mas a nota fiscal ainda não foi emitida.") + nlFaturar + nlFaturar
            + QStringLiteral("O que deseja fazer?") + nlFaturar + nlFaturar + QStringLiteral("SIM  =  encerrar a OS como FATURADA sem emitir nota") + nlFaturar
            + QStringLiteral("            (pede a senha do supervisor e fica ") + QStringLiteral("registrado na linha do tempo).") + nlFaturar + nlFaturar
            + QStringLiteral("NÃO  =  deixar como está e emitir a nota depois") + nlFaturar + QStringLiteral("            ") + botao;
        // Saying no here, or being refused by the supervisor, leaves the order concluded, so
        // billing can be run again later.
        if (!TDialogo::Confirmar(QStringLiteral("Encerrar sem emissão"), texto))
            return;
        if (!AutorizarSupervisorOS(QStringLiteral("Encerrar a O.S. como FATURADA sem emitir a nota fiscal.")))
            return;
        // The third argument is true only on this path, where a document is still pending; step 8
        // passes false.
        const TResultadoTransicaoOS r = TOSController::MudarStatusPorEspelho(aOS, QStringLiteral("I"), true);
        if (!r.Sucesso) {
            TDialogo::Avisar(atencaoFat(), r.Mensagem);
            return;
        }
        // Leaves a trace of who closed the order without a note. It is written after the status
        // change succeeded and before the commit.
        TOSController::GravarEvento(aOS, QStringLiteral("FATURAMENTO"),
                                    QStringLiteral("FATURADA SEM EMISSAO de documentos fiscais - autorizada com supervisor (operador ")
                                        + d.vUsuario.trimmed() + QStringLiteral(")"));
        d.Conexao.commit();
        TDialogo::Avisar(atencaoFat(), QStringLiteral("Pronto! A OS foi encerrada como FATURADA sem emissão de nota."));
        return;
    }
    // 8. Every document authorised.
    if (TOSController::FaturamentoCompleto(aOS)
        && TDialogo::Confirmar(confFat(), QStringLiteral("Todos os documentos fiscais da OS estao autorizados.") + nlFaturar + QStringLiteral("Marcar a OS como FATURADA?"))) {
        const TResultadoTransicaoOS r = TOSController::MudarStatusPorEspelho(aOS, QStringLiteral("I"), false);
        if (!r.Sucesso)
            TDialogo::Avisar(atencaoFat(), r.Mensagem);
    }
}

} // namespace os
