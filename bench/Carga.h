#pragma once
// Loading a benchmark database quickly, and reading its timings.

#include "platform/db/Database.h"
#include "tests/support/BancoTeste.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace carga {

// "INSERT INTO tabela (...) VALUES (...)" with the given SQL expressions and a constant in every
// other required column without a default.
QString insercao(db::Connection &c, const QString &tabela, const QList<QPair<QString, QString>> &valores);
// Runs `corpo` (PSQL using :I) for I from `de` to `ate`, in blocks committed one by one.
void laco(db::Connection &c, int de, int ate, const QString &corpo);
// The benchmark's database: on the server of VAREJO_FB_HOST when there is one, else a migrated
// embedded file; the operation log goes to the benchmark's own folder.
teste::Banco bancoDoBench(const QString &nome);
// <variavel>=<the bench.fdb an earlier run left>: a copy of that database in place of the
// benchmark's own, to measure again without loading (false when the variable is not set; an
// exception when the file cannot be copied).
bool bancoAnterior(const teste::Banco &banco, const char *variavel);
// A connection for loading a benchmark's rows quickly: forced writes off and a large page cache
// (a lost load is loaded again). fimDaCarga closes it and puts forced writes back on, so that the
// figures are read as every database runs.
std::unique_ptr<db::Connection> conexaoDeCarga(const teste::Banco &banco);
void fimDaCarga(const teste::Banco &banco, db::Connection &c);
// One column of insercao(): its name and an SQL expression.
inline QPair<QString, QString> v(const char *coluna, const QString &expr) { return {QString::fromLatin1(coluna), expr}; }
inline QPair<QString, QString> v(const char *coluna, const char *expr) { return {QString::fromLatin1(coluna), QString::fromLatin1(expr)}; }
// Sets the statistics of every index of those tables, as a database in use keeps them (the
// migrations made the indexes on empty tables); committed.
void estatisticas(db::Connection &c, const QStringList &tabelas);
// The p-th fraction of the times (0.5 the median, 0.99 the 99th percentile).
double percentil(std::vector<double> v, double p);
// The median of three runs of f, in milliseconds.
double mediana(const std::function<void()> &f);
// A sum asked of the database, to the cent (0 when there are no rows); committed.
db::Decimal soma(db::Connection &c, const QString &sql);
// CPU time of the calling thread, in milliseconds.
double cpuMs();
// An integer as SQL text.
inline QString n(qint64 x) { return QString::number(x); }
// "nome      123.4 ms   (meta < 400) ok" (or "ACIMA" when the time is not under the goal).
void linha(const char *nome, double ms, double meta);

// Figures that do not depend on the machine's load, asked of the engine without a transaction
// (a read-only transaction between two operations would itself make the next commit write the
// transaction inventory page once more): page writes and reads, transactions started,
// statements run, rows read and written; summed over `n` operations.
struct Contador {
    std::vector<double> cpu;
    double escritas = 0, leituras = 0, transacoes = 0, comandos = 0, linhasLidas = 0, linhasGravadas = 0;
    int n = 0;
    void somar(const db::Connection::Counters &a, const db::Connection::Counters &d);
    // "E escritas e L leituras de pagina, T transacoes, C comandos, R linhas lidas, G gravadas",
    // each per operation.
    QString porOperacao() const;
};

} // namespace carga
