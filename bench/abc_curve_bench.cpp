// The ABC curve on a year of two companies' sales:
//   abc_curve_bench [fraction] [folder]
// 100,000 products split between two companies (30,000 with stock, 2,000 with variants, a tenth
// without cost), 1,000,000 finished sale items over 2026 (a quarter in the last quarter), 20,000
// items of outgoing NF-e not tied to sales, 3,000 customer returns and 500 suppliers; every count
// times the fraction. For 2026-10-01 to 2026-12-31, base revenue, company 1: the computation, the
// data literal, the page's drawing (offscreen), the variants of a product with 20 of them and the
// purchase preview of every supplier (file written), each the median of three, beside its goal.
// With a folder it leaves there curvaabc.html, curvaabc.render.html (the page once drawn) and
// bench.fdb (a copy of its database).
#include "bench/Carga.h"
#include "bench/Navegador.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/reporting/NavegadorWeb.h"
#include "reports/dashboards/CurvaABC.h"
#include "reports/dashboards/PainelDados.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using carga::linha;
using carga::n;
using carga::avaliar;
using carga::insercao;
using carga::laco;
using carga::v;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double f = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const QString pasta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    auto q = [f](int x) { return std::max(20, int(x * f)); };
    // At least 2,000 products, so that the page has its 1,200 + 300 items.
    const int produtos = std::max(2000, q(100000)), itens = q(1000000), nfeItens = q(20000), devs = q(3000), fornecedores = q(500);
    const int vendas = std::max(1, itens / 4), nfes = std::max(1, nfeItens / 5);
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("abc_curve_bench")));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("abc_curve_bench"));
    // The back office's page cache of the embedded engine (apps/orvalen/main.cpp).
    db::ConnectionParams parametros = banco.params();
    if (parametros.host.isEmpty())
        parametros.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 4096");
    auto c = std::make_unique<db::Connection>();
    c->open(parametros);
    QElapsedTimer relogio;
    relogio.start();
    // VAREJO_BENCH_REUSAR names a database this benchmark loaded before (see VAREJO_BENCH_COPIA):
    // a copy of it is measured without loading again.
    const QString reusar = qEnvironmentVariable("VAREJO_BENCH_REUSAR");
    if (!reusar.isEmpty() && parametros.host.isEmpty()) {
        c->close();
        QFile::remove(banco.arquivo());
        QFile::copy(reusar, banco.arquivo());
        c->open(parametros);
    } else {
        laco(*c, 1, 2, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", ":I"), v("RAZAO", "'EMPRESA ' || :I || ' LTDA'"), v("FANTASIA", "'LOJA ' || :I")}));
        laco(*c, 1, 30, insercao(*c, QStringLiteral("GRUPO"), {v("CODIGO", "101 + MOD(:I - 1, 15)"), v("EMPRESA", "1 + (:I - 1) / 15"), v("DESCRICAO", "'DEPARTAMENTO ' || (1 + MOD(:I - 1, 15))")}));
        laco(*c, 101, 140, insercao(*c, QStringLiteral("MARCA"), {v("CODIGO", ":I"), v("DESCRICAO", "'MARCA ' || :I")}));
        laco(*c, 1001, 1000 + fornecedores, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'FORNECEDOR ' || :I || ' LTDA'")}));
        // Even codes are company 1's, odd codes company 2's; 3 in 10 stocked, every 50th with variants,
        // a tenth without cost.
        laco(*c, 1, produtos, insercao(*c, QStringLiteral("PRODUTO"),
                                       {v("CODIGO", ":I"), v("EMPRESA", "1 + MOD(:I, 2)"), v("DESCRICAO", "'PRODUTO ' || :I"), v("CODBARRA", "'789' || :I"),
                                        v("UNIDADE", "'UN'"), v("GRUPO", "101 + MOD(:I, 15)"), v("FK_MARCA", "101 + MOD(:I, 40)"),
                                        v("ULTFORN", "IIF(MOD(:I, 97) = 0, 0, 1001 + MOD(:I, " + n(fornecedores) + "))"),
                                        v("GRADE", "IIF(MOD(:I, 50) = 0, 'S', 'N')"), v("QTD_ATUAL", "IIF(MOD(:I, 10) < 3, MOD(:I, 40) - 3, 0)"),
                                        v("QTD_MIN", "MOD(:I, 6)"), v("PR_VENDA", "20 + MOD(:I, 80)"),
                                        v("PR_CUSTO", "IIF(MOD(:I, 10) = 9, 0, 8 + MOD(:I, 30))"), v("ATIVO", "'S'")}));
        // Five variants per product with variants, twenty for product 100 (a multiple of 50).
        const int comGrade = produtos / 50;
        laco(*c, 1, 5 * comGrade, insercao(*c, QStringLiteral("PRODUTO_GRADE"),
                                           {v("CODIGO", ":I"), v("FK_PRODUTO", "50 * ((:I + 4) / 5)"), v("TAMANHO", "'T' || MOD(:I, 5)"),
                                            v("COR", "'COR ' || MOD(:I, 3)"), v("QTD", "MOD(:I, 7)")}));
        laco(*c, 5 * comGrade + 1, 5 * comGrade + 15, insercao(*c, QStringLiteral("PRODUTO_GRADE"),
                                                               {v("CODIGO", ":I"), v("FK_PRODUTO", "100"), v("TAMANHO", "'X' || :I"), v("COR", "'PRETA'"), v("QTD", "1")}));
        // A quarter of the sales in the last quarter; each sale sells the products of its company.
        laco(*c, 1, vendas, insercao(*c, QStringLiteral("VENDAS_MASTER"),
                                     {v("CODIGO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("SITUACAO", "'F'"),
                                      v("DATA_SAIDA", "IIF(MOD(:I, 4) = 0, DATEADD(MOD(:I * 7, 92) DAY TO DATE '2026-10-01'),"
                                                      " DATEADD(MOD(:I * 7, 273) DAY TO DATE '2026-01-01'))"),
                                      v("TOTAL", "100")}));
        // Sale k has company 1 + MOD(k, 2): its products are even for company 1, odd for 2, skewed
        // toward the low codes so that the curve has a head.
        const QString prodVenda = QStringLiteral("(2 * MOD(MOD(:I * 7919, %1) * MOD(:I * 31, 97) / 97, %1) + 2 - MOD((:I + 3) / 4, 2))").arg(produtos / 2);
        laco(*c, 1, itens, insercao(*c, QStringLiteral("VENDAS_DETALHE"),
                                    {v("CODIGO", ":I"), v("FKVENDA", "(:I + 3) / 4"), v("ID_PRODUTO", "IIF(MOD(:I, 500) = 0, 100, " + prodVenda + ")"),
                                     v("QTD", "1 + MOD(:I, 3)"), v("TOTAL", "10 + MOD(:I, 90)"), v("SITUACAO", "'F'"),
                                     v("PR_CUSTO", "IIF(MOD(:I, 10) = 0, 0, 4 + MOD(:I, 30))"),
                                     v("FK_GRADE", "IIF(MOD(:I, 500) = 0, " + n(5 * comGrade) + " + 1 + MOD(:I, 15), 0)")}));
        laco(*c, 1, nfes, insercao(*c, QStringLiteral("NFE_MASTER"),
                                   {v("CODIGO", ":I"), v("NUMERO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("SITUACAO", "'2'"), v("MOVIMENTO", "'S'"),
                                    v("FINALIDADE", "IIF(MOD(:I, 25) = 0, '3', '1')"), v("FKVENDA", "0"),
                                    v("DATA_EMISSAO", "DATEADD(MOD(:I * 11, 365) DAY TO DATE '2026-01-01')"), v("TOTAL", "200")}));
        laco(*c, 1, nfeItens, insercao(*c, QStringLiteral("NFE_DETALHE"),
                                       {v("CODIGO", ":I"), v("FKNFE", "(:I + 4) / 5"),
                                        v("ID_PRODUTO", "2 * MOD(:I * 13, " + n(produtos / 2) + ") + 2 - MOD((:I + 4) / 5, 2)"), v("QTD", "2"), v("TOTAL", "40")}));
        laco(*c, 1, devs, insercao(*c, QStringLiteral("DEVOLUCAO_MASTER"), {v("CODIGO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("SITUACAO", "'F'"),
                                                                            v("DATA", "DATEADD(MOD(:I * 13, 365) DAY TO DATE '2026-01-01')"), v("TOTAL", "30")}));
        laco(*c, 1, devs, insercao(*c, QStringLiteral("DEVOLUCAO_DETALHE"), {v("CODIGO", ":I"), v("FK_DEVOLUCAO", ":I"),
                                                                             v("FK_PRODUTO", "2 * MOD(:I * 17, " + n(produtos / 2) + ") + 2 - MOD(:I, 2)"),
                                                                             v("QTD", "1"), v("TOTAL", "30")}));
        carga::estatisticas(*c, {QStringLiteral("PRODUTO"), QStringLiteral("PRODUTO_GRADE"), QStringLiteral("VENDAS_MASTER"), QStringLiteral("VENDAS_DETALHE"),
                                 QStringLiteral("NFE_MASTER"), QStringLiteral("NFE_DETALHE"), QStringLiteral("DEVOLUCAO_MASTER"),
                                 QStringLiteral("DEVOLUCAO_DETALHE"), QStringLiteral("PESSOA")});
        std::printf("carga: %d produtos, %d itens de venda em %.1f s\n", produtos, itens, relogio.elapsed() / 1000.0);
        // VAREJO_BENCH_COPIA keeps a copy of the loaded database there (to study its plans).
        if (const QString copia = qEnvironmentVariable("VAREJO_BENCH_COPIA"); !copia.isEmpty() && parametros.host.isEmpty()) {
            c->close();
            QFile::remove(copia);
            QFile::copy(banco.arquivo(), copia);
            c->open(parametros);
        }
    }

    const QDate ini(2026, 10, 1), fim(2026, 12, 31);
    std::vector<double> calc, json, grade, previa;
    QString dados;
    std::unique_ptr<paineis::TCurvaABC> curva;
    for (int r = 0; r < 3; ++r) {
        curva = std::make_unique<paineis::TCurvaABC>(*c);
        curva->Hoje = QDate(2026, 12, 31);
        relogio.restart();
        curva->Calcular(1, ini, fim, paineis::TBaseABC::baFaturamento, 0, 0, 0, false, 30);
        calc.push_back(relogio.nsecsElapsed() / 1e6);
        relogio.restart();
        dados = curva->Json();
        json.push_back(relogio.nsecsElapsed() / 1e6);
        relogio.restart();
        {
            db::Query g(*c);
            curva->CarregarGrade(g, 100);
            int linhas = 0;
            while (g.next())
                ++linhas;
            if (r == 0)
                std::printf("grade do produto 100: %d variantes\n", linhas);
        }
        grade.push_back(relogio.nsecsElapsed() / 1e6);
        relogio.restart();
        {
            TTabelaMemoria t({});
            curva->SugestaoCompra(t, -1);
            auto rel = paineis::MontarPreviaCompra(*curva, t, -1);
            rel->Agora = QDateTime(QDate(2026, 12, 31), QTime(12, 0, r));
            const QString arq = rel->GerarArquivo();
            if (r == 0)
                std::printf("previa: %d linhas em %s\n", rel->QtdLinhas(), qPrintable(QFileInfo(arq).fileName()));
            QFile::remove(arq);
        }
        previa.push_back(relogio.nsecsElapsed() / 1e6);
    }
    const QString saida = pasta.isEmpty() ? teste::PastaPrograma(QStringLiteral("abc_curve_bench_pagina")) : pasta;
    const QString arquivo = paineis::GravarPagina(saida, QStringLiteral("curvaabc.html"),
                                                  paineis::MontarPagina(QStringLiteral("curvaabc"), QStringLiteral("Curva ABC"), dados));
    const QString vazio = paineis::GravarPagina(saida, QStringLiteral("curvaabc.vazio.html"),
                                                paineis::MontarPagina(QStringLiteral("curvaabc"), QStringLiteral("Curva ABC"), QStringLiteral("null")));
    reporting::TNavegadorWeb nav;
    nav.resize(1280, 900);
    nav.show();
    carga::abrirEEsperar(nav, vazio);
    const std::vector<double> desenho = carga::medirDesenho(nav, dados);
    const int itensPagina = avaliar(nav, QStringLiteral("D.itens.length")).toInt();
    QFile::remove(vazio);
    std::printf("out-dez de 2026, empresa 1, base fat: %d produtos na curva, %d na pagina, %lld bytes de dados\n",
                int(curva->Itens().size()), itensPagina, static_cast<long long>(dados.size()));
    linha("calcular_ms", carga::percentil(calc, 0.5), 1500);
    linha("json_ms", carga::percentil(json, 0.5), 100);
    linha("desenho_ms", carga::percentil(desenho, 0.5), 300);
    linha("grade_ms", carga::percentil(grade, 0.5), 50);
    linha("previa_ms", carga::percentil(previa, 0.5), 500);
    if (!pasta.isEmpty()) {
        QFile r(QDir(pasta).filePath(QStringLiteral("curvaabc.render.html")));
        if (r.open(QIODevice::WriteOnly))
            r.write(avaliar(nav, QStringLiteral("document.documentElement.outerHTML")).toString().toUtf8());
        QFile::remove(QDir(pasta).filePath(QStringLiteral("curvaabc.html")));
        QFile::copy(arquivo, QDir(pasta).filePath(QStringLiteral("curvaabc.html")));
        c->close();
        QFile::remove(QDir(pasta).filePath(QStringLiteral("bench.fdb")));
        if (banco.params().host.isEmpty())
            QFile::copy(banco.arquivo(), QDir(pasta).filePath(QStringLiteral("bench.fdb")));
        std::printf("gravados em %s\n", qPrintable(pasta));
    }
    return 0;
}
