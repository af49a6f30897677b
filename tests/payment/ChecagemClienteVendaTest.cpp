// Customer checks of a conclusion over a migrated database.
#include "Apoio.h"

#include "payment/ChecagemClienteVenda.h"

using namespace apoio_fpg;
using fechamento::TChecagemCliente;

namespace {
// Sets up sale 1 of 150.00 for customer 50 and a scripted supervisor. The checks read the sale and
// the settings again on each call, so a test changes rows between calls on one TChecagemCliente
// and compares the results.
class ChecagemCliente : public FixtureFechamento {
protected:
    void SetUp() override
    {
        // Runs first because it opens the connection that the inserts below use.
        FixtureFechamento::SetUp();
        // Makes person 1 the default customer, which the checks treat as a sale with no identified
        // customer.
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"CLIENTE_PADRAO", 1}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 1}, {"RAZAO", "CONSUMIDOR"}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 50}, {"RAZAO", "MARIA"}, {"LIMITE", D("500.00")}, {"CNPJ", "529.982.247-25"}, {"ATIVO", "S"}});
        // 51 and 52 share one CNPJ, written with and without punctuation, so a search by document
        // finds two people.
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 51}, {"RAZAO", "JOSE"}, {"CNPJ", "11.222.333/0001-81"}, {"ATIVO", "S"}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 52}, {"RAZAO", "JOSE FILIAL"}, {"CNPJ", "11222333000181"}, {"ATIVO", "S"}});
        c().execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO WHERE CODIGO IN (1, 2, 3)"));
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 1}, {"DESCRICAO", "CREDIARIO"}, {"TIPO", "F"}, {"GERACR", "R"}});
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 2}, {"DESCRICAO", "NOTINHA"}, {"TIPO", "N"}, {"GERACR", "C"}});
        // Has the same GERACR as form 1 and differs in TIPO, so the credit limit test can show
        // that a card is left out although its GERACR is 'R'.
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 3}, {"DESCRICAO", "CARTAO"}, {"TIPO", "C"}, {"GERACR", "R"}});
        c().commit();
        venda(1, "150.00");
        cliente(50);
        // Stands in for the supervisor: it keeps the reason it was asked for and answers with
        // liberar, which starts as a refusal.
        TChecagemCliente::OnAutorizarSupervisor = [this](const QString &motivo) {
            motivos << motivo;
            return liberar;
        };
    }
    void TearDown() override
    {
        // The hook is static and holds this, so it must be cleared before the fixture is
        // destroyed.
        TChecagemCliente::OnAutorizarSupervisor = nullptr;
        FixtureFechamento::TearDown();
    }
    void cliente(int id)
    {
        c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = :C WHERE CODIGO = 1"), {{"C", id}});
        c().commit();
    }
    void sql(const QString &s)
    {
        c().execute(s);
        c().commit();
    }
    QStringList motivos;
    bool liberar = false;
};
} // namespace

TEST_F(ChecagemCliente, LimiteDeCreditoPedeSupervisor)
{
    sql(QStringLiteral("UPDATE EMPRESA SET CHECA_LIMITE = 'S' WHERE CODIGO = 1"));
    pagamento(1, 1, 1, "F", "150.00");
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"FKCLIENTE", 50}, {"VALOR", D("300.00")}, {"VL_RESTANTE", D("300.00")}});
    inserir(c(), QStringLiteral("PESSOA_CONTA"), {{"CODIGO", 1}, {"FKPESSOA", 50}, {"ENTRADA", D("0")}, {"SAIDA", D("100.00")}});
    c().commit();
    TChecagemCliente ch(*dados, 1);
    EXPECT_FALSE(ch.ConferirLimiteCredito());
    // The supervisor was asked once, and the refusal became the result of the check.
    ASSERT_EQ(motivos.size(), 1);
    EXPECT_EQ(motivos[0], QStringLiteral("Concluir a venda acima do limite de crédito do cliente."));
    const auto pedidos = TDialogo::Pedidos();
    ASSERT_FALSE(pedidos.isEmpty());
    EXPECT_TRUE(pedidos.last().Texto.contains(QStringLiteral("TOTAL................:550,00")));
    liberar = true;
    EXPECT_TRUE(ch.ConferirLimiteCredito());
    // A card row is not credit of the shop; without the setting nothing is checked.
    sql(QStringLiteral("UPDATE VENDAS_FPG SET ID_FORMA = 3, TIPO = 'C' WHERE CODIGO = 1"));
    // Back to refusing, so the passes below cannot come from the supervisor's consent.
    liberar = false;
    EXPECT_TRUE(ch.ConferirLimiteCredito());
    sql(QStringLiteral("UPDATE EMPRESA SET CHECA_LIMITE = 'N' WHERE CODIGO = 1"));
    EXPECT_TRUE(ch.ConferirLimiteCredito());
}

