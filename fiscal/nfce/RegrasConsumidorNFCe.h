#pragma once
// Above a total that depends on the issuing company's state, the consumer of an NFC-e must be
// identified by CPF or CNPJ. Pure: no database, no state.

#include "platform/db/Decimal.h"

#include <QString>

db::Decimal LimiteIdentificacaoConsumidor(const QString &uf);
// True when the total is strictly above the state's limit.
bool ExigeIdentificacaoConsumidor(const QString &uf, const db::Decimal &total);
