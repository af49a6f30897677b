#pragma once
// The facts a product's screens show beside its register (the product form's header and the
// manual movement's product card): one computation for both.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace fatos_produto {

// How long the product has been in stock: the whole days since its last purchase, or since it
// was registered when it was never bought; empty when neither date is known.
QString TempoEmEstoque(const QDate &cadastro, const QDate &ultimaCompra, const QDate &hoje = QDate::currentDate());
// The whole days since a date, as the screens write them ("3 dia(s)"); empty without a date.
QString DiasDesde(const QDate &data, const QDate &hoje = QDate::currentDate());
// The profit percentage the register keeps (PRODUTO.MARGEM, over the final cost), with 2
// decimals; empty when the product has none.
QString Margem(const QVariant &margem);

} // namespace fatos_produto
