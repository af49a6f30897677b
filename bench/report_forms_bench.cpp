// The sales and product report forms' prints on a loaded database, embedded, local disk.
//   report_forms_bench [fraction] [folder]
// 100,000 products, 30 salespeople, a year (2026) of 300,000 finished sales with 1,200,000
// items plus 3,000 open, held and cancelled ones, 20,000 authorised NF-e (a tenth from sales,
// some return and entry invoices, GERA_ES empty as the editor leaves it), times the fraction.
// Figures for December 2026 (medians of 3):
//   ranking_ms    Tag 1, the 10 products by value;        lucro_ms     Tag 5 list and totals;
//   comissao_ms   the detailed commission;                 historico_ms the general summary;
//   abc_ms        the printed ABC curve;                   pdf_pagina_ms p50 per page of a 20-page print.
// With a folder it writes there RelVendasLucro.pdf, RelComissaoResumido.pdf, RelProdutoVendaR.pdf
// and RelCurvaABC.pdf (December 2026, box ticked, every pick on "all") and bench.fdb, a copy of
// the loaded database. The exit code is 0 only when every figure was measured.

#include "bench/Carga.h"
#include "base/log/Log.h"
#include "reports/forms/RelatoriosVendas.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <functional>

using carga::insercao;
using carga::laco;
using namespace relatorios;

