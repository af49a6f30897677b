// Cash opening and cash in and out on a migrated database; the opening race on the server.
#include "tests/checkout/Apoio.h"

#include "checkout/Caixa.h"
#include "core/data/Dados.h"
#include "core/data/ServicosVizinhos.h"
#include "platform/printing/DMImpressao.h"
#include "tests/support/ImpressaoHostil.h"

#include <QDir>
#include <QFile>
#include <thread>

using namespace vuk_teste;
using db::Decimal;
using vuk::TAberturaCaixa;
using vuk::TSuprimentoSangria;
using vuk::TTipoMovCaixa;

namespace {

// Exercises opening a till and moving cash in and out of it, checking the rows written rather than
// the screens. Opening marks the till in CONTAS with user and batch, adds a movement in
// CONTAS_MOVIMENTO and, when there is a fund, a matching row in the cash book CAIXA. Supplies and
// withdrawals write the same movement and cash-book pair, and withdrawals are limited by the cash
// balance of user and batch. The AntesDeConfirmar hook makes a write fail just before the commit,
// to show that no part of it remains.
class Caixa : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // The mode decides what Abrir() does: a later test gets Nada, with nothing opened, in mode
        // ORV.
        dados->tela = QStringLiteral("VUK");
    }
    // Has no WHERE, so it suits a table that holds a single row at that moment.
    QString hist(const QString &tabela) { return valor(QStringLiteral("SELECT HISTORICO FROM %1").arg(tabela)).toString(); }
    // A sale of the batch paid by one method.
    void vendaPaga(int codigo, int forma, const char *total, int lote = 7)
    {
        inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QStringLiteral("F")}, {QStringLiteral("FKEMPRESA"), 1}});
        inserirMinimo(c(), QStringLiteral("VENDAS_FPG"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("VENDAS_MASTER"), codigo}, {QStringLiteral("ID_FORMA"), forma}, {QStringLiteral("TOTAL"), V(total)}});
        // 1000 is added so that these movements do not collide with movement 1, which the balance
        // test inserts by hand. FKVENDA ties the movement to the sale, and the batch is what makes
        // it count or not.
        inserirMinimo(c(), QStringLiteral("CONTAS_MOVIMENTO"), {{QStringLiteral("CODIGO"), 1000 + codigo}, {QStringLiteral("ID_USUARIO"), 1}, {QStringLiteral("LOTE"), lote}, {QStringLiteral("FKVENDA"), codigo}, {QStringLiteral("ENTRADA"), V(total)}, {QStringLiteral("SAIDA"), V("0")}});
    }
    // A customer's payment received at the till, not a sale. The 7 in ID_SUBCAIXA is the batch the
    // tests open with tillAberto(7).
    void recebimento(int codigo, int forma, const char *valorRecebido)
    {
        inserirMinimo(c(), QStringLiteral("CRRECEBIMENTO"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FK_FORMA_PGTO"), forma}, {QStringLiteral("FKUSUARIO"), 1}, {QStringLiteral("ID_SUBCAIXA"), 7}, {QStringLiteral("VALOR_RECEBIDO"), V(valorRecebido)}});
    }
};

} // namespace

