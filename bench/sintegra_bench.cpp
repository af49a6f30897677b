// The Sintegra file of November 2026 with the inventory at 30/11/2026: sintegra_bench [fraction] [folder]
// sintegra_ms: every record from its query to the saved file (goal at most 5,000 at fraction 1,
// in proportion below it). With a folder the file 112026.txt is written there.
#include "bench/Carga.h"
#include "bench/MesBench.h"
#include "fiscal/taxfiles/sintegra/GeraSintegra.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace sintegra;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.0001, atof(argv[1])) : 1.0;
    QTemporaryDir temporaria;
    const QString pasta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporaria.path();
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("sintegra_bench"));
    // The back office's page cache of the embedded engine (apps/orvalen/main.cpp).
    db::ConnectionParams parametros = banco.params();
    if (parametros.host.isEmpty())
        parametros.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 4096");
    auto c = std::make_unique<db::Connection>();
    c->open(parametros);
    QElapsedTimer relogio;
    relogio.start();
    const mes_bench::TMes mes = mes_bench::CarregarNovembro2026(*c, fracao);
    std::printf("carga: %d NFC-e, %d NF-e de saída, %d de entrada, %d compras, %d produtos em %.1f s\n", mes.Nfce, mes.NfeSaida,
                mes.NfeEntrada, mes.Compras, mes.Produtos, relogio.elapsed() / 1000.0);

    TParametrosSintegra p;
    p.Inicio = QDate(2026, 11, 1);
    p.Fim = QDate(2026, 11, 30);
    p.Finalidade = QStringLiteral("1");
    p.Inventario = true;
    p.DataInventario = QDate(2026, 11, 30);
    const QString arquivo = QDir(pasta).filePath(QStringLiteral("112026.txt"));

    // Where the time goes: each query's name as it opens, with the time since the previous one.
    QElapsedTimer etapa;
    QString anterior = QStringLiteral("10/11");
    // (and the processor time of the process, the engine's included: on a loaded machine the
    // wall time follows the others' work)
    double cpu = 0;
    TGeradorSintegra::AntesDaConsulta = [&](const QString &nome) {
        std::printf("  %s %.1f ms (CPU %.1f ms)\n", qPrintable(anterior), double(etapa.nsecsElapsed()) / 1e6, carga::cpuMs() - cpu);
        anterior = nome;
        etapa.restart();
        cpu = carga::cpuMs();
    };
    etapa.start();
    cpu = carga::cpuMs();
    relogio.restart();
    TGeradorSintegra g(*c, TEmpresaSintegra::Ler(*c, 1));
    const QStringList linhas = g.Gerar(p);
    TGeradorSintegra::Salvar(linhas, arquivo);
    const double ms = double(relogio.nsecsElapsed()) / 1e6;
    std::printf("  %s e arquivo %.1f ms (CPU %.1f ms)\n", qPrintable(anterior), double(etapa.nsecsElapsed()) / 1e6, carga::cpuMs() - cpu);
    c->commit();

    const QString soma = c->scalar(QStringLiteral("SELECT CAST(SUM(D.TOTAL) AS NUMERIC(18,2)) FROM NFCE_MASTER M JOIN NFCE_DETALHE D ON "
                                                  "D.FKVENDA = M.CODIGO WHERE M.FKEMPRESA = 1 AND M.SITUACAO = 'T' AND "
                                                  "M.DATA_EMISSAO BETWEEN '2026-11-01' AND '2026-11-30'"))
                             .value<db::Decimal>()
                             .toString(2);
    c->commit();
    const TTotais90 &t = g.Totais();
    std::printf("fracao %g\n", fracao);
    std::printf("r50 %d\nr53 %d\nr54 %d\nr61 %d\nr61r %d\nr74 %d\nr75 %d\n", t.R50, t.R53, t.R54, t.R61, t.R61R, t.R74, t.R75);
    std::printf("linhas %lld\n", static_cast<long long>(linhas.size()));
    std::printf("soma_nfce %s\n", qPrintable(soma));
    const double meta = 5000.0 * std::min(1.0, fracao);
    std::printf("sintegra_ms %.1f (meta %.0f)\n", ms, meta);
    if (argc > 2)
        std::printf("arquivo %s\n", qPrintable(arquivo));
    if (!qEnvironmentVariableIsEmpty("SINTEGRA_BENCH_COPIA")) {
        c->close();
        QFile::copy(banco.arquivo(), qEnvironmentVariable("SINTEGRA_BENCH_COPIA"));
    }
    return 0;
}
