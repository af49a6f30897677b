/*
 * Runs a query model over a table of 1000 rows and checks how it pages, formats and recovers.
 * Setting a query loads the first page, and each fetchMore appends another from the same cursor
 * until the rows run out. Display text follows Brazilian notation, while the edit role keeps the
 * typed value. Refreshing runs the query again, and a query that fails leaves the model empty.
 */
#include "TestDb.h"

#include "platform/db/QueryModel.h"

#include <gtest/gtest.h>

using db::Decimal;

TEST(QueryModel, FetchesInPagesAndFormatsForDisplay)
{
    dbtest::TempDatabase tdb(QStringLiteral("model"));
    auto &c = tdb.conn();
    c.execute(QStringLiteral("CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, PRECO NUMERIC(18,4), QTD NUMERIC(9,3), "
                             "VENC DATE, NOME VARCHAR(20), ATIVO BOOLEAN)"));
    c.commit();
    c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1000) DO BEGIN "
                             "INSERT INTO P VALUES (:I, :I * 1000 + 0.5, 1.25, DATE '2026-12-17' + :I, 'Item ' || :I, :I = 1); "
                             "I = I + 1; END END"));
    c.commit();

    db::QueryModel m(c);
    EXPECT_EQ(m.pageSize(), 350);
    int inserted = 0;
    // Counts only the rows announced as inserted. The first 350 are not among them, which leaves
    // 350 + 300 = 650.
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        inserted += last - first + 1;
    });
    m.setQuery(QStringLiteral("SELECT ID, PRECO, QTD, VENC, NOME, ATIVO FROM P WHERE ID >= :MIN ORDER BY ID"), {{"MIN", 1}});
    EXPECT_EQ(m.rowCount(), 350);
    EXPECT_EQ(m.columnCount(), 6);
    EXPECT_TRUE(m.canFetchMore());

    // Rows written after the first page do not break the open cursor.
    c.execute(QStringLiteral("UPDATE P SET NOME = 'mudou' WHERE ID = 1"));
    c.commit();

    m.fetchMore();
    EXPECT_EQ(m.rowCount(), 700);
    m.fetchMore();
    EXPECT_EQ(m.rowCount(), 1000);
    EXPECT_FALSE(m.canFetchMore());
    m.fetchMore();
    EXPECT_EQ(m.rowCount(), 1000);
    EXPECT_EQ(inserted, 650);

    // Column names are matched without regard to case.
    const int preco = m.columnOf(QStringLiteral("preco"));
    ASSERT_EQ(preco, 1);
    // Model row 1 is ID 2, so 2 * 1000 + 0.5 is shown with the column's four decimals.
    EXPECT_EQ(m.data(m.index(1, preco)).toString(), "2.000,5000");
    EXPECT_EQ(m.data(m.index(1, preco), Qt::EditRole).value<Decimal>(), Decimal::fromString(QStringLiteral("2000.5")));
    EXPECT_EQ(m.data(m.index(0, 2)).toString(), "1,250");
    EXPECT_EQ(m.data(m.index(0, 3)).toString(), "18/12/2026");
    EXPECT_EQ(m.data(m.index(0, 3), Qt::EditRole).toDate(), QDate(2026, 12, 18));
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "1");
    EXPECT_EQ(m.data(m.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(m.value(999, QStringLiteral("NOME")).toString(), "Item 1000");
    EXPECT_EQ(m.value(0, QStringLiteral("ATIVO")).toBool(), true);
    EXPECT_EQ(m.headerData(4, Qt::Horizontal).toString(), "NOME");
    m.setHeader(4, QStringLiteral("Descrição"));
    EXPECT_EQ(m.headerData(4, Qt::Horizontal).toString(), "Descrição");

    m.setPageSize(100);
    m.refresh();
    EXPECT_EQ(m.rowCount(), 100);
    // The running cursor had kept its older view; the new run sees the update.
    EXPECT_EQ(m.value(0, QStringLiteral("NOME")).toString(), "mudou");

    EXPECT_THROW(m.setQuery(QStringLiteral("SELECT * FROM NAO_EXISTE")), db::Error);
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_FALSE(m.canFetchMore());
}
