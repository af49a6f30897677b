// Stock integrity: the divergence list, the recomputation, the regularisation, the zeroing of
// negative balances and the damaged stock, over a migrated database.
#include "catalogue/DMEstoque.h"
#include "catalogue/IntegridadeEstoque.h"
#include "catalogue/RazaoEstoque.h"
#include "catalogue/Inventario.h"
#include "catalogue/RelValidade.h"
#include "core/reports/RelatorioHtml.h"
#include "tests/catalogue/ApoioMovimentos.h"

#include <atomic>
#include <tuple>
#include <thread>

using db::Decimal;
using namespace catalogo_teste;
using namespace estoque;

namespace {

// The helpers write documents straight into the tables, one line per document, without moving
// PRODUTO.QTD_ATUAL. A test therefore picks the balance in produto() and the movements separately,
// so it controls the gap between the two. MovimentoReal and MovimentoFiscal add up the documents;
// the list, the recomputation, the regularisation and the zeroing compare with that sum or rewrite
// from it.
class Integridade : public BaseMovimentos {
protected:
    // The status letters used below are F for closed, A for open and C for cancelled. An open
    // purchase counts in the real sum but not in the fiscal one, where EHFISCAL must be 'S' as
    // well.
    void compra(int id, const char *status, int produto, const char *qtd, const char *fiscal = "N")
    {
        inserirMinimo(c(), QStringLiteral("COMPRA"), {{QStringLiteral("ID"), id}, {QStringLiteral("STATUS"), QString::fromLatin1(status)},
                                                      {QStringLiteral("DTENTRADA"), QDate::currentDate()}, {QStringLiteral("EMPRESA"), 1},
                                                      {QStringLiteral("EHFISCAL"), QString::fromLatin1(fiscal)}});
        // BLOQUEADO is NULL and the line must still count. A bare BLOQUEADO <> 'S' in the sum
        // would lose it, because a comparison with NULL is not true in SQL.
        item(QStringLiteral("COMPRA_ITENS"), {{QStringLiteral("FK_COMPRA"), id}, {QStringLiteral("FK_PRODUTO"), produto},
                                              {QStringLiteral("QTD"), V(qtd)}, {QStringLiteral("BLOQUEADO"), QVariant()}});
    }
    // The line's key is codigo * 10, so a sale has one line and no two sales share a key. OS is
    // NULL, and as with BLOQUEADO above the line still has to count.
    void venda(int codigo, const char *situacao, int produto, const char *qtd)
    {
        inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                                                             {QStringLiteral("DATA_EMISSAO"), QDate::currentDate()}});
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"), {{QStringLiteral("CODIGO"), codigo * 10}, {QStringLiteral("FKVENDA"), codigo},
                                                              {QStringLiteral("ID_PRODUTO"), produto}, {QStringLiteral("QTD"), V(qtd)},
                                                              {QStringLiteral("OS"), QVariant()}});
    }
    // QTD_A is the real quantity and QTD_F the fiscal one, each read by its own sum. The text in
    // transacao matters too: COMPRA followed by a number marks the mirror of a purchase, which the
    // real sum skips.
    void acerto(int produto, const char *es, const char *qtd, const char *transacao, const char *qtdF = "0")
    {
        item(QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("FKPRODUTO"), produto}, {QStringLiteral("E_S"), QString::fromLatin1(es)},
                                                {QStringLiteral("QTD_A"), V(qtd)}, {QStringLiteral("QTD_F"), V(qtdF)},
                                                {QStringLiteral("TRANSACAO"), QString::fromLatin1(transacao)},
                                                {QStringLiteral("DATA"), QDate::currentDate()}});
    }
    // A customer return and a purchase return of a product, cancelled or not.
    void devolucaoVenda(int codigo, const char *situacao, int produto, const char *qtd)
    {
        inserirMinimo(c(), QStringLiteral("DEVOLUCAO_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                                                                {QStringLiteral("DATA"), QDate::currentDate()}});
        item(QStringLiteral("DEVOLUCAO_DETALHE"), {{QStringLiteral("FK_DEVOLUCAO"), codigo}, {QStringLiteral("FK_PRODUTO"), produto},
                                                   {QStringLiteral("QTD"), V(qtd)}});
    }
    void devolucaoCompra(int codigo, const char *situacao, int produto, const char *qtd)
    {
        inserirMinimo(c(), QStringLiteral("DEVOLUCA_COMPRA_M"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                                                                 {QStringLiteral("DATA"), QDate::currentDate()}});
        item(QStringLiteral("DEVOLUCAO_COMPRA_D"), {{QStringLiteral("FK_DEVOLUCAO_COMPRA_M"), codigo}, {QStringLiteral("ID_PRODUTO"), produto},
                                                    {QStringLiteral("QTD_DEVOLVIDA"), V(qtd)}});
    }
    int contar(const QString &onde)
    {
        return valor(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE ") + onde).toInt();
    }
};

} // namespace

// Runs two opposite repairs on the same product. The regularisation leaves the balance of 20 and
// adds a movement row, so the sum rises from 12 to 20; the recomputation leaves the movements and
// rewrites the balance.
TEST_F(Integridade, DivergenciaRegularizacaoEReconstrucao)
{
    // Product 1: closed purchase 10 with its mirror, open purchase 5, cancelled purchase 7,
    // sale 3, cancelled sale 2, a customer return of 1 and a cancelled one of 4, a purchase
    // return of 2 and a cancelled one of 6, an NF-e exit of 1 (transmitted) and one of 9
    // (cancelled), a return damaged ("PERDAS DEV.VENDA") of 1, a manual entry of 4, and a
    // service order exit of 1: 10 + 5 - 3 + 1 - 2 - 1 - 1 + 4 - 1 = 12. Its balance says 20.
    produto({1, "20"});
    produto({9, "5", "N", "S"}); // a kit assembled at the sale: never listed
    compra(1, "F", 1, "10");
    // Mirror of purchase 1. Counting both would add the 10 twice and give 22.
    acerto(1, "E", "10", "COMPRA 1");
    compra(2, "A", 1, "5");
    compra(3, "C", 1, "7");
    venda(1, "F", 1, "3");
    venda(2, "C", 1, "2");
    // an open checkout sale whose line leaves its stock to the conclusion: not a move yet
    venda(3, "X", 1, "4");
    sql(QStringLiteral("UPDATE VENDAS_DETALHE SET ESTOQUE_PENDENTE = 'S' WHERE FKVENDA = 3"));
    devolucaoVenda(1, "F", 1, "1");
    devolucaoVenda(2, "C", 1, "4");
    devolucaoCompra(1, "F", 1, "2");
    devolucaoCompra(2, "C", 1, "6");
    for (const auto &[codigo, situacao, qtd] : {std::tuple{1, "2", "1"}, {2, "3", "9"}}) {
        inserirMinimo(c(), QStringLiteral("NFE_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                                                          {QStringLiteral("MOVIMENTO"), QStringLiteral("S")}, {QStringLiteral("DATA_EMISSAO"), QDate::currentDate()}});
        item(QStringLiteral("NFE_DETALHE"), {{QStringLiteral("FKNFE"), codigo}, {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), V(qtd)},
                                             {QStringLiteral("GERA_ES"), QStringLiteral("S")}});
    }
    // Ends in a number like a mirror row, yet counts as an exit of 1: the prefix decides, not the
    // number alone.
    acerto(1, "S", "1", "PERDAS DEV.VENDA 1");
    acerto(1, "E", "4", "COMPRA AVULSA"); // a mirror prefix followed by other than digits counts
    inserirMinimo(c(), QStringLiteral("OS_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("SITUACAO"), QStringLiteral("F")}});
    item(QStringLiteral("OS_DETALHE"), {{QStringLiteral("FK_OS_MASTER"), 1}, {QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("QTD"), V("1")},
                                        {QStringLiteral("TIPO"), QStringLiteral("P")}, {QStringLiteral("ESTOQUE_BAIXADO"), QStringLiteral("S")}});
    ASSERT_EQ(MovimentoReal(c(), 1), D("12"));
    // No colon means no named parameter, so a larger query can embed this text without binding
    // anything for it.
    EXPECT_FALSE(SqlMovimentosBase().contains(QLatin1Char(':')));

    auto lista = Divergencias(c());
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].codigo, 1);
    EXPECT_EQ(lista[0].saldo, D("20"));
    EXPECT_EQ(lista[0].movimento, D("12"));
    // Balance minus movement, 20 - 12; a positive figure means that the balance is higher than the
    // documents account for.
    EXPECT_EQ(lista[0].diferenca, D("8"));
    // false works on the real balance in QTD_ATUAL, true on QTD_FISCAL. Pergunta only previews:
    // the balance is still 20 further down.
    TRecalculoSaldo real(*mov, false);
    const auto pergunta = real.Pergunta();
    EXPECT_TRUE(pergunta.pergunta.startsWith(QStringLiteral("1 produto(s) vão ter o saldo REESCRITO")));
    EXPECT_TRUE(pergunta.pergunta.contains(QStringLiteral("Serão REMOVIDAS 8,000 unidades"))) << pergunta.pergunta.toStdString();
    EXPECT_TRUE(pergunta.pergunta.contains(QStringLiteral("Serão ACRESCENTADAS 0,000 unidades")));

    // The regularisation posts an entry of 8: the list is empty and the preview finds nothing.
    TRegularizacao reg(*mov);
    const auto linhas = reg.Ler();
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_TRUE(reg.Pergunta(linhas).contains(QStringLiteral("ENTRADA de 8,000 unidades")));
    reg.Lancar(linhas);
    EXPECT_EQ(contar(QStringLiteral("TRANSACAO = 'REGULARIZACAO SALDO' AND E_S = 'E' AND QTD_A = 8 AND QTD_F = 0")), 1);
    EXPECT_TRUE(Divergencias(c()).empty());
    // nada is filled when there is nothing to rewrite: the sum is now 12 + 8 = 20, equal to the
    // balance.
    EXPECT_FALSE(real.Pergunta().nada.isEmpty());
    EXPECT_EQ(saldo(1), D("20"));

    // The recomputation rewrites a balance lost meanwhile, and leaves the kit alone.
    sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = -3 WHERE CODIGO = 1"));
    int passos = 0;
    // The callback gets the products done and the total. The total is 1 because the kit is not
    // counted, and the return value is the number of balances rewritten.
    EXPECT_EQ(real.Executar([&](int feitos, int total) {
        EXPECT_EQ(total, 1);
        passos = feitos;
    }),
              1);
    EXPECT_EQ(passos, 1);
    // 12 from the documents plus the 8 of the regularisation; the -3 has no part in it.
    EXPECT_EQ(saldo(1), D("20"));
    EXPECT_EQ(saldo(9), D("5"));
}

TEST_F(Integridade, ProdutosSemMovimentoEToleranciaNaDivergencia)
{
    // 2: only a cancelled sale (nets to zero): listed with MOVIMENTO 0. 3: 0.0001 apart, no
    // divergence; 4: 0.0002 apart, listed. 5: a manufactured kit keeps a balance of its own. 6:
    // a service: listed and rewritten like any other. 7: balance already its sum: not listed.
    produto({2, "3"});
    produto({3, "0.0001"});
    produto({4, "-0.0002"});
    // Both flags are S here. With only the kit flag, as product 9 of the test above has it, the
    // product is left out; being manufactured as well brings it back in.
    produto({5, "2", "N", "S", "S"});
    produto({6, "1", "S"});
    produto({7, "4"});
    venda(1, "C", 2, "9");
    compra(1, "F", 7, "4");
    // With true the rows arrive as 2, 4, 5, 6, and the whole vector is compared, so their order is
    // checked too. Without it the largest difference leads.
    const auto lista = Divergencias(c(), true);
    std::vector<std::tuple<int, Decimal, Decimal>> vistos;
    for (const TDivergencia &d : lista) {
        vistos.emplace_back(d.codigo, d.movimento, d.diferenca);
        EXPECT_EQ(d.descricao, valor(QStringLiteral("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = :C"), {{QStringLiteral("C"), d.codigo}})
                                   .toString()
                                   .trimmed());
    }
    const std::vector<std::tuple<int, Decimal, Decimal>> esperados{
        {2, D("0"), D("3")}, {4, D("0"), D("-0.0002")}, {5, D("0"), D("2")}, {6, D("0"), D("1")}};
    EXPECT_EQ(vistos, esperados);
    EXPECT_EQ(Divergencias(c()).front().codigo, 2) << "largest difference first";

    // The recomputation rewrites every balance that is not its sum, within the tolerance too.
    TRecalculoSaldo real(*mov, false);
    // Products 2 to 6. Product 3, which the list passes over at 0.0001, is among them, and product
    // 7 already equals its sum. An empty callback is accepted.
    EXPECT_EQ(real.Executar({}), 5);
    for (int p : {2, 3, 4, 5, 6})
        EXPECT_EQ(saldo(p), D("0")) << p;
    EXPECT_EQ(saldo(7), D("4"));
    EXPECT_TRUE(Divergencias(c()).empty());
    // The fiscal balance of a product without a fiscal movement goes to 0 as well.
    TRecalculoSaldo fiscal(*mov, true);
    fiscal.Executar({});
    EXPECT_EQ(saldo(2, "QTD_FISCAL"), D("0"));
}

TEST_F(Integridade, SomaFiscalDosSeisRamos)
{
    produto({1, "0", "N", "N", "N", "N", "0"});
    compra(1, "F", 1, "10", "S"); // counts
    compra(2, "F", 1, "7");       // not fiscal
    compra(3, "A", 1, "5", "S");  // open
    acerto(1, "E", "0", "AJUSTE", "4");
    // The real quantity of 9 must not reach the fiscal sum, which takes only the 1 in QTD_F.
    acerto(1, "S", "9", "AJUSTE", "1");
    // UPDATE OR INSERT with MATCHING sets the type whether or not the migrated database already
    // has the CFOP. TIPO gives an NF-e line its sign: 'S' takes off, 'E' adds.
    sql(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, TIPO) VALUES ('5102', 'S') MATCHING (CODIGO)"));
    sql(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, TIPO) VALUES ('1202', 'E') MATCHING (CODIGO)"));
    int nfe = 0;
    // Situations 2 and 7 count, 1 and 3 do not: 2 goes out through 5102 and 3 comes in through
    // 1202, a net +1. Counting a rejected one would take off 50 and stand out.
    for (const auto &[situacao, cfop, qtd] : {std::tuple{"2", "5102", "2"}, {"7", "1202", "3"}, {"1", "5102", "50"}, {"3", "5102", "50"}}) {
        ++nfe;
        inserirMinimo(c(), QStringLiteral("NFE_MASTER"), {{QStringLiteral("CODIGO"), nfe}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)}});
        item(QStringLiteral("NFE_DETALHE"), {{QStringLiteral("FKNFE"), nfe}, {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), V(qtd)},
                                             {QStringLiteral("CFOP"), QString::fromLatin1(cfop)}, {QStringLiteral("BLOQUEADO"), QVariant()}});
    }
    int nfce = 0;
    // Two of these four situations count, so the notes take off 2 and not 4.
    for (const char *situacao : {"T", "O", "G", "C"}) {
        ++nfce;
        inserirMinimo(c(), QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), nfce}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)}});
        item(QStringLiteral("NFCE_DETALHE"), {{QStringLiteral("FKVENDA"), nfce}, {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), V("1")},
                                              {QStringLiteral("BLOQUEADO"), QVariant()}});
    }
    // 10 + 4 - 1 - 2 + 3 - 1 - 1 = 12
    EXPECT_EQ(MovimentoFiscal(c(), 1), D("12"));
    TRecalculoSaldo fiscal(*mov, true);
    EXPECT_TRUE(fiscal.Pergunta().pergunta.startsWith(QStringLiteral("Esta rotina REESCREVE o saldo FISCAL")));
    fiscal.Executar({});
    EXPECT_EQ(saldo(1, "QTD_FISCAL"), D("12"));
    EXPECT_EQ(saldo(1), D("0")) << "the real balance is not touched";
}

