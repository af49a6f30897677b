// The rules of receiving, approving and concluding an order, without a screen: value cells, the
// change cash gives, the labels of the finance page, the questions before concluding, the
// approver's name and the check-only receipt.
#include "Apoio.h"
#include "services/orders/OSConclusao.h"
#include "services/orders/OSRecebimento.h"

using namespace apoio_os;
using namespace os;

TEST(ConclusaoValores, CelulaDeValor)
{
    // With a comma present the dot is a thousands separator, so "1.234,56" gives 1234.56; without
    // one the dot is the decimal point, so "12.5" stays 12.5. Negative, non-numeric and empty text
    // all give 0, so the result alone does not tell a bad cell from an empty one.
    const std::vector<std::pair<QString, QString>> casos{{"1.234,56", "1234.56"}, {"12.5", "12.5"}, {"12,5", "12.5"}, {"-3", "0"},
                                                          {"abc", "0"},           {"", "0"},        {" 7 ", "7"}};
    for (const auto &[texto, esperado] : casos)
        EXPECT_EQ(TRecebimentoOS::LerValor(texto), D(esperado.toLatin1().constData())) << texto.toStdString();
    EXPECT_EQ(TRecebimentoOS::TextoCelula(D("1234.5")), QStringLiteral("1.234,50"));
    // Zero is shown as a blank cell, which LerValor reads back as 0, so the two conversions agree.
    EXPECT_TRUE(TRecebimentoOS::TextoCelula(D("0")).isEmpty());
}

TEST(ConclusaoValores, TrocoSaiDoDinheiro)
{
    // Tipo decides where the change comes from: the "D" row is reduced, the "C" row is kept whole.
    TFormaRecebimentoOS dinheiro, cartao;
    dinheiro.Codigo = 1;
    dinheiro.Tipo = QStringLiteral("D");
    cartao.Codigo = 2;
    cartao.Tipo = QStringLiteral("C");
    // 120 cash on 100: one payment of 100.
    auto r = TRecebimentoOS::AplicarTroco({{dinheiro, D("120")}}, D("100"));
    // ASSERT stops the test here, because r[0] below would read past the end of an empty vector.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Valor, D("100"));
    // card 100 + cash 20 on 100: the change swallows the cash row.
    std::vector<int> indices;
    // 120 is paid on 100, so the change is 20. The cash row falls from 20 to 0 and is dropped,
    // while the card keeps its 100 although it comes first in the list.
    r = TRecebimentoOS::AplicarTroco({{cartao, D("100")}, {dinheiro, D("20")}}, D("100"), &indices);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Forma.Codigo, 2);
    // Each entry is the input position of a payment that was kept; here 0 is the card row. A
    // caller can use it to get back from the result to its own rows.
    EXPECT_EQ(indices, std::vector<int>{0});
    // Below the balance nothing is taken; empty rows are dropped.
    r = TRecebimentoOS::AplicarTroco({{dinheiro, D("30")}, {cartao, D("0")}, {cartao, D("50")}}, D("100"));
    // 30 + 0 + 50 is 80, below 100, so there is no change to take and only the zero row
    // disappears.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Valor, D("30"));
}

TEST(ConclusaoValores, RotulosDoFinanceiroEAvisoDeEstorno)
{
    EXPECT_EQ(TRecebimentoOS::SituacaoParcela(QStringLiteral("T")), QStringLiteral("BAIXADA"));
    EXPECT_EQ(TRecebimentoOS::SituacaoParcela(QStringLiteral("C")), QStringLiteral("CANCELADA"));
    EXPECT_EQ(TRecebimentoOS::SituacaoParcela(QString()), QStringLiteral("EM ABERTO"));
    // A null status and "A" share one label, so a row with no status counts as open.
    EXPECT_EQ(TRecebimentoOS::SituacaoParcela(QStringLiteral("A")), QStringLiteral("EM ABERTO"));
    EXPECT_EQ(TRecebimentoOS::SituacaoPagamento(QStringLiteral("E")), QStringLiteral("ESTORNADO"));
    EXPECT_EQ(TRecebimentoOS::SituacaoPagamento(QString()), QStringLiteral("ATIVO"));
    using A = TRecebimentoOS::TAvisoEstorno;
    EXPECT_EQ(TRecebimentoOS::AvisoEstorno(QStringLiteral("CARTAO TEF POS #55 NSU 1")), A::TEF);
    EXPECT_EQ(TRecebimentoOS::AvisoEstorno(QStringLiteral("  PIX ESTATICO")), A::PIX);
    // PIX must open the text, after leading blanks are skipped; a mention further on gives no
    // warning.
    EXPECT_EQ(TRecebimentoOS::AvisoEstorno(QStringLiteral("PAGO NO PIX")), A::Nenhum);
    EXPECT_EQ(TRecebimentoOS::AvisoEstorno(QString()), A::Nenhum);
    EXPECT_EQ(TRecebimentoOS::TipoTransacaoPOS(QStringLiteral("E")), 1);
    EXPECT_EQ(TRecebimentoOS::TipoTransacaoPOS(QStringLiteral("C")), 2);
    EXPECT_EQ(TRecebimentoOS::TipoTransacaoPOS(QStringLiteral("R")), 4);
    EXPECT_EQ(TRecebimentoOS::TipoTransacaoPOS(QStringLiteral("D")), 0);
}

