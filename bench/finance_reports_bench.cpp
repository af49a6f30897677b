// The financial and fiscal report forms' prints on a loaded database, embedded, local disk.
//   finance_reports_bench [fraction] [folder]
// Two companies; 300,000 receivables and 300,000 payables over three years (2024 to 2026; a
// tenth without DOC, some with SITUACAO null), 1,000,000 cash-book rows, 100,000 products, a
// year (2026) of 400,000 NFC-e with 1,600,000 items, 20,000 NF-e (entries and exits) and
// 10,000 fiscal purchases, times the fraction.
// Figures for December 2026 (medians of 3, each the print's query and its filled template):
//   receber_ms  receivables by due date (every situation and company);   pagar_ms  the same payables;
//   balanco_ms  the balance;   plano_ms  the chart of accounts, summary, the whole year;
//   estoque_fiscal_ms  the fiscal stock summary over all time;
//   cst_ms  value by CST/CSOSN;   cfop_ms  sales by CFOP/CSOSN/CST (company 1 logged in).
// With a folder it writes there RelReceber.pdf ("Vencimento", December 2026, every situation
// and company), RelBalancoFi.pdf (the balance above), RelCsosn_Cst.pdf and RelCFOP_CST_CSOSN.pdf
// (December 2026, company 1), checks their TOTAL lines against independent queries, and leaves bench.fdb, a copy of the database.
// The exit code is 0 only when every figure was measured and every check passed.
// FINANCE_REPORTS_BANCO=<bench.fdb of an earlier run> measures on a copy of that database instead
// of loading one (the fraction then only names the run).

#include "bench/Carga.h"
#include "bench/Conferencia.h"
#include "base/log/Log.h"
#include "finance/Resumos.h"
#include "reports/forms/RelatoriosFinanceiros.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <functional>

