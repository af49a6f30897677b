// The stock ledger of a busy product and manual movements on a loaded database.
//   stock_ledger_bench [fraction]
// 1,000,000 sale lines over 10,000 products, and one product with 20,000 movements (sale
// lines, purchases, NF-e, NFC-e and adjustments), times the fraction (default 1). Then the
// product's ledger is opened (seven lists and their summaries) and manual entries and exits of
// it are saved. Prints:
//   razao_ms X            median time to open the ledger (goal under 500)
//   movimento_p95_ms X    95th percentile of a manual movement's save (goal under 20); before
//                         each, the transaction is started ahead as the screen does when it opens
//   saldo_confere sim|nao whether, after the run, the product's history SALDO and the real
//                         movement sum both equal QTD_ATUAL
// Embedded by default; on the Firebird server of VAREJO_FB_HOST/PORT/PASSWORD when set.

#include "bench/Carga.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/MovimentoManual.h"
#include "catalogue/RazaoEstoque.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>

using db::Decimal;
using carga::insercao;
using carga::laco;
using carga::percentil;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // the figures with a point as decimal mark
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    const int produtos = std::max(100, int(10000 * fracao));
    const int linhasVenda = std::max(1000, int(1000000 * fracao));
    const int movimentos = std::max(200, int(20000 * fracao));
    const int vendasP = movimentos * 7 / 10, comprasP = movimentos / 10, nfeP = movimentos / 20, nfceP = movimentos / 20,
              acertosP = movimentos - vendasP - comprasP - nfeP - nfceP;
    const int passo = std::max(1, linhasVenda / vendasP);
    const bool servidor = teste::ServidorDisponivel();

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("stock_ledger_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;

    QElapsedTimer carga;
    carga.start();
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}}));
    c.commit();
    dados.idEmpresa = 1;
    dados.qryEmpresa.Abrir();
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10")},
                   {QStringLiteral("PR_CUSTO"), QStringLiteral("5")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("0")},
                   {QStringLiteral("SERVICO"), QStringLiteral("'N'")},
                   {QStringLiteral("FABRICADO"), QStringLiteral("'N'")},
                   {QStringLiteral("COMPOSICAO"), QStringLiteral("'N'")}}));
    // Sales of five lines, one in twenty cancelled; every `passo`-th line is of product 1.
    laco(c, 1, linhasVenda / 5 + 1,
         insercao(c, QStringLiteral("VENDAS_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 20) = 0, 'C', 'F')")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")}}));
    laco(c, 1, linhasVenda,
         insercao(c, QStringLiteral("VENDAS_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKVENDA"), QStringLiteral(":I / 5 + 1")},
                   {QStringLiteral("ID_PRODUTO"),
                    QStringLiteral("IIF(MOD(:I, %1) = 0 AND :I / %1 <= %2, 1, MOD(:I, %3) + 2)").arg(passo).arg(vendasP).arg(produtos - 1)},
                   {QStringLiteral("QTD"), QStringLiteral("1")},
                   {QStringLiteral("PRECO"), QStringLiteral("10")},
                   {QStringLiteral("VALOR_ITEM"), QStringLiteral("10")},
                   {QStringLiteral("TOTAL"), QStringLiteral("10")}}));
    laco(c, 1, comprasP,
         insercao(c, QStringLiteral("COMPRA"),
                  {{QStringLiteral("ID"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("STATUS"), QStringLiteral("IIF(MOD(:I, 10) = 0, 'C', 'F')")},
                   {QStringLiteral("DTENTRADA"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")}}));
    laco(c, 1, comprasP,
         insercao(c, QStringLiteral("COMPRA_ITENS"),
                  {{QStringLiteral("ID"), QStringLiteral(":I")},
                   {QStringLiteral("FK_COMPRA"), QStringLiteral(":I")},
                   {QStringLiteral("FK_PRODUTO"), QStringLiteral("1")},
                   {QStringLiteral("QTD"), QStringLiteral("12")},
                   {QStringLiteral("VL_UNITARIO"), QStringLiteral("5")},
                   {QStringLiteral("TOTAL"), QStringLiteral("60")}}));
    laco(c, 1, nfeP,
         insercao(c, QStringLiteral("NFE_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("NUMERO"), QStringLiteral(":I")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 7) = 0, '3', '2')")},
                   {QStringLiteral("MOVIMENTO"), QStringLiteral("'S'")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")}}));
    laco(c, 1, nfeP,
         insercao(c, QStringLiteral("NFE_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKNFE"), QStringLiteral(":I")},
                   {QStringLiteral("ID_PRODUTO"), QStringLiteral("1")},
                   {QStringLiteral("QTD"), QStringLiteral("2")},
                   {QStringLiteral("GERA_ES"), QStringLiteral("'S'")},
                   {QStringLiteral("TOTAL"), QStringLiteral("20")}}));
    laco(c, 1, nfceP,
         insercao(c, QStringLiteral("NFCE_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("NUMERO"), QStringLiteral(":I")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("'T'")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")}}));
    laco(c, 1, nfceP,
         insercao(c, QStringLiteral("NFCE_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKVENDA"), QStringLiteral(":I")},
                   {QStringLiteral("ID_PRODUTO"), QStringLiteral("1")},
                   {QStringLiteral("QTD"), QStringLiteral("1")},
                   {QStringLiteral("TOTAL"), QStringLiteral("10")}}));
    laco(c, 1, acertosP,
         insercao(c, QStringLiteral("ACERTA_ESTOQUE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKPRODUTO"), QStringLiteral("1")},
                   {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")},
                   {QStringLiteral("E_S"), QStringLiteral("IIF(MOD(:I, 2) = 0, 'E', 'S')")},
                   {QStringLiteral("QTD_A"), QStringLiteral("IIF(MOD(:I, 2) = 0, 3, 1)")},
                   {QStringLiteral("QTD_F"), QStringLiteral("0")},
                   {QStringLiteral("TRANSACAO"), QStringLiteral("IIF(MOD(:I, 5) = 0, 'PERDAS AVARIA', 'AJUSTE INVENTARIO')")}}));
    // The stored balance is what the movements explain.
    c.execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = :Q WHERE CODIGO = 1"),
              {{QStringLiteral("Q"), QVariant::fromValue(estoque::MovimentoReal(c, 1, &c.shared()))}});
    c.commit();
    std::printf("stock_ledger_bench (%s): %d products, %d sale lines, %d movements of the product, loaded in %.1f s\n",
                servidor ? "server" : "embedded", produtos, linhasVenda, movimentos, carga.elapsed() / 1000.0);

    // The ledger, opened as the screen opens it.
    std::vector<double> razao;
    int linhas = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        estoque::TRazaoProduto r(c);
        r.Abrir(1);
        for (int l = 0; l < estoque::NListas; ++l)
            r.LinhaResumo(l);
        r.TotalVendas();
        razao.push_back(double(t.nsecsElapsed()) / 1e6);
        linhas = 0;
        for (int l = 0; l < estoque::NListas; ++l)
            linhas += r.Resumo(l).linhas;
    }
    std::printf("  ledger rows read: %d\n", linhas);

    // Manual entries and exits of the product.
    TDMEstoque modulo(dados);
    estoque::TMovimentoPorMao mov(dados, modulo);
    estoque::TMovimentoManual manual(mov);
    std::vector<double> tempos;
    int falhas = 0;
    double escritas = 0;
    for (int i = 0; i < 200; ++i) {
        // The screen opening: it starts the save's transaction ahead (untimed, as the user
        // types the quantity).
        mov.Preparar();
        const db::Connection::Counters antes = c.counters();
        estoque::TEntradaManual e;
        e.produto = 1;
        e.operacao = i % 2 == 0 ? estoque::OpEntrada : estoque::OpSaida;
        e.quantidade = QStringLiteral("2,5");
        e.custo = QStringLiteral("5,10");
        e.observacao = estoque::ObservacaoPadrao(e.operacao);
        QElapsedTimer t;
        t.start();
        if (!manual.Gravar(e, Decimal(), true).ok())
            ++falhas;
        tempos.push_back(double(t.nsecsElapsed()) / 1e6);
        escritas += double(c.counters().pageWrites - antes.pageWrites);
    }
    if (falhas)
        std::printf("  manual movements refused or failed: %d\n", falhas);
    // Each page write is a synchronous disk write (forced writes): the save's time is mostly
    // these, so the figure follows the disk's latency of the moment.
    std::printf("  manual movement: p50 %.2f ms, %.1f page writes per save\n", percentil(tempos, 0.5), escritas / 200);

    // After the run: the history's SALDO and the movement sum against the stored balance.
    Decimal saldoHistorico;
    {
        db::Query h(c, &c.reading());
        h.exec(estoque::SqlHistoricoProduto(), estoque::ParametrosHistorico(1, false, {}, {}));
        while (h.next())
            saldoHistorico += h.field(QStringLiteral("QTDRENTRADA")).asDecimal() - h.field(QStringLiteral("QTDRSAIDA")).asDecimal();
    }
    const Decimal soma = estoque::MovimentoReal(c, 1);
    const Decimal atual = c.scalar(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")).value<Decimal>();
    c.commit();
    std::printf("razao_ms %.1f\n", percentil(razao, 0.5));
    std::printf("movimento_p95_ms %.2f\n", percentil(tempos, 0.95));
    std::printf("saldo_confere %s\n", saldoHistorico == atual && soma == atual && falhas == 0 ? "sim" : "nao");
    return 0;
}
