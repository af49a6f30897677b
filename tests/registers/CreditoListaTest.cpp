// The customer credit statement (balance, reversal refusals, the second reversal, two
// terminals at once on the server) and the person list (search, links that refuse a delete,
// the foreign key's refusal).
#include "sales/returns/DevolucaoController.h"
#include "tests/registers/Apoio.h"

#include "registers/ChecagemCliente.h"
#include "payment/FinanceiroVenda.h"
#include "registers/CreditoCliente.h"
#include "registers/ListaPessoas.h"

#include <QDate>
#include <QTime>
#include <thread>

using namespace pessoas_teste;
using credito::TCreditoCliente;

namespace {

// Fixture for the credit statement: credito() writes movements straight into CLIENTE_CREDITO, and
// movimento() reads one back out of the statement object, so Estornar gets the same record a user
// would pick from the grid. Type G is a generated credit, U a used one, and E the reversal row
// that the tests expect to find afterwards.
class Credito : public BasePessoas {
protected:
    // Inserts without any balance check, so a test can build whatever history it needs. The code
    // is chosen by the caller because later steps look the row up by it. The value goes from text
    // to db::Decimal and is never a binary float, so the cents stay exact.
    void credito(int codigo, const char *tipo, const char *valor, int cliente = 10)
    {
        sql(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, FKEMPRESA, DATA, HORA, TIPO, VALOR, HISTORICO) "
                           "VALUES (:C, :P, 1, CURRENT_DATE, CURRENT_TIME, :T, :V, 'X')"),
            {{QStringLiteral("C"), codigo}, {QStringLiteral("P"), cliente}, {QStringLiteral("T"), QString::fromLatin1(tipo)},
             {QStringLiteral("V"), QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(valor)))}});
    }
    credito::Movimento movimento(TCreditoCliente &t, int codigo)
    {
        for (const auto &m : t.Extrato())
            if (m.codigo == codigo)
                return m;
        // A code that is not in the statement gives a default movement instead of a failure here,
        // so a mistyped code shows up only in the expectation that uses the result.
        return {};
    }
};

class Lista : public BasePessoas {};

} // namespace

TEST_F(Credito, BalanceAndReversalRefusals)
{
    pessoa(10, QStringLiteral("CLIENTE"));
    credito(1, "G", "100.00");
    credito(2, "U", "30.00");
    TCreditoCliente t(*dados, 10);
    const credito::Resumo r = t.Carregar();
    EXPECT_TRUE(r.existe);
    EXPECT_EQ(2, r.quantidade);
    // Used amounts count against generated ones: 100.00 - 30.00 = 70.00, shown with a decimal
    // comma.
    EXPECT_EQ(QStringLiteral("70,00"), credito::FormatarValor(r.saldo));
    // The statement starts with the movement inserted last: row 2 is the only U row.
    EXPECT_EQ(QStringLiteral("UTILIZADO"), credito::TextoTipo(t.Extrato().front().tipo));

    // Reversing credit 1 would take 100.00 out of a balance of 70.00 and leave -30.00, so the
    // balance guard has to stop it.
    EXPECT_FALSE(t.Estornar(movimento(t, 1)));
    EXPECT_EQ(QStringLiteral("Atenção|Saldo atual (R$70,00) menor que o valor deste credito (R$100,00); parte ja foi utilizada. "
                             "Estorno bloqueado."),
              dialogos->ultimo());
    // Row 2 is a use of credit. Its 30.00 would fit in the balance, so this refusal rests on the
    // type and not on the amount.
    EXPECT_FALSE(t.Estornar(movimento(t, 2)));
    EXPECT_EQ(QStringLiteral("Falta preencher|Selecione no extrato um lancamento GERADO para estornar."), dialogos->ultimo());
    // Neither refusal may leave a reversal row behind: only the two inserted movements remain.
    EXPECT_EQ(2, valor(QStringLiteral("SELECT COUNT(*) FROM CLIENTE_CREDITO")).toInt());
}

