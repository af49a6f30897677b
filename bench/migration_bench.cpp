// The migration engine's cost against Firebird's own DDL cost.
//
// Creates fresh embedded databases and applies the program's whole MIGRACOES script:
//   1. through the engine with a view that lets events run while each statement works
//      (the path of the program's window and start-up window);
//   2. through the engine without a view (worker joined directly);
//   3. statement by statement with db::ScriptRunner and a commit after each, as Firebird alone
//      would cost.
// Prints the three times and the ratios. Usage: migration_bench [folder] [rounds]

#include "core/maintenance/Migracoes.h"
#include "base/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

// A view that only lets events run, as the window does while a statement works.
class VistaSoEventos final : public TVistaMigracao {
public:
    int eventos = 0;
    void VistaInicio(int, const QStringList &, bool) override {}
    void VistaEtapa(int, int) override {}
    void VistaOperacao(const QString &) override {}
    void VistaProgresso(int) override {}
    void VistaLinhaLog(const QString &) override {}
    void VistaPararTempo() override {}
    void VistaConclusao(int) override {}
    void VistaEventos() override
    {
        ++eventos;
        QCoreApplication::processEvents();
    }
};

db::ConnectionParams NovoBanco(const QString &pasta, const QString &nome)
{
    db::ConnectionParams p;
    p.database = pasta + QLatin1Char('/') + nome + QStringLiteral(".fdb");
    QFile::remove(p.database);
    return p;
}

double PeloMotor(const QString &pasta, const QString &nome, bool comVista, int &migracoes, int &erros, int &statements)
{
    const db::ConnectionParams p = NovoBanco(pasta, nome);
    db::Connection c;
    c.create(p);
    VistaSoEventos vista;
    TParametrosMotor par;
    par.Fonte = RecursoMigracoes();
    par.NomeComputador = QStringLiteral("BENCH");
    par.VersaoExe = QStringLiteral("bench");
    par.Vista = comVista ? &vista : nullptr;
    QElapsedTimer t;
    t.start();
    TMotorMigracoes m(c, par);
    m.Executar();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    migracoes = int(m.Migracoes().size());
    erros = m.Erros();
    statements = 0;
    for (const TMigracao &mig : m.Migracoes())
        statements += int(TMotorMigracoes::ParticionaStatements(mig.Corpo).size());
    c.close();
    QFile::remove(p.database);
    return ms;
}

double DiretoNoFirebird(const QString &pasta, const QString &nome, int &erros)
{
    // The same statements the engine runs, without ledger, lock, thread or progress.
    db::Connection vazio;
    TParametrosMotor par;
    par.Fonte = RecursoMigracoes();
    TMotorMigracoes analise(vazio, par);
    analise.CarregaFonteMigracoes();
    analise.ParseMigracoes();
    std::vector<QString> textos;
    for (const TMigracao &mig : analise.Migracoes())
        for (const TStatementMigracao &s : TMotorMigracoes::ParticionaStatements(mig.Corpo))
            textos.push_back(s.Texto);

    const db::ConnectionParams p = NovoBanco(pasta, nome);
    db::Connection c;
    c.create(p);
    erros = 0;
    QElapsedTimer t;
    t.start();
    for (const QString &s : textos) {
        db::ScriptRunner r(c);
        erros += r.run(s);
        c.commit();
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    c.close();
    QFile::remove(p.database);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + QStringLiteral("/varejo-bench");
    const int rodadas = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QDir().mkpath(pasta);
    TLog::DefinirPastaPrograma(pasta);

    double melhorVista = 1e18, melhorSemVista = 1e18, melhorDireto = 1e18;
    int migracoes = 0, statements = 0, errosMotor = 0, errosDireto = 0;
    for (int i = 0; i < rodadas; ++i) {
        int e1 = 0, e2 = 0;
        melhorVista = std::min(melhorVista, PeloMotor(pasta, QStringLiteral("bench_vista"), true, migracoes, e1, statements));
        melhorSemVista = std::min(melhorSemVista, PeloMotor(pasta, QStringLiteral("bench_motor"), false, migracoes, e2, statements));
        melhorDireto = std::min(melhorDireto, DiretoNoFirebird(pasta, QStringLiteral("bench_direto"), errosDireto));
        errosMotor = std::max(e1, e2);
    }
    std::printf("migrations: %d, statements: %d, engine errors: %d, direct statement errors: %d (best of %d)\n",
                migracoes, statements, errosMotor, errosDireto, rodadas);
    std::printf("engine with event loop (window path): %10.1f ms\n", melhorVista);
    std::printf("engine without view:                  %10.1f ms\n", melhorSemVista);
    std::printf("Firebird alone (ScriptRunner+commit): %10.1f ms\n", melhorDireto);
    std::printf("ratio window path / Firebird alone:   %10.2f\n", melhorVista / melhorDireto);
    std::printf("ratio engine / Firebird alone:        %10.2f\n", melhorSemVista / melhorDireto);
    if (statements > 0)
        std::printf("engine overhead per statement (window path): %.2f ms\n", (melhorVista - melhorDireto) / statements);
    return 0;
}
