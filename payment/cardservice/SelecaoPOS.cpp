// Picking a terminal of the card-payment service, at a payment and from the settings.
#include "payment/cardservice/DMSuperTEF.h"

#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

namespace cardservice {

// Returns true only when a terminal was picked; otherwise `escolhido` is left at its default
// values, so a terminal the caller put there beforehand is lost.
bool SelecionarPOS(const TClienteTEF &cliente, const QString &clienteVenda, const db::Decimal &valor,
                   const QString &descricaoPagamento, TPosDispositivo &escolhido)
{
    escolhido = {};
    if (cliente.POS.empty())
        return false;
    QStringList nomes;
    // One name per terminal, in the order of cliente.POS, because the index of the answer is used
    // directly on that vector. Skipping or sorting names here would select the wrong terminal.
    // Inactive ones are marked but stay selectable.
    for (const auto &p : cliente.POS)
        nomes << (p.Status == 1 ? p.Nome : p.Nome + QStringLiteral(" (inativo)"));
    QStringList cabecalho;
    if (!clienteVenda.trimmed().isEmpty())
        cabecalho << QStringLiteral("Cliente: ") + clienteVenda.trimmed();
    if (!cliente.NomeEmpresa.trimmed().isEmpty())
        cabecalho << QStringLiteral("[ ") + cliente.NomeEmpresa.trimmed() + QStringLiteral(" ]");
    cabecalho << QStringLiteral("Valor: R$ ") + valor.toBrazilian(2);
    if (!descricaoPagamento.isEmpty())
        cabecalho << QStringLiteral("Tipo Pagamento: ") + descricaoPagamento;
    const int i = TDialogo::Escolher(QStringLiteral("Selecione o Terminal (POS)"),
                                     cabecalho.join(u'\n') + QStringLiteral("\n\nSelecione o Terminal POS"), nomes);
    // An index outside the list counts as no choice and must be caught before the vector is
    // accessed.
    if (i < 0 || i >= int(cliente.POS.size()))
        return false;
    escolhido = cliente.POS[size_t(i)];
    return true;
}

// Picks a terminal outside a payment. `saida` may be null when only the message is wanted, and it
// is written only on success.
bool ListPOS(TDMSuperTEF &dm, TPosDispositivo *saida)
{
    const TClienteTEF cliente = dm.LoadClientTEF();
    if (cliente.Id == 0) {
        // Nothing loaded: the reason (settings missing or the service silent) is what helps.
        TDialogo::Avisar(QStringLiteral("Atenção"), dm.MotivoFalhaConfig());
        return false;
    }
    TPosDispositivo pos;
    // There is no sale here: the empty customer and payment type drop their header lines, and the
    // amount is zero.
    if (!SelecionarPOS(cliente, QString(), db::Decimal(0, 2), QString(), pos)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Operação cancelada."));
        return false;
    }
    TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("SuperTEF POS selecionado"),
               QStringLiteral("%1 (ID %2)").arg(pos.Nome).arg(pos.Id));
    TDialogo::Informar(QStringLiteral("POS selecionado"), QStringLiteral("%1 (ID %2)").arg(pos.Nome).arg(pos.Id));
    if (saida)
        *saida = pos;
    return true;
}

} // namespace cardservice
