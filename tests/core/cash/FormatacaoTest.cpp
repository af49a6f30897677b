// Rounding, truncation, overdue days, GS1 check digit, document and phone formats, and the
// split of a kit's amounts.
#include "core/data/Formatacao.h"

#include <gtest/gtest.h>

using namespace formatacao;
using db::Decimal;

namespace {
// Checks the pure formatting and arithmetic helpers, which need no database. Expected amounts are
// built from text, so a half such as 2.675 is exact and the rounding cases test the rule and not a
// binary approximation. The cases cover rounding, overdue days, check digits, document and phone
// layouts, the split of a kit's value and the reading of typed money, with the refused input
// beside the accepted.
Decimal DFormatacao(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }
}

TEST(Formatacao, ArredondamentoETruncamento)
{
    // Halves go away from zero: 2.675 becomes 2.68 and -2.5 becomes -3.
    EXPECT_EQ(DFormatacao("2.68"), TBRound(DFormatacao("2.675"), 2));
    EXPECT_EQ(DFormatacao("-3"), TBRound(DFormatacao("-2.5"), 0));
    EXPECT_EQ(DFormatacao("1.01"), TBRound(DFormatacao("1.005"), 2));
    // sale lines: halves to even
    EXPECT_EQ(DFormatacao("2.34"), ArredondaNBR5891(DFormatacao("2.345")));
    // 2.355 goes up to the even 2.36, while 2.345 above goes down to 2.34. In 2.3451 the rest is
    // more than a half, so it rounds up.
    EXPECT_EQ(DFormatacao("2.36"), ArredondaNBR5891(DFormatacao("2.355")));
    EXPECT_EQ(DFormatacao("2.35"), ArredondaNBR5891(DFormatacao("2.3451")));

    EXPECT_EQ(DFormatacao("1.23"), Truncar(DFormatacao("1.239"), 2));
    EXPECT_EQ(DFormatacao("-1.239"), Truncar(DFormatacao("-1.2399"), 3));
    // Asking for 7 decimals gives the same result as asking for 2.
    EXPECT_EQ(DFormatacao("1.23"), Truncar(DFormatacao("1.239"), 7));
    EXPECT_EQ(DFormatacao("1.2"), Truncar(DFormatacao("1.29"), 1));
}

TEST(Formatacao, DiasAtrasoContaDoVencimento)
{
    // Two days late is within the 3 days of tolerance, so the delay is 0.
    EXPECT_EQ(0, DiasAtraso(QDate(2026, 5, 8), QDate(2026, 5, 10), 3));
    // Past the tolerance the count starts at the due date: 4 days, not 1.
    EXPECT_EQ(4, DiasAtraso(QDate(2026, 5, 8), QDate(2026, 5, 12), 3));
    EXPECT_EQ(0, DiasAtraso(QDate(2026, 5, 8), QDate(2026, 5, 8), 0));
    // With 10 as the limit, a gap of 8 minutes already gives true and one of 7 does not.
    EXPECT_TRUE(VerificarDiferencaTempo(QDateTime(QDate(2026, 1, 1), QTime(10, 0)), QDateTime(QDate(2026, 1, 1), QTime(10, 8)), 10));
    EXPECT_FALSE(VerificarDiferencaTempo(QDateTime(QDate(2026, 1, 1), QTime(10, 0)), QDateTime(QDate(2026, 1, 1), QTime(10, 7)), 10));
    // Blanks around the group are ignored; an unknown group falls back to 1 July 2026.
    EXPECT_EQ(QDate(2026, 1, 5), DataVigenciaGrupoVincPag(QStringLiteral(" 1 ")));
    EXPECT_EQ(QDate(2026, 7, 1), DataVigenciaGrupoVincPag(QStringLiteral("x")));
}

