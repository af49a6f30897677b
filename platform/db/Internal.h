#pragma once
// Internal to the access layer: the private parts of Connection, Transaction and Query.

#include "Database.h"

#include <firebird/Interface.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace db {

struct Transaction::Impl {
    Connection *conn = nullptr; // null once the connection object is gone
    TxOptions options;
    Firebird::ITransaction *tra = nullptr;
    std::vector<Query::Impl *> cursors; // queries with a cursor open on this transaction
    bool dirty = false;    // a statement that may have written ran since the start
    bool lostWork = false; // ended with its work when the connection dropped; told once

    const std::vector<unsigned char> &tpb();
    void start();
    void end(bool commit);
    // Before the transaction ends: open cursors keep their remaining rows (commit/rollback
    // by the program) or are just closed (connection closing).
    void detachCursors(bool keepRows);
    // The connection dropped: open cursors are closed and their next fetch reports the loss.
    void loseCursors();
    // Throws ConnectionLost once when the work was lost with the connection.
    void reportLostWork();

private:
    std::vector<unsigned char> tpb_;
};

struct Connection::Impl {
    Firebird::IAttachment *att = nullptr;
    ConnectionParams params;
    std::unique_ptr<Transaction> shared;
    std::unique_ptr<Transaction> reading; // read-only read committed, kept open (reading())
    bool readsOnReading = false;          // inside a ReadingScope
    std::vector<Transaction::Impl *> transactions; // every live transaction object on this connection
    quint64 generation = 0;                        // changes on each open/close
    std::vector<std::shared_ptr<Query>> statementCache; // for execute()/scalar()/statement()
    qint64 statements = 0;                              // statements run (counters())

    // The recent statement of that text, prepared; a statement held by a caller of
    // statement() is never handed out twice (a fresh one, not kept, is made instead).
    std::shared_ptr<Query> cachedQuery(Connection &c, const QString &sql);

    // Statements of queries gone, kept prepared for the next query of the same text (most
    // recent first): a screen or a rule that makes a Query for each call prepares it once.
    // Dropped with the other kept statements (dropCachedStatements(), close()).
    struct ParkedStatement;
    struct ParkedDeleter {
        void operator()(ParkedStatement *p) const;
    };
    std::vector<std::unique_ptr<ParkedStatement, ParkedDeleter>> parked;

    // Automatic reconnect: a statement that finds the attachment gone attaches again with the
    // same parameters; afterReconnect runs on each new attachment.
    bool autoReconnect = false;
    bool lost = false;         // the attachment is known to be gone
    // True once the current attachment's handles must only be let go (lost, closed or the
    // connection destroyed); shared with the queries, which may outlive the attachment.
    std::shared_ptr<bool> dead = std::make_shared<bool>(true);
    // The attachment is gone: its client side is cut at once, so that no later request (a
    // rollback, a free, the detach) waits for a server that no longer answers it.
    void markLost();
    bool reconnecting = false; // afterReconnect is running
    std::function<void()> afterReconnect;
    // Lets the dead attachment go without asking the server, then attaches again (throws Error).
    void reconnect();

    // One thread at a time works on the attachment. A thread that runs statements for another
    // one (a migration's worker) holds it per statement; ending the work from elsewhere (the
    // rollback and close of a program ending on a signal) waits for that statement instead of
    // freeing the handles under it.
    std::recursive_mutex use;
};

// Holds Connection::Impl::use. A caller that ends the work (rollback, close) while another
// thread holds it first asks that thread's running statement to stop (a cancel is the one call
// the client library takes from any thread), so the wait is short; other callers just wait.
class UseLock {
public:
    explicit UseLock(Connection::Impl &c, bool ending = false);
    ~UseLock() { c_.use.unlock(); }
    UseLock(const UseLock &) = delete;
    UseLock &operator=(const UseLock &) = delete;

private:
    Connection::Impl &c_;
};

} // namespace db
