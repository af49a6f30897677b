#pragma once
// The checkout's pauses (typing, phone search) are measured on a clock tests can replace: the
// given one when set, else milliseconds of the program's own monotonic clock.

#include <QElapsedTimer>
#include <functional>

namespace vuk {

inline qint64 MilissegundosAgora(const std::function<qint64()> &relogio)
{
    if (relogio)
        return relogio();
    static QElapsedTimer t;
    if (!t.isValid())
        t.start();
    return t.elapsed();
}

} // namespace vuk