TEST_F(Caixa, OpeningWithAndWithoutAFund)
{
    // Takes the chart entry for openings away; an opening without a fund must do without it.
    sql(QStringLiteral("UPDATE EMPRESA SET ID_PLANO_ABERTURA = NULL"));
    dados->qryEmpresa.Abrir();
    TAberturaCaixa a(*dados);
    ASSERT_TRUE(a.Mostrar());
    EXPECT_EQ(a.Preselecao(), 2) << "till 2 first whatever the names";
    // A fund of blanks means no fund, not an invalid amount.
    EXPECT_EQ(a.Abrir(2, QStringLiteral("  ")), TAberturaCaixa::TResultado::Aberto);
    EXPECT_EQ(dados->idCaixa, 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO || '/' || LOTE || '/' || ID_USUARIO FROM CONTAS WHERE CODIGO = 2")).toString(),
              QStringLiteral("A/%1/1").arg(dados->Lote));
    EXPECT_EQ(hist(QStringLiteral("CONTAS_MOVIMENTO")), QStringLiteral("ABERTURA DE CAIXA "));
    EXPECT_EQ(valor(QStringLiteral("SELECT ENTRADA FROM CONTAS_MOVIMENTO")).value<Decimal>(), D("0"));
    EXPECT_EQ(contar(QStringLiteral("CAIXA")), 0) << "no fund, no cash-book row and no chart entry needed";
    const int lote = dados->Lote;
    // Forgets the till and batch in memory, as after a restart; VerificaCaixaAberto() must find
    // both again in the database.
    dados->idCaixa = 0;
    dados->Lote = 0;
    EXPECT_TRUE(venda->VerificaCaixaAberto());
    EXPECT_EQ(dados->idCaixa, 2);
    EXPECT_EQ(dados->Lote, lote);

    // Till 2 open: the first by name; a fund needs the opening's chart entry.
    a.LerLista();
    EXPECT_EQ(a.Preselecao(), 3);
    // The missing chart entry stops this opening before till 3 is marked; the count below still
    // finds till 2 alone.
    EXPECT_THROW(a.Abrir(3, QStringLiteral("50,00")), vuk::TErroVuk);
    EXPECT_EQ(contar(QStringLiteral("CONTAS"), QStringLiteral("SITUACAO = 'A'")), 1);
    sql(QStringLiteral("UPDATE EMPRESA SET ID_PLANO_ABERTURA = 1"));
    // Till 2 was opened by user 1 and is still open, so till 3 is opened for user 2.
    dados->idUsuario = 2;
    // Typed the Brazilian way, with a dot for thousands and a comma for decimals: 1.250,50 becomes
    // 1250.50.
    EXPECT_EQ(a.Abrir(3, QStringLiteral("1.250,50")), TAberturaCaixa::TResultado::Aberto);
    EXPECT_EQ(valor(QStringLiteral("SELECT ENTRADA FROM CONTAS_MOVIMENTO WHERE ID_CONTA_CAIXA = 3")).value<Decimal>(), D("1250.5"));
    EXPECT_EQ(hist(QStringLiteral("CAIXA")), QStringLiteral("ABERTURA DE CAIXA -CAIXA A"));
    // The fund leaves the general cash, account 100, so the cash book shows 1250.50 as SAIDA while
    // the till's own movement shows it as ENTRADA.
    EXPECT_EQ(valor(QStringLiteral("SELECT DOC || '/' || SAIDA || '/' || ENTRADA || '/' || FKCONTA || '/' || FKPLANO || '/' || FPG FROM CAIXA")).toString(),
              QStringLiteral("ABRE/1250.50/0.00/100/1/1"));
    // An invalid choice writes nothing.
    EXPECT_EQ(a.Abrir(2, QStringLiteral("1")), TAberturaCaixa::TResultado::Invalido);
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|Selecione um caixa valido!"));
    // With all tills of type S open there is nothing to choose, and Mostrar() returns false after
    // telling the user.
    sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'A' WHERE TIPO = 'S'"));
    EXPECT_FALSE(a.Mostrar());
    EXPECT_TRUE(dialogos->ultimo().contains(QStringLiteral("Nenhum caixa disponivel para abertura!")));
}

// The fund typed or pasted: "12.50" pasted is 12,50 (not 1.250,00); a text typing could not give
// and a third decimal are refused with a message and open nothing.
TEST_F(Caixa, TheFundPastedOrRefused)
{
    TAberturaCaixa a(*dados);
    ASSERT_TRUE(a.Mostrar());
    // A letter, a third decimal, a minus sign and repeated dots. Each must be refused as a whole,
    // not read up to the first bad character.
    for (const char *ruim : {"12a", "33,335", "-5", "1.2.3"}) {
        // Cleared in each round, so that the message checked is the one raised by this text.
        dialogos->textos.clear();
        EXPECT_EQ(a.Abrir(2, QString::fromLatin1(ruim)), TAberturaCaixa::TResultado::ValorInvalido) << ruim;
        EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Valor inválido|"))) << ruim;
    }
    // Checked after all four refusals: no till opened and no movement written.
    EXPECT_EQ(contar(QStringLiteral("CONTAS"), QStringLiteral("SITUACAO = 'A'")), 0);
    EXPECT_EQ(contar(QStringLiteral("CONTAS_MOVIMENTO")), 0);
    ASSERT_EQ(a.Abrir(2, QStringLiteral("12.50")), TAberturaCaixa::TResultado::Aberto);
    EXPECT_EQ(valor(QStringLiteral("SELECT ENTRADA FROM CONTAS_MOVIMENTO")).value<Decimal>(), D("12.50"));
    // The amount must be read the same way in both places: 12.50 into the till and 12.50 out of
    // the general cash.
    EXPECT_EQ(valor(QStringLiteral("SELECT SAIDA FROM CAIXA")).value<Decimal>(), D("12.50"));
}