// The movement sum decides, not the balance: product 2 shows +2 and is still picked because its
// sale makes the sum -3. After the run both balance and sum are 0 for each product picked, so the
// divergence list stays empty.
TEST_F(Integridade, ZerarNegativosPelaSomaDeMovimentos)
{
    // Documents summing -3, from balances -5 and +2: an entry of 3 and balance 0.
    produto({1, "-5"});
    produto({2, "2"});
    venda(1, "F", 1, "3");
    venda(2, "F", 2, "3");
    // The four cases the old count got wrong: each nets as the recomputation counts it.
    produto({3, "0"});
    devolucaoVenda(1, "C", 3, "4"); // a cancelled customer return nets to 0
    produto({4, "0"});
    // Counting the cancelled return as an exit would give -4 and put product 4 among the
    // negatives.
    devolucaoCompra(1, "C", 4, "4"); // a cancelled purchase return nets to 0
    produto({5, "2"});
    compra(1, "A", 5, "5"); // an open purchase counts: 5 - 3 = 2, not negative
    venda(3, "F", 5, "3");
    produto({6, "-1"});
    // Sum and balance agree at -1, so this one is picked although it is not divergent: being
    // negative is enough.
    acerto(6, "S", "1", "PERDAS DEV.VENDA 7"); // a damaged return moved the balance: -1
    produto({7, "-2", "N", "S"});                // a kit: no balance of its own
    venda(4, "F", 7, "2");

    TZeraNegativo z(*mov);
    const auto negativos = z.Negativos();
    ASSERT_EQ(negativos.size(), 3u);
    EXPECT_EQ(negativos[0], std::make_pair(1, D("-3")));
    EXPECT_EQ(negativos[1], std::make_pair(2, D("-3")));
    EXPECT_EQ(negativos[2], std::make_pair(6, D("-1")));
    EXPECT_EQ(z.Executar({}), 3);
    for (int p : {1, 2, 6}) {
        EXPECT_EQ(saldo(p), D("0")) << p;
        EXPECT_EQ(MovimentoReal(c(), p), D("0")) << p;
    }
    // The same entry of 3 for both, although the balances were -5 and +2: the entry cancels the
    // sum, and the balance is then 0 to match.
    EXPECT_EQ(contar(QStringLiteral("FKPRODUTO IN (1, 2) AND E_S = 'E' AND QTD_A = 3 AND QTD_F = 0")), 2);
    EXPECT_EQ(saldo(3), D("0"));
    EXPECT_EQ(saldo(4), D("0"));
    EXPECT_EQ(saldo(5), D("2"));
    // The sale would give the kit a sum of -2, but kits are left out, so its balance stays.
    EXPECT_EQ(saldo(7), D("-2"));
    EXPECT_TRUE(z.Negativos().empty()) << "a second run finds nothing";
    EXPECT_TRUE(Divergencias(c()).empty()) << "zeroing leaves nothing the recomputation calls divergent";
}

