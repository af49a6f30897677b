#pragma once
// Our Firebird access layer on libfbclient's object-oriented API.
//
// Connection   one attachment (embedded when host is empty, a server at host/port otherwise);
//              owns the shared transaction that most of the system writes on and commits
//              after each statement.
// Transaction  explicit transactions with their own parameters, on any connection.
// Query        a statement with named parameters (:NAME), fields read by name or index.
// ScriptRunner runs scripts with SET TERM and COMMIT lines, reporting each error and going on.
// Services     backup, restore, shutdown and bring online through the services API.
//
// Every failure is a db::Error carrying its kind and Firebird's own message.

#include "Decimal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace db {

class UseLock;

enum class ErrorKind {
    LockConflict,        // the row is held by a transaction still running (NO WAIT, lock timeout)
    UpdateConflict,      // the row was changed by a transaction that has committed meanwhile
    UniqueViolation,     // unique key or primary key violated
    ForeignKeyViolation, // foreign key violated
    ConnectionLost,      // network error, shutdown, attachment gone
    Other,
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const QString &message, int sqlCode = 0, long gdsCode = 0);
    ErrorKind kind() const { return kind_; }
    // Firebird's message as the server wrote it (all status lines joined by "\n").
    const QString &message() const { return message_; }
    int sqlCode() const { return sqlCode_; }
    long gdsCode() const { return gdsCode_; } // first isc_ code of the status vector
private:
    ErrorKind kind_;
    QString message_;
    int sqlCode_;
    long gdsCode_;
};

// Pace of a unit of work run again after it lost a row to another connection. An update
// conflict comes after the wait for the other transaction already ended, so the first
// attempts go at once; later ones sleep a random, growing while. A program that keeps taking
// the same row (a till selling back to back) can win many races in a row: the limit is a
// time, not a count, so the unit gets through once the other side pauses.
class ConflictRetry {
public:
    explicit ConflictRetry(int budgetMs = 15000);
    // True when the error is a conflict (lock, update, or a unique key another connection
    // took first when uniqueAlso) and time is left; it has then already slept as needed.
    bool again(const Error &e, bool uniqueAlso = false);
    bool again(const std::exception &e, bool uniqueAlso = false);
    int attempts() const { return attempts_; }
private:
    qint64 start_;
    int budgetMs_;
    int attempts_ = 0;
};

struct ConnectionParams {
    QString user = QStringLiteral("SYSDBA");
    QString password;              // never logged
    QString host;                  // empty: embedded engine, no server
    QString port = QStringLiteral("3050");
    QString database;              // file path (as the server sees it)
    QString role;
    QString charset = QStringLiteral("UTF8");
    // Engine settings (firebird.conf lines) for the embedded engine, taken when this process is
    // the first to attach the database; not sent to a server. Garbage is collected by the
    // statement that meets it, on the page it is writing anyway, instead of by a background
    // thread writing each page of an updated row again (with forced writes, one more
    // synchronous disk write per page).
    QString embeddedConfig = QStringLiteral("GCPolicy = cooperative");
    // "host/port:database" or the bare path for embedded.
    QString connectionString() const;
};

enum class Isolation {
    ReadCommitted,          // read committed, record versions
    ReadCommittedNoRecVersion,
    Snapshot,               // concurrency
    SnapshotTableStability, // consistency
};

struct TxOptions {
    Isolation isolation = Isolation::ReadCommitted;
    enum class Wait { Wait, NoWait, Timeout } wait = Wait::Wait;
    int lockTimeoutSeconds = 0; // with Wait::Timeout
    bool readOnly = false;
    static TxOptions readCommittedNoWait() { TxOptions o; o.wait = Wait::NoWait; return o; }
    static TxOptions snapshot() { TxOptions o; o.isolation = Isolation::Snapshot; return o; }
    // Read only: read committed (short reads) or one snapshot (several counts that must add up).
    static TxOptions readOnlyCommitted() { TxOptions o; o.readOnly = true; return o; }
    static TxOptions readOnlySnapshot() { TxOptions o = snapshot(); o.readOnly = true; return o; }
};

class Connection;
class Query;
class Transaction;

class Transaction {
public:
    ~Transaction();                 // rolls back when still active
    void start();                   // no-op when active
    void commit();                  // no-op when not active; a failed commit is rolled back
    void commitRetaining();         // a failed one is rolled back too
    void rollback();                // no-op when not active
    bool isActive() const;
    const TxOptions &options() const;
    Connection &connection() const;

private:
    friend class Connection;
    friend class Query;
    Transaction(Connection &c, TxOptions o);
    struct Impl;
    std::unique_ptr<Impl> d;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void open(const ConnectionParams &p);   // throws Error
    // Creates the database file (fails when it exists), UTF8 default charset, then opens it.
    void create(const ConnectionParams &p, int pageSize = 8192);
    void close();                           // rolls back the shared transaction
    // Removes the database this connection is attached to (no other attachment may be on it);
    // the connection is closed afterwards. Throws Error when the engine refuses.
    void dropDatabase();
    bool isOpen() const;                    // also while a lost attachment waits to reconnect
    const ConnectionParams &params() const;

