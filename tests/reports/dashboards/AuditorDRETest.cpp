// The income statement's data auditor on a small database of two companies: each count, each
// fix with its guards, the refunds' account, the log lines and a statement that fails.
#include "reports/dashboards/AuditorDRE.h"
#include "reports/dashboards/TicketMedio.h"
#include "tests/reports/dashboards/Apoio.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QFile>

using namespace apoio_paineis;
using paineis::TAuditorDRE;

namespace {

// Every test follows one path: insert rows through the helpers, commit, run the auditor on the
// same connection, then read back the tables and the log. Company 1 is the audited one; rows of
// company 2 serve mostly to show what must stay untouched. The database is declared before the
// connection, so the connection is destroyed first.
class Auditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("auditor_dre")));
        // A fixed day makes "this year" run from 2026-01-01 to 2026-12-16, so the sales of 2025 in
        // the tests fall outside it on whatever day they run.
        TAuditorDRE::Hoje = [] { return QDate(2026, 12, 16); };
        c = banco.conectar();
        for (int e : {1, 2})
            inserir(*c, QStringLiteral("EMPRESA"), {{"CODIGO", e}, {"RAZAO", "LOJA"}});
    }
    // Hoje is static and would otherwise keep the fixed day for tests that run later in the same
    // process.
    void TearDown() override { TAuditorDRE::Hoje = [] { return QDate::currentDate(); }; }

    // A null grupo is stored as NULL and "" as an empty text; the auditor takes both as
    // unclassified. An empty QVariant as empresa makes an account without company, which company 1
    // sees as its own.
    void plano(int codigo, const char *desc, const char *grupo, QVariant empresa = 1, const char *dc = "D")
    {
        inserir(*c, QStringLiteral("PLANO"), {{"CODIGO", codigo}, {"DESCRICAO", desc}, {"GRUPO_DRE", grupo}, {"SUBGRUPO_DRE", ""},
                                              {"FKEMPRESA", empresa}, {"DC", dc}});
    }
    // ENTRADA is fixed at 0, so the amounts the tests add up come from SAIDA alone.
    void caixa(int codigo, int empresa, int plano, const char *hist, const char *saida)
    {
        inserir(*c, QStringLiteral("CAIXA"), {{"CODIGO", codigo}, {"EMPRESA", empresa}, {"FKPLANO", plano}, {"HISTORICO", hist},
                                              {"SAIDA", D(saida)}, {"ENTRADA", D("0")}, {"EMISSAO", QDate(2026, 12, 1)}});
    }
    // Account and supplier are QVariant so that a test can store 0 or NULL; both mean "none" to
    // the auditor.
    void titulo(int codigo, int empresa, QVariant plano, QVariant fornecedor, const char *valor)
    {
        inserir(*c, QStringLiteral("CPAGAR"), {{"CODIGO", codigo}, {"FKEMPRESA", empresa}, {"FK_PLANO", plano}, {"FKFORNECE", fornecedor},
                                               {"VALOR", D(valor)}, {"DATA", QDate(2026, 12, 1)}});
    }
    void produto(int codigo, int empresa, const char *custo, const char *venda = "10")
    {
        inserir(*c, QStringLiteral("PRODUTO"), {{"CODIGO", codigo}, {"EMPRESA", empresa}, {"DESCRICAO", "P"}, {"PR_CUSTO", D(custo)},
                                                {"PR_VENDA", D(venda)}});
    }
    void venda(int codigo, int empresa, const char *sit, const char *total, QDate dia = QDate(2026, 12, 1), const char *tela = "")
    {
        inserir(*c, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", codigo}, {"FKEMPRESA", empresa}, {"SITUACAO", sit}, {"TOTAL", D(total)},
                                                      {"DATA_SAIDA", dia}, {"TELA", tela}});
    }
    // The default cost 0 stands for an item sold without a recorded cost. The item's own SITUACAO
    // is fixed at F, so a cancelled sale is told by its master row.
    void item(int codigo, int venda, int produto, const char *qtd, const char *total, const char *custo = "0")
    {
        inserir(*c, QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", codigo}, {"FKVENDA", venda}, {"ID_PRODUTO", produto}, {"QTD", D(qtd)},
                                                       {"TOTAL", D(total)}, {"PR_CUSTO", D(custo)}, {"SITUACAO", "F"}});
    }
    // One id serves as the key of the purchase and of its single item, so ids must differ between
    // calls.
    void compra(int id, int empresa, QDate entrada, int produto, const char *unitario)
    {
        inserir(*c, QStringLiteral("COMPRA"), {{"ID", id}, {"EMPRESA", empresa}, {"DTENTRADA", entrada}});
        inserir(*c, QStringLiteral("COMPRA_ITENS"), {{"ID", id}, {"FK_COMPRA", id}, {"FK_PRODUTO", produto}, {"VL_UNITARIO", D(unitario)}});
    }
    // Trimming keeps column padding out of the comparisons. NULL comes back as an empty text,
    // which is why several queries use COALESCE to tell the two apart.
    QString texto(const QString &sql) { return c->scalar(sql).toString().trimmed(); }
    // Three results are kept apart: "null" for a NULL value, an empty text for no row, otherwise
    // the number without trailing zeros, so that 1500.00 compares equal to 1500.
    QString decimal(const QString &sql)
    {
        db::Query q(*c);
        q.exec(sql);
        return q.next() ? (q.field(0).isNull() ? QStringLiteral("null") : q.field(0).asDecimal().normalized().toString()) : QString();
    }
    // A log file that cannot be opened reads as empty, so isEmpty() also holds when nothing was
    // ever written.
    QString log()
    {
        QFile f(TLog::Caminho(QStringLiteral("AuditoriaDRE")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The auditor works on the fixture's own connection, so it must not be used after that
    // connection is gone.
    TAuditorDRE auditor(int empresa = 1) { return TAuditorDRE(*c, empresa); }

    teste::Banco banco = teste::BancoMigrado(QStringLiteral("auditor_dre"));
    std::unique_ptr<db::Connection> c;
};

TEST_F(Auditor, EachCountOnItsFixture)
{
    // Refunds: on DOP, DFI, DED count; on a revenue account, of company 2, or another history do not.
    plano(901, "ALUGUEL", "DOP");
    plano(902, "TARIFA", "DFI");
    plano(903, "DEVOLUCAO DE VENDA", "DED");
    plano(904, "VENDAS", "REC");
    plano(905, "SEM GRUPO A", "", 1);
    // NULL group and NULL company together: still one of company 1's unclassified accounts.
    plano(906, "SEM GRUPO B", nullptr, QVariant());
    plano(907, "SEM GRUPO DE OUTRA", "", 2);
    caixa(1, 1, 901, "DEVOLUCAO VENDA 10", "10");
    // The history in small letters must match as well: entries 1, 2 and 3 give 10 + 20 + 30 = 60.
    caixa(2, 1, 902, "devolucao venda 11", "20");
    caixa(3, 1, 903, "DEVOLUCAO VENDA 12", "30");
    caixa(4, 1, 904, "DEVOLUCAO VENDA 13", "40");
    caixa(5, 2, 901, "DEVOLUCAO VENDA 14", "50");
    caixa(6, 1, 901, "ALUGUEL", "60");
    // Payables: without account and payment (2 of company 1), one classified by its payment.
    titulo(1, 1, 0, 5, "100");
    // NULL here and 0 in payable 1 both mean no account, so the two are counted: 100 + 200 = 300.
    titulo(2, 1, QVariant(), 0, "200");
    // Its own account is 0 too, but the payment row inserted below carries account 901, which
    // takes it off the count.
    titulo(3, 1, 0, 5, "300");
    // This payable and number 6 do have an account, one without a group. They stay out of the
    // payables count and give the accounts count its value: 400 + 600 = 1000.
    titulo(4, 1, 905, 5, "400");
    titulo(5, 2, 0, 5, "500");
    titulo(6, 1, 906, 5, "600");
    inserir(*c, QStringLiteral("CPPAGAMENTO"), {{"CODIGO", 1}, {"FKPAGAR", 3}, {"FKPLANO", 901}});
    // The supplier's latest payable with a payment on an account, of another company, suggests.
    inserir(*c, QStringLiteral("CPAGAR"), {{"CODIGO", 7}, {"FKEMPRESA", 2}, {"FK_PLANO", 902}, {"FKFORNECE", 5}, {"VALOR", D("1")},
                                           {"DATA", QDate(2026, 12, 5)}});
    // Payable 7 is dated 5 December, after the others of supplier 5, and its payment is on 902, so
    // TARIFA becomes the suggestion for payable 1.
    inserir(*c, QStringLiteral("CPPAGAMENTO"), {{"CODIGO", 2}, {"FKPAGAR", 7}, {"FKPLANO", 902}});
    // Products: 1 without cost sold twice (all dates), 2 with item cost, 3 with unreal cost.
    produto(1, 1, "0");
    produto(2, 1, "0");
    produto(3, 1, "1500", "1.50");
    produto(4, 2, "900", "1"); // unreal too: the register is the whole one
    // A sale of 2025 still counts in the total of products without cost, where item 1 brings 15
    // and item 2 brings 25, together 40. The list, bound to 2026, leaves it out.
    venda(1, 1, "F", "100", QDate(2025, 6, 1));
    venda(2, 1, "F", "100");
    venda(3, 1, "C", "100");
    venda(4, 2, "F", "100");
    item(1, 1, 1, "1", "15");
    item(2, 2, 1, "2", "25");
    // Product 2 has no cost in the register, but its item recorded 5, so it is not counted as
    // lacking a cost.
    item(3, 2, 2, "1", "30", "5");
    item(4, 3, 1, "1", "99");
    item(5, 4, 1, "1", "99");
    item(6, 2, 3, "2", "3");       // this year, no item cost: 2 x 1500
    item(7, 1, 3, "5", "7.5");     // last year: left out of the value
    item(8, 2, 3, "1", "1.5", "1"); // with item cost: left out
    // Receipts: authorised of a cancelled sale counts; number 0, cancelled receipt, another company do not.
    inserir(*c, QStringLiteral("NFCE_MASTER"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"SITUACAO", "T"}, {"NUMERO", 10}, {"FK_VENDA", 3}, {"TOTAL", D("100")}});
    inserir(*c, QStringLiteral("NFCE_MASTER"), {{"CODIGO", 2}, {"FKEMPRESA", 1}, {"SITUACAO", "T"}, {"NUMERO", 0}, {"FK_VENDA", 3}, {"TOTAL", D("100")}});
    inserir(*c, QStringLiteral("NFCE_MASTER"), {{"CODIGO", 3}, {"FKEMPRESA", 1}, {"SITUACAO", "C"}, {"NUMERO", 11}, {"FK_VENDA", 3}, {"TOTAL", D("100")}});
    // Sale 2 is a finished one, so its authorised receipt is in order and is not counted.
    inserir(*c, QStringLiteral("NFCE_MASTER"), {{"CODIGO", 4}, {"FKEMPRESA", 1}, {"SITUACAO", "T"}, {"NUMERO", 12}, {"FK_VENDA", 2}, {"TOTAL", D("100")}});
    c->commit();

    auto a = auditor();
    int q = -1;
    // Values no count can return: they show that both outputs were really written.
    db::Decimal v = D("-1");
    a.ContarDevolucoes(q, v);
    EXPECT_EQ(q, 3);
    EXPECT_EQ(v, D("60"));
    a.ContarTitulos(q, v);
    EXPECT_EQ(q, 2);
    EXPECT_EQ(v, D("300"));
    a.ContarProdutos(q, v);
    EXPECT_EQ(q, 1);
    EXPECT_EQ(v, D("40"));
    a.ContarContas(q, v);
    EXPECT_EQ(q, 2); // 905 and 906 (no company); 907 is company 2's
    EXPECT_EQ(v, D("1000"));
    // Products 3 and 4 are counted, though 4 belongs to company 2. The value comes from item 6
    // alone: 2 x 1500 = 3000.
    a.ContarCustoIrreal(q, v);
    EXPECT_EQ(q, 2);
    EXPECT_EQ(v, D("3000"));
    a.ContarNfceOrfas(q, v);
    EXPECT_EQ(q, 1);
    EXPECT_EQ(v, D("100"));

    // The lists run and agree with their counts.
    const int esperado[] = {3, 2, 1, 2, 2, 0, 1};
    for (int aba = 0; aba < 7; ++aba) {
        db::Query l(*c);
        l.prepare(TAuditorDRE::SqlLista(aba));
        l.bind(QStringLiteral("EMP"), 1);
        // Not every list takes a period, so the dates are bound only where the statement names
        // them.
        if (l.paramNames().contains(QLatin1String("DI"))) {
            l.bind(QStringLiteral("DI"), QDate(2026, 1, 1));
            l.bind(QStringLiteral("DF"), QDate(2026, 12, 16));
        }
        l.exec();
        int n = 0;
        while (l.next())
            ++n;
        EXPECT_EQ(n, esperado[aba]) << aba;
    }

    {
        db::Query l(*c);
        l.prepare(TAuditorDRE::SqlLista(1));
        l.bind(QStringLiteral("EMP"), 1);
        l.exec();
        QStringList sugestoes;
        while (l.next())
            sugestoes << l.field(QStringLiteral("CODIGO")).asString() + QLatin1Char(':') + l.field(QStringLiteral("FORNECEDOR")).asString() +
                             QLatin1Char(':') + l.field(QStringLiteral("SUGESTAO")).asString();
        // Payable 2 has supplier 0 and so gets no suggestion. Payable 1 shows no supplier name
        // either, as supplier 5 was never inserted, yet its code is enough to find TARIFA. The row
        // order is compared as well.
        EXPECT_EQ(sugestoes, (QStringList{QStringLiteral("2:(sem fornecedor):"), QStringLiteral("1:(sem fornecedor):TARIFA")}));
    }
    {
        // Product 1's items of last year, of the cancelled sale and of company 2 stay out of its sums.
        db::Query l(*c);
        l.prepare(TAuditorDRE::SqlLista(2));
        l.bind(QStringLiteral("EMP"), 1);
        l.bind(QStringLiteral("DI"), QDate(2026, 1, 1));
        l.bind(QStringLiteral("DF"), QDate(2026, 12, 16));
        l.exec();
        ASSERT_TRUE(l.next());
        EXPECT_EQ(l.field(QStringLiteral("CODIGO")).asInt(), 1);
        EXPECT_EQ(l.field(QStringLiteral("QTD_VENDIDA")).asDecimal(), D("2"));
        // Item 2 alone is left: quantity 2 and revenue 25, against the 40 of the count, which has
        // no period.
        EXPECT_EQ(l.field(QStringLiteral("RECEITA")).asDecimal(), D("25"));
    }

    // The outputs are 0 before the query: a failing one leaves them so.
    c->close();
    // Set to something other than 0, so that the reset before the failing query can be seen.
    q = 5;
    v = D("5");
    EXPECT_ANY_THROW(a.ContarDevolucoes(q, v));
    EXPECT_EQ(q, 0);
    EXPECT_EQ(v, db::Decimal());
}

TEST_F(Auditor, RefundAccountAndItsFix)
{
    plano(901, "ALUGUEL", "DOP");
    caixa(1, 1, 901, "DEVOLUCAO VENDA 10", "10");
    caixa(2, 2, 901, "DEVOLUCAO VENDA 11", "20");
    c->commit();
    // The same auditor serves the whole test. It finds accounts inserted later, so the refund
    // account has to be looked up again at each call and not remembered.
    auto a = auditor();
    // None: the message, nothing written, nothing logged.
    try {
        a.CorrigirDevolucoes();
        // Without this line a call that throws nothing would pass the test unnoticed.
        ADD_FAILURE() << "no refund account";
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Não existe conta de DEVOLUÇÃO no plano de contas. Cadastre uma antes de corrigir."));
    }
    EXPECT_EQ(texto(QStringLiteral("SELECT FKPLANO FROM CAIXA WHERE CODIGO = 1")), QStringLiteral("901"));
    EXPECT_TRUE(log().isEmpty());

    // Another company's, one in DED (read by the count itself) and one in DOP are skipped; of
    // two left, the lower.
    plano(910, "DEVOLUCAO DE MERCADORIA", "", 2);
    plano(911, "DEVOLUCAO DE MERCADORIA", "DED");
    plano(912, "DEVOLUÇÃO DE CLIENTE", "DOP");
    plano(914, "DEVOLUCAO DE MERCADORIA", "");
    // Inserted after 914, in small letters, with accents and without a company: the choice goes by
    // the lower code, not by insertion order, and the name matches regardless of case and accents.
    plano(913, "devolução geral", "", QVariant());
    c->commit();
    EXPECT_EQ(a.ContaDestinoDevolucao(), 913);
    caixa(3, 1, 911, "DEVOLUCAO VENDA 12", "30");
    caixa(4, 1, 912, "DEVOLUCAO VENDA 13", "40");
    c->commit();
    // Entries 1, 3 and 4 move, from accounts in DOP, DED and DOP. Entry 2 belongs to company 2 and
    // keeps 901.
    EXPECT_EQ(a.CorrigirDevolucoes(), 3);
    // The inner query sorts the rows before LIST joins them, which makes the text comparable in
    // one go.
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(CODIGO || ':' || FKPLANO, ' ') FROM (SELECT CODIGO, FKPLANO FROM CAIXA ORDER BY CODIGO)")),
              QStringLiteral("1:913 2:901 3:913 4:913"));
    // The sum is still 10 + 20 + 30 + 40: the correction changes the account and leaves the
    // amounts alone.
    EXPECT_EQ(decimal(QStringLiteral("SELECT SUM(SAIDA) FROM CAIXA")), QStringLiteral("100"));
    int q = -1;
    db::Decimal v;
    a.ContarDevolucoes(q, v);
    // Account 913 has no group, so the moved entries no longer count and a second run would find
    // nothing to do.
    EXPECT_EQ(q, 0);
    const QString l = log();
    EXPECT_TRUE(l.contains(QStringLiteral("corrigir devolucoes (inicio)")));
    EXPECT_TRUE(l.contains(QStringLiteral("3 lancamento(s) para a conta 913")));
    EXPECT_TRUE(l.contains(QStringLiteral("corrigir devolucoes (fim)")));
}

