/*
 * Exercises queries and transactions against a real embedded database, with a new file for each
 * fixture test. Statement text goes through the parser that turns named parameters into question
 * marks, values are converted to the column types when the query runs, and fields are read back
 * from the current row. A query with no transaction named runs on the connection's shared one,
 * which the tests commit explicitly. The later tests cover what outlives what: cursors and
 * commits, prepared statements and reconnection, kept statements and dropped tables.
 */
#include "TestDb.h"

#include <gtest/gtest.h>

#include <thread>

using db::Decimal;
using db::Query;

namespace {

// Builds the decimal from text, so no expected value passes through a double.
Decimal D(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }

// Gives each test an empty TIPOS table with one column for each kind of value.
class QueryTest : public ::testing::Test {
protected:
    dbtest::TempDatabase tdb{QStringLiteral("query")};
    // A reference into tdb, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    db::Connection &c = tdb.conn();

    void SetUp() override
    {
        c.execute(QStringLiteral(
            "CREATE TABLE TIPOS (ID INTEGER NOT NULL PRIMARY KEY, N18 NUMERIC(18,4), N9 NUMERIC(9,2), "
            "N4 NUMERIC(4,1), BI BIGINT, SI SMALLINT, DP DOUBLE PRECISION, FL FLOAT, DT DATE, HR TIME, "
            "TS TIMESTAMP, BO BOOLEAN, CH CHAR(3), VC VARCHAR(40), TX BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE 0)"));
        c.commit();
    }
};

TEST(QueryParams, NamedParameterParsing)
{
    struct Case { const char *sql; const char *expected; QStringList names; };
    // Names come out in upper case, once per occurrence, so :V used twice is listed twice. A colon
    // is left alone inside quotes, Q-literals and comments, and in a double colon. In EXECUTE
    // BLOCK only the header is translated, as :X in the body is a variable of the block; a CREATE
    // TRIGGER is not translated at all.
    const Case cases[] = {
        {"SELECT * FROM T WHERE A = :A AND B = :b", "SELECT * FROM T WHERE A = ? AND B = ?", {"A", "B"}},
        {"SELECT ':X', \":Y\" FROM T WHERE Z = :Z", "SELECT ':X', \":Y\" FROM T WHERE Z = ?", {"Z"}},
        {"SELECT 'it''s :A' FROM T -- :B\nWHERE C = :C /* :D */", "SELECT 'it''s :A' FROM T -- :B\nWHERE C = ? /* :D */", {"C"}},
        {"SELECT A::B, :P1 FROM T", "SELECT A::B, ? FROM T", {"P1"}},
        {"SELECT Q'{a :X ' b}' FROM T WHERE Y=:Y", "SELECT Q'{a :X ' b}' FROM T WHERE Y=?", {"Y"}},
        {"UPDATE T SET A = :V WHERE B = :V", "UPDATE T SET A = ? WHERE B = ?", {"V", "V"}},
        {"EXECUTE BLOCK (X INTEGER = :X) RETURNS (Y INTEGER) AS BEGIN Y = :X * 2; SUSPEND; END",
         "EXECUTE BLOCK (X INTEGER = ?) RETURNS (Y INTEGER) AS BEGIN Y = :X * 2; SUSPEND; END", {"X"}},
        {"CREATE TRIGGER T_BI FOR T BEFORE INSERT AS BEGIN NEW.A = :B; END",
         "CREATE TRIGGER T_BI FOR T BEFORE INSERT AS BEGIN NEW.A = :B; END", {}},
        {"select :a_1$ from t", "select ? from t", {"A_1$"}},
    };
    for (const auto &cs : cases) {
        QStringList names;
        EXPECT_EQ(Query::parseNamedParams(QString::fromUtf8(cs.sql), &names), QString::fromUtf8(cs.expected)) << cs.sql;
        EXPECT_EQ(names, cs.names) << cs.sql;
    }
}

TEST_F(QueryTest, EveryTypeRoundTrips)
{
    const QString text = QStringLiteral("Ação de promoção — preço único ç ã é");
    // One mebibyte is more than a single blob segment can hold, so writing and reading both have
    // to work in pieces. The pattern starts 3, 10, 17 and passes through all 256 byte values, zero
    // included.
    QByteArray bin(1024 * 1024, '\0');
    for (int i = 0; i < bin.size(); ++i)
        bin[i] = char((i * 7 + 3) & 0xFF);
    const QDateTime ts(QDate(2026, 12, 17), QTime(13, 45, 12, 345));

    Query q(c);
    q.prepare(QStringLiteral("INSERT INTO TIPOS VALUES (:ID, :N18, :N9, :N4, :BI, :SI, :DP, :FL, :DT, :HR, :TS, :BO, :CH, :VC, :TX, :BIN)"));
    EXPECT_EQ(q.paramNames().size(), 16);
    // Values sit at the edges of their types, such as the largest BIGINT and the smallest
    // SMALLINT. Some are bound as another type on purpose: N9 from text and VC from an integer.
    q.bind("ID", 1).bind("N18", QVariant::fromValue(D("12345678901234.5678"))).bind("N9", QStringLiteral("-1234567.89"))
        .bind("N4", QVariant::fromValue(D("-999.9"))).bind("BI", qint64(9223372036854775807LL)).bind("SI", -32768)
        .bind("DP", 1.25).bind("FL", 0.5).bind("DT", QDate(1900, 1, 1)).bind("HR", QTime(23, 59, 59, 999))
        .bind("TS", ts).bind("BO", true).bind("CH", QStringLiteral("AÇ")).bind("VC", 42).bind("TX", text).bind("BIN", bin);
    EXPECT_EQ(q.exec(), 1);
    Query n(c);
    // The second row gives only its ID, so all its other columns are NULL for the checks further
    // down.
    n.prepare(QStringLiteral("INSERT INTO TIPOS (ID) VALUES (:ID)"));
    n.bind("id", 2);
    n.exec();
    c.commit();

    Query s(c);
    s.exec(QStringLiteral("SELECT * FROM TIPOS ORDER BY ID"));
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.field("n18").asDecimal(), D("12345678901234.5678"));
    EXPECT_EQ(s.field("N18").asString(), "12345678901234.5678");
    EXPECT_EQ(s.fieldScale(s.fieldIndex("N18")), 4);
    EXPECT_EQ(s.field("N9").value().value<Decimal>().toString(), "-1234567.89");
    EXPECT_EQ(s.field("N4").asDecimal().toString(), "-999.9");
    // Reading a decimal as an integer cuts the fraction off: -999.9 gives -999, not -1000.
    EXPECT_EQ(s.field("N4").asInt(), -999);
    EXPECT_EQ(s.field("BI").value(), QVariant(qint64(9223372036854775807LL)));
    EXPECT_EQ(s.field("SI").asInt(), -32768);
    EXPECT_DOUBLE_EQ(s.field("DP").asDouble(), 1.25);
    EXPECT_DOUBLE_EQ(s.field("FL").asDouble(), 0.5);
    EXPECT_EQ(s.field("DT").asDate(), QDate(1900, 1, 1));
    EXPECT_EQ(s.field("HR").asTime(), QTime(23, 59, 59, 999));
    EXPECT_EQ(s.field("TS").asDateTime(), ts);
    EXPECT_TRUE(s.field("BO").asBool());
    // CHAR(3) stores the two letters padded with a blank, which is gone when the field is read.
    EXPECT_EQ(s.field("CH").asString(), "AÇ");
    EXPECT_EQ(s.field("VC").asString(), "42");
    EXPECT_EQ(s.field("TX").value(), QVariant(text));
    EXPECT_EQ(s.field("BIN").asBytes(), bin);
    EXPECT_EQ(s[QStringLiteral("id")].asInt(), 1);
    EXPECT_FALSE(s.field(0).isNull());

