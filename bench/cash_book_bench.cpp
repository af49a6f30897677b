// The cash book and the payables list on a loaded database, embedded, local disk.
//   cash_book_bench [fraction]
// 1,000,000 cash rows over 20 accounts and two years, and 300,000 payables (times the
// fraction). Figures:
//   caixa_p95_ms  the first 50 rows of one account and month (p95 over the accounts), with
//                 caixa_totais_ms the previous balance, the period's totals and the counters;
//   pagar_p95_ms  the first 50 rows of the payables list after each card;
//   batch50_ms    a batch payment of 50 marked payables of one supplier (median of 3).
// The exit code is 0 only when all were measured.

#include "bench/Carga.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "finance/Lote.h"
#include "finance/Resumos.h"
#include "finance/Movimentos.h"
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

// Loads the database, or takes one loaded earlier, and then opens it through TDados for the
// measurements: cash book, payables list and batch payments. The batch payments come last because
// they change the data the lists read. An exception, or no batch measured, turns the exit code to
// 1, while figures already printed stay valid.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number counts as 0 and is raised to 0.001, where the floors below take
    // over: 5,000 cash rows and 3,000 payables.
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const int linhas = std::max(5000, int(1000000 * fracao));
    // The floor of 3,000 matters to the batch payments, whose third round looks for open payables
    // with codes above 2000.
    const int pagar = std::max(3000, int(300000 * fracao));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("cash_book_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("cash_book_bench"));
    // VAREJO_BENCH_REUSAR names a database this benchmark loaded before (see VAREJO_BENCH_COPIA):
    // the figures are measured on it without loading again.
    const QString reusar = qEnvironmentVariable("VAREJO_BENCH_REUSAR");
    db::ConnectionParams params = banco.params();
    if (!reusar.isEmpty()) {
        // Only the database name is replaced; the other connection parameters remain those of the
        // bench database.
        params.database = reusar;
    } else {
        auto c = banco.conectar();
        QElapsedTimer carga;
        carga.start();
        laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("ID_CAIXA_GERAL"), QStringLiteral("1")}}));
        laco(*c, 1, 20, insercao(*c, QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                                 {QStringLiteral("DESCRICAO"), QStringLiteral("'CONTA ' || :I")}, {QStringLiteral("TIPO"), QStringLiteral("'X'")}}));
        // 2,000 suppliers, matching the MOD(:I, 2000) + 1 that the payables use.
        laco(*c, 1, 2000, insercao(*c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                                  {QStringLiteral("RAZAO"), QStringLiteral("'FORNECEDOR ' || :I")}, {QStringLiteral("FORN"), QStringLiteral("'S'")}}));
        // Rows are spread over 730 days back from today and over accounts 1 to 20. Every third row
        // is a withdrawal of 20 and the others are entries of 50, with the unused side left NULL:
        // row 6 is a withdrawal in account 7, row 7 an entry in account 8.
        laco(*c, 1, linhas,
             insercao(*c, QStringLiteral("CAIXA"),
                      {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 730)")},
                       {QStringLiteral("EMPRESA"), QStringLiteral("1")}, {QStringLiteral("FKCONTA"), QStringLiteral("MOD(:I, 20) + 1")},
                       {QStringLiteral("FKPLANO"), QStringLiteral("155")}, {QStringLiteral("HISTORICO"), QStringLiteral("'MOVIMENTO ' || :I")},
                       {QStringLiteral("ENTRADA"), QStringLiteral("IIF(MOD(:I, 3) = 0, NULL, 50)")},
                       {QStringLiteral("SAIDA"), QStringLiteral("IIF(MOD(:I, 3) = 0, 20, NULL)")}}));
        // Every third payable is settled, and its paid amount, remainder and status have to agree:
        // code 3 has 100 paid, 0 left and 'T', code 4 has 0 paid, 100 left and 'A'. Due dates go
        // from 180 days ago to 184 days ahead, so the cards find both overdue and coming titles.
        laco(*c, 1, pagar,
             insercao(*c, QStringLiteral("CPAGAR"),
                      {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FKFORNECE"), QStringLiteral("MOD(:I, 2000) + 1")},
                       {QStringLiteral("FKEMPRESA"), QStringLiteral("1")}, {QStringLiteral("DOC"), QStringLiteral("'P' || :I")},
                       {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE - 200")},
                       {QStringLiteral("DTVENCIMENTO"), QStringLiteral("CURRENT_DATE - 180 + MOD(:I, 365)")},
                       {QStringLiteral("VALOR"), QStringLiteral("100")}, {QStringLiteral("JUROS"), QStringLiteral("0")},
                       {QStringLiteral("DESCONTO"), QStringLiteral("0")}, {QStringLiteral("VLPAGO"), QStringLiteral("IIF(MOD(:I, 3) = 0, 100, 0)")},
                       {QStringLiteral("VL_RESTANTE"), QStringLiteral("IIF(MOD(:I, 3) = 0, 0, 100)")},
                       {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 3) = 0, 'T', 'A')")}, {QStringLiteral("FLAG"), QStringLiteral("'N'")}}));
        // A load this size goes in through the triggers one row at a time; the readers would fold
        // the summary at the first opening, here it is folded once before measuring.
        {
            QElapsedTimer r;
            r.start();
            CompactarResumoTitulos(*c, Lado::Pagar, 1);
        CompactarResumoCaixa(*c, 1);
            std::printf("resumo_ms %lld (summary folded after the load)\n", static_cast<long long>(r.elapsed()));
        }
        // Comes after the load and the folding, so that it works on the full tables.
        carga::estatisticas(*c, {QStringLiteral("CAIXA"), QStringLiteral("CPAGAR"), QStringLiteral("PESSOA")});
        std::printf("carga_s %.1f (%d cash rows, %d payables)\n", carga.elapsed() / 1000.0, linhas, pagar);
        // Lets go of the loading connection before the file is copied and before TDados opens the
        // database again.
        c.reset();
        // VAREJO_BENCH_COPIA keeps a copy of the loaded database there (to study its plans).
        if (const QString copia = qEnvironmentVariable("VAREJO_BENCH_COPIA"); !copia.isEmpty()) {
            // QFile::copy does not overwrite, so an earlier copy has to go first.
            QFile::remove(copia);
            QFile::copy(banco.arquivo(), copia);
        }
    }

    // The back office opens an embedded database with 4096 cache pages (apps/orvalen/main.cpp).
    if (params.host.isEmpty())
        params.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 4096");
    TDados d;
    d.Conexao.open(params);
    // Company and user 1 are the ones the filters below and the loaded rows use.
    d.idEmpresa = 1;
    d.idUsuario = 1;
    // Read once, so that the periods, the cards and the batch payments share the same day.
    const QDate hoje = QDate::currentDate();
    bool ok = true;
    try {
        std::vector<double> caixa, totais, lista;
        // One sample per account, each with its own month, so a query is not simply repeated on
        // the same rows.
        for (int conta = 1; conta <= 20; ++conta) {
            FiltroCaixa f;
            f.empresa = 1;
            f.conta = conta;
            f.coluna = ccCodigo;
            f.crescente = false;
            // Goes back 0 to 5 months, inside the two years loaded: account 6 reads the current
            // month and account 7 the one before. The end is the day before the next month starts,
            // which gives the right last day for months of any length.
            f.inicio = QDate(hoje.year(), hoje.month(), 1).addMonths(-(conta % 6));
            f.fim = f.inicio.addMonths(1).addDays(-1);
            QElapsedTimer t;
            // Started before the SQL is built, so the time covers building, executing, fetching up
            // to 50 rows and closing.
            t.start();
            const ConsultaLista cl = ConsultaCaixa(f);
            db::Query q(d.Conexao, &d.Conexao.reading());
            q.exec(cl.sql, cl.params);
            // Stops earlier when the month has fewer rows. Reading a field makes the loop use each
            // row as a list would.
            for (int i = 0; i < 50 && q.next(); ++i)
                (void)q.field(0).asInt();
            q.close();
            caixa.push_back(t.nsecsElapsed() / 1e6);
            // The totals and the counters are timed together, apart from the rows.
            t.restart();
            (void)LerTotaisCaixa(d.Conexao, f);
            (void)LerContadoresCaixa(d.Conexao, f);
            totais.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("caixa_p95_ms %.2f\n", percentil(caixa, 0.95));
        std::printf("caixa_totais_ms %.2f\n", percentil(totais, 0.95));
        // Each card is opened four times, so the percentile takes in both first and repeated
        // openings.
        for (int rep = 0; rep < 4; ++rep)
            for (int cartao = 0; cartao < kCartoes; ++cartao) {
                FiltroTitulos f;
                f.lado = Lado::Pagar;
                f.empresa = 1;
                f.usuario = 1;
                f.hoje = hoje;
                f.coluna = pcCodigo;
                f.cartao = cartao;
                QElapsedTimer t;
                t.start();
                const ConsultaLista cl = ConsultaTitulos(f);
                db::Query q(d.Conexao, &d.Conexao.reading());
                q.exec(cl.sql, cl.params);
                for (int i = 0; i < 50 && q.next(); ++i)
                    (void)q.field(0).asInt();
                q.close();
                lista.push_back(t.nsecsElapsed() / 1e6);
            }
        std::printf("pagar_p95_ms %.2f\n", percentil(lista, 0.95));

        std::vector<double> lotes;
        // Each round pays 50 payables of its own, with suppliers 10, 11 and 12 and codes starting
        // after 0, 1000 and 2000. In a fresh load the first round takes codes 1 to 74, skipping
        // the multiples of 3, which are settled.
        for (int rep = 0; rep < 3; ++rep) {
            const int fornecedor = 10 + rep;
            std::vector<int> codigos;
            db::Query q(d.Conexao, &d.Conexao.reading());
            // VL_RESTANTE > 0 leaves out settled titles, which also matters when a database
            // already used is measured again.
            q.exec(QStringLiteral("SELECT FIRST 50 CODIGO FROM CPAGAR WHERE CODIGO > :DE AND VL_RESTANTE > 0 ORDER BY CODIGO"),
                   {{QStringLiteral("DE"), 1000 * rep}});
            while (q.next())
                codigos.push_back(int(q.field(0).asInt()));
            q.close();
            // Neighbouring codes were loaded with different suppliers, while a batch is prepared
            // for a single one, so the 50 titles are moved to this round's supplier first.
            for (int cod : codigos)
                d.Conexao.execute(QStringLiteral("UPDATE CPAGAR SET FKFORNECE = :F WHERE CODIGO = :T"),
                                  {{QStringLiteral("F"), fornecedor}, {QStringLiteral("T"), cod}});
            d.Conexao.commit();
            // Marks exactly these codes after the supplier change is committed; Preparar then
            // gathers the batch for that supplier.
            TMarcas(d.Conexao, Lado::Pagar, 1).Definir(codigos, true);
            Lote l;
            std::vector<TituloLote> t;
            // A true result from Preparar skips the round without a sample. The batch it fills in
            // l is what Gravar receives below.
            if (TBaixaLote(d, Lado::Pagar).Preparar(fornecedor, hoje, l, t))
                continue;
            l.fkPlano = 111;
            // Pays the batch in full: the amount paid equals the final total.
            l.totalPago = l.totalFinal;
            // Only Gravar is timed; choosing, moving, marking and preparing the titles stay
            // outside.
            QElapsedTimer tempo;
            tempo.start();
            TBaixaLote(d, Lado::Pagar).Gravar(l, fornecedor);
            lotes.push_back(tempo.nsecsElapsed() / 1e6);
        }
        // With no sample there is no median to print, and the run counts as failed.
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
