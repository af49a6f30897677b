#include "base/util/Decimal.h"

#include <QLocale>

#include <iterator>
#include <limits>
#include <stdexcept>

namespace db {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr int kMaxScale = 18;

// 10^n for n in [0, 38] as a 128-bit integer (10^38 < 2^127).
i128 pow10(int n)
{
    static const auto table = [] {
        struct T { i128 v[39]; } t{};
        t.v[0] = 1;
        for (int i = 1; i < 39; ++i)
            t.v[i] = t.v[i - 1] * 10;
        return t;
    }();
    if (n < 0 || n > 38)
        throw std::overflow_error("Decimal: scale out of range");
    return table.v[n];
}

constexpr i128 kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr i128 kI64Min = std::numeric_limits<std::int64_t>::min();

std::int64_t narrow(i128 v)
{
    if (v > kI64Max || v < kI64Min)
        throw std::overflow_error("Decimal: value does not fit in 64 bits");
    return static_cast<std::int64_t>(v);
}

// a * 10^n, false when it does not fit in 128 bits.
bool mulPow10(i128 a, int n, i128 &out)
{
    if (n < 0)
        return false;
    constexpr i128 lim = i128(~u128(0) >> 1) / 10;
    i128 v = a;
    for (int i = 0; i < n; ++i) {
        if (v > lim || v < -lim)
            return false;
        v *= 10;
    }
    out = v;
    return true;
}

u128 magnitude(i128 v) { return v < 0 ? u128(-(v + 1)) + 1 : u128(v); }

// Whether the truncated quotient q (with remainder rem of divisor d) rounds up in magnitude.
bool roundsUp(u128 q, u128 rem, u128 d, Decimal::Rounding r)
{
    if (rem == 0)
        return false;
    const u128 other = d - rem; // rem > d/2  <=>  rem > other, without overflow
    switch (r) {
    case Decimal::Rounding::TowardZero:
        return false;
    case Decimal::Rounding::HalfAwayFromZero:
        return rem >= other;
    case Decimal::Rounding::HalfEven:
        return rem > other || (rem == other && (q & 1));
    }
    return false;
}

// The same over 64 bits, for a divisor above zero (a rescale drops at most 18 digits this way).
std::int64_t divRound64(std::int64_t num, std::uint64_t den, Decimal::Rounding r)
{
    const bool negative = num < 0;
    const std::uint64_t n = negative ? std::uint64_t(-(num + 1)) + 1 : std::uint64_t(num);
    std::uint64_t q = n / den;
    const std::uint64_t rem = n % den;
    if (roundsUp(q, rem, den, r))
        ++q;
    if (q > std::uint64_t(kI64Max) + (negative ? 1 : 0))
        throw std::overflow_error("Decimal: value does not fit in 64 bits");
    return negative ? std::int64_t(0 - q) : std::int64_t(q);
}

// Divides num by den (den != 0) and rounds the quotient with the given mode.
i128 divRound(i128 num, i128 den, Decimal::Rounding r)
{
    const bool negative = (num < 0) != (den < 0);
    const u128 n = magnitude(num);
    const u128 d = magnitude(den);
    u128 q = n / d;
    if (roundsUp(q, n % d, d, r))
        ++q;
    if (q > u128(kI64Max) + 1)
        throw std::overflow_error("Decimal: value does not fit in 64 bits");
    const i128 result = i128(q);
    return negative ? -result : result;
}

// Brings both values to the same scale (the larger), as 128-bit mantissas.
// Returns false if a mantissa does not fit 128 bits (only possible with absurd scales).
bool align(const Decimal &a, const Decimal &b, i128 &ma, i128 &mb, int &scale)
{
    scale = std::max(a.scale(), b.scale());
    return mulPow10(a.mantissa(), scale - a.scale(), ma) && mulPow10(b.mantissa(), scale - b.scale(), mb);
}

const int s_metaTypeId = [] {
    const int id = qRegisterMetaType<db::Decimal>("db::Decimal");
    QMetaType::registerConverter<db::Decimal, QString>([](const db::Decimal &d) { return d.toString(); });
    QMetaType::registerConverter<db::Decimal, double>([](const db::Decimal &d) { return d.toDouble(); });
    return id;
}();

// n / d with `e` more digits, one at a time (the numerator times 10^e never needs more bits than
// U); false when the quotient passes `limit`. A quotient past a tenth of the limit passes it on
// the next digit, so it stops before q * 10 could overflow.
template <class U> bool divisaoLonga(U n, U d, int e, U limit, U &q, U &rem)
{
    q = n / d;
    rem = n % d;
    for (int i = 0; i < e; ++i) {
        if (q > limit / 10)
            return false;
        rem *= 10;
        q = q * 10 + rem / d;
        rem %= d;
        if (q > limit)
            return false;
    }
    return true;
}

} // namespace

