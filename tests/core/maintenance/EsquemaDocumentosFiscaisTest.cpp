// The fiscal-document, transport and tax-file tables as the migration script leaves them:
// numbers the tax authority sees are unique, generators start where the documents need them,
// defaults and checks hold, and a second run over a database already in use repairs its data.

#include "core/maintenance/Migracoes.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

namespace {

// Runs statements against a migrated Firebird database and checks what its unique keys, defaults,
// checks, generators and seed rows make of them. The tests share one pattern: plant rows through
// sql, read them back through valor, and pass statements that must fail to erroDe. All three
// helpers use the one connection c, and so the same open transaction, which is why rows that must
// outlast an expected failure are committed first. The last test goes further: it plants old-style
// data, takes migrations out of the ledger and runs the migration engine again on the same
// connection.
struct Esquema : ::testing::Test {
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("esquema_fiscal"));
    // Declared after banco because it is built from it. Members are destroyed in reverse order, so
    // the connection closes before the database object goes away.
    std::unique_ptr<db::Connection> c = banco.conectar();

    void sql(const QString &s) { c->execute(s); }
    QVariant valor(const QString &s) { return c->scalar(s); }
    // Runs a statement that must fail and returns the kind of error. The rollback undoes
    // everything uncommitted on c, not just the refused statement, so callers commit their earlier
    // rows first.
    db::ErrorKind erroDe(const QString &s)
    {
        try {
            c->execute(s);
        } catch (const db::Error &e) {
            c->rollback();
            return e.kind();
        }
        // The returned kind cannot tell acceptance from refusal where the caller expects Other, so
        // the recorded failure is what makes an accepted statement fail the test. The accepted
        // change stays in the open transaction.
        ADD_FAILURE() << "accepted: " << s.toStdString();
        return db::ErrorKind::Other;
    }
    // Only CODIGO varies. Companies made here share one CNPJ, so they can be told apart by code
    // alone.
    void empresa(int codigo)
    {
        sql(QStringLiteral("INSERT INTO EMPRESA (CODIGO, TIPO, RAZAO, FANTASIA, CNPJ, IE, CEP, ENDERECO, BAIRRO, CIDADE, UF, "
                           "FONE, FUNDACAO) VALUES (%1, 'JURIDICA', 'LOJA', 'LOJA', '00.000.000/0001-00', 'ISENTO', "
                           "'01000000', 'RUA A', 'CENTRO', 'SAO PAULO', 'SP', '1100000000', DATE '2020-01-01')")
                .arg(codigo));
    }
};

TEST_F(Esquema, NumbersSentToTheAuthorityAreUniquePerCompanyAndSeries)
{
    // CT-e and CT-e OS share one sequence per company and series.
    sql(QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, FKEMPRESA, NUMERO, SERIE, MODELO) VALUES (1, 1, 10, 1, 57)"));
    c->commit();
    // Model 67 against the stored 57, with a new CODIGO: company 1, number 10 and series 1 are
    // what repeat, so the key must leave the model out.
    EXPECT_EQ(erroDe(QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, FKEMPRESA, NUMERO, SERIE, MODELO) VALUES (2, 1, 10, 1, 67)")),
              db::ErrorKind::UniqueViolation);
    // Number 10 again, first in series 2 and then for company 2. Changing either part is enough to
    // make it free.
    sql(QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, FKEMPRESA, NUMERO, SERIE, MODELO) VALUES (3, 1, 10, 2, 57)"));
    sql(QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, FKEMPRESA, NUMERO, SERIE, MODELO) VALUES (4, 2, 10, 1, 57)"));
    // Two documents without a number in the same company and series must both be accepted, since a
    // number may still be missing when the row is stored.
    sql(QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, FKEMPRESA, SERIE, MODELO) VALUES (5, 1, 1, 57)"));
    sql(QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, FKEMPRESA, SERIE, MODELO) VALUES (6, 1, 1, 57)"));
    c->commit();

    // The placeholders are code, company and series, while the number stays 7. Collisions
    // therefore depend on company and series alone: (1, 1) twice is refused, (1, 2) and (2, 1) are
    // accepted.
    const QString mdfe = QStringLiteral(
        "INSERT INTO MDFE_MASTER (CODIGO, FK_EMPRESA, SERIE, NUMERO_MDFE, FK_TRANSPORTADOR, UF_FIM, ID_MUNICIPIO, "
        "UNIDADE_CARGA, VALOR_CARGA, QTD_CTE) VALUES (%1, %2, %3, 7, 1, 'SP', '0', '1', 0, 0)");
    sql(mdfe.arg(1).arg(1).arg(1));
    c->commit();
    EXPECT_EQ(erroDe(mdfe.arg(2).arg(1).arg(1)), db::ErrorKind::UniqueViolation);
    sql(mdfe.arg(3).arg(1).arg(2));
    sql(mdfe.arg(4).arg(2).arg(1));
    c->commit();
}

