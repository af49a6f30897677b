/*
 * Fills a database with one month of purchases, invoices and consumer receipts, scaled by a
 * fraction. The rows are computed by SQL expressions over the counter :I, with no random values,
 * so the same fraction gives the same data. Details find their parent by integer division of the
 * counter, and people and products are referred to by codes wrapped into the loaded range. For
 * that reason the row counts, the divisors and the moduli depend on each other and must be changed
 * together.
 */
#include "bench/MesBench.h"

#include "bench/Carga.h"

#include <algorithm>

namespace mes_bench {

using carga::insercao;
using carga::laco;
using carga::v;

TMes CarregarNovembro2026(db::Connection &c, double fracao)
{
    TMes m;
    // The floors keep tiny fractions usable: at 0.001 there are still 100 products, 100 receipts
    // and 10 purchases.
    m.Produtos = std::max(100, int(20000 * fracao));
    m.Pessoas = 200;
    m.Nfce = std::max(100, int(50000 * fracao));
    // Integer division gives the number of multiples of 100 up to Nfce, the receipts that the load
    // below marks with C: 150 receipts give 1.
    m.NfceCanceladas = m.Nfce / 100;
    m.NfeSaida = std::max(20, int(2000 * fracao));
    m.NfeEntrada = std::max(5, int(100 * fracao));
    m.Compras = std::max(10, int(1000 * fracao));
    // Offsets run from 0 to 29, so dates stay within November: row 29 falls on the 30th and row 30
    // on the 1st again.
    const QString dia = QStringLiteral("DATEADD(MOD(:I, 30) DAY TO DATE '2026-11-01')");

    c.execute(insercao(c, QStringLiteral("EMPRESA"),
                       {v("CODIGO", "1"), v("RAZAO", QStringLiteral("'MERCADO SÃO JOÃO LTDA'")), v("FANTASIA", QStringLiteral("'SÃO JOÃO'")),
                        v("CNPJ", "'11.222.333/0001-81'"), v("IE", "'110.042.490.114'"), v("UF", "'SP'"),
                        v("CIDADE", QStringLiteral("'SÃO PAULO'")), v("ENDERECO", "'AV PAULISTA'"), v("NUMERO", "'1000'"),
                        v("BAIRRO", "'BELA VISTA'"), v("CEP", "'01310100'"), v("FONE", "'(11) 3333-4444'"),
                        v("RESPONSAVEL_EMPRESA", "'JOSE DA SILVA'")}));
    c.commit();
    // Codes run from 1 to 200. Purchases and invoices pick theirs with a fixed MOD(:I, 200) + 1,
    // so a different m.Pessoas needs those expressions changed as well.
    laco(c, 1, m.Pessoas,
         insercao(c, QStringLiteral("PESSOA"),
                  {v("CODIGO", ":I"), v("EMPRESA", "1"), v("RAZAO", "'PESSOA ' || :I"),
                   v("CNPJ", "'11' || LPAD(:I, 6, '0') || '000100'"), v("IE", "IIF(MOD(:I, 4) = 0, '', '1234' || LPAD(:I, 6, '0'))"),
                   v("UF", "IIF(MOD(:I, 3) = 0, 'MG', 'SP')")}));
    laco(c, 1, m.Produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {v("CODIGO", ":I"), v("EMPRESA", "1"), v("DESCRICAO", "'PRODUTO ' || LPAD(:I, 6, '0')"), v("UNIDADE", "'UN'"),
                   v("NCM", "'10063021'"), v("PR_CUSTO", "MOD(:I, 50) + 1.25"), v("ATIVO", "'S'")}));
    // Purchases: 10 items of 100 units each.
    laco(c, 1, m.Compras,
         insercao(c, QStringLiteral("COMPRA"),
                  {v("ID", ":I"), v("FORNECEDOR", "MOD(:I, 200) + 1"), v("DTENTRADA", dia), v("DTEMISSAO", dia), v("MODELO", "'55'"),
                   v("SERIE", "'1'"), v("NR_NOTA", "CAST(:I AS VARCHAR(15))"), v("STATUS", "'F'"), v("EMPRESA", "1"),
                   v("TOTAL_ST", "IIF(MOD(:I, 10) = 0, 50, 0)"), v("EHFISCAL", "'S'")}));
    // Row 11 is item 1 of purchase 2 and row 20 is its item 10. That tenth item is the one with
    // CFOP 1403 and tax substitution values. The factor 7 spreads the lines over the catalogue:
    // row 1 takes product 8, row 2 product 15.
    laco(c, 1, m.Compras * 10,
         insercao(c, QStringLiteral("COMPRA_ITENS"),
                  {v("ID", ":I"), v("FK_COMPRA", "(:I - 1) / 10 + 1"), v("ITEM", "MOD(:I - 1, 10) + 1"),
                   v("FK_PRODUTO", QStringLiteral("MOD(:I * 7, %1) + 1").arg(m.Produtos)),
                   v("CFOP", "IIF(MOD(:I, 10) = 0, '1403', '1102')"), v("CST_ICM", "'000'"), v("QTD", "100"), v("E_MEDIO", "100"),
                   v("VL_ITEM", "250"), v("BASE_ICMS", "250"), v("VL_ICMS", "45"), v("ALIQ_ICMS", "18"),
                   v("BASE_ST", "IIF(MOD(:I, 10) = 0, 300, 0)"), v("VL_ST", "IIF(MOD(:I, 10) = 0, 5, 0)")}));
    // Own invoices: the entries first, then the exits, 5 items each.
    const int nfe = m.NfeEntrada + m.NfeSaida;
    // Codes up to NfeEntrada are entries and the rest exits; the details below repeat this
    // boundary to choose their CFOP.
    laco(c, 1, nfe,
         insercao(c, QStringLiteral("NFE_MASTER"),
                  {v("CODIGO", ":I"), v("NUMERO", ":I"), v("SERIE", "'1'"), v("MODELO", "'55'"), v("FKEMPRESA", "1"),
                   v("ID_CLIENTE", "MOD(:I, 200) + 1"),
                   v("MOVIMENTO", QStringLiteral("IIF(:I <= %1, 'E', 'S')").arg(m.NfeEntrada)), v("SITUACAO", "'2'"),
                   v("DATA_EMISSAO", dia), v("VALOR_ICMS_ST", "0"), v("TOTAL", "50")}));
    // With 100 entries, row 500 belongs to invoice 100 and gets 1202, and row 501 to invoice 101
    // and gets 5102. Five lines of 10 add up to the 50 in the master's TOTAL.
    laco(c, 1, nfe * 5,
         insercao(c, QStringLiteral("NFE_DETALHE"),
                  {v("CODIGO", ":I"), v("FKNFE", "(:I - 1) / 5 + 1"), v("ITEM", "MOD(:I - 1, 5) + 1"),
                   v("ID_PRODUTO", QStringLiteral("MOD(:I * 11, %1) + 1").arg(m.Produtos)),
                   v("CFOP", QStringLiteral("IIF((:I - 1) / 5 + 1 <= %1, '1202', '5102')").arg(m.NfeEntrada)), v("CST", "'00'"),
                   v("QTD", "1"), v("VL_OPERACAO", "10"), v("TOTAL", "10"), v("BASE_ICMS", "10"), v("VALOR_ICMS", "1.8"),
                   v("ALIQ_ICMS", "18"), v("BASE_ICMS_ST", "0"), v("VALOR_ICMS_ST", "0")}));
    // Consumer receipts: every hundredth cancelled; 3 items at 18, 12 and 7 %.
    laco(c, 1, m.Nfce,
         insercao(c, QStringLiteral("NFCE_MASTER"),
                  {v("CODIGO", ":I"), v("NUMERO", ":I"), v("SERIE", "'1'"), v("MODELO", "'65'"), v("FKEMPRESA", "1"),
                   v("SITUACAO", "IIF(MOD(:I, 100) = 0, 'C', 'T')"), v("DATA_EMISSAO", "DATEADD(MOD(:I / 7, 30) DAY TO DATE '2026-11-01')")}));
    // Three items per receipt line up with MOD(:I, 3), so every receipt has all three rates. Row 1
    // has quantity 2, value 5.98 and rate 12, row 2 has 3, 8.97 and 07, and row 3 has 1, 2.99 and
    // 18. Cancelled receipts get items too.
    laco(c, 1, m.Nfce * 3,
         insercao(c, QStringLiteral("NFCE_DETALHE"),
                  {v("CODIGO", ":I"), v("FKVENDA", "(:I - 1) / 3 + 1"), v("ITEM", "MOD(:I - 1, 3) + 1"),
                   v("ID_PRODUTO", QStringLiteral("MOD(:I * 13, %1) + 1").arg(m.Produtos)), v("QTD", "MOD(:I, 3) + 1"),
                   v("VALOR_ITEM", "(MOD(:I, 3) + 1) * 2.99"), v("VDESCONTO", "0"), v("TOTAL", "(MOD(:I, 3) + 1) * 2.99 - IIF(MOD(:I, 5) = 0, 0.10, 0)"),
                   v("BASE_ICMS", "(MOD(:I, 3) + 1) * 2.99"), v("VALOR_ICMS", "0.54"),
                   v("ALIQ_ICMS", "SUBSTRING('181207' FROM MOD(:I, 3) * 2 + 1 FOR 2)")}));
    carga::estatisticas(c, {QStringLiteral("COMPRA"), QStringLiteral("COMPRA_ITENS"), QStringLiteral("NFE_MASTER"),
                            QStringLiteral("NFE_DETALHE"), QStringLiteral("NFCE_MASTER"), QStringLiteral("NFCE_DETALHE"),
                            QStringLiteral("PRODUTO"), QStringLiteral("PESSOA")});
    return m;
}

} // namespace mes_bench
