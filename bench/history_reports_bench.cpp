// The history reports in HTML, the action log and the issued fiscal documents on a loaded
// database, embedded, local disk.
//   history_reports_bench [fraction] [folder]
// Two companies; a year (2026) of 300,000 finished sales with 1,200,000 items plus 3,000 open,
// held and cancelled ones; 20,000 NF-e (a tenth from sales, some with FKVENDA 0, some
// cancelled, some return and entry invoices, GERA_ES empty as the editor leaves it); 10,000
// purchases with 100,000 items; 1,000,000 cash-book rows over three years (drawer accounts and
// rows without account among them); 100,000 products (a tenth without valid NCM, services
// among them); 500,000 action-log rows; 400,000 NFC-e; times the fraction.
// Figures for December 2026 (medians of 3; the HTML reports include writing their file):
//   historico_ms  `vtipo` 4 summary, every pick on "all";   historico_detalhe_ms  one customer's year, detailed;
//   compras_ms  purchases summary by entry date;   livro_caixa_ms  the cash book of company 1;
//   ncm_ms  products sold by NCM (company 1);   log_ms  the action log of a month with one screen picked;
//   dfe_ms  the issued documents' two lists and totals of company 1.
// With a folder it copies there historico_vendas.html, livro_caixa.html and produtos_ncm.html,
// checks their rows and TOTAL lines against independent queries, and leaves bench.fdb, a copy
// of the database. The exit code is 0 only when every figure was measured and every check passed.
// HISTORY_REPORTS_BANCO=<bench.fdb of an earlier run> measures on a copy of that database instead
// of loading one.

#include "bench/Carga.h"
#include "bench/Conferencia.h"
#include "base/log/Log.h"
#include "core/reports/RelatorioHtml.h"
#include "reports/forms/RelatoriosHistoricos.h"
#include "tests/support/BancoTeste.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <functional>

using carga::insercao;
using carga::mediana;
using carga::soma;
using carga::laco;
using carga::n;
using carga::v;
using namespace relatorios;

