// A connection on the Firebird server of the test run (VAREJO_FB_HOST, VAREJO_FB_PORT,
// VAREJO_FB_PASSWORD): reconnecting after the attachment is killed, commits that fail, and
// conflicts between two programs updating the same row.

#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

using db::ErrorKind;

namespace {

class NoServidor : public ::testing::Test {
protected:
    db::ConnectionParams params;
    db::Connection c;     // the program's connection
    db::Connection admin; // another program, which kills attachments

    void SetUp() override
    {
        const QString host = qEnvironmentVariable("VAREJO_FB_HOST");
        if (host.isEmpty())
            GTEST_SKIP() << "VAREJO_FB_HOST not set";
        const QString dir = dbtest::serverDir();
        params.host = host;
        if (!qEnvironmentVariable("VAREJO_FB_PORT").isEmpty())
            params.port = qEnvironmentVariable("VAREJO_FB_PORT");
        params.password = qEnvironmentVariable("VAREJO_FB_PASSWORD");
        params.database = dir + QStringLiteral("/conn_%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        c.create(params);
        c.execute(QStringLiteral("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)"));
        c.commit();
        c.execute(QStringLiteral("INSERT INTO T VALUES (1, 0)"));
        c.commit();
        admin.open(params);
    }

    void TearDown() override
    {
        if (params.database.isEmpty() || params.host.isEmpty())
            return;
        c.close();
        admin.close();
        QFile::remove(params.database);
    }

    void mata(qint64 attachment)
    {
        admin.execute(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :A"), {{QStringLiteral("A"), attachment}});
        admin.commit();
    }

    int valor()
    {
        admin.commit();
        return admin.scalar(QStringLiteral("SELECT V FROM T WHERE ID = 1")).toInt();
    }
};

TEST_F(NoServidor, NextStatementReconnectsAndRunsTheAfterReconnectRoutine)
{
    int reconexoes = 0;
    c.setAutoReconnect(true);
    c.setAfterReconnect([&] {
        ++reconexoes;
        // The routine may use the connection itself.
        c.execute(QStringLiteral("UPDATE T SET V = V + 100 WHERE ID = 1"));
        c.commit();
    });
    db::Query sel(c);
    sel.exec(QStringLiteral("SELECT V FROM T WHERE ID = 1"));
    ASSERT_TRUE(sel.next());
    const qint64 antes = c.attachmentId();

    // Killed while idle, with an open read-only transaction and a prepared statement.
    mata(antes);
    sel.exec(QStringLiteral("SELECT V FROM T WHERE ID = 1"));
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.field(0).asInt(), 100);
    EXPECT_EQ(reconexoes, 1);
    EXPECT_NE(c.attachmentId(), antes);

    // Again, the next statement being a write through the statement cache.
    mata(c.attachmentId());
    EXPECT_EQ(c.execute(QStringLiteral("UPDATE T SET V = V + 1 WHERE ID = 1")), 1);
    c.commit();
    EXPECT_EQ(reconexoes, 2);
    EXPECT_EQ(valor(), 201);
}

TEST_F(NoServidor, WorkLostWithTheAttachmentIsReportedNeverCommittedAsIfDone)
{
    c.setAutoReconnect(true);
    auto naoConfirma = [&](const std::function<void()> &f, const char *o_que) {
        try {
            f();
            ADD_FAILURE() << o_que << " ran on as if the earlier update were still there";
        } catch (const db::Error &e) {
            EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost) << o_que;
        }
    };

    // The statement that finds the loss had written before in its transaction: it fails,
    // it is not run again on a fresh transaction.
    c.execute(QStringLiteral("UPDATE T SET V = 5 WHERE ID = 1")); // not committed
    auto outra = c.newTransaction();
    db::Query q(c, outra.get());
    q.exec(QStringLiteral("UPDATE T SET V = 7 WHERE ID = 2")); // written, nothing committed
    mata(c.attachmentId());
    naoConfirma([&] { c.execute(QStringLiteral("UPDATE T SET V = V + 1 WHERE ID = 1")); }, "the shared transaction");
    c.commit(); // nothing pending: told already
    EXPECT_EQ(valor(), 0);
    // The other transaction hears of it at its commit, once.
    EXPECT_THROW(outra->commit(), db::Error);
    EXPECT_NO_THROW(outra->commit());

    // Another statement finds the loss first: the transaction that had written hears of it at
    // its next statement, once.
    c.execute(QStringLiteral("UPDATE T SET V = 6 WHERE ID = 1")); // not committed
    mata(c.attachmentId());
    auto leitura = c.newTransaction();
    db::Query l(c, leitura.get());
    l.exec(QStringLiteral("SELECT V FROM T WHERE ID = 1"));
    ASSERT_TRUE(l.next()) << "a read on a fresh transaction reconnects and runs";
    EXPECT_EQ(l.field(0).asInt(), 0);
    leitura->commit();
    naoConfirma([&] { c.execute(QStringLiteral("UPDATE T SET V = V + 1 WHERE ID = 1")); }, "the shared transaction");
    c.commit();
    EXPECT_EQ(valor(), 0);

