// cclasstrib_migracao <file.csv> <migration name>: prints the migration that loads a version of the
// official IBS/CBS classification table kept in products/dados into CCLASSTRIB_OFICIAL.
#include "products/ClassTribOficial.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <stdexcept>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 3) {
        std::fprintf(stderr, "uso: cclasstrib_migracao <arquivo.csv> <nome da migracao>\n");
        return 2;
    }
    QFile f(a[1]);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(a[1]), qPrintable(f.errorString()));
        return 1;
    }
    try {
        const QByteArray m = produtos::MigracaoClassTrib(produtos::LerCSVClassTrib(f.readAll()), a[2]).toUtf8();
        std::fwrite(m.constData(), 1, size_t(m.size()), stdout);
    } catch (const std::invalid_argument &e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(a[1]), e.what());
        return 1;
    }
    return 0;
}