TEST_F(Caixa, AFailedOpeningLeavesTheTillClosedAndNothingWritten)
{
    TAberturaCaixa a(*dados);
    // The hook runs when the rows are written but not yet committed. Throwing here stands for a
    // database failure at the last moment.
    a.AntesDeConfirmar = [](db::Transaction &) { throw db::Error(db::ErrorKind::Other, QStringLiteral("disco cheio")); };
    try {
        a.Abrir(1, QStringLiteral("80,00"));
        FAIL();
    } catch (const vuk::TErroVuk &e) {
        // The database error reaches the caller as TErroVuk, with the original text after a
        // carriage return.
        EXPECT_EQ(e.Texto, QStringLiteral("Erro ao abrir caixa!\rdisco cheio"));
    }
    // Kept to compare with the next success: the batch number taken by the failed attempt is not
    // given back, so the retry gets one more.
    const int lote = dados->Lote;
    EXPECT_EQ(contar(QStringLiteral("CONTAS"), QStringLiteral("SITUACAO = 'A'")), 0);
    EXPECT_EQ(contar(QStringLiteral("CONTAS_MOVIMENTO")), 0);
    EXPECT_EQ(contar(QStringLiteral("CAIXA")), 0);
    // The same object opens the till once the hook is gone, so the failure left no state that
    // blocks a retry.
    a.AntesDeConfirmar = nullptr;
    ASSERT_EQ(a.Abrir(1, QStringLiteral("80,00")), TAberturaCaixa::TResultado::Aberto);
    EXPECT_EQ(dados->Lote, lote + 1) << "the refused batch stays unused";
    // The other modes must undo a failed opening too. The expected count of 1 is the movement of
    // the opening that succeeded above.
    for (const QString &modo : {QStringLiteral("OS"), QStringLiteral("TOLVEX")}) {
        sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'F' WHERE CODIGO = 3"));
        dados->tela = modo;
        a.LerLista();
        a.AntesDeConfirmar = [](db::Transaction &) { throw db::Error(db::ErrorKind::Other, QStringLiteral("x")); };
        EXPECT_THROW(a.Abrir(3, QStringLiteral("5")), vuk::TErroVuk);
        EXPECT_EQ(contar(QStringLiteral("CONTAS_MOVIMENTO")), 1) << modo.toStdString();
    }
    dados->tela = QStringLiteral("ORV");
    // The hook from the loop is still set and would throw; getting Nada back shows that this mode
    // never reaches the point of committing.
    EXPECT_EQ(a.Abrir(3, QStringLiteral("5")), TAberturaCaixa::TResultado::Nada);
}

