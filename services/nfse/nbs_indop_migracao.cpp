// nbs_indop_migracao <nbs_indop.csv> [<migration.sql>]: the repeatable migration of the NBS annex
// (to the file given, else to the standard output).
#include "services/nfse/SementeNBS.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <stdexcept>

// Exit codes: 0 when the migration was written, 1 when a file or the annex fails, 2 when the
// arguments are missing.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "uso: nbs_indop_migracao <nbs_indop.csv> [<migracao.sql>]\n");
        return 2;
    }
    QFile f(args[1]);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "nao abriu %s\n", qPrintable(args[1]));
        return 1;
    }
    try {
        // The whole text is made before the output is opened, so an annex that does not read
        // leaves an existing target file as it was.
        const QByteArray sql = nfse::MigracaoNbsIndOp(nfse::LerCSVNbsIndOp(f.readAll())).toUtf8();
        if (args.size() > 2) {
            QFile o(args[2]);
            // A short write counts as a failure, just like a file that does not open.
            if (!o.open(QIODevice::WriteOnly | QIODevice::Truncate) || o.write(sql) != sql.size()) {
                std::fprintf(stderr, "nao gravou %s\n", qPrintable(args[2]));
                return 1;
            }
        } else {
            std::fwrite(sql.constData(), 1, size_t(sql.size()), stdout);
        }
    } catch (const std::invalid_argument &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
