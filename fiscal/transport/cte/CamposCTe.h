#pragma once
// Small readers and cleaners the CT-e modules (road and transport service) share.

#include "platform/db/Database.h"

#include <QString>

namespace cte {

// Only the digits of the text.
inline QString SoDigitosCTe(const QString &s)
{
    QString r;
    for (const QChar ch : s)
        if (ch.isDigit())
            r += ch;
    return r;
}

// The text in capitals with only its digits and letters A to Z.
inline QString LetrasEDigitosCTe(const QString &s)
{
    QString r;
    for (const QChar ch : s.toUpper())
        if (ch.isDigit() || (ch >= u'A' && ch <= u'Z'))
            r += ch;
    return r;
}

// A decimal column of the row, zero when null.
inline db::Decimal DecimalCTe(const db::Query &q, const char *campo)
{
    const db::Field f = q.field(QLatin1String(campo));
    return f.isNull() ? db::Decimal() : f.asDecimal();
}

// A text column of the row without its outer blanks.
inline QString TextoCTe(const db::Query &q, const char *campo) { return q.field(QLatin1String(campo)).asString().trimmed(); }

} // namespace cte
