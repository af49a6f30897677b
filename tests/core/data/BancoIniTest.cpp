/*
 * Runs LerBancoIni over a table of ini contents and compares five connection fields of the result.
 * Each case gets its own temporary folder with Padroes.ini and, unless the content is null,
 * Banco.ini, so a case depends on nothing left by another.
 */
#include "core/data/BancoIni.h"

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

struct CasoIni {
    const char *nome;
    QByteArray conteudo; // null: no file
    const char *user, *pass, *port, *host, *path;
};

class BancoIniTest : public ::testing::TestWithParam<CasoIni> {};

TEST_P(BancoIniTest, ReadsKeysWithTheirDefaults)
{
    QTemporaryDir dir;
    // Supplies the password that the cases without a PASS key expect, so it has to be written
    // before LerBancoIni runs.
    escrever(dir.path() + QStringLiteral("/Padroes.ini"), "[BD]\nSENHA_PADRAO=padrao-da-instalacao\n");
    const CasoIni &c = GetParam();
    if (!c.conteudo.isNull())
        escrever(dir.path() + QStringLiteral("/Banco.ini"), c.conteudo);
    const db::ConnectionParams p = LerBancoIni(dir.path());
    EXPECT_EQ(p.user, QString::fromUtf8(c.user));
    EXPECT_EQ(p.password, QString::fromUtf8(c.pass));
    EXPECT_EQ(p.port, QString::fromUtf8(c.port));
    EXPECT_EQ(p.host, QString::fromUtf8(c.host));
    EXPECT_EQ(p.database, QString::fromUtf8(c.path));
}

// Section and key names match in any case, the backslashes of a Windows path are kept, and an
// unusable port such as abc or 70000 gives 3050 without disturbing the other keys.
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

} // namespace
