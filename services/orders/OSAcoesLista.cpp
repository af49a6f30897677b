/*
 * Carries out the order list's reopen, cancel, delete and board-drop actions as chains of
 * questions, releases and controller calls in which a refusal ends the action. Dialogs and
 * supervisor prompts come before the change they guard, and the change itself is left to
 * TOSController. PedirSupervisor leaves its answer in the thread's TDados, while the other methods
 * pass authorisation on as a flag of the status move. The return values tell the screen what
 * happened: open the editor, cancelled or rejected, deleted, or reload the board.
 */
#include "services/orders/OSAcoesLista.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"

namespace os {

namespace {

const QString &atencao()
{
    static const QString t = QStringLiteral("Atenção");
    return t;
}

// Stays silent unless the move succeeded and brought a text, so callers can run it after their own
// failure check. MudarPorQuadro does not use it, because there the warning must wait for the
// screen's reload.
void avisarComissao(const TResultadoTransicaoOS &r)
{
    if (r.Sucesso && !r.AvisoComissao.isEmpty())
        TDialogo::Avisar(atencao(), r.AvisoComissao);
}

} // namespace

QString TextoFaturarPeloF9() { return QStringLiteral("Para faturar a O.S use F9 · Faturar."); }

bool TAcoesListaOS::PedirSupervisor(const QString &aMotivo)
{
    TDados &d = DadosOS();
    // Set to true first so that a supervisor's call does not inherit a refusal left by an earlier
    // one; for other users the prompt's answer then overwrites it.
    d.vAutorizar = true;
    if (!d.eSupervisor)
        d.vAutorizar = TAutorizacaoSupervisor::Autorizar(aMotivo);
    return d.vAutorizar;
}

bool TAcoesListaOS::PrepararAlteracao(int aOS, const QString &aSituacao)
{
    // Normalised before comparing, so " f " is treated as F.
    const QString letra = aSituacao.trimmed().toUpper();
    if (letra == QLatin1String("C")) {
        TDialogo::Avisar(atencao(), QStringLiteral("Não é possível alterar OS Cancelada!"));
        return false;
    }
    // Letters other than C and F, an empty one included, open the editor with no question and no
    // status move.
    if (letra != QLatin1String("F"))
        return true;
    if (!TDialogo::Confirmar(QStringLiteral("Reabrir O.S"),
                             QStringLiteral("Esta O.S está CONCLUÍDA. Alterá-la vai REABRIR a O.S: o estoque das peças é estornado agora "
                                            "e volta a ser baixado quando você concluir de novo.\r\n\r\nDeseja reabrir?")))
        return false;
    if (!PedirSupervisor(QStringLiteral("Alterar uma Ordem de Serviço já concluída.")))
        return false;
    // Needs both a settled balance and money actually received or in instalments: an order with
    // balance 0 and nothing received gets no notice. The notice only informs; the reopening goes
    // on after it.
    if (TOSController::SaldoPendenteOS(aOS) <= Decimal() && TOSController::TotalRecebidoOS(aOS) + TOSController::TotalParceladoOS(aOS) > Decimal())
        TDialogo::Informar(QStringLiteral("Reabertura"),
                           QStringLiteral("Esta OS já foi recebida por completo. Reabrir NÃO altera o financeiro.\r\n\r\nDica: se você só "
                                          "quer encerrá-la sem emitir nota, não precisa reabrir. Use o botão F9 · Faturar e escolha "
                                          "\"Encerrar sem emissão\"."));
    // The flag can be true here because PedirSupervisor has already granted the release above.
    const TResultadoTransicaoOS r = TOSController::MudarStatusPorEspelho(aOS, QStringLiteral("A"), true);
    if (!r.Sucesso) {
        TDialogo::Avisar(atencao(), r.Mensagem);
        return false;
    }
    avisarComissao(r);
    return true;
}

TAcoesListaOS::TResultadoCancelar TAcoesListaOS::Cancelar(int aOS, const QString &aSituacao)
{
    TDados &d = DadosOS();
    const QString letra = aSituacao.trimmed().toUpper();
    if (letra == QLatin1String("C")) {
        TDialogo::Avisar(atencao(), QStringLiteral("OS já está CANCELADO!"));
        return TResultadoCancelar::Nada;
    }
    // Starts as the user's own right. A concluded order needs PedirSupervisor to succeed, after
    // which the flag is true for both the preliminary check and the real move.
    bool autorizado = d.eSupervisor;
    if (letra == QLatin1String("F")) {
        if (!PedirSupervisor(QStringLiteral("Cancelar uma Ordem de Serviço já concluída.")))
            return TResultadoCancelar::Nada;
        autorizado = true;
    }
    const bool orcamento = letra == QLatin1String("O");
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                             orcamento ? QStringLiteral("REPROVAR este orçamento?") : QStringLiteral("Tem certeza que CANCELAR OS?")))
        return TResultadoCancelar::Nada;
    // Checked before the finance question, so an order whose commission is already paid is refused
    // while its receipts are still untouched.
    if (TOSController::ComissaoPagaDaOS(aOS)) {
        TDialogo::Avisar(atencao(), QStringLiteral("Esta OS tem comissão de técnico já paga no Contas a Pagar. Estorne a baixa da comissão "
                                                   "antes de cancelar."));
        return TResultadoCancelar::Nada;
    }
    // The transition's own checks before any money is reversed: a refusal leaves everything as it was.
    const TResultadoTransicaoOS previa = TOSController::PodeMudarStatusPorEspelho(aOS, QStringLiteral("C"), autorizado);
    if (!previa.Sucesso) {
        TDialogo::Avisar(atencao(), previa.Mensagem);
        return TResultadoCancelar::Nada;
    }
    // Received and instalment amounts are added, so 0 received with 150 in instalments still asks.
    // Answering no abandons the whole cancellation, not just the reversal.
    if (TOSController::TotalRecebidoOS(aOS) + TOSController::TotalParceladoOS(aOS) > Decimal()) {
        if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                                 QStringLiteral("Esta OS possui valores recebidos ou parcelados no contas a receber.\r\nESTORNAR o financeiro "
                                                "(saída no caixa + exclusão das parcelas em aberto) e prosseguir com o cancelamento?")))
            return TResultadoCancelar::Nada;
        QString msg;
        // The reversal runs before the status move; if it fails, the method returns with the
        // order's status not yet touched.
        if (!TOSController::EstornarRecebimentosOS(aOS, msg)) {
            TDialogo::Avisar(atencao(), msg);
            return TResultadoCancelar::Nada;
        }
    }
    const TResultadoTransicaoOS r = TOSController::MudarStatusPorEspelho(aOS, QStringLiteral("C"), autorizado);
    if (!r.Sucesso) {
        TDialogo::Avisar(atencao(), r.Mensagem);
        return TResultadoCancelar::Nada;
    }
    avisarComissao(r);
    // The letter was read before the move, so an order that was O goes on to the rejection event
    // while the others end here.
    if (!orcamento)
        return TResultadoCancelar::Cancelada;
    QString motivo;
    // The rejection has already happened, so dismissing this prompt does not undo it; it only
    // leaves the reason empty.
    if (!TDialogo::PedirTexto(QStringLiteral("Reprovação do orçamento"), QStringLiteral("Motivo (opcional):"), QString(), motivo))
        motivo.clear();
    // The outer trim removes the space left when there is no reason: the event then reads
    // "Orçamento reprovado." with nothing after it.
    TOSController::GravarEvento(aOS, QStringLiteral("REPROVACAO"), (QStringLiteral("Orçamento reprovado. ") + motivo.trimmed()).trimmed());
    d.Conexao.commit();
    return TResultadoCancelar::Reprovado;
}