    // Automatic reconnect (off by default). When the attachment is gone (server restarted,
    // attachment killed), the next statement attaches again with the same parameters and
    // runs the after-reconnect routine. A statement that finds the loss is run again on the
    // new attachment when its transaction had written nothing yet; otherwise it fails with
    // ConnectionLost, and every other transaction that had written reports the loss once, at
    // its next statement or commit (rollback() clears that).
    void setAutoReconnect(bool on);
    bool autoReconnect() const;
    void setAfterReconnect(std::function<void()> f);

    // The shared transaction: read committed, record versions, wait. Started on first use,
    // and again after commit() — the system's commit-after-each-statement style.
    Transaction &shared();
    // Whether the shared transaction is running (without starting it).
    bool sharedActive() const;
    // Whether it is running and a statement that may have written ran on it since it started
    // (this program's work not committed yet); a shared transaction that only read is not.
    bool sharedHasWrites() const;
    void commit();                          // commits the shared transaction when active
    void rollback();

    // For reads of committed data (a screen refreshed after its work was committed): the
    // shared transaction while it is active, since it may hold this program's uncommitted
    // work; otherwise a read-only read-committed transaction kept open across calls, so a read
    // starts no transaction of its own (each start is a synchronous header write). Read-only
    // read committed holds no garbage back. Not for the monitoring tables, whose snapshot lasts
    // as long as the transaction.
    Transaction &reading();

    // While one lives, statements on this connection that name no transaction run on reading()
    // instead of the shared transaction: for a block that only reads (a screen's refresh).
    class ReadingScope {
    public:
        explicit ReadingScope(Connection &c);
        ~ReadingScope();
        ReadingScope(const ReadingScope &) = delete;
        ReadingScope &operator=(const ReadingScope &) = delete;

    private:
        Connection &c_;
        bool before_;
    };

    // A new transaction on this connection with explicit parameters (not started).
    std::unique_ptr<Transaction> newTransaction(const TxOptions &o = {});

    // Convenience: run one statement on the shared transaction (no commit); returns rows affected.
    int execute(const QString &sql, const QVariantHash &params = {});
    // First column of the first row (null QVariant when no row).
    QVariant scalar(const QString &sql, const QVariantHash &params = {});
    // That statement prepared, from the same recent statements execute() and scalar() keep
    // (on the shared transaction, or reading() inside a ReadingScope): for reading rows by
    // name without preparing the text again at every call. Held by the caller while it reads;
    // a text held elsewhere at the time gets a statement of its own.
    std::shared_ptr<Query> statement(const QString &sql);

    // Server-side identity of this attachment (MON$ATTACHMENT_ID), 0 when closed.
    qint64 attachmentId();
    // The number of the oldest transaction still active in the database (the engine's own
    // figure, as of the last transaction start: never above the true one), asked without a
    // transaction; 0 when closed. Every transaction below it has committed or rolled back.
    qint64 oldestActiveTransaction();

    // Work figures that do not depend on the machine's load, for benchmarks: the database's
    // page reads, writes, fetches and marks and its next transaction number; rows this
    // attachment read in sequence or through an index, inserted, updated and deleted (all
    // tables but the system's); and the statements run through Query on this connection. Asked of the engine
    // without a transaction, so reading them changes none of them. Zeros when closed.
    struct Counters {
        qint64 pageReads = 0, pageWrites = 0, pageFetches = 0, pageMarks = 0;
        qint64 nextTransaction = 0;
        qint64 sequentialReads = 0, indexedReads = 0, inserts = 0, updates = 0, deletes = 0;
        qint64 statements = 0;
    };
    Counters counters();

    // Frees the statements execute()/scalar() keep prepared. A prepared statement holds its
    // tables in use, so metadata changes ("object ... is in use") call this first; execute() and
    // ScriptRunner do it themselves for DDL and EXECUTE BLOCK.
    void dropCachedStatements();

private:
    friend class Transaction;
    friend class Query;
    friend class Services;
    friend class ScriptRunner;
    friend class UseLock;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One field of the current row.
class Field {
public:
    QString name() const;
    bool isNull() const;
    QString asString() const;          // null -> ""; numbers as text with '.'
    qint64 asInt() const;              // null -> 0; NUMERIC truncated toward zero
    Decimal asDecimal() const;         // null -> 0 with the field's scale
    QDate asDate() const;
    QTime asTime() const;
    QDateTime asDateTime() const;
    bool asBool() const;               // BOOLEAN, or 'S'/'T'/'1' text, or non-zero number
    QByteArray asBytes() const;        // BLOB (read whole) or raw CHAR/VARCHAR bytes
    double asDouble() const;           // FLOAT/DOUBLE columns only (display)
    // QVariant of the natural type: qint64/int, db::Decimal, QString, QDate, QTime, QDateTime,
    // bool, QByteArray (binary BLOB), QString (text BLOB), double; null QVariant for SQL NULL.
    QVariant value() const;

private:
    friend class Query;
    Field(const class Query *q, int index) : q_(q), i_(index) {}
    const class Query *q_;
    int i_;
};

// A statement. Parameters are named ":NAME" (case-insensitive); a name may occur several
// times. Text in quotes, comments and "::" are not parameters. Bind values with QVariant:
// null QVariant -> NULL; int/qint64; db::Decimal; QString; QDate; QTime; QDateTime; bool;
// QByteArray (BLOB); double (FLOAT/DOUBLE only; into a NUMERIC it is refused).
class Query {
public:
    explicit Query(Connection &c, Transaction *tx = nullptr); // nullptr: the shared transaction
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void prepare(const QString &sql);        // throws Error; re-prepares only when the text changed
    // The transaction the next exec() runs on (nullptr: the shared one). A prepared statement
    // belongs to the attachment, so one kept prepared serves any transaction in turn; an open
    // cursor is closed first.
    void setTransaction(Transaction *tx);
    Transaction *transaction() const;
    const QString &sql() const;
    QStringList paramNames() const;           // upper-case, first occurrence order
    Query &bind(const QString &name, const QVariant &value); // throws std::invalid_argument for unknown names
    Query &bindNull(const QString &name);
    void clearBindings();

