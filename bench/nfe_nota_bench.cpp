// The NF-e note on a loaded database.
//   nfe_nota_bench [fraction]
// 100,000 products and 20,000 notes of ten items each, times the fraction (default 1). Then:
// numbering a new note (counter, collision check, post), adding 500 items to one note (post with
// taxes, stock and the header totals), and the recompute of those 500 items with the header's
// discount and freight spread and the totals, in one transaction. Prints each figure beside its
// goal, then the CPU time and the engine's work per operation (page writes, transactions,
// statements, rows: figures that do not depend on the machine's load) and, last, the largest
// figure-to-goal ratio (1.0 or less meets them all).
// Embedded by default; on the Firebird server of VAREJO_FB_HOST/PORT/PASSWORD when set.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "core/data/Dados.h"
#include "fiscal/nfe/NotaNFe.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <random>

using carga::Contador;
using carga::cpuMs;
using carga::insercao;
using carga::laco;
using carga::percentil;
using db::Decimal;

// The phases share one connection and one TNotaNFe, and their order matters. The load is committed
// before anything is timed, the numbering loop leaves its last note open, the item loop adds to
// that note, and the recompute works on the items so gathered. A refused note or item in the two
// loops ends the run with 1 and no timing figures.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 0.001. The floors below then keep
    // the load meaningful: 0.5 gives 50,000 products and 10,000 notes, while 0.001 would give 100
    // and 20 and is raised to 1000 and 200.
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    const int produtos = std::max(1000, int(100000 * fracao));
    const int notas = std::max(200, int(20000 * fracao));
    // Every dialog request gets the same answer, so a question raised while posting does not leave
    // the run waiting for a user.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });

    // Declared before dados, so it is destroyed after it: the connection goes away before the
    // database it is open on.
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("nfe_nota_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;

    QElapsedTimer relogio;
    relogio.start();
    // The company is in SP and the customer below in MG, which makes each new note an interstate
    // sale and agrees with the CFOP 6102 set in the numbering loop.
    c.execute(insercao(c, QStringLiteral("EMPRESA"),
                       {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("UF"), QStringLiteral("'SP'")},
                        {QStringLiteral("CRT"), QStringLiteral("3")}, {QStringLiteral("NFE_SERIE"), QStringLiteral("1")},
                        {QStringLiteral("USAR_NUMERO_INICIAL"), QStringLiteral("'N'")},
                        {QStringLiteral("RECOLHE_FCP"), QStringLiteral("'S'")}}));
    c.execute(insercao(c, QStringLiteral("VENDAS_PARAMETROS"),
                       {{QStringLiteral("EMPRESA"), QStringLiteral("1")}, {QStringLiteral("GERA_FI_ES"), QStringLiteral("'S'")}}));
    c.execute(insercao(c, QStringLiteral("PESSOA"),
                       {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                        {QStringLiteral("RAZAO"), QStringLiteral("'CLIENTE'")}, {QStringLiteral("UF"), QStringLiteral("'MG'")},
                        {QStringLiteral("ISENTO"), QStringLiteral("'0'")}}));
    // The code is the NCM given to every product of the load, so whichever product is drawn has a
    // row here.
    c.execute(QStringLiteral("INSERT INTO IBPT (CODIGO, NACIONALFEDERAL, IMPORTADOSFEDERAL, ESTADUAL, MUNICIPAL) "
                             "VALUES ('22030000', '13.45', '15.00', '18.00', '0')"));
    c.execute(QStringLiteral("UPDATE TABELA_ICMS SET MG = 18 WHERE ORIGEM = 'MG'"));
    c.commit();
    dados.idEmpresa = 1;
    dados.qryEmpresa.Abrir();
    // The remainders mix the tax cases: multiples of 5 carry CST 010 with an MVA of 40, multiples
    // of 7 an FCP of 2 and multiples of 3 an IPI of 5. Product 105 has all three and costs 10 + 15
    // = 25; product 1 has none of them and costs 11.
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10 + MOD(:I, 90)")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("1000")},
                   {QStringLiteral("SERVICO"), QStringLiteral("'N'")},
                   {QStringLiteral("COMPOSICAO"), QStringLiteral("'N'")},
                   {QStringLiteral("NCM"), QStringLiteral("'22030000'")},
                   {QStringLiteral("CSTICMS"), QStringLiteral("IIF(MOD(:I, 5) = 0, '010', '000')")},
                   {QStringLiteral("CST_EXTERNO"), QStringLiteral("IIF(MOD(:I, 5) = 0, '010', '000')")},
                   {QStringLiteral("MVA"), QStringLiteral("IIF(MOD(:I, 5) = 0, 40, 0)")},
                   {QStringLiteral("FCP"), QStringLiteral("IIF(MOD(:I, 7) = 0, 2, 0)")},
                   {QStringLiteral("ALIQ_ICM"), QStringLiteral("18")},
                   {QStringLiteral("ALIQ_IPI"), QStringLiteral("IIF(MOD(:I, 3) = 0, 5, 0)")},
                   {QStringLiteral("ALIQ_PIS"), QStringLiteral("1.65")},
                   {QStringLiteral("ALIQ_COF"), QStringLiteral("7.6")}}));
    // The loaded notes take numbers 1 up to notas in series 1, the same series the company row
    // names, so new notes are numbered against a filled table.
    laco(c, 1, notas,
         insercao(c, QStringLiteral("NFE_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("NUMERO"), QStringLiteral(":I")},
                   {QStringLiteral("SERIE"), QStringLiteral("'1'")},
                   {QStringLiteral("MODELO"), QStringLiteral("'55'")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("ID_CLIENTE"), QStringLiteral("1")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("'2'")}}));
    // Integer division groups the rows in tens: row 10 is item 10 of note 1 and row 11 is item 1
    // of note 2. The product code stays between 1 and produtos, so each item points to a loaded
    // product.
    laco(c, 1, notas * 10,
         insercao(c, QStringLiteral("NFE_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKNFE"), QStringLiteral("(:I - 1) / 10 + 1")},
                   {QStringLiteral("ITEM"), QStringLiteral("MOD(:I - 1, 10) + 1")},
                   {QStringLiteral("ID_PRODUTO"), QStringLiteral("MOD(:I, %1) + 1").arg(produtos)},
                   {QStringLiteral("QTD"), QStringLiteral("1")},
                   {QStringLiteral("PRECO"), QStringLiteral("10")},
                   {QStringLiteral("TOTAL"), QStringLiteral("10")}}));
    c.commit();
    std::printf("carga: %d produtos, %d notas, %d itens em %.1f s\n", produtos, notas, notas * 10, relogio.elapsed() / 1000.0);

    // The fixed seed repeats the same draw on each run with the same library and product count, so
    // two runs add the same products.
    std::mt19937 sorteio(7);
    nfe::TNotaNFe nota(dados);

    // Numbering a new note. Beside each figure, the work per operation that does not depend on the
    // machine's load (asked of the engine outside the timed part).
    std::vector<double> numeracao;
    Contador trabNumeracao, trabInclusao, trabRecalculo;
    for (int k = 0; k < 50; ++k) {
        // Opening the note and filling in customer and CFOP stay outside the clock; only the
        // posting is measured.
        if (!nota.NovaNota())
            return 1;
        nota.qryVenda->definir(QStringLiteral("ID_CLIENTE"), 1);
        nota.qryVenda->definir(QStringLiteral("CFOP"), 6102);
        // The engine's counters are read before the CPU time and the clock start, and again after
        // both have been read, so the cost of asking for them does not enter the figures.
        const auto antes = c.counters();
        const double cpu0 = cpuMs();
        QElapsedTimer t;
        t.start();
        if (!nota.GravarNota())
            return 1;
        numeracao.push_back(t.nsecsElapsed() / 1e6);
        trabNumeracao.cpu.push_back(cpuMs() - cpu0);
        trabNumeracao.somar(antes, c.counters());
    }

    // Adding 500 items to the last note.
    std::vector<double> inclusao;
    // Both ends are included, so each draw is the code of a loaded product.
    std::uniform_int_distribution<int> produto(1, produtos);
    for (int k = 0; k < 500; ++k) {
        const auto antes = c.counters();
        const double cpu0 = cpuMs();
        // Unlike the numbering loop, the clock here also covers opening the item and setting its
        // fields, since those are part of what including an item costs.
        QElapsedTimer t;
        t.start();
        if (!nota.NovoItem())
            return 1;
        nota.qryItem->definir(QStringLiteral("ID_PRODUTO"), produto(sorteio));
        // Quantities go round 1, 2, 3: k = 0 gives 1, k = 2 gives 3 and k = 3 gives 1 again.
        nota.qryItem->definir(QStringLiteral("QTD"), QVariant::fromValue(Decimal::fromInt(1 + k % 3)));
        if (!nota.GravarItem())
            return 1;
        inclusao.push_back(t.nsecsElapsed() / 1e6);
        trabInclusao.cpu.push_back(cpuMs() - cpu0);
        trabInclusao.somar(antes, c.counters());
    }

    // The recompute of all 500 items with spreading and totals.
    nota.qryVenda->editar();
    // A discount of 123.45 and a freight of 50.00 give the spread real amounts to divide among the
    // items. They are posted before the clock starts, so the figure holds the recompute alone.
    nota.qryVenda->definir(QStringLiteral("DESCONTO"), QVariant::fromValue(Decimal(12345, 2)));
    nota.qryVenda->definir(QStringLiteral("FRETE"), QVariant::fromValue(Decimal(5000, 2)));
    nota.GravarNota();
    const auto antes = c.counters();
    const double cpu0 = cpuMs();
    QElapsedTimer t;
    t.start();
    nota.RecalculaItens();
    const double recalculo = t.nsecsElapsed() / 1e6;
    // There is a single recompute, so the CPU median printed for it is this one sample.
    trabRecalculo.cpu.push_back(cpuMs() - cpu0);
    trabRecalculo.somar(antes, c.counters());

    const double pNumeracao = percentil(numeracao, 0.95), pInclusao = percentil(inclusao, 0.95);
    std::printf("numerar uma nota nova p95 %.2f ms (meta 20 ms; mediana %.2f ms)\n", pNumeracao, percentil(numeracao, 0.5));
    std::printf("incluir um item p95 %.2f ms (meta 15 ms; mediana %.2f ms)\n", pInclusao, percentil(inclusao, 0.5));
    std::printf("recalcular 500 itens %.1f ms (meta 800 ms)\n", recalculo);
    // The first entry spells out the pair type and the other two take it from there. The pairs
    // hold pointers, so the sample vectors are not copied.
    for (const auto &[nome, trab] : {std::pair<const char *, const Contador *>{"numerar", &trabNumeracao},
                                     {"incluir um item", &trabInclusao}, {"recalcular", &trabRecalculo}})
        std::printf("  %s: CPU p50 %.2f ms | por operacao: %s\n", nome, percentil(trab->cpu, 0.5), qPrintable(trab->porOperacao()));
    // Figures of 10, 12 and 400 ms give 0.50, 0.80 and 0.50, and 0.80 is printed. The exit code
    // stays 0 even above 1, so a script has to read this line to learn whether the goals were met.
    const double razao = std::max({pNumeracao / 20.0, pInclusao / 15.0, recalculo / 800.0});
    std::printf("maior razao figura/meta %.2f\n", razao);
    return 0;
}
