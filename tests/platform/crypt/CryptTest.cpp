/*
 * Checks the reversible scrambling of text, where action C scrambles and D restores with the same
 * key. A key is a text plus a start value, given directly or read from Padroes.ini in the
 * installation folder. Unusable input is reported in two ways: an empty result or an exception.
 */
#include "platform/crypt/Crypt.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void escrever(const QString &arquivo, const QByteArray &conteudo)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

TEST(Crypt, RoundTripAndFixedForm)
{
    const cripto::Chave k{QStringLiteral("abc123XYZ"), 77};
    const QString s = cripto::Crypt(QStringLiteral("C"), QStringLiteral("Senha@2024 çã"), k);
    EXPECT_TRUE(s.startsWith(QStringLiteral("4D"))) << "starts with the start value in hex";
    // Two hex digits hold the start value, 77 = 4D, and two more follow for each of the 13
    // characters, 28 in all; ç and ã count as one character each.
    EXPECT_EQ(s.size(), 2 + 2 * 13);
    EXPECT_EQ(s, s.toUpper());
    EXPECT_EQ(cripto::Crypt(QStringLiteral("C"), QStringLiteral("Senha@2024 çã"), k), s) << "same input, same output";
    EXPECT_EQ(cripto::Crypt(QStringLiteral("D"), s, k), QStringLiteral("Senha@2024 çã"));
}

TEST(Crypt, EmptyOrUnknownActionGivesEmpty)
{
    const cripto::Chave k{QStringLiteral("abc"), 1};
    EXPECT_EQ(cripto::Crypt(QStringLiteral("C"), QString(), k), QString());
    EXPECT_EQ(cripto::Crypt(QStringLiteral("X"), QStringLiteral("abc"), k), QString());
}

TEST(Crypt, BadScrambledTextAndMissingKeyRaise)
{
    const cripto::Chave k{QStringLiteral("abc"), 1};
    // Three malformed inputs: characters that are not hex, a start value with nothing after it,
    // and an odd number of digits. A missing key raises runtime_error instead, so the two causes
    // can be told apart.
    EXPECT_THROW(cripto::Crypt(QStringLiteral("D"), QStringLiteral("ZZ11"), k), std::invalid_argument);
    EXPECT_THROW(cripto::Crypt(QStringLiteral("D"), QStringLiteral("4D"), k), std::invalid_argument);
    EXPECT_THROW(cripto::Crypt(QStringLiteral("D"), QStringLiteral("4D1"), k), std::invalid_argument);
    EXPECT_THROW(cripto::Crypt(QStringLiteral("C"), QStringLiteral("x"), cripto::Chave{}), std::runtime_error);
}

TEST(Crypt, KeyComesFromTheInstallationSettings)
{
    QTemporaryDir dir;
    escrever(dir.path() + QStringLiteral("/Padroes.ini"), "[Crypt]\nCHAVE=K3y\nINICIO=12\n");
    const cripto::Chave k = cripto::lerChave(dir.path());
    EXPECT_EQ(k.texto, QStringLiteral("K3y"));
    EXPECT_EQ(k.inicio, 12);
    // A folder without settings yields a key that is not valid(); reading does not throw.
    EXPECT_FALSE(cripto::lerChave(dir.path() + QStringLiteral("/nada")).valida());
}

} // namespace