TEST_F(Auditor, PayablesOneBySupplierAndTheGuards)
{
    plano(901, "ALUGUEL", "DOP");
    titulo(1, 1, 0, 5, "100");
    // Account and supplier are both NULL here and both 0 in payable 3; the call for supplier 0
    // further down must reach the two of them.
    titulo(2, 1, QVariant(), QVariant(), "200");
    titulo(3, 1, 0, 0, "300");
    titulo(4, 1, 0, 0, "400"); // classified through its payment: never touched
    titulo(5, 2, 0, 0, "500"); // another company
    titulo(6, 1, 0, 5, "600");
    inserir(*c, QStringLiteral("CPPAGAMENTO"), {{"CODIGO", 1}, {"FKPAGAR", 4}, {"FKPLANO", 901}});
    c->commit();
    auto a = auditor();
    // A zero code for the payable or for the account is refused before any write, and the log
    // stays empty.
    EXPECT_FALSE(a.ClassificarTitulo(0, 901));
    EXPECT_FALSE(a.ClassificarTitulo(1, 0));
    EXPECT_EQ(a.ClassificarPorFornecedor(5, 0), 0);
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(a.ClassificarTitulo(1, 901));
    EXPECT_TRUE(log().contains(QStringLiteral("titulo 1 -> conta 901")));
    // Classified meanwhile: nothing changes, no success line.
    c->execute(QStringLiteral("UPDATE CPAGAR SET FK_PLANO = 901 WHERE CODIGO = 6"));
    c->commit();
    EXPECT_FALSE(a.ClassificarTitulo(6, 902));
    EXPECT_FALSE(log().contains(QStringLiteral("titulo 6")));
    EXPECT_EQ(texto(QStringLiteral("SELECT FK_PLANO FROM CPAGAR WHERE CODIGO = 6")), QStringLiteral("901"));
    // Supplier 0: the company's payables without supplier.
    EXPECT_EQ(a.ClassificarPorFornecedor(0, 901), 2);
    // COALESCE turns a NULL account into -1; otherwise the joined text would be NULL and LIST
    // would drop that payable.
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(CODIGO || ':' || COALESCE(FK_PLANO, -1), ' ') FROM (SELECT CODIGO, FK_PLANO FROM CPAGAR ORDER BY CODIGO)")),
              QStringLiteral("1:901 2:901 3:901 4:0 5:0 6:901"));
    EXPECT_TRUE(log().contains(QStringLiteral("2 titulo(s) do fornecedor 0 -> conta 901")));
}

