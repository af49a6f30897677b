// The pre-sale order: numbering, prices, the entry line, the discount spread over the items,
// finishing and cancelling in one transaction, two counters at once, the order list, the print
// settings file and the 72 mm print.
#include "presale/ImpressaoTolvisa.h"
#include "presale/ListaTolvisa.h"
#include "presale/PedidoTolvisa.h"
#include "base/dialogo/Autorizacao.h"
#include "tests/core/cash/Apoio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <set>
#include <thread>

using apoio::D;
using apoio::inserir;
using namespace presale;

namespace {

// Gives each test two customers, a seller, the company's defaults and four products with two
// variants. The prices are chosen for the sums in the tests, so changing one here changes expected
// totals further down.
class Tolvisa : public apoio::Fixture {
protected:
    void SetUp() override
    {
        // The base set-up goes first, as the lines below already use dados and the connection.
        apoio::Fixture::SetUp();
        // 0 means that nobody is logged in; the test of the rights starts from this.
        dados->idUsuario = 0;
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 1}, {"RAZAO", "CONSUMIDOR"}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 2}, {"RAZAO", "MARIA DAS DORES"}, {"MUNICIPIO", "LAGES"}, {"UF", "SC"}});
        inserir(c(), QStringLiteral("VENDEDORES"), {{"CODIGO", 5}, {"NOME", "JOAO"}});
        // Novo() takes customer 1 and seller 5 from this row.
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"CLIENTE_PADRAO", 1}, {"VENDEDOR_PADRAO", 5}});
        // Two of product 10 and one of product 11 add up to exactly 100.00, which the discount
        // test needs.
        produto(10, "CAMISETA", "33.33");
        produto(11, "BERMUDA", "33.34");
        produto(12, "MEIA", "10.00");
        produto(13, "SEM PRECO", "0");
        // Product 13 costs 0 while its variant 70 costs 19.90; the refusal test depends on this
        // difference.
        inserir(c(), QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 70}, {"FK_PRODUTO", 13}, {"PRECO", D("19.90")}});
        inserir(c(), QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 71}, {"FK_PRODUTO", 12}, {"PRECO", D("12.50")}});
        c().commit();
    }
    void produto(int codigo, const char *descricao, const char *preco)
    {
        inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", codigo}, {"EMPRESA", 1}, {"DESCRICAO", descricao}, {"UNIDADE", "UN"},
                                                 {"PR_VENDA", D(preco)}, {"ATIVO", "S"}});
    }
    // Stores a new line and returns it with the code GravarItem gave it. Storing the returned item
    // again therefore changes that row and adds no second one.
    TItemTolvisa item(TPedidoTolvisa &p, int produto, int grade = 0)
    {
        TItemTolvisa i = p.NovoItem(produto, grade);
        p.GravarItem(i);
        return i;
    }
    // Joins the different states of the order's items into one text. A single letter means that
    // all items share that state; a mixture would give something like "F,X".
    QString situacaoItens(int pedido)
    {
        db::Query q(c());
        q.exec(QStringLiteral("SELECT LIST(DISTINCT SITUACAO) FROM TOLVISA_DETALHE WHERE FK_TOLVISA = :T"), {{QStringLiteral("T"), pedido}});
        return q.next() ? q.field(0).asString().trimmed() : QString();
    }
};

} // namespace

