// Error kinds, script runner and services, on the embedded engine and (when configured)
// on a server given by VAREJO_FB_HOST / VAREJO_FB_PORT / VAREJO_FB_PASSWORD.

#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iostream>

using db::ErrorKind;

namespace {

// Selects whether a parameterised test runs on a local database file or through the host named in
// the environment.
enum class Target { Embedded, Server };

// Supplies the last part of each generated test name, which GoogleTest requires to be made of
// letters, digits and underscores.
std::string targetName(const ::testing::TestParamInfo<Target> &i)
{
    return i.param == Target::Embedded ? "Embedded" : "Server";
}

// Gives each test a new database with two connections: c1 creates it and fills it, c2 attaches
// afterwards as the competing user. Tests may leave work uncommitted or c1 closed, since TearDown
// copes with both.
class OnTarget : public ::testing::TestWithParam<Target> {
protected:
    db::ConnectionParams params;
    QString path;
    db::Connection c1, c2;

    void SetUp() override
    {
        if (GetParam() == Target::Server) {
            const QString host = qEnvironmentVariable("VAREJO_FB_HOST");
            // The skip returns from SetUp while path is still empty, which is how TearDown knows
            // there is no database to reopen or remove.
            if (host.isEmpty())
                GTEST_SKIP() << "VAREJO_FB_HOST not set";
            const QString dir = dbtest::serverDir();
            // Twelve hexadecimal digits of a random UUID keep runs that share the directory from
            // meeting on one file name.
            path = dir + QStringLiteral("/errors_%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
            params.host = host;
            // Without the variable, the port that ConnectionParams starts with stays in force.
            if (!qEnvironmentVariable("VAREJO_FB_PORT").isEmpty())
                params.port = qEnvironmentVariable("VAREJO_FB_PORT");
            params.password = qEnvironmentVariable("VAREJO_FB_PASSWORD");
        } else {
            path = dbtest::newDatabasePath(QStringLiteral("errors"));
        }
        params.database = path;
        c1.create(params);
        c1.execute(QStringLiteral("CREATE TABLE PAI (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)"));
        c1.execute(QStringLiteral("CREATE TABLE FILHO (ID INTEGER NOT NULL PRIMARY KEY, PAI INTEGER REFERENCES PAI(ID))"));
        c1.execute(QStringLiteral("CREATE TABLE U (CODIGO VARCHAR(10))"));
        // A unique index with no constraint behind it gives the tests a second way to meet a
        // duplicate, besides the primary key of PAI.
        c1.execute(QStringLiteral("CREATE UNIQUE INDEX U_CODIGO ON U (CODIGO)"));
        // The tables must be committed before rows go into them, because Firebird completes
        // metadata changes at commit.
        c1.commit();
        c1.execute(QStringLiteral("INSERT INTO PAI VALUES (1, 0)"));
        c1.commit();
        // c2 attaches only after the commits, so it finds the tables and the row (1, 0) in PAI.
        c2.open(params);
    }

    void TearDown() override
    {
        c2.close();
        if (!path.isEmpty()) {
            // c1 is closed here if a test stopped between the shutdown and bringing the database
            // back. The database is then put online first, as an attachment would otherwise be
            // refused. A failure here is swallowed so that the file is still removed.
            if (!c1.isOpen()) {
                try {
                    db::Services(params).bringOnline(path);
                    c1.open(params);
                } catch (const db::Error &) {
                }
            }
            if (c1.isOpen()) {
                // Drops whatever the test left uncommitted before the connection goes.
                c1.rollback();
                c1.close();
            }
            QFile::remove(path);
        }
    }

    // Runs f and returns the kind of the db::Error it throws. If nothing is thrown it records a
    // failure itself, so a test that expects ErrorKind::Other cannot pass just because the
    // fallback value is the same.
    ErrorKind kindOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const db::Error &e) {
            EXPECT_FALSE(e.message().isEmpty());
            if (qEnvironmentVariableIsSet("DB_TEST_VERBOSE"))
                std::cerr << e.gdsCode() << " " << e.sqlCode() << " " << e.message().toStdString() << "\n";
            return e.kind();
        }
        ADD_FAILURE() << "no error";
        return ErrorKind::Other;
    }
};