TEST_F(Esquema, GeneratorsAndDefaultsOfTheDocuments)
{
    // GEN_ID with step 1 advances the generator and returns the new value. It is read as 64 bits
    // so that a value beyond the 32-bit maximum of 2147483647 would show up instead of being cut.
    const qlonglong lote = valor(QStringLiteral("SELECT GEN_ID(GEN_NFSE_LOTE, 1) FROM RDB$DATABASE")).toLongLong();
    EXPECT_GE(lote, 900000000);
    EXPECT_LT(lote, 2147483647LL);
    // A first value of 1 means the generator stood at 0. Asking also consumes it, so the LOG_NFCE
    // row inserted below gets 2.
    for (const char *g : {"GEN_MDFE_CIOT", "GEN_MDFE_VALE_PEDAGIO", "GEN_MDFE_LACRES", "GEN_MDFE_PAGTO", "GEN_MDFE_PAGTO_COMP",
                          "GEN_MDFE_PAGTO_BANCO", "GEN_MDFE_EVENTOS", "GEN_LOG_NFCE"})
        EXPECT_EQ(valor(QStringLiteral("SELECT GEN_ID(%1, 1) FROM RDB$DATABASE").arg(QLatin1String(g))).toInt(), 1) << g;

    // The NFC-e trail leaves the moment to the database.
    sql(QStringLiteral("INSERT INTO LOG_NFCE (CODIGO, EVENTO) VALUES (GEN_ID(GEN_LOG_NFCE, 1), 'ENVIO')"));
    EXPECT_FALSE(valor(QStringLiteral("SELECT DATAHORA FROM LOG_NFCE")).isNull());

    // A manifest to close is listed by SITUACAO <> 'E' as soon as it is inserted.
    sql(QStringLiteral("INSERT INTO MDFE_ENCERRAR (CHAVE, PROTOCOLO, FK_EMPRESA) VALUES ('%1', '1', 1)")
            .arg(QString(44, QLatin1Char('3'))));
    // If the column had no default, SITUACAO would be null, the comparison with 'E' would be
    // unknown and the count would be 0.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_ENCERRAR WHERE FK_EMPRESA = 1 AND SITUACAO <> 'E'")).toInt(), 1);

    sql(QStringLiteral("INSERT INTO NFSE_DETALHE (CODIGO, FK_NFSE) VALUES (1, 1)"));
    // Joining the columns checks default and scale at once: three decimals for QTD, four for
    // PRECO, two for TOTAL. One null among them would turn the whole text null.
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD || '|' || PRECO || '|' || TOTAL FROM NFSE_DETALHE")).toString(),
              QStringLiteral("1.000|0.0000|0.00"));
    sql(QStringLiteral("INSERT INTO NFSE_MASTER (CODIGO) VALUES (1)"));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO || ISS_RETIDO FROM NFSE_MASTER")).toString(), QStringLiteral("1N"));
    sql(QStringLiteral("INSERT INTO NFSE_LCP (CODIGO) VALUES ('0101')"));
    EXPECT_EQ(valor(QStringLiteral("SELECT ATIVO FROM NFSE_LCP")).toString(), QStringLiteral("S"));
    sql(QStringLiteral("INSERT INTO NFE_MASTER (CODIGO, SITUACAO) VALUES (1, '1')"));
    EXPECT_EQ(valor(QStringLiteral("SELECT CONSUMIDOR_FINAL FROM NFE_MASTER")).toString(), QStringLiteral("N"));
    c->commit();

    // A 44-digit key fits every key column, a voided row's placeholder too.
    const QString chave(44, QLatin1Char('5'));
    // Firebird raises an error when a text is too long for its column rather than cutting it, so a
    // key column that is too narrow makes the insert throw and the test fail.
    sql(QStringLiteral("INSERT INTO CTE_DETALHE (CODIGO, CHAVE) VALUES (1, '%1')").arg(chave));
    sql(QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, FKEMPRESA, CHAVE) VALUES (1, 1, 'CHAVE NÃO GERADA')"));
    sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, CHV_NFE, SER) VALUES (1, '%1', '920')").arg(chave));
    c->commit();
}

