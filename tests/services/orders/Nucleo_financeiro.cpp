// Payments, instalments and reversals of an order; technicians' commission and agenda.
#include "Apoio.h"

#include <thread>

using namespace apoio_os;

// Exercises the controller's money and agenda rules against a database and reads the resulting
// rows back with SQL. A payment has to show up in several tables at once: the order's payments,
// the cash book, the shift's movements and, when used, the customer's credit; reversals are
// checked over the same tables. Most tests follow one pattern: create an order in a given state,
// call the static controller, then compare the message and the rows. Test data changed by direct
// SQL is committed before the controller is called. Commission and agenda close the set, and one
// test runs two connections against a real server.
class Financeiro : public FixtureOS {
protected:
    QString msg;
};

// Pins the tolerance from both sides of half a cent: 100.006 against a balance of 100 is refused,
// 100.004 is taken. The balance afterwards is exactly 0, not -0.004.
TEST_F(Financeiro, RecebeAteOSaldoComTolerancia)
{
    ordem(10, "F", "100");
    EXPECT_FALSE(TOSController::ReceberOS(10, D("0"), 1, QString(), 0, msg));
    EXPECT_EQ(msg, QStringLiteral("Informe um valor maior que zero."));
    EXPECT_FALSE(TOSController::ReceberOS(10, D("100.006"), 1, QString(), 0, msg));
    EXPECT_EQ(msg, QStringLiteral("Valor maior que o saldo pendente da OS (100,00)."));
    EXPECT_TRUE(TOSController::ReceberOS(10, D("100.004"), 1, QString(), 0, msg)) << msg.toStdString();
    EXPECT_EQ(TOSController::SaldoPendenteOS(10), D("0"));
    // A concluded order's payment is typed "R"; the open order in the deposit test gets "S".
    EXPECT_EQ(texto(QStringLiteral("SELECT TIPO FROM OS_PAGAMENTO WHERE FK_OS = 10")), QStringLiteral("R"));
}

