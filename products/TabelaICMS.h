#pragma once
// The interstate ICMS rate table (TABELA_ICMS): one row per origin state, one rate column per
// destination state. The screen lists it by the beginning of the origin and edits rates in place.

#include "core/data/ColunasIcms.h"
#include "platform/db/Database.h"

#include <QStringList>
#include <QVector>
#include <optional>

namespace produtos {

struct LinhaICMS {
    QString origem;
    QVector<std::optional<db::Decimal>> aliquotas; // in icms::UFsDaTabela() order; empty = no rate
};

// Rows whose ORIGEM begins with `busca` (upper case), ordered by ORIGEM.
QVector<LinhaICMS> ListarTabelaICMS(db::Connection &c, const QString &busca);
// Writes one rate and commits it. Throws std::invalid_argument for a state that is not one of
// the 27; database errors reach the caller.
void GravarAliquotaICMS(db::Connection &c, const QString &origem, const QString &ufDestino,
                        const std::optional<db::Decimal> &aliquota);

} // namespace produtos