TEST_F(Caixa, TwoTerminalsOpenTheSameTill)
{
    // The race needs two connections served by a real Firebird server, so the test is skipped
    // where there is none.
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "sem servidor Firebird";
    teste::Banco servidor = teste::BancoServidor(QStringLiteral("checkout_caixa"), true);
    {
        auto d = outroTerminal(servidor.params(), 1);
        inserirMinimo(d->Conexao, QStringLiteral("EMPRESA"),
                      {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("ID_PLANO_ABERTURA"), 1}, {QStringLiteral("ID_CAIXA_GERAL"), 9}});
        // the chart item and the general cash the fund moves between
        d->Conexao.execute(QStringLiteral("UPDATE OR INSERT INTO PLANO (CODIGO, DESCRICAO, DC) VALUES (1, 'ABERTURA DE CAIXA', 'C') "
                                          "MATCHING (CODIGO)"));
        // Till type C marks the general cash, unlike the tills of type S below, so account 9 is
        // not offered for opening.
        inserirMinimo(d->Conexao, QStringLiteral("CONTAS"),
                      {{QStringLiteral("CODIGO"), 9}, {QStringLiteral("DESCRICAO"), QStringLiteral("CAIXA GERAL")},
                       {QStringLiteral("TIPO"), QStringLiteral("C")}, {QStringLiteral("ATIVO"), QStringLiteral("S")}});
        for (int i : {1, 2})
            inserirMinimo(d->Conexao, QStringLiteral("CONTAS"),
                          {{QStringLiteral("CODIGO"), i}, {QStringLiteral("DESCRICAO"), QStringLiteral("CAIXA %1").arg(i)},
                           {QStringLiteral("TIPO"), QStringLiteral("S")}, {QStringLiteral("ATIVO"), QStringLiteral("S")}});
    }
    // Repeated because the thread timing varies: either terminal may win, and the checks below
    // accept both outcomes.
    for (int rodada = 0; rodada < 3; ++rodada) {
        {
            auto d = outroTerminal(servidor.params(), 1);
            // Closes the tills and clears the rows of the previous round, so that the counts of 1
            // below hold in each round.
            d->Conexao.execute(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'F', LOTE = 0, ID_USUARIO = NULL"));
            d->Conexao.execute(QStringLiteral("DELETE FROM CONTAS_MOVIMENTO"));
            d->Conexao.execute(QStringLiteral("DELETE FROM CAIXA"));
            d->Conexao.commit();
        }
        std::vector<std::unique_ptr<TDados>> terminais;
        std::vector<std::unique_ptr<TAberturaCaixa>> dialogosAbertura;
        for (int i = 0; i < 2; ++i) {
            // Each terminal has its own data module and connection, with users 10 and 11, so that
            // the winner can be recognised in CONTAS.
            terminais.push_back(outroTerminal(servidor.params(), 10 + i));
            terminais.back()->tela = QStringLiteral("VUK");
            // Both dialogs exist before the threads start, while till 1 is still closed for both
            // terminals.
            dialogosAbertura.push_back(std::make_unique<TAberturaCaixa>(*terminais.back()));
        }
        // Sized beforehand; each thread writes its own element, so no lock is needed.
        std::vector<TAberturaCaixa::TResultado> r(2);
        std::vector<std::string> erros(2);
        std::atomic<int> prontos{0};
        std::vector<std::thread> th;
        for (int i = 0; i < 2; ++i)
            th.emplace_back([&, i] {
                // A starting gate: each thread reports in and spins until both are there, which
                // brings the two Abrir() calls as close together as possible.
                ++prontos;
                while (prontos < 2)
                    std::this_thread::yield();
                // An exception leaving a thread function would end the whole program, so its text
                // is kept and checked after the join.
                try {
                    r[i] = dialogosAbertura[i]->Abrir(1, QStringLiteral("10,00"));
                } catch (const std::exception &e) {
                    erros[i] = e.what();
                }
            });
        for (auto &t : th)
            t.join();
        // Losing the race is an ordinary result, Recusado, and must not surface as a database
        // error.
        EXPECT_EQ(erros[0] + erros[1], std::string());
        // If terminal 0 did not open the till, terminal 1 must have; the next two lines then check
        // that there is exactly one winner and one refusal.
        const int venceu = r[0] == TAberturaCaixa::TResultado::Aberto ? 0 : 1;
        EXPECT_EQ(r[venceu], TAberturaCaixa::TResultado::Aberto);
        EXPECT_EQ(r[1 - venceu], TAberturaCaixa::TResultado::Recusado);
        ASSERT_EQ(dialogosAbertura[1 - venceu]->Lista.size(), 1u) << "a fresh list without the till";
        EXPECT_EQ(dialogosAbertura[1 - venceu]->Lista.front().Codigo, 2);
        auto d = outroTerminal(servidor.params(), 1);
        // One movement and one cash-book row in total: the loser's attempt left nothing behind.
        EXPECT_EQ(d->Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM CONTAS_MOVIMENTO")).toInt(), 1);
        EXPECT_EQ(d->Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM CAIXA")).toInt(), 1);
        // The till belongs to the winner, user 10 or 11, and was not overwritten by the loser.
        EXPECT_EQ(d->Conexao.scalar(QStringLiteral("SELECT ID_USUARIO FROM CONTAS WHERE CODIGO = 1")).toInt(), 10 + venceu);
    }
}

TEST_F(Caixa, CashOfASaleAsTheClosingStoresItCountsInTheBalance)
{
    // The closing keeps the amount handed over and the change of each row (VALOR, TROCO), not
    // TOTAL: the cash left in the drawer is the difference; a card row adds nothing.
    tillAberto(7);
    // The opening fund of 150 has FKVENDA 0, so it counts as cash that did not come from a sale.
    inserirMinimo(c(), QStringLiteral("CONTAS_MOVIMENTO"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("ID_USUARIO"), 1}, {QStringLiteral("LOTE"), 7}, {QStringLiteral("FKVENDA"), 0}, {QStringLiteral("ENTRADA"), V("150")}, {QStringLiteral("SAIDA"), V("0")}});
    inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("SITUACAO"), QStringLiteral("F")}, {QStringLiteral("FKEMPRESA"), 1}});
    // Row 1 is cash: 250.00 handed over less 11.53 change leaves 238.47. Row 2 is a card payment
    // of 40.00.
    for (const auto &[codigo, forma, valorDado, troco] : {std::tuple{1, 1, "250.00", "11.53"}, std::tuple{2, 2, "40.00", "0"}})
        inserirMinimo(c(), QStringLiteral("VENDAS_FPG"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("VENDAS_MASTER"), 1}, {QStringLiteral("ID_FORMA"), forma},
                                                          {QStringLiteral("VALOR"), V(valorDado)}, {QStringLiteral("TROCO"), V(troco)}});
    // The sale's movement carries 238.47 + 40.00 = 278.47, card included, so the balance cannot
    // simply add up ENTRADA.
    inserirMinimo(c(), QStringLiteral("CONTAS_MOVIMENTO"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("ID_USUARIO"), 1}, {QStringLiteral("LOTE"), 7}, {QStringLiteral("FKVENDA"), 1}, {QStringLiteral("ENTRADA"), V("278.47")}, {QStringLiteral("SAIDA"), V("0")}});
    // 150 of fund and 238.47 of cash from the sale make 388.47.
    EXPECT_EQ(TSuprimentoSangria::SaldoCaixa(c(), 1, 7), D("388.47"));
}