TEST_F(Tolvisa, ANewOrderTakesTheGeneratorsNumberAndTheCompanysDefaults)
{
    TPedidoTolvisa p(*dados);
    const int a = p.Novo();
    EXPECT_EQ(p.Cabecalho().Cliente, 1);
    EXPECT_EQ(p.Cabecalho().Vendedor, 5);
    EXPECT_EQ(p.Cabecalho().Situacao, QStringLiteral("X"));
    TPedidoTolvisa q(*dados);
    // The number is the next one only because nothing else draws from the generator in between.
    // Both headers are stored by Novo() itself, before any item exists.
    EXPECT_EQ(q.Novo(), a + 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM TOLVISA_MASTER WHERE SITUACAO = 'X' AND TOTAL = 0")), 2)
        << "an order opened and left at once stays open with zero totals";
}

TEST_F(Tolvisa, PricesComeFromTheVariantOrTheProductAndAProductWithoutPriceIsRefused)
{
    TPedidoTolvisa p(*dados);
    p.Novo();
    EXPECT_EQ(p.NovoItem(12).Preco, D("10.00"));
    EXPECT_EQ(p.NovoItem(12, 71).Preco, D("12.50")) << "the variant's own price";
    EXPECT_EQ(p.NovoItem(12, 71).FkGrade, 71);
    try {
        p.NovoItem(13, 70);
        FAIL() << "a product priced 0 is refused even with a priced variant";
    } catch (const ETolvisa &e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Produto está com o preço inválido"));
    }
}

// These methods are static and work on the item alone, with neither order nor database. Each one
// recalculates the other fields from the field just left, so the calls must follow the order in
// which the fields are filled.
TEST_F(Tolvisa, TheEntryLineKeepsTheItemsArithmetic)
{
    TItemTolvisa i;
    i.Preco = D("7.50");
    i.Qtd = D("3.000");
    TPedidoTolvisa::AoSairQuantidade(i);
    EXPECT_EQ(i.ValorItem, D("22.50"));
    // 10 % of 22.50 is 2.25, which leaves 20.25.
    i.PVDesconto = D("10");
    TPedidoTolvisa::AoSairDescontoPercentual(i);
    EXPECT_EQ(i.VDesconto, D("2.25"));
    EXPECT_EQ(i.Total, D("20.25"));
    // The other way round: 4.50 of 22.50 is 20 %, which replaces the 10 entered before, and 18.00
    // is left.
    i.VDesconto = D("4.50");
    TPedidoTolvisa::AoSairDescontoValor(i);
    EXPECT_EQ(i.PVDesconto, D("20.00"));
    EXPECT_EQ(i.Total, D("18.00"));
    // the discount window: 10 % of 250,00 is 25,00; 30,00 of 250,00 is 12,00 %
    EXPECT_EQ(TPedidoTolvisa::PercentualDoDesconto(D("250.00"), D("30.00")), D("12.00"));
    EXPECT_EQ(TPedidoTolvisa::PercentualDoDesconto(D("250.00"), D("25.00")), D("10.00"));
}

// The order discount goes over the items by one percentage; the last item takes the rounding.
TEST_F(Tolvisa, AnOrderDiscountIsSpreadOverTheItemsAndTheLastTakesTheRest)
{
    // The member p is the percentage expected on each item; it also labels the failure messages.
    struct Caso { std::vector<int> produtos; const char *desconto, *p; std::vector<const char *> descontos; const char *total; };
    // First case: 10 % of 33.33, 33.33 and 33.34 rounds to 3.33 three times, or 9.99, so the last
    // item takes 10.00 - 6.66 = 3.34. Second case: 10.00 of 30.00 is 33.33 %, again 3.33 each, and
    // the last takes 3.34. Without this the item discounts would not add up to the order's.
    const Caso casos[] = {{{10, 10, 11}, "10.00", "10.00", {"3.33", "3.33", "3.34"}, "90.00"},
                          {{12, 12, 12}, "10.00", "33.33", {"3.33", "3.33", "3.34"}, "20.00"}};
    for (const Caso &k : casos) {
        TPedidoTolvisa p(*dados);
        p.Novo();
        for (int prod : k.produtos)
            item(p, prod);
        p.AplicarDesconto(D(k.desconto));
        // Must stop the test on a mismatch, as the loop indexes both lists.
        ASSERT_EQ(p.Itens().size(), k.descontos.size());
        for (size_t n = 0; n < k.descontos.size(); ++n) {
            EXPECT_EQ(p.Itens()[n].VDesconto, D(k.descontos[n])) << k.p << " item " << n;
            // The last item shows the common percentage too, although its amount carries the extra
            // cent.
            EXPECT_EQ(p.Itens()[n].PVDesconto, D(k.p));
        }
        EXPECT_EQ(p.Cabecalho().Desconto, D(k.desconto));
        EXPECT_EQ(p.Cabecalho().Total, D(k.total));
        // Read back from the table, so the stored header is checked and not just the one in
        // memory.
        EXPECT_EQ(um(QStringLiteral("SELECT TOTAL FROM TOLVISA_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), p.Cabecalho().Codigo}})
                      .value<db::Decimal>(),
                  D(k.total));
    }
    TPedidoTolvisa p(*dados);
    p.Novo();
    item(p, 12);
    EXPECT_THROW(p.AplicarDesconto(D("10.01")), ETolvisa) << "no discount above the order's value";
    // The refused discount, one cent above the value, has changed nothing.
    EXPECT_EQ(p.Cabecalho().Total, D("10.00"));
}

TEST_F(Tolvisa, FinishingMarksOrderAndItemsAndKeepsTheTotals)
{
    TPedidoTolvisa vazio(*dados);
    vazio.Novo();
    try {
        vazio.Finalizar();
        FAIL();
    } catch (const ETolvisa &e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Pedido sem itens."));
    }
    // The refusal leaves the empty order open in the table as well.
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM TOLVISA_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), vazio.Cabecalho().Codigo}})
                  .toString(),
              QStringLiteral("X"));

    TPedidoTolvisa p(*dados);
    const int n = p.Novo();
    // Stored once with quantity 1, then changed and stored again below. Had the second store added
    // a row, the subtotal would be 33.33 too high.
    TItemTolvisa i = item(p, 10);
    i.Qtd = D("2.000");
    TPedidoTolvisa::AoSairQuantidade(i);
    // 2 x 33.33 = 66.66, less 1.66 gives 65.00 for this item.
    i.VDesconto = D("1.66");
    TPedidoTolvisa::AoSairDescontoValor(i);
    p.GravarItem(i);
    item(p, 12);
    p.DefinirCliente(2);
    p.Finalizar();
    EXPECT_EQ(situacaoItens(n), QStringLiteral("F"));
    db::Query q(c());
    q.exec(QStringLiteral("SELECT SITUACAO, SUBTOTAL, DESCONTO, TOTAL, ID_CLIENTE FROM TOLVISA_MASTER WHERE CODIGO = :C"),
           {{QStringLiteral("C"), n}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asString(), QStringLiteral("F"));
    // 66.66 + 10.00, before the discount; less 1.66 the total is 75.00.
    EXPECT_EQ(q.field(1).asDecimal(), D("76.66"));
    EXPECT_EQ(q.field(2).asDecimal(), D("1.66"));
    EXPECT_EQ(q.field(3).asDecimal(), q.field(1).asDecimal() - q.field(2).asDecimal());
    EXPECT_EQ(q.field(4).asInt(), 2);
    q.close();

    TPedidoTolvisa x(*dados);
    const int m = x.Novo();
    item(x, 12);
    // Cancelling keeps the item rows and marks them C; it does not delete them.
    x.Cancelar();
    EXPECT_EQ(situacaoItens(m), QStringLiteral("C"));
}

