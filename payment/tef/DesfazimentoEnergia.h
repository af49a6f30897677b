#pragma once
// Card sales approved and never confirmed because the computer lost power: the terminal layer's
// journal still holds them. At the next start each one is undone at the acquirer with the status of
// a reversal after a power failure, leaves the journal, and its payment row no longer shows paid.
// No native library is loaded: the undo goes to the acquirer recorded with the transaction.

#include <QString>

#include <functional>

namespace tef {

// The default journal folder: the program's folder + "tef/PGWeb/".
QString DiretorioPGWebPadrao();

// Undoes every pending sale of the folder's journal (empty: the default folder), newest first;
// `limpar` clears the undone NSU's payment row. Returns how many were undone; never throws:
// every failure is a line of the operation log ("TEF" / "desfazimento por queda de energia").
int DesfazerPendentesPorQuedaDeEnergia(const QString &pasta, const std::function<void(const QString &nsu)> &limpar = {},
                                       int tempoLimiteMs = 30000);

} // namespace tef
