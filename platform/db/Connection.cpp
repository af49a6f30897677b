// Errors, connections and transactions.

#include "platform/db/ArgumentoBanco.h"
#include "FbCommon.h"
#include "Internal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

using namespace Firebird;

namespace db {

// ---------------------------------------------------------------------------------------------
// Firebird entry points and errors

namespace fb {

namespace {
// The programs of one computer share its embedded database: the engine takes its settings
// (ServerMode SuperClassic, see cmake/VarejoFirebird.cmake) from the folder "firebird" beside
// the program, unless FIREBIRD already names a folder. It reads them at its first call.
IMaster *masterComAmbiente()
{
    if (qEnvironmentVariableIsEmpty("FIREBIRD")) {
        const QString programa = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                              : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString pasta = QCoreApplication::instance() ? programa : QFileInfo(programa).absolutePath();
        const QString raiz = QDir(pasta).filePath(QStringLiteral("firebird"));
        if (QFileInfo::exists(QDir(raiz).filePath(QStringLiteral("firebird.conf"))))
            qputenv("FIREBIRD", QFile::encodeName(raiz));
    }
    return fb_get_master_interface();
}

// The members are initialised in the order they are declared. The other two are fetched through
// master, so it must stay first; its initialiser also sets FIREBIRD before the engine is called.
struct Entry {
    IMaster *master = masterComAmbiente();
    IProvider *provider = master->getDispatcher();
    IUtil *util = master->getUtilInterface();
};
Entry &entry()
{
    // Built at the first use and not at load time, so a program can create its QCoreApplication
    // first, which masterComAmbiente() looks for.
    static Entry e;
    return e;
}
} // namespace

IMaster *master() { return entry().master; }
IProvider *provider() { return entry().provider; }
IUtil *util() { return entry().util; }

// Walks the status vector, a list of type and value entries closed by isc_arg_end, notes the known
// codes found in it and only then picks one kind by priority. One failure can carry several codes,
// so the order of the tests matters: isc_deadlock followed by isc_update_conflict gives
// UpdateConflict, while isc_deadlock alone gives LockConflict. A null vector gives Other.
ErrorKind classify(const intptr_t *v)
{
    bool lock = false, update = false, deadlock = false, unique = false, fk = false, lost = false;
    for (const intptr_t *p = v; p && *p != isc_arg_end;) {
        const intptr_t type = *p++;
        // A counted string takes two slots after its type, the length and the address; stepping
        // over only one would read the address as the next type.
        if (type == isc_arg_cstring) {
            p += 2;
            continue;
        }
        const intptr_t code = *p++;
        if (type != isc_arg_gds)
            continue;
        switch (code) {
        case isc_lock_conflict: lock = true; break;
        case isc_deadlock: deadlock = true; break;
        case isc_update_conflict: update = true; break;
        case isc_unique_key_violation:
        case isc_no_dup: unique = true; break;
        case isc_foreign_key: fk = true; break;
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_net_connect_err:
        case isc_net_connect_listen_err:
        case isc_shutdown:
        case isc_shutinprog:
        case isc_att_shutdown:
        case isc_conn_lost:
        case isc_lost_db_connection:
        case isc_bad_db_handle:
            lost = true;
            break;
        default: break;
        }
    }
    if (lost)
        return ErrorKind::ConnectionLost;
    if (lock)
        return ErrorKind::LockConflict;
    if (update)
        return ErrorKind::UpdateConflict;
    if (unique)
        return ErrorKind::UniqueViolation;
    if (fk)
        return ErrorKind::ForeignKeyViolation;
    if (deadlock)
        return ErrorKind::LockConflict;
    return ErrorKind::Other;
}

Error toError(const IStatus *status)
{
    IStatus *s = const_cast<IStatus *>(status);
    char buf[8192];
    buf[0] = 0;
    util()->formatStatus(buf, sizeof buf, s);
    QString text = QString::fromUtf8(buf);
    QStringList lines;
    for (QString line : text.split(u'\n', Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.startsWith(u'-'))
            line.remove(0, 1);
        if (!line.isEmpty())
            lines << line;
    }
    const intptr_t *v = s->getErrors();
    long gds = 0;
    if (v && v[0] == isc_arg_gds)
        gds = long(v[1]);
    const int sqlCode = v ? int(isc_sqlcode(v)) : 0;
    return Error(classify(v), lines.join(u'\n'), sqlCode, gds);
}

} // namespace fb

Error::Error(ErrorKind kind, const QString &message, int sqlCode, long gdsCode)
    : std::runtime_error(message.toStdString()), kind_(kind), message_(message), sqlCode_(sqlCode),
      gdsCode_(gdsCode)
{
}

ConflictRetry::ConflictRetry(int budgetMs)
    : start_(QDateTime::currentMSecsSinceEpoch()), budgetMs_(budgetMs)
{
}

// Tells the caller whether to repeat the failed work, and pauses before saying yes. Errors of
// other kinds, and conflicts met after the budget is spent, give false at once. The budget is
// tested before the pause, so the last attempt may start a little after it ends.
bool ConflictRetry::again(const Error &e, bool uniqueAlso)
{
    const bool conflict = e.kind() == ErrorKind::LockConflict || e.kind() == ErrorKind::UpdateConflict
        || (uniqueAlso && e.kind() == ErrorKind::UniqueViolation);
    if (!conflict || QDateTime::currentMSecsSinceEpoch() - start_ >= budgetMs_)
        return false;
    ++attempts_;
    const bool waited = e.kind() == ErrorKind::UpdateConflict;
    if (!waited || attempts_ > 3) {
        // The ceiling doubles with each attempt up to 50 ms: attempt 1 gives 2 << 1 = 4, attempt 4
        // gives 32, and attempt 5 gives 64, cut to 50. The random part keeps programs in conflict
        // from coming back in step.
        const int ceiling = std::min(50, 2 << std::min(attempts_, 5)); // ms
        QThread::usleep(200 + QRandomGenerator::global()->bounded(ceiling * 1000));
    }
    return true;
}

bool ConflictRetry::again(const std::exception &e, bool uniqueAlso)
{
    const auto *d = dynamic_cast<const Error *>(&e);
    return d && again(*d, uniqueAlso);
}

ConnectionParams paramsFromArgument(const QString &banco)
{
    ConnectionParams p;
    p.user = qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
    p.password = qEnvironmentVariable("ISC_PASSWORD");
    const qsizetype dois = banco.indexOf(QLatin1Char(':'));
    // With srv/3060:/dados/b.fdb the first colon is at index 8, so the host is srv, the port 3060
    // and the rest the path. A drive letter has its colon at index 1 and fails the test. Only the
    // first colon splits, so srv:C:\b.fdb keeps its drive letter in the path.
    if (dois > 1 && !banco.startsWith(QLatin1Char('/'))) {
        QString servidor = banco.left(dois);
        p.database = banco.mid(dois + 1);
        const qsizetype barra = servidor.indexOf(QLatin1Char('/'));
        if (barra >= 0) {
            p.port = servidor.mid(barra + 1);
            servidor = servidor.left(barra);
        }
        p.host = servidor;
    } else {
        p.database = banco;
    }
    return p;
}

QString ConnectionParams::connectionString() const
{
    if (host.isEmpty())
        return database;
    QString s = host;
    if (!port.isEmpty())
        s += u'/' + port;
    return s + u':' + database;
}

// Takes the connection's mutex. With ending set, a mutex held by another thread is not just waited
// for: the operation running on the attachment is cancelled first, so that its thread lets go
// sooner. That suits close(), dropDatabase() and rollback(), which throw pending work away;
// commit() waits its turn.
UseLock::UseLock(Connection::Impl &c, bool ending) : c_(c)
{
    if (c_.use.try_lock())
        return;
    if (ending && c_.att && !*c_.dead) {
        fb::QuietStatus st;
        c_.att->cancelOperation(&st, fb_cancel_raise);
    }
    c_.use.lock();
}

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Connection &c, TxOptions o) : d(std::make_unique<Impl>())
{
    d->conn = &c;
    d->options = o;
    c.d->transactions.push_back(d.get());
}

