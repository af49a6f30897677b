// The income statement's data auditor on a year of two companies' data:
//   dre_audit_bench [fraction] [folder]
// 300,000 sales, 1,000,000 cash-book rows, 60,000 payables, 100,000 products with 10,000
// purchases; in each company 20,000 refunds booked on expense accounts, 5,000 payables without
// account (some with a classified payment), 2,000 of its products sold without cost (most with
// one of its purchases), 300 unreal costs, 1,000 empty finished sales (a third held back by a
// payment row, a receivable, a live NFC-e or an authorised NF-e) and 200 receipts of cancelled
// sales; two "DEVOLUCAO DE MERCADORIA" accounts of every company, the lower in DED, the higher
// unclassified. Every count times the fraction. Figures for company 1, beside their goals; then
// the three bulk fixes of company 1 are run and timed. With a folder it leaves there bench.fdb
// (a copy of its database after the fixes).
#include "bench/Carga.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "reports/dashboards/AuditorDRE.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using carga::linha;
using carga::n;
using carga::insercao;
using carga::laco;
using carga::v;

namespace {

QString data2026(const char *mult) { return QStringLiteral("DATEADD(MOD(:I * %1, 350) DAY TO DATE '2026-01-01')").arg(QLatin1String(mult)); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double f = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const QString pasta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    auto q = [f](int x) { return std::max(20, int(x * f)); };
    // Quantities of both companies together; even numbers go to company 2, odd to company 1.
    const int vendas = q(300000), caixas = q(1000000), titulos = q(60000), produtos = q(100000), compras = q(10000);
    const int refunds = q(40000), semConta = q(10000), vazias = q(2000), orfas = q(400), fornecedores = 200;
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("dre_audit_bench")));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("dre_audit_bench"));
    auto c = banco.conectar();
    QElapsedTimer relogio;
    relogio.start();
    // VAREJO_BENCH_REUSAR names a database this benchmark loaded before (see VAREJO_BENCH_COPIA):
    // a copy of it is measured (the fixes write to it) without loading again.
    const QString reusar = qEnvironmentVariable("VAREJO_BENCH_REUSAR");
    if (!reusar.isEmpty() && banco.params().host.isEmpty()) {
        c->close();
        QFile::remove(banco.arquivo());
        QFile::copy(reusar, banco.arquivo());
        c = banco.conectar();
    } else {
        const QString emp = QStringLiteral("2 - MOD(:I, 2)");
        laco(*c, 1, 2, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", ":I"), v("RAZAO", "'EMPRESA ' || :I")}));
        laco(*c, 1, fornecedores, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'FORNECEDOR ' || :I")}));
        // The chart: 60 accounts of every group, and the two refund accounts of every company.
        const char *grupos[] = {"DOP", "DOP", "DOP", "DFI", "RFI", "IRP", "DED", "NAO", "CMV", "REC"};
        const char *subs[] = {"VENDAS", "ADMINISTRATIVAS", "GERAIS", "", "", "", "", "", "", ""};
        for (int i = 0; i < 60; ++i)
            laco(*c, 5000 + i, 5000 + i, insercao(*c, QStringLiteral("PLANO"), {v("CODIGO", ":I"), v("DESCRICAO", "'CONTA ' || :I"), v("DC", "'D'"),
                                                                                v("GRUPO_DRE", QStringLiteral("'%1'").arg(QLatin1String(grupos[i % 10]))),
                                                                                v("SUBGRUPO_DRE", QStringLiteral("'%1'").arg(QLatin1String(subs[i % 10])))}));
        laco(*c, 6000, 6001, insercao(*c, QStringLiteral("PLANO"), {v("CODIGO", ":I"), v("DESCRICAO", "'DEVOLUCAO DE MERCADORIA'"), v("DC", "'D'"),
                                                                    v("GRUPO_DRE", "IIF(:I = 6000, 'DED', '')"), v("SUBGRUPO_DRE", "''"), v("FKEMPRESA", "NULL")}));
        // Products: a 25th without cost (their items too, as the sale copies the cost), about one in 167 with a cost a hundred times its price.
        laco(*c, 1, produtos, insercao(*c, QStringLiteral("PRODUTO"),
                                       {v("CODIGO", ":I"), v("EMPRESA", emp), v("DESCRICAO", "'PRODUTO ' || :I"), v("ATIVO", "'S'"), v("PR_VENDA", "20"),
                                        v("PR_CUSTO", "IIF(MOD(:I, 25) = 0, 0, IIF(MOD(:I, 167) = 3, 2000, 8 + MOD(:I, 5)))")}));
        // Purchases: the first items buy the products without cost (a quarter at price 0), in a
        // purchase of the product's company; the rest buy anything.
        laco(*c, 1, compras, insercao(*c, QStringLiteral("COMPRA"), {v("ID", ":I"), v("EMPRESA", emp), v("DTENTRADA", data2026("3"))}));
        const int semCusto = produtos / 25;
        laco(*c, 1, 2 * compras, insercao(*c, QStringLiteral("COMPRA_ITENS"),
                                          {v("ID", ":I"), v("FK_COMPRA", "IIF(:I <= " + n(semCusto) + ", MOD(:I - 1, " + n(compras / 2) + ") * 2 + 2 - MOD(:I, 2), MOD(:I, " + n(compras) + ") + 1)"),
                                           v("FK_PRODUTO", "IIF(:I <= " + n(semCusto) + ", 25 * :I, MOD(:I * 37, " + n(produtos) + ") + 1)"),
                                           v("VL_UNITARIO", "IIF(:I <= " + n(semCusto) + " AND MOD(:I, 8) IN (1, 4), 0, 3 + MOD(:I, 7))")}));
        // Sales: the first ones empty (a third held back), then the receipts of cancelled sales.
        laco(*c, 1, vendas, insercao(*c, QStringLiteral("VENDAS_MASTER"),
                                     {v("CODIGO", ":I"), v("FKEMPRESA", emp), v("DATA_SAIDA", data2026("7")),
                                      v("SITUACAO", "IIF(:I > " + n(vazias) + " AND :I <= " + n(vazias + orfas) + ", 'C', 'F')"),
                                      v("TOTAL", "IIF(:I <= " + n(vazias) + ", 0, 10 + MOD(:I, 300))"), v("TELA", "IIF(MOD(:I, 5) = 0, 'TOLVEX', 'VUK')")}));
        laco(*c, 1, 3 * (vendas - vazias), insercao(*c, QStringLiteral("VENDAS_DETALHE"),
                                                    {v("CODIGO", ":I"), v("FKVENDA", n(vazias) + " + (:I + 2) / 3"), v("ID_PRODUTO", "MOD(:I * 13, " + n(produtos) + ") + 1"),
                                                     v("QTD", "1 + MOD(:I, 3)"), v("TOTAL", "5 + MOD(:I, 70)"), v("SITUACAO", "'F'"),
                                                     v("PR_CUSTO", "IIF(MOD(:I, 10) = 0 OR MOD(MOD(:I * 13, " + n(produtos) + ") + 1, 25) = 0, 0, 4 + MOD(:I, 6))")}));
        // What holds an empty sale back: sales 3, 6, 9 ... in turn a payment row, a receivable, a
        // live NFC-e, an authorised NF-e.
        const int retidas = vazias / 3;
        laco(*c, 1, retidas / 4, insercao(*c, QStringLiteral("VENDAS_FPG"), {v("CODIGO", ":I"), v("VENDAS_MASTER", "12 * :I - 9")}));
        laco(*c, 1, retidas / 4, insercao(*c, QStringLiteral("CRECEBER"), {v("CODIGO", ":I"), v("FK_VENDA", "12 * :I - 6"), v("FKEMPRESA", "2 - MOD(12 * :I - 6, 2)")}));
        laco(*c, 1, retidas / 4, insercao(*c, QStringLiteral("NFE_MASTER"), {v("CODIGO", ":I"), v("NUMERO", ":I"), v("FKVENDA", "12 * :I"), v("SITUACAO", "'2'"),
                                                                            v("FKEMPRESA", "2 - MOD(12 * :I, 2)")}));
        // NFC-e: the live ones of held-back sales, the authorised ones of the cancelled sales, and
        // one for each of the other sales.
        const int nfces = vendas / 2;
        laco(*c, 1, nfces, insercao(*c, QStringLiteral("NFCE_MASTER"),
                                    {v("CODIGO", ":I"), v("FK_VENDA", "IIF(:I <= " + n(retidas / 4) + ", 12 * :I - 3, " + n(vazias) + " + :I - " + n(retidas / 4) + ")"),
                                     v("FKEMPRESA", "2 - MOD(IIF(:I <= " + n(retidas / 4) + ", 12 * :I - 3, " + n(vazias) + " + :I - " + n(retidas / 4) + "), 2)"),
                                     v("SITUACAO", "'T'"), v("NUMERO", ":I"), v("SERIE", "'1'"), v("TOTAL", "50"), v("DATA_EMISSAO", data2026("3"))}));
        // Cash book: the first rows refunds on DOP, DFI and DED accounts; the rest ordinary rows.
        laco(*c, 1, caixas, insercao(*c, QStringLiteral("CAIXA"),
                                     {v("CODIGO", ":I"), v("EMPRESA", emp), v("EMISSAO", data2026("11")),
                                      v("HISTORICO", "IIF(:I <= " + n(refunds) + ", 'DEVOLUCAO VENDA ' || :I, 'MOVIMENTO ' || :I)"),
                                      v("FKPLANO", "IIF(:I <= " + n(refunds) + ", 5000 + 10 * MOD(:I, 6) + IIF(MOD(:I, 3) = 0, 3, IIF(MOD(:I, 3) = 1, 6, 1)), 5000 + MOD(:I, 60))"),
                                      v("SAIDA", "IIF(:I <= " + n(refunds) + ", 25, MOD(:I, 2) * 40)"), v("ENTRADA", "MOD(:I + 1, 2) * 40")}));
        // Payables: the first ones without account, a fifth of those with a payment on an account.
        laco(*c, 1, titulos, insercao(*c, QStringLiteral("CPAGAR"),
                                      {v("CODIGO", ":I"), v("FKEMPRESA", emp), v("DATA", data2026("5")), v("VALOR", "20 + MOD(:I, 500)"),
                                       v("FKFORNECE", "MOD(:I, " + n(fornecedores) + ") + 1"),
                                       v("FK_PLANO", "IIF(:I <= " + n(semConta + semConta / 4) + ", 0, 5000 + MOD(:I, 60))")}));
        laco(*c, 1, titulos / 2, insercao(*c, QStringLiteral("CPPAGAMENTO"),
                                          {v("CODIGO", ":I"), v("FKPAGAR", "IIF(:I <= " + n(semConta / 4) + ", " + n(semConta) + " + :I, MOD(:I * 7, " + n(titulos) + ") + 1)"),
                                           v("FKPLANO", "IIF(:I <= " + n(semConta / 4) + ", 5000 + MOD(:I, 60), 0)"), v("FKKEMPRESA", emp), v("DATA", data2026("9"))}));
        carga::estatisticas(*c, {QStringLiteral("VENDAS_MASTER"), QStringLiteral("VENDAS_DETALHE"), QStringLiteral("NFE_MASTER"), QStringLiteral("NFCE_MASTER"),
                                 QStringLiteral("CPAGAR"), QStringLiteral("CPPAGAMENTO"), QStringLiteral("CAIXA"), QStringLiteral("PRODUTO"),
                                 QStringLiteral("COMPRA"), QStringLiteral("COMPRA_ITENS"), QStringLiteral("PLANO"), QStringLiteral("CRECEBER"),
                                 QStringLiteral("VENDAS_FPG")});
        std::printf("carga: %d vendas, %d lancamentos de caixa em %.1f s\n", vendas, caixas, relogio.elapsed() / 1000.0);
        // VAREJO_BENCH_COPIA keeps a copy of the loaded database there (to study its plans).
        if (const QString copia = qEnvironmentVariable("VAREJO_BENCH_COPIA"); !copia.isEmpty() && banco.params().host.isEmpty()) {
            c->close();
            QFile::remove(copia);
            QFile::copy(banco.arquivo(), copia);
            c = banco.conectar();
        }
    }

    paineis::TAuditorDRE a(*c, 1);
    std::vector<double> contagens, abas;
    int qtd[6] = {};
    db::Decimal valor[6];
    for (int r = 0; r < 3; ++r) {
        relogio.restart();
        a.ContarDevolucoes(qtd[0], valor[0]);
        a.ContarTitulos(qtd[1], valor[1]);
        a.ContarProdutos(qtd[2], valor[2]);
        a.ContarContas(qtd[3], valor[3]);
        a.ContarCustoIrreal(qtd[4], valor[4]);
        a.ContarNfceOrfas(qtd[5], valor[5]);
        contagens.push_back(relogio.nsecsElapsed() / 1e6);
    }
    QDate di, df;
    paineis::TAuditorDRE::PeriodoPadrao(di, df);
    // Each tab's list as the screen's grid opens it: the query and its first page of 350 rows
    // (the empty sales' tab reads all its rows to count them).
    int linhasAba[7] = {};
    std::vector<double> porAba[7];
    for (int r = 0; r < 3; ++r)
        for (int aba = 0; aba < 7; ++aba) {
            relogio.restart();
            auto tx = c->newTransaction(db::TxOptions::readOnlyCommitted());
            tx->start();
            db::Query l(*c, tx.get());
            l.prepare(paineis::TAuditorDRE::SqlLista(aba));
            l.bind(QStringLiteral("EMP"), 1);
            if (l.paramNames().contains(QLatin1String("DI"))) {
                l.bind(QStringLiteral("DI"), QDate(2026, 1, 1));
                l.bind(QStringLiteral("DF"), QDate(2026, 12, 31));
            }
            l.exec();
            int k = 0;
            while ((aba == 5 || k < 350) && l.next())
                ++k;
            linhasAba[aba] = k;
            l.close();
            tx->commit();
            abas.push_back(relogio.nsecsElapsed() / 1e6);
            porAba[aba].push_back(abas.back());
        }
    std::printf("empresa 1: devolucoes %d (%s), titulos %d (%s), sem custo %d (%s), contas %d (%s), custo irreal %d (%s), nfce %d (%s)\n", qtd[0],
                qPrintable(valor[0].toString()), qtd[1], qPrintable(valor[1].toString()), qtd[2], qPrintable(valor[2].toString()), qtd[3],
                qPrintable(valor[3].toString()), qtd[4], qPrintable(valor[4].toString()), qtd[5], qPrintable(valor[5].toString()));
    std::printf("linhas das abas (primeira pagina):");
    for (int k : linhasAba)
        std::printf(" %d", k);
    std::printf("\n");
    std::printf("tempo das abas (mediana, ms):");
    for (const auto &t : porAba)
        std::printf(" %.1f", carga::percentil(t, 0.5));
    std::printf("\n");

    relogio.restart();
    const int dev = a.CorrigirDevolucoes();
    const double devMs = relogio.nsecsElapsed() / 1e6;
    relogio.restart();
    const int custos = a.AplicarCustosSugeridos();
    const double custosMs = relogio.nsecsElapsed() / 1e6;
    relogio.restart();
    const int canceladas = a.CancelarVendasVazias();
    const double vaziasMs = relogio.nsecsElapsed() / 1e6;
    std::printf("correcoes: %d devolucoes, %d custos, %d vendas vazias\n", dev, custos, canceladas);
    linha("contagens_ms", carga::percentil(contagens, 0.5), 1500);
    linha("aba_p95_ms", carga::percentil(abas, 0.95), 500);
    linha("devolucoes_ms", devMs, 1000);
    linha("custos_ms", custosMs, 1500);
    linha("vendas_vazias_ms", vaziasMs, 1000);
    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        c->close();
        QFile::remove(QDir(pasta).filePath(QStringLiteral("bench.fdb")));
        if (banco.params().host.isEmpty())
            QFile::copy(banco.arquivo(), QDir(pasta).filePath(QStringLiteral("bench.fdb")));
        std::printf("gravado em %s\n", qPrintable(pasta));
    }
    return 0;
}