// Past the allowed days, an old debt on the account needs a recent payment to let the sale
// through.
TEST_F(ChecagemCliente, DebitoNaContaComPagamentoNoPeriodo)
{
    pagamento(1, 1, 2, "N", "150.00");
    TChecagemCliente ch(*dados, 1);
    EXPECT_FALSE(ch.ConferirContaCliente()) << "no PRAZO_MAXIMO";
    EXPECT_EQ(TDialogo::Pedidos().last().Texto,
              QStringLiteral("Atenção! Vá em cadastro de empresa, configurações e informe o Prazo Máximo da Nota!"));
    sql(QStringLiteral("UPDATE EMPRESA SET PRAZO_MAXIMO = 30 WHERE CODIGO = 1"));
    // 60.00 owed for 60 days, past the 30 allowed. The 10.00 paid 20 days ago falls within them,
    // so the check passes without asking the supervisor.
    inserir(c(), QStringLiteral("PESSOA_CONTA"), {{"CODIGO", 1}, {"FKPESSOA", 50}, {"ENTRADA", D("0")}, {"SAIDA", D("60.00")},
                                                 {"DATA_EMISSAO", QDate::currentDate().addDays(-60)}});
    inserir(c(), QStringLiteral("PESSOA_CONTA"), {{"CODIGO", 2}, {"FKPESSOA", 50}, {"ENTRADA", D("10.00")}, {"SAIDA", D("0")},
                                                 {"DATA_EMISSAO", QDate::currentDate().addDays(-20)}});
    c().commit();
    EXPECT_TRUE(ch.ConferirContaCliente());
    EXPECT_TRUE(motivos.isEmpty());
    // At 40 days the payment no longer falls within the 30, so the debt blocks the sale. The
    // amount shown is 60.00 - 10.00 = 50,00, without the 150.00 of the sale itself.
    sql(QStringLiteral("UPDATE PESSOA_CONTA SET DATA_EMISSAO = CURRENT_DATE - 40 WHERE CODIGO = 2"));
    EXPECT_FALSE(ch.ConferirContaCliente());
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.startsWith(QStringLiteral("ATENÇÃO! EXISTEM DÉBITOS A MAIS DE 30 DIAS")));
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.endsWith(QStringLiteral("50,00")));
    // With the default customer there is no account to check, and the method throws instead of
    // returning false.
    cliente(1);
    try {
        ch.ConferirContaCliente();
        // FAIL() records the failure and returns from the test, so the catch below does not take
        // it for the expected exception.
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Selecione o CLIENTE!");
    }
}

