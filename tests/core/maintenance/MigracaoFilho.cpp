// A program that only applies a migration script to a database and ends: the tests kill it
// at random moments, as a power cut would, and start the engine again.
// Usage: migracao_filho <database> <script> <log folder>

#include "base/log/Log.h"
#include "core/maintenance/Migracoes.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 4)
        return 2;
    TLog::DefinirPastaPrograma(a.at(3));
    QFile f(a.at(2));
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    db::ConnectionParams p;
    p.database = a.at(1);
    db::Connection c;
    try {
        c.open(p);
    } catch (const db::Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 3;
    }
    TParametrosMotor par;
    par.Fonte = f.readAll();
    par.NomeComputador = QStringLiteral("FILHO");
    par.VersaoExe = QStringLiteral("filho");
    std::printf("conectado\n");
    std::fflush(stdout);
    TMotorMigracoes m(c, par);
    m.Executar();
    std::printf("%s\n", qPrintable(m.Log().join(QLatin1Char('\n'))));
    return m.Erros() == 0 ? 0 : 1;
}