TEST(Formatacao, ValidaGTIN)
{
    // In 7890000000017 the digits before the last, weighted 3 and 1 from the right, add up to 43,
    // and 7 completes 50. Blanks, letters and the empty text are refused.
    const struct { const char *codigo; bool valido; } casos[] = {
        {"7890000000017", true}, {"7890000000018", false}, {"12345670", true}, {"17890000000014", true},
        {"789000000001", false}, {"", false}, {"789000000 017", false}, {"78900000000A7", false}, {"123456789", false},
    };
    for (const auto &c : casos)
        EXPECT_EQ(c.valido, ValidaGTIN(QString::fromLatin1(c.codigo))) << c.codigo;
}

TEST(Formatacao, TextosEDocumentos)
{
    EXPECT_EQ(QStringLiteral("123.456.789-01"), FormataCPFCNPJ(QStringLiteral("12345678901")));
    EXPECT_EQ(QStringLiteral("12.345.678/0001-90"), FormataCPFCNPJ(QStringLiteral("12345678000190")));
    // With 13 digits it is neither a CPF nor a CNPJ, and the result is empty.
    EXPECT_EQ(QString(), FormataCPFCNPJ(QStringLiteral("1234567800019")));
    EXPECT_EQ(QStringLiteral("(48) 3333-4444"), FormataFoneContato(QStringLiteral("4833334444")));
    EXPECT_EQ(QStringLiteral("(48) 99999-8888"), FormataFoneContato(QStringLiteral("48 99999 8888")));
    EXPECT_EQ(QStringLiteral("3333-4444"), FormataFoneContato(QStringLiteral("33334444")));
    // A number of unknown length comes back trimmed but otherwise as typed.
    EXPECT_EQ(QStringLiteral("123"), FormataFoneContato(QStringLiteral(" 123 ")));
    EXPECT_EQ(QStringLiteral("12345678000190"), LimpaString(QStringLiteral("12.345.678/0001-90")));
    // Empty text counts as all digits but not as letters, so callers must check for empty
    // themselves.
    EXPECT_TRUE(EhSoNumero(QString()));
    EXPECT_FALSE(EhLetra(QString()));
    // Accented letters are not accepted.
    EXPECT_FALSE(EhLetra(QStringLiteral("AÇÃO")));
    EXPECT_TRUE(EhLetra(QStringLiteral("acao")));
    EXPECT_EQ(QStringLiteral("  ab"), Alinha(QStringLiteral("ab"), 4, true));
    EXPECT_EQ(QStringLiteral("ab  "), Alinha(QStringLiteral("ab"), 4, false));
    // Text longer than the width is returned whole, not cut.
    EXPECT_EQ(QStringLiteral("abcdef"), Alinha(QStringLiteral("abcdef"), 4, true));
}