// Work not committed is rolled back here, after its cursors are detached. The connection pointer
// is null when the Connection was destroyed earlier, and then there is no list to leave.
Transaction::~Transaction()
{
    d->detachCursors(false);
    d->end(false);
    if (d->conn) {
        auto &v = d->conn->d->transactions;
        v.erase(std::remove(v.begin(), v.end(), d.get()), v.end());
    }
}

// The parameter block is built at the first start and kept; the options are set at construction,
// so later starts reuse it.
const std::vector<unsigned char> &Transaction::Impl::tpb()
{
    if (!tpb_.empty())
        return tpb_;
    fb::Status st;
    DB_FB_TRY
    IXpbBuilder *b = fb::util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
    switch (options.isolation) {
    case Isolation::ReadCommitted:
        b->insertTag(&st, isc_tpb_read_committed);
        b->insertTag(&st, isc_tpb_rec_version);
        break;
    case Isolation::ReadCommittedNoRecVersion:
        b->insertTag(&st, isc_tpb_read_committed);
        b->insertTag(&st, isc_tpb_no_rec_version);
        break;
    case Isolation::Snapshot:
        b->insertTag(&st, isc_tpb_concurrency);
        break;
    case Isolation::SnapshotTableStability:
        b->insertTag(&st, isc_tpb_consistency);
        break;
    }
    switch (options.wait) {
    case TxOptions::Wait::Wait:
        b->insertTag(&st, isc_tpb_wait);
        break;
    case TxOptions::Wait::NoWait:
        b->insertTag(&st, isc_tpb_nowait);
        break;
    case TxOptions::Wait::Timeout:
        b->insertTag(&st, isc_tpb_wait);
        b->insertInt(&st, isc_tpb_lock_timeout, std::max(1, options.lockTimeoutSeconds));
        break;
    }
    b->insertTag(&st, options.readOnly ? isc_tpb_read : isc_tpb_write);
    const unsigned char *buf = b->getBuffer(&st);
    tpb_.assign(buf, buf + b->getBufferLength(&st));
    b->dispose();
    DB_FB_CATCH
    return tpb_;
}