TEST_P(OnTarget, ClassifiesConstraintErrors)
{
    try {
        c1.execute(QStringLiteral("INSERT INTO PAI VALUES (1, 0)"));
        // FAIL leaves the test at once, so the checks after this block run only if the duplicate
        // was refused.
        FAIL() << "duplicate key accepted";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.kind(), ErrorKind::UniqueViolation);
        EXPECT_TRUE(e.message().contains(QStringLiteral("PRIMARY or UNIQUE KEY"))) << e.message().toStdString();
        EXPECT_EQ(e.sqlCode(), -803);
        EXPECT_NE(e.gdsCode(), 0);
    }
    // The first 'A' stays uncommitted; the second is refused inside the same transaction. This
    // duplicate hits the bare index and must be classified like the primary key one.
    c1.execute(QStringLiteral("INSERT INTO U VALUES ('A')"));
    EXPECT_EQ(kindOf([&] { c1.execute(QStringLiteral("INSERT INTO U VALUES ('A')")); }), ErrorKind::UniqueViolation);
    EXPECT_EQ(kindOf([&] { c1.execute(QStringLiteral("INSERT INTO FILHO VALUES (1, 99)")); }), ErrorKind::ForeignKeyViolation);
    // The delete itself succeeds, as no row of FILHO refers to PAI; the error comes from the
    // insert, whose parent 1 has just gone. TearDown's rollback undoes the delete.
    EXPECT_EQ(kindOf([&] { c1.execute(QStringLiteral("DELETE FROM PAI")); c1.execute(QStringLiteral("INSERT INTO FILHO VALUES (1, 1)")); }),
              ErrorKind::ForeignKeyViolation);
    // An error that is neither a constraint nor a lock, here an unknown table, falls into the
    // general kind.
    EXPECT_EQ(kindOf([&] { c1.execute(QStringLiteral("SELECT * FROM NAO_EXISTE")); }), ErrorKind::Other);
}

TEST_P(OnTarget, LockConflictBetweenConnections)
{
    // c1 holds the row until its commit further down, so each of the three attempts by c2 meets a
    // live lock.
    c1.execute(QStringLiteral("UPDATE PAI SET V = 1 WHERE ID = 1")); // not committed
    auto t = c2.newTransaction(db::TxOptions::readCommittedNoWait());
    db::Query q(c2, t.get());
    EXPECT_EQ(kindOf([&] { q.exec(QStringLiteral("UPDATE PAI SET V = 2 WHERE ID = 1")); }), ErrorKind::LockConflict);
    // Each attempt ends its own transaction, so the next one starts with nothing left over from
    // it.
    t->rollback();

    db::TxOptions timed;
    // This attempt waits up to a second for the row before giving up, and the expiry must be
    // reported as the same kind as the immediate refusal.
    timed.wait = db::TxOptions::Wait::Timeout;
    timed.lockTimeoutSeconds = 1;
    auto t2 = c2.newTransaction(timed);
    db::Query q2(c2, t2.get());
    EXPECT_EQ(kindOf([&] { q2.exec(QStringLiteral("UPDATE PAI SET V = 2 WHERE ID = 1")); }), ErrorKind::LockConflict);
    t2->rollback();

    // In a snapshot the same status means a lock while the other transaction still runs.
    db::TxOptions snapNoWait = db::TxOptions::snapshot();
    snapNoWait.wait = db::TxOptions::Wait::NoWait;
    auto t4 = c2.newTransaction(snapNoWait);
    db::Query q4(c2, t4.get());
    EXPECT_EQ(kindOf([&] { q4.exec(QStringLiteral("UPDATE PAI SET V = 2 WHERE ID = 1")); }), ErrorKind::LockConflict);
    t4->rollback();
    // Only c1's value was ever stored, so the read below expects V = 1 and not the 2 that c2 tried
    // three times.
    c1.commit();
    // A private transaction on the same connection sees the shared one's commit.
    auto t3 = c1.newTransaction();
    db::Query q3(c1, t3.get());
    q3.exec(QStringLiteral("SELECT V FROM PAI WHERE ID = 1"));
    ASSERT_TRUE(q3.next());
    EXPECT_EQ(q3.field(0).asInt(), 1);
}

TEST_P(OnTarget, UpdateConflictInSnapshot)
{
    auto snap = c2.newTransaction(db::TxOptions::snapshot());
    db::Query q(c2, snap.get());
    // Once this read has returned, the snapshot is certainly in place, before c1 changes the row.
    q.exec(QStringLiteral("SELECT V FROM PAI WHERE ID = 1"));
    ASSERT_TRUE(q.next());
    c1.execute(QStringLiteral("UPDATE PAI SET V = 5 WHERE ID = 1"));
    c1.commit();
    // c1 has already committed, so no lock is left to wait for. The row is simply newer than the
    // snapshot, and repeating the update in the same transaction could not succeed. That is why it
    // needs a kind apart from LockConflict.
    EXPECT_EQ(kindOf([&] { q.exec(QStringLiteral("UPDATE PAI SET V = 6 WHERE ID = 1")); }), ErrorKind::UpdateConflict);
}

