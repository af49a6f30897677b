// From an entry line to the stored line at the checkout: look-up, checks, insert, stock moves
// and totals, on a loaded database.
//   checkout_item_bench [fraction] [--disco-ocupado] [folder]
// A catalogue of 100,000 products (a tenth with a packaging alias, a tenth weighed with a scale
// prefix) and 1,000,000 sale lines, times the fraction (default 1; 0.02 gives a run of a few
// seconds). Then entries by barcode, packaging alias and weight label into open sales, and
// repeated barcodes merged into their line. Prints p50 and p99 of each (milliseconds), with the
// engine's work per entry (page writes and reads, transactions, statements, rows read and written).
// Embedded: the checkout's own database file.
// --disco-ocupado runs every case a second time with a busy disk beside it: a thread of its own
// writing and syncing a scratch file beside the database in a loop for the whole case. Those
// p99s are printed with the latency of one synchronous write of that thread during the same case
// (p50), which is what a busy disk adds to each commit; their goal is the quiet goal plus it.
// BENCH_DETALHE=1 prints the slowest searches. With a folder it leaves there bench.fdb (a copy
// of its database, for the engine's plans and counts).

#include "catalogue/DMEstoque.h"
#include "catalogue/PrecoVenda.h"
#include "checkout/EtiquetaBalanca.h"
#include "checkout/VendaVuk.h"
#include "checkout/BuscaProdutoVuk.h"
#include "catalogue/IndiceDescricoesVuk.h"
#include "checkout/ui/FrmVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "tests/support/BancoTeste.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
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

// A thread writing 16 KB to a scratch file and syncing it, in a loop, while it lives; each
// write-and-sync's latency is kept.
class DiscoOcupado {
public:
    explicit DiscoOcupado(const QString &arquivo) : arquivo_(arquivo)
    {
        fd_ = ::open(QFile::encodeName(arquivo).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        if (fd_ < 0)
            return;
        t_ = std::thread([this] {
            std::vector<char> bloco(16384, 'x');
            off_t pos = 0;
            while (!parar_) {
                QElapsedTimer r;
                r.start();
                if (::pwrite(fd_, bloco.data(), bloco.size(), pos) < 0)
                    break;
                ::fdatasync(fd_);
                const double ms = double(r.nsecsElapsed()) / 1e6;
                {
                    std::lock_guard<std::mutex> l(m_);
                    latencias_.push_back(ms);
                }
                pos = (pos + off_t(bloco.size())) % (64 * 1024 * 1024);
            }
        });
    }
    ~DiscoOcupado()
    {
        parar_ = true;
        if (t_.joinable())
            t_.join();
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(QFile::encodeName(arquivo_).constData());
        }
    }
    std::vector<double> latencias()
    {
        std::lock_guard<std::mutex> l(m_);
        return latencias_;
    }

private:
    QString arquivo_;
    int fd_ = -1;
    std::atomic<bool> parar_{false};
    std::thread t_;
    std::mutex m_;
    std::vector<double> latencias_;
};
} // namespace

