/*
 * Takes chosen receivables through three steps in order: making the slips, previewing them and, if
 * the user agrees, mailing them. The result speaks only for the first step, so declining,
 * cancelling or a failed mail still returns true.
 */
#include "finance/boleto/ui/EmissaoBoletos.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "finance/boleto/ModuloBoleto.h"

namespace financeiro::boleto {

bool GerarBoletosNaTela(const QList<int> &codigos, QWidget *pai, QString &msg)
{
    msg.clear();
    TdtmCBR *m = dtmCBR();
    if (!m) {
        msg = QStringLiteral("O módulo de boletos não está instalado.");
        return false;
    }
    TdtmCBR::Emissao e;
    if (!m->EmitirBoletos(codigos, e, msg))
        return false;
    if (e.titulos.isEmpty())
        return true;
    m->RelatorioBoletos(e.titulos).visualizar(pai, QStringLiteral("Boleto"));
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja enviar boleto(s) para o email do cliente?")))
        return true;
    // The first title supplies the address offered and the name used, while the mail carries the
    // whole list of titles.
    const ::boleto::Sacado &sacado = e.titulos.first().sacado;
    QString email = sacado.email;
    // Cancelling the address question sends nothing.
    if (!TDialogo::PedirTexto(QStringLiteral("Email do Cliente"), QStringLiteral("Email:"), sacado.email, email))
        return true;
    if (email.trimmed().isEmpty())
        return true;
    try {
        // The slips already exist here, so a mail error is logged and shown but leaves the result
        // true.
        m->EnviarEmal(email.trimmed(), sacado.nome, e.titulos);
    } catch (const std::exception &x) {
        TLog::Erro(QStringLiteral("Boleto"), QStringLiteral("e-mail do boleto"), QString::fromUtf8(x.what()));
        TDialogo::Erro(QStringLiteral("E-mail"), QStringLiteral("Não foi possível enviar o e-mail: ") + QString::fromUtf8(x.what()));
    }
    return true;
}

} // namespace financeiro::boleto
