// The returns controller on a migrated database: customer credit, finishing, the return invoice,
// cancelling and purchase returns, with what a failure part way leaves behind.
#include "Apoio.h"

#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfe/NotaNFe.h"

#include <atomic>
#include <functional>
#include <latch>
#include <thread>

using namespace apoio_dev;
using devolucao::TResultadoDevolucao;

namespace {

// Runs sale and purchase returns through the controller and checks stock, cash, credit, titles and
// notes in the tables afterwards. finalizar and cancelar build a new controller for each call on
// the shared dados, while the erroAo variants turn an exception into its text, with an empty text
// meaning success. Static hooks on the controller let a test raise at a chosen step or stand in
// for the removal of an open note. Setup changes are committed before the controller runs, because
// finishing is refused while the connection has pending work. The closing tests use one connection
// per thread to check that competing terminals cannot both succeed.
class Devolucao : public FixtureDevolucao {
protected:
    // Without the third argument no return note is written, so tests that leave it out need no
    // fiscal document on the sale.
    TResultadoDevolucao finalizar(int dev, TDestinoFinanceiroDevolucao d, bool nfe = false)
    {
        TDevolucaoController ctl(*dados);
        return ctl.FinalizarDevolucaoVenda(dev, d, nfe);
    }
    // A test that expects success compares the result with an empty text, so that a refusal shows
    // its message in the failure output.
    QString erroAoFinalizar(int dev, TDestinoFinanceiroDevolucao d, bool nfe = false)
    {
        try {
            finalizar(dev, d, nfe);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
    // Gives back the controller's summary of what was undone, which the tests search for the line
    // about their own case.
    QString cancelar(int dev)
    {
        TDevolucaoController ctl(*dados);
        return ctl.CancelarDevolucaoVenda(dev);
    }
    QString erroAoCancelar(int dev)
    {
        try {
            cancelar(dev);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
    // The open balance is `valor` less `recebido`, so a title of 80 with nothing received starts
    // at 80. HISTORICO starts as PARCELA, which makes a mark added by the return visible.
    void titulo(int codigo, int venda, const char *valor, const QDate &venc, const char *recebido = "0")
    {
        inserir(c(), QStringLiteral("CRECEBER"),
                {{"CODIGO", codigo}, {"FK_VENDA", venda}, {"VALOR", D(valor)}, {"VRECEBIDO", D(recebido)}, {"JUROS", D("0")},
                 {"DESCONTO", D("0")}, {"VL_RESTANTE", D(valor) - D(recebido)}, {"DTVENCIMENTO", venc}, {"SITUACAO", "A"},
                 {"HISTORICO", "PARCELA"}});
        c().commit();
    }
};

using TD = TDestinoFinanceiroDevolucao;

// --- customer credit ---

TEST_F(Devolucao, SaldoDeCreditoEGeradoMenosUsadoEEstornado)
{
    // A customer without credit rows has a balance of zero, not an error. Even 0.01 is then
    // refused, since it is above 0 + 0.005.
    EXPECT_TRUE(TDevolucaoController::SaldoCreditoCliente(*dados, 50).isZero());
    EXPECT_THROW(TDevolucaoController::UtilizarCreditoCliente(*dados, 50, 1, D("0.01"), 1), std::runtime_error);
    // Type G adds while U and E subtract: 100 - 30 - 20 = 50.
    c().execute(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, TIPO, VALOR) VALUES (1, 50, 'G', 100)"));
    c().execute(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, TIPO, VALOR) VALUES (2, 50, 'U', 30)"));
    c().execute(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, TIPO, VALOR) VALUES (3, 50, 'E', 20)"));
    c().commit();
    EXPECT_EQ(TDevolucaoController::SaldoCreditoCliente(*dados, 50), D("50"));
    // Spending is refused above the balance + 0.005; the value is taken to 2 decimals.
    try {
        // The limit is 50.005, so 50.006 is refused before anything is written.
        TDevolucaoController::UtilizarCreditoCliente(*dados, 50, 9, D("50.006"), 1);
        ADD_FAILURE() << "50.006 over 50.00";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Saldo de credito do cliente insuficiente.");
    }
    // 50.004 is under the limit and is stored as 50.00. Without that rounding the balance would
    // end at -0.004 and not at zero.
    TDevolucaoController::UtilizarCreditoCliente(*dados, 50, 9, D("50.004"), 1);
    EXPECT_TRUE(TDevolucaoController::SaldoCreditoCliente(*dados, 50).isZero());
    EXPECT_EQ(texto(QStringLiteral("SELECT HISTORICO FROM CLIENTE_CREDITO WHERE FK_VENDA = 9")), QStringLiteral("CREDITO UTILIZADO NA VENDA No.9"));
}

TEST(CreditoServidor, DoisTerminaisGastandoOMesmoCreditoNuncaFicamNegativos)
{
    // The test needs two connections working at once on a server database, so it is skipped where
    // no server answers.
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "sem servidor Firebird";
    teste::Banco servidor = teste::BancoServidor(QStringLiteral("devcredito"), true);
    // Each terminal has its own TDados and so its own connection. With a shared one the two spends
    // would not compete.
    std::unique_ptr<TDados> t[2];
    for (auto &d : t) {
        d = std::make_unique<TDados>();
        d->Conexao.open(servidor.params());
        d->idEmpresa = 1;
        d->idUsuario = 1;
    }
    // The round is repeated because the way two threads interleave differs from run to run. Each
    // round starts again from one credit of 100.
    for (int rodada = 0; rodada < 4; ++rodada) {
        t[0]->Conexao.execute(QStringLiteral("DELETE FROM CLIENTE_CREDITO"));
        t[0]->Conexao.execute(QStringLiteral("DELETE FROM PESSOA WHERE CODIGO = 10"));
        teste::InserirMinimo(t[0]->Conexao, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 10}, {QStringLiteral("RAZAO"), QStringLiteral("C")}},
                             QStringLiteral("N"));
        t[0]->Conexao.execute(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, TIPO, VALOR) VALUES (1, 10, 'G', 100)"));
        // The credit must be committed before the threads start, or the second connection would
        // not see the 100.
        t[0]->Conexao.commit();
        int gastos = 0;
        std::vector<std::thread> th;
        std::mutex m;
        for (int i = 0; i < 2; ++i)
            th.emplace_back([&, i]() {
                try {
                    // The spend goes through an explicit transaction, so nothing it writes is
                    // final until the commit below.
                    auto tx = t[i]->Conexao.newTransaction();
                    tx->start();
                    devolucao::TDevolucaoController::UtilizarCreditoCliente(*t[i], *tx, 10, 100 + i, D("70"), 1);
                    // Keeps the first spend uncommitted for 200 ms, which gives the other terminal
                    // time to try its own spend against the same balance.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    tx->commit();
                    // The mutex is taken after the commit and covers just the counter. Taken
                    // earlier, it would put the two spends in sequence and hide the conflict.
                    std::lock_guard<std::mutex> l(m);
                    ++gastos;
                } catch (const std::exception &) {
                }
            });
        for (auto &x : th)
            x.join();
        const db::Decimal saldo = TDevolucaoController::SaldoCreditoCliente(t[1]->Conexao, 10);
        // Ends the transaction the balance was read in, so that it does not stay open into the
        // next round.
        t[1]->Conexao.commit();
        // Two spends of 70 would need 140 of the 100. One must fail, and the balance must be 100 -
        // 70 = 30, not -40.
        EXPECT_EQ(gastos, 1) << "rodada " << rodada;
        EXPECT_EQ(saldo, D("30")) << "rodada " << rodada;
    }
}

TEST_F(Devolucao, DocumentoFiscalPrefereNFeAutorizadaDepoisANFCeMaisNova)
{
    venda(100, {{1001, 1, "1", "10"}});
    QString mod, k;
    EXPECT_FALSE(TDevolucaoController::VendaTemDocFiscal(*dados, 100, mod, k));
    nfce(5, 100, chave().left(43));  // 43 characters: no document
    EXPECT_FALSE(TDevolucaoController::VendaTemDocFiscal(*dados, 100, mod, k));
    // Both documents carry a full key. The second differs in its final digit, which shows
    // afterwards which one was chosen.
    nfce(6, 100, chave());
    nfce(7, 100, chave().left(43) + QLatin1Char('9'));
    ASSERT_TRUE(TDevolucaoController::VendaTemDocFiscal(*dados, 100, mod, k));
    EXPECT_EQ(mod, QStringLiteral("NFC-e 65"));
    EXPECT_TRUE(k.endsWith(QLatin1Char('9'))) << "the newest NFC-e";
    // The authorised note is tied to the sale through FK_NFE, set below. It takes precedence
    // although both NFC-e still exist.
    inserir(c(), QStringLiteral("NFE_MASTER"), {{"CODIGO", 40}, {"SITUACAO", "2"}, {"CHAVE", chave("55")}, {"FKEMPRESA", 1}});
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET FK_NFE = 40 WHERE CODIGO = 100"));
    c().commit();
    ASSERT_TRUE(TDevolucaoController::VendaTemDocFiscal(*dados, 100, mod, k));
    EXPECT_EQ(mod, QStringLiteral("NF-e 55"));
    EXPECT_EQ(k, chave("55"));
}

TEST_F(Devolucao, GuardaDaQuantidadeDevolvidaNoBanco)
{
    // The updates here go straight to the table without the controller, so what is tested is the
    // guard in the database itself.
    produto(1);
    venda(100, {{1001, 1, "5", "50"}});
    c().execute(QStringLiteral("UPDATE VENDAS_DETALHE SET QTD_DEVOLVIDA = 5 WHERE CODIGO = 1001"));
    c().commit();
    try {
        // The limit is 5 + 0.0005 = 5.0005, and 5.001 passes it.
        c().execute(QStringLiteral("UPDATE VENDAS_DETALHE SET QTD_DEVOLVIDA = 5.001 WHERE CODIGO = 1001"));
        ADD_FAILURE() << "above QTD + 0.0005";
    } catch (const db::Error &e) {
        // The message is searched, not compared whole, because an error straight from the engine
        // carries other text around the guard's.
        EXPECT_TRUE(e.message().contains(QStringLiteral("Quantidade devolvida maior que a quantidade de origem (venda/compra)!")));
    }
    c().rollback();
}

// --- finishing ---

TEST_F(Devolucao, VerificacoesNaOrdemEComSeusTextos)
{
    produto(1);
    // The last argument is the cash paid. The return of one unit is worth 10.00, which the 20.00
    // covers when return 3 is finished in cash at the end.
    venda(100, {{1001, 1, "5", "50"}}, "20");
    // Sale 101 has a status other than finished, which is what return 4 runs into.
    venda(101, {{1011, 1, "1", "10"}}, "0", 1, "X");
    devolucao(1, 0, 1, {});
    devolucao(2, 100, 1, {{1001, "1"}}, "F");
    devolucao(3, 100, 1, {{1001, "1"}});
    devolucao(4, 101, 1, {{1011, "1"}});
    devolucao(5, 100, 1, {{1001, "0"}});
    // Customer 0 and customer 1 are both refused a credit, but with different texts: return 6 has
    // no customer at all, return 3 has customer 1.
    devolucao(6, 100, 0, {{1001, "1"}});
    devolucao(7, 100, 50, {{1001, "3"}});
    // Cuts the link between the returned item and the sale item, as if the row had been typed in
    // by hand.
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_DETALHE SET FK_DEVOLUCAO_ITEM = NULL WHERE FK_DEVOLUCAO = 7"));
    c().commit();
    // Each refusal must leave its return open, since return 3 is used for two refusals before the
    // last case finishes it. That last case has to stay at the end.
    const struct {
        int dev;
        TD destino;
        bool nfe;
        const char *texto;
    } casos[] = {
        {99, TD::dfTrocaMercadoria, false, "Devolucao 99 nao encontrada."},
        {2, TD::dfTrocaMercadoria, false, "Somente devolucao ABERTA pode ser finalizada."},
        {1, TD::dfTrocaMercadoria, false, "Devolucao sem venda de origem vinculada (rastreabilidade obrigatoria). Use o botao Importar Venda."},
        {3, TD::dfGeraCredito, false, "O destino financeiro escolhido exige CLIENTE IDENTIFICADO"},
        {4, TD::dfTrocaMercadoria, false, "Venda de origem nao esta FINALIZADA."},
        {5, TD::dfTrocaMercadoria, false, "Informe a quantidade a devolver em ao menos um item."},
        {7, TD::dfTrocaMercadoria, false, "Ha item digitado sem vinculo com a venda de origem (ID_ITEM_ORIGEM)."},
        {3, TD::dfTrocaMercadoria, true, "Venda sem documento fiscal autorizado. Finalize sem emissao de NFe (estorno interno)."},
        {6, TD::dfGeraCredito, false, "Credito/Reembolso exige cliente identificado."},
        {3, TD::dfDevolveDinheiro, false, ""},
    };
    for (const auto &k : casos) {
        const QString e = erroAoFinalizar(k.dev, k.destino, k.nfe);
        // The texts are compared by their beginning. An empty expected text means that the finish
        // must succeed.
        EXPECT_TRUE(*k.texto ? e.startsWith(QLatin1String(k.texto)) : e.isEmpty()) << k.dev << ": " << e.toStdString() << " | " << k.texto;
    }
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM DEVOLUCAO_MASTER WHERE CODIGO = 3")), QStringLiteral("F"));
    // With someone else's uncommitted work on the shared transaction it refuses to start.
    devolucao(8, 100, 1, {{1001, "1"}});
    // This update stays uncommitted on purpose. Finishing on the same transaction would commit or
    // undo it together with the return.
    c().execute(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'X' WHERE CODIGO = 1"));
    EXPECT_EQ(erroAoFinalizar(8, TD::dfTrocaMercadoria),
              QStringLiteral("Ja existe transacao ativa na conexao; feche a operacao pendente antes de finalizar a devolucao."));
    c().rollback();
}

TEST_F(Devolucao, ComposicaoAvariaELoteNoEstoque)
{
    produto(1, "0", "S");  // 3 of A (2) and 1 of B (3)
    produto(2, "10");
    produto(3, "10");
    produto(4, "10");
    // QUANTIDADE is the amount of the component in one unit of product 1, so returning 2 units
    // brings back 6 of product 2 and 2 of product 3.
    inserir(c(), QStringLiteral("PRODUTO_COMPOSICAO"), {{"FK_PRODUTO", 1}, {"ID_PRODUTO", 2}, {"QUANTIDADE", D("3")}});
    inserir(c(), QStringLiteral("PRODUTO_COMPOSICAO"), {{"FK_PRODUTO", 1}, {"ID_PRODUTO", 3}, {"QUANTIDADE", D("1")}});
    inserir(c(), QStringLiteral("ESTOQUE_LOTE"), {{"CODIGO", 8}, {"QTD", D("1")}});
    c().commit();
    venda(100, {{1001, 1, "2", "40"}, {1002, 4, "3", "30"}, {1003, 2, "2", "20"}});
    // The lot is set on the sale item alone. The return row names none, so its unit must find lot
    // 8 through the sale.
    c().execute(QStringLiteral("UPDATE VENDAS_DETALHE SET FK_LOTE = 8 WHERE CODIGO = 1003"));
    c().commit();
    // One return mixes the three routes: a composed product, a damaged item and a plain item with
    // a lot. Its value is 40.00 + 10.00 + 10.00 = 60.00.
    devolucao(1, 100, 1, {{1001, "2"}, {1002, "1", "AVARIA"}, {1003, "1"}});
    const TResultadoDevolucao r = finalizar(1, TD::dfTrocaMercadoria);
    EXPECT_EQ(r.Resumo, QStringLiteral("\r\nValor devolvido: R$60,00"));
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 2")), D("17")) << "10 + 6 + the resale 1";
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 3")), D("12"));
    // The composed product's own stock does not move, because its units go back as components. One
    // movement row with its 2 units is still written.
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D("0"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE FKPRODUTO = 1")), 1);
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_A FROM ACERTA_ESTOQUE WHERE FKPRODUTO = 1")), D("2"));
    // The damaged item: damaged stock up, real stock untouched, an 'E' and an 'S' row.
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 4")), D("10"));
    EXPECT_EQ(dec(QStringLiteral("SELECT ESTOQUE_AVARIADO FROM PRODUTO WHERE CODIGO = 4")), D("1"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE FKPRODUTO = 4 AND E_S = 'E'")), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE FKPRODUTO = 4 AND E_S = 'S'")), 1);
    // The resale item without a lot took the sale item's.
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD FROM ESTOQUE_LOTE WHERE CODIGO = 8")), D("2"));
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_DEVOLVIDA FROM VENDAS_DETALHE WHERE CODIGO = 1001")), D("2"));
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO || '|' || TOTAL FROM DEVOLUCAO_MASTER WHERE CODIGO = 1")), QStringLiteral("F|60.00"));
}

TEST_F(Devolucao, SaldoDevolvivelContaAsOutrasDevolucoes)
{
    produto(1);
    venda(100, {{1001, 1, "5", "50"}});
    devolucao(1, 100, 1, {{1001, "3"}});
    finalizar(1, TD::dfTrocaMercadoria);
    // 3 of 5 are already returned, so 2 are left and 2.001 is too many.
    devolucao(2, 100, 1, {{1001, "2.001"}});
    EXPECT_TRUE(erroAoFinalizar(2, TD::dfTrocaMercadoria)
                    .startsWith(QStringLiteral("Produto 1: quantidade a devolver excede o saldo devolvivel da venda.")));
    // 3 + 2.0004 = 5.0004 stays within the 0.0005 that the quantity checks allow.
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_DETALHE SET QTD = 2.0004 WHERE FK_DEVOLUCAO = 2"));
    c().commit();
    EXPECT_EQ(erroAoFinalizar(2, TD::dfTrocaMercadoria), QString());
    // Items with no quantity leave the return when it is finished.
    devolucao(3, 100, 1, {{1001, "0"}});
    // Return 3 is still open at this point, so its row with quantity 0 is still there.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_DETALHE WHERE FK_DEVOLUCAO = 3")), 1);
}

TEST_F(Devolucao, DinheiroLimitadoAoPagoMenosDevolucoesAnteriores)
{
    produto(1);
    // The sale is worth 100.00 but 60.00 was paid in cash, and that amount is the ceiling for all
    // cash returns of the sale together.
    venda(100, {{1001, 1, "10", "100"}}, "60");
    devolucao(1, 100, 1, {{1001, "4"}});
    devolucao(2, 100, 1, {{1001, "2"}});
    // 40.00 first; then only 20.00 of cash is left for the second return.
    EXPECT_EQ(erroAoFinalizar(1, TD::dfDevolveDinheiro).toStdString(), "");
    // Sets the total by hand to test the edge: 20.006 is above 20.00 + 0.005, while 20.004 below
    // is accepted and paid out as 20.00.
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_DETALHE SET TOTAL = 20.006 WHERE FK_DEVOLUCAO = 2"));
    c().commit();
    EXPECT_EQ(erroAoFinalizar(2, TD::dfDevolveDinheiro), QStringLiteral("Valor devolvido maior que o valor pago em dinheiro (R$20,00)."));
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_DETALHE SET TOTAL = 20.004 WHERE FK_DEVOLUCAO = 2"));
    c().commit();
    const TResultadoDevolucao r = finalizar(2, TD::dfDevolveDinheiro);
    EXPECT_EQ(r.ValorCaixa, D("20"));
    // No open till: only the general cash row, without a sub-cash, and the warning line.
    EXPECT_TRUE(r.SaiuNoCaixaGeral);
    EXPECT_TRUE(r.Resumo.contains(QStringLiteral("ATENCAO: sem caixa aberto, a saida entrou no caixa GERAL e nao na gaveta do operador.")));
    // COALESCE turns an absent sub-cash into -1. Without it the joined text would be null as a
    // whole.
    EXPECT_EQ(texto(QStringLiteral("SELECT FKCONTA || '|' || SAIDA || '|' || TIPO_MOVIMENTO || '|' || COALESCE(ID_SUBCAIXA, -1) "
                                   "FROM CAIXA WHERE FK_DEVOLUCAO = 2")),
              QStringLiteral("9|20.00|DE|-1"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CONTAS_MOVIMENTO")), 0);
}

TEST_F(Devolucao, EstornoDeParcelasDoMaisNovoParaOMaisAntigoComRastro)
{
    produto(1);
    venda(100, {{1001, 1, "10", "150"}});
    const QDate hoje = QDate::currentDate();
    // Title 502 falls due later than 501, so it is reduced first even though it is the larger one.
    titulo(501, 100, "30", hoje.addDays(10));
    titulo(502, 100, "80", hoje.addDays(20));
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 50 WHERE CODIGO = 100"));
    c().commit();
    devolucao(1, 100, 50, {{1001, "10"}});
    // The total is set to 100 so that it uses up the 80.00 of title 502 and goes on into 501 with
    // 20.00.
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_DETALHE SET TOTAL = 100 WHERE FK_DEVOLUCAO = 1"));
    c().commit();
    const TResultadoDevolucao r = finalizar(1, TD::dfEstornaParcela);
    EXPECT_EQ(r.ValorAbatidoParcelas, D("100"));
    // The settled title has balance 0.00 and status T, and its history is marked with the return's
    // number.
    EXPECT_EQ(texto(QStringLiteral("SELECT VL_RESTANTE || '|' || SITUACAO || '|' || HISTORICO FROM CRECEBER WHERE CODIGO = 502")),
              QStringLiteral("0.00|T|PARCELA *DEV.1"));
    // 30.00 less the 20.00 that title 502 could not absorb.
    EXPECT_EQ(dec(QStringLiteral("SELECT VL_RESTANTE FROM CRECEBER WHERE CODIGO = 501")), D("10"));
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(V, ';') FROM (SELECT FK_TITULO || '=' || VALOR AS V FROM DEVOLUCAO_ABATIMENTO ORDER BY CODIGO)")),
              QStringLiteral("502=80.00;501=20.00"));
    // Cancelling gives the discount back and reopens the settled title.
    const QString s = cancelar(1);
    EXPECT_TRUE(s.contains(QStringLiteral("Abatimento revertido nas parcelas: R$100,00")));
    EXPECT_EQ(texto(QStringLiteral("SELECT VL_RESTANTE || '|' || SITUACAO FROM CRECEBER WHERE CODIGO = 502")), QStringLiteral("80.00|A"));
    // The trail rows say how much to give back to each title. They are removed with the
    // cancelling, so the same amounts cannot be given back twice.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_ABATIMENTO")), 0);
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_DEVOLVIDA FROM VENDAS_DETALHE WHERE CODIGO = 1001")), D("0"));
}

TEST_F(Devolucao, FalhaNoMeioNaoDeixaNadaEDevolveONumero)
{
    produto(1, "10", "N", "5202");
    venda(100, {{1001, 1, "2", "20"}});
    nfce(5, 100, chave());
    devolucao(1, 100, 50, {{1001, "1"}});
    // The same return is tried at all four points. That works because each failure leaves it open
    // and undoes what the steps before it wrote.
    for (const char *ponto : {"estoque", "financeiro", "nfe", "cabecalho"}) {
        // The hook is called with the name of the step reached and raises at the chosen one. The
        // other steps run normally.
        TDevolucaoController::OnPasso = [&](const QString &p) {
            if (p == QLatin1String(ponto))
                throw std::runtime_error("queda simulada");
        };
        const QString e = erroAoFinalizar(1, TD::dfGeraCredito, true);
        EXPECT_EQ(e, QStringLiteral("Devolucao NAO finalizada (nenhum dado foi gravado): queda simulada")) << ponto;
        EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D("10")) << ponto;
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CLIENTE_CREDITO")), 0) << ponto;
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")), 0) << ponto;
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")), 0) << ponto;
        EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM DEVOLUCAO_MASTER WHERE CODIGO = 1")), QStringLiteral("A")) << ponto;
    }
    // The hook is static and outlives the loop, so it has to be cleared before the finish that is
    // meant to succeed.
    TDevolucaoController::OnPasso = nullptr;
    // The number handed back: the next draft takes number 1 again.
    const TResultadoDevolucao r = finalizar(1, TD::dfGeraCredito, true);
    // Four failed attempts have not used up a number. The credit is one unit of the 2 sold for
    // 20.00, that is 10.00.
    EXPECT_EQ(r.NumeroNFe, 1);
    EXPECT_EQ(r.ValorCredito, D("10"));
    EXPECT_EQ(TDevolucaoController::SaldoCreditoCliente(*dados, 50), D("10"));
}

// --- the return invoice ---

TEST(CFOPDevolucao, VendaECompra)
{
    // The first digit follows `mesmo`: 1 inside the state and 2 outside, so 5102 gives 1202 or
    // 2202. A product code of 5202 is used as it stands, 1202 or 2202 has its first digit adapted
    // to the state, and the three-digit 120 is ignored.
    const struct {
        const char *venda, *produto;
        bool mesmo;
        const char *esperado;
    } vendas[] = {{"5102", "", true, "1202"}, {"5102", "", false, "2202"}, {"5405", "", true, "1411"}, {"5101", "", true, "1201"},
                  {"5656", "", false, "2660"}, {"5949", "", true, "1949"}, {"5102", "5202", false, "5202"},
                  {"5102", "1202", false, "2202"}, {"5102", "2202", true, "1202"}, {"5102", "120", true, "1202"}};
    for (const auto &k : vendas)
        EXPECT_EQ(TDevolucaoController::CFOPDevolucaoVenda(QLatin1String(k.venda), k.mesmo, QLatin1String(k.produto)),
                  QLatin1String(k.esperado))
            << k.venda << " " << k.produto;
    // The first digit becomes 5 inside the state and 6 outside. It follows `mesmo` and not the
    // entry code, so 2101 with `mesmo` true gives 5201.
    const struct {
        const char *entrada;
        bool mesmo;
        const char *esperado;
    } compras[] = {{"1102", true, "5202"}, {"1102", false, "6202"}, {"1403", true, "5411"}, {"2101", true, "5201"},
                   {"1652", false, "6661"}, {"1401", true, "5410"}};
    for (const auto &k : compras)
        EXPECT_EQ(TDevolucaoController::CFOPDevolucaoCompra(QLatin1String(k.entrada), k.mesmo), QLatin1String(k.esperado)) << k.entrada;
}

TEST_F(Devolucao, NotaEspelhaODocumentoNaProporcaoEReferenciaAChave)
{
    produto(1);
    produto(2);
    venda(100, {{1001, 1, "2", "20"}, {1002, 2, "2", "40"}});
    nfce(5, 100, chave());
    // Product 2 gets CST 060 in the document itself, since the return note copies its taxes from
    // there.
    c().execute(QStringLiteral("UPDATE NFCE_DETALHE SET CST = '060' WHERE ID_PRODUTO = 2"));
    c().commit();
    // The document covers 2 units of product 1, so a return of 3 cannot be mirrored on a note.
    devolucao(1, 100, 50, {{1001, "3"}});
    // 3 of 2 documented units: refused.
    EXPECT_TRUE(erroAoFinalizar(1, TD::dfTrocaMercadoria, true).contains(QStringLiteral("Produto 1")));
    // Raises the quantity sold but not the one in the document. The sale's balance then allows
    // 2.01, and the ratio to the document, 2.01 / 2 = 1.005, is what gets tested.
    c().execute(QStringLiteral("UPDATE VENDAS_DETALHE SET QTD = 3 WHERE CODIGO = 1001"));
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_DETALHE SET QTD = 2.01 WHERE FK_DEVOLUCAO = 1"));
    c().commit();
    // Return 2 is created just for its row, which is moved to return 1 below so that one note
    // carries both products.
    devolucao(2, 100, 50, {{1002, "1"}});
    c().execute(QStringLiteral("DELETE FROM DEVOLUCAO_MASTER WHERE CODIGO = 2"));
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_DETALHE SET FK_DEVOLUCAO = 1 WHERE FK_DEVOLUCAO = 2"));
    c().commit();
    const TResultadoDevolucao r = finalizar(1, TD::dfTrocaMercadoria, true);
    ASSERT_GT(r.CodigoNFe, 0);
    const QVariantHash n{{"N", r.CodigoNFe}};
    EXPECT_EQ(texto(QStringLiteral("SELECT FINALIDADE || MOVIMENTO || SITUACAO || '|' || CFOP || '|' || CHAVE_NFE_REFERENCIADA FROM NFE_MASTER WHERE CODIGO = :N"), n),
              QStringLiteral("3E1|1202|") + chave());
    EXPECT_EQ(texto(QStringLiteral("SELECT CHAR_LENGTH(TRIM(CNF)) FROM NFE_MASTER WHERE CODIGO = :N"), n), QStringLiteral("8"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFE_REFERENCIA WHERE FK_NFE = :N"), n), 1);
    // Ratio 1.005 passes with the taxes of the full 2 and the total of 2.01.
    EXPECT_EQ(texto(QStringLiteral("SELECT TOTAL || '|' || BASE_ICMS || '|' || VALOR_ICMS || '|' || CFOP || '|' || ITEM_REF "
                                   "FROM NFE_DETALHE WHERE FKNFE = :N AND ID_PRODUTO = 1"), n),
              QStringLiteral("20.100|20.00|3.40|1202|1"));
    // The CST 060 item's ICMS stays out of the header's bases; ST of a "60" item too; TOTAL without ST.
    EXPECT_EQ(texto(QStringLiteral("SELECT SUBTOTAL || '|' || BASEICMS || '|' || TOTALICMS || '|' || BASE_ICMS_ST || '|' || TOTAL "
                                   "FROM NFE_MASTER WHERE CODIGO = :N"), n),
              QStringLiteral("40.10|20.00|3.40|0.00|40.10"));
}

TEST_F(Devolucao, ChaveDeOutroModeloNaoEReferenciada)
{
    produto(1);
    venda(100, {{1001, 1, "2", "20"}});
    // The key is that of model 59. The sale still counts as having a document, so the note is
    // written, but it refers to no key.
    nfce(5, 100, chave("59"));
    devolucao(1, 100, 50, {{1001, "1"}});
    const TResultadoDevolucao r = finalizar(1, TD::dfTrocaMercadoria, true);
    const QVariantHash n{{"N", r.CodigoNFe}};
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFE_REFERENCIA WHERE FK_NFE = :N"), n), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE CODIGO = :N AND CHAVE_NFE_REFERENCIADA IS NULL"), n), 1);
    // The brackets make an empty reference visible in the joined text. The item reference is 0
    // along with it.
    EXPECT_EQ(texto(QStringLiteral("SELECT '[' || TRIM(CHAVE_REF) || ']' || ITEM_REF FROM NFE_DETALHE WHERE FKNFE = :N"), n), QStringLiteral("[]0"));
}

TEST_F(Devolucao, CFOPDoCabecalhoAusenteDesfazTudoEDevolveONumero)
{
    // The product's own CFOP 7999 is taken for the note and has no entry in the CFOP table.
    produto(1, "10", "N", "7999");
    venda(100, {{1001, 1, "2", "20"}});
    nfce(5, 100, chave());
    devolucao(1, 100, 50, {{1001, "1"}});
    // By the time the note fails, a credit was asked for as well. The checks below show that
    // neither the note nor the credit is left.
    const QString e = erroAoFinalizar(1, TD::dfGeraCredito, true);
    EXPECT_TRUE(e.startsWith(QStringLiteral("Devolucao NAO finalizada (nenhum dado foi gravado): CFOP 7999 nao cadastrado")))
        << e.toStdString();
    EXPECT_FALSE(e.contains(QStringLiteral("ATENCAO"))) << "the number went back";
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CLIENTE_CREDITO")), 0);
}

TEST_F(Devolucao, NotaPosteriorExigeClienteIdentificadoComDocumento)
{
    produto(1);
    venda(100, {{1001, 1, "2", "20"}});
    nfce(5, 100, chave());
    // Customer 1 is accepted for an exchange without a note but not for the note itself, so the
    // return can be finished first and refused a note afterwards.
    devolucao(1, 100, 1, {{1001, "1"}});
    finalizar(1, TD::dfTrocaMercadoria);
    TDevolucaoController ctl(*dados);
    EXPECT_THROW(ctl.EmitirNFeDevolucaoVenda(1), std::runtime_error);
    // Changes the customer on the finished return, which is enough for the note to be written
    // later.
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_MASTER SET FK_CLIENTE = 50 WHERE CODIGO = 1"));
    c().commit();
    const TResultadoDevolucao r = ctl.EmitirNFeDevolucaoVenda(1);
    EXPECT_EQ(r.NumeroNFe, 1);
    // The new note is linked to the return. That link is what makes the second attempt fail.
    EXPECT_EQ(conta(QStringLiteral("SELECT FK_NFE FROM DEVOLUCAO_MASTER WHERE CODIGO = 1")), r.CodigoNFe);
    try {
        ctl.EmitirNFeDevolucaoVenda(1);
        ADD_FAILURE();
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Esta devolucao ja possui NF-e vinculada. Use a opcao \"Abrir NF-e\".");
    }
}

// --- cancelling ---

TEST_F(Devolucao, CancelamentoDeCreditoJaUsado)
{
    produto(1);
    venda(100, {{1001, 1, "5", "50"}});
    devolucao(1, 100, 50, {{1001, "5"}});
    finalizar(1, TD::dfGeraCredito);
    // A use of 20.00 leaves 30.00 of the 50.00 credited. Removing the credit would then take the
    // customer's balance below zero.
    c().execute(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, TIPO, VALOR) VALUES (900, 50, 'U', 20)"));
    c().commit();
    EXPECT_EQ(erroAoCancelar(1), QStringLiteral("O credito gerado por esta devolucao (R$50,00) ja foi utilizado pelo cliente (saldo atual R$30,00). Estorno bloqueado."));
    // With 0.004 used the balance is 49.996, which is less than 0.005 short of the 50.00, so the
    // cancelling goes through.
    c().execute(QStringLiteral("UPDATE CLIENTE_CREDITO SET VALOR = 0.004 WHERE CODIGO = 900"));
    c().commit();
    const QString s = cancelar(1);
    EXPECT_TRUE(s.contains(QStringLiteral("Credito do cliente removido: R$50,00")));
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D("10"));
    // The link to the credit is cleared together with the credit row. COALESCE shows it as 0.
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO || COALESCE(FK_CREDITO, 0) FROM DEVOLUCAO_MASTER WHERE CODIGO = 1")), QStringLiteral("C0"));
    EXPECT_EQ(erroAoCancelar(1), QStringLiteral("Devolucao ja esta CANCELADA."));
}

TEST_F(Devolucao, ReembolsoPagoBloqueiaEQuaseZeroSaiComOCancelamento)
{
    produto(1);
    venda(100, {{1001, 1, "5", "50"}});
    devolucao(1, 100, 50, {{1001, "1"}});
    devolucao(2, 100, 50, {{1001, "1"}});
    finalizar(1, TD::dfReembolsoCPagar);
    finalizar(2, TD::dfReembolsoCPagar);
    // The two payments lie on either side of the tolerance: 0.01 counts as paid and blocks the
    // cancelling, 0.004 counts as nothing.
    c().execute(QStringLiteral("UPDATE CPAGAR SET VLPAGO = 0.01 WHERE DOC = 'DEV.1'"));
    c().execute(QStringLiteral("UPDATE CPAGAR SET VLPAGO = 0.004 WHERE DOC = 'DEV.2'"));
    c().commit();
    EXPECT_EQ(erroAoCancelar(1), QStringLiteral("O titulo de reembolso desta devolucao ja foi PAGO ao cliente. Estorno bloqueado."));
    EXPECT_TRUE(cancelar(2).contains(QStringLiteral("Titulo de reembolso excluido.")));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE DOC = 'DEV.2'")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_MASTER WHERE CODIGO = 2 AND FK_CPAGAR IS NULL")), 1);
}

