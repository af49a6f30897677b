// The returns list and the quick return's sale look-ups on a loaded database.
//   returns_list_bench [fraction]
// The database holds 100,000 returns with 400,000 items and 300,000 sales with their receipts
// (times the fraction, default 1). Figures:
//   list_p95_ms    the list's first 30 rows after opening, after each tab and after a customer
//                  name prefix (95th percentile of 20 rounds of the five); target under 100 ms;
//   list_total_p95_ms  the count and sum under the grid for the same filters (no target);
//   lookup_p95_ms  a sale found by its receipt's 44-digit key, by its number and by the
//                  customer's CPF (first 30 sales) (95th percentile of 50 rounds of the three);
//                  target under 50 ms.

#include "bench/Carga.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "sales/returns/TelasDevolucaoRegras.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;
using namespace devolucao;

namespace {
// Loads returns, sales and receipts by arithmetic on a row counter, then times the reads behind
// the returns list and the quick return. Each list round builds the filter for five steps, fetches
// the first rows through primeiras and then reads the total for the same filter under a separate
// clock. The look-ups rebuild keys and CPFs with the formulas used by the load, so the expected
// answer is known without a query; the load and look-up formulas must change together. A key that
// finds the wrong sale, or a CPF without sales that should have some, ends the run with exit code
// 1.
QPair<QString, QString> v(const char *c, const char *e) { return {QString::fromLatin1(c), QString::fromLatin1(e)}; }

// The first `n` rows of the list as the screen reads them.
int primeiras(TDados &d, const TFiltroDevolucao &f, int n)
{
    // The statement and its parameters come from the same builder as a pair, so the filter values
    // stay bound to their places.
    const TConsultaMontada m = MontarFiltroDevolucoes(f);
    db::Query q(d.Conexao, &d.Conexao.reading());
    q.exec(m.sql, m.parametros);
    int k = 0;
    // The count is tested before next(), so no row beyond the n-th is fetched. A filter with fewer
    // matches ends the loop early and the smaller count is returned.
    while (k < n && q.next())
        ++k;
    // The cursor may still have unread rows here, so it is closed explicitly.
    q.close();
    return k;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    // The floors are one percent of the full load. Sales must not be fewer than returns, because
    // return n points to sale n.
    const int devolucoes = std::max(1000, int(100000 * fracao));
    const int vendas = std::max(3000, int(300000 * fracao));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("returns_list_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("returns_list_bench"));
    auto c = banco.conectar();
    QElapsedTimer relogio;
    relogio.start();
    laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", "1"), v("UF", "'SC'"), v("PESQUISA_POR_PARTE", "'N'")}));
    c->execute(QStringLiteral("DELETE FROM PESSOA"));
    // Names are padded to five digits so that a prefix selects a fixed block of customers. The
    // document number is stored with punctuation: customer 7 has 007.007.000-07.
    laco(*c, 1, 5000, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'CLIENTE ' || LPAD(:I, 5, '0')"),
                                                              v("CNPJ", "LPAD(:I, 3, '0') || '.' || LPAD(:I, 3, '0') || '.000-' || LPAD(MOD(:I, 100), 2, '0')"),
                                                              v("CLI", "'S'")}));
    laco(*c, 1, 50, insercao(*c, QStringLiteral("VENDEDORES"), {v("CODIGO", ":I"), v("NOME", "'VENDEDOR ' || :I")}));
    // Every third sale carries a CPF made from its own code modulo 7000, so sale 6 has 6 padded to
    // 11 digits. Issue dates go back up to 299 days.
    laco(*c, 1, vendas, insercao(*c, QStringLiteral("VENDAS_MASTER"), {v("CODIGO", ":I"), v("SITUACAO", "'F'"), v("FKEMPRESA", "1"),
                                                                       v("ID_CLIENTE", "MOD(:I, 5000) + 1"), v("TOTAL", "100"),
                                                                       v("CPF_NOTA", "IIF(MOD(:I, 3) = 0, LPAD(MOD(:I, 7000), 11, '0'), '')"),
                                                                       v("DATA_EMISSAO", "CURRENT_TIMESTAMP - MOD(:I, 300)")}));
    // One receipt per sale under the same code. The key holds that code padded to 9 digits between
    // 25 and 10 fixed ones, 44 in all, and the key look-up below rebuilds it exactly.
    laco(*c, 1, vendas, insercao(*c, QStringLiteral("NFCE_MASTER"), {v("CODIGO", ":I"), v("FK_VENDA", ":I"), v("SITUACAO", "'T'"), v("FKEMPRESA", "1"),
                                                                     v("NUMERO", ":I"),
                                                                     v("CHAVE", "'4226121234567800019065001' || LPAD(:I, 9, '0') || '1123456780'")}));
    // Customer and sale agree, since both tables use MOD(:I, 5000) + 1. As 60 is a multiple of 3,
    // all returns of one day share a status: today's are 'A', yesterday's 'F' and those of two
    // days ago 'C'.
    laco(*c, 1, devolucoes, insercao(*c, QStringLiteral("DEVOLUCAO_MASTER"), {v("CODIGO", ":I"), v("FK_VENDA", ":I"), v("FK_CLIENTE", "MOD(:I, 5000) + 1"),
                                                                              v("FK_VENDEDOR", "MOD(:I, 50) + 1"), v("FKEMPRESA", "1"),
                                                                              v("SITUACAO", "IIF(MOD(:I, 3) = 0, 'A', IIF(MOD(:I, 3) = 1, 'F', 'C'))"),
                                                                              v("DATA", "CURRENT_DATE - MOD(:I, 60)"), v("TOTAL", "MOD(:I, 500)"),
                                                                              v("TIPO_DEVOLUCAO", "'TROCA MERCADORIA'")}));
    laco(*c, 1, 4 * devolucoes, insercao(*c, QStringLiteral("DEVOLUCAO_DETALHE"), {v("CODIGO", ":I"), v("FK_DEVOLUCAO", "(:I + 3) / 4"),
                                                                                   v("FK_PRODUTO", "MOD(:I, 1000) + 1"), v("QTD", "1"), v("PRECO", "10"),
                                                                                   v("TOTAL", "10"), v("ITEM", "MOD(:I, 4) + 1")}));
    c->commit();
    // Firebird does not refresh index selectivity as rows arrive, so it is recomputed after the
    // load; otherwise the optimiser would plan with figures from before it.
    c->execute(QStringLiteral("SET STATISTICS INDEX IDX_DEVOLUCAO_MASTER_EMP_DATA"));
    c->commit();
    std::printf("carga %.1f s\n", relogio.elapsed() / 1000.0);

