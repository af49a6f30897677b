// Two programs of one computer on its embedded database: this test program opens the database,
// writes, and while its attachment stays open starts itself again as a second process that opens
// the same file and writes too. Both rows are there, whichever process reads them.
#include "TestDb.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// The second process: opens the file named in the environment and writes one row.
int segundoProcesso(const QString &arquivo)
{
    try {
        db::Connection c;
        c.open(dbtest::embeddedParams(arquivo));
        c.execute(QStringLiteral("INSERT INTO T (ORIGEM) VALUES ('segundo')"));
        c.commit();
        return c.scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt() == 2 ? 0 : 3;
    } catch (const db::Error &e) {
        fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 2;
    }
}

} // namespace

TEST(DoisProcessos, BothWriteOnOneEmbeddedDatabase)
{
    dbtest::TempDatabase banco(QStringLiteral("dois_processos"));
    db::Connection &c = banco.conn();
    c.execute(QStringLiteral("CREATE TABLE T (ORIGEM VARCHAR(20))"));
    c.commit();
    c.execute(QStringLiteral("INSERT INTO T (ORIGEM) VALUES ('primeiro')"));
    c.commit();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VAREJO_SEGUNDO_PROCESSO"), banco.path());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();

    // The first attachment, still open, sees the second's row and writes again.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 2);
    c.execute(QStringLiteral("INSERT INTO T (ORIGEM) VALUES ('primeiro de novo')"));
    c.commit();
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 3);
    c.commit();
}

int main(int argc, char **argv)
{
    const QString arquivo = qEnvironmentVariable("VAREJO_SEGUNDO_PROCESSO");
    if (!arquivo.isEmpty())
        return segundoProcesso(arquivo);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