    ASSERT_TRUE(s.next());
    // Starts at 1 because column 0 is the ID, the only one filled.
    for (int i = 1; i < s.fieldCount(); ++i) {
        EXPECT_TRUE(s.field(i).isNull()) << s.fieldName(i).toStdString();
        EXPECT_FALSE(s.field(i).value().isValid()) << s.fieldName(i).toStdString();
    }
    // A NULL decimal still carries the scale of its column.
    EXPECT_EQ(s.field("N18").asDecimal().scale(), 4);
    EXPECT_EQ(s.field("VC").asString(), "");
    EXPECT_FALSE(s.next());
    // Reading past the last row ends the cursor by itself, without a close.
    EXPECT_FALSE(s.isActive());
    // An unknown name throws when the field is asked for, while fieldIndex answers -1.
    EXPECT_THROW(s.field("NOPE"), std::out_of_range);
    EXPECT_EQ(s.fieldIndex("nope"), -1);
}

TEST_F(QueryTest, BindingConvertsIntoDeclaredTypes)
{
    c.execute(QStringLiteral("INSERT INTO TIPOS (ID, N9) VALUES (1, 10)"));
    Query q(c);
    q.prepare(QStringLiteral("UPDATE TIPOS SET N9 = :V, VC = :T, SI = :S WHERE ID = :ID"));
    q.bind("ID", QVariant::fromValue(D("1.000"))); // exact into INTEGER
    // Text for a numeric column may use the decimal comma.
    q.bind("V", QStringLiteral("0,10")).bind("T", QVariant::fromValue(D("3.50"))).bind("S", 7);
    EXPECT_EQ(q.exec(), 1);
    // 0.10 + 0.2 is exactly 0.30 in decimals; a double on the way would miss it.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT N9 + 0.2 FROM TIPOS")).value<Decimal>(), D("0.30"));
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT VC FROM TIPOS")).toString(), "3.50");

    // Bindings stay from one run to the next. Each step below therefore first puts right the value
    // that failed before and then spoils another, so that only one is wrong at a time.
    q.bind("ID", QVariant::fromValue(D("1.5")));
    EXPECT_THROW(q.exec(), db::Error); // not a whole number
    q.bind("ID", 1).bind("V", 0.1);
    EXPECT_THROW(q.exec(), db::Error); // double into NUMERIC refused
    q.bind("V", QStringLiteral("abc"));
    EXPECT_THROW(q.exec(), db::Error);
    // The largest SMALLINT is 32767.
    q.bind("V", 1).bind("S", 40000);
    EXPECT_THROW(q.exec(), db::Error); // SMALLINT range
    q.bind("S", 1).bind("T", QString(41, u'x'));
    EXPECT_THROW(q.exec(), db::Error); // longer than VARCHAR(40)
    // A name that is not in the statement is refused at bind, not at exec, and with a standard
    // exception instead of db::Error.
    EXPECT_THROW(q.bind("NOPE", 1), std::invalid_argument);

    // A parameter the server cannot type (:P IS NULL) takes the value's own type.
    Query f(c);
    // One binding fills both places of :P. With 1 the second condition finds the row, with NULL
    // the first one holds, and with 2 neither does.
    f.exec(QStringLiteral("SELECT COUNT(*) FROM TIPOS WHERE (:P IS NULL OR ID = :P)"), {{"P", 1}});
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.field(0).asInt(), 1);
    f.exec(QStringLiteral("SELECT COUNT(*) FROM TIPOS WHERE (:P IS NULL OR ID = :P)"), {{"P", QVariant()}});
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.field(0).asInt(), 1);
    f.exec(QStringLiteral("SELECT COUNT(*) FROM TIPOS WHERE (:P IS NULL OR ID = :P)"), {{"P", 2}});
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.field(0).asInt(), 0);
}

