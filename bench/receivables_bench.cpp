// Settling receivables and entering a monthly repetition on a loaded finance database,
// embedded, local disk.
//   receivables_bench [fraction]
// The database holds 200,000 receivables, 400,000 receipts and 1,000,000 cash rows (times the
// fraction, default 1). Figures:
//   settle_p50_ms  one settlement with interest and a card fee: the receipt, two cash rows, the
//                  receivable's update, one commit (median of 200); target under 15 ms;
//   repeat24_ms    a receivable repeated monthly 24 times, one transaction (median of 5); target
//                  under 120 ms.
// The exit code is 0 only when both were measured.

#include "bench/Carga.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "finance/Receber.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;

// Fills a scratch database with receivables, receipts and cash rows, then times two writes of the
// finance module on it: settling one title and storing a title repeated 24 times. The load runs on
// its own connection, which is dropped before a TDados opened on the same parameters does the
// measured work. The settlement loop and the save-point callback share one clock, restarted just
// before each Gravar. Both measurements sit in one try block, so an exception during the
// settlements leaves the repetition unmeasured too and the exit code is 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number converts to 0 and is raised to 0.001, which the minimum of
    // 1000 receivables below then overrides (200000 * 0.001 is only 200).
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const int receber = std::max(1000, int(200000 * fracao));
    // Two receipts per receivable on average: only the even-numbered half is settled, with four
    // receipts each. The receipt insert below depends on this ratio.
    const int recebimentos = 2 * receber;
    const int caixa = 5 * receber;
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("receivables_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("receivables_bench"));
    auto c = banco.conectar();

    QElapsedTimer carga;
    carga.start();
    // A daily rate above zero with no days of grace makes the overdue titles bear interest, which
    // the settlement figure is meant to include. ID_CAIXA_GERAL points at the account inserted
    // next.
    laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"),
                            {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("JUROS_DIA"), QStringLiteral("0.33")},
                             {QStringLiteral("CARENCIA_JUROS"), QStringLiteral("0")}, {QStringLiteral("ID_CAIXA_GERAL"), QStringLiteral("1")},
                             {QStringLiteral("ID_PLANO_TAXA_CARTAO"), QStringLiteral("151")}}));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                           {QStringLiteral("DESCRICAO"), QStringLiteral("'CAIXA GERAL'")},
                                                           {QStringLiteral("TIPO"), QStringLiteral("'X'")}}));
    // The receivables pick their customer with MOD(:I, 1000) + 1, which gives 1 to 1000, so this
    // count and that modulus have to change together.
    laco(*c, 1, 1000, insercao(*c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                              {QStringLiteral("RAZAO"), QStringLiteral("'CLIENTE ' || :I")},
                                                              {QStringLiteral("CLI"), QStringLiteral("'S'")}}));
    // The table is emptied first so that form 2, inserted next, is the only one and cannot collide
    // with a row already there. The loaded receipts and the measured settlements refer to that
    // number.
    c->execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO"));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("FORMA_PAGAMENTO"), {{QStringLiteral("CODIGO"), QStringLiteral("2")},
                                                                    {QStringLiteral("DESCRICAO"), QStringLiteral("'CARTAO'")},
                                                                    {QStringLiteral("TIPO"), QStringLiteral("'C'")},
                                                                    {QStringLiteral("TAXA"), QStringLiteral("2.5")}}));
    // Every second receivable open and overdue; the others settled by four receipts each.
    laco(*c, 1, receber,
         insercao(*c, QStringLiteral("CRECEBER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FKCLIENTE"), QStringLiteral("MOD(:I, 1000) + 1")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")}, {QStringLiteral("DOC"), QStringLiteral("'D' || :I")},
                   {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE - 60")},
                   {QStringLiteral("DTVENCIMENTO"), QStringLiteral("CURRENT_DATE - MOD(:I, 40)")},
                   {QStringLiteral("VALOR"), QStringLiteral("100")}, {QStringLiteral("TIPO"), QStringLiteral("'T'")},
                   {QStringLiteral("JUROS"), QStringLiteral("0")}, {QStringLiteral("DESCONTO"), QStringLiteral("0")},
                   {QStringLiteral("VRECEBIDO"), QStringLiteral("IIF(MOD(:I, 2) = 0, 100, 0)")},
                   {QStringLiteral("VL_RESTANTE"), QStringLiteral("IIF(MOD(:I, 2) = 0, 0, 100)")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 2) = 0, 'T', 'A')")}}));
    laco(*c, 1, recebimentos,
         insercao(*c, QStringLiteral("CRRECEBIMENTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKRECEBER"), QStringLiteral("2 * ((:I + 3) / 4)")},
                   {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE - 30")}, {QStringLiteral("FKPLANO"), QStringLiteral("155")},
                   {QStringLiteral("FKCONTA"), QStringLiteral("1")}, {QStringLiteral("FK_FORMA_PGTO"), QStringLiteral("2")},
                   {QStringLiteral("VALOR_PARCELA"), QStringLiteral("100")}, {QStringLiteral("JUROS"), QStringLiteral("0")},
                   {QStringLiteral("DESCONTO"), QStringLiteral("0")}, {QStringLiteral("VALOR_RECEBIDO"), QStringLiteral("25")},
                   {QStringLiteral("FKKEMPRESA"), QStringLiteral("1")}}));
    // Two rows in three are entries of 50 and the third is an outflow of 1.25. With five rows per
    // receivable, the first two fifths carry their own number in FKRECEBER and the rest carry
    // NULL.
    laco(*c, 1, caixa,
         insercao(*c, QStringLiteral("CAIXA"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")}, {QStringLiteral("FKCONTA"), QStringLiteral("1")},
                   {QStringLiteral("FKPLANO"), QStringLiteral("155")}, {QStringLiteral("ENTRADA"), QStringLiteral("IIF(MOD(:I, 3) = 0, 0, 50)")},
                   {QStringLiteral("SAIDA"), QStringLiteral("IIF(MOD(:I, 3) = 0, 1.25, 0)")},
                   {QStringLiteral("TIPO_MOVIMENTO"), QStringLiteral("'RE'")},
                   {QStringLiteral("FKRECEBER"), QStringLiteral("IIF(:I <= %1, :I, NULL)").arg(recebimentos)}}));
    std::printf("carga_s %.1f (%d receivables, %d receipts, %d cash rows)\n", carga.elapsed() / 1000.0, receber, recebimentos, caixa);
    // The loading connection ends here, so the measured work runs on the TDados connection alone.
    c.reset();

    TDados d;
    d.Conexao.open(banco.params());
    d.idEmpresa = 1;
    d.idUsuario = 1;
    const QDate hoje = QDate::currentDate();

    std::vector<double> baixas, antesDoCommit;
    bool mediuBaixa = false, mediuRepeticao = false;
    // With BENCH_DETALHE=1 the time up to the commit is printed too.
    const bool detalhe = qEnvironmentVariableIntValue("BENCH_DETALHE") == 1;
    QElapsedTimer relogio;
    // Gravar reports its steps by name through this static callback. At "titulo" the running clock
    // is read without stopping it, so the same settlement yields both the time up to that step and
    // the total.
    financeiro::TBaixaReceber::OnPontoDeGravacao = [&](const QString &passo) {
        if (passo == QLatin1String("titulo"))
            antesDoCommit.push_back(relogio.nsecsElapsed() / 1e6);
    };
    try {
        for (int i = 0; i < 200; ++i) {
            // Steps of 97 spread the settlements over the table instead of taking neighbouring
            // rows. The odd result always hits an open title: with 1000 receivables, i = 1 gives 2
            // * 97 + 1 = 195, and i = 6 gives 582 % 500 = 82, hence 165. The largest possible
            // result is 999, so the number stays within the table.
            const int titulo = 2 * (i * 97 % (receber / 2)) + 1;  // open ones
            auto r = financeiro::TBaixaReceber(d).Novo(titulo, hoje);
            // A title for which Novo returns nothing is left out of the sample, which is why the
            // number of timings is checked after the loop.
            if (!r)
                continue;
            r->fkPlano = 155;
            r->fkForma = 2;
            // 40.00, less than the 100 owed, so this is a partial settlement.
            r->valorRecebido = db::Decimal(4000, 2);
            // Started after Novo, so reading the title and filling in the form stay out of the
            // figure.
            relogio.start();
            financeiro::TBaixaReceber(d).Gravar(*r);
            baixas.push_back(relogio.nsecsElapsed() / 1e6);
        }
        // The median counts as measured only when at least half of the 200 attempts were really
        // settled.
        mediuBaixa = baixas.size() >= 100;
        if (mediuBaixa)
            std::printf("settle_p50_ms %.2f\n", percentil(baixas, 0.5));
        if (detalhe) {
            std::printf("settle_antes_do_commit_p50_ms %.2f\n", percentil(antesDoCommit, 0.5));
            // The disk's floor: one row changed and committed.
            std::vector<double> commits;
            for (int i = 0; i < 50; ++i) {
                QElapsedTimer t;
                t.start();
                // Writes the value the row already holds, so the company's settings stay the same
                // for the repetitions that follow.
                d.Conexao.execute(QStringLiteral("UPDATE EMPRESA SET CARENCIA_JUROS = 0 WHERE CODIGO = 1"));
                d.Conexao.commit();
                commits.push_back(t.nsecsElapsed() / 1e6);
            }
            std::printf("commit_de_uma_linha_p50_ms %.2f\n", percentil(commits, 0.5));
        }

        std::vector<double> repeticoes;
        for (int i = 0; i < 5; ++i) {
            financeiro::TituloReceber t = financeiro::TReceber(d).Novo();
            t.doc = QStringLiteral("REP%1").arg(i);
            t.fkCliente = 1 + i;
            // The last day of the current month: 31 is cut to the month's length, since
            // QDate(year, 4, 31) would be an invalid date.
            t.vencimento = QDate(hoje.year(), hoje.month(), 31 > hoje.daysInMonth() ? hoje.daysInMonth() : 31);
            t.valor = db::Decimal(9990, 2);
            QElapsedTimer tempo;
            tempo.start();
            const auto codigos = financeiro::TReceber(d).Gravar(t, 24);
            repeticoes.push_back(tempo.nsecsElapsed() / 1e6);
            // Each round overwrites the flag, so after a full run it tells whether the last one
            // returned all 24 codes.
            mediuRepeticao = codigos.size() == 24;
        }
        if (mediuRepeticao)
            std::printf("repeat24_ms %.2f\n", percentil(repeticoes, 0.5));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "falha: %s\n", e.what());
    }
    // A figure that was not measured makes the run fail, but a slow one does not: the targets are
    // not checked here.
    return mediuBaixa && mediuRepeticao ? 0 : 1;
}