void Transaction::Impl::start()
{
    // The lost attachment is dealt with before looking at tra, because reconnect() ends the old
    // transactions. One with dirty work comes back with lostWork set and meets the error below;
    // one without simply starts on the new attachment. Refusing while reconnecting keeps the
    // afterReconnect hook from starting a second reconnection inside the first.
    if (conn && conn->d->lost) {
        // Nothing more is asked of a dead attachment: attach again, or say it is gone.
        if (!conn->d->autoReconnect || conn->d->reconnecting)
            throw Error(ErrorKind::ConnectionLost, QStringLiteral("The connection to the database was lost"));
        conn->d->reconnect();
    }
    if (tra)
        return;
    if (lostWork) {
        // Reported once: the caller must not take a fresh start for the old work.
        lostWork = false;
        throw Error(ErrorKind::ConnectionLost,
                    QStringLiteral("The connection to the database was lost; the transaction's work was undone"));
    }
    if (!conn || !conn->d->att)
        throw Error(ErrorKind::Other, QStringLiteral("Transaction start: the connection is not open"));
    const auto &t = tpb();
    fb::Status st;
    DB_FB_TRY
    tra = conn->d->att->startTransaction(&st, unsigned(t.size()), t.data());
    DB_FB_CATCH
    dirty = false;
}