namespace {

double mediana(const std::function<void()> &f)
{
    std::vector<double> t;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer e;
        e.start();
        f();
        t.push_back(e.nsecsElapsed() / 1e6);
    }
    return carga::percentil(t, 0.5);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const QString pasta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int produtos = std::max(1000, int(100000 * fracao)), vendas = std::max(3000, int(300000 * fracao));
    const int outras = std::max(100, int(3000 * fracao)), notas = std::max(200, int(20000 * fracao));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("report_forms_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("report_forms_bench"));
    {
        auto c = banco.conectar();
        QElapsedTimer carga;
        carga.start();
        laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {carga::v("CODIGO", "1"), carga::v("FANTASIA", "'LOJA'")}));
        laco(*c, 1, 30, insercao(*c, QStringLiteral("VENDEDORES"), {carga::v("CODIGO", ":I"), carga::v("NOME", "'VENDEDOR ' || :I"),
                                                                    carga::v("CMA", "IIF(MOD(:I, 3) = 0, 0, 2)"), carga::v("CMP", "3")}));
        laco(*c, 1, produtos,
             insercao(*c, QStringLiteral("PRODUTO"), {carga::v("CODIGO", ":I"), carga::v("DESCRICAO", "'PRODUTO ' || :I"), carga::v("EMPRESA", "1"),
                                                      carga::v("GRUPO", "1"), carga::v("PR_CUSTO", "5 + MOD(:I, 50)"), carga::v("PR_VENDA", "10 + MOD(:I, 70)"),
                                                      carga::v("PAGA_COMISSAO", "IIF(MOD(:I, 10) = 0, 'N', 'S')")}));
        const int total = vendas + outras;
        laco(*c, 1, total,
             insercao(*c, QStringLiteral("VENDAS_MASTER"),
                      {carga::v("CODIGO", ":I"), carga::v("DATA_EMISSAO", "DATE '2026-01-01' + MOD(:I, 365)"), carga::v("FKEMPRESA", "1"),
                       carga::v("FK_VENDEDOR", "MOD(:I, 30) + 1"), carga::v("TOTAL", "40"),
                       carga::v("SITUACAO", QStringLiteral("IIF(:I > %1, IIF(MOD(:I, 3) = 0, 'A', IIF(MOD(:I, 3) = 1, 'G', 'C')), 'F')").arg(vendas))}));
        laco(*c, 1, total * 4,
             insercao(*c, QStringLiteral("VENDAS_DETALHE"),
                      {carga::v("CODIGO", ":I"), carga::v("FKVENDA", "(:I - 1) / 4 + 1"), carga::v("ITEM", "MOD(:I - 1, 4) + 1"),
                       carga::v("ID_PRODUTO", QStringLiteral("MOD(:I * 7919, %1) + 1").arg(produtos)), carga::v("QTD", "1 + MOD(:I, 3)"),
                       carga::v("PRECO", "10"), carga::v("VALOR_ITEM", "(1 + MOD(:I, 3)) * 10"), carga::v("VDESCONTO", "0"),
                       carga::v("TOTAL", "(1 + MOD(:I, 3)) * 10")}));
        laco(*c, 1, notas,
             insercao(*c, QStringLiteral("NFE_MASTER"),
                      {carga::v("CODIGO", ":I"), carga::v("NUMERO", ":I"), carga::v("FKEMPRESA", "1"), carga::v("ID_EMITENTE", "1"),
                       carga::v("SITUACAO", "'2'"), carga::v("DATA_EMISSAO", "DATE '2026-01-01' + MOD(:I, 365)"), carga::v("FK_VENDEDOR", "MOD(:I, 30) + 1"),
                       carga::v("FKVENDA", "IIF(MOD(:I, 10) = 0, :I, NULL)"), carga::v("MOVIMENTO", "IIF(MOD(:I, 17) = 0, 'E', 'S')"),
                       carga::v("FINALIDADE", "IIF(MOD(:I, 13) = 0, '3', '0')"), carga::v("TOTAL", "100")}));
        laco(*c, 1, notas * 2,
             insercao(*c, QStringLiteral("NFE_DETALHE"),
                      {carga::v("CODIGO", ":I"), carga::v("FKNFE", "(:I - 1) / 2 + 1"), carga::v("ITEM", "MOD(:I - 1, 2) + 1"),
                       carga::v("ID_PRODUTO", QStringLiteral("MOD(:I * 104729, %1) + 1").arg(produtos)), carga::v("QTD", "1"), carga::v("PRECO", "50"),
                       carga::v("TOTAL", "50"), carga::v("DESCONTO", "0")}));
        carga::estatisticas(*c, {QStringLiteral("VENDAS_MASTER"), QStringLiteral("VENDAS_DETALHE"), QStringLiteral("NFE_MASTER"), QStringLiteral("NFE_DETALHE"),
                                 QStringLiteral("PRODUTO")});
        std::printf("carga_s %.1f (%d products, %d sales, %d invoices)\n", carga.elapsed() / 1000.0, produtos, total, notas);
    }
    db::ConnectionParams params = banco.params();
    params.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 4096");
    db::Connection con;
    con.open(params);
    const TContexto ctx{con, 1, QStringLiteral(VAREJO_RELATORIOS)};
    TPeriodo dezembro;
    dezembro.informado = true;
    dezembro.inicio = QDate(2026, 12, 1);
    dezembro.fim = QDate(2026, 12, 31);
    bool ok = true;
    try {
        TParProduto ranking;
        ranking.quantidade = 10;
        ranking.porValor = true;
        ranking.periodo = dezembro;
        std::printf("ranking_ms %.1f (goal < 300)\n", mediana([&] { (void)ImprimirProduto(ctx, ranking); }));
        TParProduto lucro;
        lucro.tag = 5;
        lucro.quantidade = 100000;
        lucro.periodo = dezembro;
        std::printf("lucro_ms %.1f (goal < 800)\n", mediana([&] { (void)ImprimirProduto(ctx, lucro); }));
        TParComissao comissao;
        comissao.inicio = dezembro.inicio;
        comissao.fim = dezembro.fim;
        comissao.detalhado = true;
        std::printf("comissao_ms %.1f (goal < 800)\n", mediana([&] { (void)ImprimirComissao(ctx, comissao); }));
        TParHistorico historico;
        historico.periodo = dezembro;
        std::printf("historico_ms %.1f (goal < 500)\n", mediana([&] { (void)ImprimirHistorico(ctx, historico); }));
        TParCurvaABC abc{{0, QStringLiteral("<todas as empresas>")}, dezembro};
        std::printf("abc_ms %.1f (goal < 600)\n", mediana([&] { (void)ImprimirCurvaABC(ctx, abc); }));
        // A 20-page print: the ranking's template over enough rows, each page painted on an image.
        TParProduto vinte = ranking;
        vinte.quantidade = 1000;
        relatorio::TRelatorio rel = *ImprimirProduto(ctx, vinte);
        const int paginas = std::min(rel.paginas(), 20);
        const QSizeF mm = rel.tamanhoPaginaMm();
        QImage img(int(mm.width() * 150 / 25.4), int(mm.height() * 150 / 25.4), QImage::Format_RGB32);
        img.setDotsPerMeterX(int(150 / 0.0254));
        img.setDotsPerMeterY(int(150 / 0.0254));
        std::vector<double> tempos;
        for (int p = 0; p < paginas; ++p) {
            img.fill(Qt::white);
            QPainter pintor(&img);
            QElapsedTimer t;
            t.start();
            rel.pintarPagina(pintor, p);
            tempos.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("pdf_pagina_ms %.2f (goal < 15; p50 over %d pages)\n", carga::percentil(tempos, 0.5), paginas);
        if (!pasta.isEmpty()) {
            QDir().mkpath(pasta);
            TParProduto l5 = lucro;
            ImprimirProduto(ctx, l5)->gerarPdf(QDir(pasta).filePath(QStringLiteral("RelVendasLucro.pdf")));
            TParComissao resumo = comissao;
            resumo.detalhado = false;
            ImprimirComissao(ctx, resumo).gerarPdf(QDir(pasta).filePath(QStringLiteral("RelComissaoResumido.pdf")));
            ImprimirHistorico(ctx, historico).gerarPdf(QDir(pasta).filePath(QStringLiteral("RelProdutoVendaR.pdf")));
            ImprimirCurvaABC(ctx, abc).gerarPdf(QDir(pasta).filePath(QStringLiteral("RelCurvaABC.pdf")));
            con.close();
            QFile::remove(QDir(pasta).filePath(QStringLiteral("bench.fdb")));
            QFile::copy(banco.arquivo(), QDir(pasta).filePath(QStringLiteral("bench.fdb")));
        }
    } catch (const std::exception &e) {
        std::printf("falha: %s\n", e.what());
        ok = false;
    }
    return ok ? 0 : 1;
}