TEST_F(ChecagemCliente, ParcelasEmAtrasoEDocumentoDaNota)
{
    pagamento(1, 1, 1, "F", "150.00");
    // Due yesterday and still open for its full 40.00, so one day late is enough.
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"FKCLIENTE", 50}, {"VALOR", D("40.00")}, {"VL_RESTANTE", D("40.00")},
                                             {"SITUACAO", "A"}, {"DTVENCIMENTO", QDate::currentDate().addDays(-1)}});
    c().commit();
    TChecagemCliente ch(*dados, 1);
    liberar = true;
    EXPECT_TRUE(ch.ConferirParcelasEmAtraso());
    // Comparing the whole list also proves that the supervisor was asked just once.
    EXPECT_EQ(motivos, QStringList{QStringLiteral("Concluir a venda com parcelas em atraso no nome do cliente.")});

    // A wrong CPF is refused whatever the company's type.
    sql(QStringLiteral("UPDATE EMPRESA SET TIPO = 'JURÍDICA', UF = 'SP' WHERE CODIGO = 1"));
    // The last check digit is off by one: the valid number, which customer 50 carries, ends in 25.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET CPF_NOTA = '529.982.247-26' WHERE CODIGO = 1"));
    EXPECT_THROW(ch.ConferirCpfCnpjNota(), std::runtime_error);
    // The same document is refused at 12000 and accepted at 150 below, so here the sale's total
    // decides.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET CPF_NOTA = '000.000.000-00', TOTAL = 12000 WHERE CODIGO = 1"));
    EXPECT_THROW(ch.ConferirCpfCnpjNota(), std::runtime_error);
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET TOTAL = 150 WHERE CODIGO = 1"));
    EXPECT_TRUE(ch.ConferirCpfCnpjNota());

    // A document binds exactly one person.
    EXPECT_EQ(TChecagemCliente::PessoaDoDocumento(*dados, QStringLiteral("52998224725")), 50);
    // Punctuation is ignored in the match, so 51 and 52 both count, and the answer is 0 rather
    // than the first of them.
    EXPECT_EQ(TChecagemCliente::PessoaDoDocumento(*dados, QStringLiteral("11.222.333/0001-81")), 0) << "two people carry it";
    EXPECT_EQ(TChecagemCliente::PessoaDoDocumento(*dados, QStringLiteral("123")), 0);
}

TEST_F(ChecagemCliente, CreditoDoClienteNaConclusao)
{
    c().execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO WHERE CODIGO = 9"));
    inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 9}, {"DESCRICAO", "CREDITO CLIENTE"}, {"TIPO", "O"}, {"GERACR", "N"},
                                                    {"USA_CREDITO_CLIENTE", "S"}});
    inserir(c(), QStringLiteral("CLIENTE_CREDITO"), {{"CODIGO", 1}, {"FK_CLIENTE", 50}, {"TIPO", "G"}, {"VALOR", D("30.00")}});
    c().commit();
    // Uses up the whole 30.00 of credit, which is allowed; one cent more, 30.01, is refused below.
    pagamento(1, 1, 9, "O", "30.00");
    TChecagemCliente ch(*dados, 1);
    EXPECT_TRUE(ch.ConferirCreditoCliente());
    sql(QStringLiteral("UPDATE VENDAS_FPG SET VALOR = 30.01 WHERE CODIGO = 1"));
    EXPECT_FALSE(ch.ConferirCreditoCliente());
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.startsWith(QStringLiteral("Saldo de credito do cliente insuficiente!")));
    cliente(1);
    EXPECT_FALSE(ch.ConferirCreditoCliente());
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.startsWith(QStringLiteral("CREDITO DE CLIENTE exige cliente identificado")));

    QString falta;
    cliente(50);
    // Customer 50 was inserted without CEP or UF, and falta comes back with one line for each
    // missing field.
    EXPECT_FALSE(ch.ConferirCadastroParaNFe(falta));
    EXPECT_TRUE(falta.contains(QStringLiteral("• CEP inválido (deve ter 8 dígitos)\n• UF obrigatória\n"))) << falta.toStdString();
    cliente(999);
    EXPECT_FALSE(ch.ConferirCadastroParaNFe(falta));
    // The text equals this message alone, so the list from the previous call was replaced and not
    // added to.
    EXPECT_EQ(falta, QStringLiteral("Cliente não encontrado no cadastro."));
}

TEST_F(ChecagemCliente, CpfDaNotaVinculaUmaSoPessoa)
{
    // Binding needs a sale still on the default customer.
    cliente(1);
    TChecagemCliente ch(*dados, 1);
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET CPF_NOTA = '529.982.247-25' WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET VINCULA_CLIENTE_CPF = 'N' WHERE EMPRESA = 1"));
    EXPECT_EQ(ch.VincularClientePorCpf(), 0) << "turned off";
    // NULL counts as turned on; 'N' is what stops the binding.
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET VINCULA_CLIENTE_CPF = NULL WHERE EMPRESA = 1"));
    EXPECT_EQ(ch.VincularClientePorCpf(), 50);
    // Both the customer's number and the name are written to the sale.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT ID_CLIENTE || '|' || TRIM(NOME) FROM VENDAS_MASTER WHERE CODIGO = 1")).toString(), "50|MARIA");
    EXPECT_EQ(ch.VincularClientePorCpf(), 0) << "the sale has a customer already";
}