// Recuperar and Descartar both draw on ESTOQUE_AVARIADO. Recovering 1.5 of the 2 adds it to the
// saleable balance, 10 to 11.5, with an entry row; discarding the other 0.5 leaves that balance
// alone.
TEST_F(Integridade, EstoqueAvariado)
{
    produto({1, "10"});
    produto({2, "3"});
    // The doubled quote is one quote in SQL, so the stored text is ARROZ O'BRIEN; the filter below
    // finds it in lower case and from the middle of the text.
    sql(QStringLiteral("UPDATE PRODUTO SET ESTOQUE_AVARIADO = 2, DESCRICAO = 'ARROZ O''BRIEN' WHERE CODIGO = 1"));
    TEstoqueAvariado a(*mov);
    ASSERT_EQ(a.Lista(QString()).size(), 1u);
    EXPECT_EQ(a.Lista(QStringLiteral("o'bri")).size(), 1u) << "the filter is a bound parameter";
    EXPECT_TRUE(a.Lista(QStringLiteral("FEIJAO")).empty());

    // Validar returns nothing when it accepts and a refusal with its texto otherwise; the parsed
    // quantity comes back in q.
    Decimal q;
    EXPECT_FALSE(a.Validar(QStringLiteral("2.0004"), D("2"), q)) << "0.0004 over is accepted";
    // Kept as typed, not cut down to the 2 on hand. The limit lies between 0.0004 over, accepted,
    // and 0.001 over, refused just below.
    EXPECT_EQ(q, D("2.0004"));
    const auto acima = a.Validar(QStringLiteral("2,001"), D("2"), q);
    ASSERT_TRUE(acima);
    EXPECT_EQ(acima->texto, QStringLiteral("Quantidade maior que o saldo avariado (2)."));
    EXPECT_EQ(a.Validar(QStringLiteral("abc"), D("2"), q)->texto, QStringLiteral("Quantidade invalida."));
    EXPECT_FALSE(a.Validar(QStringLiteral(" 1.5 "), D("2"), q));
    EXPECT_EQ(q, D("1.5")) << "a point is the decimal comma";

    a.Recuperar(1, D("1.5"));
    EXPECT_EQ(saldo(1, "ESTOQUE_AVARIADO"), D("0.5"));
    EXPECT_EQ(saldo(1), D("11.5"));
    EXPECT_EQ(contar(QStringLiteral("E_S = 'E' AND QTD_A = 1.5 AND TRANSACAO = 'RECUPERACAO AVARIA' "
                                    "AND MOTIVO = 'RECUPERADO DO ESTOQUE AVARIADO PARA VENDA'")),
              1);
    EXPECT_THROW(a.Descartar(1, D("0.6")), TRecusa) << "more than damaged now";
    a.Descartar(1, D("0.5"));
    EXPECT_EQ(saldo(1, "ESTOQUE_AVARIADO"), D("0"));
    EXPECT_EQ(saldo(1), D("11.5"));
    // The row records the discard with QTD_A 0, so the movement sum stays unchanged like the
    // balance; the quantity is found in MOTIVO, written with a decimal comma.
    EXPECT_EQ(contar(QStringLiteral("E_S = 'S' AND QTD_A = 0 AND TRANSACAO = 'PERDAS DESCARTE AVARIA' "
                                    "AND MOTIVO = 'DESCARTE FISICO DE 0,5 UN DO ESTOQUE AVARIADO'")),
              1);
    EXPECT_TRUE(a.Lista(QString()).empty());
    // The recovered row counts in the movement sum as the recovery moved the balance.
    EXPECT_EQ(MovimentoReal(c(), 1), D("1.5"));
}

