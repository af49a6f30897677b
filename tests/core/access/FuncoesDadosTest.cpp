/*
 * Checks the shared data functions against a real database: running a statement, loading the cash
 * summary and telling whether a sale used a card terminal. Each test adds its own rows with fixed
 * codes, calls the function and compares the result. ExecutaSQL and VendaUsaTef take no connection
 * and so depend on the data module started by ComBanco, while CarregarResumoCaixa fills the query
 * it is handed.
 */
#include "Apoio.h"

#include "core/data/Consulta.h"
#include "core/data/FuncoesDados.h"

using namespace login_teste;

namespace {

class FuncoesDadosTest : public ComBanco {
protected:
    // The company is fixed at 1; batch, user and status are left open because the summary selects
    // by them.
    void venda(int codigo, int lote, int usuario, const QString &situacao)
    {
        c().execute(QStringLiteral("INSERT INTO VENDAS_MASTER (CODIGO, SITUACAO, FKEMPRESA, LOTE, FK_USUARIO) VALUES (:C, :S, 1, :L, :U)"),
                    {{QStringLiteral("C"), codigo}, {QStringLiteral("S"), situacao}, {QStringLiteral("L"), lote}, {QStringLiteral("U"), usuario}});
        c().commit();
    }
    // Quantities and totals are given as text and turned into Decimal, so the sums compared later
    // are exact and free of binary rounding.
    void item(int codigo, int venda, int produto, const char *qtd, const char *total)
    {
        c().execute(QStringLiteral("INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ID_PRODUTO, QTD, TOTAL) VALUES (:C, :V, :P, :Q, :T)"),
                    {{QStringLiteral("C"), codigo},
                     {QStringLiteral("V"), venda},
                     {QStringLiteral("P"), produto},
                     {QStringLiteral("Q"), QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(qtd)))},
                     {QStringLiteral("T"), QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(total)))}});
        c().commit();
    }
    // Only the code and description matter to these tests; the other columns get fixed values.
    void produto(int codigo, const QString &descricao)
    {
        c().execute(QStringLiteral("INSERT INTO PRODUTO (CODIGO, EMPRESA, DESCRICAO, UNIDADE, NCM, TIPO, ATIVO, PR_VENDA, PR_CUSTO, "
                                   "MARGEM, ULT_COMPRA, ULT_COMPRA_ANTERIOR, QTD_ATUAL, QTD_MIN, ALIQ_ICM, ALIQ_PIS, ALIQ_COF, "
                                   "GRUPO, DT_CADASTRO) VALUES (:C, 1, :D, 'UN', '00000000', 'PRODUTO', 'S', 1, 1, 0, "
                                   "0, 0, 0, 0, 0, 0, 0, 1, CURRENT_DATE)"),
                    {{QStringLiteral("C"), codigo}, {QStringLiteral("D"), descricao}});
        c().commit();
    }
};

TEST_F(FuncoesDadosTest, ExecutaSQLCommits)
{
    ExecutaSQL(QStringLiteral("UPDATE CONFIG SET TITULO_SISTEMA = 'Gravado'"));
    // Reads through a second connection, since the first would see its own change even without a
    // commit.
    auto outra = banco->conectar();
    EXPECT_EQ(outra->scalar(QStringLiteral("SELECT TITULO_SISTEMA FROM CONFIG")).toString(), QStringLiteral("Gravado"));
    ConfirmaTransacao(); // nothing open: no error
}

// With 1 as the first argument the summary groups sold items by product. For batch 7 and user 2,
// coffee adds up to 1.000 + 2.500 = 3.500 and 10.50 + 26.25 = 36.75. Sugar must stay at 1.000:
// counting the cancelled sale would make it 10.000, and counting batch 8 would add another 9.000.
TEST_F(FuncoesDadosTest, ProductsSoldInTheBatchByTheUser)
{
    // Coffee has the lower code but sugar comes first by name, so the order checked below cannot
    // come from the code.
    produto(1, QStringLiteral("CAFE"));
    produto(2, QStringLiteral("ACUCAR"));
    venda(1, 7, 2, QStringLiteral("F"));
    venda(2, 7, 2, QStringLiteral("F"));
    venda(3, 7, 2, QStringLiteral("C")); // cancelled: not counted
    venda(4, 8, 2, QStringLiteral("F")); // another batch
    item(1, 1, 1, "1.000", "10.50");
    item(2, 2, 1, "2.500", "26.25");
    item(3, 2, 2, "1.000", "4.99");
    item(4, 3, 2, "9.000", "9.00");
    item(5, 4, 2, "9.000", "9.00");
    TConsulta q(c());
    QString msg;
    ASSERT_TRUE(CarregarResumoCaixa(1, 7, 2, msg, q)) << msg.toStdString();
    EXPECT_TRUE(msg.isEmpty());
    ASSERT_EQ(q.Quantidade(), 2);
    q.Primeiro();
    EXPECT_EQ(q.Texto(QStringLiteral("DESCRICAO")), QStringLiteral("ACUCAR")) << "ordered by description";
    EXPECT_EQ(q.Campo(QStringLiteral("QTD")).value<db::Decimal>().toString(), QStringLiteral("1.000"));
    q.Proximo();
    EXPECT_EQ(q.Campo(QStringLiteral("QTD")).value<db::Decimal>().toString(), QStringLiteral("3.500"));
    EXPECT_EQ(q.Campo(QStringLiteral("TOTAL")).value<db::Decimal>().toString(), QStringLiteral("36.75"));

    // User 3 has no sales in batch 7. An empty result counts as false and comes with a message for
    // the user.
    EXPECT_FALSE(CarregarResumoCaixa(1, 7, 3, msg, q));
    EXPECT_EQ(msg, QStringLiteral("Não exite dados Para Exibir!!"));
}