TEST_F(Credito, HalfCentToleranceAndASecondReversalIsRefused)
{
    // the balance guard of the reversal is the closing form's: half a cent of tolerance
    EXPECT_TRUE(checagem::CreditoSuficiente(db::Decimal::fromString(QStringLiteral("50.00")), db::Decimal::fromString(QStringLiteral("49.996"))));
    // The first argument is the amount needed and the second the balance. Above, 50.00 - 49.996 =
    // 0.004 is under half a cent and passes; here the gap is 0.01 and is refused.
    EXPECT_FALSE(checagem::CreditoSuficiente(db::Decimal::fromString(QStringLiteral("50.00")), db::Decimal::fromString(QStringLiteral("49.99"))));

    pessoa(10, QStringLiteral("CLIENTE"));
    credito(1, "G", "50.00");
    // The second credit keeps the balance at 50.00 once the first is reversed. With a single
    // credit the repeated reversal would also meet a zero balance, and the test could not tell the
    // two refusals apart.
    credito(2, "G", "50.00");
    TCreditoCliente t(*dados, 10);
    // A user who is not a supervisor has to pass the authorization prompt, which the fake dialogs
    // record as a "Supervisor|" text.
    dados->eSupervisor = false;
    EXPECT_TRUE(t.Estornar(movimento(t, 1)));
    EXPECT_TRUE(dialogos->textos.contains(QStringLiteral("Supervisor|Estornar um crédito do cliente.")));
    EXPECT_TRUE(dialogos->textos.contains(QStringLiteral("Confirmacao|Estornar (cancelar) o credito de R$50,00 deste cliente?")));
    EXPECT_EQ(QStringLiteral("50,00"), credito::FormatarValor(t.Saldo()));
    // the balance still covers it, but that credit was reversed already
    EXPECT_FALSE(t.Estornar(movimento(t, 1)));
    EXPECT_EQ(QStringLiteral("Atenção|Este crédito já foi estornado."), dialogos->ultimo());
    // A reversal is a new E row pointing at the credit, and the G row stays as it was. A count of
    // 1 also shows that the refused second attempt wrote nothing.
    EXPECT_EQ(1, valor(QStringLiteral("SELECT COUNT(*) FROM CLIENTE_CREDITO WHERE TIPO = 'E' AND FK_CREDITO_ESTORNADO = 1 AND "
                                      "HISTORICO = 'ESTORNO MANUAL DO CREDITO No.1'")).toInt());
    // without the supervisor nothing is written
    dialogos->autorizar = false;
    EXPECT_FALSE(t.Estornar(movimento(t, 2)));
    EXPECT_EQ(QStringLiteral("50,00"), credito::FormatarValor(t.Saldo()));
}