TEST_F(QueryTest, ReturningUpdateOrInsertAndBlocks)
{
    c.execute(QStringLiteral("CREATE SEQUENCE GEN_T"));
    c.commit();
    Query q(c);
    q.exec(QStringLiteral("INSERT INTO TIPOS (ID, VC) VALUES (NEXT VALUE FOR GEN_T, :VC) RETURNING ID, VC"),
           {{"VC", QStringLiteral("um")}});
    // The row of a RETURNING insert is readable straight after exec. next then answers true once
    // for that same row and false from there on.
    ASSERT_TRUE(q.hasOutputRow());
    EXPECT_EQ(q.field("ID").asInt(), 1);
    EXPECT_EQ(q.field("VC").asString(), "um");
    EXPECT_TRUE(q.next());
    EXPECT_FALSE(q.next());

    Query u(c);
    u.prepare(QStringLiteral("UPDATE OR INSERT INTO TIPOS (ID, VC) VALUES (:ID, :VC) MATCHING (ID)"));
    // Row 1 exists and is updated, row 5 does not and is inserted; either way one row is reported.
    u.bind("ID", 1).bind("VC", QStringLiteral("novo"));
    EXPECT_EQ(u.exec(), 1);
    u.bind("ID", 5).bind("VC", QStringLiteral("cinco"));
    EXPECT_EQ(u.exec(), 1);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT LIST(VC, ',') FROM (SELECT VC FROM TIPOS ORDER BY ID)")).toString(), "novo,cinco");

    Query b(c);
    // :N in the header is the parameter, while :N in the loop is the block's own variable. Rows
    // come out for I = 1 to 3 with Q = 1.50, 3.00 and 4.50.
    b.exec(QStringLiteral("EXECUTE BLOCK (N INTEGER = :N) RETURNS (I INTEGER, Q NUMERIC(18,2)) AS "
                          "BEGIN I = 1; WHILE (I <= :N) DO BEGIN Q = I * 1.5; SUSPEND; I = I + 1; END END"),
           {{"N", 3}});
    QStringList got;
    while (b.next())
        got << b.field("I").asString() + u'=' + b.field("Q").asDecimal().toString();
    EXPECT_EQ(got, QStringList({"1=1.50", "2=3.00", "3=4.50"}));

    // The same query object takes a new text. This block returns no rows and adds 5 + 1 = 6 as the
    // new highest ID.
    b.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN SELECT MAX(ID) FROM TIPOS INTO :X; "
                          "INSERT INTO TIPOS (ID) VALUES (:X + 1); END"));
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT MAX(ID) FROM TIPOS")).toInt(), 6);

    c.execute(QStringLiteral("CREATE PROCEDURE DOBRO (X NUMERIC(18,4)) RETURNS (Y NUMERIC(18,4)) AS BEGIN Y = X * 2; END"));
    c.commit();
    Query p(c);
    // EXECUTE PROCEDURE leaves a single output row, readable without next. 0.0001 is the smallest
    // step of the type, so a loss of scale would show.
    p.exec(QStringLiteral("EXECUTE PROCEDURE DOBRO :X"), {{"X", QVariant::fromValue(D("0.0001"))}});
    ASSERT_TRUE(p.hasOutputRow());
    EXPECT_EQ(p.field("Y").asDecimal(), D("0.0002"));
}

