// Money records of a concluded sale on a migrated database: what each payment row becomes, all
// in one transaction, and what a failure or a killed process leaves behind.
#include "sales/returns/DevolucaoController.h"
#include "Apoio.h"

#include "payment/FinanceiroVenda.h"

#include <QCoreApplication>
#include <QProcess>
#include <csignal>
#include <unistd.h>

using namespace apoio_fpg;
using financeiro::TFinanceiroVenda;

namespace {

// Shared by the fixture and by the crash test, which sets up its own database without the fixture.
struct Cenario {
    // Methods and the company of the tests.
    static void preparar(db::Connection &c, const char *lancarCartaoCr = "S")
    {
        // This is an UPDATE, so company 1 must already exist or the settings are silently lost.
        // With 'S' the card rows go to the cash book (CAIXA);
        // DoisCartoesDeCreditoGuardamDoisConjuntos switches to 'N' and finds them in CRECEBER. The
        // three codes must match the rows written next.
        c.execute(QStringLiteral("UPDATE EMPRESA SET LANCAR_CARTAO_CR = :L, ID_PLANO_VENDA = 11, ID_PLANO_TAXA_CARTAO = 12, "
                                 "ID_CAIXA_GERAL = 9 WHERE CODIGO = 1"),
                  {{"L", lancarCartaoCr}});
        // The chart items and the general cash the company points at.
        c.execute(QStringLiteral("UPDATE OR INSERT INTO PLANO (CODIGO, DESCRICAO, DC) VALUES (11, 'VENDAS', 'C') MATCHING (CODIGO)"));
        c.execute(QStringLiteral("UPDATE OR INSERT INTO PLANO (CODIGO, DESCRICAO, DC) VALUES (12, 'TAXAS DE CARTAO', 'D') MATCHING (CODIGO)"));
        c.execute(QStringLiteral("UPDATE OR INSERT INTO CONTAS (CODIGO, DESCRICAO, TIPO, ATIVO, EMPRESA) VALUES (9, 'CAIXA GERAL', 'C', 'S', 1) "
                                 "MATCHING (CODIGO)"));
        // The methods of these tests replace the seeded ones.
        c.execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO WHERE CODIGO BETWEEN 1 AND 9"));
        // The account passed as 0 stands for a method with no target account. The last argument
        // defaults to "N", so a method spends customer credit only when it asks for it.
        auto forma = [&](int cod, const char *desc, const char *tipo, const char *geracr, int parcelas, int intervalo, int dias,
                         const char *taxa, int conta, const char *credito = "N") {
            inserir(c, QStringLiteral("FORMA_PAGAMENTO"),
                    {{"CODIGO", cod}, {"DESCRICAO", desc}, {"TIPO", tipo}, {"GERACR", geracr}, {"PARCELAS", parcelas},
                     {"INTERVALO", intervalo}, {"DIAS", dias}, {"TAXA", D(taxa)}, {"FKCONTADESTINO", conta},
                     {"ATIVO", "S"}, {"USA_CREDITO_CLIENTE", credito}});
        };
        forma(1, "DINHEIRO", "D", "X", 0, 0, 0, "0", 0);
        // 2.5% over 3 instalments, 30 days apart, posted to account 5. The expected fees and dates
        // of the card tests come from these numbers, so changing them changes those results.
        forma(2, "CREDITO VISA", "C", "R", 3, 30, 0, "2.5", 5);
        // The missing target account and the zero fee are both deliberate: they give the fallback
        // to account 9 and the absence of a 'TD' row checked in the first test.
        forma(3, "DEBITO", "E", "R", 0, 0, 1, "0", 0);
        forma(4, "CREDIARIO", "F", "R", 3, 30, 0, "0", 0);
        forma(5, "NOTINHA", "N", "C", 0, 0, 0, "0", 0);
        forma(6, "VALE TROCA", "V", "T", 0, 0, 0, "0", 0);
        forma(7, "DEPOSITO", "X", "D", 0, 0, 0, "0", 0);
        forma(8, "CREDITO MASTER", "C", "R", 2, 30, 0, "0", 0);
        forma(9, "CREDITO CLIENTE", "O", "N", 0, 0, 0, "0", 0, "S");
        inserir(c, QStringLiteral("PESSOA"), {{"CODIGO", 50}, {"RAZAO", "MARIA DA SILVA"}});
        // The crash test's child process reads these rows through its own connection, so they have
        // to be committed and not just written.
        c.commit();
    }
};

class FinanceiroVenda : public FixtureFechamento {
protected:
    void SetUp() override
    {
        FixtureFechamento::SetUp();
        Cenario::preparar(c());
    }
    void TearDown() override
    {
        // The hook is static and would outlive the test that set it. One test's lambda captures
        // locals by reference, so a later Gravar would call it with dangling references.
        TFinanceiroVenda::OnPontoDeGravacao = nullptr;
        FixtureFechamento::TearDown();
    }
    // Returns the first column of every row as text, in query order, so one comparison checks both
    // the values and the number of rows. The SQL must use :V for the sale. Queries that need
    // several columns join them with ||, where a single NULL turns the whole row's text NULL.
    std::vector<QString> valores(const QString &sql, int venda)
    {
        db::Query q(c());
        q.exec(sql, {{"V", venda}});
        std::vector<QString> r;
        while (q.next())
            r.push_back(q.field(0).asString());
        return r;
    }
    // Builds the answer for one payment method: n instalments, 30 days apart, counted from today,
    // for customer 50 created by Cenario. Passing n = 0 gives the empty plan used by the failure
    // test.
    financeiro::ConjuntoParcelas parcelas(int forma, char opcao, const char *valor, int n)
    {
        financeiro::ConjuntoParcelas p;
        p.idForma = forma;
        p.opcao = QLatin1Char(opcao);
        p.idCliente = 50;
        p.parcelas = lancamentos::PlanoParcelas(D(valor), n, 30, QDate::currentDate());
        return p;
    }
};

} // namespace

