// The financial and fiscal report forms' rules on a migrated database.
#include "reports/forms/RelatoriosFinanceiros.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using db::Decimal;
using namespace relatorios;

namespace {

// Amounts are given as text so that values such as 0.01 or 30.5 reach the database as exact
// decimals, without passing through a double.
Decimal D(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }
QVariant V(const char *s) { return QVariant::fromValue(D(s)); }

class Financeiro : public ::testing::Test {
protected:
    // Migrating is done once for the suite; the tests share this database, and each opens its own
    // connection to it.
    static inline teste::Banco *banco = nullptr;
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("relfin"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        con = banco->conectar();
        // Rows are wiped before a test and not after it, so the expected lists and totals hold
        // whichever test ran earlier.
        for (const char *t : {"CRECEBER", "CPAGAR", "CAIXA", "CONTAS", "PLANO", "NFCE_DETALHE", "NFCE_MASTER", "NFE_DETALHE", "NFE_MASTER",
                              "COMPRA_ITENS", "COMPRA", "ACERTA_ESTOQUE", "PRODUTO", "PESSOA", "EMPRESA", "CONTAS_MOVIMENTO"})
            con->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        con->commit();
        ins(QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}});
        // A second company, numbered above 100, lets the tests see whether "all companies" (0)
        // really takes in its rows and whether choosing company 1 leaves them out.
        ins(QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 150}, {QStringLiteral("FANTASIA"), QStringLiteral("FILIAL")}});
    }
    void TearDown() override { con.reset(); }
    void ins(const QString &t, const QVariantHash &v)
    {
        teste::InserirMinimo(*con, t, v, QStringLiteral("N"));
        con->commit();
    }
    // GoogleTest builds a new fixture for each test, so the count restarts and the first
    // receivable of a test has code 1. The expected code lists depend on the order of the calls to
    // receber.
    int cod_ = 0;
    // The open amount equals the full value, as for an account with nothing paid. Situation, issue
    // date and document are variants so that a test can store NULL in them.
    void receber(QVariant situacao, QDate venc, QVariant data, QVariant doc, int empresa = 1, const char *valor = "10", const char *tipo = "N")
    {
        ins(QStringLiteral("CRECEBER"), {{QStringLiteral("CODIGO"), ++cod_}, {QStringLiteral("SITUACAO"), situacao}, {QStringLiteral("DTVENCIMENTO"), venc},
                                         {QStringLiteral("DATA"), data}, {QStringLiteral("DOC"), doc}, {QStringLiteral("FKEMPRESA"), empresa},
                                         {QStringLiteral("VALOR"), V(valor)}, {QStringLiteral("VL_RESTANTE"), V(valor)},
                                         {QStringLiteral("TIPO"), QString::fromLatin1(tipo)}});
    }
    void produto(int codigo, int empresa = 1, const char *mono = "N")
    {
        ins(QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("DESCRICAO"), QStringLiteral("PROD %1").arg(codigo)},
                                        {QStringLiteral("EMPRESA"), empresa}, {QStringLiteral("TRIBUTACAO_MONOFASICA"), QString::fromLatin1(mono)},
                                        {QStringLiteral("CSOSN"), QStringLiteral("102")}});
    }
    // Writes a receipt with a single item, both under the same code, so a code can be used once
    // per test. The date is fixed at 5 December 2026, and a null bloqueado or cst is stored as
    // NULL.
    void nfce(int codigo, const char *situacao, int produto, const char *qtd, const char *total, QVariant bloqueado = QVariant(),
              QVariant cst = QVariant())
    {
        ins(QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                                            {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("DATA_EMISSAO"), QDate(2026, 12, 5)}});
        ins(QStringLiteral("NFCE_DETALHE"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKVENDA"), codigo}, {QStringLiteral("ID_PRODUTO"), produto},
                                             {QStringLiteral("QTD"), V(qtd)}, {QStringLiteral("TOTAL"), V(total)}, {QStringLiteral("CFOP"), QStringLiteral("5102")},
                                             {QStringLiteral("CSOSN"), QStringLiteral("102")}, {QStringLiteral("CST"), cst},
                                             {QStringLiteral("BLOQUEADO"), bloqueado}});
    }
    // The CFOP passed in is what makes the note an entry (1102) or an exit (5102); the other
    // header values are the same for both. The item gets CST 00 and no CSOSN, which the CFOP
    // report test counts on.
    void nfe(int codigo, const char *cfop, int produto, const char *qtd, const char *total)
    {
        ins(QStringLiteral("NFE_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), codigo}, {QStringLiteral("SITUACAO"), QStringLiteral("2")},
                                           {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("ID_EMITENTE"), 1}, {QStringLiteral("MOVIMENTO"), QStringLiteral("S")},
                                           {QStringLiteral("DATA_EMISSAO"), QDate(2026, 12, 6)}});
        ins(QStringLiteral("NFE_DETALHE"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKNFE"), codigo}, {QStringLiteral("ID_PRODUTO"), produto},
                                            {QStringLiteral("QTD"), V(qtd)}, {QStringLiteral("TOTAL"), V(total)}, {QStringLiteral("VL_OPERACAO"), V(total)},
                                            {QStringLiteral("CFOP"), QString::fromLatin1(cfop)}, {QStringLiteral("CST"), QStringLiteral("00")}});
    }
    TContexto ctx() { return TContexto{*con, 1, QStringLiteral(VAREJO_RELATORIOS)}; }
    // Reads one column in row order, so a comparison checks the report's sorting as well as its
    // content. Trimming keeps padding blanks of the database columns out of the expected texts.
    static QStringList coluna(const relatorio::TTabela &t, const char *c)
    {
        QStringList l;
        for (int i = 0; i < t.linhas(); ++i)
            l << t.valor(i, QString::fromLatin1(c)).toString().trimmed();
        return l;
    }
    std::unique_ptr<db::Connection> con;
};

