// The sample data of scripts/dados-exemplo.sql, run as the README says (isql-fb), on a database the
// migrations made: it must keep up with the schema and may be run twice.
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

namespace {

// Runs the sample-data script twice through the isql-fb program on a freshly migrated database,
// then checks the till, accounts, products, payment methods and tax rows it leaves. Between the
// runs the data is changed as if the shop had started working, so the second run has something it
// could wrongly overwrite. The reading helper commits after each query, so no check leaves its
// transaction open. The test is skipped where isql-fb is not installed.
QVariant umValor(db::Connection &c, const QString &sql)
{
    const QVariant v = c.scalar(sql);
    c.commit();
    return v;
}

TEST(DadosExemplo, TillProductsAndPaymentMethodsForANewDatabase)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty())
        GTEST_SKIP() << "isql-fb não instalado";
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("dados_exemplo"));
    {
        // The company row must exist before the script runs, as the check further down looks for
        // company 1 pointing at accounts. The inner block drops this connection before another
        // process opens the database file.
        auto c = banco.conectar();
        teste::InserirMinimo(*c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}}, QStringLiteral("X"));
        c->commit();
    }
    for (int vez = 0; vez < 2; ++vez) {
        QProcess p;
        // Error output is merged into the normal output, so saida holds the message to show when a
        // run fails.
        p.setProcessChannelMode(QProcess::MergedChannels);
        // With -bail isql stops at the first failing statement instead of carrying on with the
        // rest of the script.
        p.start(isql, {QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-bail"), QStringLiteral("-q"), QStringLiteral("-i"),
                       QStringLiteral(VAREJO_DADOS_EXEMPLO), banco.arquivo()});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString saida = QString::fromLocal8Bit(p.readAll());
        ASSERT_EQ(p.exitCode(), 0) << saida.toStdString();
        EXPECT_FALSE(saida.contains(QStringLiteral("Statement failed"))) << saida.toStdString();
        if (vez == 0) {
            // The till is opened and a product sold before the second run, which keeps them so.
            auto c = banco.conectar();
            c->execute(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'A', LOTE = 5 WHERE CODIGO = 9002"));
            c->execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 97 WHERE CODIGO = 9001"));
            c->commit();
        }
    }
    auto c = banco.conectar();
    // The till, and the accounts the company points at.
    EXPECT_EQ(umValor(*c, QStringLiteral("SELECT LIST(TRIM(DESCRICAO)) FROM CONTAS WHERE TIPO = 'S' AND ATIVO = 'S'"))
                  .toString(),
              QStringLiteral("CAIXA 01"));
    // The count is 1 only if all three references lead to existing rows; a single empty or
    // dangling one makes it 0.
    EXPECT_EQ(umValor(*c, QStringLiteral("SELECT COUNT(*) FROM EMPRESA E WHERE E.CODIGO = 1 "
                                         "AND EXISTS (SELECT 1 FROM PLANO P WHERE P.CODIGO = E.ID_PLANO_ABERTURA) "
                                         "AND EXISTS (SELECT 1 FROM PLANO P WHERE P.CODIGO = E.ID_PLANO_VENDA) "
                                         "AND EXISTS (SELECT 1 FROM CONTAS C WHERE C.CODIGO = E.ID_CAIXA_GERAL)"))
                  .toInt(),
              1);
    // The status and batch set between the runs read back joined as "A5"; a second run that reset
    // the till would change this text.
    EXPECT_EQ(umValor(*c, QStringLiteral("SELECT SITUACAO || LOTE FROM CONTAS WHERE CODIGO = 9002")).toString(), QStringLiteral("A5"));
    EXPECT_EQ(umValor(*c, QStringLiteral("SELECT CAST(QTD_ATUAL AS INTEGER) FROM PRODUTO WHERE CODIGO = 9001")).toInt(), 97);
    // An exact 3 after two runs also rules out duplicates: products inserted again would be
    // counted as 6.
    EXPECT_EQ(umValor(*c, QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CODBARRA IN ('7891000100103', '7891000200209', '7891000300305') AND ATIVO = 'S'")).toInt(), 3);
    EXPECT_EQ(umValor(*c, QStringLiteral("SELECT COUNT(*) FROM FORMA_PAGAMENTO WHERE ATIVO = 'S' AND TIPO IN ('D', 'C', 'I') AND CODIGO >= 9001")).toInt(), 3);
    EXPECT_EQ(umValor(*c, QStringLiteral("SELECT COUNT(*) FROM PRODUTO P WHERE P.CODIGO >= 9001 "
                                         "AND EXISTS (SELECT 1 FROM IBPT I WHERE I.CODIGO = P.NCM)")).toInt(), 3)
        << "each sample product's NCM has its IBPT row";
}

} // namespace
