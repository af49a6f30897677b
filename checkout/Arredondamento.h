#pragma once
// The one rounding of the checkout's amounts: ABNT NBR 5891 (a discarded part above half goes
// up, below half goes down, exactly half leaves the kept digit even).

#include "platform/db/Decimal.h"

namespace vuk {

inline db::Decimal RoundABNT(const db::Decimal &valor, int casas = 2)
{
    return valor.rounded(casas, db::Decimal::Rounding::HalfEven);
}

} // namespace vuk