class Conclusao : public FixtureOS {};

TEST_F(Conclusao, PerguntasAntesDeConcluir)
{
    produto(10, "10", "N", "S");
    const int os = ordem(100);
    EXPECT_EQ(TConclusaoOS::Itens(os), 0);
    const int rodando = item(os, "S", 10, "1", "50", 70);
    // The line is first inserted and then switched to 'A' by its code, which makes it the one
    // service counted as running.
    c().execute(QStringLiteral("UPDATE OS_DETALHE SET SITUACAO = 'A' WHERE CODIGO = :C"), {{"C", rodando}});
    item(os, "S", 10, "1", "0");           // value 0 without technician: no commission question
    item(os, "S", 10, "1", "30", 72);      // two lines of a technician at rate 0
    item(os, "S", 10, "2", "10", 72);
    item(os, "P", 10, "1", "40");          // a part without technician does not count
    // The name comes back as "PEDRO": FANTASIA is taken before RAZAO and its outer blanks are
    // trimmed.
    inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 72}, {"RAZAO", "PEDRO TECNICO"}, {"FANTASIA", " PEDRO "}, {"COMISSAO_PADRAO", D("0")}});
    c().commit();
    // Lines are counted, not quantities: the line with quantity 2 adds one, and the part counts
    // beside the four services.
    EXPECT_EQ(TConclusaoOS::Itens(os), 5);
    EXPECT_EQ(TConclusaoOS::ServicosEmExecucao(os), 1);
    EXPECT_EQ(TConclusaoOS::ServicosSemTecnico(os), 0);
    // Technician 72 has two lines with value but is named once.
    EXPECT_EQ(TConclusaoOS::TecnicosSemComissao(os), QStringLiteral("PEDRO"));
    item(os, "S", 10, "1", "15");
    // The new line is a service with value 15 and no technician, so it meets all the conditions
    // that the zero-value service and the part each missed.
    EXPECT_EQ(TConclusaoOS::ServicosSemTecnico(os), 1);
}

TEST_F(Conclusao, AprovadoPorVazioNaoMudaE70ViramSessenta)
{
    const int os = ordem(101, "O");
    c().execute(QStringLiteral("UPDATE OS_MASTER SET APROVADO_POR = 'ANTES' WHERE CODIGO = 101"));
    c().commit();
    // A name made only of blanks counts as empty, and the stored name stays.
    TConclusaoOS::GravarAprovadoPor(os, QStringLiteral("   "));
    EXPECT_EQ(texto(QStringLiteral("SELECT APROVADO_POR FROM OS_MASTER WHERE CODIGO = 101")), QStringLiteral("ANTES"));
    // Trimming has to come before the cut to 60: cutting " XXX..." first would leave a blank and
    // 59 letters, one short of the expected 60.
    TConclusaoOS::GravarAprovadoPor(os, QStringLiteral(" ") + QString(70, QLatin1Char('X')));
    EXPECT_EQ(texto(QStringLiteral("SELECT APROVADO_POR FROM OS_MASTER WHERE CODIGO = 101")), QString(60, QLatin1Char('X')));
}

TEST_F(Conclusao, ConferenciaDoRecebimentoNaoGrava)
{
    const int os = ordem(102, "F", "100");
    QString msg;
    EXPECT_TRUE(TOSController::PodeReceberOS(os, D("100"), 0, msg)) << msg.toStdString();
    // The limit includes the balance itself: 100 was accepted just above, and one cent more is
    // refused.
    EXPECT_FALSE(TOSController::PodeReceberOS(os, D("100.01"), 0, msg));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Valor maior que o saldo pendente")));
    // The value 10 fits the balance, so this refusal comes from the 50 asked of the customer's
    // credit.
    EXPECT_FALSE(TOSController::PodeReceberOS(os, D("10"), 50, msg));
    EXPECT_EQ(msg, QStringLiteral("Saldo de credito do cliente insuficiente."));
    // An order in status "O" is refused even though 10 is within its total of 100.
    EXPECT_FALSE(TOSController::PodeReceberOS(ordem(103, "O", "100"), D("10"), 0, msg));
    // Kept for last, since a zero idCaixa makes the cash register count as closed for the calls
    // that follow.
    dados->idCaixa = 0;
    EXPECT_FALSE(TOSController::PodeReceberOS(os, D("10"), 0, msg));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Caixa do operador FECHADO")));
    // The count covers the whole table after one accepted and four refused checks, so even an
    // accepted check must leave no payment behind.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_PAGAMENTO")), 0);
}