// Ends the engine's transaction, if there is one, by commit or rollback, or by abandoning the
// handle when the attachment is dead and cannot be asked for either. The callers let go of the
// cursors before coming here.
void Transaction::Impl::end(bool commit)
{
    if (!tra)
        return;
    if (commit) {
        fb::Status st;
        try {
            tra->commit(&st);
            tra = nullptr;
        } catch (const FbException &e) {
            // A commit that fails leaves nothing pending: a later commit must not carry the
            // failed work through.
            const Error err = fb::toError(e.getStatus());
            // markLost() sets the dead flag, so the test that follows chooses abandon() and no
            // rollback is sent over the broken connection.
            if (err.kind() == ErrorKind::ConnectionLost && conn)
                conn->d->markLost();
            if (conn && *conn->d->dead)
                fb::abandon(tra);
            else
                fb::finish(tra, [](ITransaction *t, CheckStatusWrapper *s) { t->rollback(s); });
            dirty = false;
            throw err;
        }
    } else if (conn && *conn->d->dead) {
        fb::abandon(tra);
    } else {
        fb::finish(tra, [](ITransaction *t, CheckStatusWrapper *s) { t->rollback(s); });
    }
    dirty = false;
}

void Transaction::start()
{
    if (!d->conn) {
        d->start();
        return;
    }
    UseLock lock(*d->conn->d);
    d->start();
}

// Called when a commit finds no active transaction. That is normal when nothing was started, but
// after a reconnection it can mean that written work vanished, which the caller has to learn once.
void Transaction::Impl::reportLostWork()
{
    if (!lostWork)
        return;
    lostWork = false;
    throw Error(ErrorKind::ConnectionLost,
                QStringLiteral("The connection to the database was lost before the commit; the transaction's work was undone"));
}

void Transaction::commit()
{
    if (!d->tra) {
        d->reportLostWork();
        return;
    }
    std::optional<UseLock> lock;
    if (d->conn)
        lock.emplace(*d->conn->d);
    d->detachCursors(true);
    d->end(true);
}

// Makes the work permanent and keeps the transaction going, so open cursors are left alone on
// success. On failure the cursors are detached and the transaction is ended before the error is
// thrown, as with a failed commit().
void Transaction::commitRetaining()
{
    if (!d->tra) {
        d->reportLostWork();
        return;
    }
    std::optional<UseLock> lock;
    if (d->conn)
        lock.emplace(*d->conn->d);
    // Looked at again under the lock: another thread may have ended the transaction while this one
    // waited.
    if (!d->tra)
        return;
    fb::Status st;
    try {
        d->tra->commitRetaining(&st);
    } catch (const FbException &e) {
        const Error err = fb::toError(e.getStatus());
        if (err.kind() == ErrorKind::ConnectionLost && d->conn)
            d->conn->d->markLost();
        d->detachCursors(false);
        d->end(false);
        throw err;
    }
}

void Transaction::rollback()
{
    // A caller that rolls back wants the work gone, so work already lost with the connection is
    // not reported.
    d->lostWork = false;
    if (!d->tra)
        return;
    std::optional<UseLock> lock;
    if (d->conn)
        lock.emplace(*d->conn->d, true);
    d->detachCursors(true);
    d->end(false);
}

bool Transaction::isActive() const { return d->tra != nullptr; }
const TxOptions &Transaction::options() const { return d->options; }
Connection &Transaction::connection() const { return *d->conn; }

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection() : d(std::make_unique<Impl>()) {}

// close() ends the transactions first. The two owned ones are then destroyed while the list still
// exists, since each takes itself out of it. Those left belong to callers and may outlive this
// object; clearing their pointer keeps their destructors from reaching into it.
Connection::~Connection()
{
    close();
    d->shared.reset();
    d->reading.reset();
    for (auto *t : d->transactions)
        t->conn = nullptr;
}