// Dates are relative to today because overdue and to receive depend on the current day, so fixed
// dates would change meaning with time.
TEST_F(Financeiro, ReceberSituacoesTodosEDocumento)
{
    const QDate hoje = QDate::currentDate();
    receber(QVariant(), hoje.addDays(-1), QVariant(), QVariant());                 // 1: overdue, null situation, no DATA, no DOC
    receber(QStringLiteral("A"), hoje.addDays(1), hoje, QStringLiteral("D2"));      // 2: to receive
    receber(QStringLiteral("T"), hoje.addDays(-2), hoje, QStringLiteral("D3"));     // 3: received
    receber(QStringLiteral("A"), hoje, hoje, QStringLiteral("D4"), 150);            // 4: another company, due today
    // Runs the whole report for one choice and joins the codes it lists. Situation goes 0 all, 1
    // to receive, 2 received, 3 overdue; period goes 0 none, 1 issue date, 2 due date. Company 0
    // means no company filter, and the window of five days on either side holds all four due
    // dates.
    auto codigos = [&](int situacao, int periodo, int empresa = 0) {
        TParContas p;
        p.situacao = situacao;
        p.periodo = periodo;
        p.empresa = {empresa, QString()};
        p.inicio = hoje.addDays(-5);
        p.fim = hoje.addDays(5);
        return coluna(*ImprimirContas(ctx(), p).dados(QStringLiteral("frxDBReceber")), "CODIGO").join(u',');
    };
    EXPECT_EQ(codigos(0, 0), QStringLiteral("1,2,3,4"));   // by issue date, the row without DATA first, then by code
    // Row 4 falls due today and still counts as to receive; an account is overdue from the day
    // after. Row 1, with a null situation, is treated as open but overdue, so it shows under
    // situation 3 instead.
    EXPECT_EQ(codigos(1, 0), QStringLiteral("2,4"));
    EXPECT_EQ(codigos(2, 0), QStringLiteral("3"));
    EXPECT_EQ(codigos(3, 0), QStringLiteral("1"));
    // With the due date as period, the order follows it too: two days ago (3), yesterday (1),
    // today (4), tomorrow (2).
    EXPECT_EQ(codigos(0, 2), QStringLiteral("3,1,4,2"));
    EXPECT_EQ(codigos(0, 1), QStringLiteral("2,3,4"));   // by issue date: the row without DATA has none
    EXPECT_EQ(codigos(0, 0, 150), QStringLiteral("4"));
    TParContas p;
    EXPECT_EQ(ParametroContas(p), QStringLiteral("<TODO O PERÍODO>"));
    p.periodo = 2;
    p.inicio = QDate(2026, 12, 1);
    p.fim = QDate(2026, 12, 31);
    EXPECT_EQ(ParametroContas(p), QStringLiteral("Vencimento DE 01/12/2026 ATÉ 31/12/2026"));
    // Four receivables of 10 give 40,00: the default parameters include the received one and the
    // one of company 150. The variable holds text already in Brazilian format.
    EXPECT_EQ(ImprimirContas(ctx(), TParContas{}).variavel(QStringLiteral("TTOTAL")).toString(), QStringLiteral("40,00"));
    // Payables: every company with "all", one with a pick.
    for (int e : {1, 150})
        ins(QStringLiteral("CPAGAR"), {{QStringLiteral("CODIGO"), e}, {QStringLiteral("FKEMPRESA"), e}, {QStringLiteral("DTVENCIMENTO"), hoje},
                                       {QStringLiteral("VALOR"), V("5")}, {QStringLiteral("SITUACAO"), QVariant()}});
    TParContas pg;
    pg.lado = TLadoConta::Pagar;
    EXPECT_EQ(ImprimirContas(ctx(), pg).dados(QStringLiteral("frxDBPagar"))->linhas(), 2);
    pg.empresa = {150, QStringLiteral("FILIAL")};
    EXPECT_EQ(ImprimirContas(ctx(), pg).dados(QStringLiteral("frxDBPagar"))->linhas(), 1);
}