TEST_F(Auditor, CostsTypedCorrectedAndTakenFromTheLatestPurchase)
{
    // Products 3 and 6 get no purchase at all, so the bulk correction leaves them at 0 for the
    // typed costs tested afterwards.
    produto(1, 1, "0");
    produto(2, 1, "0");
    produto(3, 1, "0");
    produto(4, 2, "0");
    produto(5, 1, "1500", "1.5");
    produto(6, 1, "0");
    produto(7, 1, "0");
    compra(1, 1, QDate(2026, 3, 1), 1, "4");
    // Of product 1's four purchases this one gives the cost. The 4 is older, the 9 of November
    // belongs to company 2, and the October one is priced 0, so 5 is written.
    compra(2, 1, QDate(2026, 9, 1), 1, "5");
    compra(3, 2, QDate(2026, 11, 1), 1, "9");   // another company's purchase: not its price
    compra(4, 1, QDate(2026, 10, 1), 1, "0");   // zero-priced: skipped
    compra(5, 1, QDate(2026, 10, 1), 2, "0");   // only zero-priced: left at 0
    compra(6, 2, QDate(2026, 10, 1), 4, "3");   // another company's product
    compra(7, 1, QDate(2026, 10, 1), 7, "2.5");
    c->commit();
    auto a = auditor();
    // Products 1 and 7. Product 4 belongs to company 2 and product 5 already has a cost, even if
    // an unreal one.
    EXPECT_EQ(a.AplicarCustosSugeridos(), 2);
    // The cast fixes the text at three decimals, so the expected string does not depend on the
    // scale of the column.
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(CODIGO || ':' || COALESCE(PR_CUSTO, -1), ' ') FROM (SELECT CODIGO, CAST(PR_CUSTO AS NUMERIC(18,3)) PR_CUSTO FROM PRODUTO ORDER BY CODIGO)")),
              QStringLiteral("1:5.000 2:0.000 3:0.000 4:0.000 5:1500.000 6:0.000 7:2.500"));
    EXPECT_TRUE(log().contains(QStringLiteral("2 produto(s) pelo custo da ultima compra")));

    // Typed cost: 0 refused, a product with a cost meanwhile left alone.
    EXPECT_FALSE(a.GravarCustoProduto(3, db::Decimal()));
    EXPECT_FALSE(a.GravarCustoProduto(3, D("-1")));
    // Product 1 received 5 from the purchases above, and a typed cost fills an empty cost but
    // never replaces one.
    EXPECT_FALSE(a.GravarCustoProduto(1, D("7")));
    EXPECT_TRUE(a.GravarCustoProduto(3, D("1.5")));
    EXPECT_TRUE(log().contains(QStringLiteral("produto 3 -> 1,50")));
    EXPECT_FALSE(log().contains(QStringLiteral("produto 1 ->")));

    // Correction: the previous cost kept, also 0.
    EXPECT_FALSE(a.CorrigirCustoProduto(5, db::Decimal()));
    EXPECT_TRUE(a.CorrigirCustoProduto(5, D("1.5")));
    EXPECT_EQ(decimal(QStringLiteral("SELECT PR_CUSTO_ANTERIOR FROM PRODUTO WHERE CODIGO = 5")), QStringLiteral("1500"));
    EXPECT_EQ(decimal(QStringLiteral("SELECT PR_CUSTO FROM PRODUTO WHERE CODIGO = 5")), QStringLiteral("1.5"));
    EXPECT_TRUE(a.CorrigirCustoProduto(6, D("1.25")));
    // The previous cost must be a stored 0: the helper would answer "null" if the column had been
    // left unset.
    EXPECT_EQ(decimal(QStringLiteral("SELECT PR_CUSTO_ANTERIOR FROM PRODUTO WHERE CODIGO = 6")), QStringLiteral("0"));
    EXPECT_TRUE(log().contains(QStringLiteral("produto 5: 1500,00 -> 1,50")));
    EXPECT_TRUE(log().contains(QStringLiteral("produto 6: 0,00 -> 1,25")));
    // An unknown product changes no row, and the result says so.
    EXPECT_FALSE(a.CorrigirCustoProduto(99, D("1")));
}