// A failure inside a change's transaction (after its writes, before the commit) rolls the whole
// change back: the stored order and the one in memory are as before, and the change can be made
// again. An item whose store failed is stored as new the second time, not as a rolled-back row.
TEST_F(Tolvisa, AFailureInsideAChangeLeavesTheOrderAsItWasAndTheChangeCanBeMadeAgain)
{
    // Set as AntesDeConfirmar, it acts as a connection lost at the last moment before the commit.
    const auto falha = [] { throw db::Error(db::ErrorKind::ConnectionLost, QStringLiteral("conexão perdida")); };
    // Puts the header and all item rows into one text, so a single comparison shows a change in
    // any of these columns. Sorting by CODIGO keeps the text the same from one call to the next.
    const auto gravado = [&](int n) {
        QStringList linhas;
        db::Query q(c());
        q.exec(QStringLiteral("SELECT SITUACAO, SUBTOTAL, DESCONTO, TOTAL FROM TOLVISA_MASTER WHERE CODIGO = :T"), {{QStringLiteral("T"), n}});
        while (q.next())
            linhas << QStringLiteral("%1 %2 %3 %4").arg(q.field(0).asString(), q.field(1).asString(), q.field(2).asString(), q.field(3).asString());
        q.exec(QStringLiteral("SELECT CODIGO, SITUACAO, VALOR_ITEM, VDESCONTO, TOTAL FROM TOLVISA_DETALHE WHERE FK_TOLVISA = :T ORDER BY CODIGO"),
               {{QStringLiteral("T"), n}});
        while (q.next())
            linhas << QStringLiteral("%1 %2 %3 %4 %5").arg(q.field(0).asString(), q.field(1).asString(), q.field(2).asString(),
                                                           q.field(3).asString(), q.field(4).asString());
        return linhas.join(u'|');
    };

    TPedidoTolvisa p(*dados);
    const int n = p.Novo();
    item(p, 10);

    TItemTolvisa i = p.NovoItem(12);
    p.AntesDeConfirmar = falha;
    EXPECT_THROW(p.GravarItem(i), db::Error);
    EXPECT_EQ(i.Codigo, 0) << "the item keeps no code of a rolled-back row";
    EXPECT_EQ(p.Itens().size(), 1u);
    EXPECT_EQ(p.Cabecalho().Subtotal, D("33.33"));
    p.AntesDeConfirmar = nullptr;
    // The same object is stored again. Its code is 0, so it goes in as a new row; with the
    // rolled-back code it would be looked for as an existing row and refused, like the deleted
    // item below.
    p.GravarItem(i);
    EXPECT_GT(i.Codigo, 0);
    // The item of product 10 and this one; the failed attempt has left no row.
    EXPECT_EQ(um(QStringLiteral("SELECT COUNT(*) FROM TOLVISA_DETALHE WHERE FK_TOLVISA = :T"), {{QStringLiteral("T"), n}}).toInt(), 2);

    // an item gone from the database (deleted elsewhere) is not taken as stored
    c().execute(QStringLiteral("DELETE FROM TOLVISA_DETALHE WHERE CODIGO = :C"), {{QStringLiteral("C"), i.Codigo}});
    c().commit();
    // A copy is changed, so i keeps its values.
    TItemTolvisa sumido = i;
    sumido.Qtd = D("3.000");
    EXPECT_THROW(p.GravarItem(sumido), ETolvisa);
    // Still 33.33 + 10.00: the refused change to quantity 3 has not reached the totals in memory.
    EXPECT_EQ(p.Cabecalho().Subtotal, D("43.33"));
    // Memory still holds the deleted item. Abrir reads the order again from the tables, and the
    // new item then brings the subtotal back to 43.33.
    p.Abrir(n);
    i = p.NovoItem(12);
    p.GravarItem(i);
    p.AplicarDesconto(D("4.33"));

    const QString antes = gravado(n);
    // A copy, not a reference, so that it keeps the values from before the failed attempt.
    const TCabecalhoTolvisa cab = p.Cabecalho();
    p.AntesDeConfirmar = falha;
    try {
        p.Finalizar();
        FAIL() << "the failure is passed on";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("conexão perdida"));
    }
    EXPECT_EQ(gravado(n), antes) << "neither the header nor any item half-written";
    EXPECT_EQ(p.Cabecalho().Situacao, QStringLiteral("X"));
    EXPECT_EQ(p.Cabecalho().Total, cab.Total);
    // The items in memory must go back to open along with the header; otherwise the object and the
    // tables would disagree.
    for (const TItemTolvisa &x : p.Itens())
        EXPECT_EQ(x.Situacao, QStringLiteral("X"));

    p.AntesDeConfirmar = nullptr;
    p.Finalizar();
    EXPECT_EQ(situacaoItens(n), QStringLiteral("F"));
    // 43.33 - 4.33 = 39.00: the failed attempt has not altered the amounts of the second one.
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO || ' ' || SUBTOTAL || ' ' || DESCONTO || ' ' || TOTAL FROM TOLVISA_MASTER WHERE CODIGO = :T"),
                 {{QStringLiteral("T"), n}})
                  .toString(),
              QStringLiteral("F 43.33 4.33 39.00"));
}