// Each order carries one reason for refusal. Order 13 is sound in itself, so its two refusals can
// come only from the credit and from the closed shift.
TEST_F(Financeiro, RecusasDeReceber)
{
    ordem(10, "C", "100");
    ordem(11, "O", "100");
    ordem(12, "A", "100");
    c().execute(QStringLiteral("UPDATE OS_MASTER SET FK_EMPRESA = 2 WHERE CODIGO = 12"));
    ordem(13, "A", "100");
    c().commit();
    EXPECT_FALSE(TOSController::ReceberOS(10, D("1"), 1, QString(), 0, msg));
    EXPECT_EQ(msg, QStringLiteral("OS cancelada nao recebe pagamentos."));
    EXPECT_FALSE(TOSController::ReceberOS(11, D("1"), 1, QString(), 0, msg));
    EXPECT_EQ(msg, QStringLiteral("Orcamento nao recebe pagamentos. Aprove o orcamento primeiro (F3 na tela da OS)."));
    EXPECT_FALSE(TOSController::ReceberOS(12, D("1"), 1, QString(), 0, msg));
    EXPECT_EQ(msg, QStringLiteral("A OS pertence a outra empresa."));
    // The fifth argument is the customer whose credit pays, 0 for none. Customer 50 has no credit
    // here, so even 1.00 is too much.
    EXPECT_FALSE(TOSController::ReceberOS(13, D("1"), 1, QString(), 50, msg));
    EXPECT_EQ(msg, QStringLiteral("Saldo de credito do cliente insuficiente."));
    // The operator's shift row closed: no batch to receive in.
    c().execute(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'F' WHERE CODIGO = 5"));
    c().commit();
    EXPECT_FALSE(TOSController::ReceberOS(13, D("1"), 1, QString(), 0, msg));
    EXPECT_EQ(msg, QStringLiteral("Caixa do operador FECHADO. Abra o caixa para receber - o valor precisa entrar na gaveta do lote."));
    // None of the refusals above may leave a cash row behind.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 0);
}

TEST_F(Financeiro, SinalNoCaixaERecebimentoNoTurnoComCreditoDoCliente)
{
    ordem(57, "A", "150");
    // A credit of 80 covers the payment of 50, so the credit check passes and the use is recorded
    // as a separate "U" row.
    inserir(c(), QStringLiteral("CLIENTE_CREDITO"), {{"CODIGO", 1}, {"FK_CLIENTE", 50}, {"TIPO", "G"}, {"VALOR", D("80")}});
    c().commit();
    ASSERT_TRUE(TOSController::ReceberOS(57, D("50"), 3, QStringLiteral("entrada"), 50, msg)) << msg.toStdString();
    // In SQL a null makes the whole concatenation null, so this single comparison also proves that
    // every listed column was filled. Both ledgers must carry batch 300, the operator's open one.
    EXPECT_EQ(texto(QStringLiteral("SELECT HISTORICO || '|' || ENTRADA || '|' || ID_SUBCAIXA || '|' || FKPLANO || '|' || FKCONTA || '|' || TIPO_MOVIMENTO || '|' || DOC FROM CAIXA")),
              QStringLiteral("SINAL OS No.57 - PIX|50.00|300|31|9|OS|57"));
    EXPECT_EQ(texto(QStringLiteral("SELECT HISTORICO || '|' || ENTRADA || '|' || LOTE || '|' || ID_CONTA_CAIXA || '|' || FK_OS FROM CONTAS_MOVIMENTO")),
              QStringLiteral("RECEBIMENTO OS No.57 - PIX|50.00|300|5|57"));
    EXPECT_EQ(texto(QStringLiteral("SELECT TIPO || '|' || SITUACAO || '|' || OBSERVACAO FROM OS_PAGAMENTO")), QStringLiteral("S|A|entrada"));
    EXPECT_EQ(texto(QStringLiteral("SELECT HISTORICO FROM CLIENTE_CREDITO WHERE TIPO = 'U'")), QStringLiteral("CREDITO UTILIZADO NA OS No.57"));
    EXPECT_EQ(texto(QStringLiteral("SELECT DESCRICAO FROM OS_EVENTO WHERE FK_OS = 57")), QStringLiteral("Sinal recebido: R$ 50,00"));
    // Reversing gives the credit back.
    ASSERT_TRUE(TOSController::EstornarRecebimentosOS(57, msg)) << msg.toStdString();
    // The reversal takes the "U" row away, which leaves the full 80 available again.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CLIENTE_CREDITO WHERE TIPO = 'U'")), 0);
    EXPECT_EQ(TOSController::TotalRecebidoOS(57), D("0"));
}

// 100 in three gives 33.33, 33.33 and 33.34: the last instalment takes the rounding remainder, so
// the sum equals the balance.
TEST_F(Financeiro, ParcelasSomamOSaldoComDocumentosEVencimentos)
{
    ordem(57, "F", "100");
    const QDate primeiro(2027, 2, 10);
    ASSERT_TRUE(TOSController::GerarParcelasOS(57, 3, primeiro, 30, msg)) << msg.toStdString();
    db::Query q(c());
    q.exec(QStringLiteral("SELECT DOC, VALOR, VL_RESTANTE, DTVENCIMENTO, HISTORICO, FKCLIENTE, ID_VENDEDOR FROM CRECEBER ORDER BY DTVENCIMENTO"));
    const char *docs[] = {"OS57/01", "OS57/02", "OS57/03"};
    const char *valores[] = {"33.33", "33.33", "33.34"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.field(0).asString(), QString::fromLatin1(docs[i]));
        EXPECT_EQ(q.field(1).asDecimal(), D(valores[i]));
        EXPECT_EQ(q.field(2).asDecimal(), D(valores[i]));
        // The step is counted in days, not months: 10/02/2027 is followed by 12/03 and 11/04.
        EXPECT_EQ(q.field(3).asDate(), primeiro.addDays(30 * i));
        EXPECT_EQ(q.field(4).asString(), QStringLiteral("REF. OS No.57"));
        EXPECT_EQ(q.field(5).asInt(), 50);
        EXPECT_EQ(q.field(6).asInt(), 1);
    }
    q.close();
    // Open instalments count against the balance like payments do, which is why a second split
    // finds nothing left.
    EXPECT_EQ(TOSController::SaldoPendenteOS(57), D("0"));
    EXPECT_FALSE(TOSController::GerarParcelasOS(57, 2, primeiro, 30, msg));
    EXPECT_EQ(msg, QStringLiteral("A OS nao tem saldo pendente para parcelar."));
    // The hundredth instalment keeps three digits.
    ordem(58, "F", "100");
    // Two digits are a minimum width, not a limit: 01 is padded, 100 is not cut.
    ASSERT_TRUE(TOSController::GerarParcelasOS(58, 100, primeiro, 1, msg));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE DOC = 'OS58/100'")), 1);
    // Anonymous customer and no instalment.
    ordem(59, "F", "100", 1, 1);
    EXPECT_FALSE(TOSController::GerarParcelasOS(59, 2, primeiro, 30, msg));
    EXPECT_EQ(msg, QStringLiteral("Parcelamento exige cliente identificado na OS."));
    // Order 59 breaks both rules now, and the message shows that the number of instalments is
    // checked before the customer.
    EXPECT_FALSE(TOSController::GerarParcelasOS(59, 0, primeiro, 30, msg));
    EXPECT_EQ(msg, QStringLiteral("Informe pelo menos 1 parcela."));
}