// Covers three reports over the same cash rows: the financial summary, the balance and the card
// receipts.
TEST_F(Financeiro, ResumoBalancoECartao)
{
    ins(QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("BANCO")}, {QStringLiteral("TIPO"), QStringLiteral("B")}});
    ins(QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("DESCRICAO"), QStringLiteral("ZERADA")}, {QStringLiteral("TIPO"), QStringLiteral("X")}});
    ins(QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), 3}, {QStringLiteral("DESCRICAO"), QStringLiteral("GAVETA")}, {QStringLiteral("TIPO"), QStringLiteral("S")}});
    int c = 0;
    auto caixa = [&](int conta, int empresa, const char *e, const char *s, const char *cartao = "N") {
        ins(QStringLiteral("CAIXA"), {{QStringLiteral("CODIGO"), ++c}, {QStringLiteral("FKCONTA"), conta}, {QStringLiteral("EMPRESA"), empresa},
                                      {QStringLiteral("ENTRADA"), V(e)}, {QStringLiteral("SAIDA"), V(s)}, {QStringLiteral("EMISSAO"), QDate(2026, 12, 3)},
                                      {QStringLiteral("ECARTAO"), QString::fromLatin1(cartao)}});
    };
    // The one movement of BANCO belongs to company 150 and is the one card row. It therefore
    // appears or vanishes with the company filter and gives the card report its single line.
    caixa(1, 150, "100", "30", "C");
    // Equal entry and exit leave a balance of zero, which the balance report must still list as an
    // account, with zero on both sides.
    caixa(2, 1, "20", "20");
    // Account 3 has type S, and its large value would be easy to notice if the account slipped
    // into the summary.
    caixa(3, 1, "999", "0");
    TParFinanceiro f{{0, QStringLiteral("<todas as empresas>")}, QDate(2026, 12, 31)};
    // The report stays in a variable because the table pointer taken from it is used over several
    // lines; the one-line calls elsewhere finish with the table before the temporary report ends.
    const relatorio::TRelatorio rf = ImprimirFinanceiro(ctx(), f);
    const relatorio::TTabela *t = rf.dados(QStringLiteral("frxDBDiario"));
    QStringList contas = coluna(*t, "CONTA");
    ASSERT_TRUE(contas.contains(QStringLiteral("BANCO")));   // a company above 100 with "all"
    EXPECT_FALSE(contas.contains(QStringLiteral("GAVETA")));
    for (int i = 0; i < t->linhas(); ++i)
        EXPECT_FALSE(t->valor(i, QStringLiteral("SALDO")).isNull()) << i;   // never empty, even without receivables
    TParBalanco b{{0, QString()}, QDate(2026, 12, 1), QDate(2026, 12, 31)};
    const relatorio::TRelatorio rb = ImprimirBalanco(ctx(), b);
    const relatorio::TTabela *tb = rb.dados(QStringLiteral("frxDBBalanco"));
    const int zerada = coluna(*tb, "NOME").indexOf(QStringLiteral("ZERADA"));
    ASSERT_GE(zerada, 0);
    EXPECT_EQ(LerDecimal(tb->valor(zerada, QStringLiteral("SAIDA"))), D("0"));
    EXPECT_EQ(LerDecimal(tb->valor(zerada, QStringLiteral("ENTRADA"))), D("0"));
    // With company 1 chosen, BANCO has no movement left and its line must go, not stay with zeros.
    b.empresa = {1, QStringLiteral("LOJA")};
    EXPECT_FALSE(coluna(*ImprimirBalanco(ctx(), b).dados(QStringLiteral("frxDBBalanco")), "NOME").contains(QStringLiteral("BANCO")));
    // Card receipts: the cash book's card rows; receivables of type 'R' with a positive value.
    receber(QStringLiteral("A"), QDate(2026, 12, 20), QDate(2026, 12, 2), QStringLiteral("C1"), 1, "50", "R");
    // Differs from the row above in type and document alone, so a count of one below shows that
    // the type decides.
    receber(QStringLiteral("A"), QDate(2026, 12, 20), QDate(2026, 12, 2), QStringLiteral("C2"), 1, "50", "N");
    TParCartao k;
    // Without contasReceber the rows come from the cash book, where just the BANCO movement is
    // marked C.
    EXPECT_EQ(ImprimirCartao(ctx(), k).dados(QStringLiteral("frxCartao"))->linhas(), 1);
    k.contasReceber = true;
    const relatorio::TRelatorio rk = ImprimirCartao(ctx(), k);
    ASSERT_EQ(rk.dados(QStringLiteral("frxCartao"))->linhas(), 1);
    // Untouched parameters print an empty company name and the widest date range, so the limits
    // shown are the defaults of TParCartao.
    EXPECT_EQ(rk.variavel(QStringLiteral("PARAMETRO")).toString(), QStringLiteral("Empresa: | Período de :01/01/1900 até 01/12/9999"));
}