// The till and the recomputation write the same PRODUTO row from two connections. If the
// recomputation wrote a sum read before a sale was committed, that sale would vanish from the
// balance, and the final comparisons are there to show it.
TEST_F(Integridade, ReconstrucaoEnquantoOutraConexaoVende)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "needs the test run's Firebird server";
    produto({1, "0"});
    compra(1, "F", 1, "1000");
    sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 7 WHERE CODIGO = 1")); // divergent
    // The till's thread works on this connection and its own TDMEstoque, while the test's thread
    // keeps to the fixture's; between them they share only the two atomics.
    TDados outro;
    outro.Conexao.open(banco->params());
    TDMEstoque estoqueOutro(outro);
    std::atomic<bool> fim{false};
    std::atomic<int> vendas{0};
    std::thread caixa([&] {
        // Each sale writes its line and moves the balance in one transaction, run again when
        // the recomputation held the row (update conflict).
        for (int i = 1; i <= 200 && !fim; ++i) try {
            // Keys start at 1001 and repeat on a retry: the rollback has removed the failed
            // attempt's rows, so the same key is free again.
            teste::InserirMinimo(outro.Conexao, QStringLiteral("VENDAS_MASTER"),
                                 {{QStringLiteral("CODIGO"), 1000 + i}, {QStringLiteral("SITUACAO"), QStringLiteral("F")}}, QStringLiteral("N"));
            teste::InserirMinimo(outro.Conexao, QStringLiteral("VENDAS_DETALHE"),
                                 {{QStringLiteral("CODIGO"), 1000 + i}, {QStringLiteral("FKVENDA"), 1000 + i}, {QStringLiteral("ID_PRODUTO"), 1},
                                  {QStringLiteral("QTD"), V("1")}, {QStringLiteral("OS"), QVariant()}},
                                 QStringLiteral("N"));
            estoqueOutro.AtualizaEstoque(1, D("1"), Decimal(), QStringLiteral("S"), QStringLiteral("R"), true);
            // Commit first, count after: vendas then never includes a sale that was rolled back,
            // which the final 1000 - vendas depends on.
            outro.Conexao.commit();
            ++vendas;
        } catch (const db::Error &) {
            outro.Conexao.rollback();
            // Cancels the loop's ++i, so the same sale is tried again until it commits or fim is
            // set.
            --i;
        }
    });
    TRecalculoSaldo real(*mov, false);
    QString erro;
    // A db::Error leaving the test here would destroy caixa while it is still joinable, and
    // std::thread then ends the whole process. The text is kept instead and checked after the
    // join.
    try {
        // At least 30 recomputations, and on until the till has sold once (a busy machine may
        // start its thread late).
        for (int i = 0; i < 30 || (vendas.load() == 0 && i < 3000); ++i)
            real.Recalcular(1);
    } catch (const db::Error &e) {
        erro = e.message();
    }
    // The till stops after the attempt in hand, and only after the join is vendas final and the
    // balance at rest.
    fim = true;
    caixa.join();
    EXPECT_TRUE(erro.isEmpty()) << erro.toStdString();
    // Guards against a pass that proves nothing, when the till never sold during the 3000 rounds.
    EXPECT_GT(vendas.load(), 0);
    EXPECT_EQ(saldo(1), MovimentoReal(c(), 1));
    EXPECT_EQ(saldo(1), D("1000") - Decimal::fromInt(vendas.load()));
}

