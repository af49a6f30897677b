/*
 * Checks how connection settings fall back to defaults when an ini file is absent or unusable,
 * that scrambled text has a fixed form and can be turned back, and how mail settings relate to
 * their port. The tests that read files write them into a temporary folder of their own and pass
 * that folder to the reader; the others work on values in memory.
 */
#include "core/BancoIni.h"
#include "core/crypt/Crypt.h"
#include "fiscal/nfce/EmailSMTP.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A fatal assertion leaves only this helper, so the calling test runs on if the file can't be
// opened. The QFile destructor closes the file, which gets the content to disk before the reader
// opens it.
void escrever(const QString &arquivo, const QByteArray &conteudo)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

struct CasoIni {
    const char *nome;
    QByteArray conteudo; // null: no file
    const char *user, *pass, *port, *host, *path;
};

class BancoIniTest : public ::testing::TestWithParam<CasoIni> {};

TEST_P(BancoIniTest, ReadsKeysWithTheirDefaults)
{
    QTemporaryDir dir;
    escrever(dir.path() + QStringLiteral("/Padroes.ini"), "[BD]\nSENHA_PADRAO=padrao-da-instalacao\n");
    const CasoIni &c = GetParam();
    // QByteArray() is null and skips the file, while QByteArray("") is not null and creates a file
    // of zero bytes.
    if (!c.conteudo.isNull())
        escrever(dir.path() + QStringLiteral("/Banco.ini"), c.conteudo);
    const db::ConnectionParams p = LerBancoIni(dir.path());
    EXPECT_EQ(p.user, QString::fromUtf8(c.user));
    EXPECT_EQ(p.password, QString::fromUtf8(c.pass));
    EXPECT_EQ(p.port, QString::fromUtf8(c.port));
    EXPECT_EQ(p.host, QString::fromUtf8(c.host));
    EXPECT_EQ(p.database, QString::fromUtf8(c.path));
}

// In the garbage case the port is not a number, the user is blank and Path sits under another
// section, so all three fall back. 70000 is above the highest TCP port, 65535.
INSTANTIATE_TEST_SUITE_P(
    Casos, BancoIniTest,
    ::testing::Values(
        CasoIni{"missing", QByteArray(), "SYSDBA", "padrao-da-instalacao", "3050", "", ""},
        CasoIni{"empty", QByteArray(""), "SYSDBA", "padrao-da-instalacao", "3050", "", ""},
        CasoIni{"only_ip_and_path", "[BD]\r\nIP=192.0.2.10\r\nPath=C:\\Dados\\LOJA.FDB\r\n", "SYSDBA", "padrao-da-instalacao",
                "3050", "192.0.2.10", "C:\\Dados\\LOJA.FDB"},
        CasoIni{"all_keys_any_case", "[bd]\nuser=loja\npass=segredo\nport=3051\nip=\npath=/dados/loja.fdb\n", "loja", "segredo",
                "3051", "", "/dados/loja.fdb"},
        CasoIni{"garbage", "\x01\x02 garbage\n[BD]\nPORT=abc\nUSER=\n=x\n[OUTRA]\nPath=/nao/esta/no/bd\n", "SYSDBA",
                "padrao-da-instalacao", "3050", "", ""},
        CasoIni{"port_out_of_range", "[BD]\nPORT=70000\nPath=/x.fdb\n", "SYSDBA", "padrao-da-instalacao", "3050", "", "/x.fdb"}),
    [](const auto &info) { return std::string(info.param.nome); });

TEST(Crypt, RoundTripAndFixedForm)
{
    const cripto::Chave k{QStringLiteral("abc123XYZ"), 77};
    const QString s = cripto::Crypt(QStringLiteral("C"), QStringLiteral("Senha@2024 çã"), k);
    EXPECT_TRUE(s.startsWith(QStringLiteral("4D"))) << "starts with the start value in hex";
    // The start value 77 is 4D in hex, then 13 characters give two digits each: 2 + 26 = 28. The
    // accented letters count once; as UTF-8 they would take two bytes each.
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
    // The three bad forms are text that is not hex, a start value with nothing after it, and an
    // odd number of digits.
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
    // A missing folder yields an invalid key, not an exception.
    EXPECT_FALSE(cripto::lerChave(dir.path() + QStringLiteral("/nada")).valida());
}

TEST(EmailSMTP, ModesPortsAndAppPasswords)
{
    EXPECT_EQ(TEmailSMTP::ModoDaPorta(QStringLiteral(" 465 ")), TModoSMTP::msSSL);
    EXPECT_EQ(TEmailSMTP::ModoDaPorta(QStringLiteral("587")), TModoSMTP::msSTARTTLS);
    TConfigSMTP c{QStringLiteral("smtp.x"), QStringLiteral("587"), QStringLiteral("a@x"), QStringLiteral("s"), TModoSMTP::msSSL};
    // Port 587 goes with STARTTLS but the mode says SSL, so they disagree; the settings still
    // count as complete.
    EXPECT_FALSE(c.PortaBate());
    EXPECT_EQ(c.Resumo(), QStringLiteral("host=smtp.x porta=587 usuario=a@x seguranca=SSL/TLS implicito"));
    EXPECT_TRUE(c.Completa());
    EXPECT_EQ(LimpaSenhaAplicativo(QStringLiteral(" abcd efgh ijkl mnop ")), QStringLiteral("abcdefghijklmnop"));
    // One character that is not a letter is enough to return the text untouched, spaces included.
    EXPECT_EQ(LimpaSenhaAplicativo(QStringLiteral("abcd efgh ijk! mnop")), QStringLiteral("abcd efgh ijk! mnop"));
}

} // namespace
