// The pre-sale counter on a loaded database.
//   presale_bench [fraction]
// 100,000 products and 200,000 orders (one item each), times the fraction (default 1). Then one
// order of 30 items is typed from the first item to finished and printed on the roll template
// to a PDF file, and two counters create 200 orders each (times the fraction) at the same time.
// Prints:
//   item_p95_ms X       95th percentile of adding and storing one item (goal under 25)
//   finish_print_ms X   finishing the order and printing it (goal under 150)
//   orders_lost N       orders of the two counters that were not stored (goal 0)
// Embedded by default; on the Firebird server of VAREJO_FB_HOST/PORT/PASSWORD when set.

#include "bench/Carga.h"
#include "core/data/Dados.h"
#include "presale/ImpressaoTolvisa.h"
#include "presale/PedidoTolvisa.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <thread>

using carga::insercao;
using carga::laco;
using carga::percentil;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const double fracao = argc > 1 ? std::max(0.0005, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    const int produtos = std::max(100, int(100000 * fracao));
    const int pedidos = std::max(100, int(200000 * fracao));
    const int porBalcao = std::max(10, int(200 * fracao));

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("presale_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;
    QElapsedTimer carga;
    carga.start();
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                      {QStringLiteral("RAZAO"), QStringLiteral("'LOJA DO BENCH'")}}));
    c.commit();
    dados.idEmpresa = 1;
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("UNIDADE"), QStringLiteral("'UN'")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10 + MOD(:I, 90)")}}));
    laco(c, 1, pedidos,
         insercao(c, QStringLiteral("TOLVISA_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 10) = 0, 'X', 'F')")},
                   {QStringLiteral("SUBTOTAL"), QStringLiteral("10")},
                   {QStringLiteral("TOTAL"), QStringLiteral("10")}}));
    laco(c, 1, pedidos,
         insercao(c, QStringLiteral("TOLVISA_DETALHE"),
                  {{QStringLiteral("FK_TOLVISA"), QStringLiteral(":I")},
                   {QStringLiteral("ITEM"), QStringLiteral("1")},
                   {QStringLiteral("ID_PRODUTO"), QStringLiteral("MOD(:I, %1) + 1").arg(produtos)},
                   {QStringLiteral("QTD"), QStringLiteral("1")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("'F'")}}));
    c.commit();
    std::printf("presale_bench (%s): %d products, %d orders, loaded in %.1f s\n",
                teste::ServidorDisponivel() ? "server" : "embedded", produtos, pedidos, carga.elapsed() / 1000.0);

    // the print templates beside a program folder of the bench's own
    const QString pasta = QDir::temp().filePath(QStringLiteral("presale_bench_%1").arg(QCoreApplication::applicationPid()));
    QDir(pasta).mkpath(QStringLiteral("Relatorio"));
    QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/RelTolvisaCupom2.xml"), pasta + QStringLiteral("/Relatorio/RelTolvisaCupom2.xml"));
    dados.Sispath = pasta;

    presale::TPedidoTolvisa p(dados);
    p.Novo();
    std::vector<double> itens, novos;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        presale::TItemTolvisa item = p.NovoItem(1 + (i * 7919) % produtos);
        novos.push_back(t.nsecsElapsed() / 1e6);
        item.Qtd = db::Decimal(2000, 3);
        presale::TPedidoTolvisa::AoSairQuantidade(item);
        p.GravarItem(item);
        itens.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("  product to item, median %.2f ms; item to stored, median %.2f ms\n", percentil(novos, 0.5),
                percentil(itens, 0.5) - percentil(novos, 0.5));
    QElapsedTimer fim;
    fim.start();
    p.Finalizar();
    presale::MontarTolvisa(dados, p.Cabecalho().Codigo, 0).gerarPdf(pasta + QStringLiteral("/tolvisa.pdf"));
    const double finalizar = fim.nsecsElapsed() / 1e6;

    const int antes = c.scalar(QStringLiteral("SELECT COUNT(*) FROM TOLVISA_MASTER")).toInt();
    std::atomic<int> falhas{0};
    auto balcao = [&] {
        TDados d;
        d.Conexao.open(banco.params());
        d.idEmpresa = 1;
        for (int i = 0; i < porBalcao; ++i) {
            try {
                presale::TPedidoTolvisa x(d);
                x.Novo();
            } catch (const std::exception &e) {
                ++falhas;
                std::fprintf(stderr, "  order failed: %s\n", e.what());
            }
        }
    };
    QElapsedTimer dois;
    dois.start();
    std::thread a(balcao), b(balcao);
    a.join();
    b.join();
    c.commit();
    const int depois = c.scalar(QStringLiteral("SELECT COUNT(*) FROM TOLVISA_MASTER")).toInt();
    std::printf("  two counters: %d orders each in %.1f s, %d failures\n", porBalcao, dois.elapsed() / 1000.0, falhas.load());
    QDir(pasta).removeRecursively();

    std::printf("item_p95_ms %.2f\n", percentil(itens, 0.95));
    std::printf("finish_print_ms %.1f\n", finalizar);
    std::printf("orders_lost %d\n", 2 * porBalcao - (depois - antes));
    return 0;
}
