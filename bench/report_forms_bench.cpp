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
// the loaded database, and checks the PDFs' TOTAL lines against independent queries. The exit
// code is 0 only when every figure was measured and every check passed.
// REPORT_FORMS_BANCO=<bench.fdb of an earlier run> measures on a copy of that database instead of
// loading one.

#include "bench/Carga.h"
#include "bench/Conferencia.h"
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
using carga::mediana;
using carga::laco;
using namespace relatorios;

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
    // REPORT_FORMS_BANCO=<file>: a copy of a database an earlier run left (its bench.fdb) in place
    // of the load, to measure again without loading.
    if (!carga::bancoAnterior(banco, "REPORT_FORMS_BANCO")) {
        auto c = carga::conexaoDeCarga(banco);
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
        carga::fimDaCarga(banco, *c);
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
            const QString pdfLucro = QDir(pasta).filePath(QStringLiteral("RelVendasLucro.pdf"));
            const QString pdfComissao = QDir(pasta).filePath(QStringLiteral("RelComissaoResumido.pdf"));
            const QString pdfHistorico = QDir(pasta).filePath(QStringLiteral("RelProdutoVendaR.pdf"));
            const QString pdfAbc = QDir(pasta).filePath(QStringLiteral("RelCurvaABC.pdf"));
            ImprimirProduto(ctx, lucro)->gerarPdf(pdfLucro);
            TParComissao resumo = comissao;
            resumo.detalhado = false;
            ImprimirComissao(ctx, resumo).gerarPdf(pdfComissao);
            ImprimirHistorico(ctx, historico).gerarPdf(pdfHistorico);
            ImprimirCurvaABC(ctx, abc).gerarPdf(pdfAbc);
            // The sums an independent statement finds, straight from the tables: December's
            // finished sales (every company).
            auto soma = [&](const QString &sql) {
                const QVariant r = con.scalar(sql);
                con.commit();
                return r.isNull() ? db::Decimal() : r.value<db::Decimal>().rounded(2);
            };
            const QString itens = QStringLiteral(
                " FROM VENDAS_DETALHE D WHERE EXISTS(SELECT 1 FROM VENDAS_MASTER M WHERE M.CODIGO = D.FKVENDA AND M.SITUACAO = 'F' "
                "AND M.DATA_EMISSAO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31')");
            const db::Decimal valor = soma(QStringLiteral("SELECT SUM(D.TOTAL)") + itens);
            const db::Decimal custo = soma(QStringLiteral("SELECT SUM(D.QTD * (SELECT COALESCE(P.PR_CUSTO, 0) FROM PRODUTO P WHERE P.CODIGO = D.ID_PRODUTO))") + itens);
            ok &= conferencia::totalNoPdf(QStringLiteral("RelVendasLucro"), pdfLucro, {custo, valor, valor - custo});
            ok &= conferencia::totalNoPdf(QStringLiteral("RelProdutoVendaR"), pdfHistorico, {valor});
            ok &= conferencia::totalNoPdf(QStringLiteral("RelCurvaABC"), pdfAbc, {valor});
            // Commission: the salesperson's rate (CMA, else CMP) on the commissionable items of
            // December's finished sales and of the outgoing invoices not issued from a sale.
            const QString taxa = QStringLiteral("(SELECT IIF(COALESCE(V.CMA, 0) <> 0, V.CMA, COALESCE(V.CMP, 0)) FROM VENDEDORES V WHERE V.CODIGO = %1)");
            const QString paga = QStringLiteral("NOT EXISTS(SELECT 1 FROM PRODUTO P WHERE P.CODIGO = %1 AND P.PAGA_COMISSAO = 'N')");
            const db::Decimal comVendas = soma(
                QStringLiteral("SELECT SUM((COALESCE(D.VALOR_ITEM, 0) - COALESCE(D.VDESCONTO, 0)) * %1 / 100) FROM VENDAS_DETALHE D "
                               "JOIN VENDAS_MASTER M ON M.CODIGO = D.FKVENDA WHERE M.SITUACAO = 'F' "
                               "AND M.DATA_EMISSAO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31' AND %2")
                    .arg(taxa.arg(QStringLiteral("M.FK_VENDEDOR")), paga.arg(QStringLiteral("D.ID_PRODUTO"))));
            const db::Decimal comNotas = soma(
                QStringLiteral("SELECT SUM((COALESCE(D.TOTAL, 0) - COALESCE(D.DESCONTO, 0)) * %1 / 100) FROM NFE_DETALHE D "
                               "JOIN NFE_MASTER M ON M.CODIGO = D.FKNFE WHERE M.SITUACAO = '2' AND M.MOVIMENTO = 'S' "
                               "AND COALESCE(M.FINALIDADE, '0') <> '3' AND COALESCE(M.FKVENDA, 0) = 0 "
                               "AND M.DATA_EMISSAO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31' AND %2")
                    .arg(taxa.arg(QStringLiteral("M.FK_VENDEDOR")), paga.arg(QStringLiteral("D.ID_PRODUTO"))));
            ok &= conferencia::totalNoPdf(QStringLiteral("RelComissaoResumido"), pdfComissao, {(comVendas + comNotas).rounded(2)});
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
