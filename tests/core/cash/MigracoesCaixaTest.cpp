// The tables of the cash book, reversals, checkout audit and message queue exist in a
// migrated database with their keys, generators and triggers.
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

TEST(MigracoesCaixa, TabelasGeradoresETriggers)
{
    auto banco = teste::BancoMigrado(QStringLiteral("caixa_mig"));
    auto c = banco.conectar();
    for (const char *t : {"CAIXA", "CONTAS_MOVIMENTO", "CRECEBER", "AUDITORIA_VUK", "AUDITORIA_VUK_ITEM", "MENSAGEM_ZAP",
                          "VENDAS_MASTER", "VENDAS_DETALHE", "VENDAS_FPG", "PRODUTO", "PESSOA", "NFCE_MASTER", "TABELA_ICMS"})
        EXPECT_EQ(1, c->scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T"),
                               {{QStringLiteral("T"), QString::fromLatin1(t)}}).toInt()) << t;
    EXPECT_EQ(1, c->scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'VENDAS_DETALHE_AUDITORIA_AD'")).toInt());
    EXPECT_EQ(2, c->scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME STARTING WITH 'GEN_AUDITORIA_VUK'")).toInt());
}
