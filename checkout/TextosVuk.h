#pragma once

#include <QString>

// What the checkout's rule files share: the context of their log lines and the text of a UTF-8
// literal (one definition, so that the files can be compiled together).
namespace vuk {

inline const QString VUK = QStringLiteral("VUK");

inline QString S(const char *s)
{
    return QString::fromUtf8(s);
}

} // namespace vuk
