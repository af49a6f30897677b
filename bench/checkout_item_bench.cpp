// From an entry line to the stored line at the checkout: look-up, checks, insert, stock moves
// and totals, on a loaded database.
//   checkout_item_bench [fraction]
// A catalogue of 100,000 products (a tenth with a packaging alias, a tenth weighed with a scale
// prefix) and 1,000,000 sale lines, times the fraction (default 1; 0.02 gives a run of a few
// seconds). Then entries by barcode, packaging alias and weight label into open sales, and
// repeated barcodes merged into their line. Prints p50 and p99 of each (milliseconds), with the
// engine's work per entry (page writes and reads, transactions, statements, rows read and written).
// Embedded: the checkout's own database file.

#include "catalogue/DMEstoque.h"
#include "catalogue/PrecoVenda.h"
#include "checkout/EtiquetaBalanca.h"
#include "checkout/VendaVuk.h"
#include "checkout/BuscaProdutoVuk.h"
#include "checkout/IndiceDescricoesVuk.h"
#include "checkout/ui/FrmVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "tests/support/BancoTeste.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <time.h>

using db::Decimal;
using carga::insercao;
using carga::laco;
using carga::Contador;
using carga::cpuMs;
using carga::percentil;

namespace {

QString barra(int i)
{
    return QStringLiteral("789%1").arg(i, 10, 10, QLatin1Char('0'));
}

// A weight label of a weighed product: the product's 7-digit prefix, 5 digits of grams, check digit.
QString etiqueta(int i, int gramas)
{
    const QString corpo = QStringLiteral("2%1%2").arg(i, 6, 10, QLatin1Char('0')).arg(gramas, 5, 10, QLatin1Char('0'));
    return corpo + vuk::DigitoVerificadorEAN13(corpo);
}
} // namespace