TEST_F(FinanceiroVenda, CadaPagamentoViraSeuRegistroNumaSoGravacao)
{
    // The payments below add up to 422.00 against a sale of 405.00, so 17.00 is change. It comes
    // off the cash row, whose total becomes 25.00 - 17.00 = 8.00.
    venda(1234, "405.00");
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 50 WHERE CODIGO = 1234"));
    c().commit();
    pagamento(1, 1234, 1, "D", "25.00");
    pagamento(2, 1234, 2, "C", "100.00");
    pagamento(3, 1234, 3, "E", "50.00");
    pagamento(4, 1234, 4, "F", "2.00");
    pagamento(5, 1234, 5, "N", "80.00");
    // Two rows of the same voucher method, 10.00 and 5.00, so that a total kept from one row
    // alone, or an audit event per row, would show up against the expected single 15.00.
    pagamento(6, 1234, 6, "V", "10.00");
    pagamento(7, 1234, 6, "V", "5.00");
    pagamento(8, 1234, 7, "X", "150.00");
    financeiro(1234);  // an earlier conclusion's records, redone

    financeiro::Respostas r;
    // Only the method 4 payment gets a plan here. The card of method 2 has none and takes its 3
    // instalments and 30 days from the method itself.
    r.parcelas.push_back(parcelas(4, 'F', "2.00", 3));
    // Keyed by payment method: deposits of method 7 go to account 21, the FKCONTA expected in the
    // 'DP' row.
    r.contaDeposito[7] = 21;
    TFinanceiroVenda(*dados).Gravar(1234, r);

    // 100.00 / 3 is 33.33 with 0.01 left over, and for card rows the last instalment takes it. The
    // receivables further down put their difference on the first one: 0.66 + 0.67 + 0.67 = 2.00.
    EXPECT_EQ(valores("SELECT ENTRADA FROM CAIXA WHERE FKVENDA = :V AND TIPO_MOVIMENTO = 'CC' ORDER BY EMISSAO, CODIGO", 1234),
              (std::vector<QString>{"33.33", "33.33", "33.34"}));
    // The fee is worked out on the whole payment, 2.5% of 100.00 = 2.50, and then split with the
    // rest on the last row. Rounding 2.5% of each instalment would give 0.83 three times, 2.49 in
    // all.
    EXPECT_EQ(valores("SELECT SAIDA FROM CAIXA WHERE FKVENDA = :V AND TIPO_MOVIMENTO = 'TC' ORDER BY EMISSAO, CODIGO", 1234),
              (std::vector<QString>{"0.83", "0.83", "0.84"}));
    EXPECT_EQ(valores("SELECT DISTINCT FKCONTA FROM CAIXA WHERE FKVENDA = :V AND TIPO_MOVIMENTO IN ('CC', 'TC')", 1234),
              (std::vector<QString>{"5"}));
    // The third instalment falls 3 x 30 days from today, which also shows that the first one is
    // due after 30 days and not on the day of the sale.
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1234 AND TIPO_MOVIMENTO = 'CC' AND EMISSAO = :D",
                    {{"D", QDate::currentDate().addDays(90)}}),
              1);
    // A debit method without a target account lands on the general cash account.
    EXPECT_EQ(valores("SELECT FKCONTA || '|' || ENTRADA || '|' || ECARTAO FROM CAIXA WHERE FKVENDA = :V AND TIPO_MOVIMENTO = 'CD'", 1234),
              (std::vector<QString>{"9|50.00|D"}));
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1234 AND TIPO_MOVIMENTO = 'TD'"), 0);
    // The deposit row.
    EXPECT_EQ(valores("SELECT TRIM(DOC) || '|' || ENTRADA || '|' || SAIDA || '|' || FKCONTA || '|' || HISTORICO FROM CAIXA "
                      "WHERE FKVENDA = :V AND TIPO_MOVIMENTO = 'DP'", 1234),
              (std::vector<QString>{QStringLiteral("1234|150.00|0.00|21|VENDA Nº1234 DINHEIRO")}));
    // The receivables: the rest on the first instalment; the earlier record is gone.
    EXPECT_EQ(valores("SELECT TRIM(DOC) || '|' || VALOR || '|' || TIPO || CARTAO || '|' || HISTORICO FROM CRECEBER "
                      "WHERE FK_VENDA = :V ORDER BY DOC", 1234),
              (std::vector<QString>{QStringLiteral("1234/1|0.66|TF|REF.VENDA Nº1234"), QStringLiteral("1234/2|0.67|TF|REF.VENDA Nº1234"),
                                    QStringLiteral("1234/3|0.67|TF|REF.VENDA Nº1234")}));
    // The tab payment of 80.00 is a debit on the customer's account, so it sits in SAIDA. No money
    // came in, which is why a later check finds no CAIXA entry of 80.
    EXPECT_EQ(valores("SELECT ENTRADA || '|' || SAIDA || '|' || FKPESSOA || '|' || BLOQUEADO FROM PESSOA_CONTA WHERE FKVENDA = :V", 1234),
              (std::vector<QString>{"0.00|80.00|50|S"}));
    // Vouchers: the total once, one audit event of the sum.
    EXPECT_EQ(dec("SELECT TOTAL_TROCA FROM VENDAS_MASTER WHERE CODIGO = 1234").toString(2), "15.00");
    EXPECT_EQ(valores("SELECT VLR_TOTAL FROM AUDITORIA_VUK WHERE FK_VENDA = :V AND EVENTO = 'TROCA'", 1234),
              (std::vector<QString>{"15.00"}));
    // Change on the first cash row.
    EXPECT_EQ(dec("SELECT TROCO FROM VENDAS_FPG WHERE CODIGO = 1").toString(2), "17.00");
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1234 AND ENTRADA = 80"), 0);
    // Each payment row's total, as the sale's documents print it: what it paid less its change.
    EXPECT_EQ(valores("SELECT COALESCE(CAST(TOTAL AS VARCHAR(20)), 'NULL') FROM VENDAS_FPG WHERE VENDAS_MASTER = :V AND CODIGO IN (1, 2, 8) "
                      "ORDER BY CODIGO", 1234),
              (std::vector<QString>{"8.00", "100.00", "150.00"}));
}