// With 0 as the first argument the rows come from RESUMO_CAIXA. The expected order is by FLAG,
// then by HISTORICO: sorting by name alone would put FECHAMENTO before PIX, but its flag B keeps
// it last. The rows are inserted in yet another order, so insertion order would fail too.
TEST_F(FuncoesDadosTest, CashSummaryRowsAndQueryFailure)
{
    c().execute(QStringLiteral("INSERT INTO RESUMO_CAIXA (CODIGO, LOTE, USUARIO, HISTORICO, FLAG) VALUES (1, 7, 2, 'PIX', 'A')"));
    c().execute(QStringLiteral("INSERT INTO RESUMO_CAIXA (CODIGO, LOTE, USUARIO, HISTORICO, FLAG) VALUES (2, 7, 2, 'FECHAMENTO', 'B')"));
    c().execute(QStringLiteral("INSERT INTO RESUMO_CAIXA (CODIGO, LOTE, USUARIO, HISTORICO, FLAG) VALUES (3, 7, 2, 'DINHEIRO', 'A')"));
    c().commit();
    TConsulta q(c());
    QString msg;
    ASSERT_TRUE(CarregarResumoCaixa(0, 7, 2, msg, q));
    QStringList ordem;
    for (q.Primeiro(); !q.Fim(); q.Proximo())
        ordem << q.Texto(QStringLiteral("HISTORICO"));
    EXPECT_EQ(ordem, (QStringList{QStringLiteral("DINHEIRO"), QStringLiteral("PIX"), QStringLiteral("FECHAMENTO")}));

    // This connection is never opened, so the query must fail. The function has to report that
    // through its result and msg instead of letting an exception out.
    db::Connection fechada;
    TConsulta qf(fechada);
    EXPECT_FALSE(CarregarResumoCaixa(0, 7, 2, msg, qf));
    // Only the start is compared, because the rest depends on the error raised below it.
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Erro ao executar consulta: "))) << msg.toStdString();
}

TEST_F(FuncoesDadosTest, VendaUsaTefLooksAtCardPaymentsOfTerminalMethods)
{
    // Only the methods of this test (a new database has the customer-credit method).
    c().execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO"));
    // The three methods differ in their flags: the first has USA_TEF, the second neither flag, the
    // third only USA_SUPERTEF.
    c().execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO, USA_TEF, USA_SUPERTEF) VALUES (1, 'CARTAO TEF', 'C', 'S', 'N')"));
    c().execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO, USA_TEF, USA_SUPERTEF) VALUES (2, 'CARTAO POS', 'C', 'N', 'N')"));
    c().execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO, USA_TEF, USA_SUPERTEF) VALUES (3, 'PIX SUPER', 'I', 'N', 'S')"));
    // Takes the payment type separately from the method, so a row can differ from its method's own
    // type, as in sale 14. It does not commit; one commit after the last call covers all rows.
    auto fpg = [this](int codigo, int venda, int forma, const char *tipo, const char *valor) {
        c().execute(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, ID_FORMA, TIPO, VALOR) VALUES (:C, :V, :F, :T, :X)"),
                    {{QStringLiteral("C"), codigo},
                     {QStringLiteral("V"), venda},
                     {QStringLiteral("F"), forma},
                     {QStringLiteral("T"), QString::fromLatin1(tipo)},
                     {QStringLiteral("X"), QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(valor)))}});
    };
    fpg(1, 10, 1, "C", "50.00");     // sale 10: card through the terminal
    fpg(2, 11, 2, "C", "50.00");     // sale 11: card on a stand-alone machine
    fpg(3, 12, 3, "I", "20.00");     // sale 12: PIX through the payment service
    fpg(4, 13, 1, "C", "30.00");     // sale 13: terminal payment given back in full
    fpg(5, 13, 1, "C", "-30.00");
    fpg(6, 14, 1, "D", "10.00");     // sale 14: cash row on a terminal method
    c().commit();
    EXPECT_TRUE(VendaUsaTef(10, QStringLiteral("S")));
    // The same sale as the line above: with N as the second argument the answer is false whatever
    // the payments are.
    EXPECT_FALSE(VendaUsaTef(10, QStringLiteral("N")));
    EXPECT_FALSE(VendaUsaTef(11, QStringLiteral("S")));
    // USA_SUPERTEF is enough on its own, and the payment need not be of type C: this one is I.
    EXPECT_TRUE(VendaUsaTef(12, QStringLiteral("S")));
    // The two rows cancel out, 30.00 - 30.00 = 0, so a row on a terminal method is not enough by
    // itself.
    EXPECT_FALSE(VendaUsaTef(13, QStringLiteral("S")));
    // Method 1 has USA_TEF, but the row is of type D, and the type of the row decides.
    EXPECT_FALSE(VendaUsaTef(14, QStringLiteral("S")));
    // A sale without payments gives false, not an error.
    EXPECT_FALSE(VendaUsaTef(99, QStringLiteral("S")));
}

} // namespace