std::optional<Decimal> Decimal::parse(const QString &text)
{
    const QString t = text.trimmed();
    int i = 0;
    const int n = t.size();
    bool negative = false;
    if (i < n && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    i128 m = 0;
    int scale = 0;
    int digits = 0;
    bool point = false;
    int pendingZeros = 0; // fraction zeros not yet applied (dropped if they would overflow at the end)
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c == u'.' || c == u',') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int dgt = c.unicode() - u'0';
        ++digits;
        if (point) {
            if (dgt == 0) {
                ++pendingZeros;
                continue;
            }
            for (; pendingZeros > 0; --pendingZeros) {
                m *= 10;
                ++scale;
                if (m > kI64Max + 1 || scale > 38)
                    return std::nullopt;
            }
            ++scale;
        }
        m = m * 10 + dgt;
        if (m > kI64Max + 1 || scale > 38)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    // Trailing fraction zeros keep the written scale when they fit.
    while (pendingZeros > 0 && scale < kMaxScale && m * 10 <= kI64Max + 1) {
        m *= 10;
        ++scale;
        --pendingZeros;
    }
    if (negative)
        m = -m;
    if (m > kI64Max || m < kI64Min || scale > kMaxScale)
        return std::nullopt;
    return Decimal(static_cast<std::int64_t>(m), scale);
}

Decimal Decimal::fromString(const QString &text)
{
    auto d = parse(text);
    if (!d)
        throw std::invalid_argument(("Decimal: invalid number \"" + text.toStdString() + "\""));
    return *d;
}

Decimal Decimal::rescaled(int scale, Rounding r) const
{
    if (scale == s_)
        return *this;
    if (scale > s_) {
        i128 v;
        if (!mulPow10(m_, scale - s_, v))
            throw std::overflow_error("Decimal: value does not fit in 64 bits");
        return Decimal(narrow(v), scale);
    }
    const int drop = s_ - scale;
    if (drop > 38) // every digit is dropped; the value is below half a unit
        return Decimal(0, scale);
    if (m_ == 0)
        return Decimal(0, scale);
    if (drop <= 18)
        return Decimal(divRound64(m_, std::uint64_t(pow10(drop)), r), scale);
    return Decimal(narrow(divRound(m_, pow10(drop), r)), scale);
}

Decimal Decimal::normalized() const
{
    std::int64_t m = m_;
    int s = s_;
    while (s > 0 && m % 10 == 0) {
        m /= 10;
        --s;
    }
    if (m == 0)
        s = 0;
    return Decimal(m, s);
}

Decimal operator+(const Decimal &a, const Decimal &b)
{
    if (a.scale() == b.scale()) {
        std::int64_t m;
        if (__builtin_add_overflow(a.mantissa(), b.mantissa(), &m))
            throw std::overflow_error("Decimal: value does not fit in 64 bits");
        return Decimal(m, a.scale());
    }
    // A zero of the smaller scale adds nothing, not even digits.
    if (b.mantissa() == 0 && b.scale() < a.scale())
        return a;
    if (a.mantissa() == 0 && a.scale() < b.scale())
        return b;
    i128 ma, mb;
    int s;
    if (!align(a, b, ma, mb, s))
        throw std::overflow_error("Decimal: value does not fit in 64 bits");
    return Decimal(narrow(ma + mb), s);
}

Decimal operator-(const Decimal &a, const Decimal &b)
{
    if (a.scale() == b.scale()) {
        std::int64_t m;
        if (__builtin_sub_overflow(a.mantissa(), b.mantissa(), &m))
            throw std::overflow_error("Decimal: value does not fit in 64 bits");
        return Decimal(m, a.scale());
    }
    if (b.mantissa() == 0 && b.scale() < a.scale())
        return a;
    i128 ma, mb;
    int s;
    if (!align(a, b, ma, mb, s))
        throw std::overflow_error("Decimal: value does not fit in 64 bits");
    return Decimal(narrow(ma - mb), s);
}

Decimal operator*(const Decimal &a, const Decimal &b)
{
    const i128 p = i128(a.mantissa()) * i128(b.mantissa()); // |p| < 2^126: never overflows
    int s = a.scale() + b.scale();
    if (s > kMaxScale) {
        const int drop = s - kMaxScale;
        if (drop > 38)
            return Decimal(0, kMaxScale);
        return Decimal(narrow(divRound(p, pow10(drop), Decimal::Rounding::HalfAwayFromZero)), kMaxScale);
    }
    if (s < 0) {
        i128 v;
        if (!mulPow10(p, -s, v))
            throw std::overflow_error("Decimal: value does not fit in 64 bits");
        return Decimal(narrow(v), 0);
    }
    return Decimal(narrow(p), s);
}