// Goes through three failures at successively later points of Gravar. After each one the sale must
// still have the money rows it had before.
TEST_F(FinanceiroVenda, FalhaOuRespostaFaltandoDeixaOsRegistrosAnteriores)
{
    venda(1235, "60.00");
    pagamento(1, 1235, 2, "C", "40.00");
    pagamento(2, 1235, 4, "F", "20.00");
    // Writes an earlier conclusion's records first. Without them the test could not tell keeping
    // the old rows from having nothing to delete.
    financeiro(1235);
    const int antes = linhasDeDinheiro(1235);

    // No plan for the instalments: nothing is written.
    try {
        // The card needs no answer, but method 4 does, and its DESCRICAO is what the message
        // names. FAIL() returns from the test instead of throwing, so the catch below does not
        // swallow it.
        TFinanceiroVenda(*dados).Gravar(1235, {});
        FAIL() << "concluded without the instalments";
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Não foi gerado CREDIARIO [CONTAS RECEBER]"));
    }
    EXPECT_EQ(linhasDeDinheiro(1235), antes);

    // An empty plan passes the answers but not the conference: card rows already written go too.
    financeiro::Respostas r;
    r.parcelas.push_back(parcelas(4, 'F', "20.00", 0));
    EXPECT_THROW(TFinanceiroVenda(*dados).Gravar(1235, r), std::runtime_error);
    EXPECT_EQ(linhasDeDinheiro(1235), antes);
    // The row count alone could match by chance if old rows were swapped for new ones. The earlier
    // records have no 'CC' row, so finding one here would mean a card row survived the rollback.
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1235 AND TIPO_MOVIMENTO = 'CC'"), 0);

    // A statement failing half way (the hook throws after the card rows).
    TFinanceiroVenda::OnPontoDeGravacao = [](const QString &passo) {
        // Gravar reports each step by name to the hook, and an exception thrown from it leaves
        // Gravar like a failed statement would.
        if (passo == QLatin1String("parcela"))
            throw std::runtime_error("falha no meio");
    };
    // Puts a valid two-instalment plan in place of the empty one, so that the hook is what fails
    // this time and not the check of the plan.
    r.parcelas[0] = parcelas(4, 'F', "20.00", 2);
    EXPECT_THROW(TFinanceiroVenda(*dados).Gravar(1235, r), std::runtime_error);
    EXPECT_EQ(linhasDeDinheiro(1235), antes);
}