TEST_F(QueryTest, CursorSurvivesCommitOfItsTransaction)
{
    for (int i = 1; i <= 5; ++i)
        c.execute(QStringLiteral("INSERT INTO TIPOS (ID, TX) VALUES (:ID, :TX)"), {{"ID", i}, {"TX", QStringLiteral("t%1").arg(i)}});
    c.commit();
    Query s(c);
    // The cursor runs on the shared transaction, the very one the loop commits after each row. It
    // must still deliver all five rows, including blobs first read after earlier commits.
    s.exec(QStringLiteral("SELECT ID, TX FROM TIPOS ORDER BY ID"));
    int n = 0;
    while (s.next()) {
        ++n;
        EXPECT_EQ(s.field("TX").asString(), QStringLiteral("t%1").arg(n));
        c.execute(QStringLiteral("UPDATE TIPOS SET VC = 'x' WHERE ID = :ID"), {{"ID", s.field("ID").asInt()}});
        c.commit(); // the system's commit after each statement
    }
    EXPECT_EQ(n, 5);
}

TEST_F(QueryTest, PreparedStatementIsReused)
{
    Query q(c);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM TIPOS WHERE ID > :ID"));
    q.bind("ID", 0);
    // The row is added between the two prepares, and the kept binding ID > 0 then finds it.
    c.execute(QStringLiteral("INSERT INTO TIPOS (ID) VALUES (7)"));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM TIPOS WHERE ID > :ID")); // same text: bindings kept
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 1);
    // Survives closing and opening the connection again.
    c.commit();
    c.close();
    c.open(tdb.params());
    // The query was prepared on the attachment that is now closed. It runs again with its text and
    // binding, without a new prepare.
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 1);
}