int main(int argc, char **argv)
{
    // Runs without a display: the windows it drives are drawn offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double fracao = 1.0;
    bool discoOcupado = false;
    QString pasta;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        bool numero = false;
        const double f = a.toDouble(&numero);
        if (a == QLatin1String("--disco-ocupado"))
            discoOcupado = true;
        else if (numero)
            fracao = std::max(0.001, f);
        else
            pasta = a;
    }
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
    // One run of the cases: its times, and the engine's work per entry.
    struct Casos {
        std::vector<double> tBarra, tEmbalagem, tEtiqueta, tSoma, tTela, tInicio, tParte;
        std::map<const std::vector<double> *, Contador> contadores;
        std::vector<std::pair<double, QString>> buscas; // each search's time and text
        // Each barcode entry's time, its place in its sale and its page writes.
        struct Entrada {
            double ms;
            int lugar;
            qint64 escritas;
        };
        std::vector<Entrada> barras;
    };
    // The entry into the sale screen is built once: it loads the descriptions at start, as the
    // program does.
    std::unique_ptr<vuk::TFrmVuk> tela;
    const QVariant caixaRapido = c.scalar(QStringLiteral("SELECT CAIXA_RAPIDO FROM EMPRESA WHERE CODIGO = 1"));
    const QVariant porParte = c.scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = 1"));
    c.commit();
    vuk::TBuscaProdutoVuk busca(dados);
    auto rodar = [&](Casos &k) {
    // Between two scans the counter's event loop runs: the next entry's transaction is started
    // there, as at the screen, so it is not on the timed road (the transactions per entry printed
    // below count only what the road itself starts).
    auto medir = [&](std::vector<double> &t, const QString &linha, int lugar) {
        QCoreApplication::processEvents();
        const auto antes = c.counters();
        const double cpu0 = cpuMs();
        QElapsedTimer r;
        r.start();
        const bool ok = venda.Entrada(linha);
        t.push_back(double(r.nsecsElapsed()) / 1e6);
        k.contadores[&t].cpu.push_back(cpuMs() - cpu0);
        const auto depois = c.counters();
        k.contadores[&t].somar(antes, depois);
        if (&t == &k.tBarra)
            k.barras.push_back({t.back(), lugar, depois.pageWrites - antes.pageWrites});
        if (!ok)
            std::fprintf(stderr, "entrada recusada: %s\n", qPrintable(linha));
    };
    // The entries run on the company's own settings (a second run puts them back).
    c.execute(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = :R, PESQUISA_POR_PARTE = :P"),
              {{QStringLiteral("R"), caixaRapido}, {QStringLiteral("P"), porParte}});
    c.commit();
    dados.qryEmpresa.Abrir();
    venda.inserevenda();
    for (int i = 0; i < rodadas; ++i) {
        if (i % 20 == 0) {
            c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = :C"), {{QStringLiteral("C"), venda.Venda}});
            c.commit();
            venda.inserevenda();
        }
        const int kk = qualquer(rnd);
        medir(k.tBarra, barra(kk * 10 + 1), i % 20);
        medir(k.tSoma, barra(kk * 10 + 1), i % 20);
        medir(k.tEmbalagem, QStringLiteral("CX%1").arg(kk), i % 20);
        medir(k.tEtiqueta, etiqueta(kk * 10 + 3, 250 + i % 700), i % 20);
    }
    c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = :C"), {{QStringLiteral("C"), venda.Venda}});
    c.commit();

    // The sale screen's whole road: barcode + Enter through the entry line's handler, the
    // stored line, the totals and the screen refreshed (items grid from one join, header).
    c.execute(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'S'"));
    c.commit();
    dados.qryEmpresa.Abrir();
    if (!tela) {
        tela = std::make_unique<vuk::TFrmVuk>(dados, estoque);
        if (semEspera)
            tela->Venda().MsEsperaEntrada = 0;
    }
    tela->Venda().inserevenda();
    for (int i = 0; i < rodadas; ++i) {
        if (i % 20 == 0) {
            c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = :C"), {{QStringLiteral("C"), tela->Venda().Venda}});
            c.commit();
            tela->Venda().inserevenda();
        }
        const QString linhaTela = barra(qualquer(rnd) * 10 + 7);
        QCoreApplication::processEvents();
        const auto antes = c.counters();
        const double cpu0 = cpuMs();
        QElapsedTimer r;
        r.start();
        const auto res = tela->Entrada().Enter(linhaTela);
        tela->AtualizarTela();
        k.tTela.push_back(double(r.nsecsElapsed()) / 1e6);
        k.contadores[&k.tTela].cpu.push_back(cpuMs() - cpu0);
        k.contadores[&k.tTela].somar(antes, c.counters());
        if (res != vuk::TEntradaTelaVuk::TResultado::Inserido)
            std::fprintf(stderr, "tela: entrada recusada: %s\n", qPrintable(linhaTela));
    }
    c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = :C"), {{QStringLiteral("C"), tela->Venda().Venda}});
    c.commit();

    // The description search: first 50 rows, starts-with and contains.
    auto buscar = [&](std::vector<double> &t, const QString &texto) {
        QElapsedTimer r;
        r.start();
        const auto l = busca.PesquisarPorDescricao(texto, 1);
        t.push_back(double(r.nsecsElapsed()) / 1e6);
        k.buscas.emplace_back(t.back(), texto);
        if (l.size() < 50)
            std::fprintf(stderr, "busca '%s': %d linhas\n", qPrintable(texto), int(l.size()));
    };
    c.execute(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'N'"));
    c.commit();
    dados.qryEmpresa.Abrir();
    // As the sale screen does when it starts, whichever search the company uses: the
    // descriptions in memory before the first search (both searches walk them), so no search
    // pays their load.
    {
        QElapsedTimer r;
        r.start();
        busca.Preparar();
        const auto indice = vuk::TIndiceDescricoesVuk::Da(c);
        std::printf("descricoes em memoria: %d produtos, %.1f MB, carga %.0f ms\n", indice->Linhas(),
                    double(indice->Bytes()) / (1024.0 * 1024.0), double(r.nsecsElapsed()) / 1e6);
    }
    for (int i = 0; i < 50; ++i)
        buscar(k.tInicio, QStringLiteral("PRODUTO %1").arg(1 + i % 9));
    c.execute(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'S'"));
    c.commit();
    dados.qryEmpresa.Abrir();
    for (int i = 0; i < 50; ++i)
        buscar(k.tParte, QStringLiteral("DUTO %1").arg(1 + i % 9));
    };

    auto linha = [&](Casos &k, const char *nome, const std::vector<double> &t, double meta) {
        const double p99 = percentil(t, 0.99);
        std::printf("%-22s p50 %6.2f ms   p99 %6.2f ms   (meta p99 < %.1f ms) %s", nome, percentil(t, 0.5), p99, meta,
                    p99 < meta ? "ok" : "ACIMA");
        const auto it = k.contadores.find(&t);
        if (it != k.contadores.end() && it->second.n > 0)
            std::printf("   | CPU p50 %.2f ms | por entrada: %s", percentil(it->second.cpu, 0.5),
                        qPrintable(it->second.porOperacao()));
        std::printf("\n");
        return p99 < meta;
    };
    // Figures only: a goal missed is printed, never a failure of the run. `soma` is what a busy
    // disk adds to each goal (0 on the quiet run).
    auto imprimir = [&](Casos &k, double soma) {
        linha(k, "codigo de barras", k.tBarra, 5 + soma);
        linha(k, "embalagem (auxiliar)", k.tEmbalagem, 5 + soma);
        linha(k, "etiqueta de peso", k.tEtiqueta, 5 + soma);
        linha(k, "soma na linha", k.tSoma, 2 + soma);
        linha(k, "tela: barra + Enter", k.tTela, 5 + soma);
        linha(k, "busca: comeca com", k.tInicio, 50 + soma);
        linha(k, "busca: contem", k.tParte, 50 + soma);
        if (qEnvironmentVariableIsSet("BENCH_DETALHE")) {
            auto b = k.buscas;
            std::sort(b.begin(), b.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
            for (size_t i = 0; i < std::min<size_t>(5, b.size()); ++i)
                std::printf("  busca lenta: %.2f ms '%s'\n", b[i].first, qPrintable(b[i].second));
            auto e = k.barras;
            std::sort(e.begin(), e.end(), [](const auto &x, const auto &y) { return x.ms > y.ms; });
            for (size_t i = 0; i < std::min<size_t>(10, e.size()); ++i)
                std::printf("  codigo de barras lento: %.2f ms, %d-a rodada da venda, %lld escritas\n", e[i].ms, e[i].lugar + 1,
                            qlonglong(e[i].escritas));
        }
    };
    Casos quieto;
    rodar(quieto);
    imprimir(quieto, 0);
    if (discoOcupado) {
        Casos ocupado;
        std::vector<double> escritas;
        {
            DiscoOcupado disco(QFileInfo(parametros.database).absolutePath() + QStringLiteral("/disco_ocupado.tmp"));
            rodar(ocupado);
            escritas = disco.latencias();
        }
        const double umaEscrita = percentil(escritas, 0.5);
        std::printf("disco ocupado: %d escritas sincronas de 16 KB ao lado, uma escrita sincrona p50 %.2f ms, p99 %.2f ms\n",
                    int(escritas.size()), umaEscrita, percentil(escritas, 0.99));
        imprimir(ocupado, umaEscrita);
    }
    tela.reset();
    if (!pasta.isEmpty()) {
        // Everything is committed (forced writes): the file as it stands is the database.
        c.commit();
        QDir().mkpath(pasta);
        QFile::remove(QDir(pasta).filePath(QStringLiteral("bench.fdb")));
        QFile::copy(parametros.database, QDir(pasta).filePath(QStringLiteral("bench.fdb")));
        std::printf("gravado em %s\n", qPrintable(pasta));
    }
    Dados = nullptr;
    return 0;
}