// A card whose instalments would be under 0.01 (0.02 in the method's 3) is refused with a message before anything is written; 0.03 in 3 passes.
TEST_F(FinanceiroVenda, CartaoComParcelaAbaixoDeUmCentavoERecusado)
{
    // Each instalment needs at least 0.01, so 0.02 can cover 2 instalments but not the method's 3.
    // That is where the 2 suggested in the message comes from.
    venda(1236, "0.02");
    pagamento(1, 1236, 2, "C", "0.02");
    const int antes = linhasDeDinheiro(1236);
    try {
        TFinanceiroVenda(*dados).Gravar(1236, {});
        FAIL() << "a card plan of 0.02 in 3 was written";
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("CREDITO VISA: R$ 0,02 em 3 parcelas daria parcelas abaixo de R$ 0,01. Com esse valor, use no máximo 2 parcelas."));
    }
    EXPECT_EQ(linhasDeDinheiro(1236), antes);
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1236"), 0);

    // The smallest amount that fits 3 instalments. Its fee, 2.5% of 0.03 = 0.00075, rounds to
    // 0.00, hence no 'TC' rows at the end.
    venda(1237, "0.03");
    pagamento(2, 1237, 2, "C", "0.03");
    TFinanceiroVenda(*dados).Gravar(1237, {});
    EXPECT_EQ(valores(QStringLiteral("SELECT ENTRADA FROM CAIXA WHERE FKVENDA = :V AND TIPO_MOVIMENTO = 'CC' ORDER BY EMISSAO"), 1237),
              (std::vector<QString>{"0.01", "0.01", "0.01"}));
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1237 AND TIPO_MOVIMENTO = 'TC'"), 0) << "fees of 0 are not written";
}

// Card rows to the cash book name the company's chart items: a pointer naming no row is refused
// with the setting to fill before anything is written.
TEST_F(FinanceiroVenda, PonteiroDaEmpresaSemRegistroDizQualCampoPreencher)
{
    venda(1238, "30.00");
    pagamento(1, 1238, 2, "C", "30.00");
    // Only the fee pointer is broken; the sales chart item and the general cash account stay
    // valid, so the message has to name this one field and the code it holds.
    c().execute(QStringLiteral("UPDATE EMPRESA SET ID_PLANO_TAXA_CARTAO = 4321 WHERE CODIGO = 1"));
    c().commit();
    try {
        TFinanceiroVenda(*dados).Gravar(1238, {});
        FAIL() << "posted to a chart item that does not exist";
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Preencha \"Plano de Contas Taxa Cartão\" no cadastro da empresa (Configurações > Empresa, aba "
                                 "Parâmetros > Códigos): o código 4321 não existe no plano de contas."));
    }
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1238"), 0);
}

