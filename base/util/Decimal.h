#pragma once
// Exact decimal numbers for money and quantities.
//
// A value is an integer mantissa and a scale (number of digits after the point),
// the same representation Firebird uses for NUMERIC/DECIMAL. Arithmetic never
// goes through binary floating point.

#include <QMetaType>
#include <QString>
#include <compare>
#include <cstdint>
#include <optional>

namespace db {

class Decimal {
public:
    enum class Rounding {
        HalfAwayFromZero,  // 2.345 -> 2.35, -2.345 -> -2.35 (the data module's TBRound)
        HalfEven,          // ABNT NBR 5891: 2.345 -> 2.34, 2.355 -> 2.36, 2.3451 -> 2.35
        TowardZero,        // truncation
    };

    constexpr Decimal() = default;
    constexpr Decimal(std::int64_t mantissa, int scale) : m_(mantissa), s_(scale) {}
    static constexpr Decimal fromInt(std::int64_t v) { return Decimal(v, 0); }

    // Parses "123", "-1.50", "1,50" (comma accepted as the point), "+3.0", " 2 ".
    // Thousand separators are not accepted. Empty or garbage: nullopt.
    static std::optional<Decimal> parse(const QString &text);
    // Like parse, but throws std::invalid_argument on bad text.
    static Decimal fromString(const QString &text);

    std::int64_t mantissa() const { return m_; }
    int scale() const { return s_; }

    // Same value expressed with another scale; rounds when the scale shrinks.
    Decimal rescaled(int scale, Rounding r = Rounding::HalfAwayFromZero) const;
    Decimal rounded(int decimals, Rounding r = Rounding::HalfAwayFromZero) const { return rescaled(decimals, r); }
    // Removes trailing zeros of the fraction (1.500 -> 1.5, 2.00 -> 2).
    Decimal normalized() const;

    bool isZero() const { return m_ == 0; }
    bool isNegative() const { return m_ < 0; }
    Decimal abs() const { return m_ < 0 ? Decimal(-m_, s_) : *this; }

    Decimal operator-() const { return Decimal(-m_, s_); }
    // Exact; the result scale is max(scale) for +/- and the sum of scales for *
    // (reduced by rounding half away from zero when it would pass 18 digits of scale).
    // Overflow of 64 bits throws std::overflow_error.
    friend Decimal operator+(const Decimal &a, const Decimal &b);
    friend Decimal operator-(const Decimal &a, const Decimal &b);
    friend Decimal operator*(const Decimal &a, const Decimal &b);
    Decimal &operator+=(const Decimal &o) { return *this = *this + o; }
    Decimal &operator-=(const Decimal &o) { return *this = *this - o; }
    Decimal &operator*=(const Decimal &o) { return *this = *this * o; }
    // Division with an explicit result scale and rounding; division by zero throws std::domain_error.
    Decimal divided(const Decimal &by, int scale, Rounding r = Rounding::HalfAwayFromZero) const;

    friend bool operator==(const Decimal &a, const Decimal &b);
    friend std::strong_ordering operator<=>(const Decimal &a, const Decimal &b);

    // "1234.50" with exactly scale() decimals, '.' as the point, '-' for negatives.
    QString toString() const;
    // Fixed number of decimals (rounded half away from zero).
    QString toString(int decimals) const;
    // Brazilian display: "1.234,50" with the given decimals.
    QString toBrazilian(int decimals = 2) const;
    // The same display appended to `out` (a text built of many amounts grows in place).
    void appendBrazilian(QString &out, int decimals = 2) const;
    // For display and charts only; never feed the result back into money.
    double toDouble() const;

private:
    std::int64_t m_ = 0;
    int s_ = 0;
};

} // namespace db

Q_DECLARE_METATYPE(db::Decimal)