TEST_F(QueryTest, PrivateTransactionsAreIndependent)
{
    auto t1 = c.newTransaction(db::TxOptions::snapshot());
    Query q1(c, t1.get());
    // Fixes the snapshot's view while the table is still empty.
    q1.exec(QStringLiteral("SELECT COUNT(*) FROM TIPOS"));
    ASSERT_TRUE(q1.next());
    EXPECT_EQ(q1.field(0).asInt(), 0);
    c.execute(QStringLiteral("INSERT INTO TIPOS (ID) VALUES (1)"));
    c.commit();
    q1.exec();
    ASSERT_TRUE(q1.next());
    EXPECT_EQ(q1.field(0).asInt(), 0) << "snapshot must not see the later commit";
    t1->commit();
    // Running the query after the commit begins a new snapshot, which includes the row.
    q1.exec();
    ASSERT_TRUE(q1.next());
    EXPECT_EQ(q1.field(0).asInt(), 1);

    db::TxOptions ro;
    ro.readOnly = true;
    auto t2 = c.newTransaction(ro);
    Query q2(c, t2.get());
    EXPECT_THROW(q2.exec(QStringLiteral("DELETE FROM TIPOS")), db::Error);
    EXPECT_GT(c.attachmentId(), 0);
}

TEST_F(QueryTest, ReadingSeesCommittedWorkWithoutATransactionPerRead)
{
    // Returns the number of the transaction a query really ran on and the rows it sees there, so a
    // test can tell a reused transaction from a new one.
    auto transacao = [&](db::Transaction &t) {
        Query q(c, &t);
        q.exec(QStringLiteral("SELECT CURRENT_TRANSACTION, (SELECT COUNT(*) FROM TIPOS) FROM RDB$DATABASE"));
        EXPECT_TRUE(q.next());
        return std::make_pair(q.field(0).asInt(), q.field(1).asInt());
    };
    // Leaves the shared transaction without pending work. While it has any, reading() gives the
    // shared transaction itself, as checked further down.
    c.commit();
    const auto primeira = transacao(c.reading());
    EXPECT_EQ(primeira.second, 0);
    // Work committed elsewhere is seen by the same, still open, read transaction.
    auto outra = c.newTransaction();
    Query ins(c, outra.get());
    ins.exec(QStringLiteral("INSERT INTO TIPOS (ID) VALUES (1)"));
    outra->commit();
    const auto segunda = transacao(c.reading());
    // An equal number proves that the second reading began no new transaction, though it sees the
    // new row.
    EXPECT_EQ(segunda.first, primeira.first);
    EXPECT_EQ(segunda.second, 1);
    // The reading transaction refuses writes.
    Query escrita(c, &c.reading());
    EXPECT_THROW(escrita.exec(QStringLiteral("DELETE FROM TIPOS")), db::Error);
    // Uncommitted work of the shared transaction: read through the shared transaction itself.
    c.execute(QStringLiteral("INSERT INTO TIPOS (ID) VALUES (2)"));
    // Compared by address: a separate transaction would miss the uncommitted row 2.
    EXPECT_EQ(&c.reading(), &c.shared());
    EXPECT_EQ(transacao(c.reading()).second, 2);
    // Once the pending row is undone, reading() leaves the shared transaction out again and finds
    // only row 1.
    c.rollback();
    EXPECT_EQ(transacao(c.reading()).second, 1);

    // A reading block: statements naming no transaction leave the shared one alone.
    {
        // For the life of this object, statements that name no transaction run on the reading one,
        // so the number matches the first reading and a delete is refused. After the block they go
        // back to the shared transaction.
        db::Connection::ReadingScope leitura(c);
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE")).toLongLong(), primeira.first);
        EXPECT_THROW(c.execute(QStringLiteral("DELETE FROM TIPOS")), db::Error);
    }
    EXPECT_NE(c.scalar(QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE")).toLongLong(), primeira.first);
    EXPECT_EQ(c.execute(QStringLiteral("DELETE FROM TIPOS")), 1);
}

TEST_F(QueryTest, UsableFromAnotherThread)
{
    // The migration engine runs a statement on a worker thread while the GUI thread waits.
    Query q(c);
    // Prepared on this thread and run on the other, so the statement must not depend on the thread
    // that made it.
    q.prepare(QStringLiteral("INSERT INTO TIPOS (ID, VC) VALUES (:ID, :VC)"));
    std::thread worker([&] {
        q.bind("ID", 1).bind("VC", QStringLiteral("worker"));
        q.exec();
        c.execute(QStringLiteral("INSERT INTO TIPOS (ID) VALUES (2)"));
        c.commit();
    });
    // The join keeps the two threads from using the connection at the same time; nothing here
    // tests simultaneous use.
    worker.join();
    q.bind("ID", 3);
    q.exec();
    c.commit();
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM TIPOS")).toInt(), 3);
}

TEST_F(QueryTest, KeptStatementsDoNotBlockMetadataChanges)
{
    c.execute(QStringLiteral("CREATE TABLE TEMP_X (A INTEGER)"));
    c.commit();
    // This insert and the count after it leave statements that refer to TEMP_X.
    c.execute(QStringLiteral("INSERT INTO TEMP_X VALUES (:A)"), {{"A", 1}});
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM TEMP_X")).toInt(), 1);
    c.commit();
    c.execute(QStringLiteral("DROP TABLE TEMP_X"));
    // Firebird carries out the drop at commit, so a statement still holding the table would make
    // this line fail, not the DROP.
    EXPECT_NO_THROW(c.commit());
}

TEST_F(QueryTest, StatementsOfQueriesGoneServeTheNextOnes)
{
    const QString contagem = QStringLiteral("SELECT COUNT(*) FROM TIPOS WHERE ID > :ID");
    // Each call builds a query and destroys it on return, so its statement is free for the next
    // call with the same text.
    auto contar = [&](db::Transaction *t, int acima) {
        Query q(c, t);
        q.exec(contagem, {{"ID", acima}});
        EXPECT_TRUE(q.next());
        return q.field(0).asInt();
    };
    EXPECT_EQ(contar(nullptr, 0), 0);
    c.execute(QStringLiteral("INSERT INTO TIPOS (ID) VALUES (1)"));
    c.execute(QStringLiteral("INSERT INTO TIPOS (ID) VALUES (5)"));
    c.commit();
    // The next query of the same text runs on its own bindings, transaction and data.
    EXPECT_EQ(contar(nullptr, 0), 2);
    // Of rows 1 and 5 only the second is above 3; a binding left over from the earlier call would
    // give 2.
    EXPECT_EQ(contar(nullptr, 3), 1);
    auto foto = c.newTransaction(db::TxOptions::snapshot());
    EXPECT_EQ(contar(foto.get(), 0), 2);
    c.execute(QStringLiteral("INSERT INTO TIPOS (ID) VALUES (9)"));
    c.commit();
    EXPECT_EQ(contar(foto.get(), 0), 2) << "the snapshot still sees its own view";
    EXPECT_EQ(contar(nullptr, 0), 3);
    foto->commit();
    // A query left open, and one whose statement is held: a second one of the same text is
    // a statement of its own.
    {
        Query aberta(c);
        aberta.exec(QStringLiteral("SELECT ID FROM TIPOS ORDER BY ID"));
        ASSERT_TRUE(aberta.next());
        // Rows 5 and 9 are above 4. This query runs while the cursor of aberta stands on its first
        // row.
        EXPECT_EQ(contar(nullptr, 4), 2);
        const auto guardada = c.statement(QStringLiteral("SELECT ID FROM TIPOS ORDER BY ID"));
        guardada->exec();
        ASSERT_TRUE(guardada->next());
        // This is the third use of the same text while two cursors are open on it. It starts at
        // its own first row, and the checks after it show that the other two still move on to row
        // 5 from where they were.
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT ID FROM TIPOS ORDER BY ID")).toInt(), 1);
        ASSERT_TRUE(guardada->next());
        EXPECT_EQ(guardada->field(0).asInt(), 5);
        ASSERT_TRUE(aberta.next());
        EXPECT_EQ(aberta.field(0).asInt(), 5);
    }
    // Statements of a closed attachment are never taken again; nor one that outlives it.
    auto sobrevivente = std::make_unique<Query>(c);
    sobrevivente->exec(contagem, {{"ID", 0}});
    c.commit();
    c.close();
    c.open(tdb.params());
    // The query is destroyed only after the connection was opened again. Its statement belongs to
    // the old attachment, so the call below must not receive it.
    sobrevivente.reset();
    EXPECT_EQ(contar(nullptr, 0), 3);
    // A kept statement over a table does not stop the table from being dropped.
    c.execute(QStringLiteral("CREATE TABLE TEMP_Y (A INTEGER)"));
    c.commit();
    {
        Query q(c);
        q.exec(QStringLiteral("INSERT INTO TEMP_Y VALUES (:A)"), {{"A", 1}});
    }
    c.commit();
    c.execute(QStringLiteral("DROP TABLE TEMP_Y"));
    EXPECT_NO_THROW(c.commit());
}

TEST_F(QueryTest, KeptStatementRunsOnTheTransactionItIsPointedAt)
{
    Query q(c);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM TIPOS"));
    auto foto = c.newTransaction(db::TxOptions::snapshot());
    // The query was prepared before this transaction existed; pointing it there needs no new
    // prepare.
    q.setTransaction(foto.get());
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 0);
    c.execute(QStringLiteral("INSERT INTO TIPOS (ID) VALUES (1)"));
    c.commit();
    // The row just committed stays out, as the query still runs in the snapshot.
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 0);
    // An open cursor is closed when the query is pointed elsewhere.
    q.exec();
    // A null transaction means the connection's shared one, which sees the new row.
    q.setTransaction(nullptr);
    EXPECT_FALSE(q.isActive());
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 1);
    EXPECT_EQ(q.transaction(), nullptr);
    // The query must keep nothing of the transaction it once ran on, which is destroyed here.
    foto.reset();
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 1);
}

