// The receivables list on a loaded database, embedded, local disk.
//   receivables_list_bench [fraction]
// 300,000 receivables of 20,000 customers with 400,000 receipts (times the fraction). Figures:
//   list_p95_ms   the first 50 rows after opening, after each card and after a name prefix;
//   counters_ms   the card counters under the same filters (p95);
//   batch50_ms    a batch settlement of 50 marked titles of one customer (median of 3).
// The exit code is 0 only when all were measured.

#include "bench/Carga.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "finance/Lote.h"
#include "finance/Resumos.h"
#include "finance/Titulos.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;
using namespace financeiro;

// Times the receivables list, its card counters and a batch settlement, on a database it loads
// itself or on one kept from an earlier run. Loading uses a connection of its own, closed before
// the file is copied or measured. The lambda medir then runs the list and the counters under one
// filter and adds a time to each of two shared vectors, from which the percentiles come. The
// batches run last because they change titles and customers that the list reads.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    // At least 3000, because the third batch below looks for its 50 open titles above code 2000.
    const int receber = std::max(3000, int(300000 * fracao));
    const int clientes = std::max(200, int(20000 * fracao));
    // Four receipts for each settled third: 3000 receivables give 4000 receipts for 1000 settled
    // titles.
    const int recebimentos = receber * 4 / 3;
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("receivables_list_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("receivables_list_bench"));
    // VAREJO_BENCH_REUSAR names a database this benchmark loaded before (see VAREJO_BENCH_COPIA):
    // the figures are measured on it without loading again.
    const QString reusar = qEnvironmentVariable("VAREJO_BENCH_REUSAR");
    // A copy, so that only the file name is replaced when an earlier database is reused. The
    // fraction then has no effect, since the counts derived from it serve the load alone. The
    // batches below write to the reused file.
    db::ConnectionParams params = banco.params();
    if (!reusar.isEmpty()) {
        params.database = reusar;
    } else {
        auto c = banco.conectar();
        QElapsedTimer carga;
        carga.start();
        laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("JUROS_DIA"), QStringLiteral("0")},
                                                                 {QStringLiteral("ID_CAIXA_GERAL"), QStringLiteral("1")}}));
        laco(*c, 1, 1, insercao(*c, QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("DESCRICAO"), QStringLiteral("'CAIXA GERAL'")},
                                                                {QStringLiteral("TIPO"), QStringLiteral("'X'")}}));
        // The number is padded to six digits so that a name prefix selects a continuous range of
        // customers, as the prefix measurement below needs.
        laco(*c, 1, clientes, insercao(*c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                                       {QStringLiteral("RAZAO"), QStringLiteral("'CLIENTE ' || LPAD(:I, 6, '0')")},
                                                                       {QStringLiteral("CLI"), QStringLiteral("'S'")}}));
        // A third settled, the others open with due dates spread over a year around today.
        laco(*c, 1, receber,
             insercao(*c, QStringLiteral("CRECEBER"),
                      {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FKCLIENTE"), QStringLiteral("MOD(:I, %1) + 1").arg(clientes)},
                       {QStringLiteral("FKEMPRESA"), QStringLiteral("1")}, {QStringLiteral("DOC"), QStringLiteral("'D' || :I")},
                       {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE - 200")},
                       {QStringLiteral("DTVENCIMENTO"), QStringLiteral("CURRENT_DATE - 180 + MOD(:I, 365)")},
                       {QStringLiteral("VALOR"), QStringLiteral("100")}, {QStringLiteral("TIPO"), QStringLiteral("'T'")},
                       {QStringLiteral("JUROS"), QStringLiteral("0")}, {QStringLiteral("DESCONTO"), QStringLiteral("0")},
                       {QStringLiteral("VRECEBIDO"), QStringLiteral("IIF(MOD(:I, 3) = 0, 100, 0)")},
                       {QStringLiteral("VL_RESTANTE"), QStringLiteral("IIF(MOD(:I, 3) = 0, 0, 100)")},
                       {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 3) = 0, 'T', 'A')")}, {QStringLiteral("FLAG"), QStringLiteral("'N'")}}));
        // The expression reaches only multiples of 3, the settled titles. With 3000 receivables,
        // MOD(:I, 1000) runs from 0 to 999 and gives 3 to 3000. Each is hit four times, and 4 * 25
        // makes the 100 received.
        laco(*c, 1, recebimentos,
             insercao(*c, QStringLiteral("CRRECEBIMENTO"),
                      {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FKRECEBER"), QStringLiteral("3 * MOD(:I, %1) + 3").arg(receber / 3)},
                       {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE - 30")}, {QStringLiteral("VALOR_PARCELA"), QStringLiteral("100")},
                       {QStringLiteral("VALOR_RECEBIDO"), QStringLiteral("25")}, {QStringLiteral("JUROS"), QStringLiteral("0")},
                       {QStringLiteral("DESCONTO"), QStringLiteral("0")}}));
        // A load this size goes in through the triggers one row at a time; the readers would fold
        // the summary at the first opening, here it is folded once before measuring.
        {
            QElapsedTimer r;
            r.start();
            // Printed on its own as resumo_ms, this time is also part of carga_s, whose clock is
            // still running.
            CompactarResumoTitulos(*c, Lado::Receber, 1);
            std::printf("resumo_ms %lld (summary folded after the load)\n", static_cast<long long>(r.elapsed()));
        }
        carga::estatisticas(*c, {QStringLiteral("CRECEBER"), QStringLiteral("CRRECEBIMENTO"), QStringLiteral("PESSOA")});
        std::printf("carga_s %.1f (%d receivables, %d customers, %d receipts)\n", carga.elapsed() / 1000.0, receber, clientes, recebimentos);
        // Closed before the copy below, because a database file copied while a connection is using
        // it may be inconsistent.
        c.reset();
        // VAREJO_BENCH_COPIA keeps a copy of the loaded database there (to study its plans).
        if (const QString copia = qEnvironmentVariable("VAREJO_BENCH_COPIA"); !copia.isEmpty()) {
            // QFile::copy does not overwrite an existing file, so an older copy has to go first.
            QFile::remove(copia);
            QFile::copy(banco.arquivo(), copia);
        }
    }

    // The back office opens an embedded database with 4096 cache pages (apps/orvalen/main.cpp).
    if (params.host.isEmpty())
        params.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 4096");
    TDados d;
    d.Conexao.open(params);
    d.idEmpresa = 1;
    d.idUsuario = 1;
    const QDate hoje = QDate::currentDate();

    std::vector<double> lista, contadores;
    auto medir = [&](const FiltroTitulos &f) {
        QElapsedTimer t;
        t.start();
        // Building the statement is inside the timed part, together with running it and fetching
        // the first page.
        const ConsultaLista cl = ConsultaTitulos(f);
        db::Query q(d.Conexao, &d.Conexao.reading());
        q.exec(cl.sql, cl.params);
        // The count is tested before next(), so a 51st row is never fetched. A filter with fewer
        // matches ends the loop earlier.
        for (int i = 0; i < 50 && q.next(); ++i)
            (void)q.field(0).asInt();
        q.close();
        lista.push_back(t.nsecsElapsed() / 1e6);
        // Restarting sets the clock back to zero, so the counters' time does not include the
        // list's.
        t.restart();
        (void)LerContadores(d.Conexao, f);
        contadores.push_back(t.nsecsElapsed() / 1e6);
        // Setting the variable to any value is enough, even an empty one.
        if (qEnvironmentVariableIsSet("VAREJO_BENCH_DETALHE"))
            std::printf("  cartao %d texto '%s': lista %.1f ms, contadores %.1f ms\n", f.cartao, qPrintable(f.texto), lista.back(),
                        contadores.back());
    };
    bool ok = true;
    try {
        for (int rep = 0; rep < 5; ++rep) {
            // A new filter each round, so the prefix left by the previous round does not narrow
            // the card measurements.
            FiltroTitulos f;
            f.empresa = 1;
            f.usuario = 1;
            f.hoje = hoje;
            f.coluna = rcCodigo;
            for (int cartao = 0; cartao < kCartoes; ++cartao) {
                f.cartao = cartao;
                medir(f);
            }
            f.cartao = 3;
            f.coluna = rcRazao;
            // With the six-digit names, round 0 searches "CLIENTE 001", which at full size matches
            // customers 1000 to 1999. Each round takes another thousand, so no prefix is repeated.
            f.texto = QStringLiteral("CLIENTE 00%1").arg(rep + 1);
            medir(f);
        }
        std::printf("list_p95_ms %.2f\n", percentil(lista, 0.95));
        std::printf("counters_ms %.2f\n", percentil(contadores, 0.95));

        std::vector<double> lotes;
        for (int rep = 0; rep < 3; ++rep) {
            const int cliente = 2 + rep;
            std::vector<int> codigos;
            db::Query q(d.Conexao, &d.Conexao.reading());
            // Starting above 0, 1000 and 2000 keeps the three batches apart. Two codes in three
            // are open after a fresh load, so the first batch ends at code 74.
            q.exec(QStringLiteral("SELECT FIRST 50 CODIGO FROM CRECEBER WHERE CODIGO > :DE AND VL_RESTANTE > 0 ORDER BY CODIGO"),
                   {{QStringLiteral("DE"), 1000 * rep}});
            while (q.next())
                codigos.push_back(int(q.field(0).asInt()));
            q.close();
            // The 50 titles become one customer's.
            for (int cod : codigos)
                d.Conexao.execute(QStringLiteral("UPDATE CRECEBER SET FKCLIENTE = :C WHERE CODIGO = :T"),
                                  {{QStringLiteral("C"), cliente}, {QStringLiteral("T"), cod}});
            // Committed here so that these updates are not part of the settlement timed below.
            d.Conexao.commit();
            // Preparar receives the customer but no title codes; the marks are what singles out
            // these 50.
            TMarcas(d.Conexao, Lado::Receber, 1).Definir(codigos, true);
            Lote l;
            std::vector<TituloLote> t;
            // A true result means there is nothing to store for this round, so it adds no time to
            // the sample.
            if (TBaixaLote(d, Lado::Receber).Preparar(cliente, hoje, l, t))
                continue;
            l.fkPlano = 155;
            // Pays the prepared total in full, so the batch is not a partial payment.
            l.totalPago = l.totalFinal;
            QElapsedTimer tempo;
            // Only Gravar is timed; reassigning, marking and preparing the titles are already
            // done.
            tempo.start();
            TBaixaLote(d, Lado::Receber).Gravar(l, cliente);
            lotes.push_back(tempo.nsecsElapsed() / 1e6);
        }
        // One stored batch is enough for a figure, with the median taken over the rounds that
        // succeeded. With none, the run fails.
        if (lotes.empty())
            ok = false;
        else
            std::printf("batch50_ms %.2f\n", percentil(lotes, 0.5));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "falha: %s\n", e.what());
        ok = false;
    }
    return ok ? 0 : 1;
}