TEST_F(Esquema, ChecksRefuseValuesOutsideTheirLists)
{
    sql(QStringLiteral("INSERT INTO NFE_MASTER (CODIGO, SITUACAO, CONSUMIDOR_FINAL) VALUES (1, '1', 'S')"));
    sql(QStringLiteral("INSERT INTO NFE_DETALHE (CODIGO, FKNFE, ID_PRODUTO, CSOSN) VALUES (1, 1, 1, '102')"));
    sql(QStringLiteral("INSERT INTO NFSE_LCP (CODIGO, ATIVO) VALUES ('0101', 'N')"));
    // Needed before the refused statements, because erroDe rolls back. Without it the NFE_MASTER
    // row would be gone after the first one, the UPDATE would touch no row and be accepted, and
    // the final count would be 0 instead of 1.
    c->commit();
    // The cases cover a code one character too long, a letter outside the list and the lowercase
    // form of an allowed letter, which must be refused as well.
    for (const char *s : {"INSERT INTO NFE_DETALHE (CODIGO, FKNFE, ID_PRODUTO, CSOSN) VALUES (2, 1, 1, '1020')",
                          "INSERT INTO NFE_MASTER (CODIGO, SITUACAO, CONSUMIDOR_FINAL) VALUES (2, '1', 'X')",
                          "UPDATE NFE_MASTER SET CONSUMIDOR_FINAL = 's'",
                          "INSERT INTO NFSE_LCP (CODIGO, ATIVO) VALUES ('0102', 's')"})
        EXPECT_EQ(erroDe(QString::fromUtf8(s)), db::ErrorKind::Other) << s;
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE")).toInt(), 1);
}

TEST_F(Esquema, ReferenceRowsComeWithTheDatabase)
{
    // LIST joins values in the order it reads them, so the sorting is done in the inner query.
    // Comparing the full text catches missing, extra and changed rows alike.
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CODIGO, ',') FROM (SELECT CODIGO FROM VEICULO_TIPO ORDER BY CODIGO)")).toString(),
              QStringLiteral("0,1,2,3,4,5,6"));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CODIGO, ',') FROM (SELECT CODIGO FROM VEICULO_CARROCERIA ORDER BY CODIGO)")).toString(),
              QStringLiteral("0,1,2,3,4,5"));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CST || '=' || NAT_REC_PIS || '/' || NAT_REC_COFINS, ',') FROM "
                                   "(SELECT * FROM SPED_NAT_REC_PADRAO ORDER BY CST)")).toString(),
              QStringLiteral("04=101/101,06=101/101,07=999/999,08=999/999,09=999/999"));
}

