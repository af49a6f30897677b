// The sale order's rules over a migrated database: header and customer, totals with discount
// and surcharge, saving and moving on, the entry line's searches, the item checks and writing.

#include "tests/sales/pedido/ApoioPedido.h"

using db::Decimal;
using namespace pedido;
using namespace pedido_teste;

namespace {

// It adds nothing to BasePedido, but a separate suite name makes the test framework run
// SetUpTestSuite for these tests as a group of their own.
class PedidoVenda : public BasePedido {};

// --- header and customer ---

TEST_F(PedidoVenda, MesmoUsuarioContinuaOPedidoAbertoEOutroGanhaUmNovo)
{
    // No order is open yet, so VendaExiste creates one. Its header starts in status X with
    // customer 1, the default seller 3 that SetUp stored in the parameters, and cash account 1.
    pedido->VendaExiste();
    const int primeiro = pedido->Venda();
    ASSERT_GT(primeiro, 0);
    EXPECT_EQ(cab(QStringLiteral("TELA")).toString().trimmed(), QStringLiteral("TOLVEX"));
    EXPECT_EQ(cab(QStringLiteral("SITUACAO")).toString().trimmed(), QStringLiteral("X"));
    EXPECT_EQ(cab(QStringLiteral("ID_CLIENTE")).toInt(), 1);
    EXPECT_EQ(cab(QStringLiteral("FK_VENDEDOR")).toInt(), 3);
    EXPECT_EQ(cab(QStringLiteral("FK_CAIXA")).toInt(), 1);

    // A second object for the same user picks up the open order and does not create another. The
    // match is made through the database, since the two objects share no order state.
    TVendaPedido outraTela(*dados, *estoque);
    outraTela.VendaExiste();
    EXPECT_EQ(outraTela.Venda(), primeiro);

    // Both objects read the user from the shared dados, so changing it here is enough to act as
    // another operator, who must not be handed user 1's open order.
    dados->idUsuario = 2;
    TVendaPedido deOutro(*dados, *estoque);
    deOutro.VendaExiste();
    EXPECT_NE(deOutro.Venda(), primeiro);
}

TEST_F(PedidoVenda, VendedorDoUsuarioETipoPeloTerminal)
{
    // The seller tied to the user wins over the default seller of the parameters: SetUp stored 3
    // there, and the orders below must come out with 7.
    sql(QStringLiteral("UPDATE USUARIOS SET FK_VENDEDOR = 7 WHERE CODIGO = 1"));
    struct Caso {
        bool caixa;
        QVariant tipo;
    };
    // TIPO follows the terminal at the moment the order is created: V on a till, null elsewhere.
    // The flag is set directly in dados, so the terminal row plays no part in this test.
    for (const Caso &k : {Caso{true, QStringLiteral("V")}, Caso{false, QVariant()}}) {
        dados->TerminalCaixa = k.caixa;
        const int v = pedido->inserevenda();
        EXPECT_EQ(cab(QStringLiteral("FK_VENDEDOR"), v).toInt(), 7);
        EXPECT_EQ(cab(QStringLiteral("TIPO"), v).isNull(), k.tipo.isNull()) << k.caixa;
        if (!k.tipo.isNull())
            EXPECT_EQ(cab(QStringLiteral("TIPO"), v).toString(), k.tipo.toString());
    }
}

TEST_F(PedidoVenda, AbreVendaSoComOCodigoDaTela)
{
    const int v = pedido->inserevenda();
    // Changing the stored screen code makes the order belong to another screen. AbreVenda must
    // then return false and leave the object without an order, so Venda() stays 0 even though the
    // row exists.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET TELA = 'VUK' WHERE CODIGO = :C"), {{QStringLiteral("C"), v}});
    TVendaPedido outro(*dados, *estoque);
    EXPECT_FALSE(outro.AbreVenda(v));
    EXPECT_EQ(outro.Venda(), 0);
}

TEST_F(PedidoVenda, ClientePorParteDoNomeENomeVazioLimpaOEndereco)
{
    pedido->inserevenda();
    // A new order object is built after each change of this parameter, so the result does not
    // depend on when the object reads it. With N the name has to start with the text; with S the
    // text may stand anywhere, so JOSE MARIA is found as well. The lower case search text matches
    // upper case names.
    sql(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'N'"));
    TVendaPedido inicio(*dados, *estoque);
    EXPECT_EQ(inicio.ListarClientes(QStringLiteral("maria")).size(), 1u); // only MARIA DAS DORES starts with it
    sql(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'S'"));
    TVendaPedido parte(*dados, *estoque);
    EXPECT_EQ(parte.ListarClientes(QStringLiteral("maria")).size(), 2u);
    EXPECT_TRUE(parte.ListarClientes(QStringLiteral("O'BRIEN")).empty()); // the text is bound, not spliced

    const auto lista = pedido->ListarClientes(QStringLiteral("JOSE"));
    ASSERT_EQ(lista.size(), 1u);
    // Cab.Nome holds what the operator typed. SelecionaCliente replaces it with the customer's
    // full name, stores the code 3 and loads the address into Cab.Cliente.
    pedido->Cab.Nome = QStringLiteral("JOSE");
    pedido->SelecionaCliente(&lista.front());
    EXPECT_EQ(cab(QStringLiteral("ID_CLIENTE")).toInt(), 3);
    EXPECT_EQ(cab(QStringLiteral("NOME")).toString(), QStringLiteral("JOSE MARIA"));
    EXPECT_EQ(pedido->Cab.Cliente.Endereco, QStringLiteral("RUA 3"));

    // An empty name takes precedence over the customer passed in: the same call now stores
    // customer 0 and clears the address, so no old address stays on an order without a customer.
    pedido->Cab.Nome.clear();
    pedido->SelecionaCliente(&lista.front());
    EXPECT_EQ(cab(QStringLiteral("ID_CLIENTE")).toInt(), 0);
    EXPECT_TRUE(pedido->Cab.Cliente.Endereco.isEmpty());
    EXPECT_TRUE(pedido->Cab.Cliente.Cidade.isEmpty());
}

// --- totals, discount and surcharge ---

TEST_F(PedidoVenda, DescontoEAcrescimoNosCamposDosTotais)
{
    struct Caso {
        const char *nome;
        int orcamento;
        std::function<void(TVendaPedido &)> acao;
        const char *desconto, *percentual, *acrescimo, *total;
    };
    // Discount and surcharge push each other out on a normal order. In the first case the
    // surcharge of 5 is dropped by the 10 % discount: 200 - 20 = 180. A value is turned back into
    // a percentage, 15 / 200 = 7,5 %. With a quotation the discount stays, and 5 % is taken on the
    // subtotal of 200, not on 180: 200 - 20 + 10 = 190.
    const std::vector<Caso> casos = {
        {"10% de 200", 0, [](TVendaPedido &p) { p.AlterarAcrescimoValor(D("5")); p.AlterarDescontoPercentual(D("10")); }, "20", "10", "0", "180"},
        {"15,00 de 200", 0, [](TVendaPedido &p) { p.AlterarDescontoValor(D("15.00")); }, "15", "7.5", "0", "185"},
        {"acrescimo tira o desconto", 0, [](TVendaPedido &p) { p.AlterarDescontoValor(D("15")); p.AlterarAcrescimoPercentual(D("5")); }, "0", "0", "10", "210"},
        {"orcamento guarda o desconto", 9, [](TVendaPedido &p) { p.Cab.Desconto = D("20"); p.Cab.Percentual = D("10"); p.AlterarAcrescimoPercentual(D("5")); },
         "20", "10", "10", "190"},
    };
    for (const Caso &k : casos) {
        // No order is created in the database. The subtotal is put straight into Cab, so just the
        // arithmetic of the Alterar methods is under test.
        TVendaPedido p(*dados, *estoque);
        p.Cab.Subtotal = D("200.00");
        p.Cab.FkOrcamento = k.orcamento;
        k.acao(p);
        EXPECT_EQ(p.Cab.Desconto, D(k.desconto)) << k.nome;
        EXPECT_EQ(p.Cab.Percentual, D(k.percentual)) << k.nome;
        EXPECT_EQ(p.Cab.Acrescimo, D(k.acrescimo)) << k.nome;
        EXPECT_EQ(p.Cab.Total, D(k.total)) << k.nome;
    }
}

TEST_F(PedidoVenda, UltimoItemExcluidoZeraTudoMenosODescontoImportado)
{
    produto(10, "100.00", "50");
    for (int os : {0, 5}) {
        TVendaPedido p(*dados, *estoque);
        p.inserevenda();
        // FK_OS is written by SQL behind the object's back, so AbreVenda has to load the order
        // again before the object knows about it.
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET FK_OS = :OS WHERE CODIGO = :C"), {{QStringLiteral("OS"), os}, {QStringLiteral("C"), p.Venda()}});
        p.AbreVenda(p.Venda());
        const auto prod = p.PesquisaCodigo(QStringLiteral("10"), D("1"));
        ASSERT_TRUE(prod);
        const int item = p.InserirItem(*prod, D("2"), D("100.00"));
        EXPECT_EQ(saldo(10), D("48"));
        p.AlterarDescontoValor(D("20"));
        p.AlterarAcrescimoValor(D("0"));
        p.GravarCabecalho();
        // Removing the only item gives back its 2 units, from 48 to 50, and brings subtotal and
        // total to zero. The discount of 20 is cleared too, unless the order carries an FK_OS, in
        // which case it stays stored.
        p.ExcluirItem(item);
        EXPECT_EQ(saldo(10), D("50"));
        EXPECT_EQ(cabDec(QStringLiteral("SUBTOTAL"), p.Venda()), D("0"));
        EXPECT_EQ(cabDec(QStringLiteral("TOTAL"), p.Venda()), D("0"));
        EXPECT_EQ(cabDec(QStringLiteral("DESCONTO"), p.Venda()), os ? D("20") : D("0")) << os;
        // The order is moved out of status X so that the next round does not start with an open
        // order left by this one.
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'G' WHERE CODIGO = :C"), {{QStringLiteral("C"), p.Venda()}});
    }
}

TEST_F(PedidoVenda, FechamentoDesistidoDesfazORateioSemDescontarDuasVezes)
{
    // 83,77 with 10 %: the closing form's conclusion spreads 8,38 over the items (as its
    // RatearDesconto leaves them) and the operator backs out without finishing.
    produto(11, "27.90", "50");
    produto(12, "8.49", "50");
    for (int orcamento : {0, 7}) {
        TVendaPedido p(*dados, *estoque);
        p.inserevenda();
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET FKORCAMENTO = :O WHERE CODIGO = :C"), {{QStringLiteral("O"), orcamento}, {QStringLiteral("C"), p.Venda()}});
        p.AbreVenda(p.Venda());
        // The two items come to 2 x 27,90 = 55,80 and 3 x 8,49 = 25,47, together 81,27. The
        // discount of 8,13 entered below is 10 % of that, rounded.
        p.InserirItem(*p.PesquisaCodigo(QStringLiteral("11"), D("1")), D("2"), D("27.90"));
        p.InserirItem(*p.PesquisaCodigo(QStringLiteral("12"), D("1")), D("3"), D("8.49"));
        p.TotalizaVenda();
        p.AlterarDescontoValor(D("8.13"));
        p.GravarCabecalho();
        // This leaves the items as a spread discount would: 10 % of 55,80 is 5,58 and 10 % of
        // 25,47 is 2,55, which add up to 8,13. The item totals become 50,22 and 22,92.
        sql(QStringLiteral("UPDATE VENDAS_DETALHE SET VDESCONTO = IIF(ITEM = 1, 5.58, 2.55), TOTAL = VALOR_ITEM - IIF(ITEM = 1, 5.58, 2.55) "
                           "WHERE FKVENDA = :C"),
            {{QStringLiteral("C"), p.Venda()}});
        // Without a quotation the item discounts go back to zero and the subtotal returns to
        // 81,27, so the header discount gives 81,27 - 8,13 = 73,14. If the spread stayed, the 8,13
        // would be taken off a second time and the total would be 65,01. With a quotation the
        // items keep their discounts and their sum, 73,14, is the subtotal.
        p.FechamentoNaoFinalizado();
        if (orcamento == 0) {
            EXPECT_EQ(cabDec(QStringLiteral("SUBTOTAL"), p.Venda()), D("81.27"));
            EXPECT_EQ(cabDec(QStringLiteral("TOTAL"), p.Venda()), D("73.14"));
            EXPECT_EQ(valor(QStringLiteral("SELECT SUM(VDESCONTO) FROM VENDAS_DETALHE WHERE FKVENDA = :C"), {{QStringLiteral("C"), p.Venda()}})
                          .value<db::Decimal>()
                          .normalized(),
                      D("0"));
        } else {
            // Items that came from a quotation are left as they are.
            EXPECT_EQ(cabDec(QStringLiteral("SUBTOTAL"), p.Venda()), D("73.14")) << "orcamento";
        }
        // Closing this order off keeps it from being an open order in the second round.
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'G' WHERE CODIGO = :C"), {{QStringLiteral("C"), p.Venda()}});
    }
}

TEST_F(PedidoVenda, FinalizarSemClientePadraoERecusadoAntesDeGravar)
{
    produto(10, "100.00");
    pedido->inserevenda();
    pedido->InserirItem(*pedido->PesquisaCodigo(QStringLiteral("10"), D("1")), D("1"), D("100.00"));
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET CLIENTE_PADRAO = NULL"));
    // A new object is built after the default customer has been removed, and it opens the same
    // order that pedido holds.
    TVendaPedido p(*dados, *estoque);
    p.AbreVenda(pedido->Venda());
    // This edit exists only in memory. The stored NOME must still be empty after the refusal,
    // which shows that the default customer is checked before the header is written. The cab call
    // reads the right row because both objects are on the same order.
    p.Cab.Nome = QStringLiteral("NAO DEVE GRAVAR");
    EXPECT_FALSE(p.PrepararFinalizacao());
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|Vá em configurações e informe o código do cliente Consumidor Final!"));
    EXPECT_TRUE(cab(QStringLiteral("NOME")).toString().isEmpty());
}

TEST_F(PedidoVenda, FinalizarComOCodigoJaFinalizadoVaiParaOutroPedido)
{
    pedido->inserevenda();
    const int v = pedido->Venda();
    // The order is finished in the database while the object still holds it, as if another
    // instance of the program had done it.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = :C"), {{QStringLiteral("C"), v}});
    try {
        pedido->PrepararFinalizacao();
        FAIL() << "devia recusar";
    } catch (const EPedido &e) {
        EXPECT_TRUE(e.Texto.startsWith(QStringLiteral("Venda foi finalizada em outra instância do sistema!\r\n")));
    }
    // The refusal also moves the object: after the exception it is on another order, so whatever
    // the operator does next cannot touch the finished one.
    EXPECT_NE(pedido->Venda(), v);
}

TEST_F(PedidoVenda, GravarPedeItensEConfirmacaoEGravaG)
{
    pedido->inserevenda();
    // An order without items is refused before anything is saved, and its header keeps its status.
    EXPECT_FALSE(pedido->Gravar());
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|Digite os itens!"));
    produto(10, "10.00");
    pedido->InserirItem(*pedido->PesquisaCodigo(QStringLiteral("10"), D("1")), D("3"), D("10.00"));
    // Gravar asks for confirmation, and the test's dialogs answer yes from here on. The status G
    // must reach the item as well as the header, and the total is 3 x 10,00 = 30.
    dialogos->confirmar = true;
    EXPECT_TRUE(pedido->Gravar());
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Pronto|Venda Gravada com Sucesso!!"));
    EXPECT_EQ(cab(QStringLiteral("SITUACAO")).toString().trimmed(), QStringLiteral("G"));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM VENDAS_DETALHE WHERE FKVENDA = :V"), {{QStringLiteral("V"), pedido->Venda()}})
                  .toString()
                  .trimmed(),
              QStringLiteral("G"));
    EXPECT_EQ(cabDec(QStringLiteral("TOTAL")), D("30"));
}

TEST_F(PedidoVenda, ProximaVendaNaoMexeNaSituacaoDoPedidoSeguinte)
{
    const int outro = pedido->inserevenda();
    TVendaPedido pago(*dados, *estoque);
    const int atual = pago.inserevenda();
    // The current order is finished by SQL, which leaves the one created before it as the only
    // open order. ProximaVenda has to move there and leave its status at X, not carry over
    // anything from the finished one.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = :C"), {{QStringLiteral("C"), atual}});
    pago.ProximaVenda();
    EXPECT_EQ(pago.Venda(), outro);
    EXPECT_EQ(cab(QStringLiteral("SITUACAO"), outro).toString().trimmed(), QStringLiteral("X"));
    // Without another open order it opens a new one.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'G' WHERE CODIGO = :C"), {{QStringLiteral("C"), outro}});
    // Now both orders are out of status X, so there is nothing to go back to and a new header is
    // created, with a higher number than the earlier ones.
    pago.ProximaVenda();
    EXPECT_GT(pago.Venda(), atual);
    EXPECT_EQ(cab(QStringLiteral("SITUACAO"), pago.Venda()).toString().trimmed(), QStringLiteral("X"));
}

TEST_F(PedidoVenda, SairDeUmPedidoVazioApagaOCabecalho)
{
    pedido->inserevenda();
    // The number is kept before Sair, because the check needs the order that was left and not
    // whatever the object holds afterwards.
    const int v = pedido->Venda();
    pedido->Sair();
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER"), QStringLiteral("CODIGO = %1").arg(v)), 0);
}

// --- entry line and searches ---

TEST_F(PedidoVenda, LinhaDeEntrada)
{
    struct Caso {
        const char *linha, *busca;
        bool marca, lida;
        const char *qtd;
    };
    // TemMarca tells that there was an asterisk, QuantidadeLida that a number stood before it. In
    // "*123" and "x*1" the mark is there but no quantity can be read, and the text after it is
    // still the search. "2,5 * feijao" shows that a decimal comma is accepted and that blanks
    // around both parts are dropped.
    for (const Caso &k : {Caso{"3*7891234567895", "7891234567895", true, true, "3"}, Caso{" ARROZ ", "ARROZ", false, false, "0"},
                          Caso{"*123", "123", true, false, "0"}, Caso{"2,5 * feijao", "feijao", true, true, "2.5"}, Caso{"x*1", "1", true, false, "0"}}) {
        const TEntradaPedido e = LerEntrada(QString::fromUtf8(k.linha));
        EXPECT_EQ(e.Busca, QString::fromUtf8(k.busca)) << k.linha;
        EXPECT_EQ(e.TemMarca, k.marca) << k.linha;
        EXPECT_EQ(e.QuantidadeLida, k.lida) << k.linha;
        // The quantity is compared only when one was read, so the "0" in the other cases is not an
        // expected value.
        if (k.lida)
            EXPECT_EQ(e.Quantidade, D(k.qtd)) << k.linha;
    }
}

TEST_F(PedidoVenda, PesquisaPorCodigoSoComOTextoInteiro)
{
    // This product has no barcode, so it can be found only by its code. The cases below try a
    // longer text that begins with 123456 and the shorter 12345, and neither may find it.
    produto(123456, "5.00", "10", QStringLiteral("UN"));
    produto(20, "9.00", "10", QStringLiteral("UN"), QStringLiteral("1234567890128"));
    produto(21, "8.00", "10", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("REFERENCIA"), QStringLiteral("REF-21")}});
    pedido->inserevenda();
    struct Caso {
        const char *texto;
        int esperado;
    };
    // Another company's product and an inactive one are never found; a text that is one
    // product's barcode and another's reference takes the first in barcode order.
    produto(22, "7.00", "10", QStringLiteral("UN"), QStringLiteral("7890000000022"), QString(), {{QStringLiteral("EMPRESA"), 2}});
    produto(23, "7.00", "10", QStringLiteral("UN"), QStringLiteral("7890000000023"), QString(), {{QStringLiteral("ATIVO"), QStringLiteral("N")}});
    produto(24, "7.00", "10", QStringLiteral("UN"), QStringLiteral("5550001"));
    // Product 25 has 5550001 as its reference and 1111 as its barcode, while product 24 has
    // 5550001 as its barcode. 1111 sorts first, so 25 is the one expected.
    produto(25, "7.00", "10", QStringLiteral("UN"), QStringLiteral("1111"), QString(), {{QStringLiteral("REFERENCIA"), QStringLiteral("5550001")}});
    for (const Caso &k : {Caso{"1234567890128", 20}, Caso{"123456", 123456}, Caso{"1234560000001", 0}, Caso{"REF-21", 21}, Caso{"12345", 0},
                          Caso{"1' OR '1'='1", 0}, Caso{"7890000000022", 0}, Caso{"7890000000023", 0}, Caso{"5550001", 25}}) {
        const auto p = pedido->PesquisaCodigo(QString::fromUtf8(k.texto), D("1"));
        // An expected 0 means that the search must come back empty. The case with quotes is one of
        // these: it is compared as plain text and matches no product.
        EXPECT_EQ(p ? p->Codigo : 0, k.esperado) << k.texto;
    }
    // The quantity prefix has to be split off first, since PesquisaCodigo compares the whole text
    // it is given.
    const auto p = pedido->PesquisaCodigo(LerEntrada(QStringLiteral("3*1234567890128")).Busca, D("3"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Preco, D("9.00"));
}

TEST_F(PedidoVenda, PesquisaPorDescricao)
{
    produto(30, "4.00", "10", QStringLiteral("KG"), QString(), QString(), {{QStringLiteral("DESCRICAO"), QStringLiteral("ARROZ BRANCO")}});
    produto(31, "6.00", "10", QStringLiteral("KG"), QString(), QString(), {{QStringLiteral("DESCRICAO"), QStringLiteral("FEIJAO D'AGUA")}});
    pedido->inserevenda();
    // Part of the description in lower case is enough. The next search has an apostrophe in its
    // text, which must be matched as an ordinary character and not end the search early.
    EXPECT_EQ(pedido->PesquisaDescricao(QStringLiteral("arr"), D("1")).size(), 1u);
    const auto r = pedido->PesquisaDescricao(QStringLiteral("FEIJAO D'A"), D("1"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.front().Codigo, 31);
}

// --- item checks and writing ---

TEST_F(PedidoVenda, QuantidadeEPrecoDoItem)
{
    // The stock of 20000 is far above the largest quantity tried, so the limits tested here are
    // those of the item itself and not of the stock.
    produto(10, "1.00", "20000");
    pedido->inserevenda();
    const auto p = pedido->PesquisaCodigo(QStringLiteral("10"), D("1"));
    ASSERT_TRUE(p);
    struct Caso {
        const char *qtd, *preco;
        bool aceito;
        const char *aviso;
    };
    // A quantity must be above 0 and below 10000: 9999 is the largest whole number that passes.
    // The price must not be zero.
    for (const Caso &k : {Caso{"10000", "1.00", false, "Atenção|Produto está com a quantidade inválida"}, Caso{"0", "1.00", false, "Atenção|Produto está com a quantidade inválida"},
                          Caso{"1", "0", false, "Atenção|Produto está com o preço inválido"}, Caso{"9999", "1.00", true, ""}}) {
        // Clearing the list makes the last message belong to this case alone; for an accepted item
        // it has to stay empty.
        dialogos->textos.clear();
        EXPECT_EQ(pedido->LancaItem(&*p, QStringLiteral("10"), D(k.qtd), D(k.preco)), k.aceito) << k.qtd;
        EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8(k.aviso)) << k.qtd;
    }
    // Only the accepted case wrote anything: one item, 20000 - 9999 = 10001 left in stock and a
    // subtotal of 9999 x 1,00.
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE")), 1);
    EXPECT_EQ(saldo(10), D("10001"));
    EXPECT_EQ(cabDec(QStringLiteral("SUBTOTAL")), D("9999"));
}

TEST_F(PedidoVenda, DescontoMaximoEPromocao)
{
    const QDate hoje = QDate::currentDate();
    // The maximum discount of this product is 10 %. A price of 95,00 is 5 % off and passes; 85,00
    // is 15 % off and is refused.
    produto(10, "100.00", "10", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("DESCONTO"), V("10")}});
    // The promotion runs from yesterday to tomorrow, so it is in force on whatever day the test
    // runs. With discounts on promotions switched off below, the limit is the promotional price:
    // 90,00 passes though the normal price is 100,00, and 79,99 falls just under 80,00 and is
    // refused.
    produto(11, "100.00", "10", QStringLiteral("UN"), QString(), QString(),
            {{QStringLiteral("PRECO_PROMO_VAREJO"), V("80.00")}, {QStringLiteral("INICIO_PROMOCAO"), hoje.addDays(-1)}, {QStringLiteral("FIM_PROMOCAO"), hoje.addDays(1)}});
    sql(QStringLiteral("UPDATE EMPRESA SET DESCONTO_PROD_PROMO = 'N'"));
    pedido->inserevenda();
    struct Caso {
        int produto;
        const char *preco;
        bool aceito;
        const char *aviso;
    };
    for (const Caso &k : {Caso{10, "95.00", true, ""}, Caso{10, "85.00", false, "Atenção|Desconto máximo para este produto é de10%"},
                          Caso{11, "90.00", true, ""}, Caso{11, "79.99", false, "Atenção|Não é permitido descontos para produtos em promoção!"}}) {
        // Each case gets a new object on the same order, so nothing kept from the previous check
        // can influence the next. ValidaItem only judges the item; no case here goes on to write
        // one.
        TVendaPedido p(*dados, *estoque);
        p.AbreVenda(pedido->Venda());
        const auto prod = p.PesquisaCodigo(QString::number(k.produto), D("1"));
        ASSERT_TRUE(prod);
        dialogos->textos.clear();
        EXPECT_EQ(p.ValidaItem(*prod, D("1"), D(k.preco)), k.aceito) << k.produto << " " << k.preco;
        EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8(k.aviso)) << k.produto << " " << k.preco;
    }
    // The checks run whatever the data module's screen code says.
    dados->tela = QStringLiteral("CADPRODUTO");
    // The 15 % discount refused above is refused again under another screen code.
    EXPECT_FALSE(pedido->ValidaItem(*pedido->PesquisaCodigo(QStringLiteral("10"), D("1")), D("1"), D("85.00")));
}

