// A program that only applies a migration script to a database and ends: the tests kill it
// at random moments, as a power cut would, and start the engine again.
// Usage: migracao_filho <database> <script> <log folder> [sinal]
// With "sinal" it runs as the back office does: the statements on the engine's worker thread,
// the events let through meanwhile, and SIGTERM ending the program from the event loop with a
// rollback and a close of the connection the worker is using.

#include "core/access/Sinais.h"
#include "base/log/Log.h"
#include "core/maintenance/Migracoes.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {

// The window of the back office, less the window: only its event pumping.
class SoEventos : public TVistaMigracao {
public:
    void VistaInicio(int, const QStringList &, bool) override {}
    void VistaEtapa(int, int) override {}
    void VistaOperacao(const QString &) override {}
    void VistaProgresso(int) override {}
    void VistaLinhaLog(const QString &) override {}
    void VistaPararTempo() override {}
    void VistaConclusao(int) override {}
    void VistaEventos() override { QCoreApplication::processEvents(); }
};

} // namespace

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
    SoEventos vista;
    const bool sinal = a.size() > 4 && a.at(4) == QLatin1String("sinal");
    if (sinal)
        TEncerramentoPorSinal::Instalar([&c](int s) {
            try {
                c.rollback();
            } catch (...) {
            }
            try {
                c.close();
            } catch (...) {
            }
            ::_exit(128 + s);
        });
    TParametrosMotor par;
    if (sinal)
        par.Vista = &vista;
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
