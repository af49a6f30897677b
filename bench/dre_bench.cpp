// The income statement on a year of two companies' data:
//   dre_bench [fraction] [folder]
// 2026: 300,000 finished sales of company 1 with 1,200,000 items (a tenth without item cost),
// 20,000 outgoing NF-e not tied to sales with 100,000 items (returns among them), 5,000
// authorised NFS-e (a tenth for service orders billed as sales in the same month), 3,000
// finished returns, 400,000 authorised NFC-e with their items and taxes, 60,000 payables over 60
// accounts of every group (some without account, some classified only through a payment),
// 50,000 payments and 200,000 settlements with interest; company 1 on the Simples, company 2 on
// the normal regime with its own rows; every count times the fraction. Figures for December 2026,
// each the median of three, beside its goal. With a folder it leaves there dre.html, dre.render.html
// (the page once drawn) and bench.fdb (a copy of its database).
#include "bench/Carga.h"
#include "bench/Navegador.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "platform/reporting/NavegadorWeb.h"
#include "reports/dashboards/DRE.h"
#include "reports/dashboards/PainelDados.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using carga::linha;
using carga::n;
using carga::avaliar;
using carga::insercao;
using carga::laco;
using carga::v;

namespace {

// A date of 2026 from :I.
QString data2026(const char *mult) { return QStringLiteral("DATEADD(MOD(:I * %1, 365) DAY TO DATE '2026-01-01')").arg(QLatin1String(mult)); }

} // namespace