TEST_F(Auditor, AccountsClassifiedOnceAndAFailingStatementRollsBack)
{
    // Empty text and NULL are the two forms of an unclassified account, and both must accept a
    // group below.
    plano(905, "A", "");
    plano(906, "B", nullptr);
    plano(907, "C", "");
    plano(908, "D", "DOP");
    c->commit();
    auto a = auditor();
    // A group of blanks counts as no group; it would otherwise leave the account looking
    // classified.
    EXPECT_FALSE(a.ClassificarConta(905, QStringLiteral("  "), QString()));
    EXPECT_FALSE(a.ClassificarConta(0, QStringLiteral("DOP"), QString()));
    EXPECT_TRUE(a.ClassificarConta(905, QStringLiteral("DOP"), QStringLiteral("VENDAS")));
    EXPECT_TRUE(a.ClassificarConta(906, QStringLiteral("NAO"), QString()));
    EXPECT_FALSE(a.ClassificarConta(908, QStringLiteral("NAO"), QString())); // never overwritten
    // The question mark stands for NULL, so "906:NAO/" shows that a null QString was stored as an
    // empty subgroup, not as NULL.
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(CODIGO || ':' || COALESCE(GRUPO_DRE, '?') || '/' || COALESCE(SUBGRUPO_DRE, '?'), ' ') FROM "
                                   "(SELECT * FROM PLANO WHERE CODIGO BETWEEN 905 AND 908 ORDER BY CODIGO)")),
              QStringLiteral("905:DOP/VENDAS 906:NAO/ 907:/ 908:DOP/"));
    EXPECT_TRUE(log().contains(QStringLiteral("conta 905 -> DOP/VENDAS")));

    // A group longer than the column: the statement fails, is rolled back and logged, and the
    // failure reaches the caller.
    EXPECT_ANY_THROW(a.ClassificarConta(907, QStringLiteral("DESPESA"), QString()));
    // The group still reads as the empty text it started with; a NULL would have come back as a
    // question mark.
    EXPECT_EQ(texto(QStringLiteral("SELECT COALESCE(GRUPO_DRE, '?') FROM PLANO WHERE CODIGO = 907")), QString());
    EXPECT_TRUE(log().contains(QStringLiteral("classificar conta")));
    // After the rollback no pending write may remain in the shared transaction, or the next commit
    // on this connection would carry it along.
    EXPECT_FALSE(c->sharedActive() && c->sharedHasWrites());
    // The connection goes on working.
    EXPECT_TRUE(a.ClassificarConta(907, QStringLiteral("DFI"), QString()));
}