// The cash accounts' balances add up every row up to the end date, whichever side of a month's
// edge it falls on, with rows deleted and moved to another month after they were written; each
// end date and company against the rows summed straight from the cash book.
TEST_F(Financeiro, BalancoSaldoDasContasAteAData)
{
    struct Conta {
        int codigo;
        const char *descricao;
        // A variant because one account has a NULL type. In SQL, TIPO <> 'S' is not true for NULL,
        // so a plain comparison would lose that account's line.
        QVariant tipo;
    };
    for (const Conta &k : {Conta{1, "BANCO", QStringLiteral("B")}, Conta{2, "LOJA", QStringLiteral("X")}, Conta{3, "CARTAO", QStringLiteral("C")},
                           Conta{4, "GAVETA", QStringLiteral("S")}, Conta{5, "APAGADA", QStringLiteral("X")}, Conta{6, "FUTURA", QStringLiteral("B")},
                           Conta{7, "SEM TIPO", QVariant()}})
        ins(QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), k.codigo}, {QStringLiteral("DESCRICAO"), QString::fromLatin1(k.descricao)},
                                       {QStringLiteral("TIPO"), k.tipo}});
    // A null pointer stores NULL, not zero, on that side. Many rows have one side NULL, and a sum
    // that did not turn NULL into zero would lose the other side's amount.
    auto caixa = [&](int codigo, int conta, int empresa, QDate emissao, const char *e, const char *s) {
        ins(QStringLiteral("CAIXA"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKCONTA"), conta}, {QStringLiteral("EMPRESA"), empresa},
                                      {QStringLiteral("EMISSAO"), emissao}, {QStringLiteral("ENTRADA"), e ? V(e) : QVariant()},
                                      {QStringLiteral("SAIDA"), s ? V(s) : QVariant()}});
    };
    // The rows of account 1 sit on the last day of October and the first, middle and last days of
    // November, where a balance built from monthly parts could count a row twice or skip it.
    caixa(1, 1, 1, QDate(2026, 10, 31), "100", nullptr);
    caixa(2, 1, 1, QDate(2026, 11, 1), nullptr, "30.5");
    caixa(3, 1, 150, QDate(2026, 11, 15), "7", "0");
    caixa(4, 1, 1, QDate(2026, 11, 30), "0.01", nullptr);
    caixa(5, 2, 1, QDate(2026, 11, 14), nullptr, "80");
    caixa(6, 2, 1, QDate(2026, 11, 16), "20", nullptr);
    caixa(7, 3, 150, QDate(2026, 2, 28), "5", nullptr);
    caixa(8, 4, 1, QDate(2026, 11, 1), "999", nullptr);   // a drawer: never listed
    caixa(9, 5, 1, QDate(2026, 10, 2), "40", nullptr);    // deleted below
    caixa(10, 6, 1, QDate(2026, 12, 1), "10", nullptr);   // only after most end dates
    caixa(11, 7, 1, QDate(2026, 11, 15), "2", nullptr);
    caixa(12, 1, 1, QDate(), "1000", nullptr);            // no date: never counted
    caixa(13, 2, 1, QDate(2026, 9, 1), "1", nullptr);     // moved to November below
    // Both changes come after the rows were committed, so anything summarised on insert has to
    // follow. Deleting row 9 leaves APAGADA without movement and off the list. Row 13 changes both
    // month and value, from 1 in September to 3 on 20 November, so the old month must lose 1 and
    // the new one gain 3.
    con->execute(QStringLiteral("DELETE FROM CAIXA WHERE CODIGO = 9"));
    con->execute(QStringLiteral("UPDATE CAIXA SET EMISSAO = DATE '2026-11-20', ENTRADA = 3 WHERE CODIGO = 13"));
    con->commit();

    // Gives the balance as sorted text, one "name entry exit" per account. The start date is the
    // first of the month, yet the balance must also carry the earlier months. Sorting leaves row
    // order out of the comparison, and normalized makes 5 and 5.00 read alike.
    auto balanco = [&](int empresa, const QDate &fim) {
        const relatorio::TRelatorio r = ImprimirBalanco(ctx(), {{empresa, QString()}, QDate(fim.year(), fim.month(), 1), fim});
        const relatorio::TTabela &t = *r.dados(QStringLiteral("frxDBBalanco"));
        QStringList l;
        for (int i = 0; i < t.linhas(); ++i)
            l << QStringLiteral("%1 %2 %3").arg(t.valor(i, QStringLiteral("NOME")).toString().trimmed(),
                                                LerDecimal(t.valor(i, QStringLiteral("ENTRADA"))).normalized().toString(),
                                                LerDecimal(t.valor(i, QStringLiteral("SAIDA"))).normalized().toString());
        l.sort();
        return l.join(u'|').toStdString();
    };
    // Computes the same text from CAIXA alone, as the reference for balanco. A positive balance
    // goes in the entry place and any other in the exit place with its sign kept, so -80 reads "0
    // -80". Company 0 switches the filter off, and a NULL date fails the <= test and drops out.
    auto direto = [&](int empresa, const QDate &fim) {
        db::Query q(*con);
        q.exec(QStringLiteral("SELECT CO.DESCRICAO, SUM(COALESCE(CX.ENTRADA, 0) - COALESCE(CX.SAIDA, 0)) FROM CAIXA CX JOIN CONTAS CO ON CO.CODIGO = CX.FKCONTA "
                              "WHERE COALESCE(CO.TIPO, '') <> 'S' AND CX.EMISSAO <= :D AND (:E = 0 OR CX.EMPRESA = :E) GROUP BY 1"),
               {{QStringLiteral("D"), fim}, {QStringLiteral("E"), empresa}});
        QStringList l;
        while (q.next()) {
            const Decimal s = q.field(1).asDecimal();
            l << QStringLiteral("%1 %2 %3").arg(q.field(0).asString().trimmed(), (s > Decimal() ? s : Decimal()).normalized().toString(),
                                                (s > Decimal() ? Decimal() : s).normalized().toString());
        }
        l.sort();
        return l.join(u'|').toStdString();
    };
    // BANCO is 100 - 30.5 + 7 = 76.5 across both companies. LOJA shows -80 because its 20 of the
    // 16th and 3 of the 20th come after the end date.
    EXPECT_EQ(balanco(0, QDate(2026, 11, 15)), "BANCO 76.5 0|CARTAO 5 0|LOJA 0 -80|SEM TIPO 2 0");
    // For company 1 at the month's end BANCO loses the 7 of company 150 and gains 0.01: 69.51.
    // LOJA becomes -80 + 20 + 3 = -57, and CARTAO, with rows of company 150 alone, is gone. These
    // literals also guard against an error shared by both lambdas.
    EXPECT_EQ(balanco(1, QDate(2026, 11, 30)), "BANCO 69.51 0|LOJA 0 -57|SEM TIPO 2 0");
    // The dates come mostly in pairs around an edge: the day before and the day of the first
    // movement, the turn from October to November, the last two days of November and the turn of
    // the year.
    const QDate fins[] = {QDate(2026, 2, 27), QDate(2026, 2, 28), QDate(2026, 10, 31), QDate(2026, 11, 1), QDate(2026, 11, 15),
                          QDate(2026, 11, 29), QDate(2026, 11, 30), QDate(2026, 12, 31), QDate(2027, 1, 1)};
    for (int empresa : {0, 1, 150})
        for (const QDate &fim : fins)
            EXPECT_EQ(balanco(empresa, fim), direto(empresa, fim)) << empresa << " " << qPrintable(fim.toString(Qt::ISODate));
    EXPECT_EQ(balanco(0, QDate(2026, 1, 31)), "");   // no account with rows yet

    // Many rows of one key pile up in the summary: the balance folds them and reads the same.
    con->execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 2100) DO BEGIN I = I + 1; "
                                "INSERT INTO CAIXA (CODIGO, FKCONTA, EMPRESA, EMISSAO, ENTRADA) VALUES (1000 + :I, 1, 1, DATE '2026-11-10', 1); END END"));
    con->commit();
    EXPECT_EQ(balanco(1, QDate(2026, 12, 31)), direto(1, QDate(2026, 12, 31)));
    // Must come after the balance call above, since reading the balance is what folds the summary.
    // Left unfolded, the 2100 inserts would put the count far above 100.
    EXPECT_LT(con->scalar(QStringLiteral("SELECT COUNT(*) FROM CAIXA_RESUMO WHERE EMPRESA = 1")).toInt(), 100);
    // An end date inside the month, on the very day of the mass insert, checks that the folded
    // summary still answers for a single day and for all companies.
    EXPECT_EQ(balanco(0, QDate(2026, 11, 10)), direto(0, QDate(2026, 11, 10)));
}