// Connection a plays the till and b the reversal, over the same 100.00 credit. The three rounds
// change the timing: in round 0 the till is ahead and still holds its transaction, in round 1 it
// commits without a hold, and in round 2 both start together. A balance of zero or more is
// required in each round, but a fixed result only in round 0.
TEST_F(Credito, ReversalBesideASaleSpendingTheCreditNeverGoesBelowZero)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "sem servidor Firebird";
    teste::Banco servidor = teste::BancoServidor(QStringLiteral("pessoas_credito"), true);
    // One data module per side, so the two threads do not share a connection. The main thread uses
    // a only before the till thread starts or after it is joined.
    auto a = std::make_unique<TDados>();
    auto b = std::make_unique<TDados>();
    a->Conexao.open(servidor.params());
    b->Conexao.open(servidor.params());
    for (TDados *d : {a.get(), b.get()}) {
        d->idEmpresa = 1;
        d->idUsuario = 1;
    }
    for (int rodada = 0; rodada < 3; ++rodada) {
        // Credits go before people because they refer to PESSOA through a foreign key.
        a->Conexao.execute(QStringLiteral("DELETE FROM CLIENTE_CREDITO"));
        a->Conexao.execute(QStringLiteral("DELETE FROM PESSOA"));
        teste::InserirMinimo(a->Conexao, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 10}, {QStringLiteral("RAZAO"), QStringLiteral("C")}},
                             QStringLiteral("N"));
        a->Conexao.execute(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, TIPO, VALOR) VALUES (1, 10, 'G', 100)"));
        // Without this commit the till's own transaction and connection b would not see the fresh
        // customer and credit.
        a->Conexao.commit();
        // The till spends 60.00 and holds its transaction a moment; the reversal of the 100.00 runs meanwhile.
        // (a use refused for lack of balance is a refusal, not a fault)
        std::thread caixa([&]() {
            // An exception that left the thread function would call std::terminate and end the
            // whole test program.
            try {
                auto tx = a->Conexao.newTransaction();
                tx->start();
                devolucao::TDevolucaoController::UtilizarCreditoCliente(*a, *tx, 10, 1, db::Decimal::fromString(QStringLiteral("60")), 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(rodada == 1 ? 0 : 400));
                tx->commit();
            } catch (const std::exception &) {
            }
        });
        // With this head start, round 0 begins the reversal about 150 ms into the till's 400 ms
        // hold. Round 2 skips it, so either side may get there first.
        if (rodada != 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        TCreditoCliente t(*b, 10);
        // The movement is filled in by hand and not looked up, so the reversal is attempted with
        // the full 100.00 whatever the till has done by then.
        credito::Movimento g;
        g.codigo = 1;
        g.tipo = QStringLiteral("G");
        g.valor = db::Decimal::fromString(QStringLiteral("100"));
        // Starting from Feito means that a throw in GravarEstorno cannot pass for the refusal
        // expected in round 0.
        TCreditoCliente::Estorno r = TCreditoCliente::Estorno::Feito;
        try {
            r = t.GravarEstorno(g);
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
        // Both sides must have finished before the balance is read, and a must be free again for
        // the next round's cleanup.
        caixa.join();
        const db::Decimal saldo = devolucao::TDevolucaoController::SaldoCreditoCliente(b->Conexao, 10);
        b->Conexao.commit();
        // If the spending wins, 100 - 60 = 40 remains; if the reversal wins, 0 remains. Both going
        // through would give 100 - 60 - 100 = -60.
        EXPECT_FALSE(saldo < db::Decimal()) << "rodada " << rodada << " saldo " << saldo.toString().toStdString();
        // Only this round fixes the order: the till's 60.00 came first, and the 40.00 left does
        // not cover a reversal of 100.00. In the other rounds the result is left open.
        if (rodada == 0)
            EXPECT_EQ(TCreditoCliente::Estorno::SaldoInsuficiente, r);
    }
}