using carga::insercao;
using carga::mediana;
using carga::soma;
using carga::laco;
using carga::n;
using carga::v;
using namespace relatorios;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const QString pasta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int titulos = std::max(3000, int(300000 * fracao)), caixas = std::max(10000, int(1000000 * fracao));
    const int produtos = std::max(1000, int(100000 * fracao)), nfces = std::max(4000, int(400000 * fracao));
    const int notas = std::max(200, int(20000 * fracao)), compras = std::max(100, int(10000 * fracao));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("finance_reports_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("finance_reports_bench"));
    // FINANCE_REPORTS_BANCO=<file>: a copy of a database an earlier run left (its bench.fdb) in
    // place of the load, to measure again without loading.
    if (!carga::bancoAnterior(banco, "FINANCE_REPORTS_BANCO")) {
        auto c = carga::conexaoDeCarga(banco);
        QElapsedTimer carga;
        carga.start();
        laco(*c, 1, 2, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", ":I"), v("FANTASIA", "'LOJA ' || :I")}));
        laco(*c, 1, 2000, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'PESSOA ' || :I"), v("FANTASIA", "'P' || :I")}));
        // Accounts: 1-6 cash and banks ('X', 'B', 'C'), 7-8 drawers ('S').
        laco(*c, 1, 8, insercao(*c, QStringLiteral("CONTAS"), {v("CODIGO", ":I"), v("DESCRICAO", "'CONTA ' || :I"),
                                                               v("TIPO", "IIF(:I > 6, 'S', IIF(MOD(:I, 3) = 0, 'X', IIF(MOD(:I, 3) = 1, 'B', 'C')))")}));
        laco(*c, 5000, 5059, insercao(*c, QStringLiteral("PLANO"), {v("CODIGO", ":I"), v("DESCRICAO", "'PLANO ' || :I"), v("CONTA_COMPLETA", "'1.' || :I")}));
        // Receivables and payables: three years; a tenth without DOC, a twentieth with SITUACAO
        // null, a third settled ('T').
        const QString data3 = QStringLiteral("DATE '2024-01-01' + MOD(:I * 7, 1096)");
        const QString situacao = QStringLiteral("IIF(MOD(:I, 20) = 7, NULL, IIF(MOD(:I, 3) = 0, 'T', 'A'))");
        laco(*c, 1, titulos,
             insercao(*c, QStringLiteral("CRECEBER"),
                      {v("CODIGO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("FKCLIENTE", "1 + MOD(:I, 2000)"),
                       v("DOC", "IIF(MOD(:I, 10) = 0, NULL, 'R' || :I)"), v("DATA", data3), v("DTVENCIMENTO", data3 + QStringLiteral(" + 30")),
                       v("DATA_RECEBIMENTO", "IIF(MOD(:I, 3) = 0, " + data3 + " + 35, NULL)"), v("VALOR", "100 + MOD(:I, 400) + 0.25"),
                       v("JUROS", "MOD(:I, 5)"), v("DESCONTO", "MOD(:I, 3)"), v("VRECEBIDO", "IIF(MOD(:I, 3) = 0, 100 + MOD(:I, 400), 0)"),
                       v("VL_RESTANTE", "IIF(MOD(:I, 3) = 0, 0, 100 + MOD(:I, 400) + 0.25)"), v("SITUACAO", situacao),
                       v("TIPO", "IIF(MOD(:I, 5) = 0, 'R', 'N')"), v("HISTORICO", "'TITULO ' || :I")}));
        laco(*c, 1, titulos,
             insercao(*c, QStringLiteral("CPAGAR"),
                      {v("CODIGO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("FKFORNECE", "1 + MOD(:I, 2000)"),
                       v("DOC", "IIF(MOD(:I, 10) = 0, NULL, 'P' || :I)"), v("DATA", data3), v("DTVENCIMENTO", data3 + QStringLiteral(" + 30")),
                       v("DATA_PAGAMENTO", "IIF(MOD(:I, 3) = 0, " + data3 + " + 35, NULL)"), v("VALOR", "80 + MOD(:I, 300) + 0.5"),
                       v("JUROS", "MOD(:I, 4)"), v("DESCONTO", "MOD(:I, 2)"), v("VLPAGO", "IIF(MOD(:I, 3) = 0, 80 + MOD(:I, 300), 0)"),
                       v("VL_RESTANTE", "IIF(MOD(:I, 3) = 0, 0, 80 + MOD(:I, 300) + 0.5)"), v("SITUACAO", situacao),
                       v("HISTORICO", "'CONTA ' || :I")}));
        laco(*c, 1, caixas,
             insercao(*c, QStringLiteral("CAIXA"),
                      {v("CODIGO", ":I"), v("EMISSAO", "DATE '2024-01-01' + MOD(:I * 13, 1096)"), v("EMPRESA", "1 + MOD(:I, 2)"),
                       v("FKCONTA", "1 + MOD(:I, 8)"), v("FKPLANO", "5000 + MOD(:I, 60)"), v("HISTORICO", "'MOVIMENTO ' || :I"), v("DOC", "'C' || :I"),
                       v("ENTRADA", "IIF(MOD(:I, 3) = 0, NULL, 50 + MOD(:I, 7))"), v("SAIDA", "IIF(MOD(:I, 3) = 0, 20 + MOD(:I, 5), NULL)"),
                       v("ECARTAO", "IIF(MOD(:I, 4) = 0, 'C', IIF(MOD(:I, 4) = 1, 'D', 'N'))")}));
        laco(*c, 1, produtos,
             insercao(*c, QStringLiteral("PRODUTO"), {v("CODIGO", ":I"), v("DESCRICAO", "'PRODUTO ' || :I"), v("EMPRESA", "1 + MOD(:I, 2)"),
                                                      v("CSOSN", "IIF(MOD(:I, 2) = 0, '102', '500')"), v("TRIBUTACAO_MONOFASICA", "IIF(MOD(:I, 9) = 0, 'S', 'N')")}));
        // NFC-e: 2026, four items each; a fiftieth cancelled, a hundredth denied.
        laco(*c, 1, nfces,
             insercao(*c, QStringLiteral("NFCE_MASTER"),
                      {v("CODIGO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("NUMERO", ":I"), v("SERIE", "'1'"), v("MODELO", "'65'"),
                       v("SITUACAO", "IIF(MOD(:I, 50) = 0, 'C', IIF(MOD(:I, 100) = 1, 'D', 'T'))"), v("DATA_EMISSAO", "DATE '2026-01-01' + MOD(:I, 365)"),
                       v("TOTAL", "40"), v("CHAVE", "'4126' || LPAD(:I, 40, '0')")}));
        laco(*c, 1, nfces * 4,
             insercao(*c, QStringLiteral("NFCE_DETALHE"),
                      {v("CODIGO", ":I"), v("FKVENDA", "(:I - 1) / 4 + 1"), v("ITEM", "MOD(:I - 1, 4) + 1"),
                       v("ID_PRODUTO", "MOD(:I * 7919, " + n(produtos) + ") + 1"), v("QTD", "1 + MOD(:I, 3)"), v("TOTAL", "(1 + MOD(:I, 3)) * 3.33"),
                       v("CFOP", "IIF(MOD(:I, 5) = 0, '5405', '5102')"), v("CSOSN", "IIF(MOD(:I, 5) = 0, '500', '102')"),
                       v("CST", "IIF(MOD(:I, 7) = 0, '060', NULL)"), v("BLOQUEADO", "IIF(MOD(:I, 97) = 0, 'S', NULL)")}));
        // NF-e: entries (CFOP 1102) and exits (5102), two items each; a tenth cancelled.
        laco(*c, 1, notas,
             insercao(*c, QStringLiteral("NFE_MASTER"),
                      {v("CODIGO", ":I"), v("NUMERO", ":I"), v("FKEMPRESA", "1 + MOD(:I, 2)"), v("ID_EMITENTE", "1 + MOD(:I, 2)"),
                       v("SITUACAO", "IIF(MOD(:I, 10) = 0, '4', '2')"), v("DATA_EMISSAO", "DATE '2026-01-01' + MOD(:I, 365)"),
                       v("MOVIMENTO", "IIF(MOD(:I, 3) = 0, 'E', 'S')"), v("FINALIDADE", "'0'"), v("TOTAL", "100"), v("CHAVE", "'4126' || LPAD(:I, 40, '1')")}));
        laco(*c, 1, notas * 2,
             insercao(*c, QStringLiteral("NFE_DETALHE"),
                      {v("CODIGO", ":I"), v("FKNFE", "(:I - 1) / 2 + 1"), v("ITEM", "MOD(:I - 1, 2) + 1"),
                       v("ID_PRODUTO", "MOD(:I * 104729, " + n(produtos) + ") + 1"), v("QTD", "1 + MOD(:I, 4)"), v("PRECO", "50"), v("TOTAL", "50"),
                       v("VL_OPERACAO", "50"), v("CFOP", "IIF(MOD((:I - 1) / 2 + 1, 3) = 0, '1102', '5102')"), v("CST", "'000'"),
                       v("CSOSN", "IIF(MOD(:I, 2) = 0, '102', '900')")}));
        laco(*c, 1, compras,
             insercao(*c, QStringLiteral("COMPRA"), {v("ID", ":I"), v("STATUS", "'F'"), v("EHFISCAL", "'S'"), v("EMPRESA", "1 + MOD(:I, 2)"),
                                                     v("FORNECEDOR", "1 + MOD(:I, 2000)"), v("NR_NOTA", ":I"), v("DTENTRADA", "DATE '2026-01-01' + MOD(:I, 365)"),
                                                     v("DTEMISSAO", "DATE '2026-01-01' + MOD(:I, 365)"), v("TOTAL", "500"),
                                                     v("CHAVE", "'4126' || LPAD(:I, 40, '2')")}));
        laco(*c, 1, compras * 5,
             insercao(*c, QStringLiteral("COMPRA_ITENS"),
                      {v("ID", ":I"), v("FK_COMPRA", "(:I - 1) / 5 + 1"), v("ITEM", "MOD(:I - 1, 5) + 1"), v("FK_PRODUTO", "MOD(:I * 31, " + n(produtos) + ") + 1"),
                       v("QTD", "10"), v("E_MEDIO", "10"), v("VL_UNITARIO", "10"), v("VL_ITEM", "100"), v("TOTAL", "100"), v("CFOP", "'1102'"),
                       v("CST_ICM", "IIF(MOD(:I, 2) = 0, '000', '060')")}));
        laco(*c, 1, std::max(100, compras),
             insercao(*c, QStringLiteral("ACERTA_ESTOQUE"), {v("CODIGO", ":I"), v("FKPRODUTO", "MOD(:I * 17, " + n(produtos) + ") + 1"),
                                                             v("E_S", "IIF(MOD(:I, 2) = 0, 'E', 'S')"), v("QTD_F", "1 + MOD(:I, 5)"),
                                                             v("DATA", "DATE '2026-01-01' + MOD(:I, 365)")}));
        carga::estatisticas(*c, {QStringLiteral("CRECEBER"), QStringLiteral("CPAGAR"), QStringLiteral("CAIXA"), QStringLiteral("PRODUTO"),
                                 QStringLiteral("NFCE_MASTER"), QStringLiteral("NFCE_DETALHE"), QStringLiteral("NFE_MASTER"), QStringLiteral("NFE_DETALHE"),
                                 QStringLiteral("COMPRA"), QStringLiteral("COMPRA_ITENS"), QStringLiteral("ACERTA_ESTOQUE")});
        std::printf("carga_s %.1f (%d receivables and payables, %d cash rows, %d NFC-e, %d NF-e, %d purchases)\n", carga.elapsed() / 1000.0, titulos,
                    caixas, nfces, notas, compras);
        carga::fimDaCarga(banco, *c);
    }
    db::ConnectionParams params = banco.params();
    params.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 4096");
    db::Connection con;
    con.open(params);
    // The load goes in through the cash book's triggers one row at a time, one summary row each
    // (and a copy of an earlier run's database may hold them unfolded too): the balance's first
    // reading would fold them, here they are folded once before measuring.
    {
        QElapsedTimer r;
        r.start();
        for (int empresa : {1, 2})
            financeiro::CompactarResumoCaixa(con, empresa);
        std::printf("resumo_ms %lld (cash summary folded before measuring)\n", static_cast<long long>(r.elapsed()));
    }
    const TContexto ctx{con, 1, QStringLiteral(VAREJO_RELATORIOS)};
    const QDate d1(2026, 12, 1), d2(2026, 12, 31);
    TPeriodo dezembro;
    dezembro.informado = true;
    dezembro.inicio = d1;
    dezembro.fim = d2;
    bool ok = true;
    try {
        TParContas receber;
        receber.periodo = 2;
        receber.inicio = d1;
        receber.fim = d2;
        TParContas pagar = receber;
        pagar.lado = TLadoConta::Pagar;
        carga::linha("receber_ms", mediana([&] { (void)ImprimirContas(ctx, receber); }), 300);
        carga::linha("pagar_ms", mediana([&] { (void)ImprimirContas(ctx, pagar); }), 300);
        TParBalanco balanco{{0, QStringLiteral("<todas as empresas>")}, d1, d2};
        carga::linha("balanco_ms", mediana([&] { (void)ImprimirBalanco(ctx, balanco); }), 500);
        TParPlano plano;
        plano.periodo.informado = true;
        plano.periodo.inicio = QDate(2026, 1, 1);
        plano.periodo.fim = QDate(2026, 12, 31);
        carga::linha("plano_ms", mediana([&] { (void)ImprimirPlano(ctx, plano); }), 800);
        TParEstoqueFiscal estoque;
        carga::linha("estoque_fiscal_ms", mediana([&] { (void)ImprimirEstoqueFiscal(ctx, estoque); }), 3000);
        carga::linha("cst_ms", mediana([&] { (void)ImprimirCsosnCst(ctx, d1, d2); }), 800);
        carga::linha("cfop_ms", mediana([&] { (void)ImprimirCfop(ctx, dezembro); }), 500);
        if (!pasta.isEmpty()) {
            QDir().mkpath(pasta);
            const QString pdfReceber = QDir(pasta).filePath(QStringLiteral("RelReceber.pdf"));
            const QString pdfCst = QDir(pasta).filePath(QStringLiteral("RelCsosn_Cst.pdf"));
            const QString pdfCfop = QDir(pasta).filePath(QStringLiteral("RelCFOP_CST_CSOSN.pdf"));
            const QString pdfBalanco = QDir(pasta).filePath(QStringLiteral("RelBalancoFi.pdf"));
            ImprimirContas(ctx, receber).gerarPdf(pdfReceber);
            ImprimirBalanco(ctx, balanco).gerarPdf(pdfBalanco);
            ImprimirCsosnCst(ctx, d1, d2).gerarPdf(pdfCst);
            ImprimirCfop(ctx, dezembro).gerarPdf(pdfCfop);
            // The sums an independent statement finds, straight from the tables.
            const QString venc = QStringLiteral(" FROM CRECEBER WHERE DTVENCIMENTO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31'");
            ok &= conferencia::totalNoPdf(QStringLiteral("RelReceber"), pdfReceber,
                                          {soma(con, QStringLiteral("SELECT SUM(VALOR)") + venc), soma(con, QStringLiteral("SELECT SUM(JUROS)") + venc),
                                           soma(con, QStringLiteral("SELECT SUM(DESCONTO)") + venc), soma(con, QStringLiteral("SELECT SUM(VRECEBIDO)") + venc),
                                           soma(con, QStringLiteral("SELECT SUM(VL_RESTANTE)") + venc)});
            // The balance: each cash or bank account's rows up to the end date, a positive
            // balance as an entry and a negative one as an exit, and the open titles due in the
            // month.
            const QString saldos = QStringLiteral(
                "SELECT SUM(IIF(S %1 0, S, 0)) FROM (SELECT SUM(COALESCE(CX.ENTRADA, 0) - COALESCE(CX.SAIDA, 0)) S FROM CAIXA CX "
                "JOIN CONTAS CO ON CO.CODIGO = CX.FKCONTA WHERE COALESCE(CO.TIPO, '') <> 'S' AND CX.EMISSAO <= DATE '2026-12-31' GROUP BY CX.FKCONTA)");
            const QString abertos = QStringLiteral(" WHERE COALESCE(SITUACAO, 'A') <> 'T' AND DTVENCIMENTO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31'");
            ok &= conferencia::totalNoPdf(QStringLiteral("RelBalancoFi"), pdfBalanco,
                                          {soma(con, saldos.arg(QStringLiteral(">"))) + soma(con, QStringLiteral("SELECT SUM(VL_RESTANTE) FROM CRECEBER") + abertos),
                                           soma(con, saldos.arg(QStringLiteral("<"))) + soma(con, QStringLiteral("SELECT SUM(VL_RESTANTE) FROM CPAGAR") + abertos)});
            // Value by CST/CSOSN: exits are the company's authorised receipts and exit invoices;
            // entries its entry invoices and finished purchases.
            const QString saidaNfce = QStringLiteral(
                "SELECT SUM(D.TOTAL) FROM NFCE_DETALHE D WHERE EXISTS(SELECT 1 FROM NFCE_MASTER M WHERE M.CODIGO = D.FKVENDA AND M.SITUACAO = 'T' "
                "AND M.FKEMPRESA = 1 AND M.DATA_EMISSAO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31')");
            const QString nfePorCfop = QStringLiteral(
                "SELECT SUM(D.TOTAL) FROM NFE_DETALHE D WHERE D.CFOP STARTING WITH '%1' AND EXISTS(SELECT 1 FROM NFE_MASTER M WHERE M.CODIGO = D.FKNFE "
                "AND M.SITUACAO = '2' AND M.FKEMPRESA = 1 AND M.DATA_EMISSAO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31')");
            const db::Decimal entradaCompra = soma(con, QStringLiteral(
                "SELECT SUM(I.TOTAL) FROM COMPRA_ITENS I WHERE EXISTS(SELECT 1 FROM COMPRA C WHERE C.ID = I.FK_COMPRA AND C.STATUS = 'F' "
                "AND C.EMPRESA = 1 AND C.DTENTRADA BETWEEN DATE '2026-12-01' AND DATE '2026-12-31')"));
            ok &= conferencia::totalNoPdf(QStringLiteral("RelCsosn_Cst"), pdfCst,
                                          {soma(con, nfePorCfop.arg(1)) + entradaCompra, soma(con, saidaNfce) + soma(con, nfePorCfop.arg(5))});
            // Each item adds its value to one CFOP, one CSOSN and one CST row.
            const QString vlNfe = QStringLiteral(
                "SELECT SUM(D.VL_OPERACAO) FROM NFE_DETALHE D WHERE EXISTS(SELECT 1 FROM NFE_MASTER M WHERE M.CODIGO = D.FKNFE "
                "AND M.SITUACAO = '2' AND M.FKEMPRESA = 1 AND M.DATA_EMISSAO BETWEEN DATE '2026-12-01' AND DATE '2026-12-31')");
            const db::Decimal cfop = (soma(con, saidaNfce) + soma(con, vlNfe)) * db::Decimal::fromInt(3);
            ok &= conferencia::totalNoPdf(QStringLiteral("RelCFOP_CST_CSOSN"), pdfCfop, {cfop});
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