namespace {
// Builds the parameter block for attaching or creating. An empty password or role is left out and
// an empty charset becomes UTF8. The page size matters only for create, which is why open() can
// pass 0.
std::vector<unsigned char> buildDpb(const ConnectionParams &p, bool create, int pageSize)
{
    fb::Status st;
    std::vector<unsigned char> out;
    DB_FB_TRY
    IXpbBuilder *b = fb::util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    b->insertString(&st, isc_dpb_user_name, p.user.toUtf8().constData());
    if (!p.password.isEmpty())
        b->insertString(&st, isc_dpb_password, p.password.toUtf8().constData());
    const QByteArray cs = (p.charset.isEmpty() ? QStringLiteral("UTF8") : p.charset).toUtf8();
    b->insertString(&st, isc_dpb_lc_ctype, cs.constData());
    if (!p.role.isEmpty())
        b->insertString(&st, isc_dpb_sql_role_name, p.role.toUtf8().constData());
    if (p.host.isEmpty() && !p.embeddedConfig.trimmed().isEmpty())
        b->insertString(&st, isc_dpb_config, p.embeddedConfig.toUtf8().constData());
    if (create) {
        b->insertInt(&st, isc_dpb_page_size, pageSize);
        b->insertInt(&st, isc_dpb_sql_dialect, 3);
        b->insertString(&st, isc_dpb_set_db_charset, cs.constData());
    }
    const unsigned char *buf = b->getBuffer(&st);
    out.assign(buf, buf + b->getBufferLength(&st));
    b->dispose();
    DB_FB_CATCH
    return out;
}
} // namespace

// Closes what was open and attaches. A new dead flag is made instead of resetting the old one,
// because whoever still shares the old flag must go on seeing that attachment as dead. The
// parameters are kept for reconnect(), which attaches again with them.
void Connection::open(const ConnectionParams &p)
{
    close();
    const auto dpb = buildDpb(p, false, 0);
    fb::Status st;
    DB_FB_TRY
    d->att = fb::provider()->attachDatabase(&st, p.connectionString().toUtf8().constData(),
                                            unsigned(dpb.size()), dpb.data());
    DB_FB_CATCH
    d->dead = std::make_shared<bool>(false);
    d->params = p;
    ++d->generation;
}

void Connection::create(const ConnectionParams &p, int pageSize)
{
    close();
    const auto dpb = buildDpb(p, true, pageSize);
    fb::Status st;
    DB_FB_TRY
    d->att = fb::provider()->createDatabase(&st, p.connectionString().toUtf8().constData(),
                                            unsigned(dpb.size()), dpb.data());
    DB_FB_CATCH
    d->dead = std::make_shared<bool>(false);
    d->params = p;
    ++d->generation;
}

// Rolls back what is pending and detaches, in the order the handles depend on each other: cursors
// and transactions, then prepared statements, then the attachment.
void Connection::close()
{
    UseLock lock(*d, true);
    for (auto *t : d->transactions)
        t->lostWork = false;
    // The lost flag can still be set here after a reconnection that failed; clearing it makes
    // isOpen() false and stops further attempts.
    if (!d->att) {
        d->lost = false;
        return;
    }
    for (auto *t : d->transactions) {
        t->detachCursors(false);
        t->end(false);
    }
    d->statementCache.clear();
    d->parked.clear();
    if (*d->dead)
        fb::abandon(d->att);
    else
        fb::finish(d->att, [](IAttachment *a, CheckStatusWrapper *s) { a->detach(s); });
    *d->dead = true;
    d->lost = false;
    ++d->generation;
}

// Needs a living attachment and does not reconnect to get one. The pointer is only cleared at the
// end, since a successful drop releases the interface itself.
void Connection::dropDatabase()
{
    UseLock lock(*d, true);
    if (!d->att || *d->dead)
        throw Error(ErrorKind::Other, QStringLiteral("dropDatabase: a conexão não está aberta"));
    for (auto *t : d->transactions) {
        t->detachCursors(false);
        t->end(false);
    }
    d->statementCache.clear();
    d->parked.clear();
    fb::Status st;
    DB_FB_TRY
    d->att->dropDatabase(&st);
    DB_FB_CATCH
    d->att = nullptr;
    *d->dead = true;
    d->lost = false;
    ++d->generation;
}

