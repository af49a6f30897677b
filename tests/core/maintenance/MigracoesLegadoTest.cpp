// Tables an older program made at run time, brought to the migrated shape with their rows.

#include "core/maintenance/Migracoes.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

namespace {

TEST(PrecosMigracao, OldRuntimeTableIsWidened)
{
    // The table as the program used to make it at run time, with rows in it.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("relat_precos_antiga"));
    auto c = banco.conectar();
    c->execute(QStringLiteral("DROP TABLE PROD_ULTIMOS_PRECOS"));
    c->commit();
    c->execute(QStringLiteral("CREATE TABLE PROD_ULTIMOS_PRECOS (CODIGO SMALLINT, FKPRODUTO INTEGER, ULTIMO_PRECO DECIMAL(15,2), "
                              "DT_ULTIMO_PRECO DATE, USUARIO VARCHAR(10))"));
    c->commit();
    c->execute(QStringLiteral("INSERT INTO PROD_ULTIMOS_PRECOS VALUES (32767, 1, 2.50, CURRENT_DATE, 'ANA')"));
    c->execute(QStringLiteral("DELETE FROM SCHEMA_MIGRACAO WHERE ID = '20261221_01_prod_ultimos_precos'"));
    c->commit();

    TParametrosMotor p;
    p.Fonte = RecursoMigracoes();
    TMotorMigracoes motor(*c, p);
    motor.Executar();
    EXPECT_EQ(motor.Erros(), 0) << motor.Log().join(QLatin1Char('\n')).toStdString();

    c->execute(QStringLiteral("INSERT INTO PROD_ULTIMOS_PRECOS (CODIGO, FKPRODUTO, ULTIMO_PRECO, USUARIO) "
                              "VALUES (GEN_ID(GEN_PROD_ULTIMOS_PRECOS, 1), 1, 123456789.99, 'ADMINISTRADOR.LOJA')"));
    c->commit();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT MAX(CODIGO) FROM PROD_ULTIMOS_PRECOS")).toLongLong(), 32768);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM PROD_ULTIMOS_PRECOS")).toInt(), 2) << "old rows kept";
}

} // namespace