    // The connection works again.
    c.execute(QStringLiteral("UPDATE T SET V = 9 WHERE ID = 1"));
    c.commit();
    EXPECT_EQ(valor(), 9);
}

TEST_F(NoServidor, ACursorCutByTheLossFailsInsteadOfEndingEarly)
{
    for (int i = 2; i <= 2000; ++i)
        c.execute(QStringLiteral("INSERT INTO T VALUES (:I, 0)"), {{QStringLiteral("I"), i}});
    c.commit();
    c.setAutoReconnect(true);
    db::Query longa(c);
    longa.exec(QStringLiteral("SELECT ID FROM T ORDER BY ID"));
    ASSERT_TRUE(longa.next());
    mata(c.attachmentId());
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 2000); // reconnects
    int lidas = 1;
    EXPECT_THROW(
        {
            while (longa.next())
                ++lidas;
        },
        db::Error);
    EXPECT_LT(lidas, 2000);
}

TEST_F(NoServidor, WithoutAutomaticReconnectTheLossIsReported)
{
    c.scalar(QStringLiteral("SELECT V FROM T WHERE ID = 1"));
    mata(c.attachmentId());
    try {
        c.scalar(QStringLiteral("SELECT V FROM T WHERE ID = 1"));
        ADD_FAILURE() << "no error";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost);
    }
}

TEST_F(NoServidor, AFailedCommitIsRolledBack)
{
    // A unique index is built at the commit: over duplicate values the commit fails.
    c.execute(QStringLiteral("CREATE TABLE D (X INTEGER)"));
    c.commit();
    c.execute(QStringLiteral("INSERT INTO D VALUES (1)"));
    c.execute(QStringLiteral("INSERT INTO D VALUES (1)"));
    c.commit();
    auto t = c.newTransaction();
    db::Query q(c, t.get());
    q.exec(QStringLiteral("UPDATE T SET V = 42 WHERE ID = 1"));
    q.exec(QStringLiteral("CREATE UNIQUE INDEX UX_D ON D (X)"));
    EXPECT_THROW(t->commit(), db::Error);
    EXPECT_FALSE(t->isActive());

    // Once the duplicate is gone a second commit would have gone through with the update.
    admin.execute(QStringLiteral("DELETE FROM D ROWS 1"));
    admin.commit();
    t->commit();
    EXPECT_EQ(valor(), 0) << "a later commit carried the failed commit's work";
    EXPECT_TRUE(admin.scalar(QStringLiteral("SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'UX_D'")).isNull());

    // The same for the shared transaction.
    c.execute(QStringLiteral("INSERT INTO D VALUES (1)"));
    c.commit();
    c.execute(QStringLiteral("UPDATE T SET V = 43 WHERE ID = 1"));
    c.execute(QStringLiteral("CREATE UNIQUE INDEX UX_D ON D (X)"));
    EXPECT_THROW(c.commit(), db::Error);
    admin.execute(QStringLiteral("DELETE FROM D ROWS 1"));
    admin.commit();
    c.commit();
    EXPECT_EQ(valor(), 0);
}

TEST_F(NoServidor, UnderReadCommittedARowChangedWhileWaitingIsAnUpdateConflict)
{
    c.execute(QStringLiteral("UPDATE T SET V = 1 WHERE ID = 1")); // held by c, not committed
    db::Connection outro;
    outro.open(params);
    std::atomic<int> tipo{-1};
    std::thread espera([&] {
        auto t = outro.newTransaction(); // read committed, wait
        db::Query q(outro, t.get());
        try {
            q.exec(QStringLiteral("UPDATE T SET V = 2 WHERE ID = 1"));
            tipo = 100;
        } catch (const db::Error &e) {
            tipo = int(e.kind());
        }
        t->rollback();
    });
    // Let the other one start waiting on the row, then commit under it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    c.commit();
    espera.join();
    EXPECT_EQ(tipo.load(), int(ErrorKind::UpdateConflict));

    // While the holder still runs, the same row is a lock conflict.
    c.execute(QStringLiteral("UPDATE T SET V = 3 WHERE ID = 1"));
    auto nw = outro.newTransaction(db::TxOptions::readCommittedNoWait());
    db::Query q(outro, nw.get());
    try {
        q.exec(QStringLiteral("UPDATE T SET V = 4 WHERE ID = 1"));
        ADD_FAILURE() << "no conflict";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.kind(), ErrorKind::LockConflict);
    }
    nw->rollback();
    c.rollback();
    outro.close();
}

} // namespace