// Product 1 ends with 5 - 1 - 2 = 2 in stock and product 3 with -1, which the balance options
// below tell apart. Had the blocked 4 been counted, product 1 would be at -2 and change sides.
TEST_F(Financeiro, EstoqueFiscalCstECfop)
{
    produto(1);
    produto(2, 150);   // another company's product
    produto(3, 1, "S");
    nfe(1, "1102", 1, "5", "50");     // entry of 5
    nfe(2, "5102", 1, "1", "20");     // exit of 1
    nfce(1, "T", 1, "2", "30");       // receipt of 2
    nfce(2, "C", 1, "7", "70");       // cancelled
    nfce(3, "T", 1, "4", "40", QStringLiteral("S"));   // blocked item
    nfce(4, "T", 3, "1", "9");
    // An adjustment of product 2, which belongs to company 150, so it must not reach the stock of
    // company 1.
    ins(QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKPRODUTO"), 2}, {QStringLiteral("E_S"), QStringLiteral("E")},
                                           {QStringLiteral("QTD_F"), V("9")}, {QStringLiteral("DATA"), QDate(2026, 12, 1)}});
    TParEstoqueFiscal d{0, true, 0};
    const relatorio::TTabela det = EstoqueFiscal(ctx(), d);
    QStringList linhas;
    for (int i = 0; i < det.linhas(); ++i)
        linhas << QStringLiteral("%1 %2 %3 %4").arg(det.valor(i, QStringLiteral("FK_PRODUTO")).toString(), det.valor(i, QStringLiteral("TIPO")).toString().trimmed(),
                                                     LerDecimal(det.valor(i, QStringLiteral("QTDE"))).normalized().toString(),
                                                     LerDecimal(det.valor(i, QStringLiteral("QTDS"))).normalized().toString());
    EXPECT_TRUE(linhas.contains(QStringLiteral("1 NFE ENTRADA 5 0"))) << qPrintable(linhas.join(u'|'));
    EXPECT_TRUE(linhas.contains(QStringLiteral("1 NFE SAIDA 0 1")));
    EXPECT_TRUE(linhas.contains(QStringLiteral("1 NFCE/SAT 0 2")));
    // The four lines are the entry and exit notes and the receipt of product 1, plus the receipt
    // of product 3.
    EXPECT_EQ(linhas.size(), 4);   // no cancelled receipt, no blocked item, no other company's adjustment
    // Without detail the result has one line per product, and opcao filters by the balance: 0
    // takes any, 1 negative, 2 zero, 3 positive.
    auto saldo = [&](int opcao) { return coluna(EstoqueFiscal(ctx(), {0, false, opcao}), "FK_PRODUTO").join(u','); };
    EXPECT_EQ(saldo(0), QStringLiteral("1,3"));
    EXPECT_EQ(saldo(1), QStringLiteral("3"));
    EXPECT_EQ(saldo(3), QStringLiteral("1"));
    // An entry of 1 lifts product 3 from -1 to 0, which gives option 2 something to find. Its
    // value of 9 also enters the ENTRADA total below.
    nfe(3, "1102", 3, "1", "9");
    EXPECT_EQ(saldo(2), QStringLiteral("3"));
    // CST/CSOSN: the entry CFOP 1102 as ENTRADA, the exit 5102 as SAIDA.
    const relatorio::TRelatorio rc = ImprimirCsosnCst(ctx(), QDate(2026, 12, 1), QDate(2026, 12, 31));
    const relatorio::TTabela *cst = rc.dados(QStringLiteral("frxDBInventario"));
    // Sums just the NFE lines, as receipts carry amounts of their own. The entries give 50 + 9 =
    // 59 and the single exit 20.
    Decimal entrada, saida;
    for (int i = 0; i < cst->linhas(); ++i)
        if (cst->valor(i, QStringLiteral("TIPO")).toString().trimmed() == QStringLiteral("NFE")) {
            entrada += LerDecimal(cst->valor(i, QStringLiteral("ENTRADA")));
            saida += LerDecimal(cst->valor(i, QStringLiteral("SAIDA")));
        }
    EXPECT_EQ(entrada, D("59"));
    EXPECT_EQ(saida, D("20"));
    // CFOP report: an NFC-e item with CFOP 5102, CSOSN 102 and no CST adds to three rows.
    con->execute(QStringLiteral("DELETE FROM NFE_DETALHE"));
    con->execute(QStringLiteral("DELETE FROM NFE_MASTER"));
    // Leaves receipt 1 as the only one with an item, so the report starts from a single amount of
    // 30.
    con->execute(QStringLiteral("DELETE FROM NFCE_DETALHE WHERE FKVENDA <> 1"));
    con->commit();
    const relatorio::TRelatorio rf = ImprimirCfop(ctx(), TPeriodo{});
    const relatorio::TTabela *cf = rf.dados(QStringLiteral("frxDBVendas"));
    QStringList l;
    for (int i = 0; i < cf->linhas(); ++i)
        l << cf->valor(i, QStringLiteral("TIPO")).toString().trimmed() + QLatin1Char(':') + cf->valor(i, QStringLiteral("CFOP")).toString().trimmed() + QLatin1Char('=')
                 + LerDecimal(cf->valor(i, QStringLiteral("TOTAL"))).toString(2);
    // The same 30.00 stands under its CFOP, its CSOSN and its missing CST, whose code is empty.
    // Adding up the whole TOTAL column would therefore count an item three times.
    EXPECT_EQ(l.join(u' '), QStringLiteral("CFOP:5102=30.00 CSOSN:102=30.00 CST:=30.00"));
    // A second receipt with a CST, a cancelled one and an NF-e item of the same CFOP: each code's
    // row sums every item that carries it, and the cancelled receipt adds nothing.
    nfce(20, "T", 1, "1", "12.50", QVariant(), QStringLiteral("060"));
    nfce(21, "C", 1, "1", "999");
    nfe(30, "5102", 1, "1", "7.25");
    const relatorio::TRelatorio rf2 = ImprimirCfop(ctx(), TPeriodo{});
    const relatorio::TTabela *cf2 = rf2.dados(QStringLiteral("frxDBVendas"));
    l.clear();
    for (int i = 0; i < cf2->linhas(); ++i)
        l << cf2->valor(i, QStringLiteral("TIPO")).toString().trimmed() + QLatin1Char(':') + cf2->valor(i, QStringLiteral("CFOP")).toString().trimmed()
                 + QLatin1Char('=') + LerDecimal(cf2->valor(i, QStringLiteral("TOTAL"))).toString(2);
    // CFOP 5102 is 30 + 12.50 + 7.25 = 49.75. CSOSN 102 holds the two receipts, 42.50, while the
    // NF-e item has none and falls under the empty code with 7.25. The three CST rows again add up
    // to 49.75, and so do the two CSOSN rows.
    EXPECT_EQ(l.join(u' '), QStringLiteral("CFOP:5102=49.75 CSOSN:=7.25 CSOSN:102=42.50 CST:=30.00 CST:00=7.25 CST:060=12.50"));
}