// A database that was in use before these tables came: its data is repaired when the
// migrations run again, and running them again changes nothing else.
TEST_F(Esquema, ASecondRunRepairsTheDataOfAnInstalledDatabase)
{
    // The two companies cover both sides of the counter repair: company 1 has an RPS numbered 41
    // and no counter, company 2 has a counter at 77 and no RPS.
    empresa(1);
    empresa(2);
    sql(QStringLiteral("INSERT INTO CONTADOR_FISCAL (FKEMPRESA, MODELO, SERIE, ULTIMO_NUMERO) VALUES (2, 'RPS', '1', 77)"));
    sql(QStringLiteral("INSERT INTO NFSE_MASTER (CODIGO, FKEMPRESA, SERIE_RPS, NUMERO_RPS) VALUES (1, 1, '1', 41)"));
    // The four values of DOCUMENTO are null, 's', '0' and 'S'. Read back by CODIGO they must give
    // N, S, N, S: a lowercase yes is kept as yes, while null and '0' become no.
    sql(QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, FKEMPRESA, DOCUMENTO) VALUES (1, 1, NULL)"));
    sql(QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, FKEMPRESA, DOCUMENTO) VALUES (2, 1, 's')"));
    sql(QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, FKEMPRESA, DOCUMENTO) VALUES (3, 1, '0')"));
    sql(QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, FKEMPRESA, DOCUMENTO) VALUES (4, 1, 'S')"));
    // The placeholders are code, situation and layout version. Row 1 (A, 1.00) must lose its XML,
    // key and protocol; row 2 differs from it in situation and row 3 in version, and both must
    // keep theirs.
    const QString mdfe = QStringLiteral(
        "INSERT INTO MDFE_MASTER (CODIGO, SITUACAO, XML, CHAVE, PROTOCOLO, FK_TRANSPORTADOR, UF_FIM, ID_MUNICIPIO, "
        "UNIDADE_CARGA, VALOR_CARGA, QTD_CTE) VALUES (%1, '%2', '<MDFe versao=\"%3\"/>', 'K', 'P', 1, 'SP', '0', '1', 0, 0)");
    sql(mdfe.arg(1).arg(QStringLiteral("A"), QStringLiteral("1.00")));
    sql(mdfe.arg(2).arg(QStringLiteral("T"), QStringLiteral("1.00")));
    sql(mdfe.arg(3).arg(QStringLiteral("A"), QStringLiteral("3.00")));
    // A blank, a lowercase and a valid flag, with IND_VA left out. The expected result is N, S, S,
    // N.
    sql(QStringLiteral("INSERT INTO SPED_CONFIG (FK_EMPRESA, IND_AER, IND_CART, IND_EXP) VALUES (1, ' ', 's', 'S')"));
    sql(QStringLiteral("INSERT INTO SPED_CONFIG (FK_EMPRESA) VALUES (2)"));
    // Company 2 already has its rates row under code 5, so the run must add one for company 1
    // only, and is expected to give it code 6.
    sql(QStringLiteral("INSERT INTO SPED_CONFIG_ALIQ (CODIGO, FK_EMPRESA) VALUES (5, 2)"));
    sql(QStringLiteral("UPDATE CONFIG SET CNPJ = '11.111.111/0001-11', CONTATO = 'SUPORTE', EMAIL_SUPORTE = 's@x', FONE1 = '11999'"));
    sql(QStringLiteral("DELETE FROM RESPONSAVEL_TECNICO"));
    // With these ledger rows gone the engine takes the migrations as not yet applied and runs them
    // again. STARTING WITH compares literally, whereas in LIKE the underscore would match any
    // character.
    sql(QStringLiteral("DELETE FROM SCHEMA_MIGRACAO WHERE ID STARTING WITH '20261226_'"));
    c->commit();

    TParametrosMotor p;
    p.Fonte = RecursoMigracoes();
    p.NomeComputador = QStringLiteral("TESTE");
    TMotorMigracoes motor(*c, p);
    motor.Executar();
    // Stops here on an error, since the checks below would only repeat the consequences of a
    // failed migration. The engine's log is printed to show which one failed.
    ASSERT_EQ(motor.Erros(), 0) << motor.Log().join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(DOCUMENTO, '') FROM (SELECT DOCUMENTO FROM CTE_MASTER ORDER BY CODIGO)")).toString(),
              QStringLiteral("NSNS"));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CODIGO, ',') FROM (SELECT CODIGO FROM MDFE_MASTER WHERE XML IS NULL "
                                   "AND CHAVE IS NULL AND PROTOCOLO IS NULL ORDER BY CODIGO)")).toString(),
              QStringLiteral("1"))
        << "only the open manifest of layout 1.00 is generated again";
    EXPECT_EQ(valor(QStringLiteral("SELECT IND_AER || IND_CART || IND_EXP || IND_VA FROM SPED_CONFIG WHERE FK_EMPRESA = 1")).toString(),
              QStringLiteral("NSSN"));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CODIGO || ':' || FK_EMPRESA || ':' || ALIQ_PIS_NC || ':' || ALIQ_COFINS_CUM, ',') "
                                   "FROM (SELECT * FROM SPED_CONFIG_ALIQ ORDER BY CODIGO)")).toString(),
              QStringLiteral("5:2:1.6500:3.0000,6:1:1.6500:3.0000"));
    // The row was deleted above, so it can only come from the run, which fills NOME, EMAIL and
    // TELEFONE from CONTATO, EMAIL_SUPORTE and FONE1 of CONFIG.
    EXPECT_EQ(valor(QStringLiteral("SELECT CODIGO || '|' || CNPJ || '|' || NOME || '|' || EMAIL || '|' || TELEFONE "
                                   "FROM RESPONSAVEL_TECNICO")).toString(),
              QStringLiteral("1|11.111.111/0001-11|SUPORTE|s@x|11999"));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(FKEMPRESA || ':' || SERIE || ':' || ULTIMO_NUMERO, ',') FROM "
                                   "(SELECT * FROM CONTADOR_FISCAL WHERE MODELO = 'RPS' ORDER BY FKEMPRESA)")).toString(),
              QStringLiteral("1:1:41,2:1:77"))
        << "a company's RPS counter starts past the RPS it sent; an existing counter is kept";
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM VEICULO_TIPO")).toInt(), 7) << "seeds are not repeated";
}

} // namespace