TEST_F(Auditor, EmptySalesCancelledUnlessHeldBack)
{
    // The base case: finished, total 0, no item and nothing attached. Most of the sales below
    // differ from it in one respect, which alone decides their fate.
    venda(1, 1, "F", "0");
    venda(2, 1, "F", "0", QDate(2026, 12, 2), "TOLVEX");
    venda(3, 1, "F", "0"); // payment row
    venda(4, 1, "F", "0"); // receivable
    venda(5, 1, "F", "0"); // live NFC-e
    venda(6, 1, "F", "0"); // authorised NF-e
    venda(7, 1, "F", "5"); // positive total
    venda(8, 2, "F", "0"); // another company
    venda(9, 1, "F", "0"); // a cancelled NFC-e and a rejected NF-e do not hold it back
    // Inserted directly because venda() always stores a number. A NULL total counts as empty.
    inserir(*c, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 10}, {"FKEMPRESA", 1}, {"SITUACAO", "F"}, {"TOTAL", QVariant()}, {"DATA_SAIDA", QDate(2026, 12, 1)}});
    venda(11, 1, "F", "0");
    // One item is enough to make sale 11 not empty, although its total is 0: it is neither listed
    // nor cancelled.
    item(1, 11, 1, "1", "0");
    venda(12, 1, "F", "-1"); // a negative total is empty too
    venda(13, 1, "A", "0");  // not finished
    venda(14, 1, "C", "0");  // already cancelled
    inserir(*c, QStringLiteral("VENDAS_FPG"), {{"CODIGO", 1}, {"VENDAS_MASTER", 3}});
    inserir(*c, QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"FK_VENDA", 4}});
    // The situation decides whether a document holds the sale back: T on an NFC-e and 2 on an NF-e
    // do, while C and 4, used for sale 9, do not.
    inserir(*c, QStringLiteral("NFCE_MASTER"), {{"CODIGO", 1}, {"FK_VENDA", 5}, {"SITUACAO", "T"}, {"FKEMPRESA", 1}});
    inserir(*c, QStringLiteral("NFE_MASTER"), {{"CODIGO", 1}, {"NUMERO", 1}, {"FKVENDA", 6}, {"SITUACAO", "2"}, {"FKEMPRESA", 1}});
    inserir(*c, QStringLiteral("NFCE_MASTER"), {{"CODIGO", 2}, {"FK_VENDA", 9}, {"SITUACAO", "C"}, {"FKEMPRESA", 1}});
    inserir(*c, QStringLiteral("NFE_MASTER"), {{"CODIGO", 2}, {"NUMERO", 2}, {"FKVENDA", 9}, {"SITUACAO", "4"}, {"FKEMPRESA", 1}});
    c->commit();

    // The list: the correctable first, each blocked one with its reason, the channel's name.
    db::Query l(*c);
    l.prepare(TAuditorDRE::SqlLista(5));
    l.bind(QStringLiteral("EMP"), 1);
    l.exec();
    QStringList linhas;
    while (l.next())
        linhas << l.field(QStringLiteral("CODIGO")).asString() + QLatin1Char(':') + l.field(QStringLiteral("PODE")).asString().trimmed() +
                      QLatin1Char(':') + l.field(QStringLiteral("MOTIVO")).asString() + QLatin1Char(':') + l.field(QStringLiteral("TELA")).asString();
    // Sale 2 leads as the only one of 2 December; within the same day the higher code comes first.
    // Sales 7, 8, 11, 13 and 14 are absent, since a blocked sale is listed but one that is not
    // empty, not finished or of another company is not.
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("2:SIM::Tolvisa"), QStringLiteral("12:SIM::Vuk / Balcão"), QStringLiteral("10:SIM::Vuk / Balcão"),
                                   QStringLiteral("9:SIM::Vuk / Balcão"),
                                   QStringLiteral("1:SIM::Vuk / Balcão"), QStringLiteral("6:NÃO:tem NF-e autorizada:Vuk / Balcão"),
                                   QStringLiteral("5:NÃO:tem NFC-e autorizada:Vuk / Balcão"), QStringLiteral("4:NÃO:tem título a receber:Vuk / Balcão"),
                                   QStringLiteral("3:NÃO:tem forma de pagamento:Vuk / Balcão")}));

    // The hour is written to the sale, so it is fixed for an exact comparison. It is put back by
    // hand below, as TearDown restores only Hoje.
    TAuditorDRE::Agora = [] { return QTime(10, 30, 0); };
    // Sales 1, 2, 9, 10 and 12, the ones the list marks with SIM.
    EXPECT_EQ(auditor().CancelarVendasVazias(), 5);
    TAuditorDRE::Agora = [] { return QTime::currentTime(); };
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(CODIGO || SITUACAO, ' ') FROM (SELECT CODIGO, SITUACAO FROM VENDAS_MASTER ORDER BY CODIGO)")),
              QStringLiteral("1C 2C 3F 4F 5F 6F 7F 8F 9C 10C 11F 12C 13A 14C"));
    // The date comes from the Hoje set in SetUp and the hour from Agora, not from the database
    // clock.
    EXPECT_EQ(texto(QStringLiteral("SELECT DATA_CANCELAMENTO || ' ' || HORA_CANCELAMENTO || ' ' || MOTIVO_CANCELAMENTO FROM VENDAS_MASTER WHERE CODIGO = 1")),
              QStringLiteral("2026-12-16 10:30:00.0000 AUDITORIA DA DRE: venda finalizada sem item nenhum"));
    EXPECT_TRUE(log().contains(QStringLiteral("5 venda(s)")));
}