TEST(Formatacao, KitDivideEUltimoFicaComOResto)
{
    std::vector<TComponenteKit> tres = {{1, DFormatacao("1"), DFormatacao("1")}, {2, DFormatacao("1"), DFormatacao("1")}, {3, DFormatacao("1"), DFormatacao("1")}};
    TItensKitFiscal r = DividirKit(tres, DFormatacao("100.00"), DFormatacao("10.00"), DFormatacao("0"));
    ASSERT_EQ(3u, r.size());
    EXPECT_EQ(DFormatacao("33.33"), r[0].VALOR_ITEM);
    EXPECT_EQ(DFormatacao("33.33"), r[1].VALOR_ITEM);
    // The last item takes what is left: 100.00 less 66.66. The discount follows the same rule,
    // 10.00 less 6.66.
    EXPECT_EQ(DFormatacao("33.34"), r[2].VALOR_ITEM);
    EXPECT_EQ(DFormatacao("3.34"), r[2].VDESCONTO);

    // no price and no quantity: equal weights of 1; price of a zero quantity is the value
    std::vector<TComponenteKit> semPeso = {{1, DFormatacao("0"), DFormatacao("0")}, {2, DFormatacao("0"), DFormatacao("0")}};
    r = DividirKit(semPeso, DFormatacao("10.01"), DFormatacao("0"), DFormatacao("0.03"));
    // Half of 10.01 is 5.005, which rounds up to 5.01 and leaves 5.00 for the last. The 0.03
    // splits in the same way into 0.02 and 0.01.
    EXPECT_EQ(DFormatacao("5.01"), r[0].VALOR_ITEM);
    EXPECT_EQ(DFormatacao("5.00"), r[1].VALOR_ITEM);
    EXPECT_EQ(DFormatacao("0.02"), r[0].ACRESCIMO);
    EXPECT_EQ(DFormatacao("0.01"), r[1].ACRESCIMO);
    EXPECT_EQ(r[1].VALOR_ITEM, r[1].PRECO);

    // weights by price x quantity
    std::vector<TComponenteKit> pesos = {{1, DFormatacao("2"), DFormatacao("3.00")}, {2, DFormatacao("1"), DFormatacao("4.00")}};
    r = DividirKit(pesos, DFormatacao("20.00"), DFormatacao("0"), DFormatacao("0"));
    // The weights are 2 x 3.00 = 6 and 1 x 4.00 = 4, so the first gets 6/10 of 20.00. Its unit
    // price is then 12.00 / 2 = 6.
    EXPECT_EQ(DFormatacao("12.00"), r[0].VALOR_ITEM);
    EXPECT_EQ(DFormatacao("6"), r[0].PRECO);
    EXPECT_EQ(DFormatacao("8.00"), r[1].VALOR_ITEM);
    EXPECT_TRUE(DividirKit({}, DFormatacao("1"), DFormatacao("0"), DFormatacao("0")).empty());
}

// Money typed or pasted into a value field: what typing gives and the grouped amounts the fields
// show are read as they are; a pasted "12.50" is 12,50; a third decimal and any text typing could
// not give are refused.
TEST(Formatacao, ValorDigitadoOuColado)
{
    // A single point is read by the digits after it: three make a thousands group, so "1.250" is
    // 1250, and one or two are decimals, so "12.50" is 12.5.
    struct Caso {
        const char *texto;
        const char *valor;  // nullptr: refused
    } casos[] = {
        {"", "0"},           {"  ", "0"},          {"0", "0"},           {"0,00", "0"},
        {"12", "12"},        {"12,5", "12.5"},     {"12,50", "12.5"},    {",5", "0.5"},
        {"12,", "12"},       {"1.250,00", "1250"}, {"1.250", "1250"},    {"1.234.567,89", "1234567.89"},
        {"R$ 7,10", "7.1"},  {" 33,34 ", "33.34"},
        // pasted with a point as the decimal mark
        {"12.50", "12.5"},   {"12.5", "12.5"},     {"0.01", "0.01"},     {"1250.00", "1250"},
        // a third decimal
        {"33,335", nullptr}, {"0,004", nullptr},   {"1.250,001", nullptr},
        // text that typing could not give
        {"12a", nullptr},    {"-5", nullptr},      {"1,2,3", nullptr},   {"1.2.3", nullptr},
        {"12.500.0", nullptr}, {"1.25,00", nullptr}, {"12.", nullptr},   {",", nullptr},
        {"1 000", nullptr},  {"1e3", nullptr},     {"99999999999999999999", nullptr},
    };
    for (const auto &c : casos) {
        const TValorDigitado v = LerValorDigitado(QString::fromLatin1(c.texto));
        if (!c.valor) {
            EXPECT_FALSE(v.valido) << c.texto;
            EXPECT_FALSE(v.mensagem.isEmpty()) << c.texto;
            // A refused text has no value to compare, only a message.
            continue;
        }
        EXPECT_TRUE(v.valido) << c.texto << " " << v.mensagem.toStdString();
        EXPECT_EQ(v.valor, DFormatacao(c.valor)) << c.texto;
        // Decimals compare by value, so the scale is checked apart: "12" must also come back with
        // two decimals.
        EXPECT_EQ(v.valor.scale(), 2) << c.texto;
    }
    EXPECT_TRUE(LerValorDigitado(QStringLiteral("33,335")).mensagem.contains(QStringLiteral("duas casas decimais")));
}