TEST_F(Devolucao, CancelamentoDoDinheiroRemoveCaixaEGaveta)
{
    produto(1);
    venda(100, {{1001, 1, "5", "50"}}, "50");
    // An open till for user 7 with lot 44. Nothing in the test selects it, so the controller has
    // to find it by user.
    inserir(c(), QStringLiteral("CONTAS"), {{"CODIGO", 3}, {"ID_USUARIO", 7}, {"SITUACAO", "A"}, {"LOTE", 44}});
    c().commit();
    devolucao(1, 100, 1, {{1001, "2"}});
    const TResultadoDevolucao r = finalizar(1, TD::dfDevolveDinheiro);
    EXPECT_FALSE(r.SaiuNoCaixaGeral);
    // Finishing changes the shared dados: the till found stays selected there after the call.
    EXPECT_EQ(dados->idCaixa, 3) << "the user's open till was adopted";
    // The cash goes out through the till with the till's lot, 2 units at 10.00. Cancelling must
    // remove this row as well as the general cash row.
    EXPECT_EQ(texto(QStringLiteral("SELECT ID_CONTA_CAIXA || '|' || LOTE || '|' || SAIDA FROM CONTAS_MOVIMENTO WHERE FK_DEVOLUCAO = 1")),
              QStringLiteral("3|44|20.00"));
    EXPECT_TRUE(cancelar(1).contains(QStringLiteral("Saida de caixa/gaveta da devolucao removida.")));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FK_DEVOLUCAO = 1")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CONTAS_MOVIMENTO WHERE FK_DEVOLUCAO = 1")), 0);
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D("10"));
}

