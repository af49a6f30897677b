#pragma once
// The one rounding of the checkout's amounts: ABNT NBR 5891 (a discarded part above half goes
// up, below half goes down, exactly half leaves the kept digit even).

#include "platform/db/Decimal.h"

#include <QString>

namespace vuk {

inline db::Decimal RoundABNT(const db::Decimal &valor, int casas = 2)
{
    return valor.rounded(casas, db::Decimal::Rounding::HalfEven);
}

// An amount or quantity typed at the checkout ("1.234,5" or "2,5"; the dot only groups
// thousands); `padrao` when the text does not read as a number.
inline db::Decimal LerDecimal(const QString &texto, const db::Decimal &padrao)
{
    QString t = texto.trimmed();
    t.remove(QLatin1Char('.'));
    const auto d = db::Decimal::parse(t);
    return d ? *d : padrao;
}

} // namespace vuk