TEST_F(PedidoVenda, EstoqueBloqueadoPoupaOServico)
{
    sql(QStringLiteral("UPDATE EMPRESA SET BLOQUEAR_ESTOQUE_NEGATIVO = 'S', CHECA_ESTOQUE_FISCAL = 'S'"));
    // A service has no stock to run out of: with a balance of 0 and negative stock blocked it is
    // still accepted.
    produto(40, "50.00", "0", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("SERVICO"), QStringLiteral("S")}});
    produto(41, "50.00", "1");
    produto(42, "50.00", "-2");
    pedido->inserevenda();
    const auto servico = pedido->PesquisaCodigo(QStringLiteral("40"), D("1"));
    ASSERT_TRUE(servico);
    EXPECT_TRUE(pedido->LancaItem(&*servico, QStringLiteral("40"), D("1"), D("50.00")));
    struct Caso {
        int produto;
        const char *erro;
    };
    // Both cases ask for 2 units. Product 41 has 1, which is too few; product 42 is already at -2
    // and gets a message of its own. These refusals arrive as EPedido, unlike the quantity and
    // price checks, which show a dialog and return false.
    for (const Caso &k : {Caso{41, "Estoque insuficiente!"}, Caso{42, "Estoque Negativo!"}}) {
        const auto p = pedido->PesquisaCodigo(QString::number(k.produto), D("2"));
        ASSERT_TRUE(p);
        try {
            pedido->LancaItem(&*p, QString::number(k.produto), D("2"), D("50.00"));
            // ADD_FAILURE lets the loop go on to the next product, where FAIL would leave the test
            // at once.
            ADD_FAILURE() << k.produto;
        } catch (const EPedido &e) {
            EXPECT_EQ(e.Texto, QString::fromUtf8(k.erro));
        }
    }
    // The one item is the service; the two refused products left no row.
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE")), 1);
}

