// The service-order business layer on a loaded database.
//   os_bench [fraction]
// The database holds 50,000 orders with 400,000 items over 20,000 products (a tenth kits, a
// tenth with variants), 2,000 customers, 20 technicians and 1,000 contracts of which 100 are due
// (times the fraction, default 1). Figures, each beside its goal:
//   numero_p95_ms            two connections asking 500 order numbers each at once; goal 20 ms;
//   numeros_repetidos        numbers given twice among them; must be 0 (and numeros_recusados,
//                            the requests that met twelve conflicts in a row);
//   concluir_p50_ms          a 20-item order with kits and variants concluded (stock, warranty,
//                            events, commission); goal 150 ms;
//   receber_p50_ms           a payment with customer credit; goal 80 ms;
//   estornar_p50_ms          reversing 3 payments in 2 batches and 3 instalments; goal 120 ms;
//   recorrencia_contrato_ms  the due contracts generated, per order (10-item models); goal 40 ms.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "services/orders/OSController.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>

using carga::insercao;
using carga::laco;
using carga::percentil;
using carga::v;
using os::TOSController;

namespace {

// Used to splice sizes into the SQL text of the loads. It takes only integers, so the result needs
// no quoting.
QString n(int i) { return QString::number(i); }

// The goal is a strict limit: 19.99 against 20 passes, while exactly 20 gets the ACIMA DA META
// mark. The mark is only printed and does not change the exit code.
void figura(const char *nome, double valor, double meta)
{
    std::printf("%s %.2f (meta < %.0f)%s\n", nome, valor, meta, valor < meta ? "" : "  ACIMA DA META");
}

} // namespace

