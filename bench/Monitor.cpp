/*
 * Reads the work counters of one attachment through a separate connection. Each ler() returns the
 * totals at that moment, so the cost of a step is the difference of two readings.
 */
#include "bench/Monitor.h"

namespace carga {

Monitor::Monitor(const db::ConnectionParams &p, qint64 anexo) : anexo_(anexo)
{
    c_.open(p);
}

Contagens Monitor::ler()
{
    // The monitoring tables are a snapshot per transaction: a new one each time.
    auto tx = c_.newTransaction();
    tx->start();
    db::Query q(c_, tx.get());
    q.exec(QStringLiteral("SELECT R.MON$RECORD_IDX_READS, R.MON$RECORD_SEQ_READS, I.MON$PAGE_FETCHES, I.MON$PAGE_READS FROM MON$ATTACHMENTS A "
                          "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = A.MON$STAT_ID JOIN MON$IO_STATS I ON I.MON$STAT_ID = A.MON$STAT_ID "
                          "WHERE A.MON$ATTACHMENT_ID = :A"),
           {{QStringLiteral("A"), anexo_}});
    Contagens r;
    // The column order must match the field order of Contagens. Without a row for the attachment,
    // the counts stay zero.
    if (q.next())
        r = {q.field(0).asInt(), q.field(1).asInt(), q.field(2).asInt(), q.field(3).asInt()};
    q.close();
    tx->commit();
    return r;
}

} // namespace carga