TEST_F(PedidoVenda, ItemGravadoComEstoqueEFalhaNaoDeixaNada)
{
    produto(10, "2.50", "10", QStringLiteral("CX"), QStringLiteral("7891000000001"));
    pedido->inserevenda();
    const auto p = pedido->PesquisaCodigo(QStringLiteral("7891000000001"), D("3"));
    ASSERT_TRUE(p);
    // InserirItem returns the CODIGO of the new item row, which the query below uses to read back
    // just that row. The values expected are item number 1 and 3 x 2,50 = 7,5, with the unit and
    // barcode taken from the product.
    const int codigo = pedido->InserirItem(*p, D("3"), D("2.50"));
    db::Query q(c());
    q.exec(QStringLiteral("SELECT ITEM, QTD, PRECO, VALOR_ITEM, TOTAL, UNIDADE, COD_BARRA, SITUACAO FROM VENDAS_DETALHE WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 1);
    EXPECT_EQ(q.field(3).asDecimal().normalized(), D("7.5"));
    EXPECT_EQ(q.field(5).asString().trimmed(), QStringLiteral("CX"));
    EXPECT_EQ(q.field(6).asString().trimmed(), QStringLiteral("7891000000001"));
    q.close();
    c().commit();
    EXPECT_EQ(saldo(10), D("7"));
    EXPECT_EQ(cabDec(QStringLiteral("TOTAL")), D("7.5"));

    // The hook throws in the middle of the write, before stock is moved. Everything done up to
    // then has to be undone together: still one item, 7 in stock and a total of 7,5.
    pedido->AntesDeMoverEstoque = [](db::Transaction &) { throw std::runtime_error("disco cheio"); };
    try {
        pedido->InserirItem(*p, D("1"), D("2.50"));
        FAIL() << "devia falhar";
    } catch (const EPedido &e) {
        // The plain exception reaches the caller as an EPedido that begins with the original text
        // and ends with the advice to contact support.
        EXPECT_TRUE(e.Texto.startsWith(QStringLiteral("disco cheio")));
        EXPECT_TRUE(e.Texto.endsWith(QStringLiteral("\r\nEntre em contato com o suporte!")));
    }
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE")), 1);
    EXPECT_EQ(saldo(10), D("7"));
    EXPECT_EQ(cabDec(QStringLiteral("TOTAL")), D("7.5"));

    // Under the closing form the item goes in without moving stock.
    pedido->AntesDeMoverEstoque = nullptr;
    // The stock stays at 7 although the item is written. Its number is 2, so the failed attempt
    // above did not use one up.
    dados->tela = QStringLiteral("FPG");
    pedido->InserirItem(*p, D("1"), D("2.50"));
    EXPECT_EQ(saldo(10), D("7"));
    EXPECT_EQ(valor(QStringLiteral("SELECT MAX(ITEM) FROM VENDAS_DETALHE WHERE FKVENDA = :V"), {{QStringLiteral("V"), pedido->Venda()}}).toInt(), 2);
}

TEST_F(PedidoVenda, LancaItemGravaAntesSoOCabecalhoEditado)
{
    produto(10, "2.50", "10", QStringLiteral("UN"), QStringLiteral("7891000000001"));
    pedido->inserevenda();
    const auto p = pedido->PesquisaCodigo(QStringLiteral("7891000000001"), D("1"));
    ASSERT_TRUE(p);
    // Nothing edited on the screen: the stored header is not written over before the item.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET OBSERVACOES = 'GRAVADA POR OUTRA TELA' WHERE CODIGO = :C"), {{QStringLiteral("C"), pedido->Venda()}});
    // The note was changed directly in the table, so the object does not know about it. If
    // LancaItem wrote the whole header each time, the older text in Cab would replace it; only the
    // totals may change here.
    ASSERT_TRUE(pedido->LancaItem(&*p, QStringLiteral("7891000000001"), D("1"), D("2.50")));
    EXPECT_EQ(cab(QStringLiteral("OBSERVACOES")).toString(), QStringLiteral("GRAVADA POR OUTRA TELA"));
    EXPECT_EQ(cabDec(QStringLiteral("TOTAL")), D("2.5"));
    // An edit of the screen is saved before the next item, and the totals stay right after it.
    pedido->Cab.Observacoes = QStringLiteral("entregar a tarde");
    pedido->Cab.FkVendedor = 7;
    // These edits of Cab are saved together with the item, the note in upper case. Three units are
    // on the order by now, so the subtotal is 3 x 2,50 = 7,5: saving the header must not put an
    // older subtotal back.
    ASSERT_TRUE(pedido->LancaItem(&*p, QStringLiteral("7891000000001"), D("2"), D("2.50")));
    EXPECT_EQ(cab(QStringLiteral("OBSERVACOES")).toString(), QStringLiteral("ENTREGAR A TARDE"));
    EXPECT_EQ(cab(QStringLiteral("FK_VENDEDOR")).toInt(), 7);
    EXPECT_EQ(cabDec(QStringLiteral("SUBTOTAL")), D("7.5"));
    // A discount typed on the totals card after the items is saved with the next item.
    pedido->AlterarDescontoValor(D("1.50"));
    // The fourth unit brings the subtotal to 4 x 2,50 = 10,00, and the discount of 1,50 leaves
    // 8,5. The discount stays a fixed value when the subtotal grows.
    ASSERT_TRUE(pedido->LancaItem(&*p, QStringLiteral("7891000000001"), D("1"), D("2.50")));
    EXPECT_EQ(cabDec(QStringLiteral("DESCONTO")), D("1.5"));
    EXPECT_EQ(cabDec(QStringLiteral("TOTAL")), D("8.5"));
    EXPECT_EQ(pedido->Itens().size(), 3u);
    // Itens() lists the newest item first, which is the order the screen's grid shows as well.
    EXPECT_EQ(pedido->Itens().front().Item, 3);
}

} // namespace