// Both payments have type 'C', so the type cannot tell their plans apart. Each plan has to be
// matched to its payment by the method's code.
TEST_F(FinanceiroVenda, DoisCartoesDeCreditoGuardamDoisConjuntos)
{
    // Undoes the 'S' set by the fixture, so the card instalments become receivables and the CAIXA
    // count at the end must be 0.
    c().execute(QStringLiteral("UPDATE EMPRESA SET LANCAR_CARTAO_CR = 'N' WHERE CODIGO = 1"));
    c().commit();
    venda(1236, "100.00");
    pagamento(1, 1236, 2, "C", "60.00");
    pagamento(2, 1236, 8, "C", "40.00");
    financeiro::Respostas r;
    r.parcelas.push_back(parcelas(2, 'C', "60.00", 3));
    r.parcelas.push_back(parcelas(8, 'C', "40.00", 2));
    TFinanceiroVenda(*dados).Gravar(1236, r);
    // One line per method in the form code:rows:sum. Mixed-up plans would change the counts, 3 for
    // method 2 and 2 for method 8, or the sums of 60.00 and 40.00.
    EXPECT_EQ(valores("SELECT FPG_VENDA || ':' || COUNT(*) || ':' || SUM(VALOR) FROM CRECEBER WHERE FK_VENDA = :V "
                      "GROUP BY FPG_VENDA ORDER BY FPG_VENDA", 1236),
              (std::vector<QString>{"2:3:60.00", "8:2:40.00"}));
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1236"), 0);
}

TEST_F(FinanceiroVenda, CreditoDoClienteComTolerancia)
{
    inserir(c(), QStringLiteral("CLIENTE_CREDITO"), {{"CODIGO", 1}, {"FK_CLIENTE", 50}, {"TIPO", "G"}, {"VALOR", D("50.00")}});
    c().commit();
    // The calls take the caller's transaction, and all three share this one. A refusal must
    // therefore leave it usable for the next call, and the commit is the caller's job.
    auto tx = c().newTransaction();
    tx->start();
    EXPECT_THROW(devolucao::TDevolucaoController::UtilizarCreditoCliente(*dados, *tx, 50, 1237, D("0"), 1), std::runtime_error);
    EXPECT_THROW(devolucao::TDevolucaoController::UtilizarCreditoCliente(*dados, *tx, 50, 1237, D("50.01"), 1), std::runtime_error);
    // Over the balance of 50.00 by less than a cent, so it is accepted, while 50.01 was refused.
    // What gets stored is 50.00, which leaves the balance at exactly zero.
    devolucao::TDevolucaoController::UtilizarCreditoCliente(*dados, *tx, 50, 1237, D("50.004"), 1);
    tx->commit();
    EXPECT_EQ(dec("SELECT VALOR FROM CLIENTE_CREDITO WHERE TIPO = 'U' AND FK_VENDA = 1237").toString(2), "50.00");
    EXPECT_TRUE(devolucao::TDevolucaoController::SaldoCreditoCliente(c(), 50).isZero());

    // A sale paid with the credit spends it inside the conclusion; undone by the next one.
    inserir(c(), QStringLiteral("CLIENTE_CREDITO"), {{"CODIGO", 10}, {"FK_CLIENTE", 50}, {"TIPO", "G"}, {"VALOR", D("30.00")}});
    c().commit();
    venda(1238, "30.00");
    // The answers given to Gravar are empty, so the customer whose credit is spent has to come
    // from the sale.
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 50 WHERE CODIGO = 1238"));
    c().commit();
    pagamento(1, 1238, 9, "O", "30.00");
    TFinanceiroVenda(*dados).Gravar(1238, {});
    // The first run used the whole 30.00. This one succeeds only if the earlier use is given back
    // before the balance is checked, and one 'U' row must remain, not two.
    TFinanceiroVenda(*dados).Gravar(1238, {});
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CLIENTE_CREDITO WHERE TIPO = 'U' AND FK_VENDA = 1238"), 1);
    EXPECT_TRUE(devolucao::TDevolucaoController::SaldoCreditoCliente(c(), 50).isZero());
}