TEST_F(Caixa, WithdrawalIsLimitedByTheCashOfTheBatch)
{
    tillAberto(7);
    inserirMinimo(c(), QStringLiteral("CONTAS_MOVIMENTO"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("ID_USUARIO"), 1}, {QStringLiteral("LOTE"), 7}, {QStringLiteral("FKVENDA"), 0}, {QStringLiteral("ENTRADA"), V("100")}, {QStringLiteral("SAIDA"), V("0")}});
    vendaPaga(1, 1, "30.00");
    vendaPaga(2, 2, "500.00");              // card: not in the drawer
    vendaPaga(3, 1, "999.00", 8);           // another batch
    recebimento(1, 1, "20.00");
    recebimento(2, 2, "70.00");             // a card receipt does not raise the balance
    recebimento(3, 3, "40.00");             // nor a PIX one
    // 100 of fund, 30 from the cash sale and 20 from the cash receipt.
    EXPECT_EQ(TSuprimentoSangria::SaldoCaixa(c(), 1, 7), D("150"));

    // A supervisor needs no second authorization, so Autorizar is not set here and the audit row
    // names user 1 in both roles.
    dados->eSupervisor = true;
    TSuprimentoSangria s(*dados, TTipoMovCaixa::Sangria);
    // Answers no to the receipt question, so that saving does not go on to print.
    s.PerguntarImpressao = [] { return false; };
    s.Preparar();
    s.Mov.Historico = QStringLiteral("deposito");
    s.Mov.Plano = 2;
    // One cent above the balance is refused and the exact balance accepted, so the limit includes
    // the balance itself.
    s.Mov.Saida = D("150.01");
    EXPECT_FALSE(s.Gravar());
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|Saldo do caixa insuficiente!\rSaldo:150.00"));
    // Still the fund and the three sales inserted above; the refused withdrawal added no movement.
    EXPECT_EQ(contar(QStringLiteral("CONTAS_MOVIMENTO")), 4);
    s.Mov.Saida = D("150.00");
    ASSERT_TRUE(s.Gravar());
    EXPECT_EQ(TSuprimentoSangria::SaldoCaixa(c(), 1, 7), D("0"));
    // The reason was typed in lower case and is stored in upper case.
    EXPECT_EQ(valor(QStringLiteral("SELECT HISTORICO FROM CONTAS_MOVIMENTO WHERE CODIGO = %1").arg(s.Mov.Codigo)).toString(),
              QStringLiteral("DEPOSITO"));
    EXPECT_EQ(valor(QStringLiteral("SELECT DOC || '/' || ENTRADA || '/' || SAIDA || '/' || FKCONTA FROM CAIXA")).toString(),
              QStringLiteral("RET.%1/150.00/0.00/100").arg(s.Mov.Codigo))
        << "a withdrawal to the general cash comes into it";
    EXPECT_EQ(valor(QStringLiteral("SELECT ID_OPERADOR || '/' || ID_SUPERVISOR || '/' || VLR_TOTAL FROM AUDITORIA_VUK")).toString(),
              QStringLiteral("1/1/150.00"));
}

