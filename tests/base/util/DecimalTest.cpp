/*
 * Pins down how the decimal type parses, calculates, rounds, compares and prints, through tables
 * of cases and single expectations. Values mostly enter as text through the D helper and leave
 * through toString, so the scale and trailing zeros are checked along with the amount. Mantissa
 * and scale are read directly where the stored form matters, and int64 extremes are built from a
 * mantissa and a scale. The tests share no state, so their order does not matter.
 */
#include "platform/db/Decimal.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <utility>

using db::Decimal;
using R = Decimal::Rounding;

namespace {
// fromString throws on text that cannot be parsed, so a mistyped literal fails its test instead of
// passing as zero.
Decimal D(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }
} // namespace

TEST(Decimal, ParsesAcceptedForms)
{
    struct Case { const char *text; std::int64_t mantissa; int scale; };
    // The mantissa is the number without its separator and the scale counts the digits after it:
    // "1,50" gives 150 at scale 2, trailing zero kept. A comma serves as well as a point, outer
    // spaces are dropped, and both ends of int64 still fit.
    const Case cases[] = {
        {"123", 123, 0},        {"-1.50", -150, 2},     {"1,50", 150, 2},   {"+3.0", 30, 1},
        {" 2 ", 2, 0},          {".5", 5, 1},           {"0.05", 5, 2},     {"-0.001", -1, 3},
        {"12345678901234.5678", 123456789012345678LL, 4},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), 0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), 0},
    };
    for (const auto &c : cases) {
        auto d = Decimal::parse(QString::fromLatin1(c.text));
        // Has to be fatal, because d is dereferenced just below.
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(d->mantissa(), c.mantissa) << c.text;
        EXPECT_EQ(d->scale(), c.scale) << c.text;
    }
    // Refused are texts without digits, a second separator or sign, exponents, trailing letters,
    // and the int64 maximum plus one.
    for (const char *bad : {"", " ", "-", "abc", "1.2.3", "1.234,56", "1e5", "12a", "9223372036854775808", "--1"})
        EXPECT_FALSE(Decimal::parse(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_THROW(Decimal::fromString(QStringLiteral("x")), std::invalid_argument);
}

TEST(Decimal, ArithmeticIsExactAcrossScales)
{
    EXPECT_EQ((D("0.1") + D("0.2")).toString(), "0.3");
    EXPECT_EQ((D("1.5") + D("2.25")).toString(), "3.75");
    EXPECT_EQ((D("1") - D("0.01")).toString(), "0.99");
    // The result keeps the operands' scale of 1, so zero prints as 0.0.
    EXPECT_EQ((D("-2.5") - D("-2.5")).toString(), "0.0");
    EXPECT_EQ((D("1.25") * D("3.5")).toString(), "4.375");
    EXPECT_EQ((D("12345678901234.5678") + D("0.0001")).toString(), "12345678901234.5679");
    // Scale of a product capped at 18 digits, rounded half away from zero.
    const Decimal p = D("0.000000001") * D("0.0000000015");
    // Scales 9 and 10 give an exact product of 15 at scale 19. Dropping one digit leaves 1.5,
    // which rounds to 2.
    EXPECT_EQ(p.scale(), 18);
    EXPECT_EQ(p.mantissa(), 2);
}

TEST(Decimal, OverflowThrowsInsteadOfWrapping)
{
    const Decimal max(std::numeric_limits<std::int64_t>::max(), 0);
    EXPECT_THROW(max + Decimal(1, 0), std::overflow_error);
    // -max is the int64 minimum plus one, so subtracting 1 would still fit and 2 is the first
    // whole amount that does not.
    EXPECT_THROW(-max - Decimal(2, 0), std::overflow_error);
    EXPECT_THROW(max * Decimal(2, 0), std::overflow_error);
    EXPECT_THROW(D("92233720368547758.07") + D("0.001"), std::overflow_error); // rescale overflows
    // 10 at scale 18 needs a mantissa of 10^19, above the limit of about 9.22 x 10^18.
    EXPECT_THROW(Decimal(10, 0).rescaled(18), std::overflow_error);
    // The quotient is 10^10, which at scale 10 would need a mantissa of 10^20.
    EXPECT_THROW(D("1").divided(D("0.0000000001"), 10), std::overflow_error);
    EXPECT_THROW(D("1").divided(D("0"), 2), std::domain_error);
}

TEST(Decimal, RoundingModes)
{
    struct Case { const char *value; int decimals; R mode; const char *expected; };
    // HalfEven looks at the last kept digit only on an exact tie: 2.345 stays at 2.34, 2.355 goes
    // to 2.36, but 2.3451 is past the middle and goes up. Asking for more decimals than the value
    // has pads it with zeros.
    const Case cases[] = {
        {"2.345", 2, R::HalfAwayFromZero, "2.35"}, {"-2.345", 2, R::HalfAwayFromZero, "-2.35"},
        {"2.344", 2, R::HalfAwayFromZero, "2.34"},
        // ABNT NBR 5891
        {"2.345", 2, R::HalfEven, "2.34"},  {"2.355", 2, R::HalfEven, "2.36"},
        {"2.3451", 2, R::HalfEven, "2.35"}, {"-2.345", 2, R::HalfEven, "-2.34"},
        {"2.3449", 2, R::HalfEven, "2.34"}, {"0.5", 0, R::HalfEven, "0"}, {"1.5", 0, R::HalfEven, "2"},
        {"2.349", 2, R::TowardZero, "2.34"}, {"-2.349", 2, R::TowardZero, "-2.34"},
        {"1.5", 3, R::HalfEven, "1.500"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(D(c.value).rounded(c.decimals, c.mode).toString(), c.expected) << c.value << " " << int(c.mode);
}

TEST(Decimal, Division)
{
    struct Case { const char *a; const char *b; int scale; R mode; const char *expected; };
    // 1/8 is exactly 0.125, a tie, so the mode decides between 0.12 and 0.13. 7/-2 is -3.5 and
    // goes to the even -4.
    const Case cases[] = {
        {"10", "3", 2, R::HalfAwayFromZero, "3.33"},   {"20", "3", 2, R::HalfAwayFromZero, "6.67"},
        {"-20", "3", 2, R::HalfAwayFromZero, "-6.67"}, {"1", "8", 2, R::HalfEven, "0.12"},
        {"3", "8", 2, R::HalfEven, "0.38"},            {"1", "8", 2, R::HalfAwayFromZero, "0.13"},
        {"100.00", "0.25", 0, R::HalfEven, "400"},     {"2", "3", 4, R::TowardZero, "0.6666"},
        {"123.456", "1000", 2, R::HalfAwayFromZero, "0.12"}, {"7", "-2", 0, R::HalfEven, "-4"},
        {"1", "3", 18, R::HalfAwayFromZero, "0.333333333333333333"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(D(c.a).divided(D(c.b), c.scale, c.mode).toString(), c.expected) << c.a << "/" << c.b;
}

TEST(Decimal, ComparesValuesNotRepresentations)
{
    EXPECT_EQ(D("1.50"), D("1.5"));
    EXPECT_LT(D("1.499"), D("1.5"));
    EXPECT_GT(D("-1"), D("-1.01"));
    EXPECT_EQ(D("0.00"), Decimal());
    // Bringing the minimum to scale 18 does not fit 64 bits, yet comparing must give an answer and
    // not overflow.
    EXPECT_LT(Decimal(std::numeric_limits<std::int64_t>::min(), 0), Decimal(1, 18));
    EXPECT_EQ(D("2.500").normalized().toString(), "2.5");
    EXPECT_EQ(D("3.00").normalized().toString(), "3");
}

TEST(Decimal, Text)
{
    EXPECT_EQ(D("1234567.891").toString(2), "1234567.89");
    EXPECT_EQ(D("1234567.895").toBrazilian(), "1.234.567,90");
    EXPECT_EQ(D("-1234.5").toBrazilian(2), "-1.234,50");
    EXPECT_EQ(D("999").toBrazilian(0), "999");
    EXPECT_EQ(D("0.5").toBrazilian(3), "0,500");
    EXPECT_EQ(D("-0.5").toBrazilian(2), "-0,50");
    // A negative value that rounds to zero loses its sign.
    EXPECT_EQ(D("-0.001").toBrazilian(2), "0,00");
    EXPECT_EQ(D("-1234567").toBrazilian(0), "-1.234.567");
    EXPECT_EQ(D("100000").toBrazilian(2), "100.000,00");
    EXPECT_EQ(D("0.0000001").toBrazilian(7), "0,0000001");
    // The int64 minimum has no positive counterpart in 64 bits, so its magnitude needs care when
    // the digits are written.
    EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min(), 2).toBrazilian(2), "-92.233.720.368.547.758,08");
    // two decimals as the items' summaries write them: rounded half away, signed, at the widest mantissas
    const std::pair<Decimal, const char *> centavos[] = {
        {D("0"), "0,00"}, {D("0.004"), "0,00"}, {D("0.005"), "0,01"}, {D("-0.005"), "-0,01"}, {D("-0.004"), "0,00"},
        {D("1.5"), "1,50"}, {D("999.999"), "1.000,00"}, {D("1000"), "1.000,00"}, {D("-1234567.891"), "-1.234.567,89"},
        {D("12.3456"), "12,35"}, {Decimal(std::numeric_limits<std::int64_t>::max(), 2), "92.233.720.368.547.758,07"}};
    for (const auto &[v, texto] : centavos)
        EXPECT_EQ(v.toBrazilian(2), texto) << v.toString().toStdString();
    // Going from scale 0 to two decimals multiplies the mantissa by 100, which overflows. The
    // extreme values above are already at scale 2 and need no such step.
    EXPECT_THROW(Decimal(std::numeric_limits<std::int64_t>::min() + 1, 0).toBrazilian(2), std::overflow_error);
    QString texto = QStringLiteral("x");
    // Appends to the text already there. 1.25 at one decimal is a tie and becomes 1,3.
    D("1.25").appendBrazilian(texto, 1);
    EXPECT_EQ(texto, "x1,3");
    EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min(), 2).toString(), "-92233720368547758.08");
    EXPECT_EQ(Decimal(7, 3).toString(), "0.007");
    EXPECT_DOUBLE_EQ(D("12.25").toDouble(), 12.25);
}

TEST(Decimal, TravelsInQVariant)
{
    const QVariant v = QVariant::fromValue(D("10.25"));
    EXPECT_EQ(v.value<Decimal>(), D("10.25"));
    EXPECT_EQ(v.toString(), "10.25");
    // Variants compare by the value inside: 1025 at scale 2 equals 10250 at scale 3.
    EXPECT_EQ(v, QVariant::fromValue(D("10.250")));
}
