// The quotation record and its items: the discount spread to the cent, the discount typed as a
// percentage or in money, a zero subtotal, leaving a quotation without items, finishing as one
// transaction, the item price rules on the catalogue's price logic, and the barcode line's
// limits.
#include "tests/sales/quotes/ApoioOrcamento.h"

using namespace orcamento;
using orc_apoio::D;
using orc_apoio::inserir;

namespace {

// Adds nothing to the base fixture and exists to give these tests their own suite name.
class Orcamento : public orc_apoio::Base {};

// Builds the amounts from text, so an expected share such as 3.33 is compared as an exact decimal
// and not through a floating-point value.
std::vector<Decimal> ds(std::initializer_list<const char *> v)
{
    std::vector<Decimal> r;
    for (const char *s : v)
        r.push_back(D(s));
    return r;
}

} // namespace

TEST(RateioOrcamento, SpreadsToTheCentWithTheRestOnTheLargestItem)
{
    // In the first case 10.00 over three equal items gives 3.33 each, 9.99 in all, and the missing
    // cent goes to the last of the equally large items, hence 3.34 in third place. In the third
    // case the share of the 0.01 item is 0.0001, which becomes 0.00, and the large item carries
    // the full 1.00.
    struct Caso {
        std::vector<Decimal> totais;
        const char *desconto;
        std::vector<Decimal> esperado;
    } casos[] = {
        {ds({"10.00", "10.00", "10.00"}), "10.00", ds({"3.33", "3.33", "3.34"})},
        {ds({"100.00", "50.00", "50.00"}), "10.00", ds({"5.00", "2.50", "2.50"})},
        {ds({"0.01", "99.99"}), "1.00", ds({"0.00", "1.00"})},
        {ds({"10.00", "20.00"}), "0", ds({"0.00", "0.00"})},
        {ds({"0.00", "0.00"}), "5.00", ds({"0.00", "0.00"})},   // nothing to spread over
        {{}, "5.00", {}},
    };
    for (const Caso &c : casos) {
        const std::vector<Decimal> r = RatearDesconto(c.totais, D(c.desconto));
        // Must be fatal, because the loop below indexes both vectors with the same counter.
        ASSERT_EQ(r.size(), c.esperado.size());
        Decimal soma;
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i], c.esperado[i]) << "item " << i << " of a discount of " << c.desconto;
            soma += r[i];
        }
        Decimal subtotal;
        for (const Decimal &t : c.totais)
            subtotal += t;
        // A subtotal of zero has nothing to carry the discount, so the 5.00 of the fifth case
        // rightly sums to 0.00 and the check of the sum applies to positive subtotals alone.
        if (subtotal > Decimal())
            EXPECT_EQ(soma, D(c.desconto)) << "the shares add up to the discount";
    }
}

TEST(RateioOrcamento, DiscountByPercentAndByMoney)
{
    EXPECT_EQ(DescontoDoPercentual(D("250.00"), D("10")), D("25.00"));
    // 50.00 / 250.00 * 100 = 20.00. With a subtotal of zero the same division is impossible, and
    // the function answers 0 instead of failing.
    EXPECT_EQ(PercentualDoDesconto(D("250.00"), D("50.00")), D("20.00"));
    EXPECT_EQ(PercentualDoDesconto(D("0"), D("50.00")), D("0"));
}

TEST(LinhaCodigoBarras, QuantityStarCode)
{
    // The comma is the decimal mark and the dot groups thousands, so "1.000,5" reads as 1000.5.
    // Without a star, or with a quantity that is no number, the quantity is 1. A negative quantity
    // passes through the parser unchanged; it is AdicionarPorCodigoBarras that refuses it.
    struct Caso {
        const char *texto, *qtd, *codigo;
    } casos[] = {
        {"2,5*7891000100103", "2.5", "7891000100103"},
        {"3*7891000100103", "3", "7891000100103"},
        {" 7891000100103 ", "1", "7891000100103"},
        {"ABC*7891000100103", "1", "7891000100103"},
        {"-5*7891000100103", "-5", "7891000100103"},
        {"1.000,5*789", "1000.5", "789"},
    };
    for (const Caso &c : casos) {
        const TLinhaCodigoBarras l = LerLinhaCodigoBarras(QString::fromLatin1(c.texto));
        EXPECT_EQ(l.Qtd, D(c.qtd)) << c.texto;
        EXPECT_EQ(l.Codigo, QString::fromLatin1(c.codigo)) << c.texto;
    }
}