TEST_F(Devolucao, RascunhoQueNaoSaiFicaAbertoEODesfechoDizIsso)
{
    produto(1);
    venda(100, {{1001, 1, "2", "20"}});
    nfce(5, 100, chave());
    const struct {
        int resposta;  // 0, 1, 2 or -1 raising
        const char *fim;
    } casos[] = {{0, "Rascunho da NF-e excluido e o numero"}, {1, "inutilizado na Sefaz"}, {2, "continua ABERTA: exclua ou inutilize"},
                 {-1, "ATENCAO: o estorno foi aplicado, mas a NF-e No."}};
    int dev = 0;
    for (const auto &k : casos) {
        ++dev;
        // Every round returns one unit of the same sale, so each starts with the full quantity
        // available again.
        c().execute(QStringLiteral("UPDATE VENDAS_DETALHE SET QTD_DEVOLVIDA = 0"));
        c().commit();
        devolucao(dev, 100, 50, {{1001, "1"}});
        finalizar(dev, TD::dfTrocaMercadoria, true);
        // Stands in for the removal of the open note, so that no round depends on an outside
        // service.
        TDevolucaoController::OnExcluirNotaAberta = [&](TDados &, int, int, const QString &, int, const QDate &) {
            if (k.resposta < 0)
                throw std::runtime_error("sefaz fora do ar");
            return TExclusaoNotaAberta(k.resposta);
        };
        const QString s = cancelar(dev);
        EXPECT_TRUE(s.contains(QLatin1String(k.fim))) << s.toStdString();
        // The return is cancelled and no longer linked to its note in all four cases, even when
        // the removal raised. The text in the summary is then the one sign that the note is still
        // there.
        EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO || COALESCE(FK_NFE, 0) FROM DEVOLUCAO_MASTER WHERE CODIGO = :D"), {{"D", dev}}),
                  QStringLiteral("C0"));
    }
}

