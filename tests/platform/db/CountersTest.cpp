// The work figures of a connection: rows read, written, statements run and page writes, read
// without disturbing them.

#include "TestDb.h"

#include <gtest/gtest.h>

TEST(Contadores, CountRowsStatementsAndWritesWithoutChangingThem)
{
    dbtest::TempDatabase tdb(QStringLiteral("contadores"));
    auto &c = tdb.conn();
    c.execute(QStringLiteral("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)"));
    c.commit();

    // The baseline is read twice with no work in between. A reading that ran in a transaction of
    // its own would push nextTransaction up and fail the first comparison.
    const auto a = c.counters();
    // Asking again starts no transaction and writes nothing.
    const auto b = c.counters();
    EXPECT_EQ(b.nextTransaction, a.nextTransaction);
    EXPECT_EQ(b.pageWrites, a.pageWrites);
    EXPECT_EQ(b.statements, a.statements);
    EXPECT_GT(a.nextTransaction, 0);

    c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 5) DO BEGIN "
                             "INSERT INTO T VALUES (:I, 0); I = I + 1; END END"));
    c.commit();
    const auto d = c.counters();
    EXPECT_EQ(d.inserts - b.inserts, 5);
    EXPECT_EQ(d.statements - b.statements, 1);
    EXPECT_EQ(d.nextTransaction - b.nextTransaction, 1);
    EXPECT_GT(d.pageWrites, b.pageWrites); // the commit wrote the rows' pages (forced writes)

    // Row 2 leaves V = 0, so the count below finds rows 1, 3, 4 and 5. The count runs before the
    // delete, while all five rows are still there to be read.
    c.execute(QStringLiteral("UPDATE T SET V = 1 WHERE ID = 2"));
    db::Query q(c);
    q.exec(QStringLiteral("SELECT COUNT(*) FROM T WHERE V = 0"));
    q.next();
    EXPECT_EQ(q.field(0).asInt(), 4);
    q.close();
    c.execute(QStringLiteral("DELETE FROM T WHERE ID = 5"));
    c.commit();
    const auto e = c.counters();
    EXPECT_EQ(e.updates - d.updates, 1);
    EXPECT_EQ(e.deletes - d.deletes, 1);
    EXPECT_EQ(e.indexedReads - d.indexedReads, 2); // the update and the delete found their row by the key
    EXPECT_EQ(e.sequentialReads - d.sequentialReads, 5); // the count read the table through
    // The update, the count and the delete make three; the commits are not counted.
    EXPECT_EQ(e.statements - d.statements, 3);

    c.close();
    // A closed connection answers with zero figures instead of throwing.
    EXPECT_EQ(c.counters().statements, 0);
}

TEST(Contadores, TheOldestActiveTransactionStaysAtAWriterUntilItEnds)
{
    dbtest::TempDatabase tdb(QStringLiteral("mais_antiga"));
    auto &c = tdb.conn();
    c.execute(QStringLiteral("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)"));
    c.commit();
    auto escritor = c.newTransaction();
    db::Query q(c, escritor.get());
    q.exec(QStringLiteral("INSERT INTO T VALUES (1)"));
    // Asked on the writer's own transaction, this gives the number that must hold the oldest
    // active one back.
    q.exec(QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"));
    ASSERT_TRUE(q.next());
    const qint64 numero = q.field(0).asInt();
    q.close();
    // Ids start at 11 because of the pre-increment and so never collide with the writer's row 1.
    int id = 10;
    auto outra = [&] {
        c.execute(QStringLiteral("INSERT INTO T VALUES (:ID)"), {{QStringLiteral("ID"), ++id}});
        c.commit();
    };
    for (int i = 0; i < 3; ++i) {
        outra();
        EXPECT_LE(c.oldestActiveTransaction(), numero) << "later transactions came and went: the writer still runs";
    }
    escritor->commit();
    // A further transaction runs after the writer ends, and only then is the figure expected to
    // pass its number.
    outra();
    EXPECT_GT(c.oldestActiveTransaction(), numero);
    c.close();
    EXPECT_EQ(c.oldestActiveTransaction(), 0);
}