TEST_F(Orcamento, ANewQuotationIsOpenWithTheDefaultSalespersonAndTheGeneratorsCode)
{
    TOrcamento o(*dados);
    // Novo stores the row at once and returns its code, which is why the last check can already
    // read the salesperson back from the table.
    const int a = o.Novo();
    EXPECT_EQ(o.Cabecalho().Situacao, QStringLiteral("A"));
    EXPECT_EQ(o.Cabecalho().Vendedor, 5);
    TOrcamento p(*dados);
    // The first quotation is still open in another object, so the codes must differ even when two
    // are being created side by side.
    EXPECT_GT(p.Novo(), a);
    EXPECT_EQ(um(QStringLiteral("SELECT FKVENDEDOR FROM ORCAMENTO WHERE CODIGO = :C"), {{QStringLiteral("C"), a}}).toInt(), 5);
}

TEST_F(Orcamento, TheDiscountSpreadOnFinishingSumsExactlyAndTheStateIsF)
{
    // Three items of 10.00 and a header discount of 10.00. The items carry no discount yet;
    // Finalizar has to write it to them.
    const int codigo = orcamento({"10.00", "10.00", "10.00"}, "10.00");
    TOrcamento o(*dados);
    o.Abrir(codigo);
    o.Finalizar();
    EXPECT_EQ(situacao(codigo), QStringLiteral("F"));
    db::Query q(c());
    // The shares are read from the table and not from the object, ordered by item number because
    // the position of the 3.34 matters.
    q.exec(QStringLiteral("SELECT DESCONTO FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :C ORDER BY ITEM"), {{QStringLiteral("C"), codigo}});
    std::vector<Decimal> r;
    while (q.next())
        r.push_back(q.field(0).asDecimal());
    EXPECT_EQ(r, ds({"3.33", "3.33", "3.34"}));
    EXPECT_EQ(um(QStringLiteral("SELECT SUM(DESCONTO) FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :C"), {{QStringLiteral("C"), codigo}}).value<Decimal>(),
              D("10.00"));
    // Subtotal 30.00 less the discount of 10.00.
    EXPECT_EQ(um(QStringLiteral("SELECT TOTAL FROM ORCAMENTO WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).value<Decimal>(), D("20.00"));
}

TEST_F(Orcamento, TenPercentOf250AndFiftyReaisIsTwentyPercent)
{
    const int codigo = orcamento({"100.00", "150.00"});
    TOrcamento o(*dados);
    o.Abrir(codigo);
    o.AplicarPercentual(D("10"));
    EXPECT_EQ(o.Cabecalho().Desconto, D("25.00"));
    EXPECT_EQ(o.Cabecalho().Total, D("225.00"));
    // The money discount replaces the earlier percentage and does not add to it: the total becomes
    // 250.00 - 50.00 = 200.00, not 175.00. The percentage is worked out again from the money, so
    // the two fields always describe the same discount here.
    o.AplicarDesconto(D("50.00"));
    EXPECT_EQ(o.Cabecalho().Percentual, D("20.00"));
    EXPECT_EQ(o.Cabecalho().Total, D("200.00"));
    o.Gravar();
    EXPECT_EQ(situacao(codigo), QStringLiteral("A")) << "saving keeps the state and spreads the discount";
    EXPECT_EQ(um(QStringLiteral("SELECT SUM(DESCONTO) FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :C"), {{QStringLiteral("C"), codigo}}).value<Decimal>(),
              D("50.00"));
}

TEST_F(Orcamento, AZeroSubtotalFinishesWithoutDiscount)
{
    // The stored header starts with a discount of 5.00 that no item can carry. Finishing succeeds
    // and brings the header to 0 as well, so header and items still agree.
    const int codigo = orcamento({"0.00", "0.00"}, "5.00");
    TOrcamento o(*dados);
    o.Abrir(codigo);
    EXPECT_NO_THROW(o.Finalizar());
    EXPECT_EQ(situacao(codigo), QStringLiteral("F"));
    EXPECT_EQ(um(QStringLiteral("SELECT DESCONTO FROM ORCAMENTO WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).value<Decimal>(), D("0"));
    EXPECT_EQ(um(QStringLiteral("SELECT SUM(DESCONTO) FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :C"), {{QStringLiteral("C"), codigo}}).value<Decimal>(),
              D("0"));
}

TEST_F(Orcamento, FinishingRefusesWithoutItemsSalespersonOrCustomer)
{
    TOrcamento o(*dados);
    // A new quotation lacks both items and customer. The message names the items, so that check
    // comes first, and the customer is asked for once an item is stored.
    o.Novo();
    try {
        o.Finalizar();
        // FAIL records the failure and returns from the test, so reaching this line is not
        // mistaken for the expected exception.
        FAIL();
    } catch (const EOrcamento &e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Informe os Itens do Orçamento!"));
    }
    TItemOrcamento i = o.NovoItem(11);
    o.GravarItem(i);
    try {
        o.Finalizar();
        FAIL();
    } catch (const EOrcamento &e) {
        EXPECT_EQ(e.Titulo(), QStringLiteral("Falta preencher"));
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Informe o Cliente!"));
    }
    // The header is changed on a copy and handed back through DefinirCabecalho. A customer name is
    // filled in so that the salesperson of 0 is the gap under test, and saving alone already
    // refuses it.
    TCabecalhoOrcamento cab = o.Cabecalho();
    cab.Vendedor = 0;
    cab.NomeCliente = QStringLiteral("X");
    o.DefinirCabecalho(cab);
    EXPECT_THROW(o.Gravar(), EOrcamento);
}

TEST_F(Orcamento, AFailureWhileFinishingLeavesItOpenWithTheOldDiscounts)
{
    const int codigo = orcamento({"10.00", "10.00", "10.00"}, "10.00");
    TOrcamento o(*dados);
    o.Abrir(codigo);
    // The hook throws from inside Finalizar, standing for a lost connection before the commit. The
    // exception reaches the caller with its own type and is not turned into an EOrcamento.
    o.AntesDeConfirmar = [] { throw std::runtime_error("queda da rede"); };
    EXPECT_THROW(o.Finalizar(), std::runtime_error);
    // The object in memory must also stay open, or the screen would show a state that the database
    // does not have.
    EXPECT_EQ(o.Cabecalho().Situacao, QStringLiteral("A"));
    // A second object loads the row again, so this checks what was stored and not what the first
    // one remembers.
    TOrcamento outro(*dados);
    outro.Abrir(codigo);
    EXPECT_EQ(outro.Cabecalho().Situacao, QStringLiteral("A")) << "the state and the spread are one transaction";
    EXPECT_EQ(um(QStringLiteral("SELECT SUM(DESCONTO) FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :C"), {{QStringLiteral("C"), codigo}}).value<Decimal>(),
              D("0"));
}

TEST_F(Orcamento, LeavingANewQuotationWithoutItemsDeletesIt)
{
    TOrcamento o(*dados);
    const int vazio = o.Novo();
    // True means the quotation was empty and has been deleted; false means it has items and stays.
    EXPECT_TRUE(o.SairSemItens());
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO WHERE CODIGO = :C"), {{QStringLiteral("C"), vazio}}), 0);
    const int cheio = orcamento({"10.00"});
    TOrcamento p(*dados);
    p.Abrir(cheio);
    EXPECT_FALSE(p.SairSemItens());
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO WHERE CODIGO = :C"), {{QStringLiteral("C"), cheio}}), 1);
}

TEST_F(Orcamento, ItemNumbersAndSubtotalFollowInsertsAndDeletes)
{
    TOrcamento o(*dados);
    o.Novo();
    // Both items are created before either is stored and still end up as 1 and 2. GravarItem fills
    // in the item it is given, so Codigo can be used for deleting only after that call.
    TItemOrcamento a = o.NovoItem(10), b = o.NovoItem(11);
    o.GravarItem(a);
    o.GravarItem(b);
    EXPECT_EQ(a.Item, 1);
    EXPECT_EQ(b.Item, 2);
    // Product 10 costs 10.00 and product 11 costs 100.00.
    EXPECT_EQ(o.Cabecalho().Subtotal, D("110.00"));
    o.ExcluirItem(b.Codigo);
    TItemOrcamento c2 = o.NovoItem(12);
    o.GravarItem(c2);
    // With item 2 deleted the highest number left is 1, so the next one is 2.
    EXPECT_EQ(c2.Item, 2) << "the highest number is taken again";
    o.ExcluirItem(a.Codigo);
    o.ExcluirItem(c2.Codigo);
    EXPECT_EQ(o.Cabecalho().Subtotal, D("0"));
}

// Walks through the price sources from the variant to the customer's table. The steps build on
// each other, since each UPDATE stays in force for the checks after it, so their order matters.
TEST_F(Orcamento, PrecoDoItem)
{
    // A fixed day inside the promotion of 1 to 31 March, so the result does not depend on the day
    // of the run.
    const QDate hoje(2026, 3, 10);
    // variant price
    EXPECT_EQ(PrecoDoItem(*dados, 10, 70, D("1"), 0, hoje), D("12.50"));
    // promotion: retail 0 keeps the list price; wholesale inside the promotion from its quantity
    sql(QStringLiteral("UPDATE PRODUTO SET INICIO_PROMOCAO = '2026-03-01', FIM_PROMOCAO = '2026-03-31', PRECO_PROMO_VAREJO = 0, "
                       "PRECO_PROMO_ATACADO = 80, QTD_ATACADO = 10, PRECO_ATACADO = 90 WHERE CODIGO = 11"));
    EXPECT_EQ(PrecoDoItem(*dados, 11, 0, D("1"), 0, hoje), D("100.00"));
    // At the threshold of 10 the promotion's wholesale price of 80.00 applies, not the regular
    // wholesale price of 90.00.
    EXPECT_EQ(PrecoDoItem(*dados, 11, 0, D("10"), 0, hoje), D("80.00"));
    sql(QStringLiteral("UPDATE PRODUTO SET PRECO_PROMO_VAREJO = 95 WHERE CODIGO = 11"));
    EXPECT_EQ(PrecoDoItem(*dados, 11, 0, D("1"), 0, hoje), D("95.00"));
    // outside the promotion: the wholesale threshold
    EXPECT_EQ(PrecoDoItem(*dados, 11, 0, D("9.999"), 0, QDate(2026, 4, 1)), D("100.00"));
    EXPECT_EQ(PrecoDoItem(*dados, 11, 0, D("10"), 0, QDate(2026, 4, 1)), D("90.00"));
    EXPECT_EQ(PrecoDoItem(*dados, 11, 0, D("-1"), 0, QDate(2026, 4, 1)), D("100.00")) << "a quantity below 0 counts as 0";
    // the customer's table beats the promotion
    sql(QStringLiteral("UPDATE EMPRESA SET TABELA_PRECO = 'S' WHERE CODIGO = 1"));
    // The company row was changed directly in the table, so the open query is opened again to pick
    // up the new setting.
    dados->qryEmpresa.Abrir();
    inserir(c(), QStringLiteral("TABELA_PRECO"), {{"CODIGO", 4}, {"DESCRICAO", "VIP"}, {"FKEMPRESA", 1}, {"ATIVO", "S"}, {"MODO", "P"},
                                                  {"ACRESCIMO", D("-20")}});
    sql(QStringLiteral("UPDATE PESSOA SET TABELA_PRECO_PESSOA = 4 WHERE CODIGO = 3"));
    // Must come after the table and the customer are stored and before the next price is asked
    // for, so that nothing kept from the earlier calls is used.
    TPrecoVenda::Invalidar();
    // 20 percent off the list price of 100.00 gives 80.00. Taken off the promotional 95.00 it
    // would be 76.00, so the table starts from the list price.
    EXPECT_EQ(PrecoDoItem(*dados, 11, 0, D("1"), 3, hoje), D("80.00"));
    EXPECT_EQ(PrecoDoItem(*dados, 11, 0, D("1"), 2, hoje), D("95.00")) << "a customer without a table";
}

TEST_F(Orcamento, TheBarcodeLineKeepsTheGridsLimits)
{
    TOrcamento o(*dados);
    o.Novo();
    // 2.5 units at 10.00 make 25.00, and the item is stored straight away, as the subtotal shows.
    const TItemOrcamento i = o.AdicionarPorCodigoBarras(QStringLiteral("2,5*7891000100103"));
    EXPECT_EQ(i.Qtd, D("2.5"));
    EXPECT_EQ(i.Total, D("25.00"));
    EXPECT_EQ(o.Cabecalho().Subtotal, D("25.00"));
    // Zero and negative quantities share one message and a quantity that is too large has another.
    // The last two lines have a valid quantity, so it is the unknown code that is refused.
    struct Caso {
        const char *linha, *mensagem;
    } recusas[] = {
        {"-5*7891000100103", "Quantidade Inválida!"},
        {"0*7891000100103", "Quantidade Inválida!"},
        {"1000000*7891000100103", "Quantidade maior que o permitido!"},
        {"1*0000000000000", "Produto não encontrado!"},
        {"1*789100010", "Produto não encontrado!"},
    };
    for (const Caso &c : recusas) {
        try {
            o.AdicionarPorCodigoBarras(QString::fromUtf8(c.linha));
            // Not fatal, so the remaining lines are still tried after one is wrongly accepted.
            ADD_FAILURE() << c.linha << " was stored";
        } catch (const EOrcamento &e) {
            EXPECT_EQ(e.Mensagem(), QString::fromUtf8(c.mensagem)) << c.linha;
        }
    }
    // The one item is the line accepted at the start.
    EXPECT_EQ(o.Itens().size(), 1u) << "nothing refused was stored";
}

TEST_F(Orcamento, PriceUpTo999999)
{
    TOrcamento o(*dados);
    o.Novo();
    TItemOrcamento i = o.NovoItem(10);
    // The limit itself is allowed and one cent more is not. The same item object is used
    // throughout, so each step first puts the previous field back to a valid value and leaves one
    // reason for refusal.
    i.Preco = D("999999");
    EXPECT_NO_THROW(o.GravarItem(i));
    i.Preco = D("999999.01");
    try {
        o.GravarItem(i);
        FAIL();
    } catch (const EOrcamento &e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Valor maior que o permitido!"));
    }
    i.Preco = D("-1");
    EXPECT_THROW(o.GravarItem(i), EOrcamento);
    i.Preco = D("10");
    // The quantity has the same kind of inclusive limit: 99999 is stored, 100000 is refused.
    i.Qtd = D("99999");
    EXPECT_NO_THROW(o.GravarItem(i));
    i.Qtd = D("100000");
    EXPECT_THROW(o.GravarItem(i), EOrcamento);
    i.Qtd = D("1");
    // Blanks alone count as an empty description.
    i.Descricao = QStringLiteral("  ");
    try {
        o.GravarItem(i);
        FAIL();
    } catch (const EOrcamento &e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Informe a Descrição do Produto"));
    }
}

TEST_F(Orcamento, TheCustomerListAndTakingACustomerOver)
{
    TOrcamento o(*dados);
    o.Novo();
    auto l = o.ListarClientes(QStringLiteral("mar"));
    // Fatal because the code below reads l[0] and l[1]. The search text is lower case while the
    // names are upper case.
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].Razao, QStringLiteral("MARCOS TABELADO"));
    EXPECT_EQ(o.ListarClientes(QStringLiteral("DORES")).size(), 0u) << "begins with, unless the company searches by part";
    // The list follows the new setting at once, without the company query being opened again.
    sql(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'S' WHERE CODIGO = 1"));
    EXPECT_EQ(o.ListarClientes(QStringLiteral("DORES")).size(), 1u);
    EXPECT_EQ(o.ListarClientes(QStringLiteral("' OR 1=1 --")).size(), 0u);
    // The customer is passed as a pointer into the list, so l must still exist at this call. A
    // null pointer takes the customer off again and clears the fields that were filled from the
    // record, such as the city.
    o.TomarCliente(&l[1]);
    EXPECT_EQ(o.Cabecalho().Cliente, 2);
    EXPECT_EQ(o.Cabecalho().Cidade, QStringLiteral("LAGES"));
    EXPECT_EQ(o.Cabecalho().Celular, QStringLiteral("49999998888"));
    o.TomarCliente(nullptr);
    EXPECT_EQ(o.Cabecalho().Cliente, 0);
    EXPECT_TRUE(o.Cabecalho().Cidade.isEmpty());
}