// Another till writes a receivable while this conclusion numbers its own: both take their
// codes from the receivables' generator, so neither conclusion fails and no code is shared.
TEST_F(FinanceiroVenda, OutroCaixaGravandoAoMesmoTempoNaoTomaOCodigo)
{
    venda(1240, "60.00");
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 50 WHERE CODIGO = 1240"));
    c().commit();
    pagamento(1, 1240, 4, "F", "60.00");
    // The other till is a second TDados with its own connection to the same database, so its
    // commit is independent of the conclusion's transaction.
    TDados outro;
    outro.Conexao.open(banco.params());
    int tomado = 0;
    TFinanceiroVenda::OnPontoDeGravacao = [&](const QString &passo) {
        // Acts on the first code request only. Without the check on tomado, the second instalment
        // would add another OUTRO/1 row and the final count of 3 would fail.
        if (passo != QLatin1String("codigo CRECEBER") || tomado)
            return;
        tomado = outro.ProximoCodigoGerador(QStringLiteral("CRECEBER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CRECEBER"));
        inserir(outro.Conexao, QStringLiteral("CRECEBER"), {{"CODIGO", tomado}, {"FKCLIENTE", 50}, {"DOC", "OUTRO/1"}, {"VALOR", D("9.00")}});
        // Commits while the conclusion is still in progress, so the other till's receivable really
        // exists before this one writes its own.
        outro.Conexao.commit();
    };
    financeiro::Respostas r;
    r.parcelas.push_back(parcelas(4, 'F', "60.00", 2));
    TFinanceiroVenda(*dados).Gravar(1240, r);
    // Proves that the hook ran. If the step name changed, the instalment check below would still
    // pass without any concurrent write having taken place.
    ASSERT_GT(tomado, 0);
    EXPECT_EQ(valores("SELECT DOC FROM CRECEBER WHERE FK_VENDA = :V ORDER BY CODIGO", 1240),
              (std::vector<QString>{"1240/1", "1240/2"}));
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CRECEBER WHERE CODIGO = :C AND DOC = 'OUTRO/1'", {{"C", tomado}}), 1);
    // Two instalments of this sale plus the other till's row: nothing was overwritten or lost.
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CRECEBER"), 3);
}

// ---- A process killed between two money writes ----

namespace {
// Holds the database name for the child process. Whether it is set also decides the role: the
// child's test runs only with it, and the parent tests skip themselves when they see it.
constexpr const char *kFilhoBanco = "VAREJO_FILHO_FINANCEIRO_BANCO";

// Runs in the child: concludes sale 2000 and dies at the first instalment, after the card rows.
void concluirEMorrer(const db::ConnectionParams &p)
{
    TDados d;
    d.Conexao.open(p);
    d.idEmpresa = 1;
    d.idUsuario = 7;
    financeiro::Respostas r;
    financeiro::ConjuntoParcelas cp;
    cp.idForma = 4;
    cp.opcao = QLatin1Char('F');
    cp.idCliente = 50;
    cp.parcelas = lancamentos::PlanoParcelas(D("30.00"), 3, 30, QDate::currentDate());
    r.parcelas.push_back(cp);
    TFinanceiroVenda::OnPontoDeGravacao = [](const QString &passo) {
        // SIGKILL cannot be caught, so no destructor runs and no rollback is sent. Undoing the
        // open transaction is left entirely to the database.
        if (passo == QLatin1String("parcela"))
            ::kill(::getpid(), SIGKILL);
    };
    TFinanceiroVenda(d).Gravar(2000, r);
}

// Works without the fixture, so it creates the company itself, and does so before
// Cenario::preparar, whose UPDATE would otherwise find no row to change.
void prepararVendaMorta(db::Connection &c)
{
    inserir(c, QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"RAZAO", "MERCADO"}, {"UF", "SC"}});
    c.commit();
    Cenario::preparar(c);
    inserir(c, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 2000}, {"SITUACAO", "X"}, {"FKEMPRESA", 1}, {"SUBTOTAL", D("130.00")},
                                                {"TOTAL", D("130.00")}, {"ID_CLIENTE", 50}});
    inserir(c, QStringLiteral("VENDAS_FPG"), {{"CODIGO", 1}, {"VENDAS_MASTER", 2000}, {"ID_FORMA", 2}, {"TIPO", "C"}, {"VALOR", D("100.00")}});
    inserir(c, QStringLiteral("VENDAS_FPG"), {{"CODIGO", 2}, {"VENDAS_MASTER", 2000}, {"ID_FORMA", 4}, {"TIPO", "F"}, {"VALOR", D("30.00")}});
    // The previous conclusion's records.
    inserir(c, QStringLiteral("CAIXA"), {{"CODIGO", 1}, {"EMPRESA", 1}, {"FKVENDA", 2000}, {"ENTRADA", D("100.00")}, {"SAIDA", D("0")}});
    // One row per table is what makes the outcome readable. A finished conclusion would have the
    // same sums, 100.00 and 30.00, but spread over 3 instalments each, so the counts tell old
    // records from new.
    inserir(c, QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"FK_VENDA", 2000}, {"VALOR", D("30.00")}, {"FPG_VENDA", 4}});
    c.commit();
}

