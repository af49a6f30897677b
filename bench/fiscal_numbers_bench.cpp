// Fiscal numbers per second when several programs ask for numbers of the same series at once.
//   fiscal_numbers_bench [seconds per round]
// Embedded by default; on the Firebird server of VAREJO_FB_HOST/PORT/PASSWORD when set.
// Every round checks that no number was handed out twice and none was skipped.

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Outcome of one round, filled in after its threads have joined. `unicos` stays true only while
// the sorted numbers of all programs run 1, 2, 3 and so on without a break.
struct Resultado {
    long numeros = 0;
    long falhas = 0;
    long menor = 0, maior = 0; // numbers of the slowest and the fastest program
    double segundos = 0;
    bool unicos = true;
};

// `serie` must not have been used in this database before, because the check at the end expects
// the round's first number to be 1.
Resultado rodada(const teste::Banco &banco, int programas, double segundos, const QString &serie)
{
    // Each program gets its own TDados and connection, opened here so that connecting stays out of
    // the measured time.
    std::vector<std::unique_ptr<TDados>> ps;
    for (int i = 0; i < programas; ++i) {
        ps.push_back(std::make_unique<TDados>());
        ps.back()->Conexao.open(banco.params());
    }
    // One list per thread, sized up front and not resized later, so the threads append without a
    // lock.
    std::vector<std::vector<int>> numeros(programas);
    std::atomic<long> falhas{0};
    std::atomic<int> prontos{0};
    std::atomic<bool> parar{false};
    std::vector<std::thread> ts;
    QElapsedTimer relogio;
    for (int i = 0; i < programas; ++i)
        ts.emplace_back([&, i]() {
            // Start barrier: each thread spins until all have arrived, so none gets a head start
            // while the others are still being created.
            ++prontos;
            while (prontos.load() < programas) {
            }
            while (!parar.load()) {
                try {
                    numeros[i].push_back(ps[i]->ProximoNumeroFiscal(QStringLiteral("65"), 1, serie, 0, false));
                } catch (const std::exception &) {
                    // A failed call adds no number to the list; the thread counts it and asks
                    // again until told to stop.
                    ++falhas;
                }
            }
        });
    while (prontos.load() < programas) {
    }
    relogio.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(qint64(segundos * 1000)));
    // The flag is read only between calls, so a call under way still finishes and its number
    // counts. That is why the clock is read after the joins.
    parar = true;
    for (auto &t : ts)
        t.join();
    Resultado r;
    r.segundos = relogio.nsecsElapsed() / 1e9;
    std::vector<int> todos;
    for (auto &v : numeros)
        todos.insert(todos.end(), v.begin(), v.end());
    std::sort(todos.begin(), todos.end());
    // With 1, 2, 2, 4 the entry at k = 2 is 2 instead of 3 (a repeat); with 1, 2, 4 it is 4
    // instead of 3 (a gap).
    for (size_t k = 0; k < todos.size(); ++k)
        if (todos[k] != int(k) + 1)
            r.unicos = false;
    r.numeros = long(todos.size());
    r.menor = r.maior = long(numeros[0].size());
    for (auto &v : numeros) {
        r.menor = std::min(r.menor, long(v.size()));
        r.maior = std::max(r.maior, long(v.size()));
    }
    r.falhas = falhas.load();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double segundos = argc > 1 ? QString::fromLatin1(argv[1]).toDouble() : 3.0;
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("fiscal_numbers_bench")));
    const bool servidor = teste::ServidorDisponivel();
    teste::Banco banco = servidor ? teste::BancoServidor(QStringLiteral("fiscal_bench"), true)
                                  : teste::BancoMigrado(QStringLiteral("fiscal_bench"));
    {
        // The seeding reads the receipts table.
        db::Connection c;
        c.open(banco.params());
        // Created only when missing, and committed so that the connections of the rounds can see
        // it.
        if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'NFCE_MASTER'")).toInt() == 0) {
            c.execute(QStringLiteral("CREATE TABLE NFCE_MASTER (CODIGO INTEGER NOT NULL PRIMARY KEY, NUMERO INTEGER, SERIE VARCHAR(10), FKEMPRESA INTEGER)"));
            c.commit();
        }
    }
    std::printf("fiscal numbers, %s, %.1f s per round\n", servidor ? "server" : "embedded", segundos);
    std::printf("%-10s %10s %12s %8s %14s %s\n", "programs", "numbers", "numbers/s", "failed", "min/max each", "unique");
    int rodadaN = 0;
    bool ok = true;
    for (int programas : {1, 2, 4}) {
        // A new series for each round (B1, B2, B3) makes its numbering start from 1 again, as
        // `rodada` requires.
        const Resultado r = rodada(banco, programas, segundos, QStringLiteral("B%1").arg(++rodadaN));
        std::printf("%-10d %10ld %12.1f %8ld %6ld/%-7ld %s\n", programas, r.numeros, r.numeros / r.segundos, r.falhas, r.menor, r.maior,
                    r.unicos ? "yes" : "NO");
        // One bad round settles the exit code; failed calls are only printed.
        ok = ok && r.unicos;
    }
    return ok ? 0 : 1;
}