// Two counters on the server create orders at the same time: every one is stored, none twice.
TEST(TolvisaServidor, TwoCountersCreatingOrdersAtOnceLoseNone)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "no Firebird server for this run";
    teste::Banco banco = teste::BancoServidor(QStringLiteral("tolvisa"), true);
    {
        // The block ends the set-up connection before the two threads open theirs.
        auto c = banco.conectar();
        apoio::inserir(*c, QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"RAZAO", "LOJA"}});
        c->commit();
    }
    // Both threads may count a failure, hence the atomic. Each has its own list of numbers, so the
    // lists need no lock until the joins.
    std::atomic<int> falhas{0};
    std::vector<int> numeros[2];
    auto balcao = [&](int k) {
        // Each counter has its own TDados and its own connection, as two separate terminals would.
        TDados d;
        d.Conexao.open(banco.params());
        d.idEmpresa = 1;
        for (int i = 0; i < 20; ++i) {
            try {
                TPedidoTolvisa p(d);
                numeros[k].push_back(p.Novo());
            } catch (...) {
                // An exception leaving a thread's function would end the whole program, so it is
                // counted here and checked after the joins.
                ++falhas;
            }
        }
    };
    std::thread a(balcao, 0), b(balcao, 1);
    a.join();
    b.join();
    EXPECT_EQ(falhas.load(), 0);
    std::set<int> todos(numeros[0].begin(), numeros[0].end());
    todos.insert(numeros[1].begin(), numeros[1].end());
    // The set drops duplicates: 2 x 20 orders give 40 different numbers only if none was handed
    // out twice. The row count below then shows that each was really stored.
    EXPECT_EQ(todos.size(), 40u);
    auto c = banco.conectar();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM TOLVISA_MASTER")).toInt(), 40);
}

