#pragma once
// The cash book CAIXA as the data module writes it: the rules of a CAIXA row posted through
// a dataset (date of entry, code, the counterpart row of a transfer between accounts) and the
// counterpart itself.
//
// A transfer is one row posted in the account the money leaves (FKCONTA, SAIDA) naming the
// account it goes to (FK_CONTA1), with TRANSFERENCIA not 0. Its counterpart is written in the
// destination account with the amounts on the other side. Both rows carry in TRANSFERENCIA
// the code of the posted row, so each finds the other; editing either one changes the other
// in place, never writing a second counterpart.

#include "platform/db/DataSet.h"

class TDados;

namespace livrocaixa {

// Rules of CAIXA rows (and the code of PESSOA_CONTA rows) posted through datasets on that
// connection.
void RegistrarRegras(db::Regras &regras, TDados &dados);

// After a transfer row was written (in the transaction `tx`, null for the shared one): writes
// or updates its counterpart. `linha` holds the posted row's columns by name. Returns the
// counterpart's code (0 when the row is not a transfer). Nothing is committed here.
int GravarContrapartida(TDados &dados, db::Transaction *tx, const QVariantHash &linha);

} // namespace livrocaixa