// A lost connection still counts as open when it may attach again by itself, which the next
// transaction start does.
bool Connection::isOpen() const { return d->att != nullptr || (d->lost && d->autoReconnect); }

void Connection::setAutoReconnect(bool on) { d->autoReconnect = on; }
bool Connection::autoReconnect() const { return d->autoReconnect; }
void Connection::setAfterReconnect(std::function<void()> f) { d->afterReconnect = std::move(f); }

// Records that the attachment is gone, so that later steps abandon handles instead of calling the
// engine. With a server, the pending operation is aborted too, and only once, because the dead
// flag is tested before it is set.
void Connection::Impl::markLost()
{
    if (att && !*dead && !params.host.isEmpty()) {
        fb::QuietStatus st;
        att->cancelOperation(&st, fb_cancel_abort);
    }
    lost = true;
    *dead = true;
}

// Replaces the lost attachment by a new one under the parameters last used. If attaching fails,
// lost stays set, so the next start tries again. The Transaction objects survive and can start
// afresh; those that had dirty work keep lostWork to report it.
void Connection::Impl::reconnect()
{
    // The transactions, cursors and statements of the dead attachment are let go quietly; the
    // queries prepare again on their next run (the generation changes).
    markLost();
    for (auto *t : transactions) {
        t->loseCursors();
        if (t->tra && t->dirty)
            t->lostWork = true;
        t->end(false);
    }
    fb::abandon(att);
    // Raised before the attach as well as after it, so the old statements count as stale even when
    // attaching fails.
    ++generation;
    const auto dpb = buildDpb(params, false, 0);
    fb::Status st;
    DB_FB_TRY
    att = fb::provider()->attachDatabase(&st, params.connectionString().toUtf8().constData(),
                                         unsigned(dpb.size()), dpb.data());
    DB_FB_CATCH
    dead = std::make_shared<bool>(false);
    ++generation;
    lost = false;
    // The hook runs with lost already false, so it can use the connection, and with reconnecting
    // set, so a second loss inside it ends in an error and not in recursion. What it throws is
    // dropped and the new attachment stays in use.
    if (afterReconnect && !reconnecting) {
        reconnecting = true;
        try {
            afterReconnect();
        } catch (...) {
        }
        reconnecting = false;
    }
}
const ConnectionParams &Connection::params() const { return d->params; }

// Made at the first request and started again here whenever a commit or rollback has ended it, so
// callers need not start it.
Transaction &Connection::shared()
{
    if (!d->shared)
        d->shared.reset(new Transaction(*this, TxOptions{}));
    d->shared->start();
    return *d->shared;
}

bool Connection::sharedActive() const
{
    return d->shared && d->shared->isActive();
}

bool Connection::sharedHasWrites() const
{
    return sharedActive() && d->shared->d->dirty;
}

// While the shared transaction is active, reads go through it and see its uncommitted changes.
// Otherwise a separate read-only transaction serves them, and reading alone does not start the
// shared one.
Transaction &Connection::reading()
{
    if (d->shared && d->shared->isActive())
        return *d->shared;
    if (!d->reading) {
        d->reading.reset(new Transaction(*this, TxOptions::readOnlyCommitted()));
    }
    d->reading->start();
    return *d->reading;
}

Connection::ReadingScope::ReadingScope(Connection &c) : c_(c), before_(c.d->readsOnReading)
{
    c_.d->readsOnReading = true;
}

// Putting back the earlier value, not false, lets scopes nest: when an inner one ends, the outer
// one still holds.
Connection::ReadingScope::~ReadingScope()
{
    c_.d->readsOnReading = before_;
}

