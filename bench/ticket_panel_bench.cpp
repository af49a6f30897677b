// The average-ticket panel on two years of sales:
//   ticket_panel_bench [fraction] [folder]
// 1,000,000 sales of company 1 over 2025-2026 (40,000 in December 2026; 5 % without time, some
// cancelled, open and held), a second company's beside them, 3,000,000 items, 1,200,000 payment
// rows (change, type 'T', rows without type, empty change among them), 100,000 products, 20
// sellers, channels "", "VUK", "TOLVEX", "DELIVERY"; every count times the fraction. Figures for
// "livre" 1 to 31 December 2026, each the median of three, beside its goal. With a folder it
// leaves there dashboard_ticket.html, dashboard_ticket.render.html (the page once drawn) and
// bench.fdb (a copy of its database). VAREJO_BENCH_REUSAR names a bench.fdb it left before: the
// figures are measured on that database without loading again (and no copy of it is made).
#include "bench/Carga.h"
#include "bench/Navegador.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "platform/reporting/NavegadorWeb.h"
#include "reports/dashboards/PainelDados.h"
#include "reports/dashboards/TicketMedio.h"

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

// Runs a script in the page and waits for its value.

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const QString pasta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int vendas = std::max(2000, int(1000000 * fracao));
    const int dezembro = std::max(200, int(40000 * fracao));
    const int produtos = std::max(100, int(100000 * fracao));
    const int outras = std::max(100, vendas / 20);
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("ticket_panel_bench")));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("ticket_panel_bench"));
    // The back office's page cache of the embedded engine (apps/orvalen/main.cpp).
    db::ConnectionParams parametros = banco.params();
    const QString reusar = qEnvironmentVariable("VAREJO_BENCH_REUSAR");
    if (!reusar.isEmpty())
        parametros.database = reusar;
    if (parametros.host.isEmpty())
        parametros.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 4096");
    auto c = std::make_unique<db::Connection>();
    c->open(parametros);

    QElapsedTimer relogio;
    relogio.start();
    if (reusar.isEmpty()) {
        laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", "1"), v("RAZAO", "'MERCADO DE TESTE LTDA'"), v("CNPJ", "'12345678000190'")}));
        c->execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO"));
        laco(*c, 1, 6, insercao(*c, QStringLiteral("FORMA_PAGAMENTO"), {v("CODIGO", ":I"), v("DESCRICAO", "'FORMA ' || :I"), v("TIPO", "IIF(:I = 6, 'T', 'D')")}));
        laco(*c, 1, 20, insercao(*c, QStringLiteral("VENDEDORES"), {v("CODIGO", "1000 + :I"), v("NOME", "'VENDEDOR ' || :I")}));
        laco(*c, 1, produtos, insercao(*c, QStringLiteral("PRODUTO"), {v("CODIGO", ":I"), v("EMPRESA", "1"), v("DESCRICAO", "'PRODUTO ' || :I"),
                                                                       v("ATIVO", "'S'"), v("PR_VENDA", "10 + MOD(:I, 90)")}));
        // Company 1: the first `dezembro` sales in December 2026, the others over 2025 and up to November 2026.
        const QString data = QStringLiteral("IIF(:I <= %1, DATEADD(MOD(:I, 31) DAY TO DATE '2026-12-01'),"
                                            " DATEADD(MOD(:I * 7, 699) DAY TO DATE '2025-01-01'))").arg(dezembro);
        laco(*c, 1, vendas, insercao(*c, QStringLiteral("VENDAS_MASTER"),
                                     {v("CODIGO", ":I"), v("FKEMPRESA", "1"), v("DATA_SAIDA", data),
                                      v("SITUACAO", "DECODE(MOD(:I, 50), 0, 'C', 1, 'A', 2, 'E', 'F')"),
                                      v("HORA", "IIF(MOD(:I, 20) = 7, NULL, DATEADD((420 + MOD(:I * 13, 900)) MINUTE TO TIME '00:00:00'))"),
                                      v("TOTAL", "5 + MOD(:I * 37, 400) + MOD(:I, 100) / 100.00"), v("SUBTOTAL", "5 + MOD(:I * 37, 400)"),
                                      v("DESCONTO", "IIF(MOD(:I, 10) = 0, 1.5, 0)"),
                                      v("TELA", "DECODE(MOD(:I, 4), 0, '', 1, 'VUK', 2, 'TOLVEX', 'DELIVERY')"),
                                      v("FK_VENDEDOR", "IIF(MOD(:I, 30) = 0, NULL, 1001 + MOD(:I, 20))")}));
        // The second company's sales, in December too.
        laco(*c, vendas + 1, vendas + outras, insercao(*c, QStringLiteral("VENDAS_MASTER"),
                                                       {v("CODIGO", ":I"), v("FKEMPRESA", "2"), v("DATA_SAIDA", "DATEADD(MOD(:I, 31) DAY TO DATE '2026-12-01')"),
                                                        v("SITUACAO", "'F'"), v("HORA", "TIME '10:00:00'"), v("TOTAL", "99"), v("TELA", "''")}));
        laco(*c, 1, 3 * vendas, insercao(*c, QStringLiteral("VENDAS_DETALHE"),
                                         {v("CODIGO", ":I"), v("FKVENDA", "(:I + 2) / 3"), v("ID_PRODUTO", "MOD(:I * 17, " + n(produtos) + ") + 1"),
                                          v("QTD", "1 + MOD(:I, 3)"), v("TOTAL", "5 + MOD(:I, 50)"), v("SITUACAO", "'F'")}));
        const int pagamentos = vendas + vendas / 5;
        laco(*c, 1, pagamentos, insercao(*c, QStringLiteral("VENDAS_FPG"),
                                         {v("CODIGO", ":I"), v("VENDAS_MASTER", "IIF(:I <= " + n(vendas) + ", :I, :I - " + n(vendas) + ")"),
                                          v("ID_FORMA", "1 + MOD(:I, 6)"), v("VALOR", "10 + MOD(:I, 200)"),
                                          v("TROCO", "DECODE(MOD(:I, 5), 0, NULL, 1, 2, 2, 10 + MOD(:I, 200), 0)"),
                                          v("TIPO", "IIF(MOD(:I, 17) = 0, NULL, IIF(MOD(1 + MOD(:I, 6), 6) = 0, 'T', 'D'))"), v("SITUACAO", "'F'")}));
        carga::estatisticas(*c, {QStringLiteral("VENDAS_MASTER"), QStringLiteral("VENDAS_DETALHE"), QStringLiteral("VENDAS_FPG")});
        std::printf("carga: %d vendas em %.1f s\n", vendas, relogio.elapsed() / 1000.0);
    }

    const paineis::TPeriodoPainel periodo = paineis::AplicarPreset({QStringLiteral("livre")}, QStringLiteral("livre"), QDate(2026, 12, 1),
                                                                   QDate(2026, 12, 31), QDate(2026, 12, 31));
    paineis::TTicketMedio ticket(*c, 1, QStringLiteral("MERCADO DE TESTE LTDA"));
    std::vector<double> montar, pagina;
    QString dados, texto, arquivo;
    const QString saida = pasta.isEmpty() ? teste::PastaPrograma(QStringLiteral("ticket_panel_bench_pagina")) : pasta;
    for (int r = 0; r < 3; ++r) {
        relogio.restart();
        dados = ticket.MontarDados(periodo, QDateTime::currentDateTime());
        montar.push_back(relogio.nsecsElapsed() / 1e6);
        relogio.restart();
        texto = paineis::MontarPagina(QStringLiteral("ticket"), QStringLiteral("Ticket Médio"), dados);
        arquivo = paineis::GravarPagina(saida, QStringLiteral("dashboard_ticket.html"), texto);
        pagina.push_back(relogio.nsecsElapsed() / 1e6);
    }
    // The drawing: the page opened with the slot empty, then aplicarDados as the program calls it.
    const QString vazio = paineis::GravarPagina(saida, QStringLiteral("dashboard_ticket.vazio.html"),
                                                paineis::MontarPagina(QStringLiteral("ticket"), QStringLiteral("Ticket Médio"), QStringLiteral("null")));
    reporting::TNavegadorWeb nav;
    nav.resize(1280, 900);
    nav.show();
    carga::abrirEEsperar(nav, vazio);
    const std::vector<double> desenho = carga::medirDesenho(nav, dados);
    QFile::remove(vazio);

    std::printf("periodo livre 01/12/2026 a 31/12/2026, %lld bytes de dados\n", static_cast<long long>(dados.size()));
    linha("montar_ms", carga::percentil(montar, 0.5), 400);
    linha("pagina_ms", carga::percentil(pagina, 0.5), 50);
    linha("desenho_ms", carga::percentil(desenho, 0.5), 150);

    if (!pasta.isEmpty()) {
        const QString render = avaliar(nav, QStringLiteral("document.documentElement.outerHTML")).toString();
        QFile f(QDir(pasta).filePath(QStringLiteral("dashboard_ticket.render.html")));
        if (f.open(QIODevice::WriteOnly))
            f.write(render.toUtf8());
        // The page file stays where the program keeps it, and beside the figures.
        QFile::remove(QDir(pasta).filePath(QStringLiteral("dashboard_ticket.html")));
        QFile::copy(arquivo, QDir(pasta).filePath(QStringLiteral("dashboard_ticket.html")));
        c->close();
        if (!reusar.isEmpty()) {
            std::printf("banco reusado: %s\n", qPrintable(reusar));
        } else {
            QFile::remove(QDir(pasta).filePath(QStringLiteral("bench.fdb")));
            if (!banco.params().host.isEmpty())
                std::printf("banco no servidor: %s\n", qPrintable(banco.arquivo()));
            else
                QFile::copy(banco.arquivo(), QDir(pasta).filePath(QStringLiteral("bench.fdb")));
        }
        std::printf("gravados em %s\n", qPrintable(pasta));
    }
    return 0;
}