// --- purchase returns ---

class DevolucaoCompra : public Devolucao {
protected:
    // Runs after the base setup and adds purchase 70 with two items taxed in different ways: 701
    // has ICMS and IPI, 702 has ST values and no ICMS.
    void SetUp() override
    {
        Devolucao::SetUp();
        produto(1, "20");
        produto(2, "20");
        inserir(c(), QStringLiteral("COMPRA"), {{"ID", 70}, {"CHAVE", chave("55")}, {"NR_NOTA", "1234"}});
        inserir(c(), QStringLiteral("COMPRA_ITENS"),
                {{"ID", 701}, {"FK_COMPRA", 70}, {"FK_PRODUTO", 1}, {"ITEM", 1}, {"QTD", D("10")}, {"QTD_DEVOLVIDA", D("0")},
                 {"CFOP", "1102"}, {"CST_ICM", "000"}, {"VL_UNITARIO", D("10")}, {"BASE_ICMS", D("100")}, {"ALIQ_ICMS", D("12")},
                 {"VL_ICMS", D("12")}, {"VL_IPI", D("10")}});
        inserir(c(), QStringLiteral("COMPRA_ITENS"),
                {{"ID", 702}, {"FK_COMPRA", 70}, {"FK_PRODUTO", 2}, {"ITEM", 2}, {"QTD", D("4")}, {"QTD_DEVOLVIDA", D("0")},
                 {"CFOP", "1403"}, {"VL_UNITARIO", D("5")}, {"BASE_ST", D("40")}, {"VL_ST", D("4")}});
        c().commit();
    }
    // The row code is `codigo * 10 + prod`, so return 1 with product 2 gets 12. This stays unique
    // while products are below 10 and appear once per return. The total is given apart from the
    // quantity, so a test can choose an amount that no price would yield.
    void dev(int codigo, int fornecedor, std::initializer_list<std::tuple<int, int, const char *, const char *>> itens)
    {
        inserir(c(), QStringLiteral("DEVOLUCA_COMPRA_M"),
                {{"CODIGO", codigo}, {"NUMERO_COMPRA", 70}, {"FK_FORNECEDOR", fornecedor}, {"FK_EMPRESA", 1}, {"SITUACAO", "A"}});
        for (const auto &[item, prod, qtd, total] : itens)
            inserir(c(), QStringLiteral("DEVOLUCAO_COMPRA_D"),
                    {{"CODIGO", codigo * 10 + prod}, {"FK_DEVOLUCAO_COMPRA_M", codigo}, {"ID_PRODUTO", prod}, {"FK_COMPRA_ITEM", item},
                     {"QTD_DEVOLVIDA", D(qtd)}, {"TOTAL", D(total)}});
        c().commit();
    }
    void pagar(int codigo, const char *valor)
    {
        inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", codigo}, {"FK_COMPRA", 70}, {"VALOR", D(valor)}, {"VL_RESTANTE", D(valor)},
                                                {"VLPAGO", D("0")}, {"DTVENCIMENTO", QDate::currentDate()}, {"SITUACAO", "A"}});
        c().commit();
    }
};

