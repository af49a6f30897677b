/*
 * Hands out unique database paths and ties each file's life to a TempDatabase, which creates the
 * database in its constructor, then closes and deletes it in its destructor.
 */
#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <sys/stat.h>

namespace dbtest {

QString serverDir()
{
    const QString exportada = qEnvironmentVariable("VAREJO_FB_PASTA");
    if (!exportada.isEmpty())
        return exportada;
    const QString dir = QStringLiteral("/tmp/varejo-server-tests");
    // The sticky bit in 01777 lets every user create files here but not delete another user's.
    QDir().mkpath(dir);
    // A server already running as another user writes here too.
    ::chmod(dir.toLocal8Bit().constData(), 01777);
    return dir;
}


QString tempDir()
{
    QString dir = qEnvironmentVariable("VAREJO_TEST_TMP");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

QString newDatabasePath(const QString &tag)
{
    // Twelve hex digits of a fresh UUID keep equal tags apart.
    return tempDir() + QStringLiteral("/db_%1_%2.fdb").arg(tag, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

db::ConnectionParams embeddedParams(const QString &path)
{
    db::ConnectionParams p;
    p.database = path;
    return p;
}

TempDatabase::TempDatabase(const QString &tag) : path_(newDatabasePath(tag))
{
    conn_.create(embeddedParams(path_));
}

TempDatabase::~TempDatabase()
{
    // Close first, so the file is no longer open when removed.
    conn_.close();
    QFile::remove(path_);
}

} // namespace dbtest