Decimal Decimal::divided(const Decimal &by, int scale, Rounding r) const
{
    if (by.m_ == 0)
        throw std::domain_error("Decimal: division by zero");
    // result = (m_ / 10^s_) / (by.m_ / 10^by.s_), with `scale` decimals:
    // mantissa = m_ * 10^(scale + by.s_ - s_) / by.m_
    const int e = scale + by.s_ - s_;
    if (e >= 0) {
        // Long division digit by digit so the numerator never needs more than 128 bits.
        const bool negative = (m_ < 0) != (by.m_ < 0);
        const u128 n = magnitude(m_);
        const u128 d = magnitude(by.m_);
        const u128 limit = u128(kI64Max) + 1;
        u128 q, rem;
        if (d <= u128(~std::uint64_t(0) / 10)) {
            // The same digits over 64 bits: the remainder times ten stays below 2^64.
            std::uint64_t q64, rem64;
            if (!divisaoLonga<std::uint64_t>(std::uint64_t(n), std::uint64_t(d), e, std::uint64_t(limit), q64, rem64))
                throw std::overflow_error("Decimal: value does not fit in 64 bits");
            q = q64, rem = rem64;
        } else if (!divisaoLonga<u128>(n, d, e, limit, q, rem)) {
            throw std::overflow_error("Decimal: value does not fit in 64 bits");
        }
        if (roundsUp(q, rem, d, r))
            ++q;
        const i128 mag = i128(q);
        return Decimal(narrow(negative ? -mag : mag), scale);
    }
    i128 den;
    if (!mulPow10(by.m_, -e, den))
        return Decimal(0, scale);
    return Decimal(narrow(divRound(m_, den, r)), scale);
}

bool operator==(const Decimal &a, const Decimal &b)
{
    return (a <=> b) == std::strong_ordering::equal;
}

std::strong_ordering operator<=>(const Decimal &a, const Decimal &b)
{
    if (a.scale() == b.scale())
        return a.mantissa() <=> b.mantissa();
    // A zero, or values of opposite signs, compare by sign whatever the scales.
    const int sa = (a.mantissa() > 0) - (a.mantissa() < 0);
    const int sb = (b.mantissa() > 0) - (b.mantissa() < 0);
    if (sa != sb || sa == 0)
        return sa <=> sb;
    i128 ma, mb;
    int s;
    if (align(a, b, ma, mb, s))
        return ma <=> mb;
    // One side is too large to scale: the scaled side dominates.
    const bool aScaled = a.scale() < b.scale(); // a's mantissa was multiplied
    // |scaled| is larger than the other in magnitude
    if (aScaled)
        return sa > 0 ? std::strong_ordering::greater : std::strong_ordering::less;
    return sa > 0 ? std::strong_ordering::less : std::strong_ordering::greater;
}

QString Decimal::toString() const
{
    const bool negative = m_ < 0;
    std::uint64_t u = negative ? std::uint64_t(-(m_ + 1)) + 1 : std::uint64_t(m_);
    char buf[64];
    int pos = 63;
    buf[pos] = 0;
    int s = std::max(s_, 0);
    int written = 0;
    do {
        if (written == s && s > 0)
            buf[--pos] = '.';
        buf[--pos] = char('0' + u % 10);
        u /= 10;
        ++written;
    } while (u != 0 || written <= s);
    if (negative)
        buf[--pos] = '-';
    QString out = QString::fromLatin1(buf + pos, 63 - pos);
    if (s_ < 0)
        out += QString(-s_, u'0');
    return out;
}

QString Decimal::toString(int decimals) const
{
    return rescaled(decimals, Rounding::HalfAwayFromZero).toString();
}

QString Decimal::toBrazilian(int decimals) const
{
    QString out;
    appendBrazilian(out, decimals);
    return out;
}

void Decimal::appendBrazilian(QString &out, int decimals) const
{
    const Decimal c = rescaled(decimals, Rounding::HalfAwayFromZero);
    if (decimals < 0 || decimals > 18) {
        // beyond the 64-bit powers of ten: through the plain text
        const QString plain = c.toString();
        const bool negative = plain.startsWith(u'-');
        const int start = negative ? 1 : 0;
        int point = plain.indexOf(u'.');
        if (point < 0)
            point = plain.size();
        if (negative)
            out += u'-';
        const int intDigits = point - start;
        for (int i = 0; i < intDigits; ++i) {
            if (i > 0 && (intDigits - i) % 3 == 0)
                out += u'.';
            out += plain[start + i];
        }
        if (point < plain.size()) {
            out += u',';
            out += QStringView(plain).mid(point + 1);
        }
        return;
    }
    // The digits straight from the mantissa, written from the last one back into a block of the
    // stack and appended at once: exactly `decimals` digits, the comma, then the whole part
    // grouped by thousands (a 0 at least) and the sign.
    const std::int64_t m = c.m_;
    std::uint64_t u = m < 0 ? std::uint64_t(-(m + 1)) + 1 : std::uint64_t(m);
    char16_t b[48];
    char16_t *const fim = b + std::size(b);
    char16_t *p = fim;
    for (int i = 0; i < decimals; ++i, u /= 10)
        *--p = char16_t(u'0' + u % 10);
    if (decimals > 0)
        *--p = u',';
    int n = 0;
    do {
        if (n > 0 && n % 3 == 0)
            *--p = u'.';
        *--p = char16_t(u'0' + u % 10);
        u /= 10;
        ++n;
    } while (u != 0);
    if (m < 0)
        *--p = u'-';
    out.append(reinterpret_cast<const QChar *>(p), fim - p);
}

double Decimal::toDouble() const
{
    if (s_ >= 0 && s_ <= 38)
        return double(static_cast<long double>(m_) / static_cast<long double>(pow10(s_)));
    return toString().toDouble();
}

} // namespace db