TEST_F(Tolvisa, TheListSearchesByColumnWithParametersAndDeletesOnlyOpenOrCancelledOrders)
{
    // 120 begins with 12, so a search by prefix would show itself in the first query.
    for (int codigo : {12, 120}) {
        inserir(c(), QStringLiteral("TOLVISA_MASTER"), {{"CODIGO", codigo}, {"FKEMPRESA", 1}, {"ID_CLIENTE", 2}, {"SITUACAO", "F"},
                                                        {"DATA_EMISSAO", QDate(2026, 12, 1)}, {"TOTAL", D("5.00")}});
        inserir(c(), QStringLiteral("TOLVISA_DETALHE"), {{"FK_TOLVISA", codigo}, {"ITEM", 1}, {"ID_PRODUTO", 12}, {"SITUACAO", "F"}});
    }
    // No customer 99 exists; an inner join to the customers would drop this order from the list.
    inserir(c(), QStringLiteral("TOLVISA_MASTER"), {{"CODIGO", 13}, {"FKEMPRESA", 1}, {"ID_CLIENTE", 99}, {"SITUACAO", "C"},
                                                    {"DATA_EMISSAO", QDate(2026, 11, 1)}});
    inserir(c(), QStringLiteral("TOLVISA_DETALHE"), {{"FK_TOLVISA", 13}, {"ITEM", 1}, {"ID_PRODUTO", 12}, {"SITUACAO", "C"}});
    c().commit();

    TFiltroTolvisa f;
    f.Empresa = 1;
    f.Texto = QStringLiteral("12");
    auto r = ConsultarTolvisas(c(), f);
    ASSERT_EQ(r.size(), 1u) << "12 finds 12, not 120";
    EXPECT_EQ(r[0].Status, QStringLiteral("FINALIZADA"));
    f.Texto.clear();
    r = ConsultarTolvisas(c(), f);
    ASSERT_EQ(r.size(), 3u);
    // The order goes by code downwards and not by date: 13, issued in November, stands before 12,
    // issued in December.
    EXPECT_EQ(r[0].Codigo, 120) << "newest first";
    EXPECT_EQ(r[1].Codigo, 13);
    EXPECT_TRUE(r[1].Cliente.isEmpty()) << "an order whose customer is gone is still listed";
    // Column 1 searches the customer's name. "MAR" finds MARIA DAS DORES, the customer of orders
    // 12 and 120.
    f.Coluna = 1;
    f.Texto = QStringLiteral("MAR");
    EXPECT_EQ(ConsultarTolvisas(c(), f).size(), 2u);
    f.Texto = QStringLiteral("MAR' OR 1=1 --");
    EXPECT_TRUE(ConsultarTolvisas(c(), f).empty()) << "a typed text is a parameter, never statement text";
    // Column 3 goes by the two dates. Texto still holds the odd text from above, and the two
    // orders found show that it plays no part here.
    f.Coluna = 3;
    f.DataInicial = QStringLiteral("01/12/2026");
    f.DataFinal = QStringLiteral("31/12/2026");
    EXPECT_EQ(ConsultarTolvisas(c(), f).size(), 2u);
    // A date that does not exist must raise an error; an empty list would look like a period
    // without orders.
    f.DataFinal = QStringLiteral("32/12/2026");
    EXPECT_THROW(ConsultarTolvisas(c(), f), std::runtime_error);
    // Clears column, text and dates together, so the company has to be set again.
    f = {};
    f.Empresa = 1;
    f.Aba = TAbaTolvisa::Cancelada;
    EXPECT_EQ(ConsultarTolvisas(c(), f).size(), 1u);

    EXPECT_FALSE(PodeAlterar(QStringLiteral("F")));
    EXPECT_TRUE(PodeAlterar(QStringLiteral("X")));
    // The last argument says whether the user has the right. It does not help with a finished
    // order, and without it even the cancelled order 13 stays.
    EXPECT_THROW(ExcluirTolvisa(c(), 12, true), std::runtime_error) << "a finished order stays";
    EXPECT_THROW(ExcluirTolvisa(c(), 13, false), std::runtime_error) << "not without the right";
    ExcluirTolvisa(c(), 13, true);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM TOLVISA_DETALHE WHERE FK_TOLVISA = 13")), 0) << "its items go with it";
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM TOLVISA_MASTER WHERE CODIGO = 13")), 0);
}

