// The back office's home panel on a loaded database.
//   painel_bench [fraction]
// 100,000 products, 1,000,000 sales over two years, 300,000 receipts, 100,000 receivables (and
// smaller payables, quotations, service orders, invoices and NFS-e), times the fraction (default
// 1; 0.02 gives a run of a few seconds). Then the twelve cards refreshed ten times: prints each
// card's median and worst time and the whole refresh's (target: under 300 ms).
// Embedded by default; on the Firebird server of VAREJO_FB_HOST/PORT/PASSWORD when set.

#include "apps/orvalen/principal/PainelInicio.h"
#include "bench/Carga.h"
#include "bench/Monitor.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>

#include <algorithm>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;

// Loads a database with sales, documents and accounts, then measures the home panel's refresh in
// time and in records read. The same refresh runs in two passes: first on one connection, then
// with two extra ones lent to the panel. Each pass has a discarded warm-up round and ten that
// count, and prints a median and a maximum per card and for the whole. The read counts come from a
// monitor tied to the main connection, so they are taken in the first pass and in a last section
// that calls the cards one by one.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    // The floor of 100 keeps small tables filled: at fraction 0.001, 20,000 rows would shrink to
    // 20 and become 100, while 1,000,000 become 1,000.
    auto n = [&](int total) { return std::max(100, int(total * fracao)); };
    const bool servidor = teste::ServidorDisponivel();
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("painel_bench")));
    teste::Banco banco = servidor ? teste::BancoServidor(QStringLiteral("painel_bench"), true)
                                  : teste::BancoMigrado(QStringLiteral("painel_bench"));
    // The embedded engine's page cache the back office asks for (VAREJO_BENCH_CACHE=<pages> for
    // another; 0 for the engine's default).
    db::ConnectionParams parametros = banco.params();
    const QString cache = qEnvironmentVariable("VAREJO_BENCH_CACHE", QStringLiteral("16384"));
    // Added as a new line to the configuration already there, before any connection opens. A
    // server run skips it, since this setting is meant for the embedded engine.
    if (!servidor && cache != QStringLiteral("0"))
        parametros.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = ") + cache;
    // The main connection and the extra ones all open with the same parameters, so the two passes
    // differ in the number of connections and not in the settings.
    auto conectar = [&] {
        auto k = std::make_unique<db::Connection>();
        k->open(parametros);
        return k;
    };
    auto con = conectar();
    db::Connection &c = *con;

    QElapsedTimer carga;
    carga.start();
    // Company 1 is the one the panel shows; company 2 exists so that the sales and receipts
    // include rows the panel must filter out.
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}}));
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("2")}}));
    c.commit();
    // Codes that are multiples of 10 are inactive, one product in ten.
    laco(c, 1, n(100000),
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("ATIVO"), QStringLiteral("IIF(MOD(:I, 10) = 0, 'N', 'S')")}}));
    // One person in seven is inactive: 7, 14, 21 and so on.
    laco(c, 1, n(20000),
         insercao(c, QStringLiteral("PESSOA"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("RAZAO"), QStringLiteral("'PESSOA ' || :I")},
                   {QStringLiteral("ATIVO"), QStringLiteral("IIF(MOD(:I, 7) = 0, 'N', 'S')")}}));
    // Sales over the last two years; one in ten of another company, one in twenty cancelled.
    laco(c, 1, n(1000000),
         insercao(c, QStringLiteral("VENDAS_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("IIF(MOD(:I, 10) = 9, 2, 1)")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 730)")},
                   {QStringLiteral("DATA_SAIDA"), QStringLiteral("CURRENT_DATE - MOD(:I, 730)")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 20) = 0, 'C', 'F')")},
                   {QStringLiteral("TOTAL"), QStringLiteral("10 + MOD(:I, 100)")},
                   {QStringLiteral("DESCONTO"), QStringLiteral("MOD(:I, 3)")}}));
    // Receipts of every third sale, most authorised.
    laco(c, 1, n(300000),
         insercao(c, QStringLiteral("NFCE_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FK_VENDA"), QStringLiteral(":I * 3")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("IIF(MOD(:I * 3, 10) = 9, 2, 1)")},
                   {QStringLiteral("MODELO"), QStringLiteral("'65'")},
                   {QStringLiteral("NUMERO"), QStringLiteral(":I")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I * 3, 730)")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("DECODE(MOD(:I, 50), 0, 'G', 1, 'R', 2, 'O', 'T')")},
                   {QStringLiteral("TOTAL"), QStringLiteral("10 + MOD(:I * 3, 100)")}}));
    // Due dates run from 300 days ago to 99 days ahead, so overdue and coming accounts are both
    // present. Row 300 is due today with status 'T', row 301 tomorrow with 'A'.
    laco(c, 1, n(100000),
         insercao(c, QStringLiteral("CRECEBER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DTVENCIMENTO"), QStringLiteral("CURRENT_DATE - 300 + MOD(:I, 400)")},
                   {QStringLiteral("VALOR"), QStringLiteral("50")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 3) = 0, 'T', 'A')")}}));
    // The same spread of dates and statuses as the receivables, with another value, so that the
    // two cards cannot show matching amounts by row.
    laco(c, 1, n(30000),
         insercao(c, QStringLiteral("CPAGAR"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DTVENCIMENTO"), QStringLiteral("CURRENT_DATE - 300 + MOD(:I, 400)")},
                   {QStringLiteral("VALOR"), QStringLiteral("70")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 3) = 0, 'T', 'A')")}}));
    // 730 is even, so a row's parity carries over to its age: dates an even number of days back
    // hold 'A' quotations, odd ones 'F'.
    laco(c, 1, n(20000),
         insercao(c, QStringLiteral("ORCAMENTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE - MOD(:I, 730)")},
                   {QStringLiteral("VALIDADE"), QStringLiteral("10")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 2) = 0, 'A', 'F')")}}));
    // The four statuses are equally common overall but not within a day: an even age in days gives
    // 'A' or 'I', an odd one 'F' or 'O'. Keep this in mind when checking a short period by hand.
    laco(c, 1, n(20000),
         insercao(c, QStringLiteral("OS_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FK_EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 730)")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("DECODE(MOD(:I, 4), 0, 'A', 1, 'F', 2, 'I', 'O')")},
                   {QStringLiteral("TOTAL_GERAL"), QStringLiteral("100")}}));
    // Sale :I * 3 + 1 is never a multiple of 3, while receipts take the multiples of 3, so no sale
    // has both documents. The date repeats the sale's own formula: invoice 1 belongs to sale 4,
    // four days back.
    laco(c, 1, n(20000),
         insercao(c, QStringLiteral("NFE_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("FKVENDA"), QStringLiteral(":I * 3 + 1")},
                   {QStringLiteral("MODELO"), QStringLiteral("'55'")},
                   {QStringLiteral("NUMERO"), QStringLiteral(":I")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I * 3 + 1, 730)")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 25) = 0, '1', '2')")},
                   {QStringLiteral("TOTAL"), QStringLiteral("200")}}));
    // One in ten has status '4'. As 10 divides 730, those rows fall on ages that are multiples of
    // 10 days.
    laco(c, 1, n(10000),
         insercao(c, QStringLiteral("NFSE_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 730)")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 10) = 0, '4', '2')")},
                   {QStringLiteral("VALOR_SERVICOS"), QStringLiteral("300")},
                   {QStringLiteral("VALOR_ISS"), QStringLiteral("15")}}));
    std::printf("carga: %.1f s (%s)\n", carga.elapsed() / 1000.0, servidor ? "servidor" : "embutido");

    // Collects the panel name of each card, the set Carregar receives as the cards to refresh; a
    // card added to CardsInicio is then included without a change here.
    QSet<QString> todos;
    for (const TCardInicio &k : CardsInicio())
        todos.insert(QString::fromLatin1(k.Painel));
    // Load-independent: the records the server read and its page fetches per refresh.
    carga::Monitor monitor(banco.params(), c.attachmentId());
    carga::Contagens lidos;
    // One card after the other on one connection, then the groups side by side on two more.
    std::vector<std::unique_ptr<db::Connection>> extras;
    // Opened before the passes, so connecting is not counted in any refresh.
    for (int i = 0; i < 2; ++i)
        extras.push_back(conectar());
    // The single connection goes first; its pass also supplies the read counts printed at the end.
    for (bool lado : {false, true}) {
        QMap<QString, std::vector<double>> tempos;
        std::vector<double> total;
        const int rodadas = 10;
        // Runs from 0 to rodadas inclusive, eleven refreshes, of which round 0 is dropped and ten
        // are kept.
        for (int r = 0; r <= rodadas; ++r) {
            // A new panel for each round, so the times in Tempos belong to this refresh alone.
            TPainelInicio p(c, 1);
            // The panel gets plain pointers; extras keeps ownership and outlives it.
            if (lado)
                p.DefinirConexoesExtras({extras[0].get(), extras[1].get()});
            // The monitor is read before the clock starts and again after it is stopped, so its
            // own queries stay out of the time.
            const carga::Contagens antes = monitor.ler();
            QElapsedTimer t;
            t.start();
            p.Carregar(todos);
            const double ms = t.nsecsElapsed() / 1e6;
            // The monitor follows the main connection, so with cards spread over three it would
            // miss part of the work. Each round overwrites the last, leaving the counts of the
            // final round, when the cache is warm.
            if (!lado)
                lidos = monitor.ler() - antes;
            if (r == 0)
                continue; // the first run warms the cache
            // Elapsed time of the whole refresh. It is measured and not summed from the cards,
            // because side by side their times overlap.
            total.push_back(ms);
            for (const auto &[nome, gasto] : p.Tempos())
                tempos[nome].push_back(double(gasto));
        }
        if (lado)
            std::printf("(o programa abre %d conexoes extras com os nucleos deste processo)\n", ConexoesExtrasDoPainel());
        std::printf("-- %s\n", lado ? "tres conexoes, grupos de cards lado a lado" : "uma conexao, um card apos o outro");
        // These names are keys into tempos and must match the panel's spelling, accents included.
        // The QMap lookup creates an empty list for a name it does not find.
        const char *ordem[] = {"O.S", "Vendas", "Ticket Medio", "Pessoas", "Produtos", "Orçamentos", "Contas a Pagar",
                               "Contas a Receber", "NFS-e", "NF-e", "NFC-e"};
        for (const char *nome : ordem) {
            const std::vector<double> &v = tempos[QString::fromUtf8(nome)];
            // The 1.0 percentile is the largest sample, hence the maximum.
            std::printf("%-18s p50 %6.1f ms  max %6.1f ms\n", nome, percentil(v, 0.5), percentil(v, 1.0));
        }
        std::printf("%-18s p50 %6.1f ms  max %6.1f ms  (sem consulta)\n", "V.U.K", 0.0, 0.0);
        std::printf("%-18s p50 %6.1f ms  max %6.1f ms  (alvo < 300 ms)\n", "painel inteiro", percentil(total, 0.5),
                    percentil(total, 1.0));
    }
    // Each card's reads on its own (the sales card before the ticket, as the refresh runs them).
    {
        // Back on the main connection alone, so the monitor sees all that these cards read.
        TPainelInicio p(c, 1);
        // The current month in full: from 10 February 2024, di is 1 February and df is 1 March
        // less one day, 29 February.
        const QDate hoje = QDate::currentDate(), di(hoje.year(), hoje.month(), 1), df = di.addMonths(1).addDays(-1);
        // Pointers to methods with one common signature, so that the loop can call them all alike;
        // a card with other parameters would not fit in this table.
        const struct {
            const char *nome;
            void (TPainelInicio::*rotina)(const QDate &, const QDate &, const QDate &);
        } cards[] = {{"O.S", &TPainelInicio::IndicadorOS},           {"Vendas", &TPainelInicio::IndicadorVendas},
                     {"Ticket Medio", &TPainelInicio::IndicadorTicket}, {"Pessoas", &TPainelInicio::CardPessoas},
                     {"Produtos", &TPainelInicio::CardProdutos},      {"Orçamentos", &TPainelInicio::CardOrcamentos},
                     {"Contas a Pagar", &TPainelInicio::CardPagar},   {"Contas a Receber", &TPainelInicio::CardReceber},
                     {"NFS-e", &TPainelInicio::IndicadorNFSe},        {"NF-e", &TPainelInicio::IndicadorNFe},
                     {"NFC-e", &TPainelInicio::IndicadorNFCe}};
        for (const auto &k : cards) {
            // Read again around each card, so the difference belongs to that card and not to those
            // before it.
            const carga::Contagens antes = monitor.ler();
            (p.*k.rotina)(hoje, di, df);
            const carga::Contagens d = monitor.ler() - antes;
            std::printf("%-18s %8lld registros lidos %8lld páginas (%lld do arquivo)\n", k.nome, static_cast<long long>(d.registros()),
                        static_cast<long long>(d.paginas), static_cast<long long>(d.lidasDoArquivo));
        }
    }
    // The counts of one refresh, not a sum over the rounds. Records are split by how they were
    // reached, through an index or in natural order, which shows when a query begins to scan a
    // table.
    std::printf("por atualização: %lld registros lidos (%lld por índice, %lld em ordem natural), %lld páginas (independe da carga), "
                "%lld lidas do arquivo\n",
                static_cast<long long>(lidos.registros()), static_cast<long long>(lidos.indexados), static_cast<long long>(lidos.naturais),
                static_cast<long long>(lidos.paginas), static_cast<long long>(lidos.lidasDoArquivo));
    return 0;
}
