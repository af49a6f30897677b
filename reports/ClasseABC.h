#pragma once
// The ABC class of a ranked item (ranked by value, highest first): from the cumulative share of
// the total up to and including the item, in percent. Up to 80 % is A, up to 95 % B, above C;
// the first item is always A (an item that alone makes most of the value is the head of the
// curve), and a zero total (share 0) gives A.
#include "platform/db/Decimal.h"

#include <QChar>

namespace relatorios {

inline QChar ClasseABC(const db::Decimal &percentualAcumulado, bool primeiro)
{
    if (primeiro || percentualAcumulado <= db::Decimal::fromInt(80))
        return QLatin1Char('A');
    if (percentualAcumulado <= db::Decimal::fromInt(95))
        return QLatin1Char('B');
    return QLatin1Char('C');
}

} // namespace relatorios