TEST_F(Financeiro, EstoqueFiscalResumoPorDescricaoECodigo)
{
    // Two products with one description (the higher code registered first) and a movement of a
    // product no longer registered: the summary lists that one first (no description), then by
    // description and code.
    for (int codigo : {8, 5})
        ins(QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("DESCRICAO"), QStringLiteral("MESMO")},
                                        {QStringLiteral("EMPRESA"), 1}});
    produto(2);
    nfce(1, "T", 8, "1", "5");
    nfce(2, "T", 2, "1", "5");
    nfce(3, "T", 5, "1", "5");
    // No product 99 is registered, so its movement has no description to join; the summary has to
    // keep the line all the same.
    nfce(4, "T", 99, "1", "5");
    // After 99 come 5 and 8, both "MESMO", put in order by code, then 2, whose description is
    // "PROD 2". Sorting by code alone would place 2 first.
    EXPECT_EQ(coluna(EstoqueFiscal(ctx(), {0, false, 0}), "FK_PRODUTO").join(u','), QStringLiteral("99,5,8,2"));
}

TEST_F(Financeiro, MonofasicoETurnos)
{
    produto(1);
    produto(3, 1, "S");
    produto(4, 1, "S");
    nfce(1, "T", 3, "1", "9");
    nfce(2, "T", 4, "1", "11");
    nfce(3, "T", 1, "1", "99");
    TParMonofasico m;
    // The codes are those of the products, not of receipts 1 and 2. Product 1 was sold too, but is
    // registered with N and stays out.
    EXPECT_EQ(coluna(*ImprimirMonofasico(ctx(), m).dados(QStringLiteral("frxDBVendasR")), "CODIGO").join(u','), QStringLiteral("3,4"));
    m.detalhado = true;
    // Narrows the detailed list to one product; the detail goes to the table frxDBVendasD, while
    // the summary uses frxDBVendasR.
    m.produto = 4;
    EXPECT_EQ(coluna(*ImprimirMonofasico(ctx(), m).dados(QStringLiteral("frxDBVendasD")), "CODIGO").join(u','), QStringLiteral("4"));
    // The shifts of a user on a day, each with its own span.
    int c = 0;
    // A shift is a lot, and its period runs from the earliest to the latest time recorded in it,
    // so lot 10 must read 08:00 - 11:30 and lot 11 14:05 - 18:00.
    for (const auto &[lote, hora] : {std::pair{10, QTime(8, 0)}, std::pair{10, QTime(11, 30)}, std::pair{11, QTime(14, 5)}, std::pair{11, QTime(18, 0)}})
        ins(QStringLiteral("CONTAS_MOVIMENTO"), {{QStringLiteral("CODIGO"), ++c}, {QStringLiteral("ID_USUARIO"), 7}, {QStringLiteral("LOTE"), lote},
                                                  {QStringLiteral("DATA"), QDate(2026, 12, 9)}, {QStringLiteral("HORA"), hora}});
    const auto turnos = TurnosDoUsuario(*con, QDate(2026, 12, 9), 7);
    ASSERT_EQ(turnos.size(), 2u);
    EXPECT_EQ(turnos[0].periodo, QStringLiteral("08:00 - 11:30"));
    EXPECT_EQ(turnos[1].periodo, QStringLiteral("14:05 - 18:00"));
    EXPECT_TRUE(TurnosDoUsuario(*con, QDate(2026, 12, 10), 7).empty());
    // User 0, meaning none picked, gives an empty list even on a day with movements.
    EXPECT_TRUE(TurnosDoUsuario(*con, QDate(2026, 12, 9), 0).empty());
}