TEST_F(Tolvisa, PrintSettingsKeepTheirDefaultsAndTheirKeysWithSpaces)
{
    // Nothing has been written to the folder yet, so these are the defaults for a missing file.
    const TConfigImpTolvisa padrao = LerConfigImpTolvisa(pasta);
    EXPECT_TRUE(padrao.Impressora.isEmpty());
    EXPECT_FALSE(padrao.Preview || padrao.Pergunta || padrao.PerguntaTipo);
    EXPECT_EQ(padrao.Tipo, 0);
    // From here on c is the settings object and hides the fixture's connection function c() until
    // the end of the test.
    TConfigImpTolvisa c;
    c.Impressora = QStringLiteral("EPSON TM-T20");
    c.Preview = true;
    c.Tipo = 1;
    c.PerguntaTipo = true;
    GravarConfigImpTolvisa(pasta, c);
    QFile f(ArquivoConfigTolvisa(pasta));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Looks at the raw file, because a key written with its spaces escaped could still be read
    // back correctly by the same code.
    EXPECT_TRUE(f.readAll().contains("Pergunta Tipo de Impressao=1"));
    const TConfigImpTolvisa lido = LerConfigImpTolvisa(pasta);
    EXPECT_EQ(lido.Impressora, c.Impressora);
    EXPECT_TRUE(lido.Preview);
    EXPECT_FALSE(lido.Pergunta);
    EXPECT_EQ(lido.Tipo, 1);
    EXPECT_TRUE(lido.PerguntaTipo);
}