TEST_F(Caixa, MovementsAndTheirCounterparts)
{
    tillAberto(7);
    struct {
        TTipoMovCaixa tipo;
        vuk::TDestinoSangria destino;
        const char *doc, *entrada, *saida;
    } casos[] = {
        {TTipoMovCaixa::Suprimento, vuk::TDestinoSangria::CaixaGeral, "SUP.", "0.00", "40.00"},
        {TTipoMovCaixa::Sangria, vuk::TDestinoSangria::RetiradaDinheiro, "RET.", "0.00", "40.00"},
    };
    dados->eSupervisor = false;
    for (const auto &cs : casos) {
        // Leaves the row written by this case as the only one the SELECT below can read.
        sql(QStringLiteral("DELETE FROM CAIXA"));
        TSuprimentoSangria s(*dados, cs.tipo);
        s.PerguntarImpressao = [] { return false; };
        // The operator is no supervisor, so the withdrawal asks for one: a number above 0 is the
        // authorizing user, recorded in the audit as 1/2.
        s.Autorizar = [] { return 2; };
        s.Preparar();
        s.Mov.Plano = 2;
        s.Mov.Historico = QStringLiteral("troco");
        s.Mov.Destino = cs.destino;
        (cs.tipo == TTipoMovCaixa::Sangria ? s.Mov.Saida : s.Mov.Entrada) = D("40");
        ASSERT_TRUE(s.Gravar()) << dialogos->ultimo().toStdString();
        EXPECT_EQ(valor(QStringLiteral("SELECT DOC || '/' || ENTRADA || '/' || SAIDA FROM CAIXA")).toString(),
                  QStringLiteral("%1%2/%3/%4").arg(QLatin1String(cs.doc)).arg(s.Mov.Codigo).arg(QLatin1String(cs.entrada), QLatin1String(cs.saida)));
    }
    EXPECT_EQ(valor(QStringLiteral("SELECT ID_OPERADOR || '/' || ID_SUPERVISOR FROM AUDITORIA_VUK")).toString(), QStringLiteral("1/2"));

    // Refusals keep the dialog open and write nothing.
    const int antes = contar(QStringLiteral("CONTAS_MOVIMENTO"));
    TSuprimentoSangria s(*dados, TTipoMovCaixa::Suprimento);
    s.Preparar();
    EXPECT_EQ(s.Mov.Historico, QStringLiteral("SUPRIMENTO DE CAIXA"));
    s.Mov.Plano = 2;
    // No amount has been given yet, while reason and chart entry are filled, so the amount is what
    // gets reported.
    EXPECT_FALSE(s.Gravar());
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|Informe o VALOR!"));
    s.Mov.Entrada = D("10");
    s.Mov.Plano = 0;
    EXPECT_FALSE(s.Gravar());
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|Selecione Tipo de Conta!"));
    // The chart entry is still 0 from the step before, yet the reason is reported: it is checked
    // first.
    s.Mov.Historico = QStringLiteral("  ");
    EXPECT_FALSE(s.Gravar());
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|Informe o HISTÓRICO!"));
    // A sangria refused by the supervisor.
    TSuprimentoSangria r(*dados, TTipoMovCaixa::Sangria);
    r.Preparar();
    r.Mov.Plano = 2;
    r.Mov.Historico = QStringLiteral("X");
    r.Mov.Saida = D("1");
    // 0 means that nobody authorized the withdrawal, and Gravar() gives up without an exception.
    r.Autorizar = [] { return 0; };
    EXPECT_FALSE(r.Gravar());
    // A chart entry that is gone, or a failure writing the counterpart, leaves no movement.
    s.Mov.Historico = QStringLiteral("TROCO");
    // Entry 99 is not in the chart. The form's own check passes because the number is not 0, so
    // the failure comes up while saving.
    s.Mov.Plano = 99;
    EXPECT_THROW(s.Gravar(), vuk::TErroVuk);
    s.Mov.Plano = 2;
    s.AntesDeConfirmar = [](db::Transaction &) { throw db::Error(db::ErrorKind::Other, QStringLiteral("falhou")); };
    EXPECT_THROW(s.Gravar(), vuk::TErroVuk);
    EXPECT_EQ(contar(QStringLiteral("CONTAS_MOVIMENTO")), antes);
    // The one row is the counterpart of the last case in the loop, so the failures added none.
    EXPECT_EQ(contar(QStringLiteral("CAIXA")), 1);
}