    // Runs the statement. A SELECT (or a RETURNING / EXECUTE BLOCK with output) opens the
    // cursor positioned before the first row. Returns rows affected for DML (0 for SELECT).
    int exec();
    int exec(const QString &sql, const QVariantHash &params = {}); // prepare + bind + exec
    bool next();                 // fetches the next row; false at end (cursor then closed)
    bool isActive() const;       // cursor open
    void close();                // closes the cursor

    int fieldCount() const;
    QString fieldName(int i) const;           // alias as returned, upper-case
    int fieldIndex(const QString &name) const; // -1 when absent (case-insensitive)
    Field field(int i) const;
    Field field(const QString &name) const;    // throws std::out_of_range when absent
    Field operator[](const QString &name) const { return field(name); }
    int fieldScale(int i) const;              // NUMERIC scale (0 for others)

    // For SINGLETON results (RETURNING, EXECUTE PROCEDURE): the output row after exec().
    bool hasOutputRow() const;

    // Turns named parameters off for the next prepare(): the text goes to the server as it is
    // (scripts, DDL with PSQL bodies). On by default.
    void setNamedParams(bool on);

    // How a statement text is sent: each ":NAME" outside quotes and comments becomes "?", and
    // `names` gets the upper-case name of each position. DDL (CREATE/ALTER/RECREATE/DROP...) has
    // no parameters, and in EXECUTE BLOCK only the input list before AS has them (":X" in the
    // body is a PSQL variable).
    static QString parseNamedParams(const QString &sql, QStringList *names);

private:
    friend class Field;
    friend class Transaction;
    friend class Connection;
    void prepareOnce(const QString &sql);
    int execOnce();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Script runner: splits on ';' (or the current terminator set by "SET TERM x ;"), honours
// lines "COMMIT" / "COMMIT;" / "COMMIT WORK;" by committing, skips comments, and runs every
// statement on the given transaction (shared when null). A failing statement is reported to
// onError and the run goes on. Returns the number of errors.
struct ScriptError {
    int statementIndex;   // 0-based
    int line;             // 1-based line where the statement starts
    QString statement;
    Error error;
};
class ScriptRunner {
public:
    explicit ScriptRunner(Connection &c, Transaction *tx = nullptr);
    std::function<void(const ScriptError &)> onError;
    std::function<void(int index, const QString &statement)> onStatement; // before each
    int run(const QString &script);
    // The statements the script would run, after SET TERM / COMMIT handling (COMMIT listed as "COMMIT").
    static QStringList split(const QString &script);
private:
    Connection &c_;
    Transaction *tx_;
};

// Services API. Progress lines (verbose output) are passed to onLine one by one.
class Services {
public:
    // host empty: embedded service manager.
    explicit Services(const ConnectionParams &p);
    ~Services();
    std::function<void(const QString &line)> onLine;
    void backup(const QString &database, const QString &backupFile, bool verbose = true);
    void restore(const QString &backupFile, const QString &database, bool verbose = true,
                 bool replace = false, int pageSize = 0);
    enum class ShutdownMode { Full, Single, Multi };
    // Forces other attachments off after timeoutSeconds (0 = at once).
    void shutdown(const QString &database, ShutdownMode mode = ShutdownMode::Full, int timeoutSeconds = 0);
    // Denies new attachments and shuts down when none is left after timeoutSeconds (0 = at
    // once); fails, forcing no one off and leaving the database as it was, when one is.
    void shutdownWhenAlone(const QString &database, ShutdownMode mode, int timeoutSeconds = 0);
    void bringOnline(const QString &database);
    // Forced writes (each page written through to the disk at once) on or off; a database is
    // created with them on. Off only while a test or benchmark loads rows it could load again.
    void setForcedWrites(const QString &database, bool on);
private:
    void shutdownWith(const QString &database, ShutdownMode mode, int timeoutSeconds, unsigned char tag);
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace db