// Reversal rows are grouped by method and batch of origin. The payments of 10 and 20 share a
// method but not a batch, so they stay apart; the batch of the 20 is closed, so its money leaves
// through the operator's open batch 300 instead.
TEST_F(Financeiro, EstornoAgrupaPorFormaELoteEVoltaAoLoteDoOperadorQuandoOOrigemFechou)
{
    ordem(10, "F", "300");
    // Two payments of one method in batch 300 (open), one in batch 200 (closed since), one PIX.
    inserir(c(), QStringLiteral("CONTAS"), {{"CODIGO", 6}, {"DESCRICAO", "CAIXA 02"}, {"SITUACAO", "F"}, {"LOTE", 200}});
    c().commit();
    ASSERT_TRUE(TOSController::ReceberOS(10, D("10"), 1, QString(), 0, msg));
    ASSERT_TRUE(TOSController::ReceberOS(10, D("20"), 1, QString(), 0, msg));
    ASSERT_TRUE(TOSController::ReceberOS(10, D("5"), 3, QString(), 0, msg));
    // Moves the payment of 20 into the closed batch 200, as if it had been received in an earlier
    // shift.
    c().execute(QStringLiteral("UPDATE CAIXA SET ID_SUBCAIXA = 200 WHERE ENTRADA = 20"));
    c().commit();
    // A second order with open instalments, there to show at the end that reversing order 10
    // leaves other orders alone.
    ordem(11, "F", "50");
    ASSERT_TRUE(TOSController::GerarParcelasOS(11, 2, QDate::currentDate(), 30, msg));
    ASSERT_TRUE(TOSController::EstornarRecebimentosOS(10, msg)) << msg.toStdString();
    db::Query q(c());
    q.exec(QStringLiteral("SELECT HISTORICO, SAIDA, ID_SUBCAIXA, FPG FROM CAIXA WHERE SAIDA > 0 ORDER BY FPG, SAIDA"));
    QStringList linhas;
    while (q.next())
        linhas << q.field(0).asString() + u'|' + q.field(1).asDecimal().toString(2) + u'|' + q.field(2).asString() + u'|' + q.field(3).asString();
    EXPECT_EQ(linhas, QStringList({QStringLiteral("ESTORNO RECEB. OS No.10 - DINHEIRO|10.00|300|1"),
                                   QStringLiteral("ESTORNO RECEB. OS No.10 - DINHEIRO|20.00|300|1"),
                                   QStringLiteral("ESTORNO RECEB. OS No.10 - PIX|5.00|300|3")}));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CONTAS_MOVIMENTO WHERE SAIDA > 0 AND ID_CONTA_CAIXA = 5")), 3);
    // Reversed payments are kept and marked "E", not deleted, so the order's history stays; 10 +
    // 20 + 5 gives the 35,00 of the event.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_PAGAMENTO WHERE SITUACAO = 'E'")), 3);
    EXPECT_EQ(texto(QStringLiteral("SELECT FIRST 1 DESCRICAO FROM OS_EVENTO WHERE FK_OS = 10 ORDER BY CODIGO DESC")),
              QStringLiteral("Recebimentos estornados (R$ 35,00) e parcelas em aberto excluidas"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_OS = 11")), 2);
}

// The counterpart of the test above: same method and same batch, so 10 and 20 leave as one row of
// 30.
TEST_F(Financeiro, MesmaFormaEmUmLoteDaUmaSaidaEParcelaRecebidaBloqueia)
{
    ordem(10, "F", "300");
    ASSERT_TRUE(TOSController::ReceberOS(10, D("10"), 1, QString(), 0, msg));
    ASSERT_TRUE(TOSController::ReceberOS(10, D("20"), 1, QString(), 0, msg));
    ASSERT_TRUE(TOSController::GerarParcelasOS(10, 3, QDate::currentDate(), 30, msg));
    // One instalment with anything received blocks the whole reversal, and the cash book must stay
    // untouched, not half reversed.
    c().execute(QStringLiteral("UPDATE CRECEBER SET VRECEBIDO = 1 WHERE DOC = 'OS10/02'"));
    c().commit();
    EXPECT_FALSE(TOSController::EstornarRecebimentosOS(10, msg));
    EXPECT_EQ(msg, QStringLiteral("Ha parcela(s) desta OS ja recebida(s) no contas a receber. Estorne a baixa antes de cancelar a OS."));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE SAIDA > 0")), 0);
    c().execute(QStringLiteral("UPDATE CRECEBER SET VRECEBIDO = 0"));
    c().commit();
    ASSERT_TRUE(TOSController::EstornarRecebimentosOS(10, msg));
    // LIST joins values with commas, so "30.00" alone proves a single row; two rows would read
    // "10.00,20.00".
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(SAIDA) FROM CAIXA WHERE SAIDA > 0")), QStringLiteral("30.00"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER")), 0);
}

