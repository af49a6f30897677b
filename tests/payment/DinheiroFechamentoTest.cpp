// The conclusion's money part: checks, answers, then every record at once.
#include "Apoio.h"

#include "payment/ui/DinheiroFechamento.h"

using namespace apoio_fpg;

namespace {
class DinheiroFechamento : public FixtureFechamento {
protected:
    void SetUp() override
    {
        FixtureFechamento::SetUp();
        c().execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO WHERE CODIGO IN (4, 7)"));
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 4}, {"DESCRICAO", "CREDIARIO"}, {"TIPO", "F"}, {"GERACR", "R"},
                                                        {"PARCELAS", 2}, {"INTERVALO", 30}});
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 7}, {"DESCRICAO", "DEPOSITO"}, {"TIPO", "X"}, {"GERACR", "D"}});
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"CLIENTE_PADRAO", 1}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 50}, {"RAZAO", "MARIA"}});
        c().commit();
        venda(1, "100.00");
        c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 50 WHERE CODIGO = 1"));
        c().commit();
        pagamento(1, 1, 4, "F", "40.00");
        pagamento(2, 1, 7, "X", "60.00");
        financeiro(1);
        fechamento::OnPedirParcelas = [this](TDados &, const financeiro::PagamentoVenda &pg, int, financeiro::ConjuntoParcelas &cj) {
            ++pedidos;
            cj.idForma = pg.idForma;
            cj.opcao = pg.acao.opcao;
            cj.idCliente = 50;
            cj.parcelas = lancamentos::PlanoParcelas(pg.valor, pg.parcelas, pg.intervalo, QDate::currentDate());
            return aceitar;
        };
        fechamento::OnPedirContaDeposito = [](TDados &, const financeiro::PagamentoVenda &, int, int &conta) {
            conta = 21;
            return true;
        };
    }
    void TearDown() override
    {
        fechamento::OnPedirParcelas = nullptr;
        fechamento::OnPedirContaDeposito = nullptr;
        FixtureFechamento::TearDown();
    }
    int pedidos = 0;
    bool aceitar = true;
};
} // namespace

TEST_F(DinheiroFechamento, RespostasPrimeiroDepoisTudoDeUmaVez)
{
    const int antes = linhasDeDinheiro(1);
    aceitar = false;
    EXPECT_FALSE(fechamento::ConcluirDinheiro(*dados, 1));
    EXPECT_EQ(linhasDeDinheiro(1), antes) << "a cancelled dialog leaves the earlier records";

    aceitar = true;
    ASSERT_TRUE(fechamento::ConcluirDinheiro(*dados, 1));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_VENDA = 1 AND FPG_VENDA = 4")), 2);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = 1")), 1);
    EXPECT_EQ(dec(QStringLiteral("SELECT ENTRADA FROM CAIXA WHERE FKVENDA = 1 AND TIPO_MOVIMENTO = 'DP' AND FKCONTA = 21")).toString(2),
              "60.00");
}

TEST_F(DinheiroFechamento, ChecagemRecusadaNaoGravaNada)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET UF = 'SP' WHERE CODIGO = 1"));
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET TOTAL = 12000, CPF_NOTA = NULL WHERE CODIGO = 1"));
    c().commit();
    const int antes = linhasDeDinheiro(1);
    EXPECT_FALSE(fechamento::ConcluirDinheiro(*dados, 1));
    EXPECT_EQ(pedidos, 0);
    EXPECT_EQ(linhasDeDinheiro(1), antes);
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.contains(QStringLiteral("10.000,00 o estado SP")));
}
