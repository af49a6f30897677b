#pragma once
// Every writer of payment rows of a method (the sale closing, receivables, payables) holds the
// method's FORMA_PAGAMENTO row in its own transaction first: the register's deletion, which
// locks the same row before it checks where the method is used, then either waits for the
// writer and sees its rows, or finishes before the writer reads the method.

namespace db { class Connection; class Transaction; }

// SELECT ... WITH LOCK of the method's row on `tx` (null: the shared transaction). Nothing for
// a code below 1.
void TravarFormaPagamento(db::Connection &c, db::Transaction *tx, int forma);