bool TAcoesListaOS::Excluir(int aOS)
{
    // The question comes before the release, so a user who changes their mind is not asked for a
    // supervisor.
    if (!TDialogo::Confirmar(QStringLiteral("Excluir O.S"),
                             QStringLiteral("Excluir DEFINITIVAMENTE a OS ") + QString::number(aOS) + QStringLiteral("?") + QStringLiteral("\r\n")
                                 + QStringLiteral("Itens, checklist, anexos e linha do tempo serão apagados. ") + QStringLiteral("Não há desfazer.")))
        return false;
    if (!PedirSupervisor(QStringLiteral("Excluir uma Ordem de Serviço.")))
        return false;
    QString msg;
    if (!TOSController::ExcluirOS(aOS, msg)) {
        TDialogo::Avisar(QStringLiteral("Excluir O.S"), msg);
        return false;
    }
    TDialogo::Informar(QStringLiteral("Excluir O.S"), QStringLiteral("OS excluída."));
    return true;
}

bool TAcoesListaOS::MudarPorQuadro(int aOS, const QString &aLetra, bool aPodeEditar, QString &oAviso)
{
    oAviso.clear();
    if (!aPodeEditar)
        return false;
    const QString letra = aLetra.trimmed().toUpper();
    if (letra == QLatin1String("I")) {
        TDialogo::Avisar(atencao(), TextoFaturarPeloF9());
        return false;
    }
    // Tried first without authorisation, so the supervisor is asked for only when the controller
    // reports that as the missing piece. The second try then passes true; a failure for another
    // reason skips the prompt and goes to the message below.
    TResultadoTransicaoOS r = TOSController::MudarStatusPorEspelho(aOS, letra, false);
    if (!r.Sucesso && r.FaltouSupervisor) {
        TDados &d = DadosOS();
        const bool autorizado = d.eSupervisor || TAutorizacaoSupervisor::Autorizar(QStringLiteral("Mudar a situação da O.S. arrastando no quadro."));
        if (!autorizado)
            return true; // a refused release ends the move silently
        r = TOSController::MudarStatusPorEspelho(aOS, letra, true);
    }
    if (!r.Sucesso && !r.Mensagem.isEmpty())
        TDialogo::Avisar(atencao(), r.Mensagem);
    // Handed back instead of shown, so the dialog does not open over a board that still has the
    // old layout.
    if (r.Sucesso)
        oAviso = r.AvisoComissao;
    return true;
}

} // namespace os
