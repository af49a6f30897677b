#pragma once
// Internal to the access layer: the private parts of Connection, Transaction and Query.

#include "Database.h"

#include <firebird/Interface.h>

#include <vector>

namespace db {

struct Transaction::Impl {
    Connection *conn = nullptr; // null once the connection object is gone
    TxOptions options;
    Firebird::ITransaction *tra = nullptr;
    std::vector<Query::Impl *> cursors; // queries with a cursor open on this transaction

    const std::vector<unsigned char> &tpb();
    void start();
    void end(bool commit);
    // Before the transaction ends: open cursors keep their remaining rows (commit/rollback
    // by the program) or are just closed (connection closing).
    void detachCursors(bool keepRows);

private:
    std::vector<unsigned char> tpb_;
};

struct Connection::Impl {
    Firebird::IAttachment *att = nullptr;
    ConnectionParams params;
    std::unique_ptr<Transaction> shared;
    std::vector<Transaction::Impl *> transactions; // every live transaction object on this connection
    quint64 generation = 0;                        // changes on each open/close
    std::vector<std::unique_ptr<Query>> statementCache; // for execute()/scalar()

    Query &cachedQuery(Connection &c, const QString &sql);
};

} // namespace db