TEST_F(Integridade, RelatorioDeValidade)
{
    const QDate hoje = QDate::currentDate();
    produto({1, "30", "N", "N", "N", "S"});
    produto({2, "5"});
    sql(QStringLiteral("UPDATE PRODUTO SET PR_CUSTO = 2.5, DESCRICAO = 'LEITE' WHERE CODIGO = 1"));
    inserirMinimo(c(), QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FANTASIA"), QStringLiteral("OUTRA")}});
    sql(QStringLiteral("UPDATE PRODUTO SET EMPRESA = 2 WHERE CODIGO = 2"));
    lote(1, 1, "4", hoje);                 // VENCE HOJE
    lote(2, 1, "3", hoje.addDays(-3));     // VENCIDO (3 dias), whatever the horizon
    lote(3, 1, "2", hoje.addDays(5));      // vence em 5 dias
    lote(4, 1, "1", hoje.addDays(200));    // beyond 30 days
    lote(5, 1, "6", QDate());              // undated: only counted
    lote(6, 1, "0", hoje.addDays(1));      // no balance: only with "Incluir lote sem saldo"
    lote(7, 1, "9", hoje, "N");            // inactive: never
    lote(8, 2, "5", hoje);                 // another company's: never

    TRelValidade r(c(), 1);
    EXPECT_EQ(DiasDoHorizonte(1), 30);
    EXPECT_EQ(DiasDoHorizonte(9), 30);
    EXPECT_EQ(DiasDoHorizonte(5), 365);
    // Batch 5, the only one with a balance and no date.
    EXPECT_TRUE(r.AvisoSemValidade().startsWith(QStringLiteral("Atenção: 1 lote(s) com saldo estão sem validade")));
    // Balance 30 against active batches 4 + 3 + 2 + 1 + 6 + 0 = 16: more than 0.001 apart.
    EXPECT_TRUE(r.AvisoDiferencaLotes().startsWith(QStringLiteral("1 produto(s) que controlam lote")));
    {
        TRelatorioHtml rel(QStringLiteral("Vencimento de Lotes"), QString());
        // Receives the text to show when no batch qualifies, as the end of the test checks.
        QString vazio;
        // Batches 1, 2 and 3: the horizon has an upper end only, so one that expired three days
        // ago still counts, while batch 4 at 200 days does not.
        EXPECT_EQ(r.Vencimento(rel, 30, vazio), 3);
        const QString html = rel.MontaHtml();
        EXPECT_TRUE(html.contains(QStringLiteral("VENCE HOJE")));
        EXPECT_TRUE(html.contains(QStringLiteral("VENCIDO (3 dias)")));
        EXPECT_TRUE(html.contains(QStringLiteral("vence em 5 dias")));
    }
    r.incluirSemSaldo = true;
    {
        TRelatorioHtml rel(QStringLiteral("Vencimento de Lotes"), QString());
        QString vazio;
        // The empty batch 6, due tomorrow, is the fourth; the inactive batch and the other
        // company's stay out.
        EXPECT_EQ(r.Vencimento(rel, 30, vazio), 4);
    }
    {
        TRelatorioHtml rel(QStringLiteral("Posição de Estoque por Lote"), QString());
        // The position has no horizon, so the undated batch and the one at 200 days come in:
        // batches 1 to 6, with incluirSemSaldo still true from above.
        EXPECT_EQ(r.Posicao(rel), 6);
    }
    // 0.001 apart is no difference.
    sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 16.001 WHERE CODIGO = 1"));
    EXPECT_TRUE(r.AvisoDiferencaLotes().isEmpty());
    sql(QStringLiteral("DELETE FROM ESTOQUE_LOTE WHERE DT_VALIDADE IS NOT NULL AND CODIGO <> 4"));
    // What is left is the undated batch 5 and batch 4 at 200 days, and neither falls within 15
    // days.
    r.incluirSemSaldo = false;
    TRelatorioHtml rel(QStringLiteral("Vencimento de Lotes"), QString());
    QString vazio;
    EXPECT_EQ(r.Vencimento(rel, 15, vazio), 0);
    EXPECT_TRUE(vazio.startsWith(QStringLiteral("Nenhum lote vencido ou a vencer até ") + hoje.addDays(15).toString(QStringLiteral("dd/MM/yyyy"))))
        << vazio.toStdString();
}

// Purchases, NF-e, NFC-e and adjustments of company 1 dated before the reference day are added up
// per product and valued at cost. The day itself is out: the purchase of 50 on ref would make
// product 1 come to 55 instead of 5.
TEST_F(Integridade, InventarioFiscal)
{
    const QDate ref(QDate::currentDate().year(), 12, 31);
    const QDate antes = ref.addDays(-10);
    inserirMinimo(c(), QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FANTASIA"), QStringLiteral("OUTRA")}});
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 3 WHERE CODIGO = 1"));
    produto({1, "0"});
    produto({2, "0"});
    produto({3, "0"});
    produto({4, "0"});
    // The two CSTs differ, so the stored code shows which was taken: 0 from CSTICMS, even though
    // the exit below is interstate, and not 10 from CST_EXTERNO.
    sql(QStringLiteral("UPDATE PRODUTO SET CSTICMS = '000', CST_EXTERNO = '010', TIPO = '00 - REVENDA', PR_CUSTO = 2.5, DESCRICAO = 'A' WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE PRODUTO SET CSTICMS = '060', TIPO = '00 - REVENDA', DESCRICAO = 'B' WHERE CODIGO = 2"));
    sql(QStringLiteral("UPDATE PRODUTO SET CSTICMS = '000', TIPO = '07 - USO E CONSUMO', DESCRICAO = 'C' WHERE CODIGO = 3"));
    sql(QStringLiteral("UPDATE PRODUTO SET CSTICMS = '000', TIPO = '00 - REVENDA', DESCRICAO = 'D', EMPRESA = 2 WHERE CODIGO = 4"));
    sql(QStringLiteral("UPDATE PRODUTO SET PR_CUSTO = 0.3333 WHERE CODIGO = 2"));
    // Product 1: fiscal purchase of 10, an interstate NF-e exit of 4, an NFC-e 'T' of 1 and one
    // cancelled, a purchase on the reference day: 10 - 4 - 1 = 5 under its internal CST.
    auto compraFiscal = [&](int id, int produto, const char *qtd, const QDate &data, const char *status = "F", int empresa = 1) {
        inserirMinimo(c(), QStringLiteral("COMPRA"), {{QStringLiteral("ID"), id}, {QStringLiteral("STATUS"), QString::fromLatin1(status)},
                                                      {QStringLiteral("DTENTRADA"), data}, {QStringLiteral("EMPRESA"), empresa},
                                                      {QStringLiteral("EHFISCAL"), QStringLiteral("S")}});
        // E_MEDIO and QTD carry the same amount, so this test does not tell which of the two the
        // inventory reads.
        item(QStringLiteral("COMPRA_ITENS"), {{QStringLiteral("FK_COMPRA"), id}, {QStringLiteral("FK_PRODUTO"), produto}, {QStringLiteral("E_MEDIO"), V(qtd)},
                                              {QStringLiteral("QTD"), V(qtd)}});
    };
    compraFiscal(1, 1, "10", antes);
    compraFiscal(2, 1, "50", ref);
    compraFiscal(3, 1, "50", antes, "A");
    compraFiscal(4, 2, "1.3333", antes);
    sql(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, TIPO, OPERACAO, MOV_ES) VALUES ('6102', 'S', 'E', 'S') MATCHING (CODIGO)"));
    sql(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, TIPO, OPERACAO, MOV_ES) VALUES ('1102', 'E', 'I', 'S') MATCHING (CODIGO)"));
    int nfe = 0;
    // The exit of 4 and the entry of 2 count; the 9 belong to a cancelled NF-e.
    for (const auto &[produto, cfop, situacao, qtd] : {std::tuple{1, "6102", "2", "4"}, {1, "6102", "3", "9"}, {2, "1102", "2", "2"}}) {
        ++nfe;
        inserirMinimo(c(), QStringLiteral("NFE_MASTER"), {{QStringLiteral("CODIGO"), nfe}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                                                          {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("DATA_EMISSAO"), antes},
                                                          {QStringLiteral("NUMERO"), nfe}});
        item(QStringLiteral("NFE_DETALHE"), {{QStringLiteral("FKNFE"), nfe}, {QStringLiteral("ID_PRODUTO"), produto}, {QStringLiteral("QTD"), V(qtd)},
                                             {QStringLiteral("CFOP"), QString::fromLatin1(cfop)}});
    }
    int nfce = 0;
    for (const char *situacao : {"T", "C"}) {
        ++nfce;
        inserirMinimo(c(), QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), nfce}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                                                           {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("DATA_EMISSAO"), antes},
                                                           {QStringLiteral("NUMERO"), nfce}});
        item(QStringLiteral("NFCE_DETALHE"), {{QStringLiteral("FKVENDA"), nfce}, {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), V("1")}});
    }
    // Product 2: purchase 1.3333, an NF-e entry of 2, a fiscal adjustment exit of 2: 1.3333.
    item(QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("FKPRODUTO"), 2}, {QStringLiteral("E_S"), QStringLiteral("S")}, {QStringLiteral("QTD_A"), V("0")},
                                            {QStringLiteral("QTD_F"), V("2")}, {QStringLiteral("DATA"), antes}});
    // Product 3 (use and consumption) and product 4 (another company's) never appear.
    compraFiscal(5, 3, "7", antes);
    item(QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("FKPRODUTO"), 4}, {QStringLiteral("E_S"), QStringLiteral("E")}, {QStringLiteral("QTD_A"), V("0")},
                                            {QStringLiteral("QTD_F"), V("8")}, {QStringLiteral("DATA"), antes}});
    // Another company's inventory survives.
    sql(QStringLiteral("INSERT INTO INVENTARIO (FK_EMPRESA, FK_PRODUTO, DESCRICAO, CODIGO, QTD, PR_CUSTO, TOTAL) VALUES (2, 4, 'D', 0, 1, 1, 1)"));

    TInventario inv(*dados, 1);
    EXPECT_EQ(inv.Gerar(ref), 2);
    const auto linhas = inv.Lista();
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].produto, 1);
    EXPECT_EQ(linhas[0].codigo, 0);
    EXPECT_EQ(linhas[0].qtd, D("5"));
    EXPECT_EQ(linhas[0].total, D("12.50"));
    EXPECT_EQ(linhas[1].produto, 2);
    EXPECT_EQ(linhas[1].codigo, 60);
    // Rows are stored rounded, the quantity to three decimals and the cost to two: 1.3333 becomes
    // 1.333 and 0.3333 becomes 0.33.
    EXPECT_EQ(linhas[1].qtd, D("1.333"));
    EXPECT_EQ(linhas[1].prCusto, D("0.33"));
    EXPECT_EQ(linhas[1].total, D("0.44")); // 0.43989
    EXPECT_EQ(TotalInventario(D("1.3333"), D("0.3333")), D("0.44"));
    EXPECT_EQ(TotalInventario(D("0.5"), D("0.01")), D("0.01")) << "half a cent away from zero";
    // One total per tax code: 12.50 under 0 and 0.44 under 60.
    auto totais = inv.Totais();
    ASSERT_EQ(totais.size(), 2u);
    EXPECT_EQ(totais[0].total, D("12.50"));
    EXPECT_EQ(totais[1].total, D("0.44"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM INVENTARIO WHERE FK_EMPRESA = 2")).toInt(), 1);

    // A quantity corrected by hand: 3 at 2.50 stores 7.50.
    inv.AlterarQuantidade(1, 0, D("3"));
    EXPECT_EQ(inv.Lista(QStringLiteral("A"))[0].total, D("7.50"));

    // A failure in the middle of a generation keeps the previous inventory.
    inv.antesDeGravar = [](int linha) {
        if (linha == 1)
            throw db::Error(db::ErrorKind::Other, QStringLiteral("disco cheio"));
    };
    EXPECT_THROW(inv.Gerar(ref), db::Error);
    // 7.50 and not 12.50: a finished run would have written 5 at 2.50 again, so the rows kept are
    // the old ones, hand correction included.
    ASSERT_EQ(inv.Lista().size(), 2u);
    EXPECT_EQ(inv.Lista()[0].total, D("7.50"));

    // Under the Simples Nacional the CSOSN classifies.
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 1 WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE PRODUTO SET CSOSN = '102' WHERE CODIGO IN (1, 2)"));
    inv.antesDeGravar = nullptr;
    // Still two rows, but both under 102, so there is a single total of 12.50 + 0.44 = 12.94. The
    // 12.50 also shows that a new generation replaces the quantity corrected by hand.
    EXPECT_EQ(inv.Gerar(ref), 2);
    EXPECT_EQ(inv.Totais().size(), 1u);
    EXPECT_EQ(inv.Totais()[0].codigo, 102);
    EXPECT_EQ(inv.Totais()[0].total, D("12.94"));
}