TEST_F(Tolvisa, TheRollPrintShowsTheOrderAsTheGoldenText)
{
    QDir(pasta).mkpath(QStringLiteral("Relatorio"));
    // The layout is expected in the Relatorio folder under Sispath, so it is copied there before
    // printing.
    QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/RelTolvisa72mm.xml"), pasta + QStringLiteral("/Relatorio/RelTolvisa72mm.xml"));
    dados->Sispath = pasta;
    c().execute(QStringLiteral("UPDATE EMPRESA SET FANTASIA = 'BOA VISTA', IE = '123', ENDERECO = 'RUA A', NUMERO = '10', "
                               "BAIRRO = 'CENTRO', CIDADE = 'LAGES'"));
    c().commit();
    TPedidoTolvisa p(*dados);
    p.Novo();
    p.DefinirCliente(2);
    item(p, 10);
    item(p, 12);
    p.AplicarDesconto(D("4.33"));
    p.Finalizar();
    // Number and issue date would differ from run to run, so both are fixed for the comparison.
    // The updates have no WHERE clause and are right only while this is the sole order. The items
    // must get the same number, or the print would find none.
    c().execute(QStringLiteral("UPDATE TOLVISA_MASTER SET CODIGO = 1, DATA_EMISSAO = '2026-12-18'"));
    c().execute(QStringLiteral("UPDATE TOLVISA_DETALHE SET FK_TOLVISA = 1"));
    c().commit();
    const QString texto = MontarTolvisa(*dados, 1, 2).textoBobina(48);
    QFile g(QStringLiteral(VAREJO_GOLDEN_PRESALE "/tolvisa72mm.txt"));
    // The golden text is written only when the file is missing and the variable is set. An
    // existing one is not overwritten: to renew it, delete it first. The run that writes it
    // compares nothing.
    if (!g.exists() && qEnvironmentVariableIsSet("VAREJO_GRAVAR_GOLDEN")) {
        QDir().mkpath(QStringLiteral(VAREJO_GOLDEN_PRESALE));
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(texto.toUtf8());
        return;
    }
    ASSERT_TRUE(g.open(QIODevice::ReadOnly)) << "golden file missing";
    EXPECT_EQ(texto, QString::fromUtf8(g.readAll()));
}

