// Stock moves and sale prices on a loaded database.
//   stock_bench [fraction]
// A catalogue of 100,000 products (a tenth kits of three components, a tenth sold from batches,
// a tenth with variants) and 1,000,000 sale lines, times the fraction (default 1; 0.05 gives a
// run of a few seconds). Then, inside an open transaction, one document line's calls
// (LoteFEFO, then the four moves) over random products, and the customer-table price plus the
// quantity band over a loaded price table. Prints p50 and p99 of each.
// Embedded by default; on the Firebird server of VAREJO_FB_HOST/PORT/PASSWORD when set.

#include "catalogue/DMEstoque.h"
#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <random>

using db::Decimal;
using carga::insercao;
using carga::laco;
using carga::percentil;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    const int produtos = std::max(100, int(100000 * fracao));
    const int linhasVenda = std::max(1000, int(1000000 * fracao));
    const bool servidor = teste::ServidorDisponivel();

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("stock_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;

    QElapsedTimer carga;
    carga.start();
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                      {QStringLiteral("TABELA_PRECO"), QStringLiteral("'S'")}}));
    c.commit();
    dados.idEmpresa = 1;
    dados.qryEmpresa.Abrir();

    // Products: I % 10 = 0 kit, 1 batches, 2 variants; the rest plain. Components are plain ones.
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10 + MOD(:I, 90)")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("1000")},
                   {QStringLiteral("QTD_FISCAL"), QStringLiteral("1000")},
                   {QStringLiteral("QTD_ATACADO"), QStringLiteral("10")},
                   {QStringLiteral("PRECO_ATACADO"), QStringLiteral("9")},
                   {QStringLiteral("SERVICO"), QStringLiteral("'N'")},
                   {QStringLiteral("FABRICADO"), QStringLiteral("'N'")},
                   {QStringLiteral("COMPOSICAO"), QStringLiteral("IIF(MOD(:I, 10) = 0, 'S', 'N')")},
                   {QStringLiteral("CONTROLA_LOTE"), QStringLiteral("IIF(MOD(:I, 10) = 1, 'S', 'N')")}}));
    laco(c, 1, produtos / 10,
         QStringLiteral("INSERT INTO PRODUTO_COMPOSICAO (FK_PRODUTO, ID_PRODUTO, QUANTIDADE) VALUES (:I * 10, :I * 10 - 7, 2); "
                        "INSERT INTO PRODUTO_COMPOSICAO (FK_PRODUTO, ID_PRODUTO, QUANTIDADE) VALUES (:I * 10, :I * 10 - 6, 0.5); "
                        "INSERT INTO PRODUTO_COMPOSICAO (FK_PRODUTO, ID_PRODUTO, QUANTIDADE) VALUES (:I * 10, :I * 10 - 5, 1.25)"));
    laco(c, 1, produtos / 10 * 3,
         QStringLiteral("INSERT INTO ESTOQUE_LOTE (CODIGO, FK_PRODUTO, QTD, ATIVO, DT_VALIDADE) VALUES "
                        "(:I, (:I - 1) / 3 * 10 + 1, 100, 'S', IIF(MOD(:I, 3) = 0, NULL, CURRENT_DATE + MOD(:I, 3) * 30 - 40))"));
    laco(c, 1, produtos / 10 * 3,
         QStringLiteral("INSERT INTO PRODUTO_GRADE (CODIGO, FK_PRODUTO, QTD, PRECO) VALUES (:I, (:I - 1) / 3 * 10 + 2, 50, 0)"));
    laco(c, 1, linhasVenda,
         insercao(c, QStringLiteral("VENDAS_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKVENDA"), QStringLiteral(":I / 5 + 1")},
                   {QStringLiteral("ID_PRODUTO"), QStringLiteral("MOD(:I, %1) + 1").arg(produtos)},
                   {QStringLiteral("QTD"), QStringLiteral("1")},
                   {QStringLiteral("PRECO"), QStringLiteral("10")}}));
    // A per-product price table over half the catalogue, and one customer on it.
    c.execute(insercao(c, QStringLiteral("TABELA_PRECO"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                           {QStringLiteral("DESCRICAO"), QStringLiteral("'ATACAREJO'")},
                                                           {QStringLiteral("MODO"), QStringLiteral("'V'")},
                                                           {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                                                           {QStringLiteral("FKEMPRESA"), QStringLiteral("1")}}));
    c.execute(insercao(c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), QStringLiteral("2")},
                                                     {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                                                     {QStringLiteral("TABELA_PRECO_PESSOA"), QStringLiteral("1")}}));
    c.commit();
    laco(c, 1, produtos / 2,
         insercao(c, QStringLiteral("TABELA_PRECO_PROD_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FK_TAB_PRECO"), QStringLiteral("1")},
                   {QStringLiteral("FK_PRODUTO"), QStringLiteral(":I * 2")},
                   {QStringLiteral("VALOR"), QStringLiteral("IIF(MOD(:I, 2) = 0, 7.5, 0)")},
                   {QStringLiteral("FATOR"), QStringLiteral("1.15")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")}}));
    for (const char *indice : {"IDX_ESTOQUE_LOTE_PROD_VALID", "IDX_PRODUTO_COMPOSICAO_KIT"}) {
        c.execute(QStringLiteral("SET STATISTICS INDEX %1").arg(QLatin1String(indice)));
        c.commit();
    }
    std::printf("stock_bench (%s): %d products, %d sale lines loaded in %.1f s\n", servidor ? "server" : "embedded", produtos,
                linhasVenda, carga.elapsed() / 1000.0);

    // One document line: LoteFEFO, then the four moves, no-commit inside the open transaction.
    TDMEstoque estoque(dados);
    std::mt19937 aleatorio(42);
    std::uniform_int_distribution<int> qualquer(1, produtos);
    const int linhas = std::max(500, int(20000 * fracao));
    const QString S = QStringLiteral("S"), R = QStringLiteral("R");
    const Decimal qtd(1500, 3);
    std::vector<double> tempos;
    tempos.reserve(size_t(linhas));
    for (int i = 0; i < linhas; ++i) {
        const int p = qualquer(aleatorio);
        const int grade = p % 10 == 2 ? (p / 10) * 3 + 1 : 0;
        QElapsedTimer t;
        t.start();
        const int lote = estoque.LoteFEFO(p, true);
        estoque.AtualizaEstoque(p, qtd, Decimal(), S, R, true);
        estoque.AtualizaGrade(p, grade, qtd, S, Decimal(), true);
        estoque.AtualizaLote(p, lote, qtd, S, true);
        estoque.AtualizaComposicao(p, qtd, Decimal(), S, R, true);
        tempos.push_back(double(t.nsecsElapsed()) / 1e6);
        if (i % 20 == 19) {
            // The checkout commits once per sale and opens the next sale's transaction before
            // its first line.
            c.commit();
            c.shared();
        }
    }
    c.commit();
    std::printf("document line (LoteFEFO + 4 moves), %d lines: p50 %.3f ms, p99 %.3f ms (goal: p99 under 2 ms)\n", linhas,
                percentil(tempos, 0.5), percentil(tempos, 0.99));
    // For reading the figure above on a busy machine: one bare round trip to the database.
    {
        std::vector<double> ida;
        db::Query q(c);
        for (int i = 0; i < 1000; ++i) {
            QElapsedTimer t;
            t.start();
            q.exec(QStringLiteral("UPDATE RDB$DATABASE SET RDB$DESCRIPTION = RDB$DESCRIPTION WHERE 1 = 0"));
            ida.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        c.commit();
        std::printf("  one bare statement for comparison: p50 %.3f ms, p99 %.3f ms\n", percentil(ida, 0.5),
                    percentil(ida, 0.99));
    }

    // Prices: the customer's table (loaded once) and the quantity band.
    TPrecoVenda::Invalidar();
    Decimal preco;
    TPrecoVenda::PrecoParaCliente(2, 2, Decimal::fromInt(10), preco); // loads the table
    std::vector<double> precos;
    const int perguntas = std::max(10000, int(200000 * fracao));
    precos.reserve(size_t(perguntas));
    const QDate hoje = QDate::currentDate();
    int achados = 0;
    for (int i = 0; i < perguntas; ++i) {
        const int p = qualquer(aleatorio);
        QElapsedTimer t;
        t.start();
        if (TPrecoVenda::PrecoParaCliente(2, p, Decimal::fromInt(10 + p % 90), preco))
            ++achados;
        else
            preco = TPrecoVenda::PrecoPorFaixa(Decimal::fromInt(1 + p % 20), hoje.addDays(1), hoje.addDays(-1), Decimal(),
                                               Decimal::fromInt(8), Decimal::fromInt(10), Decimal::fromInt(9),
                                               Decimal::fromInt(10 + p % 90));
        precos.push_back(double(t.nsecsElapsed()) / 1e3);
    }
    std::printf("price (PrecoParaCliente + PrecoPorFaixa), %d questions, %d from the table: p50 %.2f us, p99 %.2f us "
                "(goal: under 100 us)\n",
                perguntas, achados, percentil(precos, 0.5), percentil(precos, 0.99));
    return 0;
}
