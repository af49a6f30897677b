#pragma once
// Loading a benchmark database quickly, and reading its timings.

#include "platform/db/Database.h"
#include "tests/support/BancoTeste.h"

#include <QList>
#include <QPair>
#include <QString>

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
// The p-th fraction of the times (0.5 the median, 0.99 the 99th percentile).
double percentil(std::vector<double> v, double p);

} // namespace carga