TEST_F(Auditor, ChannelNamesOfTheEmptySalesAreTheTicketPanels)
{
    // The position in this array is the link to the sale: code n carries canais[n - 1]. An empty
    // channel and an unknown one are included to test the fallback names.
    const char *canais[] = {"", "VUK", "TOLVEX", "DELIVERY", "RESTAURANTE", "ECF", "ONLINE", "Outro"};
    int n = 0;
    for (const char *t : canais)
        venda(++n, 1, "F", "0", QDate(2026, 12, 1), t);
    c->commit();
    db::Query l(*c);
    l.prepare(TAuditorDRE::SqlLista(5));
    l.bind(QStringLiteral("EMP"), 1);
    l.exec();
    while (l.next()) {
        const int cod = static_cast<int>(l.field(QStringLiteral("CODIGO")).asInt());
        // The list names the channels in SQL and the ticket panel in C++. Comparing the two makes
        // a channel added on one side only fail here.
        EXPECT_EQ(l.field(QStringLiteral("TELA")).asString(), paineis::TTicketMedio::NomeCanal(QString::fromUtf8(canais[cod - 1]))) << cod;
    }
}

} // namespace

// Two decimals at least and four at most: 1.5 is padded to 1,50, 1500.000000 is cut to 1500,00 and
// 1.23456 is rounded to 1,2346. The log lines tested above rely on this format.
TEST(AuditorCusto, LoggedWithTwoToFourDecimals)
{
    const QList<QPair<const char *, const char *>> casos = {{"2", "2,00"}, {"1.5", "1,50"}, {"1.2345", "1,2345"}, {"1.23456", "1,2346"},
                                                            {"1500.000000", "1500,00"}, {"0", "0,00"}};
    for (const auto &[v, t] : casos)
        EXPECT_EQ(TAuditorDRE::Custo(D(v)), QString::fromLatin1(t)) << v;
}