    TDados dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    const QDate hoje = QDate::currentDate();
    std::vector<double> lista, totais;
    for (int r = 0; r < 20; ++r) {
        TFiltroDevolucao f;
        f.empresa = 1;
        // Going to day 1 before subtracting the month avoids short-month clamping: 31 March gives
        // 1 February. How many of the 60 days of returns fall in range therefore depends on the
        // day the bench runs.
        f.inicio = QDate(hoje.year(), hoje.month(), 1).addMonths(-1);
        f.fim = hoje;
        for (int passo = 0; passo < 5; ++passo) {
            // Steps 0, 3 and 4 show all returns, 1 the open and 2 the closed ones. The order has
            // to match the labels in passos.
            f.aba = passo == 1 ? TAbaDevolucao::Aberta : passo == 2 ? TAbaDevolucao::Fechada : TAbaDevolucao::Todas;
            // The text filter is set only in the last step, and f is created anew in each round,
            // so it does not carry over to the next one.
            if (passo == 4) {
                f.coluna = 3;
                // Round 0 searches "CLIENTE 010", which covers customers 1000 to 1099; each round
                // moves to the next hundred, up to "CLIENTE 029".
                f.texto = QStringLiteral("CLIENTE 0%1").arg(10 + r);
            }
            QElapsedTimer t;
            t.start();
            primeiras(dados, f, 30);
            lista.push_back(t.nsecsElapsed() / 1e6);
            // The total under the grid, read after the first rows are shown.
            t.restart();
            const TConsultaMontada m = MontarTotalDevolucoes(f);
            dados.Conexao.scalar(m.sql, m.parametros);
            dados.Conexao.commit();
            totais.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    static const char *const passos[] = {"abrir (todas)", "aba abertas", "aba fechadas", "aba todas", "prefixo do nome"};
    for (int passo = 0; passo < 5; ++passo) {
        std::vector<double> deste;
        // Times were stored step by step within each round, so every fifth entry from passo on
        // belongs to the same step, 20 in all.
        for (std::size_t i = std::size_t(passo); i < lista.size(); i += 5)
            deste.push_back(lista[i]);
        std::printf("  %-16s p95 %6.1f ms  pior %6.1f ms\n", passos[passo], percentil(deste, 0.95), percentil(deste, 1.0));
    }
    std::printf("list_p95_ms %.1f\n", percentil(lista, 0.95));
    std::printf("list_total_p95_ms %.1f (the total under the grid, after the rows)\n", percentil(totais, 0.95));

    TDevolucaoRapida rapida(dados);
    std::vector<double> busca;
    for (int r = 0; r < 50; ++r) {
        // Scatters the look-ups over the table and keeps them within 1 to vendas: at full size,
        // round 1 gives sale 7920 and round 38 wraps around to 923.
        const int venda = 1 + (r * 7919) % vendas;
        QElapsedTimer t;
        t.start();
        const int achada = rapida.VendaDaChave(QStringLiteral("4226121234567800019065001") + QString::number(venda).rightJustified(9, QLatin1Char('0'))
                                               + QStringLiteral("1123456780"));
        busca.push_back(t.nsecsElapsed() / 1e6);
        if (achada != venda)
            return 1;
        t.restart();
        dados.Conexao.scalar(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = :V"), {{"V", venda}});
        dados.Conexao.commit();
        busca.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const auto porCpf = rapida.VendasDoCpf(QString::number(3 * r).rightJustified(11, QLatin1Char('0')));
        busca.push_back(t.nsecsElapsed() / 1e6);
        // For r from 1 to 49, sale 3 * r itself carries the CPF searched, so an empty result is an
        // error. Round 0 is exempt: an all-zero CPF first occurs at sale 21000, which a small load
        // does not reach.
        if (r > 0 && porCpf.empty())
            return 1;
    }
    // The three kinds of look-up share one list of 150 times, so a single slow kind, a third of
    // the samples, is enough to set this figure.
    std::printf("lookup_p95_ms %.1f\n", percentil(busca, 0.95));
    return 0;
}