TEST_F(QueryTest, TextWithoutCharacterSetReadsLegacyBytes)
{
    // With character set NONE the server keeps no record of the encoding, so decoding is left to
    // the reading side.
    c.execute(QStringLiteral("CREATE TABLE LEGADO (ID INTEGER, NOME VARCHAR(20) CHARACTER SET NONE, OBS BLOB SUB_TYPE TEXT CHARACTER SET NONE)"));
    c.commit();
    const QByteArray latin1 = QStringLiteral("Ação").toLatin1();
    // Row 1 stores raw Latin-1 bytes and row 2 is bound as text. Both must read back as the same
    // word, from the VARCHAR and from the blob.
    c.execute(QStringLiteral("INSERT INTO LEGADO VALUES (1, :N, :O)"), {{"N", latin1}, {"O", latin1}});
    c.execute(QStringLiteral("INSERT INTO LEGADO VALUES (2, :N, :O)"), {{"N", QStringLiteral("Ação")}, {"O", QStringLiteral("Ação")}});
    Query q(c);
    q.exec(QStringLiteral("SELECT NOME, OBS FROM LEGADO ORDER BY ID"));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.field("NOME").asString(), QStringLiteral("Ação")) << i;
        EXPECT_EQ(q.field("OBS").value().toString(), QStringLiteral("Ação")) << i;
    }
}

TEST_F(QueryTest, OpenAndCreateRefuseWrongFiles)
{
    db::Connection other;
    EXPECT_THROW(other.create(tdb.params()), db::Error); // exists already
    EXPECT_THROW(other.open(dbtest::embeddedParams(dbtest::newDatabasePath(QStringLiteral("missing")))), db::Error);
    // A failed open leaves the object closed, with no attachment number.
    EXPECT_FALSE(other.isOpen());
    EXPECT_EQ(other.attachmentId(), 0);
    db::ConnectionParams server;
    server.host = QStringLiteral("127.0.0.1");
    server.port = QStringLiteral("3051");
    server.database = QStringLiteral("/x/y.fdb");
    // Only the text is built here; nothing connects. With a host it is host/port:database, and
    // without one, as in the next check, just the path.
    EXPECT_EQ(server.connectionString(), "127.0.0.1/3051:/x/y.fdb");
    EXPECT_EQ(tdb.params().connectionString(), tdb.path());
    // Databases made through create use UTF8 as their default character set.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE")).toString(), "UTF8");
}

} // namespace