namespace {

int contar(db::Connection &c, const QString &sql)
{
    const int r = c.scalar(sql).toInt();
    c.commit();
    return r;
}

// The report's page written to the program's html folder; the file's path.
QString gravar(TRelatorioHtml &r)
{
    return r.GerarArquivo();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const QString pasta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int vendas = std::max(3000, int(300000 * fracao)), outras = std::max(100, int(3000 * fracao));
    const int notas = std::max(200, int(20000 * fracao)), compras = std::max(100, int(10000 * fracao));
    const int caixas = std::max(10000, int(1000000 * fracao)), produtos = std::max(1000, int(100000 * fracao));
    const int logs = std::max(5000, int(500000 * fracao)), nfces = std::max(4000, int(400000 * fracao));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("history_reports_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("history_reports_bench"));
    // HISTORY_REPORTS_BANCO=<file>: a copy of a database an earlier run left in place of the load.
    if (!carga::bancoAnterior(banco, "HISTORY_REPORTS_BANCO")) {
        auto c = carga::conexaoDeCarga(banco);
        QElapsedTimer carga;
        carga.start();
        laco(*c, 1, 2, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", ":I"), v("FANTASIA", "'LOJA ' || :I"), v("OCULTAR_SALDO_ANTERIOR", "'N'")}));
        laco(*c, 1, 20, insercao(*c, QStringLiteral("USUARIOS"), {v("CODIGO", ":I"), v("LOGIN", "'USUARIO' || :I")}));
        laco(*c, 1, 2000, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'PESSOA ' || :I"), v("FANTASIA", "'P' || :I"),
                                                                  v("CLI", "'S'"), v("FORN", "IIF(MOD(:I, 10) = 0, 'S', 'N')")}));
        laco(*c, 1, 30, insercao(*c, QStringLiteral("VENDEDORES"), {v("CODIGO", ":I"), v("NOME", "'VENDEDOR ' || :I")}));
        // A tenth without a valid NCM (blank or short), every twentieth a service without NCM.
        laco(*c, 1, produtos,
             insercao(*c, QStringLiteral("PRODUTO"),
                      {v("CODIGO", ":I"), v("DESCRICAO", "'PRODUTO ' || :I"), v("EMPRESA", "1 + MOD(:I, 2)"), v("UNIDADE", "'UN'"),
                       v("SERVICO", "IIF(MOD(:I, 20) = 5, 'S', 'N')"),
                       v("NCM", "IIF(MOD(:I, 20) = 5, '', IIF(MOD(:I, 10) = 3, '', IIF(MOD(:I, 10) = 7, '1234', IIF(MOD(:I, 2) = 0, '8517.70.00', '85177000'))))")}));
        // Sales: the last `outras` open, held or cancelled.
        const int total = vendas + outras;
        laco(*c, 1, total,
             insercao(*c, QStringLiteral("VENDAS_MASTER"),
                      {v("CODIGO", ":I"), v("DATA_EMISSAO", "DATE '2026-01-01' + MOD(:I, 365)"), v("FKEMPRESA", "1 + MOD(:I, 2)"),
                       v("ID_CLIENTE", "1 + MOD(:I, 2000)"), v("FK_VENDEDOR", "MOD(:I, 30) + 1"), v("SUBTOTAL", "41"), v("DESCONTO", "1.5"),
                       v("ACRESCIMO", "0.5"), v("TOTAL", "40"),
                       v("SITUACAO", QStringLiteral("IIF(:I > %1, IIF(MOD(:I, 3) = 0, 'X', IIF(MOD(:I, 3) = 1, 'G', 'C')), 'F')").arg(vendas))}));
        laco(*c, 1, total * 4,
             insercao(*c, QStringLiteral("VENDAS_DETALHE"),
                      {v("CODIGO", ":I"), v("FKVENDA", "(:I - 1) / 4 + 1"), v("ITEM", "MOD(:I - 1, 4) + 1"),
                       v("ID_PRODUTO", QStringLiteral("MOD(:I * 7919, %1) + 1").arg(produtos)), v("QTD", "1 + MOD(:I, 3)"), v("PRECO", "10"),
                       v("VALOR_ITEM", "(1 + MOD(:I, 3)) * 10"), v("VDESCONTO", "0"), v("TOTAL", "(1 + MOD(:I, 3)) * 10")}));
        // Invoices: a tenth from sales, a twentieth with FKVENDA 0, a twelfth cancelled, entries
        // every seventeenth, returns every thirteenth; GERA_ES left empty.
        laco(*c, 1, notas,
             insercao(*c, QStringLiteral("NFE_MASTER"),
                      {v("CODIGO", ":I"), v("NUMERO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("ID_EMITENTE", "1 + MOD(:I, 2)"),
                       v("SITUACAO", "IIF(MOD(:I, 12) = 0, '4', '2')"), v("DATA_EMISSAO", "DATE '2026-01-01' + MOD(:I, 365)"),
                       v("ID_CLIENTE", "1 + MOD(:I, 2000)"), v("FK_VENDEDOR", "MOD(:I, 30) + 1"),
                       v("FKVENDA", "IIF(MOD(:I, 10) = 0, :I, IIF(MOD(:I, 20) = 1, 0, NULL))"), v("MOVIMENTO", "IIF(MOD(:I, 17) = 0, 'E', 'S')"),
                       v("FINALIDADE", "IIF(MOD(:I, 13) = 0, '3', IIF(MOD(:I, 2) = 0, '', '0'))"), v("SUBTOTAL", "100"), v("DESCONTO", "0"),
                       v("FRETE", "2.5"), v("TOTAL", "102.5"), v("CHAVE", "'4126' || LPAD(:I, 40, '1')")}));
        laco(*c, 1, notas * 2,
             insercao(*c, QStringLiteral("NFE_DETALHE"),
                      {v("CODIGO", ":I"), v("FKNFE", "(:I - 1) / 2 + 1"), v("ITEM", "MOD(:I - 1, 2) + 1"),
                       v("ID_PRODUTO", QStringLiteral("MOD(:I * 104729, %1) + 1").arg(produtos)), v("QTD", "1"), v("PRECO", "50"), v("TOTAL", "50"),
                       v("DESCONTO", "0")}));
        laco(*c, 1, compras,
             insercao(*c, QStringLiteral("COMPRA"), {v("ID", ":I"), v("STATUS", "IIF(MOD(:I, 25) = 0, 'A', 'F')"), v("EMPRESA", "1 + MOD(:I, 2)"),
                                                     v("FORNECEDOR", "10 * (1 + MOD(:I, 200))"), v("NR_NOTA", ":I"), v("MODELO", "'55'"), v("SERIE", "'1'"),
                                                     v("DTEMISSAO", "DATE '2026-01-01' + MOD(:I, 365)"), v("DTENTRADA", "DATE '2026-01-03' + MOD(:I, 365)"),
                                                     v("SUBTOTAL", "1000"), v("DESCONTO", "10.25"), v("TOTAL", "989.75")}));
        laco(*c, 1, compras * 10,
             insercao(*c, QStringLiteral("COMPRA_ITENS"),
                      {v("ID", ":I"), v("FK_COMPRA", "(:I - 1) / 10 + 1"), v("ITEM", "MOD(:I - 1, 10) + 1"),
                       v("FK_PRODUTO", QStringLiteral("MOD(:I * 31, %1) + 1").arg(produtos)), v("QTD", "10"), v("VL_UNITARIO", "10"), v("VL_ITEM", "100"),
                       v("TOTAL", "100"), v("CFOP", "'1102'"), v("CST_ICM", "'000'")}));
        // Cash book: accounts 1-6 ordinary, 7-8 drawers ('S'); every fiftieth row without account.
        laco(*c, 1, 8, insercao(*c, QStringLiteral("CONTAS"), {v("CODIGO", ":I"), v("DESCRICAO", "'CONTA ' || :I"), v("TIPO", "IIF(:I > 6, 'S', 'B')")}));
        laco(*c, 5000, 5059, insercao(*c, QStringLiteral("PLANO"), {v("CODIGO", ":I"), v("DESCRICAO", "'PLANO ' || :I")}));
        laco(*c, 1, caixas,
             insercao(*c, QStringLiteral("CAIXA"),
                      {v("CODIGO", ":I"), v("EMISSAO", "DATE '2024-01-01' + MOD(:I * 13, 1096)"), v("EMPRESA", "1 + MOD(:I, 2)"),
                       v("FKCONTA", "IIF(MOD(:I, 50) = 0, NULL, 1 + MOD(:I, 8))"), v("FKPLANO", "5000 + MOD(:I, 60)"), v("HISTORICO", "'MOVIMENTO ' || :I"),
                       v("DOC", "'C' || :I"), v("ENTRADA", "IIF(MOD(:I, 3) = 0, NULL, 50 + MOD(:I, 7) + 0.25)"),
                       v("SAIDA", "IIF(MOD(:I, 3) = 0, 20 + MOD(:I, 5), NULL)")}));
        laco(*c, 1, logs,
             insercao(*c, QStringLiteral("LOG_MASTER"),
                      {v("CODIGO", ":I"), v("DATA", "DATE '2026-01-01' + MOD(:I, 365)"), v("HORA", "TIME '08:00:00' + MOD(:I, 36000)"),
                       v("FK_USUARIO", "1 + MOD(:I, 20)"), v("FK_EMPRESA", "1 + MOD(:I, 2)"),
                       v("TELA", "DECODE(MOD(:I, 10), 0, 'PRODUTOS', 1, 'CLIENTES', 2, 'VENDAS', 3, 'COMPRAS', 4, 'CAIXA', 5, 'NFE', 6, 'NFCE', "
                                 "7, 'USUARIOS', 8, 'ESTOQUE', 'FINANCEIRO')"),
                       v("OPERACAO", "IIF(MOD(:I, 3) = 0, 'INCLUSAO', IIF(MOD(:I, 3) = 1, 'ALTERACAO', 'EXCLUSAO'))"), v("REGISTRO", "'REG ' || MOD(:I, 5000)")}));
        laco(*c, 1, nfces,
             insercao(*c, QStringLiteral("NFCE_MASTER"),
                      {v("CODIGO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("NUMERO", ":I"), v("SERIE", "'1'"), v("MODELO", "IIF(MOD(:I, 40) = 3, '59', '65')"),
                       v("SITUACAO", "IIF(MOD(:I, 50) = 0, 'C', IIF(MOD(:I, 100) = 1, 'D', 'T'))"), v("DATA_EMISSAO", "DATE '2026-01-01' + MOD(:I, 365)"),
                       v("TOTAL", "40.0033"), v("CHAVE", "'4126' || LPAD(:I, 40, '0')")}));
        carga::estatisticas(*c, {QStringLiteral("VENDAS_MASTER"), QStringLiteral("VENDAS_DETALHE"), QStringLiteral("NFE_MASTER"), QStringLiteral("NFE_DETALHE"),
                                 QStringLiteral("COMPRA"), QStringLiteral("COMPRA_ITENS"), QStringLiteral("CAIXA"), QStringLiteral("PRODUTO"),
                                 QStringLiteral("LOG_MASTER"), QStringLiteral("NFCE_MASTER")});
        std::printf("carga_s %.1f (%d sales, %d NF-e, %d purchases, %d cash rows, %d log rows, %d NFC-e)\n", carga.elapsed() / 1000.0, total, notas,
                    compras, caixas, logs, nfces);
        carga::fimDaCarga(banco, *c);
    }
    db::ConnectionParams params = banco.params();
    params.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 4096");
    db::Connection con;
    con.open(params);
    const QDate d1(2026, 12, 1), d2(2026, 12, 31);
    TPeriodo dezembro;
    dezembro.informado = true;
    dezembro.inicio = d1;
    dezembro.fim = d2;
    bool ok = true;
    try {
        TParHistoricoDocs historico;
        historico.vtipo = QStringLiteral("4");
        historico.periodo = dezembro;
        QString arqHistorico;
        carga::linha("historico_ms", mediana([&] { arqHistorico = gravar(*MontarHistorico(con, historico)); }), 800);
        TParHistoricoDocs cliente;
        cliente.vtipo = QStringLiteral("1");
        cliente.cliente = {7, QStringLiteral("PESSOA 7")};
        cliente.detalhado = true;
        cliente.periodo.informado = true;
        cliente.periodo.inicio = QDate(2026, 1, 1);
        cliente.periodo.fim = d2;
        carga::linha("historico_detalhe_ms", mediana([&] { (void)gravar(*MontarHistorico(con, cliente)); }), 500);
        TParHistoricoDocs comprasPar;
        comprasPar.vtipo = QStringLiteral("3");
        comprasPar.ordem = 1;
        comprasPar.periodo = dezembro;
        carga::linha("compras_ms", mediana([&] { (void)gravar(*MontarHistorico(con, comprasPar)); }), 300);
        TParLivroCaixa livro;
        livro.empresa = {1, QStringLiteral("LOJA 1")};
        livro.periodo = dezembro;
        QString arqLivro;
        TSaldosLivroCaixa saldos;
        carga::linha("livro_caixa_ms", mediana([&] { arqLivro = gravar(*MontarLivroCaixa(con, livro, &saldos)); }), 500);
        TParNcm ncm;
        ncm.inicio = d1;
        ncm.fim = d2;
        ncm.empresa = 1;
        QString arqNcm;
        carga::linha("ncm_ms", mediana([&] { arqNcm = gravar(*MontarProdutosNcm(con, ncm)); }), 500);
        TFiltroLog log;
        log.tela = QStringLiteral("VENDAS");
        log.inicio = QDate(2026, 11, 1);
        log.fim = QDate(2026, 11, 30);
        int linhasLog = 0;
        carga::linha("log_ms", mediana([&] { linhasLog = ListarLog(con, log).linhas(); }), 150);
        int docs = 0;
        carga::linha("dfe_ms", mediana([&] {
                         const TDocumentosEmitidos d = DocumentosEmitidos(con, 1, d1, d2);
                         docs = d.nfce.linhas() + d.nfe.linhas();
                     }),
                     300);
        std::printf("(log %d rows, documents %d rows)\n", linhasLog, docs);
        if (!pasta.isEmpty()) {
            QDir().mkpath(pasta);
            const QString hv = QDir(pasta).filePath(QStringLiteral("historico_vendas.html"));
            const QString lc = QDir(pasta).filePath(QStringLiteral("livro_caixa.html"));
            const QString pn = QDir(pasta).filePath(QStringLiteral("produtos_ncm.html"));
            for (const auto &[de, para] : {std::pair{arqHistorico, hv}, std::pair{arqLivro, lc}, std::pair{arqNcm, pn}}) {
                QFile::remove(para);
                QFile::copy(de, para);
            }
            // The sales history: finished sales and listed invoices of December, straight from the tables.
            const QString vendasDez = QStringLiteral(" FROM VENDAS_MASTER WHERE SITUACAO = 'F' AND DATA_EMISSAO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31'");
            const QString notasDez = QStringLiteral(
                " FROM NFE_MASTER WHERE SITUACAO = '2' AND COALESCE(FKVENDA, 0) = 0 AND MOVIMENTO = 'S' "
                "AND COALESCE(NULLIF(TRIM(FINALIDADE), ''), '0') <> '3' AND DATA_EMISSAO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31'");
            ok &= conferencia::conferirHtml(
                QStringLiteral("historico_vendas"), hv, contar(con, QStringLiteral("SELECT COUNT(*)") + vendasDez) + contar(con, QStringLiteral("SELECT COUNT(*)") + notasDez),
                {soma(con, QStringLiteral("SELECT SUM(SUBTOTAL)") + vendasDez) + soma(con, QStringLiteral("SELECT SUM(SUBTOTAL)") + notasDez),
                 soma(con, QStringLiteral("SELECT SUM(TOTAL)") + vendasDez) + soma(con, QStringLiteral("SELECT SUM(TOTAL)") + notasDez)});
            // The cash book: company 1's December rows outside the drawer accounts.
            const QString caixaDez = QStringLiteral(
                " FROM CAIXA X WHERE X.EMPRESA = 1 AND X.EMISSAO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31' "
                "AND NOT EXISTS(SELECT 1 FROM CONTAS T WHERE T.CODIGO = X.FKCONTA AND T.TIPO = 'S')");
            ok &= conferencia::conferirHtml(QStringLiteral("livro_caixa"), lc, contar(con, QStringLiteral("SELECT COUNT(*)") + caixaDez),
                                            {soma(con, QStringLiteral("SELECT SUM(X.ENTRADA)") + caixaDez), soma(con, QStringLiteral("SELECT SUM(X.SAIDA)") + caixaDez)});
            // Products sold by NCM: one row per product of company 1's finished December sales.
            const QString itensDez = QStringLiteral(
                " FROM VENDAS_DETALHE D WHERE EXISTS(SELECT 1 FROM VENDAS_MASTER M WHERE M.CODIGO = D.FKVENDA AND M.SITUACAO = 'F' AND M.FKEMPRESA = 1 "
                "AND M.DATA_EMISSAO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31')");
            ok &= conferencia::conferirHtml(QStringLiteral("produtos_ncm"), pn, contar(con, QStringLiteral("SELECT COUNT(DISTINCT D.ID_PRODUTO)") + itensDez),
                                            {soma(con, QStringLiteral("SELECT SUM(D.TOTAL)") + itensDez)});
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
