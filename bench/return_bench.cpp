// Finishing sale returns and drafting a return invoice on a loaded database.
//   return_bench [fraction]
// The database holds 50,000 finished sales, 200,000 open receivables and 5,000 finished returns
// (times the fraction, default 1). Figures:
//   finish_p50_ms  finishing a 20-item return (two kits, one damaged item) with the open
//                  instalments abated and the excess as credit, for a customer with 500 open
//                  titles (median of 30); target under 150 ms;
//   invoice_ms     the return NF-e of a 100-item source invoice built and stored (median of 5);
//                  target under 250 ms.

#include "bench/Carga.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "sales/returns/DevolucaoController.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;
using carga::v;
using devolucao::TDestinoFinanceiroDevolucao;
using devolucao::TDevolucaoController;

// Loads a migrated database with bulk inserts whose column values are SQL expressions over the row
// counter :I, then times two operations of the return controller on it. Row codes come from
// arithmetic and are not read back, so inserts into one table must use separate code ranges and
// must link to their parents by matching formulas. The load runs on one connection and is
// committed before the measured code reads it through the connection in dados. The first loop
// times the finishing of returns; the second finishes returns untimed and times only their
// invoices. A result without the expected values ends the run with exit code 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and, like a negative value, is raised to 0.001.
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    // The three floors equal one percent of the full load, so a fraction of 0.001 still gives 500
    // sales and not 50. Sales must stay at least as many as devolucoes, because loaded return n
    // points to sale n.
    const int vendas = std::max(500, int(50000 * fracao));
    const int receber = std::max(2000, int(200000 * fracao));
    const int devolucoes = std::max(50, int(5000 * fracao));
    // Each round uses up one open return, so this count also sets how many sales and returns are
    // prepared below.
    const int rodadas = fracao < 0.1 ? 5 : 30;
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("return_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("return_bench"));
    auto c = banco.conectar();

    QElapsedTimer relogio;
    relogio.start();
    // Company 1 is the FKEMPRESA of the rows loaded below and the idEmpresa given to dados; the
    // three have to agree.
    laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", "1"), v("UF", "'SC'"), v("CRT", "3"), v("NFE_SERIE", "'1'"),
                                                          v("ID_CAIXA_GERAL", "9")}));
    // The row is added only when the migrated database lacks it, which avoids a duplicate code.
    // The range 1202 to 1202 makes a single row with :I = 1202.
    if (c->scalar(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = 1202")).toInt() == 0)
        laco(*c, 1202, 1202, insercao(*c, QStringLiteral("CFOP"), {v("CODIGO", ":I"), v("DESCRICAO", "'DEVOLUCAO DE VENDA'")}));
    // Existing rows are removed first so that company 1 has exactly one parameter row.
    c->execute(QStringLiteral("DELETE FROM VENDAS_PARAMETROS"));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("VENDAS_PARAMETROS"), {v("EMPRESA", "1"), v("CLIENTE_PADRAO", "1")}));
    // Emptied so that codes 1 to 1000 are free for the insert that follows.
    c->execute(QStringLiteral("DELETE FROM PESSOA"));
    // Only customer 500, the one behind the measured returns, gets a document number; the others
    // have an empty one.
    laco(*c, 1, 1000, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'CLIENTE ' || :I"), v("UF", "'SC'"),
                                                              v("CNPJ", "IIF(:I = 500, '52998224725', '')"), v("CLI", "'S'")}));
    // Products 1 and 2 are the kits (COMPOSICAO 'S'); the item formulas below rely on these two
    // codes.
    laco(*c, 1, 2000, insercao(*c, QStringLiteral("PRODUTO"), {v("CODIGO", ":I"), v("DESCRICAO", "'PRODUTO ' || :I"), v("QTD_ATUAL", "1000"),
                                                               v("ESTOQUE_AVARIADO", "0"), v("SERVICO", "'N'"),
                                                               v("COMPOSICAO", "IIF(:I <= 2, 'S', 'N')"), v("NCM", "'22030000'"),
                                                               v("UNIDADE", "'UN'")}));
    // Rows 1 to 3 give kit 1 the components 101 to 103, and rows 4 to 6 give kit 2 the components
    // 104 to 106, two units of each.
    laco(*c, 1, 6, insercao(*c, QStringLiteral("PRODUTO_COMPOSICAO"), {v("FK_PRODUTO", "IIF(:I <= 3, 1, 2)"), v("ID_PRODUTO", "100 + :I"),
                                                                       v("QUANTIDADE", "2")}));
    // Finished sales of four items, sold in cash to customers 2..1000.
    laco(*c, 1, vendas, insercao(*c, QStringLiteral("VENDAS_MASTER"), {v("CODIGO", ":I"), v("SITUACAO", "'F'"), v("FKEMPRESA", "1"),
                                                                       v("ID_CLIENTE", "MOD(:I, 999) + 2"), v("TOTAL", "40"), v("SUBTOTAL", "40"),
                                                                       v("DINHEIRO", "40"), v("TROCO", "0"), v("FK_VENDEDOR", "1"),
                                                                       v("DATA_EMISSAO", "CURRENT_TIMESTAMP")}));
    // Integer division puts four rows in each sale: rows 1 to 4 give (1 + 3) / 4 = 1 up to (4 + 3)
    // / 4 = 1, and row 5 gives 2. Products run from 3 to 1902, which keeps the kits out of these
    // background sales.
    laco(*c, 1, 4 * vendas, insercao(*c, QStringLiteral("VENDAS_DETALHE"), {v("CODIGO", ":I"), v("FKVENDA", "(:I + 3) / 4"), v("ITEM", "MOD(:I, 4) + 1"),
                                                                           v("ID_PRODUTO", "MOD(:I, 1900) + 3"), v("QTD", "1"), v("PRECO", "10"),
                                                                           v("TOTAL", "10"), v("QTD_DEVOLVIDA", "0"), v("SITUACAO", "'F'")}));
    // The first 500 titles belong to customer 500, and the MOD spread adds further ones, such as
    // title 1497 (1497 mod 999 is 498, plus 2). FK_VENDA stays within 1 to vendas, so none of
    // these titles is tied to a sale that the bench returns. Due dates spread over 90 days from
    // today.
    laco(*c, 1, receber, insercao(*c, QStringLiteral("CRECEBER"), {v("CODIGO", ":I"), v("FKCLIENTE", "IIF(:I <= 500, 500, MOD(:I, 999) + 2)"),
                                                                  v("FK_VENDA", "MOD(:I, " + QString::number(vendas) + ") + 1"),
                                                                  v("FKEMPRESA", "1"), v("VALOR", "100"), v("VRECEBIDO", "0"), v("JUROS", "0"),
                                                                  v("DESCONTO", "0"), v("VL_RESTANTE", "100"), v("SITUACAO", "'A'"),
                                                                  v("DTVENCIMENTO", "CURRENT_DATE + MOD(:I, 90)"), v("DATA", "CURRENT_DATE")}));
    laco(*c, 1, devolucoes, insercao(*c, QStringLiteral("DEVOLUCAO_MASTER"), {v("CODIGO", ":I"), v("FK_VENDA", ":I"), v("FK_CLIENTE", "MOD(:I, 999) + 2"),
                                                                              v("FKEMPRESA", "1"), v("SITUACAO", "'F'"), v("DATA", "CURRENT_DATE"),
                                                                              v("TOTAL", "10"), v("TIPO_DEVOLUCAO", "'TROCA MERCADORIA'")}));
    // Item 4 * n - 3 is the first row of sale n under the division used for VENDAS_DETALHE: return
    // 2 points to row 5, and (5 + 3) / 4 = 2.
    laco(*c, 1, devolucoes, insercao(*c, QStringLiteral("DEVOLUCAO_DETALHE"), {v("CODIGO", ":I"), v("FK_DEVOLUCAO", ":I"), v("FK_PRODUTO", "3"),
                                                                               v("FK_DEVOLUCAO_ITEM", "4 * :I - 3"), v("QTD", "1"), v("PRECO", "10"),
                                                                               v("TOTAL", "10"), v("ITEM", "1")}));
    // The sales returned by the bench: 20 items each (two kits, one of them damaged on return),
    // to customer 500, with two instalments of 30.00 each.
    const int base = vendas + 1;
    // Later codes are offset by this count, so a change here moves the sales, items and returns of
    // the invoice part as well.
    const int alvo = rodadas + 1;
    // The total of 200 matches the 20 items of 10 inserted next, and DINHEIRO is 0 because the
    // sale is owed in instalments.
    laco(*c, base, base + alvo - 1, insercao(*c, QStringLiteral("VENDAS_MASTER"), {v("CODIGO", ":I"), v("SITUACAO", "'F'"), v("FKEMPRESA", "1"),
                                                                                   v("ID_CLIENTE", "500"), v("TOTAL", "200"), v("SUBTOTAL", "200"),
                                                                                   v("DINHEIRO", "0"), v("TROCO", "0"), v("FK_VENDEDOR", "1"),
                                                                                   v("DATA_EMISSAO", "CURRENT_TIMESTAMP")}));
    // First free item code after the four rows per background sale.
    const int itemBase = 4 * vendas + 1;
    // The counter starts at 0 so that :I / 20 groups rows 0 to 19 under the first sale and 20 to
    // 39 under the second. Positions 0 and 1 of each sale are the kits 1 and 2; positions 2 to 19
    // are the plain products 12 to 29.
    laco(*c, 0, alvo * 20 - 1, insercao(*c, QStringLiteral("VENDAS_DETALHE"),
                                        {v("CODIGO", QString::number(itemBase) + " + :I"), v("FKVENDA", QString::number(base) + " + :I / 20"),
                                         v("ITEM", "MOD(:I, 20) + 1"), v("ID_PRODUTO", "IIF(MOD(:I, 20) < 2, MOD(:I, 20) + 1, MOD(:I, 20) + 10)"),
                                         v("QTD", "1"), v("PRECO", "10"), v("TOTAL", "10"), v("QTD_DEVOLVIDA", "0"), v("SITUACAO", "'F'")}));
    // Rows 0 and 1 go to the first sale, due in 30 and 60 days. Together they owe 60 against goods
    // worth 200, so 140 is left over; that is why the timed loop can demand both an abatement and
    // a credit.
    laco(*c, 0, alvo * 2 - 1, insercao(*c, QStringLiteral("CRECEBER"), {v("CODIGO", QString::number(receber + 1) + " + :I"), v("FKCLIENTE", "500"),
                                                                       v("FK_VENDA", QString::number(base) + " + :I / 2"), v("FKEMPRESA", "1"),
                                                                       v("VALOR", "30"), v("VRECEBIDO", "0"), v("JUROS", "0"), v("DESCONTO", "0"),
                                                                       v("VL_RESTANTE", "30"), v("SITUACAO", "'A'"),
                                                                       v("DTVENCIMENTO", "CURRENT_DATE + 30 * (MOD(:I, 2) + 1)"),
                                                                       v("DATA", "CURRENT_DATE")}));
    const int devBase = devolucoes + 1;
    // Return devBase + n belongs to sale base + n. It is loaded open ('A') with a total of 0,
    // since finishing it is the work to be measured.
    laco(*c, 0, alvo - 1, insercao(*c, QStringLiteral("DEVOLUCAO_MASTER"), {v("CODIGO", QString::number(devBase) + " + :I"),
                                                                            v("FK_VENDA", QString::number(base) + " + :I"), v("FK_CLIENTE", "500"),
                                                                            v("FKEMPRESA", "1"), v("SITUACAO", "'A'"), v("DATA", "CURRENT_DATE"),
                                                                            v("TOTAL", "0"), v("TIPO_DEVOLUCAO", "'ESTORNA PARCELA'")}));
    // Uses the same row order as the sale items above: row n refers to item itemBase + n, so the
    // product formula has to stay identical in both inserts. Position 1, which is kit 2, comes
    // back as 'AVARIADO' and the other 19 as 'REVENDA'. Codes continue after the one item per
    // background return.
    laco(*c, 0, alvo * 20 - 1, insercao(*c, QStringLiteral("DEVOLUCAO_DETALHE"),
                                        {v("CODIGO", QString::number(devolucoes + 1) + " + :I"), v("FK_DEVOLUCAO", QString::number(devBase) + " + :I / 20"),
                                         v("FK_PRODUTO", "IIF(MOD(:I, 20) < 2, MOD(:I, 20) + 1, MOD(:I, 20) + 10)"),
                                         v("FK_DEVOLUCAO_ITEM", QString::number(itemBase) + " + :I"), v("QTD", "1"), v("QTD_VENDIDA", "1"),
                                         v("PRECO", "10"), v("TOTAL", "10"), v("ITEM", "MOD(:I, 20) + 1"),
                                         v("STATUS_RETORNO", "IIF(MOD(:I, 20) = 1, 'AVARIADO', 'REVENDA')")}));
    // The measured code works on another connection, which cannot see these rows until they are
    // committed.
    c->commit();
    std::printf("carga %.1f s\n", relogio.elapsed() / 1000.0);

    TDados dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    std::vector<double> tempos;
    // A fresh return is used in every round, because a finished one could not stand for an open
    // one again. The time includes building the controller.
    for (int i = 0; i < rodadas; ++i) {
        QElapsedTimer t;
        t.start();
        TDevolucaoController ctl(dados);
        const auto r = ctl.FinalizarDevolucaoVenda(devBase + i, TDestinoFinanceiroDevolucao::dfEstornaParcela, false);
        tempos.push_back(t.nsecsElapsed() / 1e6);
        // Checked after the time is taken. A round that abated nothing or gave no credit would
        // have skipped part of the work, so its time must not enter the median.
        if (r.ValorCredito.isZero() || r.ValorAbatidoParcelas.isZero()) {
            std::fprintf(stderr, "devolucao %d sem credito ou abatimento\n", devBase + i);
            return 1;
        }
    }
    std::printf("finish_p50_ms %.1f\n", percentil(tempos, 0.5));

    // A sale documented by an authorised NF-e of 100 items, returned whole, then its invoice.
    const int vendaNFe = base + alvo;
    // Continues after the 20 items of each of the alvo sales, just as vendaNFe continues after
    // those sales.
    const int itemNFe = itemBase + alvo * 20;
    // Five sales, one for each invoice round. FK_NFE is 800000 plus the sale code, the same
    // formula that gives the NFE_MASTER row its code in the next insert.
    laco(*c, vendaNFe, vendaNFe + 4, insercao(*c, QStringLiteral("VENDAS_MASTER"), {v("CODIGO", ":I"), v("SITUACAO", "'F'"), v("FKEMPRESA", "1"),
                                                                                    v("ID_CLIENTE", "500"), v("TOTAL", "1000"), v("FK_NFE", "800000 + :I"),
                                                                                    v("FK_VENDEDOR", "1"), v("DATA_EMISSAO", "CURRENT_TIMESTAMP")}));
    // The key is 25 fixed digits, the number padded to 9 and 10 more fixed digits, 44 in all; the
    // padded number makes it different for each invoice.
    laco(*c, vendaNFe, vendaNFe + 4, insercao(*c, QStringLiteral("NFE_MASTER"), {v("CODIGO", "800000 + :I"), v("SITUACAO", "'2'"), v("FKEMPRESA", "1"),
                                                                                 v("NUMERO", ":I"), v("SERIE", "'9'"),
                                                                                 v("CHAVE", "'4226121234567800019055009' || LPAD(:I, 9, '0') || '1123456780'")}));
    // Rows 0 to 99 belong to the first sale, 100 to 199 to the second. Products 200 to 299 are
    // neither kits nor kit components.
    laco(*c, 0, 499, insercao(*c, QStringLiteral("VENDAS_DETALHE"), {v("CODIGO", QString::number(itemNFe) + " + :I"),
                                                                    v("FKVENDA", QString::number(vendaNFe) + " + :I / 100"), v("ITEM", "MOD(:I, 100) + 1"),
                                                                    v("ID_PRODUTO", "MOD(:I, 100) + 200"), v("QTD", "1"), v("PRECO", "10"), v("TOTAL", "10"),
                                                                    v("QTD_DEVOLVIDA", "0"), v("SITUACAO", "'F'")}));
    // Mirrors the sale items row by row, so item n of the invoice has the same product, quantity
    // and price as item n of the sale. The tax is consistent within the row: 17 percent of 10 is
    // 1.7.
    laco(*c, 0, 499, insercao(*c, QStringLiteral("NFE_DETALHE"), {v("CODIGO", "900000 + :I"), v("FKNFE", QString::number(800000 + vendaNFe) + " + :I / 100"),
                                                                 v("ITEM", "MOD(:I, 100) + 1"), v("ID_PRODUTO", "MOD(:I, 100) + 200"), v("QTD", "1"),
                                                                 v("PRECO", "10"), v("TOTAL", "10"), v("CFOP", "'5102'"), v("CST", "'000'"),
                                                                 v("BASE_ICMS", "10"), v("ALIQ_ICMS", "17"), v("VALOR_ICMS", "1.7"), v("NCM", "'22030000'"),
                                                                 v("UNIDADE", "'UN'")}));
    // First return code after those of the timed finishing loop.
    const int devNFe = devBase + alvo;
    laco(*c, 0, 4, insercao(*c, QStringLiteral("DEVOLUCAO_MASTER"), {v("CODIGO", QString::number(devNFe) + " + :I"),
                                                                     v("FK_VENDA", QString::number(vendaNFe) + " + :I"), v("FK_CLIENTE", "500"),
                                                                     v("FKEMPRESA", "1"), v("SITUACAO", "'A'"), v("DATA", "CURRENT_DATE"),
                                                                     v("TOTAL", "0")}));
    // Each row returns the full quantity sold (1 of 1) of sale item itemNFe + :I. Codes start at
    // 700000, far above the item codes used so far at the default size.
    laco(*c, 0, 499, insercao(*c, QStringLiteral("DEVOLUCAO_DETALHE"), {v("CODIGO", "700000 + :I"), v("FK_DEVOLUCAO", QString::number(devNFe) + " + :I / 100"),
                                                                       v("FK_PRODUTO", "MOD(:I, 100) + 200"), v("FK_DEVOLUCAO_ITEM", QString::number(itemNFe) + " + :I"),
                                                                       v("QTD", "1"), v("QTD_VENDIDA", "1"), v("PRECO", "10"), v("TOTAL", "10"),
                                                                       v("ITEM", "MOD(:I, 100) + 1")}));
    // Commits the second load for the connection in dados, as with the first one.
    c->commit();
    std::vector<double> notas;
    for (int i = 0; i < 5; ++i) {
        TDevolucaoController ctl(dados);
        // The return is finished before the clock starts, so the figure covers only the building
        // and storing of the invoice.
        ctl.FinalizarDevolucaoVenda(devNFe + i, TDestinoFinanceiroDevolucao::dfTrocaMercadoria, false);
        QElapsedTimer t;
        t.start();
        const auto r = ctl.EmitirNFeDevolucaoVenda(devNFe + i);
        notas.push_back(t.nsecsElapsed() / 1e6);
        // Without a positive invoice code nothing was stored, so the run fails before invoice_ms
        // is printed.
        if (r.CodigoNFe <= 0)
            return 1;
    }
    std::printf("invoice_ms %.1f\n", percentil(notas, 0.5));
    return 0;
}