// Without a system printer named, the roll layouts go to the terminal's receipt printer; with
// one named, or for the A4 layout, to the system's printer.
TEST_F(Tolvisa, RollLayoutsWithoutANamedPrinterGoToTheTerminalsReceiptPrinter)
{
    QDir(pasta).mkpath(QStringLiteral("Relatorio"));
    for (const char *m : {"RelTolvisa72mm.xml", "RelTolvisaCupom2.xml", "RelTolvisaA4.xml"})
        QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/") + QLatin1String(m), pasta + QStringLiteral("/Relatorio/") + QLatin1String(m));
    dados->Sispath = pasta;
    TPedidoTolvisa p(*dados);
    p.Novo();
    item(p, 10);
    p.Finalizar();
    // The only order in the table, so the highest code is its own.
    const int codigo = int(conta(QStringLiteral("SELECT MAX(CODIGO) FROM TOLVISA_MASTER")));
    QStringList saidas;
    // Both printing functions are shared beyond this test, so they are kept here and put back
    // before it ends. The replacements refer to the local list saidas and must not outlive it. The
    // checks in between are EXPECT, not ASSERT, so that a failure still reaches the lines that
    // restore them.
    const auto bobinaAntes = ImprimirNaBobina;
    const auto sistemaAntes = relatorio::TRelatorio::Imprimir;
    ImprimirNaBobina = [&](const relatorio::TRelatorio &rel) { saidas << QStringLiteral("bobina:") + QFileInfo(rel.arquivo()).fileName(); };
    relatorio::TRelatorio::Imprimir = [&](const relatorio::TRelatorio &rel, const QString &impressora, int) {
        saidas << QStringLiteral("sistema:") + impressora + u':' + QFileInfo(rel.arquivo()).fileName();
    };
    TConfigImpTolvisa c;
    // Type 0 is the layout RelTolvisaCupom2, 2 is RelTolvisa72mm and 1 is RelTolvisaA4.
    EXPECT_TRUE(ImprimirTolvisa(*dados, codigo, 0, c));
    EXPECT_TRUE(ImprimirTolvisa(*dados, codigo, 2, c));
    EXPECT_TRUE(ImprimirTolvisa(*dados, codigo, 1, c));
    // With a printer named, type 0, which went to the receipt printer above, now goes to the
    // system's.
    c.Impressora = QStringLiteral("BALCAO");
    EXPECT_TRUE(ImprimirTolvisa(*dados, codigo, 0, c));
    ImprimirNaBobina = bobinaAntes;
    relatorio::TRelatorio::Imprimir = sistemaAntes;
    // The empty place between the colons in "sistema::" is the printer name: the A4 layout goes to
    // the system's printer even with none named.
    EXPECT_EQ(saidas, (QStringList{QStringLiteral("bobina:RelTolvisaCupom2.xml"), QStringLiteral("bobina:RelTolvisa72mm.xml"),
                                   QStringLiteral("sistema::RelTolvisaA4.xml"), QStringLiteral("sistema:BALCAO:RelTolvisaCupom2.xml")}));
}

// Re-opening, deleting and a discount above the company's limit: the user's right on the
// checkout's screen entry, or a supervisor; without a login always a supervisor.
TEST_F(Tolvisa, ActionsThatNeedARightAskTheSupervisorWithoutALogin)
{
    QStringList pedidos;
    // The supervisor here always refuses and notes the reason, so a permission granted below can
    // only come from the user's own right.
    TAutorizacaoSupervisor::Instalar([&](const QString &motivo) {
        pedidos << motivo;
        return false;
    });
    EXPECT_FALSE(PermitirTolvisa(*dados, TAcaoTolvisa::Excluir));
    inserir(c(), QStringLiteral("TELAS"), {{"CODIGO", 1}, {"TELA", "MnVuk"}});
    inserir(c(), QStringLiteral("USUARIOS"), {{"CODIGO", 3}, {"LOGIN", "ANA"}});
    // User 3 may delete but not edit, so the two actions must end differently.
    inserir(c(), QStringLiteral("PEMISSOES"), {{"FKUSUARIO", 3}, {"FKTELA", 1}, {"EXCLUIR", "S"}, {"EDITAR", "N"}});
    c().execute(QStringLiteral("UPDATE EMPRESA SET DESCONTO_MAXIMO = 10"));
    c().commit();
    dados->idUsuario = 3;
    EXPECT_TRUE(PermitirTolvisa(*dados, TAcaoTolvisa::Excluir)) << "the user's own right";
    EXPECT_FALSE(PermitirTolvisa(*dados, TAcaoTolvisa::Alterar));
    // The limit of 10 is itself still allowed; one hundredth more is above it.
    EXPECT_TRUE(DescontoAcimaDoLimite(*dados, D("10.01")));
    EXPECT_FALSE(DescontoAcimaDoLimite(*dados, D("10.00")));
    // Only two questions were asked: deleting without a login, and editing without the right. User
    // 3's own right to delete asked nobody.
    EXPECT_EQ(pedidos, (QStringList{QStringLiteral("Excluir Tolvisa"), QStringLiteral("Alterar Tolvisa")}));
    // Takes out the function above, which refers to the local list and must not be called after
    // the test.
    TAutorizacaoSupervisor::Instalar({});
}
