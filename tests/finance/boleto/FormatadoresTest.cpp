// The slip module's formatters, typing masks and search conditions.
#include "finance/boleto/Formatadores.h"

#include <gtest/gtest.h>

#include <functional>

using namespace financeiro::boleto;

// Pins the exact text that the formatters, the typing masks and the SQL condition list return,
// with no database or fixture. One table drives the functions that take a single text, and the
// calls with more arguments follow it. Odd results for short or overlong input are expected values
// too, so a change to a mask shows up here.
TEST(Formatadores, Tabela)
{
    struct Caso {
        std::function<QString(const QString &)> f;
        const char *entrada, *saida;
    };
    // The length picks the shape: 10 or 11 digits get an area code in brackets, 8 split as 4-4,
    // and "123" still gets its dash.
    const auto tel = [](const QString &t) { return FormatarTelefone(t); };
    // 11 digits take the CPF shape and 14 the CNPJ one; "12ab" is upper-cased and padded with
    // spaces.
    const auto doc = [](const QString &t) { return FormatarCPFCNPJ(t); };
    const auto docto = [](const QString &t) { return FormatarDocumento(t); };
    // While typing, "12" stays bare and the dot comes with the third digit, but the dash is added
    // as soon as twelve digits are in.
    const auto cnpj = [](const QString &t) { return MascararCNPJDigitado(t); };
    // Unlike the CNPJ mask, the first dot follows the third digit at once: "123" gives "123.".
    const auto cpf = [](const QString &t) { return MascararCPFDigitado(t); };
    const Caso casos[] = {
        {tel, "1234567", "123-4567"},
        {tel, "33334444", "3333-4444"},
        {tel, "(48) 3333-4444", "(48)3333-4444"},
        {tel, "48999998888", "(48)99999-8888"},
        {tel, "123", "123-"},
        {tel, "123456", "12345-6"},
        {doc, "123.456.789-09", "123.456.789-09"},
        {doc, "12345678000190", "12.345.678/0001-90"},
        {doc, "123456789012345", "123.456.789/0123-45"},
        {doc, "12ab", "12AB          "},
        {docto, "88000100", "88000-100"},
        {docto, "12345678909", "123.456.789-09"},
        {docto, "12345678000190", "12.345.678/0001-90"},
        {docto, "1234", "1234    "},
        {[](const QString &t) { return FormatarCNAE(t); }, "4711302", "4711-3/02"},
        {[](const QString &t) { return FormatarCEST(t); }, "0300100", "03.001.00"},
        {[](const QString &t) { return FormatarNCM(t); }, "8471300", "84.71.30.0"},
        {[](const QString &t) { return FormatarNCM(t); }, "84713012", "84.71.30.1.2"},
        {cnpj, "12", "12"},
        {cnpj, "123", "12.3"},
        {cnpj, "12345", "12.345"},
        {cnpj, "123456", "12.345.6"},
        {cnpj, "123456789", "12.345.678/9"},
        {cnpj, "123456789012", "12.345.678/9012-"},
        {cnpj, "12345678000190", "12.345.678/0001-90"},
        {cpf, "123", "123."},
        {cpf, "1234567", "123.456.7"},
        {cpf, "12345678909", "123.456.789-09"},
        {[](const QString &t) { return MascararCEPDigitado(t); }, "880001", "88000-1"},
        {[](const QString &t) { return MascararCEPDigitado(t); }, "88000", "88000"},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(c.f(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.saida)) << c.entrada;

    // The state chooses the mask: nine digits for SC, twelve for SP.
    EXPECT_EQ(FormatarInscricaoEstadual("251234567", "SC"), "251.234.567");
    EXPECT_EQ(FormatarInscricaoEstadual("110042490114", "SP"), "110.042.490.114");
    EXPECT_EQ(FormatarInscricaoEstadual("12345", "RJ"), "12.345.-");  // separators still copied once the number ends
    EXPECT_EQ(FormatarInscricaoEstadual("ISENTO", ""), "ISEN");
    // Cuts as well as fills: longer text keeps its first four characters, shorter text is filled
    // on the right.
    EXPECT_EQ(CompletarTexto("ABCDEF", u'0', 4), "ABCD");
    EXPECT_EQ(CompletarTexto("AB", u'0', 4), "AB00");
}

TEST(ParametrosSelecao, BrancosIgnoradosECondicaoSQL)
{
    TParametrosSelecao p;
    EXPECT_EQ(p.GetCondicaoSQL("SELECT 1 FROM X"), "SELECT 1 FROM X");
    EXPECT_EQ(p.Add("A = 1"), 0);
    // A blank condition is not stored; the result is the unchanged count, 1, whereas a stored one
    // returned its index, 0.
    EXPECT_EQ(p.Add("   "), 1);
    EXPECT_EQ(p.Add(""), 1);
    p.Add("B = :B");
    EXPECT_EQ(p.Count(), 2);
    // Even the first condition starts with AND, so the SQL in front needs a WHERE of its own.
    EXPECT_EQ(p.GetCondicaoSQL(), "\n AND A = 1\n AND B = :B");
}