TEST_P(OnTarget, ConnectionLostAfterShutdownAndBackOnline)
{
    // With c1 gone, c2 is the fixture's only attachment left for the shutdown to cut.
    c1.close();
    // Shows that c2 works beforehand, so the later error is due to the shutdown.
    c2.execute(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
    db::Services svc(params);
    svc.shutdown(path, db::Services::ShutdownMode::Full, 0);
    EXPECT_EQ(kindOf([&] { c2.execute(QStringLiteral("SELECT 1 FROM PAI")); }), ErrorKind::ConnectionLost);
    // Closing must also work on a connection whose attachment is already lost.
    c2.close();
    db::Connection other;
    // While the database is shut down a new attachment is refused too; the same object opens
    // normally once it is back online.
    EXPECT_THROW(other.open(params), db::Error);
    svc.bringOnline(path);
    other.open(params);
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT COUNT(*) FROM PAI")).toInt(), 1);
    other.close();
    // Leaves c1 open, so TearDown needs no recovery.
    c1.open(params);
}

// Each OnTarget test runs once per target, under names such as
// Db/OnTarget.UpdateConflictInSnapshot/Embedded.
INSTANTIATE_TEST_SUITE_P(Db, OnTarget, ::testing::Values(Target::Embedded, Target::Server), targetName);

// ---------------------------------------------------------------------------------------------

class ScriptTest : public ::testing::Test {
protected:
    dbtest::TempDatabase tdb{QStringLiteral("script")};
};

const char *kScript = R"(-- a comment before everything; with a semicolon
CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(20));
COMMIT;
INSERT INTO A VALUES (1, 'um; dois');
INSERT INTO A VALUES (1, 'repetido');
/* block comment ; */
SET TERM ^ ;
CREATE PROCEDURE CONTA RETURNS (N INTEGER) AS
BEGIN
  SELECT COUNT(*) FROM A INTO :N; -- :N is a variable here
  SUSPEND;
END^
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'B')) THEN
    EXECUTE STATEMENT 'CREATE TABLE B (X INTEGER)';
END^
SET TERM ; ^
COMMIT WORK;
INSERT INTO A VALUES (2, 'dois');
INSERT INTO B VALUES (10)
)";

TEST_F(ScriptTest, SplitsOnTerminatorsAndCommitLines)
{
    const QStringList s = db::ScriptRunner::split(QString::fromUtf8(kScript));
    ASSERT_EQ(s.size(), 9) << s.join(QStringLiteral("\n|\n")).toStdString();
    EXPECT_EQ(s[0], "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(20))");
    EXPECT_EQ(s[1], "COMMIT");
    EXPECT_EQ(s[2], "INSERT INTO A VALUES (1, 'um; dois')");
    // The split may keep the comment ahead of the procedure or drop it; both are accepted.
    EXPECT_TRUE(s[4].startsWith(QStringLiteral("/* block comment ; */")) || s[4].startsWith(QStringLiteral("CREATE PROCEDURE")));
    EXPECT_TRUE(s[4].endsWith(QStringLiteral("END")));
    EXPECT_TRUE(s[5].startsWith(QStringLiteral("EXECUTE BLOCK")));
    // COMMIT WORK comes out in the short form.
    EXPECT_EQ(s[6], "COMMIT");
    EXPECT_EQ(s[8], "INSERT INTO B VALUES (10)");
    // The byte order mark and the SET SQL DIALECT line disappear, and a COMMIT alone on its line
    // ends there even without a semicolon.
    EXPECT_EQ(db::ScriptRunner::split(QStringLiteral("\uFEFFSET SQL DIALECT 3;\r\nCOMMIT\r\nSELECT 1 FROM RDB$DATABASE;\r\n")),
              QStringList({"COMMIT", "SELECT 1 FROM RDB$DATABASE"}));
}