TEST_F(Caixa, ReceiptsHaveTheirGoldenBytes)
{
    tillAberto(7);
    dados->vUsuario = QStringLiteral("ANA");
    const QString pasta = teste::PastaPrograma(QStringLiteral("checkout_comprovante"));
    for (const auto tipo : {TTipoMovCaixa::Suprimento, TTipoMovCaixa::Sangria}) {
        TSuprimentoSangria s(*dados, tipo);
        // Fixed dates and times go into both the movement and the receipt; with the real clock the
        // bytes would differ on each run.
        s.Preparar(QDateTime(QDate(2026, 12, 17), QTime(10, 30, 0)));
        s.Mov.Historico = QStringLiteral("DEPOSITO NO BANCO");
        (tipo == TTipoMovCaixa::Sangria ? s.Mov.Saida : s.Mov.Entrada) = D("1234.5");
        vuk::TDadosComprovante dc = s.DadosDoComprovante();
        // 32 columns matches the width given to the printer below.
        dc.Colunas = 32;
        const QStringList linhas = s.Comprovante(dc, QTime(10, 31, 5), QDateTime(QDate(2026, 12, 17), QTime(10, 31, 6)));
        impressao::TDadosImpressoraTerminal t;
        t.tipoImpressora = QStringLiteral("2");
        t.modelo = QStringLiteral("EPSON");
        // The printer port is an ordinary file, so the control bytes sent to the printer can be
        // read back.
        t.porta = QDir(pasta).filePath(QStringLiteral("impressora.prn"));
        t.colunas = QStringLiteral("32");
        // Removed first, so the bytes compared come from this print and not from an earlier one.
        QFile::remove(t.porta);
        impressao::TDMImpressao modulo([t] { return t; });
        s.ImprimeComprovante(modulo, pasta, linhas);
        const QString nome = tipo == TTipoMovCaixa::Sangria ? QStringLiteral("sangria") : QStringLiteral("suprimento");
        // The text file is called Suprimento.txt for both kinds of movement; the golden file's
        // name tells them apart.
        for (const auto &[arquivo, golden] : {std::pair{QStringLiteral("Suprimento.txt"), nome + QStringLiteral(".txt")},
                                              std::pair{QStringLiteral("impressora.prn"), nome + QStringLiteral(".prn")}}) {
            QFile atual(QDir(pasta).filePath(arquivo));
            ASSERT_TRUE(atual.open(QIODevice::ReadOnly)) << arquivo.toStdString();
            const QByteArray bytes = atual.readAll();
            QFile esperado(QStringLiteral(VAREJO_GOLDEN_CHECKOUT "/") + golden);
            if (!esperado.open(QIODevice::ReadOnly)) {
                // With no golden file, the bytes produced are saved in the test folder under its
                // name and the test fails, so a new golden has to be looked at and put in place by
                // hand.
                QFile novo(QDir(pasta).filePath(golden));
                novo.open(QIODevice::WriteOnly);
                novo.write(bytes);
                ADD_FAILURE() << "golden ausente, gravado em " << novo.fileName().toStdString();
                continue;
            }
            EXPECT_EQ(bytes, esperado.readAll()) << golden.toStdString();
        }
    }
}