TEST_F(DevolucaoCompra, SaldoDaCompraEAbatimentoComExcedente)
{
    dev(1, 60, {{701, 1, "3", "30"}});
    TDevolucaoController ctl(*dados);
    ctl.FinalizarDevolucaoCompra(1, false, false);
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D("17"));
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_DEVOLVIDA FROM COMPRA_ITENS WHERE ID = 701")), D("3"));
    // 3 of 10 are already returned, so 7.001 exceeds the 7 left. The total of 500 is chosen to be
    // larger than the payable added below.
    dev(2, 60, {{701, 1, "7.001", "500"}});
    try {
        ctl.FinalizarDevolucaoCompra(2, true, false);
        ADD_FAILURE();
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Produto 1: quantidade a devolver excede o saldo devolvivel da compra.");
    }
    c().execute(QStringLiteral("UPDATE DEVOLUCAO_COMPRA_D SET QTD_DEVOLVIDA = 7 WHERE FK_DEVOLUCAO_COMPRA_M = 2"));
    c().commit();
    pagar(801, "300");
    // The payable takes 300.00 and the other 200.00 becomes a receivable from supplier 60.
    const TResultadoDevolucao r = ctl.FinalizarDevolucaoCompra(2, true, false);
    EXPECT_EQ(r.ValorAbatidoParcelas, D("300"));
    EXPECT_EQ(r.ValorReembolso, D("200"));
    EXPECT_EQ(texto(QStringLiteral("SELECT VALOR || '|' || FKCLIENTE || '|' || HISTORICO FROM CRECEBER WHERE DOC = 'DEV.C.2'")),
              QStringLiteral("200.00|60|RESSARCIMENTO DEVOLUCAO COMPRA No.2"));
    // Cancel: refused once the supplier paid 0.01 back.
    c().execute(QStringLiteral("UPDATE CRECEBER SET VRECEBIDO = 0.01 WHERE DOC = 'DEV.C.2'"));
    c().commit();
    EXPECT_THROW(ctl.CancelarDevolucaoCompra(2), std::runtime_error);
    // An amount of 0.004 is under the tolerance, so the receivable counts as not received and is
    // deleted with the cancelling.
    c().execute(QStringLiteral("UPDATE CRECEBER SET VRECEBIDO = 0.004 WHERE DOC = 'DEV.C.2'"));
    c().commit();
    const QString s = ctl.CancelarDevolucaoCompra(2);
    EXPECT_TRUE(s.contains(QStringLiteral("Abatimento revertido no Contas a Pagar: R$300,00")));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE DOC = 'DEV.C.2'")), 0) << "kept under the tolerance, deleted";
    EXPECT_EQ(texto(QStringLiteral("SELECT VL_RESTANTE || SITUACAO FROM CPAGAR WHERE CODIGO = 801")), QStringLiteral("300.00A"));
    // The 7 units of return 2 are taken off again. The 3 of return 1 stay, because that return is
    // still finished.
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_DEVOLVIDA FROM COMPRA_ITENS WHERE ID = 701")), D("3"));
}