void Connection::commit()
{
    if (d->shared)
        d->shared->commit();
}

void Connection::rollback()
{
    if (d->shared)
        d->shared->rollback();
}

std::unique_ptr<Transaction> Connection::newTransaction(const TxOptions &o)
{
    return std::unique_ptr<Transaction>(new Transaction(*this, o));
}

// Gives a prepared query from a list ordered by use, the latest in front. A text found moves to
// the front. A new one is prepared before it enters the list, so a statement that fails to prepare
// leaves nothing behind. The match is on the exact text, so changing values belong in parameters.
std::shared_ptr<Query> Connection::Impl::cachedQuery(Connection &c, const QString &sql)
{
    // The recent one-off statements stay prepared: the system runs the same ones over and over
    // (a sale's conclusion alone runs a few dozen different ones, each prepared again when it
    // had been pushed out).
    const size_t capacidade = 64;
    for (auto it = statementCache.begin(); it != statementCache.end(); ++it) {
        if ((*it)->sql() == sql) {
            // The list holds one reference itself, so a higher count means a caller still has the
            // query, and sharing it would disturb that caller's cursor and bindings.
            if (it->use_count() > 1) {
                // Held open by a reader: this call gets a statement of its own.
                auto q = std::make_shared<Query>(c);
                q->prepare(sql);
                return q;
            }
            if (it != statementCache.begin()) {
                auto q = std::move(*it);
                statementCache.erase(it);
                statementCache.insert(statementCache.begin(), std::move(q));
            }
            return statementCache.front();
        }
    }
    auto q = std::make_shared<Query>(c);
    q->prepare(sql);
    statementCache.insert(statementCache.begin(), q);
    if (statementCache.size() > capacidade)
        statementCache.pop_back();
    return q;
}