// Unlike receiving, reversing a single payment goes on without an open shift: the cash book gets
// its row with no batch and the shift's movements get none. The payment is made with method 0, and
// its reversal comes out under method 1.
TEST_F(Financeiro, EstornoDeUmPagamentoSemTurnoSoNoLivroCaixa)
{
    ordem(10, "F", "300");
    ASSERT_TRUE(TOSController::ReceberOS(10, D("10"), 0, QString(), 0, msg));
    const int pg = conta(QStringLiteral("SELECT CODIGO FROM OS_PAGAMENTO"));
    c().execute(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'F'"));
    c().commit();
    ASSERT_TRUE(TOSController::EstornarPagamentoOS(pg, msg)) << msg.toStdString();
    // COALESCE is needed because a null batch would turn the whole joined text into null.
    EXPECT_EQ(texto(QStringLiteral("SELECT HISTORICO || '|' || FPG || '|' || COALESCE(ID_SUBCAIXA, 0) FROM CAIXA WHERE SAIDA > 0")),
              QStringLiteral("ESTORNO PAGTO OS No.10|1|0"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CONTAS_MOVIMENTO WHERE SAIDA > 0")), 0);
    // The payment is already marked as reversed, so a repeated call is refused and cannot pay the
    // money out twice.
    EXPECT_FALSE(TOSController::EstornarPagamentoOS(pg, msg));
    EXPECT_EQ(msg, QStringLiteral("Este pagamento ja esta estornado."));
    EXPECT_FALSE(TOSController::EstornarPagamentoOS(999, msg));
    EXPECT_EQ(msg, QStringLiteral("Pagamento nao encontrado."));
}

// Two operators each try to receive the full balance of 100 at the same moment. Both may see it as
// pending at first, so the controller must let one through and have the other judge the balance
// afterwards. This needs two connections to one server, hence the skip when there is none.
TEST(FinanceiroServidor, DuasConexoesPagandoOSaldoTodoUmaERecusada)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "sem servidor Firebird";
    teste::Banco servidor = teste::BancoServidor(QStringLiteral("osreceber"), true);
    std::unique_ptr<TDados> t[2];
    for (auto &d : t) {
        d = std::make_unique<TDados>();
        d->Conexao.open(servidor.params());
        d->idEmpresa = 1;
        d->idUsuario = 7;
        d->idCaixa = 5;
    }
    apoio::inserir(t[0]->Conexao, QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"RAZAO", "X"}});
    apoio::inserir(t[0]->Conexao, QStringLiteral("CONTAS"), {{"CODIGO", 5}, {"SITUACAO", "A"}, {"LOTE", 300}});
    apoio::inserir(t[0]->Conexao, QStringLiteral("OS_MASTER"), {{"CODIGO", 10}, {"SITUACAO", "F"}, {"FK_EMPRESA", 1}, {"TOTAL_GERAL", D("100")}});
    // Without this commit the second connection would not see the order or the open till.
    t[0]->Conexao.commit();
    bool ok[2];
    QString m[2];
    std::vector<std::thread> th;
    // i is captured by value because the loop goes on changing it. Each thread writes to its own
    // slot of ok and m and uses its own connection, so no lock is needed; the results are read
    // after both joins.
    for (int i = 0; i < 2; ++i)
        th.emplace_back([&, i]() {
            TOSController::TUsarDados usar(*t[i]);
            ok[i] = TOSController::ReceberOS(10, D("100"), 1, QString(), 0, m[i]);
        });
    for (auto &x : th)
        x.join();
    EXPECT_NE(ok[0], ok[1]) << m[0].toStdString() << " / " << m[1].toStdString();
    EXPECT_EQ(t[0]->Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM OS_PAGAMENTO")).toInt(), 1);
    // The loser must get the ordinary balance message, not a database lock error, which shows that
    // it judged the balance with the winner's payment counted.
    EXPECT_TRUE((ok[0] ? m[1] : m[0]).startsWith(QStringLiteral("Valor maior que o saldo pendente da OS")));
}

// The base is the technician's services, reduced by the order's discount on services. Technician
// 70 has 200 + 100 = 300; times 270/300 that is 270, and 10% of it gives 27.00.
TEST_F(Financeiro, ComissaoProporcionalAoDescontoUmaPorTecnicoSemSegundaLinhaPaga)
{
    ordem(10, "F", "0");
    c().execute(QStringLiteral("UPDATE OS_MASTER SET SUBTOTAL_SERVICOS = 300, TOTAL_SERVICOS = 270 WHERE CODIGO = 10"));
    item(10, "S", 0, "1", "200", 70);
    item(10, "S", 0, "1", "100", 70);
    item(10, "S", 0, "1", "100", 0);   // no technician
    item(10, "P", 0, "1", "100", 70);  // a part is no base
    c().commit();
    ASSERT_TRUE(TOSController::LancarComissaoOS(10, msg)) << msg.toStdString();
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(DOC || '|' || VALOR || '|' || HISTORICO || '|' || FKFORNECE || '|' || VL_RESTANTE || '|' || SITUACAO) FROM CPAGAR")),
              QStringLiteral("OSCOM10|27.00|COMISSAO OS No.10 - JOAO|70|27.00|A"));
    // Posting again gives the same rows.
    ASSERT_TRUE(TOSController::LancarComissaoOS(10, msg));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CPAGAR")), 1);
    // A second technician gets a row of his own; once the first is paid he gets no second one.
    item(10, "S", 0, "1", "100", 71);
    // A subtotal of 0 gives no ratio to apply, so the base is taken whole: 5% of 100 is 5.00 for
    // technician 71, where the old ratio would have given 4.50.
    c().execute(QStringLiteral("UPDATE OS_MASTER SET SUBTOTAL_SERVICOS = 0 WHERE CODIGO = 10"));
    // Just technician 70's row exists at this point, so he alone counts as paid. His 27.00 must
    // then survive the new posting unchanged, although without the ratio he would now earn 30.00.
    c().execute(QStringLiteral("UPDATE CPAGAR SET VLPAGO = 27"));
    c().commit();
    ASSERT_TRUE(TOSController::LancarComissaoOS(10, msg));
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(FKFORNECE || ':' || VALOR, ' ') FROM (SELECT FKFORNECE, VALOR FROM CPAGAR ORDER BY FKFORNECE)")),
              QStringLiteral("70:27.00 71:5.00"));
    EXPECT_TRUE(TOSController::ComissaoPagaDaOS(10));
    // Rate 0: no row.
    c().execute(QStringLiteral("UPDATE PESSOA SET COMISSAO_PADRAO = 0 WHERE CODIGO = 71"));
    c().commit();
    // Posting again also removes an unpaid row that is no longer due, not merely skips it.
    ASSERT_TRUE(TOSController::LancarComissaoOS(10, msg));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FKFORNECE = 71")), 0);
    ASSERT_TRUE(TOSController::EstornarComissaoAbertaOS(10));
    // The row left is technician 70's paid one; reversing open commission does not touch what was
    // paid.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CPAGAR")), 1);
    ordem(11, "O");
    EXPECT_FALSE(TOSController::LancarComissaoOS(11, msg));
    EXPECT_EQ(msg, QStringLiteral("Comissao so e lancada para OS concluida."));
}