TEST_F(DevolucaoCompra, AbatimentoSemFornecedorERecusado)
{
    // Supplier 0 stands for no supplier. With abatement asked for, the return is refused and both
    // its status and the stock stay as they were.
    dev(1, 0, {{701, 1, "1", "10"}});
    TDevolucaoController ctl(*dados);
    EXPECT_THROW(ctl.FinalizarDevolucaoCompra(1, true, false), std::runtime_error);
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM DEVOLUCA_COMPRA_M WHERE CODIGO = 1")), QStringLiteral("A"));
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D("20"));
}

TEST_F(DevolucaoCompra, NotaDeSaidaEspelhaImpostosDaCompra)
{
    // Both rows return half of what was bought, 5 of 10 and 2 of 4, so each tax on the note should
    // be half of the purchase's. ICMS of 12.00, for example, becomes 6.00.
    dev(1, 60, {{701, 1, "5", "50"}, {702, 2, "2", "10"}});
    TDevolucaoController ctl(*dados);
    const TResultadoDevolucao r = ctl.FinalizarDevolucaoCompra(1, false, true);
    ASSERT_GT(r.CodigoNFe, 0);
    const QVariantHash n{{"N", r.CodigoNFe}};
    // The supplier is in another state: 1102 -> 6202; half of VL_IPI 10.00 -> OUTROS 5.00.
    EXPECT_EQ(texto(QStringLiteral("SELECT CFOP || '|' || CST || '|' || OUTROS || '|' || VALOR_ICMS || '|' || INFO_ADICIONAIS || '|' || ITEM_REF "
                                   "FROM NFE_DETALHE WHERE FKNFE = :N AND ID_PRODUTO = 1"), n),
              QStringLiteral("6202|00|5.00|6.00|DEV.COMPRA 70 - IPI DEVOLVIDO R$5,00|1"));
    // 1403 becomes 6411 for the other state. The ST values are halved from 40.00 to 20.00 and from
    // 4.00 to 2.00, and the item has no ICMS base of its own.
    EXPECT_EQ(texto(QStringLiteral("SELECT CFOP || '|' || CST || '|' || VBCSTRET || '|' || VICMSSTRET || '|' || BASE_ICMS "
                                   "FROM NFE_DETALHE WHERE FKNFE = :N AND ID_PRODUTO = 2"), n),
              QStringLiteral("6411|60|20.00|2.00|0.00"));
    EXPECT_EQ(texto(QStringLiteral("SELECT MOVIMENTO || FINALIDADE || '|' || ID_CLIENTE FROM NFE_MASTER WHERE CODIGO = :N"), n),
              QStringLiteral("S3|60"));
    // Simples Nacional: CSOSN 500 for the ST item.
    c().execute(QStringLiteral("UPDATE EMPRESA SET CRT = 1"));
    c().execute(QStringLiteral("UPDATE COMPRA_ITENS SET QTD_DEVOLVIDA = 0"));
    c().commit();
    dev(2, 60, {{702, 2, "1", "5"}});
    const TResultadoDevolucao r2 = ctl.FinalizarDevolucaoCompra(2, false, true);
    // CSOSN takes the place of CST here, and COALESCE turns the CST into an empty text so that the
    // comparison holds if it is null.
    EXPECT_EQ(texto(QStringLiteral("SELECT TRIM(CSOSN) || '|' || COALESCE(TRIM(CST), '') FROM NFE_DETALHE WHERE FKNFE = :N"), {{"N", r2.CodigoNFe}}),
              QStringLiteral("500|"));
}