// Runs in four stages on one connection: load (or reuse) the database, time three rounds of the
// statement, draw the last round's JSON in a browser, print the medians. The return value is 0
// whatever the figures are.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 0.001, so a folder can only be
    // given as the second argument, after a fraction.
    const double f = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const QString pasta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Scales a count with a floor of 20 rows: at 0.001 the 3,000 returns would come to 3 and
    // become 20, while the 300,000 sales come to 300. The floor also keeps nfses / 10 at 2 or
    // more, so some service orders are always billed as sales.
    auto q = [f](int x) { return std::max(20, int(x * f)); };
    const int vendas = q(300000), nfes = q(20000), nfses = q(5000), devs = q(3000), nfces = q(400000), titulos = q(60000),
              pagamentos = q(50000), baixas = q(200000), produtos = q(20000);
    // Answers any dialog with button 0, so that none stops the run waiting for a person.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("dre_bench")));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("dre_bench"));
    // The back office's page cache of the embedded engine (apps/orvalen/main.cpp).
    db::ConnectionParams parametros = banco.params();
    // VAREJO_BENCH_REUSAR names a bench.fdb this benchmark left before: the figures are measured
    // on it without loading again.
    const QString reusar = qEnvironmentVariable("VAREJO_BENCH_REUSAR");
    // Only the connection's copy of the parameters is redirected; banco goes on describing the
    // database created for this run, which matters for the copy at the end.
    if (!reusar.isEmpty())
        parametros.database = reusar;
    // An empty host means the embedded engine, the only case where its configuration can be set
    // from here. It has to be added before open().
    if (parametros.host.isEmpty())
        parametros.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 4096");
    auto c = std::make_unique<db::Connection>();
    c->open(parametros);
    QElapsedTimer relogio;
    relogio.start();
    // The row counts are used only inside this block, so on a reused database the fraction changes
    // nothing: the data has the size it was loaded with.
    if (reusar.isEmpty()) {
    laco(*c, 1, 2, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", ":I"), v("RAZAO", "'EMPRESA ' || :I || ' LTDA'"), v("CNPJ", "'1234567800019' || :I"),
                                                         v("CRT", "IIF(:I = 1, 1, 3)")}));
    // Products whose code is a multiple of 10 have cost 0, the others 8 to 12. At full size a sale
    // item without cost falls on a product that has one: item 10 takes product MOD(130, 20000) + 1
    // = 131, whose cost is 8 + 1 = 9.
    laco(*c, 1, produtos, insercao(*c, QStringLiteral("PRODUTO"), {v("CODIGO", ":I"), v("EMPRESA", "1 + MOD(:I, 2)"), v("DESCRICAO", "'PRODUTO ' || :I"),
                                                                   v("ATIVO", "'S'"), v("PR_VENDA", "20"), v("PR_CUSTO", "IIF(MOD(:I, 10) = 0, 0, 8 + MOD(:I, 5))")}));
    // Company 1's sales, a twentieth of them of company 2; orders 1..nfses/10 billed on sales.
    laco(*c, 1, vendas, insercao(*c, QStringLiteral("VENDAS_MASTER"),
                                 {v("CODIGO", ":I"), v("FKEMPRESA", "IIF(MOD(:I, 20) = 0, 2, 1)"), v("SITUACAO", "'F'"), v("DATA_SAIDA", data2026("7")),
                                  v("TOTAL", "10 + MOD(:I, 300)"), v("DESCONTO", "IIF(MOD(:I, 8) = 0, 1, 0)"),
                                  v("FK_OS", "IIF(:I <= " + n(nfses / 10) + ", :I, NULL)")}));
    // Integer division gives each sale four consecutive items: items 1 to 4 go to sale 1, and item
    // 5 gives 8 / 4 = 2.
    laco(*c, 1, 4 * vendas, insercao(*c, QStringLiteral("VENDAS_DETALHE"),
                                     {v("CODIGO", ":I"), v("FKVENDA", "(:I + 3) / 4"), v("ID_PRODUTO", "MOD(:I * 13, " + n(produtos) + ") + 1"),
                                      v("QTD", "1 + MOD(:I, 3)"), v("TOTAL", "5 + MOD(:I, 70)"), v("SITUACAO", "'F'"),
                                      v("PR_CUSTO", "IIF(MOD(:I, 10) = 0, 0, 4 + MOD(:I, 6))")}));
    laco(*c, 1, nfes, insercao(*c, QStringLiteral("NFE_MASTER"),
                               {v("CODIGO", ":I"), v("NUMERO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("SITUACAO", "'2'"), v("MOVIMENTO", "'S'"),
                                v("FINALIDADE", "IIF(MOD(:I, 25) = 0, '3', '1')"), v("FKVENDA", "0"), v("DATA_EMISSAO", data2026("11")),
                                v("TOTAL", "100 + MOD(:I, 900)"), v("DESCONTO", "MOD(:I, 5)")}));
    laco(*c, 1, 5 * nfes, insercao(*c, QStringLiteral("NFE_DETALHE"),
                                   {v("CODIGO", ":I"), v("FKNFE", "(:I + 4) / 5"), v("ID_PRODUTO", "MOD(:I, " + n(produtos) + ") + 1"), v("QTD", "2"),
                                    v("TOTAL", "40"), v("VALOR_ICMS", "4.8"), v("VALOR_PIS_ICMS", "0.66"), v("VALOR_COFINS_ICMS", "3.04"),
                                    v("VALOR_IPI", "MOD(:I, 2)"), v("VALOR_ICMS_ST", "MOD(:I, 3)")}));
    // The date is read from the sale with the same code, so the sales must be loaded first and be
    // at least as many as these notes. The first tenth also carries the same FK_OS as that sale,
    // which puts both billings of an order in the same month and company.
    laco(*c, 1, nfses, insercao(*c, QStringLiteral("NFSE_MASTER"),
                                {v("CODIGO", ":I"), v("FKEMPRESA", "IIF(MOD(:I, 20) = 0, 2, 1)"), v("SITUACAO", "'2'"),
                                 v("DATA_EMISSAO", "(SELECT DATA_SAIDA FROM VENDAS_MASTER WHERE CODIGO = :I)"),
                                 v("VALOR_SERVICOS", "50 + MOD(:I, 200)"), v("VALOR_DESCONTO", "0"),
                                 v("FK_OS", "IIF(:I <= " + n(nfses / 10) + ", :I, 0)")}));
    laco(*c, 1, devs, insercao(*c, QStringLiteral("DEVOLUCAO_MASTER"), {v("CODIGO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("SITUACAO", "'F'"),
                                                                        v("DATA", data2026("13")), v("TOTAL", "30")}));
    laco(*c, 1, devs, insercao(*c, QStringLiteral("DEVOLUCAO_DETALHE"), {v("CODIGO", ":I"), v("FK_DEVOLUCAO", ":I"),
                                                                         v("FK_PRODUTO", "MOD(:I, " + n(produtos) + ") + 1"), v("QTD", "1"), v("TOTAL", "30")}));
    laco(*c, 1, nfces, insercao(*c, QStringLiteral("NFCE_MASTER"), {v("CODIGO", ":I"), v("FKEMPRESA", "IIF(MOD(:I, 20) = 0, 2, 1)"), v("SITUACAO", "'T'"),
                                                                    v("DATA_EMISSAO", data2026("3")), v("TOTAL", "50"), v("FK_VENDA", ":I")}));
    laco(*c, 1, nfces, insercao(*c, QStringLiteral("NFCE_DETALHE"), {v("CODIGO", ":I"), v("FKVENDA", ":I"), v("ID_PRODUTO", "MOD(:I, " + n(produtos) + ") + 1"),
                                                                     v("VALOR_ICMS", "6"), v("VALOR_PIS_ICMS", "0.8"), v("VALOR_COFINS_ICMS", "3.8")}));
    // Both lists are read with the same index, i % 10, and must stay aligned: account 5001 is DOP
    // with ADMINISTRATIVAS, account 5013 is DFI. Sixty accounts give six of each pair.
    const char *grupos[] = {"DOP", "DOP", "DOP", "DFI", "RFI", "IRP", "DED", "NAO", "", "REC"};
    const char *subs[] = {"VENDAS", "ADMINISTRATIVAS", "GERAIS", "", "", "", "", "", "", ""};
    for (int i = 0; i < 60; ++i)
        laco(*c, 5000 + i, 5000 + i, insercao(*c, QStringLiteral("PLANO"), {v("CODIGO", ":I"), v("DESCRICAO", "'CONTA ' || :I"),
                                                                            v("GRUPO_DRE", QStringLiteral("'%1'").arg(QLatin1String(grupos[i % 10]))),
                                                                            v("SUBGRUPO_DRE", QStringLiteral("'%1'").arg(QLatin1String(subs[i % 10])))}));
    // Two titles in every fifteen get account 0. The others point to 5000 to 5059, so the 60 here
    // has to match the number of accounts created above.
    laco(*c, 1, titulos, insercao(*c, QStringLiteral("CPAGAR"), {v("CODIGO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("DATA", data2026("5")),
                                                                v("VALOR", "20 + MOD(:I, 500)"), v("FK_PLANO", "IIF(MOD(:I, 15) < 2, 0, 5000 + MOD(:I, 60))")}));
    // At full size the payments reach every third title, and several can fall on one: payments 1
    // and 20001 both pay title 4. Even payments carry an account, which is how some titles are
    // classified only here: title 31 has account 0, and payment 10 pays it with account 5010.
    laco(*c, 1, pagamentos, insercao(*c, QStringLiteral("CPPAGAMENTO"), {v("CODIGO", ":I"), v("FKPAGAR", "MOD(:I * 3, " + n(titulos) + ") + 1"),
                                                                        v("FKPLANO", "IIF(MOD(:I, 2) = 0, 5000 + MOD(:I, 60), 0)"), v("FKKEMPRESA", "1 + MOD(:I, 2)"),
                                                                        v("DATA", data2026("9")), v("JUROS", "MOD(:I, 4)")}));
    laco(*c, 1, baixas, insercao(*c, QStringLiteral("CRRECEBIMENTO"), {v("CODIGO", ":I"), v("FKKEMPRESA", "1 + MOD(:I, 2)"), v("DATA", data2026("17")),
                                                                       v("JUROS", "MOD(:I, 3)")}));
    // Comes after the last insert and before any timing, since Firebird's optimiser chooses plans
    // by index statistics that inserts alone do not refresh.
    carga::estatisticas(*c, {QStringLiteral("VENDAS_MASTER"), QStringLiteral("VENDAS_DETALHE"), QStringLiteral("NFE_MASTER"), QStringLiteral("NFE_DETALHE"),
                             QStringLiteral("NFSE_MASTER"), QStringLiteral("NFCE_MASTER"), QStringLiteral("NFCE_DETALHE"), QStringLiteral("CPAGAR"),
                             QStringLiteral("CPPAGAMENTO"), QStringLiteral("CRRECEBIMENTO"), QStringLiteral("DEVOLUCAO_MASTER")});
    std::printf("carga: %d vendas em %.1f s\n", vendas, relogio.elapsed() / 1000.0);
    }

    // Every date is fixed, so the periods compared do not depend on the day the benchmark runs.
    const paineis::TPeriodoPainel p = paineis::AplicarPreset({QStringLiteral("livre")}, QStringLiteral("livre"), QDate(2026, 12, 1),
                                                             QDate(2026, 12, 31), QDate(2026, 12, 31));
    std::vector<double> mes, evol, json;
    QString dados;
    for (int r = 0; r < 3; ++r) {
        // New objects in each round, so no result kept in them shortens the next one. ant is
        // declared first and therefore destroyed last, which keeps it alive for as long as d
        // refers to it.
        paineis::TDRE ant(*c), d(*c);
        d.CompartilharLeitores(ant);
        relogio.restart();
        // The month's figure covers both periods, the previous and the current.
        ant.Calcular(1, p.IniAnt, p.FimAnt);
        d.Calcular(1, p.Ini, p.Fim);
        mes.push_back(relogio.nsecsElapsed() / 1e6);
        relogio.restart();
        d.CalcularEvolucao();
        evol.push_back(relogio.nsecsElapsed() / 1e6);
        // The previous period is attached before the clock restarts, so the last figure is the
        // JSON alone. dados keeps the text of the last round for the page.
        d.DefinirAnterior(&ant);
        relogio.restart();
        dados = d.Json();
        json.push_back(relogio.nsecsElapsed() / 1e6);
    }
    const QString saida = pasta.isEmpty() ? teste::PastaPrograma(QStringLiteral("dre_bench_pagina")) : pasta;
    const QString arquivo = paineis::GravarPagina(saida, QStringLiteral("dre.html"), paineis::MontarPagina(QStringLiteral("dre"), QStringLiteral("DRE"), dados));
    // A page whose data is null, opened first so that loading the page itself stays out of the
    // drawing time; the real data is handed over in medirDesenho.
    const QString vazio = paineis::GravarPagina(saida, QStringLiteral("dre.vazio.html"),
                                                paineis::MontarPagina(QStringLiteral("dre"), QStringLiteral("DRE"), QStringLiteral("null")));
    reporting::TNavegadorWeb nav;
    // A fixed window size keeps the layout work comparable between runs.
    nav.resize(1280, 900);
    nav.show();
    carga::abrirEEsperar(nav, vazio);
    const std::vector<double> desenho = carga::medirDesenho(nav, dados);
    QFile::remove(vazio);
    std::printf("dezembro de 2026, empresa 1 (Simples), %lld bytes de dados\n", static_cast<long long>(dados.size()));
    linha("dre_mes_ms", carga::percentil(mes, 0.5), 500);
    linha("evolucao_ms", carga::percentil(evol, 0.5), 1500);
    linha("json_ms", carga::percentil(json, 0.5), 20);
    linha("desenho_ms", carga::percentil(desenho, 0.5), 200);
    if (!pasta.isEmpty()) {
        // Taken after the drawing was measured, so the HTML saved is the document as the scripts
        // left it, not its source. If the file cannot be opened it is skipped without a message.
        QFile r(QDir(pasta).filePath(QStringLiteral("dre.render.html")));
        if (r.open(QIODevice::WriteOnly))
            r.write(avaliar(nav, QStringLiteral("document.documentElement.outerHTML")).toString().toUtf8());
        QFile::remove(QDir(pasta).filePath(QStringLiteral("dre.html")));
        QFile::copy(arquivo, QDir(pasta).filePath(QStringLiteral("dre.html")));
        // Closed before the copy, so that the database file is not taken while this connection
        // still has it open.
        c->close();
        QFile::remove(QDir(pasta).filePath(QStringLiteral("bench.fdb")));
        // Only a local database loaded in this run is copied. With a host there is no local file
        // to take, and on a reused one banco's own file never received the load.
        if (banco.params().host.isEmpty() && reusar.isEmpty())
            QFile::copy(banco.arquivo(), QDir(pasta).filePath(QStringLiteral("bench.fdb")));
        std::printf("gravados em %s\n", qPrintable(pasta));
    }
    return 0;
}
