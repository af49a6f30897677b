#pragma once
// Reading SQL text as the engine reads it: quoted text and comments. Shared by the access
// layer and the migration engine.

#include <QString>

namespace db {

// End (one past) of the quoted text ('...' or "...", a doubled quote standing inside), the
// "--" comment (up to the line break, not included) or the "/* */" comment that starts at i;
// -1 when none starts there. One left open runs to the end of the text.
inline int endOfQuotedOrComment(QStringView sql, int i)
{
    const int n = int(sql.size());
    const QChar c = sql[i];
    const QChar next = i + 1 < n ? sql[i + 1] : QChar();
    if (c == u'\'' || c == u'"') {
        int j = i + 1;
        while (j < n) {
            if (sql[j] == c) {
                if (j + 1 < n && sql[j + 1] == c) { j += 2; continue; }
                ++j;
                break;
            }
            ++j;
        }
        return j;
    }
    if (c == u'-' && next == u'-') {
        const int j = int(sql.indexOf(u'\n', i));
        return j < 0 ? n : j;
    }
    if (c == u'/' && next == u'*') {
        const int j = int(sql.indexOf(QLatin1String("*/"), i + 2));
        return j < 0 ? n : j + 2;
    }
    return -1;
}

} // namespace db
