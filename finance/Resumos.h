#pragma once
// The summaries behind the counters of the receivables and payables lists and the cash book's
// balance before the period (tables FIN_RESUMO_TITULOS and CAIXA_RESUMO, written by triggers:
// one row of difference per change of a title or of a cash row). The readers add the rows up
// by key; once many differences have piled up they fold each key's rows into one, in a snapshot
// transaction that gives up on any conflict (another terminal folding at the same moment).

#include "finance/Titulos.h"
#include "platform/db/Decimal.h"

#include <QDate>

namespace db { class Connection; }

namespace financeiro {

// The counters of every card of one company with no other filter (the same figures as
// LerContadores with no person, search or period).
Contadores ContadoresDoResumo(db::Connection &c, Lado lado, int empresa, const QDate &hoje);

// ENTRADA − SAIDA of the cash rows of one company (and account, 0: every one) dated before the
// month that begins on `mes` (a first day of a month), under the card's rows (0 every row,
// 1 rows with an entry above 0, 2 rows with an exit above 0).
db::Decimal SaldoDoResumoCaixa(db::Connection &c, int empresa, int conta, const QDate &mes, int cartao);

// Folds the summary rows of one company into one row per key. False when it gave up (a
// conflict); the summary then stays right, only longer.
bool CompactarResumoTitulos(db::Connection &c, Lado lado, int empresa);
bool CompactarResumoCaixa(db::Connection &c, int empresa);
// The same for the uses of the payment methods in the large tables (FPG_USO_RESUMO), all methods.
bool CompactarResumoUsoFormas(db::Connection &c);
// Folds FPG_USO_RESUMO only once its rows of difference have piled up (more than
// kSobraDoResumo rows beyond its keys), as the other readers decide: the back office's start.
void CompactarResumoUsoFormasSeCresceu(db::Connection &c);
// The same for the cash summary of one company (every one for 0), before a reader that does not
// count its rows itself: the balance report.
void CompactarResumoCaixaSeCresceu(db::Connection &c, int empresa);

// How many more rows than keys the readers allow before they fold.
constexpr qint64 kSobraDoResumo = 2000;

} // namespace financeiro