// Supply and withdrawal receipts with a hostile company, user, till and reason print them as text.
TEST_F(Caixa, ReceiptsPrintAHostileNameAsText)
{
    tillAberto(7);
    for (const auto tipo : {TTipoMovCaixa::Suprimento, TTipoMovCaixa::Sangria}) {
        TSuprimentoSangria s(*dados, tipo);
        s.Preparar(QDateTime(QDate(2026, 12, 17), QTime(10, 30, 0)));
        (tipo == TTipoMovCaixa::Sangria ? s.Mov.Saida : s.Mov.Entrada) = D("10");
        // The helper calls the lambda with names of its own choosing and checks the text that
        // comes back.
        testes::ConferirNomeHostil([&](const QString &nome) {
            s.Mov.Historico = nome;
            vuk::TDadosComprovante dc;
            // The same name goes into the company, address, user and till fields, and into the
            // reason above, so one pass covers them together.
            dc.Fantasia = dc.Endereco = dc.Bairro = dc.Usuario = dc.Conta = nome;
            return s.Comprovante(dc, QTime(10, 31, 5), QDateTime(QDate(2026, 12, 17), QTime(10, 31, 6))).join(u'\n');
        });
    }
}

namespace {
// A TEF layer that only counts what the data module asks of it.
struct TefContado : TServicoTef {
    // Static because the layer is created inside the factory, where the test holds no object to
    // ask. They are not reset, so the counts of 1 hold as long as one test uses them.
    static inline int desfeitas = 0, ativacoes = 0;
    bool iniciado = false;
    bool GetIniciado() const override { return iniciado; }
    void ConfigurarTEF(const TConfigTef &) override {}
    QString DiretorioPGWeb() const override { return QStringLiteral("/tmp/sem-tef/PGWeb/"); }
    void DesfazerPendentesPorQuedaDeEnergia(const QString &) override { ++desfeitas; }
    // Marks the layer as started, which is how the second start recognises that nothing is left to
    // do.
    void AtivarTEF(int) override
    {
        ++ativacoes;
        iniciado = true;
    }
};
} // namespace

// A till that uses the card terminal starts it with the sale screen: the power-loss undo runs at
// once; a till without one leaves the TEF layer alone.
TEST_F(Caixa, TheCardTerminalStartsWithTheScreenOfATillThatUsesIt)
{
    servicos::DefinirFabricaTef([] { return std::make_unique<TefContado>(); });
    // Releases the layer before taking the factory away, and does so however the test ends, so
    // that later tests do not meet the counting layer.
    struct Volta { ~Volta() { servicos::LiberarTef(); servicos::DefinirFabricaTef(nullptr); } } volta;
    // The terminal row is looked up by name: the configured one or, if that is empty, the
    // computer's. The upper-case form is what the table stores.
    const QString nome = dados->nometerminal.isEmpty() ? TDados::Getcomputer() : dados->nometerminal;
    sql(QStringLiteral("UPDATE OR INSERT INTO VENDAS_TERMINAIS (NOME, USA_TEF) VALUES ('%1', 'N') MATCHING (NOME)").arg(nome.toUpper()));
    EXPECT_TRUE(vuk::IniciarTefDoTerminal(*dados));
    // The start reports success although the till has no card terminal, and the factory was not
    // even called.
    EXPECT_EQ(servicos::Tef(), nullptr);

    sql(QStringLiteral("UPDATE VENDAS_TERMINAIS SET USA_TEF = 'S' WHERE NOME = '%1'").arg(nome.toUpper()));
    EXPECT_TRUE(vuk::IniciarTefDoTerminal(*dados));
    EXPECT_EQ(TefContado::desfeitas, 1);
    EXPECT_EQ(TefContado::ativacoes, 1);
    // Repeating the start must succeed without a second activation, so the screen can be opened
    // more than once.
    EXPECT_TRUE(vuk::IniciarTefDoTerminal(*dados)) << "already started";
    EXPECT_EQ(TefContado::ativacoes, 1);
}