TEST_F(Financeiro, PdfDoReceberMostraOTotal)
{
    // The remainder by 28 keeps the days between 1 and 28, with the last two rows back on the 1st
    // and 2nd, so all 30 fall due in December. They are issued in November, so filtering by issue
    // date would leave the report empty.
    for (int i = 0; i < 30; ++i)
        receber(QStringLiteral("A"), QDate(2026, 12, 1 + i % 28), QDate(2026, 11, 1), QStringLiteral("D%1").arg(i), 1, "33.33");
    TParContas p;
    p.periodo = 2;
    p.inicio = QDate(2026, 12, 1);
    p.fim = QDate(2026, 12, 31);
    const QString pdf = QDir(teste::PastaTemporaria()).filePath(QStringLiteral("RelReceber.pdf"));
    ImprimirContas(ctx(), p).gerarPdf(pdf);
    QProcess pr;
    // Needs pdftotext on the path; without it waitForFinished returns false and the test stops
    // there. The final dash sends the text to standard output, and -layout keeps the columns in
    // place.
    pr.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(pr.waitForFinished(20000));
    const QString texto = QString::fromUtf8(pr.readAllStandardOutput());
    // The expected total is summed by the database over the same due dates: 30 times 33.33 is
    // 999.90, looked for in the page text as 999,90.
    const Decimal soma = con->scalar(QStringLiteral("SELECT SUM(VALOR) FROM CRECEBER WHERE DTVENCIMENTO BETWEEN '2026-12-01' AND '2026-12-31'")).value<Decimal>();
    EXPECT_TRUE(texto.contains(QStringLiteral("TOTAL")));
    EXPECT_TRUE(texto.contains(soma.toBrazilian(2))) << qPrintable(texto.right(500));
}

} // namespace
