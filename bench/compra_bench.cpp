// Purchases on a loaded database.
//   compra_bench [fraction]     (default 1; 0.02 gives a run of a few seconds)
// 100,000 products and 200,000 purchases times the fraction. Measures finishing a 200-item
// purchase (stock, ledger, cost and price updates, six payables and a down payment) in its
// transaction, cancelling it through the controller, the packaging factor of 10,000 supplier
// descriptions, and the purchases list's first rows after a filter change (p95). Prints each
// figure beside its goal and, last, the largest figure-to-goal ratio.

#include "base/log/Log.h"
#include "bench/Carga.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "purchases/Compra.h"
#include "purchases/Embalagem.h"
#include "purchases/ListaCompras.h"
#include "purchases/ParcelasCompra.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using db::Decimal;
using carga::insercao;
using carga::laco;
using carga::percentil;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and ends up as 0.001, the smallest fraction
    // accepted.
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    // Both counts have a floor of 1,000: a fraction of 0.02 gives 2,000 products and 4,000
    // purchases, while 0.001 would give 100 and 200 and is raised to 1,000 each.
    const int produtos = std::max(1000, int(100000 * fracao));
    const int compras = std::max(1000, int(200000 * fracao));

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("compra_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;
    QElapsedTimer relogio;
    relogio.start();
    // The values handed to insercao are pieces of SQL, not bound parameters, so text carries its
    // own single quotes and an expression can stand in place of a value.
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                      {QStringLiteral("NT_COMPRA_IMP_CUSTO"), QStringLiteral("'S'")},
                                                      {QStringLiteral("ID_CAIXA_GERAL"), QStringLiteral("1")},
                                                      {QStringLiteral("ID_PLANO_COMPRA"), QStringLiteral("1")}}));
    c.execute(insercao(c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), QStringLiteral("80")},
                                                     {QStringLiteral("RAZAO"), QStringLiteral("'DISTRIBUIDORA SUL'")},
                                                     {QStringLiteral("FORN"), QStringLiteral("'S'")}}));
    c.commit();
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("PR_CUSTO"), QStringLiteral("5 + MOD(:I, 20)")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10 + MOD(:I, 90)")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("100")},
                   {QStringLiteral("SERVICO"), QStringLiteral("'N'")},
                   {QStringLiteral("COMPOSICAO"), QStringLiteral("'N'")},
                   {QStringLiteral("GRADE"), QStringLiteral("'N'")}}));
    // Purchases spread over the last 720 days, one in ten with status C and the rest F. Number
    // 1450 is dated ten days ago, has status C and totals 1450.50. The list timed at the end
    // filters over these rows.
    laco(c, 1, compras,
         insercao(c, QStringLiteral("COMPRA"),
                  {{QStringLiteral("ID"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("FORNECEDOR"), QStringLiteral("80")},
                   {QStringLiteral("DTEMISSAO"), QStringLiteral("DATEADD(-MOD(:I, 720) DAY TO CURRENT_DATE)")},
                   {QStringLiteral("DTENTRADA"), QStringLiteral("DATEADD(-MOD(:I, 720) DAY TO CURRENT_DATE)")},
                   {QStringLiteral("NR_NOTA"), QStringLiteral("CAST(:I AS VARCHAR(15))")},
                   {QStringLiteral("STATUS"), QStringLiteral("IIF(MOD(:I, 10) = 0, 'C', 'F')")},
                   {QStringLiteral("TOTAL"), QStringLiteral("MOD(:I, 5000) + 0.5")}}));
    // The loaded purchases took their IDs from the loop and not from this sequence. Left at its
    // starting value, it would hand out numbers that already belong to loaded rows.
    c.execute(QStringLiteral("ALTER SEQUENCE GEN_COMPRA_ID RESTART WITH %1").arg(compras));
    c.commit();
    std::printf("compra_bench: %d products, %d purchases loaded in %.1f s\n", produtos, compras, relogio.elapsed() / 1000.0);

    TDMEstoque estoque(dados);
    double pior = 0;
    // Prints a figure and keeps the worst ratio to its goal. Ratios let figures with different
    // goals be compared: 60 ms against 100 (0.60) counts as worse than 250 ms against 1000 (0.25).
    // The goal must not be zero.
    auto figura = [&](const char *nome, double ms, double meta) {
        std::printf("%s: %.1f ms (goal: under %.0f ms)\n", nome, ms, meta);
        pior = std::max(pior, ms / meta);
    };

    // A purchase of 200 items, saved, then finished with six payables and a down payment.
    TCabecalhoCompra cab;
    cab.Fornecedor = 80;
    cab.AjustaPV = QStringLiteral("S");
    std::vector<TItemCompra> itens;
    for (int i = 1; i <= 200; ++i) {
        TItemCompra it;
        // Steps through the catalogue by 37 and wraps, so the code stays between 1 and produtos
        // and the product exists. With 100,000 products item 200 is product 7,401; with 1,000,
        // item 28 wraps to product 37.
        it.Produto = 1 + (i * 37) % produtos;
        it.Qtd = Decimal::fromInt(1 + i % 9);
        // Decimal takes the unscaled number and its places, so unit values run from 5.51 to 7.50
        // and sale prices from 12.01 to 14.00.
        it.VlUnitario = Decimal(550 + i, 2);
        it.PrVenda = Decimal(1200 + i, 2);
        itens.push_back(it);
    }
    // Declared outside the blocks because saving yields the ID that finishing and then cancelling
    // work on; those three blocks depend on their order.
    int compra = 0;
    {
        TCompraController ctl(dados, estoque);
        // Saving is preparation and is not timed.
        compra = ctl.GravarCompra(cab, itens, 1);
    }
    {
        TParcelasCompra p(dados, compra);
        p.Carregar();
        p.DefinirEntrada(Decimal(10000, 2));
        // The 100.00 down payment is taken off the total before the rest is split in six,
        // otherwise it would be charged twice. Carregar has to run first, as the total belongs to
        // the purchase just saved.
        p.Gerar(6, 30, p.TotalCompra() - Decimal(10000, 2));
        QElapsedTimer t;
        t.start();
        // The controller is created inside the timed part, while the payables were prepared before
        // it.
        TCompraController ctl(dados, estoque);
        ctl.FinalizarCompra(compra, &p, 1, QStringLiteral("DISTRIBUIDORA SUL"));
        figura("finishing a 200-item purchase (stock, ledger, cost, price, 6 payables, down payment)", double(t.nsecsElapsed()) / 1e6, 1000);
    }
    {
        QElapsedTimer t;
        t.start();
        TCompraController ctl(dados, estoque);
        // Works on the purchase finished just above, so there are stock movements and payables to
        // undo. The counts in the result go into the label, which shows how much the cancellation
        // covered.
        const TResultadoCompra r = ctl.CancelarCompra(compra, 1, QStringLiteral("teste de desempenho"));
        figura(qPrintable(QStringLiteral("cancelling it through the controller (%1 items, %2 payables)").arg(r.Itens).arg(r.TitulosApagados)),
               double(t.nsecsElapsed()) / 1e6, 1000);
    }
    {
        const char *modelos[] = {"AGUA MINERAL 500ML CX/0020/UN", "BISCOITO RECHEADO 20X40G", "OLEO SOJA 900ML CX C/20", "SUCO FD/06/UN",
                                 "PEPSI PET 2L CAIXA C/6", "FEIJAO CARIOCA FD 10KG", "COCA COLA 2L PET CX/0006/U", "DETERGENTE 500ML 24UN"};
        QStringList descricoes;
        // The eight models combine with 97 endings into 776 different texts, each met about 13
        // times. They are built before the timer so that string building is not counted.
        for (int i = 0; i < 10000; ++i)
            descricoes << QString::fromLatin1(modelos[i % 8]) + QStringLiteral(" %1").arg(i % 97);
        QElapsedTimer t;
        t.start();
        // Adding up the factors uses every result, and the printed sum does not depend on the
        // fraction: if it changes between runs, the deduction rule has changed.
        int soma = 0;
        for (const QString &d : descricoes)
            soma += DeduzirFatorEmbalagem(QStringLiteral("CX"), QString(), d, Decimal(1, 0), Decimal(1, 0)).Fator;
        figura(qPrintable(QStringLiteral("packaging factor of 10,000 supplier descriptions (sum %1)").arg(soma)), double(t.nsecsElapsed()) / 1e6, 200);
    }
    {
        std::vector<double> tempos;
        const QStringList buscas{QString(), QStringLiteral("12"), QStringLiteral("DIST"), QString(), QStringLiteral("5")};
        // The different remainders of i mix column, direction, status and search text, while the
        // period grows from 30 to 443 days. The 60 queries therefore do not repeat a single
        // filter.
        for (int i = 0; i < 60; ++i) {
            lista_compras::TFiltro f;
            f.empresa = 1;
            f.coluna = i % 2 == 0 ? lista_compras::CNumero : lista_compras::CEmissao;
            f.decrescente = i % 3 == 0;
            f.inicio = QDate::currentDate().addDays(-30 - i * 7);
            f.fim = QDate::currentDate();
            f.situacao = i % 4;
            // Search text goes only with the number column, which is the even rounds: round 2
            // looks for DIST, round 4 for 5 and round 6 for 12.
            f.busca = f.coluna == lista_compras::CNumero ? buscas[i % buscas.size()] : QString();
            QElapsedTimer t;
            t.start();
            const lista_compras::TConsulta sql = lista_compras::SqlLista(f);
            db::Query q(c, &c.reading());
            q.exec(sql.sql, sql.params);
            // The body is empty because next() does the fetching. Stopping at 40 rows measures
            // what a first screen costs and not the whole result; building the SQL and closing the
            // query count too.
            for (int n = 0; n < 40 && q.next(); ++n) {
            }
            q.close();
            tempos.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        figura("purchases list, first rows after a filter change (p95)", percentil(tempos, 0.95), 100);
    }
    // Above 1.00 means at least one goal was missed. The exit code is 0 either way, so a script
    // has to read this line.
    std::printf("largest figure-to-goal ratio: %.2f\n", pior);
    return 0;
}