TEST_F(Financeiro, AgendaConflitaDentroDeUmaHora)
{
    const QDate dia(2027, 3, 15);
    struct Caso {
        const char *hora, *letra;
        bool conflita;
    };
    const Caso casos[] = {
        {"10:59", "A", true}, {"09:01", "A", true}, {"11:00", "A", false}, {"09:00", "A", false},
        {"10:30", "F", false}, {"10:30", "C", false}, {"10:30", "I", false}, {"10:30", "", true},
    };
    int n = 20;
    for (const Caso &k : casos) {
        // One order at a time, so a conflict can come only from the case under test; the new
        // number each round shows in the message which order was found.
        c().execute(QStringLiteral("DELETE FROM OS_MASTER"));
        c().commit();
        ordem(n, k.letra);
        c().execute(QStringLiteral("UPDATE OS_MASTER SET FK_TECNICO_AGENDA = 70, DATA_AGENDADA = :D, HORA_AGENDADA = :H WHERE CODIGO = :C"),
                    {{"D", dia}, {"H", QTime::fromString(QString::fromLatin1(k.hora), QStringLiteral("HH:mm"))}, {"C", n}});
        c().commit();
        QString m;
        EXPECT_EQ(TOSController::ConflitoAgenda(1, 70, dia, QTime(10, 0), m), k.conflita) << k.hora << " " << k.letra;
        if (k.conflita)
            EXPECT_EQ(m, QStringLiteral("Este tecnico ja tem a OS %1 (MARIA DA SILVA) agendada em 15/03/2027 proximo a este horario.").arg(n));
        // The first argument is the order being scheduled, left out of the search so that saving
        // it again does not clash with itself. It matters in the cases that conflict for order 1.
        EXPECT_FALSE(TOSController::ConflitoAgenda(n, 70, dia, QTime(10, 0), m)) << "a propria OS";
        // Technician 0 means none chosen, and nobody can be double-booked.
        EXPECT_FALSE(TOSController::ConflitoAgenda(1, 0, dia, QTime(10, 0), m));
        ++n;
    }
}