// Each return that writes its note has moved the stock itself: with "Baixar estoque pela NFe" on,
// saving the note in the editor (twice) moves nothing again. The items carry their names, and the
// purchase return's note adds up to the amount returned.
TEST_F(DevolucaoCompra, TheReturnsNotesSavedInTheEditorMoveNoStockAgain)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET BAIXAR_ESTOQUE_NFE = 'S'"));
    c().execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET GERA_FI_ES = 'N'"));
    // Bought 72 at 2.3458; 12 returned at the return's price 2.35 (28.20).
    inserir(c(), QStringLiteral("COMPRA_ITENS"),
            {{"ID", 703}, {"FK_COMPRA", 70}, {"FK_PRODUTO", 1}, {"ITEM", 3}, {"QTD", D("72")}, {"QTD_DEVOLVIDA", D("0")},
             {"CFOP", "1102"}, {"CST_ICM", "000"}, {"VL_UNITARIO", D("2.3458")}});
    c().execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 72 WHERE CODIGO = 1"));
    c().commit();
    inserir(c(), QStringLiteral("DEVOLUCA_COMPRA_M"),
            {{"CODIGO", 1}, {"NUMERO_COMPRA", 70}, {"FK_FORNECEDOR", 60}, {"FK_EMPRESA", 1}, {"SITUACAO", "A"}});
    // 12 x 2.35 = 28.20, while the purchase price would give 28.15. The total of the note
    // therefore tells which price was used.
    inserir(c(), QStringLiteral("DEVOLUCAO_COMPRA_D"),
            {{"CODIGO", 11}, {"FK_DEVOLUCAO_COMPRA_M", 1}, {"ID_PRODUTO", 1}, {"FK_COMPRA_ITEM", 703}, {"QTD_DEVOLVIDA", D("12")},
             {"PRECO", D("2.35")}, {"TOTAL", D("28.20")}});
    c().commit();
    // A sale of 2 of product 2 with its NFC-e, 1 returned for resale.
    venda(100, {{1001, 2, "2", "20"}});
    nfce(5, 100, chave());
    devolucao(1, 100, 50, {{1001, "1"}});

    // The finishing calls are stored as functions and run inside the loop, so each stock figure is
    // checked right after its own return: 72 - 12 = 60 and 20 + 1 = 21.
    struct Escritor {
        const char *nome;
        std::function<int()> escrever;
        int produto;
        const char *estoque, *descricao;
    } escritores[] = {
        {"devolucao de compra", [&] { return TDevolucaoController(*dados).FinalizarDevolucaoCompra(1, false, true).CodigoNFe; }, 1, "60",
         "PRODUTO 1"},
        {"devolucao de venda", [&] { return finalizar(1, TD::dfTrocaMercadoria, true).CodigoNFe; }, 2, "21", "PRODUTO 2"},
    };
    for (const Escritor &e : escritores) {
        SCOPED_TRACE(e.nome);
        const int nfe = e.escrever();
        ASSERT_GT(nfe, 0);
        const QVariantHash n{{"N", nfe}}, p{{"P", e.produto}};
        EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :P"), p), D(e.estoque)) << "the return's own move";
        EXPECT_EQ(texto(QStringLiteral("SELECT DESCRICAO FROM NFE_DETALHE WHERE FKNFE = :N"), n), QLatin1String(e.descricao));
        c().commit();
        // The second pass covers saving a note again, where a move made on each save would show.
        for (int vez = 0; vez < 2; ++vez) {
            nfe::TNotaNFe nota(*dados);
            nota.Abrir(nfe);
            // Confirms that the stock option is on for this note. Without this check an unchanged
            // stock could simply mean that the option was off.
            ASSERT_TRUE(nota.AtualizarEstoque());
            ASSERT_TRUE(nota.Gravar());
            c().commit();
            EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :P"), p), D(e.estoque)) << "save " << vez + 1;
        }
    }
    EXPECT_EQ(texto(QStringLiteral("SELECT N.TOTAL || '|' || D.TOTAL FROM NFE_MASTER N JOIN DEVOLUCA_COMPRA_M D ON D.FK_NFE = N.CODIGO "
                                   "WHERE D.CODIGO = 1")),
              QStringLiteral("28.20|28.20"))
        << "the note adds up to the amount returned";
}

} // namespace

