// Services API: backup, restore, shutdown and bring online.

#include "FbCommon.h"

using namespace Firebird;

namespace db {

struct Services::Impl {
    ConnectionParams params;
    fb::Status st;

    QString serviceName() const
    {
        if (params.host.isEmpty())
            return QStringLiteral("service_mgr");
        QString s = params.host;
        if (!params.port.isEmpty())
            s += u'/' + params.port;
        return s + QStringLiteral(":service_mgr");
    }

    IService *attach()
    {
        IXpbBuilder *b = fb::util()->getXpbBuilder(st.get(), IXpbBuilder::SPB_ATTACH, nullptr, 0);
        b->insertString(st.get(), isc_spb_user_name, params.user.toUtf8().constData());
        if (!params.password.isEmpty())
            b->insertString(st.get(), isc_spb_password, params.password.toUtf8().constData());
        std::vector<unsigned char> spb(b->getBuffer(st.get()), b->getBuffer(st.get()) + b->getBufferLength(st.get()));
        b->dispose();
        return fb::provider()->attachServiceManager(st.get(), serviceName().toUtf8().constData(),
                                                    unsigned(spb.size()), spb.data());
    }

    // Starts the action and reads its output until the service is done.
    void run(const std::vector<unsigned char> &spb, const std::function<void(const QString &)> &onLine)
    {
        IService *svc = nullptr;
        try {
            svc = attach();
            svc->start(st.get(), unsigned(spb.size()), spb.data());
            const unsigned char items[] = {isc_info_svc_line};
            std::vector<unsigned char> buf(16384);
            for (bool done = false; !done;) {
                svc->query(st.get(), 0, nullptr, sizeof items, items, unsigned(buf.size()), buf.data());
                const unsigned char *p = buf.data();
                const unsigned char *end = buf.data() + buf.size();
                bool gotLine = false;
                while (p < end && *p != isc_info_end) {
                    const unsigned char item = *p++;
                    if (item == isc_info_svc_line) {
                        const auto len = unsigned(isc_portable_integer(p, 2));
                        p += 2;
                        if (len == 0) {
                            done = true;
                            break;
                        }
                        gotLine = true;
                        if (onLine)
                            onLine(QString::fromUtf8(reinterpret_cast<const char *>(p), int(len)));
                        p += len;
                    } else if (item == isc_info_truncated || item == isc_info_data_not_ready ||
                               item == isc_info_svc_timeout) {
                        gotLine = true; // ask again
                        break;
                    } else {
                        break;
                    }
                }
                if (!gotLine)
                    done = true;
            }
            fb::finish(svc, [](IService *s, CheckStatusWrapper *w) { s->detach(w); });
        } catch (const FbException &e) {
            fb::finish(svc, [](IService *s, CheckStatusWrapper *w) { s->detach(w); });
            throw fb::toError(e.getStatus());
        }
    }

    // SPB for an action, built with the services builder.
    template <typename F> std::vector<unsigned char> startSpb(F fill)
    {
        std::vector<unsigned char> out;
        DB_FB_TRY
        IXpbBuilder *b = fb::util()->getXpbBuilder(st.get(), IXpbBuilder::SPB_START, nullptr, 0);
        fill(b, st.get());
        const unsigned char *p = b->getBuffer(st.get());
        out.assign(p, p + b->getBufferLength(st.get()));
        b->dispose();
        DB_FB_CATCH
        return out;
    }
};

Services::Services(const ConnectionParams &p) : d(std::make_unique<Impl>()) { d->params = p; }
Services::~Services() = default;

void Services::backup(const QString &database, const QString &backupFile, bool verbose)
{
    const auto spb = d->startSpb([&](IXpbBuilder *b, ThrowStatusWrapper *st) {
        b->insertTag(st, isc_action_svc_backup);
        b->insertString(st, isc_spb_dbname, database.toUtf8().constData());
        b->insertString(st, isc_spb_bkp_file, backupFile.toUtf8().constData());
        if (verbose)
            b->insertTag(st, isc_spb_verbose);
    });
    d->run(spb, onLine);
}

void Services::restore(const QString &backupFile, const QString &database, bool verbose, bool replace, int pageSize)
{
    const auto spb = d->startSpb([&](IXpbBuilder *b, ThrowStatusWrapper *st) {
        b->insertTag(st, isc_action_svc_restore);
        b->insertString(st, isc_spb_bkp_file, backupFile.toUtf8().constData());
        b->insertString(st, isc_spb_dbname, database.toUtf8().constData());
        b->insertInt(st, isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create);
        if (pageSize > 0)
            b->insertInt(st, isc_spb_res_page_size, pageSize);
        if (verbose)
            b->insertTag(st, isc_spb_verbose);
    });
    d->run(spb, onLine);
}

namespace {

unsigned char modoShutdown(Services::ShutdownMode mode)
{
    if (mode == Services::ShutdownMode::Single)
        return isc_spb_prp_sm_single;
    if (mode == Services::ShutdownMode::Multi)
        return isc_spb_prp_sm_multi;
    return isc_spb_prp_sm_full;
}

} // namespace

// `tag` says what happens to those attached: forced off after the time-out
// (isc_spb_prp_force_shutdown) or the shutdown refused while any is there
// (isc_spb_prp_attachments_shutdown).
void Services::shutdownWith(const QString &database, ShutdownMode mode, int timeoutSeconds, unsigned char tag)
{
    const unsigned char m = modoShutdown(mode);
    const auto spb = d->startSpb([&](IXpbBuilder *b, ThrowStatusWrapper *st) {
        b->insertTag(st, isc_action_svc_properties);
        b->insertString(st, isc_spb_dbname, database.toUtf8().constData());
        b->insertBytes(st, isc_spb_prp_shutdown_mode, &m, 1);
        b->insertInt(st, tag, std::max(0, timeoutSeconds));
    });
    d->run(spb, onLine);
}

void Services::shutdown(const QString &database, ShutdownMode mode, int timeoutSeconds)
{
    shutdownWith(database, mode, timeoutSeconds, isc_spb_prp_force_shutdown);
}

void Services::shutdownWhenAlone(const QString &database, ShutdownMode mode, int timeoutSeconds)
{
    shutdownWith(database, mode, timeoutSeconds, isc_spb_prp_attachments_shutdown);
}

void Services::bringOnline(const QString &database)
{
    const unsigned char m = isc_spb_prp_sm_normal;
    const auto spb = d->startSpb([&](IXpbBuilder *b, ThrowStatusWrapper *st) {
        b->insertTag(st, isc_action_svc_properties);
        b->insertString(st, isc_spb_dbname, database.toUtf8().constData());
        b->insertBytes(st, isc_spb_prp_online_mode, &m, 1);
    });
    d->run(spb, onLine);
}

void Services::setForcedWrites(const QString &database, bool on)
{
    const unsigned char m = on ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async;
    const auto spb = d->startSpb([&](IXpbBuilder *b, ThrowStatusWrapper *st) {
        b->insertTag(st, isc_action_svc_properties);
        b->insertString(st, isc_spb_dbname, database.toUtf8().constData());
        b->insertBytes(st, isc_spb_prp_write_mode, &m, 1);
    });
    d->run(spb, onLine);
}

} // namespace db