TEST_F(ScriptTest, ReportsEachErrorAndGoesOn)
{
    db::ScriptRunner r(tdb.conn());
    std::vector<db::ScriptError> errors;
    int statements = 0;
    r.onError = [&](const db::ScriptError &e) { errors.push_back(e); };
    r.onStatement = [&](int, const QString &) { ++statements; };
    // run returns the number of failed statements, not the number executed.
    EXPECT_EQ(r.run(QString::fromUtf8(kScript)), 1);
    // The failed statement is announced as well, so the count equals that of the split.
    EXPECT_EQ(statements, 9);
    ASSERT_EQ(errors.size(), 1u);
    // The index counts from 0, whereas the line below counts from 1.
    EXPECT_EQ(errors[0].statementIndex, 3);
    EXPECT_EQ(errors[0].line, 5);
    EXPECT_EQ(errors[0].error.kind(), ErrorKind::UniqueViolation);
    EXPECT_TRUE(errors[0].statement.contains(QStringLiteral("repetido")));
    // The two inserts after the script's last COMMIT are still pending here.
    tdb.conn().commit();
    // Rows 1 and 2 are there; the repeated one was refused without stopping the run.
    EXPECT_EQ(tdb.conn().scalar(QStringLiteral("SELECT N FROM CONTA")).toInt(), 2);
    EXPECT_EQ(tdb.conn().scalar(QStringLiteral("SELECT X FROM B")).toInt(), 10);
}

// ---------------------------------------------------------------------------------------------

TEST(Services, BackupAndRestoreRoundTripWithVerboseLines)
{
    dbtest::TempDatabase src(QStringLiteral("backup"));
    src.conn().execute(QStringLiteral("CREATE TABLE ITENS (ID INTEGER NOT NULL PRIMARY KEY, PRECO NUMERIC(18,4), DESCR VARCHAR(30))"));
    src.conn().commit();
    for (int i = 1; i <= 50; ++i)
        src.conn().execute(QStringLiteral("INSERT INTO ITENS VALUES (:I, :P, :D)"),
                           {{"I", i}, {"P", QStringLiteral("%1.1234").arg(i)}, {"D", QStringLiteral("Pão nº %1").arg(i)}});
    // The backup reads through an attachment of its own and sees only committed rows.
    src.conn().commit();

    const QString fbk = dbtest::tempDir() + QStringLiteral("/backup_%1.fbk").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    const QString restored = dbtest::newDatabasePath(QStringLiteral("restored"));
    db::Services svc(src.params());
    QStringList lines;
    svc.onLine = [&](const QString &l) { lines << l; };
    svc.backup(src.path(), fbk, true);
    EXPECT_TRUE(QFile::exists(fbk));
    EXPECT_GT(lines.size(), 5);
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("ITENS"))) << lines.join(u'\n').toStdString();

    lines.clear();
    svc.restore(fbk, restored, true, false, 16384);
    EXPECT_GT(lines.size(), 5);
    {
        // The block ends this connection before the same file is restored over further down.
        db::Connection r;
        r.open(dbtest::embeddedParams(restored));
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT COUNT(*) FROM ITENS")).toInt(), 50);
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT DESCR FROM ITENS WHERE ID = 7")).toString(), QStringLiteral("Pão nº 7"));
        // The whole parts 1 to 50 add up to 1275 and fifty times 0.1234 is 6.17, hence 1281.17 at
        // the column's four places. Any rounding on the way would show here.
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT SUM(PRECO) FROM ITENS")).value<db::Decimal>().toString(), "1281.1700");
        // Confirms that the page size passed to restore reached the new file.
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT MON$PAGE_SIZE FROM MON$DATABASE")).toInt(), 16384);
    }
    // Restoring over an existing file needs replace.
    EXPECT_THROW(svc.restore(fbk, restored, false, false), db::Error);
    svc.restore(fbk, restored, false, true);
    EXPECT_THROW(svc.backup(dbtest::newDatabasePath(QStringLiteral("missing")), fbk + QStringLiteral(".2"), false), db::Error);
    QFile::remove(fbk);
    QFile::remove(restored);
}

TEST(Services, ForcedWritesOffAndBackOn)
{
    const QString path = dbtest::newDatabasePath(QStringLiteral("escrita"));
    {
        db::Connection c;
        c.create(dbtest::embeddedParams(path));
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT MON$FORCED_WRITES FROM MON$DATABASE")).toInt(), 1);
    }
    db::Services svc(dbtest::embeddedParams(path));
    // Opens a fresh attachment for each reading and closes it on return, so none of the test's own
    // connections is open when the service changes the setting.
    auto forcado = [&] {
        db::Connection c;
        c.open(dbtest::embeddedParams(path));
        return c.scalar(QStringLiteral("SELECT MON$FORCED_WRITES FROM MON$DATABASE")).toInt();
    };
    svc.setForcedWrites(path, false);
    EXPECT_EQ(forcado(), 0);
    svc.setForcedWrites(path, true);
    EXPECT_EQ(forcado(), 1);
    // The path is new and no database was created there, so the service has to report an error.
    EXPECT_THROW(svc.setForcedWrites(dbtest::newDatabasePath(QStringLiteral("ausente")), true), db::Error);
    QFile::remove(path);
}

} // namespace