// One filter is changed step by step, and each step keeps the fields set before it, so moving or
// removing a step changes what the later ones search for.
TEST_F(Lista, SearchByColumnKindAndSituation)
{
    pessoa(2, QStringLiteral("ANA MARIA"), {{QStringLiteral("CNPJ"), QStringLiteral("123.456.789-09")}});
    pessoa(3, QStringLiteral("MARIA ANA"), {{QStringLiteral("ATIVO"), QStringLiteral("N")}});
    pessoa(4, QStringLiteral("FORNECEDOR ANA"), {{QStringLiteral("CLI"), QStringLiteral("N")}, {QStringLiteral("FORN"), QStringLiteral("S")}});
    // Runs the list's real SQL and joins the names in row order, so one string comparison checks
    // both which people are found and how they are sorted.
    auto nomes = [&](const pessoas::FiltroLista &f) {
        const pessoas::SelecaoSql s = pessoas::MontarSelecao(f);
        db::Query q(c());
        q.exec(pessoas::SqlLista(s, QStringLiteral("RAZAO")), s.parametros);
        QStringList r;
        while (q.next())
            r << q.field(0).asString().trimmed();
        return r.join(QLatin1Char(';'));
    };
    pessoas::FiltroLista f;
    f.pesquisa = QStringLiteral("ana");
    EXPECT_EQ(QStringLiteral("ANA MARIA"), nomes(f));  // begins with, active customers
    f.porParte = true;
    EXPECT_EQ(QStringLiteral("ANA MARIA"), nomes(f));  // MARIA ANA is inactive
    // Situation 2 takes active and inactive people together. FORNECEDOR ANA is still missing
    // because the tab keeps to customers and her CLI is N.
    f.situacao = 2;
    EXPECT_EQ(QStringLiteral("ANA MARIA;MARIA ANA"), nomes(f));
    // Tab 5 drops the customer condition, which lets the supplier in.
    f.aba = 5;
    EXPECT_EQ(QStringLiteral("ANA MARIA;FORNECEDOR ANA;MARIA ANA"), nomes(f));
    f.crescente = false;
    EXPECT_EQ(QStringLiteral("MARIA ANA;FORNECEDOR ANA;ANA MARIA"), nomes(f));
    // Column 3 searches the document as it is stored, punctuation included.
    f.coluna = 3;
    f.pesquisa = QStringLiteral("123.4");
    EXPECT_EQ(QStringLiteral("ANA MARIA"), nomes(f));
    f.coluna = 0;
    f.pesquisa = QStringLiteral("3");
    EXPECT_EQ(QStringLiteral("MARIA ANA"), nomes(f));
    // In a search by code, text that is not a number has to give an empty list and not an SQL
    // error.
    f.pesquisa = QStringLiteral("3'; DROP");
    EXPECT_EQ(QString(), nomes(f));

    // Back to the defaults, which list active customers only. The counts still cover both
    // situations: ANA MARIA is active, MARIA ANA inactive, and the supplier is outside the
    // customer tab.
    f = {};
    const pessoas::Contagens n = pessoas::Contar(*dados, pessoas::MontarSelecao(f));
    EXPECT_TRUE(n.ok);
    EXPECT_EQ(2, n.total);
    EXPECT_EQ(1, n.ativos);
    EXPECT_EQ(1, n.inativos);
    EXPECT_EQ(QStringLiteral("1 pessoa na lista"), pessoas::TextoQuantidade(1));
    EXPECT_EQ(QStringLiteral("1.234 pessoas na lista"), pessoas::TextoQuantidade(1234));
    EXPECT_EQ(QStringLiteral("0 pessoas na lista"), pessoas::TextoQuantidade(0));
}

TEST_F(Lista, CountsWithoutReadingTheActiveCustomersAgreeWithTheRows)
{
    // Rows the counts skip or read aside: codes 0 and below, non-customers, a situation neither
    // active nor inactive (blank, or another letter), lower case.
    struct Linha {
        int codigo;
        const char *cli, *ativo, *forn;
    };
    const Linha linhas[] = {{-3, "S", "S", "N"}, {0, "S", "N", "N"}, {2, "S", "S", "N"}, {3, "S", "S", "S"}, {4, "S", "N", "N"},
                            {5, "N", "S", "S"},  {6, "N", "N", "S"}, {7, "S", " ", "N"}, {8, "S", "X", "N"}, {9, "s", "S", "N"},
                            {10, "N", "X", "N"}, {11, "S", "s", "N"}};
    for (const Linha &l : linhas)
        pessoa(l.codigo, QStringLiteral("MARIA %1").arg(l.codigo),
               {{QStringLiteral("CLI"), QLatin1String(l.cli)}, {QStringLiteral("ATIVO"), QLatin1String(l.ativo)},
                {QStringLiteral("FORN"), QLatin1String(l.forn)}});
    // Tabs 0 to 5, each with and without a search text. Every name starts with MARIA, so the text
    // changes the form of the condition without removing a row by name.
    for (int aba = 0; aba < 6; ++aba)
        for (const char *pesquisa : {"", "MARIA"}) {
            pessoas::FiltroLista f;
            f.aba = aba;
            f.pesquisa = QLatin1String(pesquisa);
            const pessoas::SelecaoSql s = pessoas::MontarSelecao(f);
            const pessoas::Contagens n = pessoas::Contar(*dados, s);
            // The reference count: a plain COUNT over the same condition and parameters that
            // Contar received. The situation can be appended here because s.where does not fix it,
            // which is also why the total covers people of every situation.
            auto linhasCom = [&](const QString &situacao) {
                return valor(QStringLiteral("SELECT COUNT(*) FROM PESSOA") + s.where + situacao, s.parametros).toInt();
            };
            ASSERT_TRUE(n.ok) << aba;
            EXPECT_EQ(linhasCom(QString()), n.total) << aba << pesquisa;
            EXPECT_EQ(linhasCom(QStringLiteral(" AND ATIVO = 'S'")), n.ativos) << aba << pesquisa;
            EXPECT_EQ(linhasCom(QStringLiteral(" AND ATIVO = 'N'")), n.inativos) << aba << pesquisa;
        }
    pessoas::FiltroLista clientes;
    const pessoas::Contagens n = pessoas::Contar(*dados, pessoas::MontarSelecao(clientes));
    EXPECT_EQ(6, n.total);  // 2, 3, 4, 7, 8, 11
    EXPECT_EQ(2, n.ativos);
    // Total is not active plus inactive: 2 and 3 are active and 4 is inactive, while 7 (blank), 8
    // (X) and 11 (lower case s) count only in the total of 6.
    EXPECT_EQ(1, n.inativos);
}

