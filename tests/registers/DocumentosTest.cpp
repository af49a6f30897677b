// The document validator as a table: CPF, numeric and alphanumeric CNPJ, and one valid and one
// invalid state registration per state (the valid ones are the states' published examples).
#include "registers/Documentos.h"

#include <gtest/gtest.h>

using namespace documentos;

namespace {
// One state's pair of numbers. The two differ only in the last digit, so a refusal of the second
// shows that the check digit is computed and not just the length or the punctuation.
struct CasoIE {
    const char *uf, *valida, *invalida;
};
const CasoIE kIE[] = {
    {"AC", "01.004.823/001-12", "01.004.823/001-13"}, {"AL", "24.000.004-8", "24.000.004-7"},
    {"AP", "03.012.345-9", "03.012.345-8"},           {"AM", "99.999.999-0", "99.999.999-1"},
    {"BA", "123456-63", "123456-64"},                  {"CE", "06000001-5", "06000001-4"},
    {"DF", "07.300.001.001-09", "07.300.001.001-08"},  {"ES", "99999999-0", "99999999-2"},
    {"GO", "10.987.654-7", "10.987.654-6"},            {"MA", "12.000.038-5", "12.000.038-4"},
    {"MT", "0013000001-9", "0013000001-8"},            {"MS", "28.311.594-7", "28.311.594-6"},
    {"MG", "062.307.904/0081", "062.307.904/0082"},    {"PA", "15-999999-5", "15-999999-4"},
    {"PB", "06000001-5", "06000001-6"},                {"PR", "123.45678-50", "123.45678-51"},
    {"PE", "0321418-40", "0321418-41"},                {"PI", "01234567-9", "01234567-8"},
    {"RJ", "99.999.99-3", "99.999.99-4"},              {"RN", "20.040.040-1", "20.040.040-2"},
    {"RS", "224/3658792", "224/3658793"},              {"RO", "0000000062521-3", "0000000062521-4"},
    {"RR", "24006628-1", "24006628-2"},                {"SC", "251.040.852", "251.040.853"},
    {"SP", "110.042.490.114", "110.042.490.115"},      {"SE", "27123456-3", "27123456-4"},
    {"TO", "29010227836", "29010227835"},
};
} // namespace

TEST(Documentos, UmaInscricaoValidaEUmaInvalidaPorEstado)
{
    // 26 states and the Federal District. This catches a row lost from the table, but not a state
    // listed twice.
    ASSERT_EQ(27u, std::size(kIE));
    for (const auto &c : kIE) {
        const QString uf = QString::fromLatin1(c.uf);
        // An empty string means accepted; any other result is the refusal text for the user.
        EXPECT_EQ(QString(), ValidarIE(QString::fromLatin1(c.valida), uf)) << c.uf;
        const QString recusa = ValidarIE(QString::fromLatin1(c.invalida), uf);
        EXPECT_TRUE(recusa.contains(QStringLiteral("Inscrição Estadual")) && recusa.contains(uf)) << c.uf << recusa.toStdString();
    }
    // older and special forms
    EXPECT_EQ(QString(), ValidarIE(QStringLiteral("1000003-06"), QStringLiteral("BA")));
    // Ten digits here, against nine in the table's RN entry.
    EXPECT_EQ(QString(), ValidarIE(QStringLiteral("20.0.040.040-0"), QStringLiteral("RN")));
    // The leading P is part of this form. A letter elsewhere is still refused, as the last case
    // below shows.
    EXPECT_EQ(QString(), ValidarIE(QStringLiteral("P-01100424.3/002"), QStringLiteral("SP")));
    // The short RO form has nine digits, against fourteen in the table; both end in 62521-3.
    EXPECT_EQ(QString(), ValidarIE(QStringLiteral("101.62521-3"), QStringLiteral("RO")));
    // empty is accepted; an unknown state or letters are refused
    EXPECT_EQ(QString(), ValidarIE(QString(), QStringLiteral("SP")));
    // The message has to blame the state, since without a known one there is no rule to check the
    // number against.
    EXPECT_TRUE(ValidarIE(QStringLiteral("123"), QStringLiteral("XX")).contains(QStringLiteral("UF")));
    EXPECT_FALSE(ValidarIE(QStringLiteral("11004249011A"), QStringLiteral("SP")).isEmpty());
}

// Worked example for 12.ABC.345/01DE-35: A counts as 65 - 48 = 17, B as 18, and so on. The
// weighted sum of the first twelve characters is 459, and 459 mod 11 = 8 gives 11 - 8 = 3. With
// that 3 included the second sum is 424, and 424 mod 11 = 6 gives 5.
TEST(Documentos, CpfECnpjNumericoEAlfanumerico)
{
    struct Caso {
        const char *doc;
        bool cnpj, valido;
    };
    // Repeated digits need a rule of their own: 111.111.111-11 and the all-zero CNPJ both satisfy
    // the check digit arithmetic. The 3X row shows that letters are not allowed among the check
    // digits.
    const Caso casos[] = {
        {"529.982.247-25", false, true}, {"529.982.247-24", false, false}, {"111.111.111-11", false, false},
        {"5299822472", false, false},    {"11.222.333/0001-81", true, true}, {"11.222.333/0001-82", true, false},
        {"00.000.000/0000-00", true, false},
        // the alphanumeric CNPJ: letters count as their character code minus 48
        {"12.ABC.345/01DE-35", true, true}, {"12.ABC.345/01DE-36", true, false}, {"12.abc.345/01de-35", true, true},
        {"12.ABC.345/01DE-3X", true, false},
    };
    for (const auto &c : casos) {
        const QString d = QString::fromLatin1(c.doc);
        const QString r = c.cnpj ? ValidarCNPJ(d) : ValidarCPF(d);
        EXPECT_EQ(c.valido, r.isEmpty()) << c.doc << " " << r.toStdString();
        // The refusal has to open with the name of the document that was checked.
        if (!c.valido)
            EXPECT_TRUE(r.startsWith(c.cnpj ? QStringLiteral("CNPJ") : QStringLiteral("CPF"))) << r.toStdString();
    }
}