namespace {
// Metadata changes (directly or through EXECUTE BLOCK / EXECUTE STATEMENT) must not meet statements
// kept prepared: those hold their tables in use and the change would fail with "object in use".
bool changesMetadata(const QString &sql)
{
    // Only the opening words count: EXECUTE BLOCK matches and EXECUTE PROCEDURE does not. The word
    // boundary keeps longer words such as SETTINGS out.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(CREATE|ALTER|RECREATE|DROP|COMMENT|GRANT|REVOKE|SET|DECLARE|EXECUTE\\s+BLOCK)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}
} // namespace

int Connection::execute(const QString &sql, const QVariantHash &params)
{
    if (changesMetadata(sql)) {
        dropCachedStatements();
        Query q(*this);
        return q.exec(sql, params);
    }
    const std::shared_ptr<Query> q = d->cachedQuery(*this, sql);
    const int n = q->exec(sql, params);
    q->close();
    return n;
}

QVariant Connection::scalar(const QString &sql, const QVariantHash &params)
{
    if (changesMetadata(sql)) {
        dropCachedStatements();
        Query q(*this);
        q.exec(sql, params);
        return q.next() && q.fieldCount() > 0 ? q.field(0).value() : QVariant();
    }
    const std::shared_ptr<Query> q = d->cachedQuery(*this, sql);
    q->exec(sql, params);
    QVariant v;
    if (q->next() && q->fieldCount() > 0)
        v = q->field(0).value();
    q->close();
    return v;
}

// Hands out a prepared query ready for new values; a cached one may still carry the cursor and
// bindings of its last use, so both are cleared. While the caller keeps the pointer, another
// request for the same text gets a different query.
std::shared_ptr<Query> Connection::statement(const QString &sql)
{
    if (changesMetadata(sql)) {
        dropCachedStatements();
        auto q = std::make_shared<Query>(*this);
        q->prepare(sql);
        return q;
    }
    std::shared_ptr<Query> q = d->cachedQuery(*this, sql);
    q->close();
    q->clearBindings();
    return q;
}

void Connection::dropCachedStatements()
{
    d->statementCache.clear();
    d->parked.clear();
}

namespace {

// One integer item of the attachment's information, 0 when the engine does not give it.
qint64 informacaoInteira(IAttachment *att, unsigned char item)
{
    // The answer is the item code, a 2-byte length and the value, low byte first: the item, then
    // 4, 0 and four bytes is a 4-byte number. A first byte other than the item asked for means
    // there is no such value, and 0 is returned.
    const unsigned char items[] = {item, isc_info_end};
    unsigned char buf[64] = {};
    fb::Status st;
    DB_FB_TRY
    att->getInfo(&st, sizeof items, items, sizeof buf, buf);
    DB_FB_CATCH
    if (buf[0] != item)
        return 0;
    const auto len = short(isc_portable_integer(buf + 1, 2));
    return isc_portable_integer(buf + 3, len);
}

} // namespace

qint64 Connection::attachmentId()
{
    if (!d->att)
        return 0;
    return informacaoInteira(d->att, isc_info_attachment_id);
}

qint64 Connection::oldestActiveTransaction()
{
    if (!d->att || d->lost)
        return 0;
    return informacaoInteira(d->att, isc_info_oldest_active);
}

Connection::Counters Connection::counters()
{
    Counters c;
    if (!d->att || d->lost)
        return c;
    c.statements = d->statements;
    const unsigned char items[] = {isc_info_reads,          isc_info_writes,         isc_info_fetches,
                                   isc_info_marks,          isc_info_next_transaction, isc_info_read_seq_count,
                                   isc_info_read_idx_count, isc_info_insert_count,   isc_info_update_count,
                                   isc_info_delete_count,   isc_info_end};
    // Each table listed adds 6 bytes to a row count, so this answer can need far more room than
    // that of a single item.
    std::vector<unsigned char> buf(65536);
    fb::Status st;
    DB_FB_TRY
    d->att->getInfo(&st, sizeof items, items, unsigned(buf.size()), buf.data());
    DB_FB_CATCH
    // Each answer: item, 2-byte length, value. The row counts are lists of (2-byte table id,
    // 4-byte count), summed here over the database's own tables (ids from 128 on), leaving out
    // the system tables the engine reads for itself (metadata loaded at a prepare).
    const unsigned char *p = buf.data();
    const unsigned char *fim = buf.data() + buf.size();
    while (p + 3 <= fim && *p != isc_info_end && *p != isc_info_truncated) {
        const unsigned char item = *p;
        const int len = int(isc_portable_integer(p + 1, 2));
        const unsigned char *v = p + 3;
        if (v + len > fim)
            break;
        auto soma = [&] {
            qint64 t = 0;
            // With len 12 and the pairs (6, 10) and (130, 4) the sum is 4. The bound leaves out an
            // incomplete last pair.
            for (int i = 0; i + 6 <= len; i += 6)
                if (isc_portable_integer(v + i, 2) >= 128)
                    t += isc_portable_integer(v + i + 2, 4);
            return t;
        };
        switch (item) {
        case isc_info_reads: c.pageReads = isc_portable_integer(v, short(len)); break;
        case isc_info_writes: c.pageWrites = isc_portable_integer(v, short(len)); break;
        case isc_info_fetches: c.pageFetches = isc_portable_integer(v, short(len)); break;
        case isc_info_marks: c.pageMarks = isc_portable_integer(v, short(len)); break;
        case isc_info_next_transaction: c.nextTransaction = isc_portable_integer(v, short(len)); break;
        case isc_info_read_seq_count: c.sequentialReads = soma(); break;
        case isc_info_read_idx_count: c.indexedReads = soma(); break;
        case isc_info_insert_count: c.inserts = soma(); break;
        case isc_info_update_count: c.updates = soma(); break;
        case isc_info_delete_count: c.deletes = soma(); break;
        default: break;
        }
        p = v + len;
    }
    return c;
}

} // namespace db
