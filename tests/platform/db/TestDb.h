#pragma once
// Each test gets its own embedded database file, deleted afterwards.

#include "platform/db/Database.h"

#include <QString>

namespace dbtest {

// Folder for test files: $VAREJO_TEST_TMP, or the system temporary folder.
QString tempDir();
// A fresh, unused database file path (nothing created yet).
QString newDatabasePath(const QString &tag);
db::ConnectionParams embeddedParams(const QString &path);
// The folder the test server may create databases in: the one the test run's server exports
// (VAREJO_FB_PASTA), else the shared folder of a server that was already running.
QString serverDir();

// Creates the database on construction and removes the file on destruction.
class TempDatabase {
public:
    explicit TempDatabase(const QString &tag);
    ~TempDatabase();
    const QString &path() const { return path_; }
    db::ConnectionParams params() const { return embeddedParams(path_); }
    db::Connection &conn() { return conn_; }

private:
    QString path_;
    db::Connection conn_;
};

} // namespace dbtest
