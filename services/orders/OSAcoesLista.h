#pragma once
// The service-order list's actions without a screen: reopening a concluded order before the
// editor opens it, cancelling an order or rejecting a budget, deleting an order and the status
// change of a card dropped on the kanban board. Every question goes through the dialog service
// and every supervisor's release through TAutorizacaoSupervisor, so tests answer them; every
// change goes through TOSController. The screen checks its rights and current row, disables
// its button around the call and reloads the list afterwards.

#include "services/orders/OSController.h"

#include <QString>

namespace os {

// Warning text of a drop on the invoiced column.
QString TextoFaturarPeloF9();

class TAcoesListaOS {
public:
    // Asks a supervisor with a reason unless the user is one (TDados::vAutorizar keeps the
    // answer); true when the action is authorised.
    static bool PedirSupervisor(const QString &aMotivo);

    // F3 on an order: true when the editor should open it in change mode. A cancelled order is
    // refused; a concluded one is reopened (question, supervisor, notice about finance, move to A)
    // before the editor opens.
    static bool PrepararAlteracao(int aOS, const QString &aSituacao);

    enum class TResultadoCancelar { Nada, Cancelada, Reprovado };
    // F4 on an order (and a card dropped on the cancelled column).
    static TResultadoCancelar Cancelar(int aOS, const QString &aSituacao);

    // "Excluir": question, supervisor, delete. True when the order was deleted.
    static bool Excluir(int aOS);

    // A card dropped on the board column of letter aLetra (not C: the screen runs Cancelar).
    // True when something may have changed (the screen reloads); oAviso gets the commission
    // warning to show after the reload.
    static bool MudarPorQuadro(int aOS, const QString &aLetra, bool aPodeEditar, QString &oAviso);
};

} // namespace os
