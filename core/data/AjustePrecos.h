#pragma once
// The cost and sale-price rules of a product's PRODUTO row, on a transaction the caller owns:
// nothing here commits or rolls back. TDados::AjustaCusto / AjustaPreco run them on the shared
// transaction and commit each one; a purchase being finished runs them on its own transaction.

#include "platform/db/Database.h"

namespace precos {

// The new cost `compra` (PR_CUSTO) and final cost `custo` (PR_CUSTO2; 0: the stored percentage
// over the cost), the previous cost kept, the percentage and markup worked out again.
// false when refused (no product, cost not above 0); a database failure raises.
bool AjustarCusto(db::Connection &c, db::Transaction *tx, int produto, const db::Decimal &compra, const db::Decimal &custo);

// The sale price of a purchase `compra`: the previous price kept, the chosen price `venda`
// (bAjusteCompra, or no markup) or the markup over the final cost, and with bAtualizaCusto the
// cost `preco` too. false when there is no such product; a database failure raises.
bool AjustarPreco(db::Connection &c, db::Transaction *tx, int produto, int compra, const db::Decimal &preco,
                  const db::Decimal &venda, bool bAjusteCompra, bool bAtualizaCusto);

} // namespace precos
