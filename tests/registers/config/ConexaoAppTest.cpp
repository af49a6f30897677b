// "Testar Conexao" against a real MariaDB server: ok, wrong password, a closed port within the
// time-out; DECIMAL read as text.
#include "registers/config/ConexaoApp.h"

#include "fakes/ServidorMariaDB.h"
#include "fakes/TabelasApp.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

fakes::ServidorMariaDB &servidor() { return fakes::ServidorDoTeste(); }

config::TParametrosApp parametros() { return fakes::ParametrosApp(servidor()); }

} // namespace

TEST(ConexaoApp, OkSenhaErradaEPortaFechada)
{
    if (!servidor().Disponivel())
        GTEST_SKIP() << servidor().Erro().toStdString();
    QString erro;
    EXPECT_TRUE(config::TestarConexaoApp(parametros(), &erro)) << erro.toStdString();

    config::TParametrosApp errada = parametros();
    errada.Senha = QStringLiteral("errada");
    EXPECT_FALSE(config::TestarConexaoApp(errada, &erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("Access denied"), Qt::CaseInsensitive)) << erro.toStdString();

    config::TParametrosApp fechada = parametros();
    fechada.Servidor = QStringLiteral("127.0.0.1:%1").arg(fakes::ServidorMariaDB::PortaLivre());
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(config::TestarConexaoApp(fechada, &erro));
    EXPECT_LT(t.elapsed(), 6000);
}

TEST(ConexaoApp, DecimalComoTexto)
{
    if (!servidor().Disponivel())
        GTEST_SKIP() << servidor().Erro().toStdString();
    config::TConexaoApp c;
    ASSERT_TRUE(c.Abrir(parametros())) << c.Erro().toStdString();
    QSqlQuery q(c.Banco());
    // decimal values of the server, no table needed
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT CAST(0.10 AS DECIMAL(18,2)) AS v UNION ALL "
                                      "SELECT CAST(1234567890123456.78 AS DECIMAL(18,2)) ORDER BY v")));
    QStringList lidos;
    while (q.next()) {
        EXPECT_EQ(q.value(0).typeId(), QMetaType::QString);
        lidos << q.value(0).toString();
    }
    EXPECT_EQ(lidos, (QStringList{QStringLiteral("0.10"), QStringLiteral("1234567890123456.78")}));
}

// Without a server or a database nothing is tried: the user is told the connection is not
// configured (no driver text, no connection to this computer's own address).
TEST(ConexaoApp, SemServidorOuBancoNaoConfigurada)
{
    config::TParametrosApp semServidor;
    semServidor.Banco = QStringLiteral("app");
    config::TParametrosApp semBanco;
    semBanco.Servidor = QStringLiteral("192.0.2.1");
    for (const config::TParametrosApp &p : {config::TParametrosApp(), semServidor, semBanco}) {
        EXPECT_FALSE(config::AppConfigurada(p));
        QString erro;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(config::TestarConexaoApp(p, &erro));
        EXPECT_EQ(erro, config::TextoAppNaoConfigurada());
        EXPECT_LT(t.elapsed(), 1000) << "nothing was tried";
    }
}
