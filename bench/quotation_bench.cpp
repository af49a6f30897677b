// Quotations on a loaded database.
//   quotation_bench [fraction]
// 100,000 products and 200,000 quotations of the last year (one item each), times the fraction
// (default 1). Then a quotation of 100 items is entered item by item, given 10 % and finished
// with the discount spread; the list is opened (this week, by number) and read for each state
// card and for a customer-name prefix, with its counters; and the quotation's PDF is written.
// Prints:
//   item_p95_ms X    95th percentile of pricing and storing one item (goal under 25)
//   finish_ms X      finishing the 100-item quotation with the spread (goal under 100)
//   list_p95_ms X    95th percentile of a list load: first page and counters (goal under 100)
//   pdf_ms X         the quotation's PDF from its template (goal under 300)
// Embedded by default; on the Firebird server of VAREJO_FB_HOST/PORT/PASSWORD when set.

#include "bench/Carga.h"
#include "core/data/Dados.h"
#include "sales/quotes/DocumentosOrcamento.h"
#include "sales/quotes/ListaOrcamentos.h"
#include "sales/quotes/Orcamento.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <clocale>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const double fracao = argc > 1 ? std::max(0.0005, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    const int produtos = std::max(200, int(100000 * fracao));
    const int orcamentos = std::max(200, int(200000 * fracao));

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("quotation_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;
    QElapsedTimer carga;
    carga.start();
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                      {QStringLiteral("RAZAO"), QStringLiteral("'LOJA DO BENCH'")}}));
    c.execute(insercao(c, QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                         {QStringLiteral("NOME"), QStringLiteral("'VENDEDOR'")}}));
    c.execute(insercao(c, QStringLiteral("VENDAS_PARAMETROS"), {{QStringLiteral("EMPRESA"), QStringLiteral("1")},
                                                                {QStringLiteral("VENDEDOR_PADRAO"), QStringLiteral("1")}}));
    c.commit();
    dados.idEmpresa = 1;
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("UNIDADE"), QStringLiteral("'UN'")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("CODBARRA"), QStringLiteral("'789' || LPAD(:I, 10, '0')")},
                   {QStringLiteral("QTD_ATACADO"), QStringLiteral("IIF(MOD(:I, 5) = 0, 10, 0)")},
                   {QStringLiteral("PRECO_ATACADO"), QStringLiteral("IIF(MOD(:I, 5) = 0, 9, 0)")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10 + MOD(:I, 90)")}}));
    laco(c, 1, orcamentos,
         insercao(c, QStringLiteral("ORCAMENTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("FKVENDEDOR"), QStringLiteral("1")},
                   {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")},
                   {QStringLiteral("CLIENTE"), QStringLiteral("'CLIENTE ' || MOD(:I, 5000)")},
                   {QStringLiteral("CIDADE"), QStringLiteral("'CIDADE ' || MOD(:I, 300)")},
                   {QStringLiteral("UF"), QStringLiteral("'SC'")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("SUBSTRING('AFCI' FROM MOD(:I, 4) + 1 FOR 1)")},
                   {QStringLiteral("SUBTOTAL"), QStringLiteral("10")},
                   {QStringLiteral("DESCONTO"), QStringLiteral("0")},
                   {QStringLiteral("TOTAL"), QStringLiteral("10")}}));
    laco(c, 1, orcamentos,
         insercao(c, QStringLiteral("ORCAMENTO_ITEM"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("FK_ORCAMENTO"), QStringLiteral(":I")},
                   {QStringLiteral("ITEM"), QStringLiteral("1")},
                   {QStringLiteral("FK_PRODUTO"), QStringLiteral("MOD(:I, %1) + 1").arg(produtos)},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO'")},
                   {QStringLiteral("QTD"), QStringLiteral("1")},
                   {QStringLiteral("PRECO"), QStringLiteral("10")},
                   {QStringLiteral("TOTAL"), QStringLiteral("10")}}));
    c.commit();
    std::printf("quotation_bench (%s): %d products, %d quotations, loaded in %.1f s\n",
                teste::ServidorDisponivel() ? "server" : "embedded", produtos, orcamentos, carga.elapsed() / 1000.0);

    const QString pasta = QDir::temp().filePath(QStringLiteral("quotation_bench_%1").arg(QCoreApplication::applicationPid()));
    QDir(pasta).mkpath(QStringLiteral("Relatorio"));
    QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/RelOrcamento.xml"), pasta + QStringLiteral("/Relatorio/RelOrcamento.xml"));
    dados.Sispath = pasta;

    // a quotation of 100 items: every other one by its barcode, at quantities that reach the
    // wholesale band now and then
    orcamento::TOrcamento o(dados);
    const int codigo = o.Novo();
    orcamento::TCabecalhoOrcamento cab = o.Cabecalho();
    cab.NomeCliente = QStringLiteral("CLIENTE DO BENCH");
    o.DefinirCabecalho(cab);
    o.GravarCabecalho();
    std::vector<double> itens;
    for (int i = 0; i < 100; ++i) {
        const int produto = 1 + (i * 7919) % produtos;
        QElapsedTimer t;
        t.start();
        if (i % 2 == 0) {
            o.AdicionarPorCodigoBarras(QStringLiteral("%1*789%2").arg(1 + i % 12).arg(produto, 10, 10, QLatin1Char('0')));
        } else {
            orcamento::TItemOrcamento item = o.NovoItem(produto, 0, db::Decimal::fromInt(1 + i % 12));
            o.GravarItem(item);
        }
        itens.push_back(t.nsecsElapsed() / 1e6);
    }
    QElapsedTimer fim;
    fim.start();
    o.AplicarPercentual(db::Decimal::fromInt(10));
    o.Finalizar();
    const double finalizar = fim.nsecsElapsed() / 1e6;

    // the list: opening (this week, by number), each card, a name prefix; page and counters
    std::vector<double> lista;
    const QDate hoje = QDate::currentDate();
    auto carregar = [&](int situacao, int coluna, const QString &texto) {
        orcamento::TFiltroOrcamentos f;
        f.Empresa = 1;
        f.De = hoje.addDays(1 - hoje.dayOfWeek());
        f.Ate = hoje;
        f.Coluna = coluna;
        f.Texto = texto;
        f.Situacao = situacao;
        QElapsedTimer t;
        t.start();
        const auto linhas = orcamento::ListarOrcamentos(c, f, 0, 200);
        const auto contagens = orcamento::LerContagens(c, f);
        c.commit();
        lista.push_back(t.nsecsElapsed() / 1e6);
        return int(linhas.size()) + int(contagens.Quantidade[0] > 0 ? 0 : 0);
    };
    for (int rodada = 0; rodada < 5; ++rodada) {
        carregar(0, 0, QString());
        for (int s = 1; s < orcamento::kSituacoes; ++s)
            carregar(s, 0, QString());
        carregar(0, 3, QStringLiteral("CLIENTE 12"));
    }
    QElapsedTimer pdf;
    pdf.start();
    const QString arquivo = orcamento::GerarPdfOrcamento(dados, codigo, pasta, orcamento::ArquivoPdfEmailOrcamento(pasta));
    const double pdfMs = pdf.nsecsElapsed() / 1e6;
    if (arquivo.isEmpty())
        std::fprintf(stderr, "  the PDF was not written\n");
    QDir(pasta).removeRecursively();

    std::printf("  item median %.2f ms; list median %.2f ms\n", percentil(itens, 0.5), percentil(lista, 0.5));
    std::printf("item_p95_ms %.2f\n", percentil(itens, 0.95));
    std::printf("finish_ms %.1f\n", finalizar);
    std::printf("list_p95_ms %.2f\n", percentil(lista, 0.95));
    std::printf("pdf_ms %.1f\n", pdfMs);
    return 0;
}