// --- two terminals on one return ---

namespace {

// Runs `passo` on two terminals at once (each its own connection) and gives back what each one
// was told: empty for the one whose step went through.
std::pair<QString, QString> DoisTerminais(const teste::Banco &banco, const std::function<void(TDevolucaoController &)> &passo)
{
    // Each thread writes to its own element, and both are read after the joins, so no lock is
    // needed.
    QString erros[2];
    // Holds each terminal until both have opened their connections. Otherwise the faster one could
    // finish before the other had begun.
    std::latch largada(2);
    auto terminal = [&](int i) {
        TDados d;
        d.Conexao.open(banco.params());
        d.idEmpresa = 1;
        d.idUsuario = 7;
        TDevolucaoController ctl(d);
        largada.arrive_and_wait();
        try {
            passo(ctl);
        } catch (const std::exception &e) {
            erros[i] = QString::fromUtf8(e.what());
        }
    };
    // Both threads call the same `passo` at the same time, so anything it captures and changes
    // must allow that.
    std::thread a(terminal, 0), b(terminal, 1);
    a.join();
    b.join();
    return {erros[0], erros[1]};
}

// One of the two went through and the other was refused in Portuguese, without engine text.
void UmaVezSo(const std::pair<QString, QString> &r, const QString &refusaAntes, int rodada)
{
    const QString perdedor = r.first.isEmpty() ? r.second : r.first;
    EXPECT_TRUE(r.first.isEmpty() != r.second.isEmpty()) << "round " << rodada << ": [" << r.first.toStdString() << "] ["
                                                         << r.second.toStdString() << "]";
    // The loser may meet the winner's work while it is still running or after it is committed. The
    // first gives the text about another terminal, the second the ordinary refusal passed in as
    // `refusaAntes`.
    EXPECT_TRUE(perdedor.contains(QString::fromUtf8("Esta devolução já foi finalizada, cancelada ou alterada em outro terminal."))
                || perdedor.contains(refusaAntes))
        << perdedor.toStdString();
    for (const char *motor : {"deadlock", "lock", "conflict", "concurrent"})
        EXPECT_FALSE(perdedor.contains(QLatin1String(motor), Qt::CaseInsensitive)) << perdedor.toStdString();
}

} // namespace

TEST_F(Devolucao, DoisTerminaisFinalizamECancelamUmaVez)
{
    produto(1, "0");
    // 100 units for 1000.00 make every unit worth 10.00 and leave enough for ten rounds.
    venda(100, {{1001, 1, "100", "1000"}}, "0", 50);
    for (int rodada = 0; rodada < 10; ++rodada) {
        const int dev = 10 + rodada;
        devolucao(dev, 100, 50, {{1001, "1"}});
        UmaVezSo(DoisTerminais(banco, [&](TDevolucaoController &ctl) { ctl.FinalizarDevolucaoVenda(dev, TD::dfGeraCredito, false); }),
                 QStringLiteral("Somente devolucao ABERTA pode ser finalizada."), rodada);
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CLIENTE_CREDITO WHERE FK_DEVOLUCAO = :D"), {{"D", dev}}), 1) << rodada;
        // Stock starts at 0 and each round may add one unit. If both terminals had gone through,
        // the first round would already show 2.
        EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D(QByteArray::number(rodada + 1).constData()))
            << "stock back once, round " << rodada;
    }
    // Ten rounds of 10.00, each credited once.
    EXPECT_EQ(TDevolucaoController::SaldoCreditoCliente(*dados, 50), D("100"));
    for (int rodada = 0; rodada < 10; ++rodada) {
        const int dev = 10 + rodada;
        UmaVezSo(DoisTerminais(banco, [&](TDevolucaoController &ctl) { ctl.CancelarDevolucaoVenda(dev); }),
                 QStringLiteral("Devolucao ja esta CANCELADA."), rodada);
        // The ten finished returns are cancelled in turn, so stock falls from 10 to 9 in round 0
        // and reaches 0 in round 9.
        EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D(QByteArray::number(9 - rodada).constData()))
            << "stock taken out once, round " << rodada;
    }
    EXPECT_TRUE(TDevolucaoController::SaldoCreditoCliente(*dados, 50).isZero());
}

TEST_F(DevolucaoCompra, DoisTerminaisFinalizamUmaVez)
{
    // Raises the quantity bought well above the ten units returned, so that no round is refused
    // for lack of balance.
    c().execute(QStringLiteral("UPDATE COMPRA_ITENS SET QTD = 100 WHERE ID = 701"));
    c().commit();
    for (int rodada = 0; rodada < 10; ++rodada) {
        const int cod = 10 + rodada;
        dev(cod, 60, {{701, 1, "1", "10"}});
        UmaVezSo(DoisTerminais(banco, [&](TDevolucaoController &ctl) { ctl.FinalizarDevolucaoCompra(cod, false, false); }),
                 QStringLiteral("Somente devolucao ABERTA pode ser finalizada."), rodada);
        // Stock starts at 20 and loses one unit per round, so round 0 leaves 19.
        EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D(QByteArray::number(19 - rodada).constData()))
            << "stock out once, round " << rodada;
    }
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_DEVOLVIDA FROM COMPRA_ITENS WHERE ID = 701")), D("10"));
}

// Two different cash returns of one sale finished on two terminals at once: the cash paid covers
// only one of them, so exactly one goes through and the other is refused in Portuguese.
TEST_F(Devolucao, DuasDevolucoesDaMesmaVendaEmDoisTerminaisNaoPassamDoDinheiroPago)
{
    produto(1, "0");
    for (int rodada = 0; rodada < 5; ++rodada) {
        const int v = 200 + rodada;
        // Each round has its own sale and item code, such as sale 200 with item 2001, so cash
        // returned in one round does not count in the next. Two returns of 40.00 need 80.00 of the
        // 60.00 paid.
        venda(v, {{v * 10 + 1, 1, "10", "100"}}, "60", 50);
        devolucao(20 + 2 * rodada, v, 50, {{v * 10 + 1, "4"}});
        devolucao(21 + 2 * rodada, v, 50, {{v * 10 + 1, "4"}});
        // Hands each terminal a different return: in round 0 one gets 20 and the other 21. It is
        // atomic because both threads increment it at once.
        std::atomic<int> vez{0};
        const auto r = DoisTerminais(banco, [&](TDevolucaoController &ctl) {
            ctl.FinalizarDevolucaoVenda(20 + 2 * rodada + vez++, TD::dfDevolveDinheiro, false);
        });
        const QString perdedor = r.first.isEmpty() ? r.second : r.first;
        EXPECT_TRUE(r.first.isEmpty() != r.second.isEmpty()) << "round " << rodada << ": [" << r.first.toStdString() << "] ["
                                                             << r.second.toStdString() << "]";
        // The loser is refused either for the cash, if the other return is already committed, or
        // because the other is still being finished.
        EXPECT_TRUE(perdedor.contains(QStringLiteral("Valor devolvido maior que o valor pago em dinheiro"))
                    || perdedor.contains(QString::fromUtf8("Outra devolução desta venda está sendo finalizada em outro terminal.")))
            << perdedor.toStdString();
        // Adds up the finished returns of the sale. A sum of 80 would mean that both passed the
        // cash check against the same 60.00.
        EXPECT_EQ(dec(QStringLiteral("SELECT COALESCE(SUM(TOTAL), 0) FROM DEVOLUCAO_MASTER WHERE FK_VENDA = :V AND SITUACAO = 'F'"), {{"V", v}}),
                  D("40"))
            << "round " << rodada;
    }
}