// Prepares the database, runs this same test program as a child that kills itself inside Gravar,
// then reads through a new connection what was left. The embedded and the server test both use it.
void matarNoMeio(const teste::Banco &banco)
{
    {
        // The inner block closes the parent's connection before the child opens the database.
        auto c = banco.conectar();
        prepararVendaMorta(*c);
    }
    QProcess filho;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFilhoBanco), banco.params().database);
    env.insert(QStringLiteral("VAREJO_FILHO_FINANCEIRO_HOST"), banco.params().host);
    env.insert(QStringLiteral("VAREJO_FILHO_FINANCEIRO_PORTA"), banco.params().port);
    filho.setProcessEnvironment(env);
    // The filter limits the child to the one test that concludes the sale and dies; the
    // environment set above tells it which database to use.
    filho.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FinanceiroVendaFilho.*")});
    ASSERT_TRUE(filho.waitForFinished(120000));
    // A child that skipped or failed its test would exit normally. CrashExit therefore shows that
    // it was killed, and its output is printed when it was not.
    EXPECT_EQ(filho.exitStatus(), QProcess::CrashExit) << filho.readAllStandardOutput().toStdString();

    auto c = banco.conectar();
    // Count and sum together: "1|100.00" is the old cash row alone, with neither new card rows
    // beside it nor the old row deleted.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) || '|' || SUM(ENTRADA) FROM CAIXA WHERE FKVENDA = 2000")).toString(), "1|100.00");
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) || '|' || SUM(VALOR) FROM CRECEBER WHERE FK_VENDA = 2000")).toString(), "1|30.00");
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA_VUK WHERE FK_VENDA = 2000")).toInt(), 0);
}
} // namespace

// In a normal run of the whole suite the variable is not set and this test skips. It does its work
// only when matarNoMeio starts it.
TEST(FinanceiroVendaFilho, ConcluiEMorre)
{
    const QByteArray banco = qgetenv(kFilhoBanco);
    if (banco.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash test";
    db::ConnectionParams p;
    p.database = QString::fromLocal8Bit(banco);
    p.host = QString::fromLocal8Bit(qgetenv("VAREJO_FILHO_FINANCEIRO_HOST"));
    p.port = QString::fromLocal8Bit(qgetenv("VAREJO_FILHO_FINANCEIRO_PORTA"));
    // matarNoMeio does not set this one; it reaches the child with the copy of the parent's
    // environment.
    p.password = QString::fromLocal8Bit(qgetenv("VAREJO_FB_PASSWORD"));
    concluirEMorrer(p);
    // Reached only if Gravar returned, meaning the hook did not fire. The child then exits
    // normally and the parent's CrashExit check fails too.
    FAIL() << "the child should have died at the fault hook";
}

TEST(FinanceiroVendaQueda, ProcessoMortoEntreDuasGravacoesEmbarcado)
{
    // Keeps a child process from starting a child of its own, whatever filter it was given.
    if (!qgetenv(kFilhoBanco).isEmpty())
        GTEST_SKIP();
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("financeiro_queda"));
    matarNoMeio(banco);
}

TEST(FinanceiroVendaQueda, ProcessoMortoEntreDuasGravacoesNoServidor)
{
    if (!qgetenv(kFilhoBanco).isEmpty())
        GTEST_SKIP();
    // The server variant depends on the machine, so it skips where no server answers instead of
    // failing the run.
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "no Firebird server for this run";
    teste::Banco banco = teste::BancoServidor(QStringLiteral("financeiro_queda"), true);
    matarNoMeio(banco);
}
