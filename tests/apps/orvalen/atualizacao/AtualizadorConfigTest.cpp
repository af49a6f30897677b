// The updater's binding to CONFIG and VENDAS_TERMINAIS.
#include "apps/orvalen/atualizacao/AtualizadorConfig.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

using namespace atualizacao;

// Checks the two places where the updater meets the database. The address comes from CONFIG with
// its outer spaces trimmed, or as an empty string when the table has no row, and the version goes
// to the terminal's own row. LerUrlDeAtualizacao receives connection parameters instead of this
// connection, so each change is committed before it is called.
TEST(AtualizadorConfig, LeOEnderecoEGravaAVersaoDoTerminal)
{
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("atualizador_config")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("atualizador_config"));
    auto c = banco.conectar();
    c->execute(QStringLiteral("delete from CONFIG"));
    c->commit();
    EXPECT_EQ(LerUrlDeAtualizacao(banco.params()), QString());
    c->execute(QStringLiteral("insert into CONFIG (FTP_SERVIDOR) values (' https://upd.loja.com.br/orvalen ')"));
    c->commit();
    EXPECT_EQ(LerUrlDeAtualizacao(banco.params()), QStringLiteral("https://upd.loja.com.br/orvalen"));

    c->execute(QStringLiteral("insert into VENDAS_TERMINAIS (NOME) values ('Caixa-01')"));
    c->commit();
    GravarVersaoDoTerminal(*c, QStringLiteral("orvalen 1.0.0.0"), QStringLiteral("CAIXA-01"));
    // The previous call finds 'Caixa-01' although the case differs. OUTRO matches no terminal, and
    // the final count of 1 proves that it adds no row.
    GravarVersaoDoTerminal(*c, QStringLiteral("orvalen 1.0.0.0"), QStringLiteral("OUTRO"));
    const QVariant v = c->scalar(QStringLiteral("select VERSAO_EXE from VENDAS_TERMINAIS where NOME = 'Caixa-01'"));
    const QVariant d = c->scalar(QStringLiteral("select DATA_VERSAO_EXE from VENDAS_TERMINAIS where NOME = 'Caixa-01'"));
    EXPECT_EQ(v.toString(), QStringLiteral("orvalen 1.0.0.0"));
    EXPECT_FALSE(d.isNull());
    EXPECT_EQ(c->scalar(QStringLiteral("select count(*) from VENDAS_TERMINAIS")).toInt(), 1);
}
