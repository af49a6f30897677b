#pragma once
// Billing a concluded service order from its editor (F8) or from the order list (F9): the parts
// as an NF-e draft reviewed in the invoice editor, the services as NFS-e, the receipt of what is
// left, and marking the order as invoiced.

#include <QString>
#include <functional>

class QWidget;

namespace os {

// Where the sequence runs from: the button the closing question names differs.
enum class TOrigemFaturamento { Lista, Editor };

void FaturarOrdemServico(int aOS, TOrigemFaturamento aOrigem = TOrigemFaturamento::Lista, QWidget *aPai = nullptr);

// Opens the NF-e for review (the invoice editor with save and exit on, transmit off) and answers
// whether it ended issued (NFE_MASTER.SITUACAO "2" or "7"). Installed by the program; unset,
// the note is left for Fiscal > NF-e.
extern std::function<bool(int aNFe, QWidget *aPai)> OnRevisarNFeOS;
// Supervisor authorisation for a reason (the program installs the supervisor form); answers
// whether the action is released.
extern std::function<bool(const QString &aMotivo)> OnAutorizarSupervisorOS;

// Whether NFE_MASTER.SITUACAO of the note reads issued ("2" or "7").
bool NFeEmitida(int aNFe);
// Supervisor authorisation as every guarded action of the orders asks it: true at once for a
// supervisor, otherwise the supervisor form decides.
bool AutorizarSupervisorOS(const QString &aMotivo);

} // namespace os