int main(int argc, char **argv)
{
    // Runs without a display: the windows it drives are drawn offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    const int produtos = std::max(1000, int(100000 * fracao));
    const int linhasVenda = std::max(10000, int(1000000 * fracao));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("checkout_item_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("checkout_item_bench"));
    TDados dados;
    Dados = &dados;
    db::ConnectionParams parametros = banco.params();
    // VAREJO_BENCH_GC=combined (or background) runs with the engine's garbage collector thread,
    // to compare with the program's own setting.
    if (qEnvironmentVariableIsSet("VAREJO_BENCH_GC"))
        parametros.embeddedConfig = QStringLiteral("GCPolicy = ") + qEnvironmentVariable("VAREJO_BENCH_GC");
    std::printf("%s\n", qPrintable(parametros.embeddedConfig));
    dados.Conexao.open(parametros);
    db::Connection &c = dados.Conexao;

    QElapsedTimer carga;
    carga.start();
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}}));
    c.execute(insercao(c, QStringLiteral("VENDAS_PARAMETROS"), {{QStringLiteral("EMPRESA"), QStringLiteral("1")},
                                                                {QStringLiteral("CLIENTE_PADRAO"), QStringLiteral("1")},
                                                                {QStringLiteral("PREFIXO_BALANCA"), QStringLiteral("'2'")},
                                                                {QStringLiteral("MODELO_BALANCA"), QStringLiteral("1")},
                                                                {QStringLiteral("BAL_POS_VALOR"), QStringLiteral("8")},
                                                                {QStringLiteral("BAL_TAM_VALOR"), QStringLiteral("5")}}));
    c.execute(insercao(c, QStringLiteral("USUARIOS"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}}));
    c.execute(insercao(c, QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                     {QStringLiteral("TIPO"), QStringLiteral("'S'")},
                                                     {QStringLiteral("SITUACAO"), QStringLiteral("'A'")},
                                                     {QStringLiteral("ID_USUARIO"), QStringLiteral("1")},
                                                     {QStringLiteral("LOTE"), QStringLiteral("1")}}));
    c.commit();
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.idCaixa = 1;
    dados.Lote = 1;
    dados.TerminalCaixa = true;
    dados.qryEmpresa.Abrir();

    // Products: I % 10 = 3 weighed (unit KG, prefix 2 + six digits of I); the rest plain.
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("CODBARRA"), QStringLiteral("'789' || LPAD(:I, 10, '0')")},
                   {QStringLiteral("UNIDADE"), QStringLiteral("IIF(MOD(:I, 10) = 3, 'KG', 'UN')")},
                   {QStringLiteral("PREFIXO_BALANCA"), QStringLiteral("IIF(MOD(:I, 10) = 3, '2' || LPAD(:I, 6, '0'), NULL)")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10 + MOD(:I, 90)")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("1000000")},
                   {QStringLiteral("QTD_FISCAL"), QStringLiteral("1000000")},
                   {QStringLiteral("SERVICO"), QStringLiteral("'N'")},
                   {QStringLiteral("FABRICADO"), QStringLiteral("'N'")},
                   {QStringLiteral("COMPOSICAO"), QStringLiteral("'N'")},
                   {QStringLiteral("GRADE"), QStringLiteral("'N'")},
                   {QStringLiteral("CONTROLA_LOTE"), QStringLiteral("'N'")}}));
    laco(c, 1, produtos / 10,
         insercao(c, QStringLiteral("EMBALAGEM"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FK_CODPRO"), QStringLiteral(":I * 10 - 5")},
                   {QStringLiteral("QUANTIDADE"), QStringLiteral("12")},
                   {QStringLiteral("AUXILIAR"), QStringLiteral("'CX' || :I")},
                   {QStringLiteral("PRECO"), QStringLiteral("100")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")}}));
    laco(c, 1, linhasVenda / 10,
         insercao(c, QStringLiteral("VENDAS_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("'F'")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("TELA"), QStringLiteral("'VUK'")},
                   {QStringLiteral("FK_CAIXA"), QStringLiteral("1")}}));
    laco(c, 1, linhasVenda,
         insercao(c, QStringLiteral("VENDAS_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKVENDA"), QStringLiteral("(:I - 1) / 10 + 1")},
                   {QStringLiteral("ITEM"), QStringLiteral("MOD(:I - 1, 10) + 1")},
                   {QStringLiteral("ID_PRODUTO"), QStringLiteral("MOD(:I, %1) + 1").arg(produtos)},
                   {QStringLiteral("SITUACAO"), QStringLiteral("'F'")},
                   {QStringLiteral("QTD"), QStringLiteral("1")},
                   {QStringLiteral("PRECO"), QStringLiteral("10")},
                   {QStringLiteral("VALOR_ITEM"), QStringLiteral("10")},
                   {QStringLiteral("TOTAL"), QStringLiteral("10")}}));
    c.execute(QStringLiteral("ALTER SEQUENCE GEN_VENDAS_DETALHE_ID RESTART WITH %1").arg(linhasVenda + 1));
    c.commit();
    for (const char *indice : {"IDX_PRODUTO_CODBARRA", "IDX_PRODUTO_PREFIXO_BALANCA", "IDX_EMBALAGEM_AUXILIAR_UP",
                               "IDX_VENDAS_DETALHE_VENDA_PROD"}) {
        c.execute(QStringLiteral("SET STATISTICS INDEX %1").arg(QLatin1String(indice)));
        c.commit();
    }
    std::printf("carga: %d produtos, %d linhas de venda em %.1f s\n", produtos, linhasVenda, double(carga.elapsed()) / 1000.0);

    TDMEstoque estoque(dados);
    vuk::TVendaVuk venda(dados, estoque);
    // VAREJO_BENCH_SEM_ESPERA=1: each entry starts its own transaction on the timed road.
    const bool semEspera = qEnvironmentVariableIsSet("VAREJO_BENCH_SEM_ESPERA");
    if (semEspera)
        venda.MsEsperaEntrada = 0;
    std::mt19937 rnd(42);
    std::uniform_int_distribution<int> qualquer(1, produtos / 10 - 1);
    const int rodadas = std::max(200, int(2000 * std::min(1.0, fracao * 10)));
    std::vector<double> tBarra, tEmbalagem, tEtiqueta, tSoma;
    std::map<const std::vector<double> *, Contador> contadores;
    // Between two scans the counter's event loop runs: the next entry's transaction is started
    // there, as at the screen, so it is not on the timed road (the transactions per entry printed
    // below count only what the road itself starts).
    auto medir = [&](std::vector<double> &t, const QString &linha) {
        QCoreApplication::processEvents();
        const auto antes = c.counters();
        const double cpu0 = cpuMs();
        QElapsedTimer r;
        r.start();
        const bool ok = venda.Entrada(linha);
        t.push_back(double(r.nsecsElapsed()) / 1e6);
        contadores[&t].cpu.push_back(cpuMs() - cpu0);
        contadores[&t].somar(antes, c.counters());
        if (!ok)
            std::fprintf(stderr, "entrada recusada: %s\n", qPrintable(linha));
    };
    venda.inserevenda();
    for (int i = 0; i < rodadas; ++i) {
        if (i % 20 == 0) {
            c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = :C"), {{QStringLiteral("C"), venda.Venda}});
            c.commit();
            venda.inserevenda();
        }
        const int k = qualquer(rnd);
        medir(tBarra, barra(k * 10 + 1));
        medir(tSoma, barra(k * 10 + 1));
        medir(tEmbalagem, QStringLiteral("CX%1").arg(k));
        medir(tEtiqueta, etiqueta(k * 10 + 3, 250 + i % 700));
    }

    // The sale screen's whole road: barcode + Enter through the entry line's handler, the
    // stored line, the totals and the screen refreshed (items grid from one join, header).
    c.execute(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'S'"));
    c.commit();
    dados.qryEmpresa.Abrir();
    vuk::TFrmVuk tela(dados, estoque);
    if (semEspera)
        tela.Venda().MsEsperaEntrada = 0;
    tela.Venda().inserevenda();
    std::vector<double> tTela;
    for (int i = 0; i < rodadas; ++i) {
        if (i % 20 == 0) {
            c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = :C"), {{QStringLiteral("C"), tela.Venda().Venda}});
            c.commit();
            tela.Venda().inserevenda();
        }
        const QString linhaTela = barra(qualquer(rnd) * 10 + 7);
        QCoreApplication::processEvents();
        const auto antes = c.counters();
        const double cpu0 = cpuMs();
        QElapsedTimer r;
        r.start();
        const auto res = tela.Entrada().Enter(linhaTela);
        tela.AtualizarTela();
        tTela.push_back(double(r.nsecsElapsed()) / 1e6);
        contadores[&tTela].cpu.push_back(cpuMs() - cpu0);
        contadores[&tTela].somar(antes, c.counters());
        if (res != vuk::TEntradaTelaVuk::TResultado::Inserido)
            std::fprintf(stderr, "tela: entrada recusada: %s\n", qPrintable(linhaTela));
    }

    // The description search: first 50 rows, starts-with and contains.
    vuk::TBuscaProdutoVuk busca(dados);
    std::vector<double> tInicio, tParte;
    auto buscar = [&](std::vector<double> &t, const QString &texto) {
        QElapsedTimer r;
        r.start();
        const auto l = busca.PesquisarPorDescricao(texto, 1);
        t.push_back(double(r.nsecsElapsed()) / 1e6);
        if (l.size() < 50)
            std::fprintf(stderr, "busca '%s': %d linhas\n", qPrintable(texto), int(l.size()));
    };
    c.execute(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'N'"));
    c.commit();
    dados.qryEmpresa.Abrir();
    for (int i = 0; i < 50; ++i)
        buscar(tInicio, QStringLiteral("PRODUTO %1").arg(1 + i % 9));
    c.execute(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'S'"));
    c.commit();
    dados.qryEmpresa.Abrir();
    // As the sale screen does at start: the descriptions in memory, before the first search.
    {
        QElapsedTimer r;
        r.start();
        busca.Preparar();
        const auto indice = vuk::TIndiceDescricoesVuk::Da(c);
        std::printf("descricoes em memoria: %d produtos, %.1f MB, carga %.0f ms\n", indice->Linhas(),
                    double(indice->Bytes()) / (1024.0 * 1024.0), double(r.nsecsElapsed()) / 1e6);
    }
    for (int i = 0; i < 50; ++i)
        buscar(tParte, QStringLiteral("DUTO %1").arg(1 + i % 9));

    auto linha = [&](const char *nome, const std::vector<double> &t, double meta) {
        const double p99 = percentil(t, 0.99);
        std::printf("%-22s p50 %6.2f ms   p99 %6.2f ms   (meta p99 < %.0f ms) %s", nome, percentil(t, 0.5), p99, meta,
                    p99 < meta ? "ok" : "ACIMA");
        const auto it = contadores.find(&t);
        if (it != contadores.end() && it->second.n > 0)
            std::printf("   | CPU p50 %.2f ms | por entrada: %s", percentil(it->second.cpu, 0.5),
                        qPrintable(it->second.porOperacao()));
        std::printf("\n");
        return p99 < meta;
    };
    // Figures only: a goal missed is printed, never a failure of the run.
    linha("codigo de barras", tBarra, 5);
    linha("embalagem (auxiliar)", tEmbalagem, 5);
    linha("etiqueta de peso", tEtiqueta, 5);
    linha("soma na linha", tSoma, 2);
    linha("tela: barra + Enter", tTela, 5);
    linha("busca: comeca com", tInicio, 50);
    linha("busca: contem", tParte, 50);
    Dados = nullptr;
    return 0;
}