TEST_F(Lista, DeleteIsRefusedByLinksAndByTheForeignKey)
{
    // Person 1 has no linked rows in this test, so the refusal comes from being the system's own
    // customer.
    pessoa(1, QStringLiteral("CONSUMIDOR FINAL"));
    pessoa(20, QStringLiteral("COM VENDA"));
    pessoa(21, QStringLiteral("COM CREDITO"));
    pessoa(22, QStringLiteral("SEM NADA"));
    // Person 20 gets a sale and a receivable, so that the message has to name both kinds of link.
    teste::InserirMinimo(c(), QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), 900}, {QStringLiteral("ID_CLIENTE"), 20}, {QStringLiteral("FKEMPRESA"), 1}},
                         QStringLiteral("N"));
    teste::InserirMinimo(c(), QStringLiteral("CRECEBER"), {{QStringLiteral("CODIGO"), 900}, {QStringLiteral("FKCLIENTE"), 20}}, QStringLiteral("N"));
    // Person 21 has only a credit. The refusal then carries a general text that names no table,
    // unlike the one for person 20.
    c().execute(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, TIPO, VALOR) VALUES (1, 21, 'G', 10)"));
    c().commit();

    EXPECT_FALSE(pessoas::Excluir(*dados, 1));
    EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Cliente do sistema|")));

    EXPECT_FALSE(pessoas::Excluir(*dados, 20));
    EXPECT_EQ(QStringLiteral("Cadastro com movimentação|Este cadastro não pode ser excluído: ele aparece em venda, contas a receber. "
                             "O histórico da empresa depende dele, inclusive o que ainda está em aberto.\r\n\r\n"
                             "Para tirá-lo de uso, abra o cadastro e desmarque Ativo."),
              dialogos->ultimo());

    EXPECT_FALSE(pessoas::Excluir(*dados, 21));
    EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Cadastro com movimentação|Este cadastro tem movimentação vinculada")));

    // Person 22 has no links, so the first refusal can only come from the declined authorization.
    // The same call succeeds once it is granted.
    dados->eSupervisor = false;
    dialogos->autorizar = false;
    EXPECT_FALSE(pessoas::Excluir(*dados, 22));
    EXPECT_TRUE(dialogos->textos.contains(QStringLiteral("Supervisor|Excluir um cadastro de pessoa.")));
    dialogos->autorizar = true;
    EXPECT_TRUE(pessoas::Excluir(*dados, 22));
    EXPECT_EQ(3, valor(QStringLiteral("SELECT COUNT(*) FROM PESSOA")).toInt());
}
