// Our Firebird layer against Qt's QIBASE driver on the same embedded database:
//  - 20,000 single-row SELECTs by primary key with a prepared statement and a changing parameter;
//  - 10,000 INSERTs in one transaction.
// Prints each time (best of several rounds) and the ratio ours/QIBASE (goal: <= 1.0).
//
// Usage: db_layer_bench [rounds]   (database file in $VAREJO_TEST_TMP or the temp folder)

#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The lookup keys are taken modulo this count, so it must match the rows really inserted in ITEM,
// which get the ids 1 to kRows.
constexpr int kRows = 20000;
constexpr int kLookups = 20000;
constexpr int kInserts = 10000;

// Runs f the given number of times and returns the shortest time in milliseconds. The minimum is
// used because other activity on the machine can only make a round longer. With zero rounds it
// would return 1e30, so callers pass at least 1.
double bestOf(int rounds, const std::function<void()> &f)
{
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Returns 1 so that main can print the message and leave in one statement.
int fail(const QString &what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Five rounds by default. atoi gives 0 for text that is not a number, and that is raised to 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QString dir = qEnvironmentVariable("VAREJO_TEST_TMP");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    const QString path = QDir(dir).absoluteFilePath(QStringLiteral("db_layer_bench.fdb"));
    // A file left by an interrupted run would make the creation below fail.
    QFile::remove(path);

    db::ConnectionParams p;
    p.database = path;
    db::Connection c;
    try {
        c.create(p);
        c.execute(QStringLiteral("CREATE TABLE ITEM (ID INTEGER NOT NULL PRIMARY KEY, DESCR VARCHAR(60), "
                                 "PRECO NUMERIC(18,4), QTD NUMERIC(9,3))"));
        c.execute(QStringLiteral("CREATE TABLE ENTRADA (ID INTEGER NOT NULL PRIMARY KEY, DESCR VARCHAR(60), "
                                 "PRECO NUMERIC(18,4), QTD NUMERIC(9,3))"));
        // Firebird needs the new tables committed before statements can use them.
        c.commit();
        // The server fills the table in one block, which saves 20,000 round trips. The ids are 1
        // to 20000, and PRECO is the id times 1.2345, which fits the column's four decimals.
        c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                                 "INSERT INTO ITEM VALUES (:I, 'Produto número ' || :I, :I * 1.2345, 3.5); "
                                 "I = I + 1; END END").arg(kRows));
        // The QIBASE connection opened next has its own transactions and sees only committed rows.
        c.commit();
    } catch (const db::Error &e) {
        return fail(e.message());
    }

    QSqlDatabase qdb = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
    qdb.setDatabaseName(path);
    qdb.setUserName(QStringLiteral("SYSDBA"));
    qdb.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!qdb.open())
        return fail(qdb.lastError().text());

    // Adds up something from every row read. This makes both sides convert the text and the price,
    // and keeps the results in use.
    long long checksum = 0;

    // --- lookups -------------------------------------------------------------------------------
    const double oursSelect = bestOf(rounds, [&] {
        db::Query q(c);
        q.prepare(QStringLiteral("SELECT DESCR, PRECO FROM ITEM WHERE ID = :ID"));
        for (int i = 0; i < kLookups; ++i) {
            // 7919 is prime and shares no factor with 20000, so the 20,000 lookups touch each id
            // once, in scattered order: i = 1 asks for 7920 and i = 3 for 3758. The largest
            // product, about 158 million, fits an int.
            q.bind(QStringLiteral("ID"), (i * 7919) % kRows + 1);
            q.exec();
            if (q.next())
                checksum += q.field(0).asString().size() + q.field(1).asDecimal().mantissa();
        }
        c.commit();
    });
    const double qtSelect = bestOf(rounds, [&] {
        // Without an explicit transaction the driver would commit after each statement, and the
        // comparison with our single transaction would be uneven.
        qdb.transaction();
        QSqlQuery q(qdb);
        // Spares the driver from caching rows for backward moves, which this loop does not need.
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT DESCR, PRECO FROM ITEM WHERE ID = ?"));
        for (int i = 0; i < kLookups; ++i) {
            q.bindValue(0, (i * 7919) % kRows + 1);
            q.exec();
            if (q.next())
                checksum += q.value(0).toString().size() + qint64(q.value(1).toDouble() * 10000);
        }
        qdb.commit();
    });

    // --- inserts -------------------------------------------------------------------------------
    auto clear = [&] {
        // Both sides insert the ids 1 to 10000, so the table has to be emptied before each run or
        // the primary key would reject them. The commit lets the other connection see the empty
        // table.
        c.execute(QStringLiteral("DELETE FROM ENTRADA"));
        c.commit();
    };
    double oursInsert = 1e30, qtInsert = 1e30;
    for (int r = 0; r < rounds; ++r) {
        clear();
        // Each side runs once per round, in turn, and the minimum is kept out here. Passing all
        // rounds to bestOf would leave no room for clear() outside the clock.
        oursInsert = std::min(oursInsert, bestOf(1, [&] {
            db::Query q(c);
            q.prepare(QStringLiteral("INSERT INTO ENTRADA (ID, DESCR, PRECO, QTD) VALUES (:ID, :DESCR, :PRECO, :QTD)"));
            for (int i = 1; i <= kInserts; ++i) {
                // The decimals are built from an integer and a scale: i = 2 gives 24690 with 4
                // places, 2.4690, and 1500 with 3 places is 1.500. The QIBASE side binds the same
                // amounts as doubles.
                q.bind(QStringLiteral("ID"), i)
                    .bind(QStringLiteral("DESCR"), QStringLiteral("Entrada %1").arg(i))
                    .bind(QStringLiteral("PRECO"), QVariant::fromValue(db::Decimal(i * 12345LL, 4)))
                    .bind(QStringLiteral("QTD"), QVariant::fromValue(db::Decimal(1500, 3)));
                q.exec();
            }
            // Inside the clock, as is the commit on the other side, so both times include making
            // the rows permanent.
            c.commit();
        }));
        clear();
        qtInsert = std::min(qtInsert, bestOf(1, [&] {
            qdb.transaction();
            QSqlQuery q(qdb);
            q.prepare(QStringLiteral("INSERT INTO ENTRADA (ID, DESCR, PRECO, QTD) VALUES (?, ?, ?, ?)"));
            for (int i = 1; i <= kInserts; ++i) {
                q.bindValue(0, i);
                q.bindValue(1, QStringLiteral("Entrada %1").arg(i));
                q.bindValue(2, i * 1.2345);
                q.bindValue(3, 1.5);
                if (!q.exec()) {
                    std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
                    break;
                }
            }
            qdb.commit();
        }));
    }

    std::printf("%-34s %10s %10s %8s\n", "case", "ours ms", "QIBASE ms", "ratio");
    // Our time divided by the driver's: below 1.00 our layer is the faster one.
    std::printf("%-34s %10.1f %10.1f %8.2f\n", "20000 SELECT by primary key", oursSelect, qtSelect, oursSelect / qtSelect);
    std::printf("%-34s %10.1f %10.1f %8.2f\n", "10000 INSERT in one transaction", oursInsert, qtInsert, oursInsert / qtInsert);
    std::printf("(checksum %lld)\n", checksum);

    qdb.close();
    // Qt wants no live QSqlDatabase object left when a connection is removed, so the variable is
    // emptied before removeDatabase.
    qdb = QSqlDatabase();
    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    // Both connections have to be closed before the database file is deleted.
    c.close();
    QFile::remove(path);
    return 0;
}
