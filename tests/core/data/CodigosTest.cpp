// Record codes: largest plus one over a fixed list of tables, generators pulled forward, and
// inserts that survive another terminal taking the same code.

#include "ApoioCodigos.h"

using apoio::Modulo;

namespace {

// Filter flag of Numerador: S limits the search to rows where the named column holds the given
// value, N takes the whole table and the last two arguments stay empty.
const QString N = QStringLiteral("N");
const QString S = QStringLiteral("S");

// Numerador returns the largest value plus one, or 1 when no row matches, and accepts the names in
// lower case too.
TEST(Numerador, LargestPlusOneWholeTableAndPerParent)
{
    Modulo m(QStringLiteral("cod_numerador"));
    EXPECT_EQ(m.d().Numerador(QStringLiteral("ENTREGADOR"), QStringLiteral("CODIGO"), N, QString(), QString()), 1);
    m.sql(QStringLiteral("INSERT INTO ENTREGADOR (CODIGO) VALUES (7)"));
    EXPECT_EQ(m.d().Numerador(QStringLiteral("entregador"), QStringLiteral("codigo"), N, QString(), QString()), 8);

    // ID runs on across both parents while ITEM restarts for each. Parent 57 therefore gives 3 + 1
    // = 4, the whole table 9 + 1 = 10, and parent 99, with no rows, 1.
    int id = 0;
    for (int item = 1; item <= 3; ++item)
        apoio::inserirMinimo(m, QStringLiteral("COMPRA_ITENS"), {{QStringLiteral("ID"), ++id}, {QStringLiteral("FK_COMPRA"), 57}, {QStringLiteral("ITEM"), item}});
    for (int item = 1; item <= 9; ++item)
        apoio::inserirMinimo(m, QStringLiteral("COMPRA_ITENS"), {{QStringLiteral("ID"), ++id}, {QStringLiteral("FK_COMPRA"), 58}, {QStringLiteral("ITEM"), item}});
    EXPECT_EQ(m.d().Numerador(QStringLiteral("COMPRA_ITENS"), QStringLiteral("ITEM"), S, QStringLiteral("FK_COMPRA"), QStringLiteral("57")), 4);
    EXPECT_EQ(m.d().Numerador(QStringLiteral("COMPRA_ITENS"), QStringLiteral("ITEM"), S, QStringLiteral("FK_COMPRA"), QStringLiteral("99")), 1);
    EXPECT_EQ(m.d().Numerador(QStringLiteral("COMPRA_ITENS"), QStringLiteral("ITEM"), N, QString(), QString()), 10);
}

TEST(Numerador, NamesOutsideTheListAndValuesThatAreNotCodesAreRefused)
{
    Modulo m(QStringLiteral("cod_numerador_lista"));
    // Table and column names can't be bound as SQL parameters, so they have to be on a fixed list
    // before they become part of a statement. A real column is refused as well if it is not listed
    // for that use, as FK_USUARIO is here for LOG_MASTER.
    struct Caso {
        const char *tabela, *campo, *filtra, *where, *valor;
    };
    const Caso recusados[] = {
        {"USUARIOS; DELETE FROM LOG_MASTER", "CODIGO", "N", "", ""},
        {"RDB$DATABASE", "CODIGO", "N", "", ""},
        {"LOG_MASTER", "FK_USUARIO", "N", "", ""},
        {"LOG_MASTER", "CODIGO) FROM USUARIOS --", "N", "", ""},
        {"LOG_MASTER", "CODIGO", "S", "FK_USUARIO", "1"},
        {"COMPRA_ITENS", "ITEM", "S", "1=1 OR FK_COMPRA", "57"},
    };
    for (const Caso &c : recusados)
        EXPECT_THROW(m.d().Numerador(QString::fromLatin1(c.tabela), QString::fromLatin1(c.campo), QString::fromLatin1(c.filtra),
                                     QString::fromLatin1(c.where), QString::fromLatin1(c.valor)),
                     std::invalid_argument)
            << c.tabela << " " << c.campo << " " << c.where;

    // The value is a bound parameter: text that is not a code is an error, never SQL.
    apoio::inserirMinimo(m, QStringLiteral("COMPRA_ITENS"), {{QStringLiteral("ID"), 1}, {QStringLiteral("FK_COMPRA"), 5}, {QStringLiteral("ITEM"), 30}});
    // The names pass here, so the failure is a db::Error from the value and not invalid_argument.
    // Spaces around a number do no harm: " 5 " finds item 30 and gives 31.
    EXPECT_THROW(m.d().Numerador(QStringLiteral("COMPRA_ITENS"), QStringLiteral("ITEM"), S, QStringLiteral("FK_COMPRA"),
                                 QStringLiteral("57 OR 1=1")),
                 db::Error);
    EXPECT_EQ(m.d().Numerador(QStringLiteral("COMPRA_ITENS"), QStringLiteral("ITEM"), S, QStringLiteral("FK_COMPRA"), QStringLiteral(" 5 ")), 31);
}

// A table whose codes come from a generator gets no largest-plus-one code: such a code would be
// taken again by the generator's next value on another terminal.
TEST(Numerador, RefusesEveryTableWhoseCodeHasAGenerator)
{
    Modulo m(QStringLiteral("cod_numerador_geradores"));
    db::Query q(m.c());
    // Finds tables through generator names by dropping GEN_ and, in the second form, a final _ID.
    // The added bar marks the end of the name, so an _ID in the middle stays:
    // GEN_VENDAS_DETALHE_ID gives VENDAS_DETALHE_ID and VENDAS_DETALHE, and only names of existing
    // tables are kept.
    q.exec(QStringLiteral("SELECT TRIM(R.RDB$RELATION_NAME) FROM RDB$GENERATORS G JOIN RDB$RELATIONS R ON "
                          "TRIM(R.RDB$RELATION_NAME) IN (SUBSTRING(TRIM(G.RDB$GENERATOR_NAME) FROM 5), "
                          "REPLACE(SUBSTRING(TRIM(G.RDB$GENERATOR_NAME) FROM 5) || '|', '_ID|', '')) "
                          "WHERE COALESCE(G.RDB$SYSTEM_FLAG, 0) = 0 AND G.RDB$GENERATOR_NAME STARTING WITH 'GEN_'"));
    QStringList tabelas;
    while (q.next())
        tabelas << q.field(0).asString();
    q.close();
    // Guards the loop below, which would pass without checking anything if the query found no
    // tables.
    for (const char *t : {"CAIXA", "CONTAS_MOVIMENTO", "VENDAS_MASTER", "VENDAS_DETALHE", "PIX"})
        EXPECT_TRUE(tabelas.contains(QLatin1String(t))) << t;
    for (const QString &t : tabelas)
        EXPECT_THROW(m.d().Numerador(t, QStringLiteral("CODIGO"), N, QString(), QString()), std::invalid_argument) << t.toStdString();
}

// ProximoCodigoGerador draws the generator's next value but never returns a code the table has
// already reached. With the generator at 10 and 25 as the largest code, 11 is too low, so the
// generator is moved to 26 and a warning is logged; the next call simply gives 27.
TEST(ProximoCodigoGerador, PullsABehindGeneratorForwardOnce)
{
    Modulo m(QStringLiteral("cod_gerador"));
    const QString G = QStringLiteral("GEN_VENDAS_DETALHE_ID");
    // Puts the generator at a value (through GEN_ID: a value is data, not a change of schema).
    const auto poe = [&](int valor) {
        // GEN_ID with step 0 reads the current value, and the outer call adds the difference.
        // Going from 27 to 10 adds -17.
        m.valor(QStringLiteral("SELECT GEN_ID(GEN_VENDAS_DETALHE_ID, %1 - GEN_ID(GEN_VENDAS_DETALHE_ID, 0)) FROM RDB$DATABASE").arg(valor));
    };
    const auto item = [&](int codigo) {
        apoio::inserirMinimo(m, QStringLiteral("VENDAS_DETALHE"), {{QStringLiteral("CODIGO"), codigo}});
    };
    poe(10);
    item(25);

    EXPECT_EQ(m.d().ProximoCodigoGerador(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("CODIGO"), G), 26);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT GEN_ID(GEN_VENDAS_DETALHE_ID, 0) FROM RDB$DATABASE")).toInt(), 26);
    EXPECT_EQ(m.d().ProximoCodigoGerador(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("CODIGO"), G), 27);
    const QString log = apoio::lerLog(QStringLiteral("Banco"));
    EXPECT_EQ(log.count(QStringLiteral("gerador ressincronizado")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("GEN_VENDAS_DETALHE_ID estava atras de MAX(VENDAS_DETALHE.CODIGO) = 25; proximo codigo 26")));

    // Generator ahead of the table: its own value, no warning.
    poe(10);
    m.sql(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
    item(5);
    // The largest code is now 5, so 11 is free as drawn. The log count stays at the 1 left by the
    // earlier pull.
    EXPECT_EQ(m.d().ProximoCodigoGerador(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("CODIGO"), G), 11);
    EXPECT_EQ(apoio::lerLog(QStringLiteral("Banco")).count(QStringLiteral("gerador ressincronizado")), 1);

    // Only the table name is passed; 12 follows the 11 just drawn, so the same generator is in
    // use.
    EXPECT_EQ(m.d().GetCodigoGenerator(QStringLiteral("VENDAS_DETALHE")), 12);

    // A well-formed name that doesn't exist fails in the database, while text that can't be a name
    // is refused with invalid_argument.
    EXPECT_THROW(m.d().ProximoCodigoGerador(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NAO_EXISTE")), db::Error);
    EXPECT_THROW(m.d().ProximoCodigoGerador(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_X, 1000)")),
                 std::invalid_argument);
    EXPECT_THROW(m.d().GetCodigoGenerator(QStringLiteral("X_ID,1) FROM RDB$DATABASE; --")), std::invalid_argument);
}

// InserirComCodigoNovo gets a code from the first callback, passes it to the second and repeats
// both if that code turns out to be taken. It returns the code that was finally stored.
TEST(InserirComCodigoNovo, RowOfTheTerminalThatLostTheRaceIsKeptWithAFreshCode)
{
    Modulo a(QStringLiteral("cod_corrida"));
    auto b = a.banco.conectar();
    const int codigoLido = a.d().Numerador(QStringLiteral("ENTREGADOR"), QStringLiteral("CODIGO"), N, QString(), QString());
    int tentativas = 0;
    const int gravado = a.d().InserirComCodigoNovo(
        [&]() {
            // The first try uses the code read before the other terminal's insert. The insert
            // callback raises tentativas, so the second try reads again, sees the committed 1 and
            // gets 2.
            return tentativas == 0 ? codigoLido
                                   : a.d().Numerador(QStringLiteral("ENTREGADOR"), QStringLiteral("CODIGO"), N, QString(), QString());
        },
        [&](int codigo) {
            if (tentativas++ == 0) { // the other terminal stores the same code first
                b->execute(QStringLiteral("INSERT INTO ENTREGADOR (CODIGO, NOME) VALUES (:C, 'OUTRO')"), {{QStringLiteral("C"), codigo}});
                b->commit();
            }
            a.c().execute(QStringLiteral("INSERT INTO ENTREGADOR (CODIGO, NOME) VALUES (:C, 'MEU')"), {{QStringLiteral("C"), codigo}});
        });
    a.c().commit();
    EXPECT_EQ(codigoLido, 1);
    EXPECT_EQ(gravado, 2);
    EXPECT_EQ(tentativas, 2);
    EXPECT_EQ(a.valor(QStringLiteral("SELECT NOME FROM ENTREGADOR WHERE CODIGO = 2")).toString(), QStringLiteral("MEU"));

    // A code still pending in another terminal's transaction is not seen by the largest-plus-one
    // read: a transaction that does not wait fails on it, and the next try goes past it.
    auto pendente = a.banco.conectar();
    pendente->execute(QStringLiteral("INSERT INTO ENTREGADOR (CODIGO, NOME) VALUES (3, 'PENDENTE')"));
    // Without the no-wait option the insert would block on the pending row 3, whose commit comes
    // only further down in this same thread.
    auto tx = a.c().newTransaction(db::TxOptions::readCommittedNoWait());
    tx->start();
    QList<int> tentados;
    const int semEspera = a.d().InserirComProximoCodigo(QStringLiteral("ENTREGADOR"), tx.get(), [&](int codigo) {
        tentados << codigo;
        // The insert has to run in tx, the transaction given to InserirComProximoCodigo, or the
        // conflict would not follow its no-wait rule.
        db::Query ins(a.c(), tx.get());
        ins.exec(QStringLiteral("INSERT INTO ENTREGADOR (CODIGO, NOME) VALUES (:C, 'SEM ESPERA')"), {{QStringLiteral("C"), codigo}});
    });
    tx->commit();
    pendente->commit();
    // Reading the largest code again would still give 3, since the pending row is invisible, so
    // the retry moves on to 4. The outer parentheses keep the comma in the braces from splitting
    // the macro's arguments.
    EXPECT_EQ(tentados, (QList<int>{3, 4}));
    EXPECT_EQ(semEspera, 4);
    EXPECT_TRUE(apoio::lerLog(QStringLiteral("Banco")).contains(QStringLiteral("codigo 3 tomado; tentando 4")));

    // Any other failure is not retried.
    int chamadas = 0;
    EXPECT_THROW(a.d().InserirComCodigoNovo([]() { return 1; },
                                            [&](int) {
                                                ++chamadas;
                                                a.c().execute(QStringLiteral("INSERT INTO TABELA_QUE_NAO_EXISTE VALUES (1)"));
                                            }),
                 db::Error);
    // An unknown table has nothing to do with the code, so another number could not help and the
    // error goes out after one call.
    EXPECT_EQ(chamadas, 1);
}

} // namespace
