// The folder import of supplier NF-e XML files as purchases.
//   importacao_pasta_bench [fraction] [folder]   (default 1 and a temporary folder; 0.02 runs in seconds)
// Prints `importacao_s <n>` beside the goal (1,000 files under 60 s) and the figure-to-goal ratio.

#include "bench/ImportacaoPastaCarga.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    QTemporaryDir temporaria;
    const QString pasta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporaria.path();
    const double s = MedirImportacaoCompras(fracao, pasta);
    const double meta = 60.0 * fracao;
    std::printf("importacao_s %.2f (goal: under %.1f s for %d files)\n", s, meta, std::max(1, int(1000 * fracao + 0.5)));
    std::printf("largest figure-to-goal ratio: %.2f\n", s / meta);
    return 0;
}