// The data is loaded and committed through `c`, and the measured calls then run on the connection
// inside `dados`. The stages are chained: the orders concluded in the second are the ones received
// and reversed in the third. A failing step prints a line and the run goes on to return 0, so the
// output has to be read for "falhou" lines before a figure is believed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 0.001. At that fraction the
    // minimums below take over: 20 products become 200, 50 orders become 100, and 0 due contracts
    // become 5.
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    // The minimum of 200 matters to the concluding stage, which names products by fixed formulas.
    // The highest it reaches is 10 * 13 + 5 = 135, so each one exists even in the smallest load.
    const int produtos = std::max(200, int(20000 * fracao));
    const int ordens = std::max(100, int(50000 * fracao));
    const int clientes = std::max(50, int(2000 * fracao));
    const int contratos = std::max(10, int(1000 * fracao));
    const int vencidos = std::max(5, int(100 * fracao));
    const int rodadas = 7;
    // Nobody is there to press a button, so a dialog opened by the business layer is answered at
    // once with button 0 instead of blocking the run.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    const QString pasta = teste::PastaPrograma(QStringLiteral("os_bench"));
    TLog::DefinirPastaPrograma(pasta);
    cripto::definirPastaSegredos(pasta);
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("os_bench"));
    auto c = banco.conectar();

    QElapsedTimer relogio;
    relogio.start();
    // These tables are emptied so that the fixed codes used below, which start at 1, are free.
    for (const char *t : {"VENDAS_PARAMETROS", "EMPRESA", "PESSOA", "CONTAS", "FORMA_PAGAMENTO"})
        c->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", "1"), v("UF", "'SC'"), v("CRT", "3"), v("RAZAO", "'OFICINA LTDA'"),
                                                          v("ID_CAIXA_GERAL", "1"), v("ID_PLANO_VENDA", "1"), v("COD_FPG_DINHEIRO", "1")}));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("VENDAS_PARAMETROS"), {v("EMPRESA", "1"), v("CLIENTE_PADRAO", "1")}));
    // One statement makes both rows: :I = 1 becomes DINHEIRO and :I = 2 becomes PIX. The payments
    // further down refer to them by these codes.
    laco(*c, 1, 2, insercao(*c, QStringLiteral("FORMA_PAGAMENTO"), {v("CODIGO", ":I"), v("DESCRICAO", "IIF(:I = 1, 'DINHEIRO', 'PIX')")}));
    // Customers 1..clientes, technicians after them at 10 %.
    laco(*c, 1, clientes + 20, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'PESSOA ' || :I"), v("FANTASIA", "'P' || :I"),
                                                                     v("UF", "'SC'"), v("COMISSAO_PADRAO", "IIF(:I > " + n(clientes) + ", 10, 0)"),
                                                                     v("CELULAR1", "'(48)99999-' || LPAD(MOD(:I, 10000), 4, '0')")}));
    // Products: every tenth a kit of the two before it, every tenth (offset 5) with variants.
    laco(*c, 1, produtos, insercao(*c, QStringLiteral("PRODUTO"), {v("CODIGO", ":I"), v("DESCRICAO", "'PRODUTO ' || :I"), v("QTD_ATUAL", "1000"),
                                                                   v("SERVICO", "IIF(MOD(:I, 10) = 7, 'S', 'N')"),
                                                                   v("COMPOSICAO", "IIF(MOD(:I, 10) = 0, 'S', 'N')"), v("NCM", "'85177000'"),
                                                                   v("CFOP", "'5102'"), v("CSTICMS", "'00'"), v("UNIDADE", "'UN'")}));
    // For :I = 1 kit 10 takes two units of product 9, and the next statement adds one unit of
    // product 8. Codes ending in 8 or 9 are neither kits nor services, so a kit never contains
    // another kit.
    laco(*c, 1, produtos / 10, QStringLiteral("INSERT INTO PRODUTO_COMPOSICAO (FK_PRODUTO, ID_PRODUTO, QUANTIDADE) VALUES (:I * 10, :I * 10 - 1, 2)"));
    laco(*c, 1, produtos / 10, QStringLiteral("INSERT INTO PRODUTO_COMPOSICAO (FK_PRODUTO, ID_PRODUTO, QUANTIDADE) VALUES (:I * 10, :I * 10 - 2, 1)"));
    laco(*c, 1, produtos / 10, insercao(*c, QStringLiteral("PRODUTO_GRADE"), {v("CODIGO", ":I"), v("FK_PRODUTO", ":I * 10 - 5"), v("QTD", "100")}));
    // Every third order is concluded ('F') and the rest are open. MOD(...) + 1 keeps customers
    // within 1..clientes, and the technician expression gives clientes + 1 to clientes + 20, the
    // twenty rows loaded after the customers.
    laco(*c, 1, ordens, insercao(*c, QStringLiteral("OS_MASTER"), {v("CODIGO", ":I"), v("SITUACAO", "IIF(MOD(:I, 3) = 0, 'F', 'A')"), v("FK_OS_TIPO", "1"),
                                                                   v("FK_EMPRESA", "1"), v("FK_CLIENTE", "MOD(:I, " + n(clientes) + ") + 1"),
                                                                   v("NOME", "'CLIENTE ' || :I"), v("TOTAL_GERAL", "400"),
                                                                   v("FK_TECNICO_AGENDA", n(clientes) + " + MOD(:I, 20) + 1"),
                                                                   v("DATA_AGENDADA", "CURRENT_DATE - MOD(:I, 300)"), v("HORA_AGENDADA", "'10:00'"),
                                                                   v("DATA_EMISSAO", "CURRENT_DATE - MOD(:I, 300)")}));
    laco(*c, 0, ordens * 8 - 1, insercao(*c, QStringLiteral("OS_DETALHE"),
                                         {v("CODIGO", ":I + 1"), v("FK_OS_MASTER", ":I / 8 + 1"), v("TIPO", "IIF(MOD(:I, 8) < 6, 'P', 'S')"),
                                          v("FK_PRODUTO", "MOD(:I * 13, " + n(produtos) + ") + 1"), v("QTD", "1"), v("PRECO", "50"), v("TOTAL", "50"),
                                          v("FK_FUNCIONARIO", "IIF(MOD(:I, 8) < 6, NULL, " + n(clientes) + " + MOD(:I, 20) + 1)"),
                                          v("ESTOQUE_BAIXADO", "IIF(MOD(:I / 8 + 1, 3) = 0, 'S', 'N')"), v("DISCRIMINACAO", "'ITEM'")}));
    // Contract models: orders 1..contratos, 10 items each from their first 8 plus nothing more
    // (the first `vencidos` due today, the others next month).
    laco(*c, 1, contratos, insercao(*c, QStringLiteral("OS_RECORRENCIA"),
                                    {v("CODIGO", ":I"), v("FK_OS_MODELO", ":I"), v("PERIODICIDADE_DIAS", "30"), v("ATIVO", "'S'"),
                                     v("PROXIMA_DATA", "IIF(:I <= " + n(vencidos) + ", CURRENT_DATE, CURRENT_DATE + 30)")}));
    // The highest item code so far, so that the additional items below continue after it without a
    // clash.
    const int extra = c->scalar(QStringLiteral("SELECT MAX(CODIGO) FROM OS_DETALHE")).toInt();
    // Two more items for each due model bring it from 8 to 10. (:I + 1) / 2 pairs them: 1 and 2 go
    // to order 1, 3 and 4 to order 2. Models that are not due keep their 8 items.
    laco(*c, 1, vencidos * 2, insercao(*c, QStringLiteral("OS_DETALHE"), {v("CODIGO", n(extra) + " + :I"), v("FK_OS_MASTER", "(:I + 1) / 2"), v("TIPO", "'P'"),
                                                                       v("FK_PRODUTO", "1"), v("QTD", "1"), v("PRECO", "5"), v("TOTAL", "5")}));
    // The load concluded every third order, including models 3, 6 and so on; this opens the ones
    // that are due.
    c->execute(QStringLiteral("UPDATE OS_MASTER SET SITUACAO = 'A' WHERE CODIGO <= :N"), {{"N", vencidos}});
    // The generators past the loaded codes, as the migration sets them on a database in use.
    for (const char *g : {"OS_DETALHE", "OS_EVENTO", "OS_PAGAMENTO", "OS_TECNICO", "OS_CAMPO_VALOR", "OS_CHECKLIST_RESP"}) {
        // COALESCE covers the tables the load left empty, where MAX gives null. The value is
        // spliced into the ALTER SEQUENCE text because DDL takes no parameters.
        const int m = c->scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) FROM %1").arg(QLatin1String(g))).toInt();
        c->execute(QStringLiteral("ALTER SEQUENCE GEN_%1_ID RESTART WITH %2").arg(QLatin1String(g)).arg(m));
    }
    // Other connections see the load only after this commit, and `dados` and `outro` are both
    // opened later.
    c->commit();
    carga::estatisticas(*c, {QStringLiteral("OS_MASTER"), QStringLiteral("OS_DETALHE"), QStringLiteral("PRODUTO"), QStringLiteral("OS_RECORRENCIA")});
    std::printf("carga %.1f s (%d produtos, %d ordens, %d itens, %d contratos)\n", relogio.elapsed() / 1000.0, produtos, ordens, ordens * 8, contratos);

    TDados dados;
    // TOSController's calls take no connection as an argument; they work through this global, or
    // through a TUsarDados. It points at a local of main, so `dados` has to live until the last
    // call.
    Dados = &dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    db::Connection &d = dados.Conexao;

    // --- numbers: two connections at once ---
    {
        // The second connection exists only in this block and is gone before the later stages are
        // timed.
        TDados outro;
        outro.Conexao.open(banco.params());
        // Each thread writes only to its own element of `tempos`, `numeros` and `falhas`, so no
        // lock is needed as long as nothing reads them before both joins.
        std::vector<double> tempos[2];
        std::vector<int> numeros[2];
        int falhas[2] = {0, 0};
        std::thread t[2];
        TDados *qual[2] = {&dados, &outro};
        for (int i = 0; i < 2; ++i)
            t[i] = std::thread([&, i]() {
                // Directs this thread's TOSController calls to its own TDados while `usar` lives.
                // Without it both threads would share one connection and there would be no real
                // competition for numbers.
                TOSController::TUsarDados usar(*qual[i]);
                for (int k = 0; k < 500; ++k) {
                    QElapsedTimer r;
                    r.start();
                    try {
                        numeros[i].push_back(TOSController::ProximoNumeroOS());
                    } catch (const std::exception &) {
                        ++falhas[i]; // twelve conflicts in a row reached the caller
                    }
                    // The time is kept for refused requests too, so long runs of conflicts weigh
                    // on the p95 and are not hidden.
                    tempos[i].push_back(r.nsecsElapsed() / 1e6);
                }
            });
        for (auto &x : t)
            x.join();
        std::vector<double> todos = tempos[0];
        todos.insert(todos.end(), tempos[1].begin(), tempos[1].end());
        std::set<int> distintos(numeros[0].begin(), numeros[0].end());
        distintos.insert(numeros[1].begin(), numeros[1].end());
        figura("numero_p95_ms", percentil(todos, 0.95), 20);
        // Numbers handed out minus distinct numbers: 1000 given with 998 distinct prints 2.
        // Refused requests added nothing to either side.
        std::printf("numeros_repetidos %d (meta 0)\n", int(numeros[0].size() + numeros[1].size() - distintos.size()));
        std::printf("numeros_recusados %d (doze conflitos seguidos)\n", falhas[0] + falhas[1]);
    }

    // --- concluding a 20-item order with kits and variants ---
    const int base = ordens + 100000;
    std::vector<double> concluir, receber, estornar;
    // The items inserted by hand take their codes from here, 1000 above the highest loaded one.
    int itemCod = d.scalar(QStringLiteral("SELECT MAX(CODIGO) FROM OS_DETALHE")).toInt() + 1000;
    // The generator is moved 100,000 beyond those codes. The seven rounds use 140 of them, so
    // items created by the measured code cannot collide.
    d.execute(QStringLiteral("ALTER SEQUENCE GEN_OS_DETALHE_ID RESTART WITH %1").arg(itemCod + 100000));
    d.commit();
    for (int r = 0; r < rodadas; ++r) {
        const int os = base + r;
        // The totals are written directly but agree with the items below: 20 items at 50 make
        // 1000, and the four services make 200. The 1000 also leaves a balance for the instalments
        // after the three payments, 200 in all, of the next stage.
        teste::InserirMinimo(d, QStringLiteral("OS_MASTER"), {{"CODIGO", os}, {"SITUACAO", "A"}, {"FK_OS_TIPO", 1}, {"FK_EMPRESA", 1}, {"FK_CLIENTE", 2},
                                                             {"TOTAL_GERAL", QVariant::fromValue(db::Decimal::fromInt(1000))},
                                                             {"SUBTOTAL_SERVICOS", QVariant::fromValue(db::Decimal::fromInt(200))},
                                                             {"TOTAL_SERVICOS", QVariant::fromValue(db::Decimal::fromInt(180))}},
                             QStringLiteral("X"));
        for (int i = 0; i < 20; ++i) {
            // Items 16 to 19 are services on product 7, shared between the first two technicians,
            // whose commission was loaded as 10. Among the parts, i = 0, 4, 8 and 12 give products
            // 10, 50, 90 and 130, all kits.
            const bool servico = i >= 16;
            const int prod = i % 4 == 0 ? 10 * (i + 1) : (i % 4 == 1 ? 10 * i + 5 : i * 3 + 1);
            teste::InserirMinimo(d, QStringLiteral("OS_DETALHE"),
                                 {{"CODIGO", itemCod++}, {"FK_OS_MASTER", os}, {"TIPO", servico ? "S" : "P"}, {"FK_PRODUTO", servico ? 7 : prod},
                                  {"FK_GRADE", !servico && i % 4 == 1 ? QVariant(i / 4 + 1) : QVariant()}, {"QTD", QVariant::fromValue(db::Decimal::fromInt(1))},
                                  {"PRECO", QVariant::fromValue(db::Decimal::fromInt(50))}, {"TOTAL", QVariant::fromValue(db::Decimal::fromInt(50))},
                                  {"FK_FUNCIONARIO", servico ? QVariant(clientes + 1 + i % 2) : QVariant()}, {"GARANTIA_DIAS", 90},
                                  {"ESTOQUE_BAIXADO", "N"}},
                                 QStringLiteral("X"));
        }
        // Committing before the clock starts keeps the cost of preparing the order out of the
        // figure.
        d.commit();
        QElapsedTimer t;
        t.start();
        const auto res = TOSController::MudarStatusPorEspelho(os, QStringLiteral("F"), false);
        concluir.push_back(t.nsecsElapsed() / 1e6);
        // A commission warning counts as a failure even when the transition succeeded. The time
        // has already been stored, so a printed failure means the median includes that round.
        if (!res.Sucesso || !res.AvisoComissao.isEmpty())
            std::printf("concluir falhou: %s %s\n", qPrintable(res.Mensagem), qPrintable(res.AvisoComissao));
    }
    figura("concluir_p50_ms", percentil(concluir, 0.5), 150);

    // --- receiving with customer credit; reversing 3 payments in 2 batches and 3 instalments ---
    teste::InserirMinimo(d, QStringLiteral("CONTAS"), {{"CODIGO", 5}, {"SITUACAO", "A"}, {"LOTE", 300}, {"ID_USUARIO", 1}}, QStringLiteral("X"));
    // A second open cash register with its own batch, 301 beside 300, lets one order hold payments
    // from two batches.
    teste::InserirMinimo(d, QStringLiteral("CONTAS"), {{"CODIGO", 6}, {"SITUACAO", "A"}, {"LOTE", 301}, {"ID_USUARIO", 2}}, QStringLiteral("X"));
    // The credit of 100,000 belongs to customer 2, the customer of the orders, and far exceeds the
    // seven payments of 100 taken from it.
    teste::InserirMinimo(d, QStringLiteral("CLIENTE_CREDITO"), {{"CODIGO", 1}, {"FK_CLIENTE", 2}, {"TIPO", "G"},
                                                                {"VALOR", QVariant::fromValue(db::Decimal::fromInt(100000))}},
                         QStringLiteral("X"));
    // Moves the generator past code 1, inserted by hand, so that movements created by the
    // receiving code get other codes.
    d.execute(QStringLiteral("ALTER SEQUENCE GEN_CLIENTE_CREDITO_ID RESTART WITH 10"));
    d.commit();
    QString msg;
    for (int r = 0; r < rodadas; ++r) {
        const int os = base + r;
        // The register in `dados` decides which batch a payment falls in, so it is set before the
        // calls and changed between them.
        dados.idCaixa = 5;
        QElapsedTimer t;
        t.start();
        // The only timed payment: 100 with customer 2 given as the owner of the credit. The two
        // below pass 0 there and serve to prepare the reversal.
        if (!TOSController::ReceberOS(os, db::Decimal::fromInt(100), 1, QString(), 2, msg))
            std::printf("receber falhou: %s\n", qPrintable(msg));
        receber.push_back(t.nsecsElapsed() / 1e6);
        TOSController::ReceberOS(os, db::Decimal::fromInt(50), 2, QString(), 0, msg);
        dados.idCaixa = 6;
        TOSController::ReceberOS(os, db::Decimal::fromInt(50), 1, QString(), 0, msg);
        // Three instalments, the first due 30 days from today, complete what the reversal has to
        // undo. This is outside both timings.
        if (!TOSController::GerarParcelasOS(os, 3, QDate::currentDate().addDays(30), 30, msg))
            std::printf("parcelas falharam: %s\n", qPrintable(msg));
        // The reversal starts from register 5 although one payment was taken in register 6, so it
        // has to deal with a batch other than the current one.
        dados.idCaixa = 5;
        t.restart();
        if (!TOSController::EstornarRecebimentosOS(os, msg))
            std::printf("estorno falhou: %s\n", qPrintable(msg));
        estornar.push_back(t.nsecsElapsed() / 1e6);
    }
    figura("receber_p50_ms", percentil(receber, 0.5), 80);
    figura("estornar_p50_ms", percentil(estornar, 0.5), 120);

    // --- recurring contracts ---
    {
        int geradas = 0;
        QElapsedTimer t;
        t.start();
        const bool ok = TOSController::GerarOSRecorrentes(geradas, msg);
        const double total = t.nsecsElapsed() / 1e6;
        // At least five contracts are due after the load, so generating none is reported even if
        // the call says it succeeded.
        if (!ok || geradas == 0)
            std::printf("recorrencia: %d geradas, %s\n", geradas, qPrintable(msg));
        // The whole run is divided by the orders generated: 4000 ms for 100 orders gives 40. With
        // none generated the total is printed undivided, which avoids a division by zero.
        figura("recorrencia_contrato_ms", geradas > 0 ? total / geradas : total, 40);
    }
    return 0;
}
