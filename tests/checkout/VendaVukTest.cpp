// The checkout's sale model on a migrated database: the sale header, the product look-up of
// the entry line, scale labels at the counter and the insertion of items with their stock.
#include "tests/checkout/Apoio.h"

#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"

#include "platform/scale/Balanca.h"
#include "tests/fakes/scale/SimuladorBalanca.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <atomic>
#include <chrono>
#include <thread>

using namespace vuk_teste;
using db::Decimal;
using vuk::TModoVuk;

namespace {

// Fixture for the sale model with the till already open but no sale started. Each test opens its
// own sale, through VendaExiste or inserevenda, because several of them check that very opening,
// or that none happens. The helpers read the database back rather than the model's fields, so an
// expectation that passes speaks of what was stored.
class Venda : public BaseVuk {
protected:
    // The base fixture has to come first, since tillAberto works on the objects it sets up. No
    // sale is opened here, so a test that forgets VendaExiste or inserevenda starts without a
    // current sale.
    void SetUp() override
    {
        BaseVuk::SetUp();
        tillAberto();
    }
    // Counts the whole table, not the current sale. A test that plants lines under another sale
    // number has to count by FKVENDA instead, as the item code tests do.
    int linhas() { return contar(QStringLiteral("VENDAS_DETALHE")); }
    // With item 0 it reads the line holding the largest CODIGO, which is the newest line and not
    // the last one touched: after an entry merges into an older line, the newer line is still the
    // one read. The column text is pasted into the SELECT, so an expression such as
    // COALESCE(FK_LOTE, 0) works as well.
    QVariant col(const QString &coluna, int item = 0)
    {
        return valor(QStringLiteral("SELECT %1 FROM VENDAS_DETALHE WHERE CODIGO = %2").arg(coluna).arg(
            item ? item : valor(QStringLiteral("SELECT MAX(CODIGO) FROM VENDAS_DETALHE")).toInt()));
    }
    Decimal dcol(const QString &coluna) { return col(coluna).value<Decimal>().normalized(); }
    // Two products entered three times (the first merged into its line); returns the sale.
    int tresEntradas()
    {
        // The three entries leave two lines: product 81 with quantity 2 (2 x 2.00 = 4.00) and
        // product 82 with quantity 1 (3.50). The callers rely on these sums: a total of 7.50 and 3
        // units still pending in stock. Changing a price, a quantity or the number of entries
        // breaks their expected values.
        produto(81, "2.00", "100", QStringLiteral("UN"), QStringLiteral("7891000000819"));
        produto(82, "3.50", "100");
        venda->VendaExiste();
        const int v = venda->Venda;
        // These are EXPECT and not ASSERT because a fatal assertion returns from the function
        // without a value, which does not compile in a helper that returns int.
        EXPECT_TRUE(venda->Entrada(QStringLiteral("7891000000819")));
        EXPECT_TRUE(venda->Entrada(QStringLiteral("82")));
        EXPECT_TRUE(venda->Entrada(QStringLiteral("7891000000819")));
        return v;
    }
    // Till 1 started again on another attachment, as after a killed counter.
    std::unique_ptr<TDados> tillDeNovo()
    {
        // Builds a second, independent attachment with the same till number, so the sale model
        // placed on it looks for the open sale of till 1 just as the first one did. The caller has
        // to build its own TDMEstoque and TVendaVuk on the result and keep the returned object
        // alive for as long as they are used.
        auto depois = outroTerminal(banco->params(), 1);
        depois->idCaixa = 1;
        depois->Lote = 1;
        return depois;
    }
};

} // namespace

// ---------------------------------------------------------------- sale header

TEST_F(Venda, NewSaleTakesTheModeTheTerminalAndTheUsersSeller)
{
    // Two sellers compete here: user 1 is linked to seller 9, while the sales parameters name
    // seller 4 as the default. Expecting 9 in every header proves that the user's own seller wins
    // over the default.
    inserirMinimo(c(), QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), 9}, {QStringLiteral("NOME"), QStringLiteral("VENDEDOR")}});
    sql(QStringLiteral("UPDATE USUARIOS SET FK_VENDEDOR = 9 WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET VENDEDOR_PADRAO = 4"));
    struct {
        TModoVuk modo;
        bool terminalCaixa;
        const char *tipo, *tela;
    } casos[] = {
        {TModoVuk::Balcao, true, "V", "VUK"},
        {TModoVuk::Balcao, false, "P", "VUK"},
        {TModoVuk::Restaurante, true, "R", "RESTAURANTE"},
        {TModoVuk::Delivery, true, "D", "DELIVERY"},
    };
    // Every pass inserts one more sale and reads it back by the code returned, so the earlier
    // headers do not disturb the check. The loop variable hides the fixture's c() inside the body;
    // a statement needing the connection there would have to write this->c().
    for (const auto &c : casos) {
        venda->Modo = c.modo;
        dados->TerminalCaixa = c.terminalCaixa;
        const int codigo = venda->inserevenda();
        const QString onde = QStringLiteral("CODIGO = %1").arg(codigo);
        EXPECT_EQ(valor(QStringLiteral("SELECT TIPO FROM VENDAS_MASTER WHERE ") + onde).toString(), QLatin1String(c.tipo));
        EXPECT_EQ(valor(QStringLiteral("SELECT TELA FROM VENDAS_MASTER WHERE ") + onde).toString(), QLatin1String(c.tela));
        EXPECT_EQ(valor(QStringLiteral("SELECT FK_VENDEDOR FROM VENDAS_MASTER WHERE ") + onde).toInt(), 9);
        EXPECT_EQ(valor(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE ") + onde).toInt(), 1)
            << "an empty phone look-up leaves the default customer";
        // One string checks three columns: SITUACAO X, LOTE 7 and FK_CAIXA 1. In SQL a NULL in a
        // concatenation makes the whole result NULL, so a column left unfilled fails the
        // comparison too.
        EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO || LOTE || FK_CAIXA FROM VENDAS_MASTER WHERE ") + onde).toString(),
                  QStringLiteral("X71"));
    }
}

// Sale 500 is stored directly, without stepping the generator, which therefore stands behind the
// table. A code taken from the generator alone could then repeat an existing one, so the first new
// sale must come out above 500. The second VendaExiste checks both sides of dropping an empty
// sale: the number moves on by one, and a single open header remains.
TEST_F(Venda, CodesComeFromTheGeneratorPulledToTheLargestCode)
{
    inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"),
                  {{QStringLiteral("CODIGO"), 500}, {QStringLiteral("SITUACAO"), QStringLiteral("F")}, {QStringLiteral("FKEMPRESA"), 1}});
    venda->VendaExiste();
    const int primeira = venda->Venda;
    EXPECT_GT(primeira, 500);
    // The till's open sale without items is dropped as an empty reserved sale and the new one
    // takes the next code, never the same one again.
    venda->VendaExiste();
    EXPECT_EQ(venda->Venda, primeira + 1);
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER"), QStringLiteral("SITUACAO = 'X'")), 1);
}

// A sale needs an owner. At the counter that is the till: with idCaixa 0 nothing is written and
// Venda stays 0. In restaurant mode it is the table: inserevenda stores the new code in
// MESAS.FK_VENDA, and VendaAbertaAtual finds the sale again through MesaAtual.
TEST_F(Venda, NoTillNoSaleAndNoTableNoRestaurantSale)
{
    dados->idCaixa = 0;
    venda->VendaExiste();
    EXPECT_EQ(venda->Venda, 0);
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER")), 0);

    dados->idCaixa = 1;
    inserirMinimo(c(), QStringLiteral("MESAS"), {{QStringLiteral("CODIGO"), 3}, {QStringLiteral("SITUACAO"), QStringLiteral("O")}});
    venda->Modo = TModoVuk::Restaurante;
    venda->MesaAtual = 3;
    const int daMesa = venda->inserevenda();
    EXPECT_EQ(valor(QStringLiteral("SELECT FK_VENDA FROM MESAS WHERE CODIGO = 3")).toInt(), daMesa);
    EXPECT_EQ(venda->VendaAbertaAtual(), daMesa);
    venda->MesaAtual = 0;
    EXPECT_EQ(venda->VendaAbertaAtual(), 0) << "no table under the cursor resumes no other table's sale";
}

// Checks that simultaneous openings get distinct sale codes. Eight threads stand for eight
// terminals, each with its own connection, stock module and sale model, on a database held by a
// server. Where no server is available the test is skipped instead of failing.
TEST_F(Venda, TwoTerminalsOpenSalesAtTheSameMoment)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "sem servidor Firebird";
    teste::Banco servidor = teste::BancoServidor(QStringLiteral("checkout_vendas"), true);
    {
        // The seed goes in through a terminal that is destroyed at the end of the block, before
        // the threads connect. Sale 40 is written without stepping the generator, so the competing
        // terminals also have to get past an existing code, not just differ from one another.
        auto d = outroTerminal(servidor.params(), 1);
        catalogo_teste::inserirMinimo(d->Conexao, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}});
        catalogo_teste::inserirMinimo(d->Conexao, QStringLiteral("VENDAS_PARAMETROS"), {{QStringLiteral("EMPRESA"), 1}});
        catalogo_teste::inserirMinimo(d->Conexao, QStringLiteral("VENDAS_MASTER"),
                                      {{QStringLiteral("CODIGO"), 40}, {QStringLiteral("SITUACAO"), QStringLiteral("F")}, {QStringLiteral("FKEMPRESA"), 1}});
    }
    // Both vectors get their full size before the threads start. Each thread then writes its own
    // element and nothing is reallocated, so no lock is needed, and the main thread reads them
    // after the joins.
    std::vector<int> codigos(8, 0);
    std::vector<std::string> erros(8);
    std::vector<std::thread> threads;
    std::atomic<int> prontos{0};
    // The index is captured by value because the loop goes on changing i while the thread runs;
    // everything else is shared by reference and outlives the joins below.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // An exception leaving a thread function ends the whole program through
            // std::terminate. Its text is kept here and compared with an empty string after the
            // join, so a failure shows up under the number of its terminal.
            try {
                auto d = outroTerminal(servidor.params(), i + 1);
                d->idCaixa = i + 1;
                d->Lote = 10 + i;
                TDMEstoque est(*d);
                vuk::TVendaVuk v(*d, est);
                // Each thread reports ready after it has connected and built its model, then spins
                // until all eight are ready. That leaves out the varying connection times and
                // makes the calls to inserevenda start nearly together, which is the contention
                // under test.
                ++prontos;
                while (prontos < 8)
                    std::this_thread::yield();
                codigos[i] = v.inserevenda();
            } catch (const std::exception &e) {
                erros[i] = e.what();
            }
        });
    for (auto &t : threads)
        t.join();
    // The errors are checked before the codes because a terminal that failed leaves 0 in its slot,
    // and two such zeros would otherwise look like a duplicate code.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(erros[i], std::string()) << "terminal " << i;
    // Sorting puts equal codes side by side, which adjacent_find needs to detect a repetition, and
    // brings the smallest code to the front, so one comparison with 40 covers all of them.
    std::sort(codigos.begin(), codigos.end());
    EXPECT_EQ(std::adjacent_find(codigos.begin(), codigos.end()), codigos.end()) << "every terminal its own code";
    EXPECT_GT(codigos.front(), 40);
}

// ---------------------------------------------------------------- look-up and labels

TEST_F(Venda, ScaleLabelsAtTheCounter)
{
    // In these labels a 7-digit product prefix is followed by five digits of quantity and a check
    // digit. 2012300012506 splits into 2012300, 01250 and 6: 1250 grams are 1.25 of a KG product,
    // and 1.25 x 20.00 = 25. The same digits on the UN product mean 1250 units, worth 25000.
    // Products 12 and 13 both match the start of 2012500012504, one with six characters and the
    // other with seven.
    produto(10, "20.00", "50", QStringLiteral("KG"), QString(), QStringLiteral("2012300"));
    produto(11, "20.00", "50", QStringLiteral("UN"), QString(), QStringLiteral("2012400"));
    produto(12, "25.00", "50", QStringLiteral("KG"), QString(), QStringLiteral("201250"));   // 6 characters
    produto(13, "30.00", "50", QStringLiteral("KG"), QString(), QStringLiteral("2012500")); // 7 characters wins
    venda->VendaExiste();
    // A produto of 0 marks a refused label, and mensagem is then the text to look for. The check
    // digit comes from the usual EAN-13 sum: for 201230001250 the odd positions add up to 12 and
    // the even ones to 4, 12 + 3 x 4 = 24, and 6 completes 30. A label ending in 9 is therefore
    // wrong, yet it is refused only when dv is on.
    struct {
        const char *linha;
        bool dv;
        int modelo;
        int produto;
        const char *qtd, *valor;
        const char *mensagem;
    } casos[] = {
        {"2012300012506", false, 1, 10, "1.25", "25", nullptr},          // grams of a KG product
        {"2012400012505", false, 1, 11, "1250", "25000", nullptr},       // units of a UN product
        {"2012500012504", false, 1, 13, "1.25", "37.5", nullptr},        // the longer prefix
        {"2012300012509", false, 1, 10, "1.25", "25", nullptr},          // wrong check digit, not checked
        {"2012300012509", true, 1, 0, nullptr, nullptr, "DV informado 9, calculado 6"},
        {"201230001250", false, 1, 0, nullptr, nullptr, "PRODUTO NÃO ENCONTRADO"},
        {"20123000125A6", false, 1, 0, nullptr, nullptr, "contem caractere nao numerico"},
        {"20123000125066", false, 1, 0, nullptr, nullptr, "tamanho 14, esperado 13"},
        {"9912300012506", false, 1, 0, nullptr, nullptr, "PRODUTO NÃO ENCONTRADO"},
    };
    for (const auto &cs : casos) {
        // Lines and balances go back to the start for every label. Without this a repeated product
        // could meet an earlier line, linhas() would not be 0 after a refusal, and the balance
        // would no longer be 50 less this label's quantity.
        sql(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
        sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 50"));
        dialogos->textos.clear();
        venda->ValidarDVEtiqueta = cs.dv;
        const bool lancou = venda->Entrada(QString::fromLatin1(cs.linha));
        if (cs.produto) {
            EXPECT_TRUE(lancou) << cs.linha << " " << dialogos->ultimo().toStdString();
            EXPECT_EQ(col(QStringLiteral("ID_PRODUTO")).toInt(), cs.produto) << cs.linha;
            EXPECT_EQ(dcol(QStringLiteral("QTD")), D(cs.qtd)) << cs.linha;
            EXPECT_EQ(dcol(QStringLiteral("VALOR_ITEM")), D(cs.valor)) << cs.linha;
            EXPECT_EQ(saldo(cs.produto), D("50") - D(cs.qtd)) << cs.linha;
        } else {
            // A refused label must leave no trace: no line, no balance other than 50 in any
            // product, and a message that names the reason.
            EXPECT_FALSE(lancou) << cs.linha;
            EXPECT_EQ(linhas(), 0) << cs.linha;
            EXPECT_TRUE(dialogos->ultimo().contains(QString::fromUtf8(cs.mensagem))) << cs.linha << " " << dialogos->ultimo().toStdString();
            EXPECT_EQ(contar(QStringLiteral("PRODUTO"), QStringLiteral("QTD_ATUAL <> 50")), 0) << cs.linha;
        }
    }
    // The company's setting checks the digit as well.
    venda->ValidarDVEtiqueta = false;
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET BAL_VALIDAR_DV = 'S'"));
    // A second model is built after the setting is stored, and its own ValidarDVEtiqueta is left
    // alone, so the refusal can come only from BAL_VALIDAR_DV. The label with the right digit is
    // then accepted, which shows that the setting checks labels rather than blocking them.
    vuk::TVendaVuk outra(*dados, *estoque);
    outra.VendaExiste();
    dialogos->textos.clear();
    EXPECT_FALSE(outra.Entrada(QStringLiteral("2012300012509")));
    EXPECT_TRUE(dialogos->ultimo().contains(QStringLiteral("DV informado 9, calculado 6"))) << dialogos->ultimo().toStdString();
    EXPECT_TRUE(outra.Entrada(QStringLiteral("2012300012506")));
}

// With MODELO_BALANCA 3 the five digits of the label are a price instead of a weight. 01250 reads
// as 12.50, and the quantity is worked back from the product's price: 12.50 / 25.00 = 0.5. The
// line has to keep exactly the printed total, together with the normal price per kilo.
TEST_F(Venda, PriceLabelGivesTheLabelsTotal)
{
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET MODELO_BALANCA = 3"));
    produto(10, "25.00", "50", QStringLiteral("KG"), QString(), QStringLiteral("2012300"));
    venda->VendaExiste();
    ASSERT_TRUE(venda->Entrada(QStringLiteral("2012300012506")));
    EXPECT_EQ(dcol(QStringLiteral("QTD")), D("0.5"));
    EXPECT_EQ(dcol(QStringLiteral("VALOR_ITEM")), D("12.5"));
    EXPECT_EQ(dcol(QStringLiteral("PRECO")), D("25"));
    // A second label of the same product never merges.
    ASSERT_TRUE(venda->Entrada(QStringLiteral("2012300012506")));
    EXPECT_EQ(linhas(), 2);
}

// Follows one product through the ways it can be typed: a packaging alias, its barcode and its
// code, with or without a quantity in front. An alias is turned into units of the product before
// the line is filled, so price, stock and merging all work on units, and the alias survives only
// as the line's COD_BARRA.
TEST_F(Venda, PackagingAliasBarcodeAndCode)
{
    produto(55, "3.00", "100", QStringLiteral("UN"), QStringLiteral("7891000000014"));
    // A pack of 12 at 30.00 gives a unit price of 2.50. The alias is stored in lower case with a
    // trailing space and is still found by DZ12, so the look-up ignores both differences. The line
    // later keeps the alias trimmed but in its stored case.
    inserirMinimo(c(), QStringLiteral("EMBALAGEM"),
                  {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_CODPRO"), 55}, {QStringLiteral("QUANTIDADE"), V("12")},
                   {QStringLiteral("AUXILIAR"), QStringLiteral("dz12 ")}, {QStringLiteral("PRECO"), V("30.00")},
                   {QStringLiteral("EAN_TRIBUTAVEL"), QStringLiteral("s")}});
    venda->VendaExiste();

    bool embalagem = false;
    QString mostrar;
    // The quantity typed multiplies the pack: 3 x 12 = 36, so the entry is rewritten as 36*55.
    // Filling the line from that text gives 36 x 2.50 = 90.00, with the pack's unit price and not
    // the product's 3.00.
    ASSERT_TRUE(venda->LocalizarProdutoPorEntrada(QStringLiteral("DZ12"), QStringLiteral("3*DZ12"), embalagem, mostrar));
    EXPECT_TRUE(embalagem);
    EXPECT_EQ(mostrar, QStringLiteral("36*55"));
    venda->PreencherLinhaItem(mostrar);
    EXPECT_EQ(venda->Linha.Preco, QStringLiteral("2,50"));
    EXPECT_EQ(venda->Linha.Total, QStringLiteral("90,00"));

    // The look-up above only filled the entry line and stored nothing. Clearing it lets the full
    // entry below start from an empty line.
    venda->Linha = vuk::TLinhaEntrada();
    // A fraction of a pack is allowed, typed with a decimal comma: 0.5 x 12 = 6 units, and 6 x
    // 2.50 = 15.00.
    ASSERT_TRUE(venda->Entrada(QStringLiteral("0,5*DZ12")));
    EXPECT_EQ(dcol(QStringLiteral("QTD")), D("6"));
    EXPECT_EQ(dcol(QStringLiteral("VALOR_ITEM")), D("15"));
    EXPECT_EQ(dcol(QStringLiteral("PRECO")), D("2.5"));
    EXPECT_EQ(col(QStringLiteral("COD_BARRA")).toString(), QStringLiteral("dz12"));
    EXPECT_TRUE(venda->FEmbalagemAuxiliarAtual.isEmpty()) << "the alias is consumed";

    ASSERT_TRUE(venda->Entrada(QStringLiteral("7891000000014")));
    EXPECT_EQ(col(QStringLiteral("COD_BARRA")).toString(), QStringLiteral("7891000000014"));
    ASSERT_TRUE(venda->Entrada(QStringLiteral("2*55")));
    // 100 - 6 from the half pack - 1 by barcode - 2 by code = 91. The alias line stays apart at
    // 2.50 a unit, while the barcode and the code share a line of 3 units at 3.00. That is where
    // the 15 + 9 of the sale's total below comes from.
    EXPECT_EQ(saldo(55), D("91"));
    EXPECT_EQ(linhas(), 2) << "the code merges into the barcode's line";

    // Texts that are too long find nothing: 21 characters as a barcode and 17 as a packaging alias
    // both return false instead of raising an error.
    EXPECT_FALSE(venda->CarregarProdutoPorCodigoBarras(QStringLiteral("789100000001412345678")));
    EXPECT_FALSE(venda->BuscarEmbalagemPorAuxiliar(QStringLiteral("ABCDEFGHIJKLMNOPQ"), *new Decimal, embalagem, mostrar,
                                                   *new Decimal, *new int));
    EXPECT_EQ(valor(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = %1").arg(venda->Venda)).value<Decimal>(),
              D("15") + D("9"));

    // A scanned code that is both an active alias and another product's barcode is the alias;
    // once the alias is inactive, the barcode.
    produto(56, "4.00", "100", QStringLiteral("UN"), QStringLiteral("7891000000021"));
    // The alias of this second pack of product 55 equals the barcode of product 56. While the pack
    // is active the look-up answers 6*55. Once ATIVO is N the same digits lead to product 56, with
    // embalagem back to false and no alias held over from the look-up before.
    inserirMinimo(c(), QStringLiteral("EMBALAGEM"),
                  {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FK_CODPRO"), 55}, {QStringLiteral("QUANTIDADE"), V("6")},
                   {QStringLiteral("AUXILIAR"), QStringLiteral("7891000000021")}, {QStringLiteral("PRECO"), V("15.00")},
                   {QStringLiteral("ATIVO"), QStringLiteral("S")}});
    c().commit();
    ASSERT_TRUE(venda->LocalizarProdutoPorEntrada(QStringLiteral("7891000000021"), QStringLiteral("7891000000021"), embalagem, mostrar));
    EXPECT_TRUE(embalagem);
    EXPECT_EQ(mostrar, QStringLiteral("6*55"));
    EXPECT_EQ(venda->Produto.Codigo, 55);
    sql(QStringLiteral("UPDATE EMBALAGEM SET ATIVO = 'N' WHERE CODIGO = 2"));
    ASSERT_TRUE(venda->LocalizarProdutoPorEntrada(QStringLiteral("7891000000021"), QStringLiteral("7891000000021"), embalagem, mostrar));
    EXPECT_FALSE(embalagem);
    EXPECT_EQ(venda->Produto.Codigo, 56);
    EXPECT_TRUE(venda->FEmbalagemAuxiliarAtual.isEmpty());
}

// ---------------------------------------------------------------- insertion

TEST_F(Venda, MergeConditions)
{
    // Each case makes two entries, 1 unit at 5.00 and then 2 units at preco2, and states whether
    // they end in one line or two. They merge for the same product at practically the same price,
    // and on a table for the same note as well. A variant, serial number, batch, discount,
    // surcharge, scale prefix or the payment screen keeps them apart, and so does any note at the
    // counter or on a delivery.
    produto(1, "5.00");
    produto(2, "5.00", "100", QStringLiteral("UN"), QString(), QStringLiteral("2099999"));
    struct {
        const char *caso;
        TModoVuk modo;
        int produto;
        const char *preco2;
        const char *obs1, *obs2;
        const char *ajuste; // change on the first row before the second entry
        int grade2;
        const char *serie2;
        const char *tela2;
        int linhasEsperadas;
    } casos[] = {
        {"mesmo produto e preco", TModoVuk::Balcao, 1, "5.00", "", "", nullptr, 0, "", "", 1},
        {"outro preco", TModoVuk::Balcao, 1, "4.99", "", "", nullptr, 0, "", "", 2},
        {"preco dentro de meio centavo", TModoVuk::Balcao, 1, "5.004", "", "", nullptr, 0, "", "", 1},
        {"observacao no balcao", TModoVuk::Balcao, 1, "5.00", "", "SEM GELO", nullptr, 0, "", "", 2},
        {"observacao no delivery", TModoVuk::Delivery, 1, "5.00", "X", "X", nullptr, 0, "", "", 2},
        {"mesma observacao na mesa", TModoVuk::Restaurante, 1, "5.00", "SEM GELO", "SEM GELO", nullptr, 0, "", "", 1},
        {"outra observacao na mesa", TModoVuk::Restaurante, 1, "5.00", "SEM GELO", "COM GELO", nullptr, 0, "", "", 2},
        {"grade", TModoVuk::Balcao, 1, "5.00", "", "", nullptr, 7, "", "", 2},
        {"serie", TModoVuk::Balcao, 1, "5.00", "", "", nullptr, 0, "12", "", 2},
        {"lote na linha", TModoVuk::Balcao, 1, "5.00", "", "", "FK_LOTE = 3", 0, "", "", 2},
        {"desconto na linha", TModoVuk::Balcao, 1, "5.00", "", "", "VDESCONTO = 1", 0, "", "", 2},
        {"acrescimo na linha", TModoVuk::Balcao, 1, "5.00", "", "", "ACRESCIMO = 1", 0, "", "", 2},
        {"prefixo de balanca", TModoVuk::Balcao, 2, "5.00", "", "", nullptr, 0, "", "", 2},
        {"tela de pagamento", TModoVuk::Balcao, 1, "5.00", "", "", nullptr, 0, "", "FPG", 2},
    };
    inserirMinimo(c(), QStringLiteral("MESAS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("SITUACAO"), QStringLiteral("O")}});
    for (const auto &cs : casos) {
        // The table is one long scenario on a single model, so everything a case may have left
        // behind is undone: the rows, the balances, and the screen, variant and serial fields that
        // the second entry sets. A leftover value would split lines in a later case for the wrong
        // reason.
        sql(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
        sql(QStringLiteral("DELETE FROM VENDAS_MASTER"));
        sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 100"));
        venda->Modo = cs.modo;
        venda->MesaAtual = cs.modo == TModoVuk::Restaurante ? 1 : 0;
        venda->TelaAtual.clear();
        venda->FGrade = 0;
        venda->vSerie.clear();
        venda->inserevenda();
        ASSERT_TRUE(venda->CarregarProdutoPorCodigo(cs.produto));
        ASSERT_TRUE(venda->InsereItem(QStringLiteral("1"), QString::fromLatin1(cs.obs1), D("5.00"), D("1"), D("5.00"))) << cs.caso;
        // The change has no WHERE because the first entry's line is the only row at this point. It
        // gives that line a batch, discount or surcharge that the second entry does not carry.
        if (cs.ajuste)
            sql(QStringLiteral("UPDATE VENDAS_DETALHE SET %1").arg(QLatin1String(cs.ajuste)));
        ASSERT_TRUE(venda->CarregarProdutoPorCodigo(cs.produto));
        // The variant, serial number and screen apply to the second entry alone; the first one
        // always goes in without them, so the difference between the two entries is exactly what
        // the case names.
        venda->FGrade = cs.grade2;
        venda->vSerie = QString::fromLatin1(cs.serie2);
        venda->TelaAtual = QString::fromLatin1(cs.tela2);
        ASSERT_TRUE(venda->InsereItem(QStringLiteral("1"), QString::fromLatin1(cs.obs2), D(cs.preco2), D("2"), D("10")))
            << cs.caso << " " << dialogos->ultimo().toStdString();
        EXPECT_EQ(linhas(), cs.linhasEsperadas) << cs.caso;
        // 100 - 1 - 2 = 97 in every case but one, whether or not the lines merged. On the payment
        // screen FPG the second entry of 2 units leaves the stock alone, so 100 - 1 = 99.
        const Decimal esperado = QLatin1String(cs.tela2) == QLatin1String("FPG") ? D("99") : D("97");
        if (cs.produto == 1)
            EXPECT_EQ(saldo(1), esperado) << cs.caso << ": the stock moves for both entries, never on the payment screen";
        if (cs.linhasEsperadas == 1) {
            EXPECT_EQ(dcol(QStringLiteral("QTD")), D("3")) << cs.caso;
            // This comes to 15.00 for a second price of 5.00 and to 15.01 for 5.004. The merged
            // total has to follow the price and quantity (5.00 + 2 x 5.004 = 15.008, rounded to
            // 15.01), since the value of 10 handed to InsereItem would have given 15.00.
            EXPECT_EQ(dcol(QStringLiteral("TOTAL")), D("15.01") - (QLatin1String(cs.preco2) == QLatin1String("5.00") ? D("0.01") : D("0")))
                << cs.caso;
        }
    }
}

// Walks through the life of the transaction opened ahead of the next entry: it appears once the
// event loop runs, is taken and committed by an entry or by another item write, and is given up
// when nothing comes. Each step needs processEvents, because the work is left to the event loop
// and does not happen inside Entrada.
TEST_F(Venda, TheNextEntrysTransactionIsStartedWhileTheCounterWaits)
{
    produto(1, "5.00", "100", QStringLiteral("UN"), QStringLiteral("7891000000017"));
    // How long the waiting transaction may stay open, shortened to 150 ms so that the last part of
    // the test ends quickly.
    venda->MsEsperaEntrada = 150;
    venda->inserevenda();
    ASSERT_TRUE(venda->Entrada(QStringLiteral("7891000000017")));
    EXPECT_FALSE(venda->TransacaoEmEspera()) << "started only once the event loop has had its turn";
    QCoreApplication::processEvents();
    ASSERT_TRUE(venda->TransacaoEmEspera());

    // The next entry takes it: its own road starts no transaction, and its line is committed.
    const auto antes = c().counters();
    // The transaction counter is read just before this entry. An unchanged value afterwards shows
    // that the entry used the waiting transaction and began none of its own. Any query placed
    // between the two readings could start a transaction and spoil the comparison.
    ASSERT_TRUE(venda->Entrada(QStringLiteral("7891000000017")));
    EXPECT_EQ(c().counters().nextTransaction, antes.nextTransaction);
    // Reading from another attachment is what proves the commit: the model's own connection would
    // also see its uncommitted work.
    auto outro = outroTerminal(banco->params(), 1);
    EXPECT_EQ(outro->Conexao.scalar(QStringLiteral("SELECT QTD FROM VENDAS_DETALHE")).value<Decimal>().normalized(), D("2"));

    // An item write outside an entry takes the waiting transaction as its own and commits it.
    QCoreApplication::processEvents();
    ASSERT_TRUE(venda->TransacaoEmEspera());
    const int item = valor(QStringLiteral("SELECT CODIGO FROM VENDAS_DETALHE")).toInt();
    c().commit();
    ASSERT_TRUE(venda->SomarNoItem(item, 1, Decimal(), D("5.00"), D("1")));
    EXPECT_FALSE(venda->TransacaoEmEspera());
    // Ends the transaction in which this attachment read quantity 2, so the next read starts a new
    // one and sees the quantity committed since.
    outro->Conexao.commit();
    EXPECT_EQ(outro->Conexao.scalar(QStringLiteral("SELECT QTD FROM VENDAS_DETALHE")).value<Decimal>().normalized(), D("3"));
    EXPECT_EQ(outro->Conexao.scalar(QStringLiteral("SELECT QTD_ATUAL || ' ' || (SELECT SUM(QTD) FROM VENDAS_DETALHE WHERE ID_PRODUTO = 1 "
                                                  "AND ESTOQUE_PENDENTE = 'S') FROM PRODUTO WHERE CODIGO = 1"))
                  .toString(),
              QStringLiteral("100.000000 3.000"))
        << "the merged quantity waits with its line for the sale's conclusion";

    // Without entries it does not stay open.
    ASSERT_TRUE(venda->Entrada(QStringLiteral("7891000000017")));
    QCoreApplication::processEvents();
    ASSERT_TRUE(venda->TransacaoEmEspera());
    // The wait is capped at 5 seconds so that a transaction that never closes fails the test
    // instead of hanging it. The lower bound is 100 ms and not 150 because the model's own waiting
    // time began inside processEvents, slightly before this clock was started.
    QElapsedTimer espera;
    espera.start();
    while (venda->TransacaoEmEspera() && espera.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(venda->TransacaoEmEspera());
    EXPECT_GE(espera.elapsed(), 100);
}

// Each entry is committed as it goes in: a counter killed with its next entry's transaction
// waiting leaves every item, merged quantity, pending stock move and total to the till's next
// start, whose conclusion of the sale moves that stock once.
TEST_F(Venda, AKilledCounterLeavesEveryEnteredItemToTheNextStart)
{
    const int v = tresEntradas();
    QCoreApplication::processEvents();
    ASSERT_TRUE(venda->TransacaoEmEspera());

    // What the engine keeps of a killed program is what it committed: read from another
    // attachment while this one still holds its open transaction, and start the till there.
    auto depois = tillDeNovo();
    TDMEstoque estoqueDepois(*depois);
    vuk::TVendaVuk vendaDepois(*depois, estoqueDepois);
    vendaDepois.VendaExiste();
    EXPECT_EQ(vendaDepois.Venda, v) << "the open sale is taken up again";
    // The sale number is bound in every query sent through this helper, so those that have no use
    // for it carry a harmless ":V > 0" to keep the parameter present.
    auto ler = [&](const QString &s) { return depois->Conexao.scalar(s, {{QStringLiteral("V"), v}}).value<Decimal>().normalized(); };
    EXPECT_EQ(depois->Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE FKVENDA = :V"), {{QStringLiteral("V"), v}}).toInt(), 2);
    EXPECT_EQ(ler(QStringLiteral("SELECT QTD FROM VENDAS_DETALHE WHERE FKVENDA = :V AND ID_PRODUTO = 81")), D("2"));
    // 2 x 2.00 + 3.50 = 7.50. The total and the lines are already final, while both balances still
    // stand at 100 and the 2 + 1 = 3 units are marked as pending. The stock is thus owed by the
    // stored lines themselves and not by anything the killed program had in memory.
    EXPECT_EQ(ler(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = :V")), D("7.5"));
    EXPECT_EQ(ler(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 81 AND :V > 0")), D("100"));
    EXPECT_EQ(ler(QStringLiteral("SELECT SUM(QTD) FROM VENDAS_DETALHE WHERE FKVENDA = :V AND ESTOQUE_PENDENTE = 'S'")), D("3"));
    // Ends the read transaction of the checks above, so the conclusion does not run while this
    // attachment still has an older one open.
    depois->Conexao.commit();
    vendaDepois.VendaConcluida();
    EXPECT_EQ(ler(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 81 AND :V > 0")), D("98"));
    EXPECT_EQ(ler(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 82 AND :V > 0")), D("99"));
    EXPECT_EQ(depois->Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE ESTOQUE_PENDENTE IS NOT NULL")).toInt(), 0);
    depois->Conexao.commit();
}

// The sale taken up again after a killed counter concludes at the till while another till holds
// one of its products: that one commits while the conclusion waits for the row, and the
// conclusion (read committed reports an update conflict) runs again whole on a fresh
// transaction. The sale ends concluded, each product moved once over the other till's change.
TEST_F(Venda, ASaleTakenUpAgainConcludesWhenAnotherTillChangedItsProductMeanwhile)
{
    const int v = tresEntradas();

    auto depois = tillDeNovo();
    TDMEstoque estoqueDepois(*depois);
    vuk::TVendaVuk vendaDepois(*depois, estoqueDepois);
    vendaDepois.VendaExiste();
    ASSERT_EQ(vendaDepois.Venda, v);
    depois->Conexao.commit();

    // The other till holds product 82 (moved after 81) and commits once the conclusion waits
    // for it; the conclusion stays on this thread, where its sale model lives.
    auto outro = outroTerminal(banco->params(), 2);
    // A third attachment does the watching, as one is busy concluding and the other holds the row.
    // The helper thread uses it until the join, and the checks below use it afterwards, so it is
    // never shared by both at once.
    auto monitor = banco->conectar();
    outro->Conexao.execute(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = QTD_ATUAL + 10 WHERE CODIGO = 82"));
    std::atomic<bool> esperou{false};
    std::thread outroCaixa([&] {
        // The commit follows whatever the watcher reports. If the wait is never seen, the row is
        // released all the same and the conclusion can go on, and the assertion on esperou tells
        // afterwards that the conflict did not take place.
        esperou = teste::EsperarComandoRetido(*monitor, QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL"));
        outro->Conexao.commit();
    });
    // The log file is shared with everything logged before, so its size is noted here and the
    // check reads from that point on. An older message about a repeated conclusion cannot satisfy
    // it.
    const qint64 logAntes = QFileInfo(TLog::Caminho(QStringLiteral("VUK"))).size();
    vendaDepois.VendaConcluida();
    outroCaixa.join();
    ASSERT_TRUE(esperou) << "the conclusion never waited for the row";
    // The repetition is silent for the operator: it appears in the log but shows no dialog.
    EXPECT_TRUE(dialogos->textos.isEmpty()) << dialogos->textos.join(QLatin1Char('\n')).toStdString();

    auto ler = [&](const QString &s) { return monitor->scalar(s, {{QStringLiteral("V"), v}}); };
    EXPECT_EQ(ler(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 81 AND :V > 0")).value<Decimal>().normalized(), D("98"));
    EXPECT_EQ(ler(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 82 AND :V > 0")).value<Decimal>().normalized(), D("109"))
        << "100 + 10 by the other till - 1 by the sale";
    EXPECT_EQ(ler(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE FKVENDA = :V AND ESTOQUE_PENDENTE IS NOT NULL")).toInt(), 0);
    EXPECT_EQ(ler(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = :V")).toString(), QStringLiteral("F"));
    EXPECT_NE(vendaDepois.Venda, v) << "the next sale starts";
    monitor->commit();
    QFile log(TLog::Caminho(QStringLiteral("VUK")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.seek(logAntes);
    const QString texto = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(texto.contains(QStringLiteral("conflito de atualizacao: repetindo"))
                && texto.contains(QStringLiteral("venda %1 concluida no caixa").arg(v)))
        << texto.toStdString();
}

// A plain line leaves its product's balance to the sale's conclusion; until then the checks at
// entry count what the open sale holds.
TEST_F(Venda, APlainLinesStockMovesAtTheSalesConclusion)
{
    // The three stocks are chosen for three outcomes: 100 is never short, 3 runs out halfway
    // through an entry, and 1 is used up by a single entry.
    produto(71, "2.00", "100", QStringLiteral("UN"), QStringLiteral("7891000000710"));
    produto(72, "3.00", "3");
    produto(73, "4.00", "1");
    // Reads the stored balance itself, so that it can be compared with the quantity still marked
    // on the lines. The two together tell a stock move that is postponed from one that was lost.
    auto qtdAtual = [&](int p) {
        return valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :C"), {{QStringLiteral("C"), p}}).value<Decimal>().normalized();
    };
    auto pendente = [&](int p) {
        return valor(QStringLiteral("SELECT COALESCE(SUM(QTD), 0) FROM VENDAS_DETALHE WHERE ID_PRODUTO = :C AND ESTOQUE_PENDENTE = 'S'"),
                     {{QStringLiteral("C"), p}})
            .value<Decimal>()
            .normalized();
    };
    venda->VendaExiste();
    const int v = venda->Venda;
    ASSERT_TRUE(venda->Entrada(QStringLiteral("7891000000710")));
    ASSERT_TRUE(venda->Entrada(QStringLiteral("2*7891000000710")));
    EXPECT_EQ(linhas(), 1) << "merged";
    EXPECT_EQ(qtdAtual(71), D("100"));
    EXPECT_EQ(pendente(71), D("3"));

    // The negative-stock block and the look-up's stock filter see the balance less what the
    // sale holds, as when each entry moved it.
    sql(QStringLiteral("UPDATE EMPRESA SET BLOQUEAR_ESTOQUE_NEGATIVO = 'S', CHECA_ESTOQUE_FISCAL = 'N'"));
    // The company's data set is reopened so that the model sees the new settings, and the look-up
    // statement is rebuilt because its stock filter depends on them. Without both steps the
    // entries below would still work under the old rules.
    dados->qryEmpresa.Abrir();
    venda->MontarSqlBusca();
    ASSERT_TRUE(venda->Entrada(QStringLiteral("2*72")));
    dialogos->textos.clear();
    // The two shortages fail in different places. Product 72 still has 3 - 2 = 1 unit free, so the
    // look-up finds it and the negative-stock check throws on the 2 asked for. Product 73 has 1 -
    // 1 = 0 free, so the look-up's filter hides it and Entrada returns false with the not-found
    // message.
    EXPECT_ANY_THROW(venda->Entrada(QStringLiteral("2*72"))) << "3 in stock, 2 held, 2 more asked";
    ASSERT_TRUE(venda->Entrada(QStringLiteral("72")));
    ASSERT_TRUE(venda->Entrada(QStringLiteral("73")));
    dialogos->textos.clear();
    EXPECT_FALSE(venda->Entrada(QStringLiteral("73"))) << "its one unit is held by the sale";
    EXPECT_TRUE(dialogos->ultimo().contains(QStringLiteral("PRODUTO NÃO ENCONTRADO"))) << dialogos->ultimo().toStdString();
    EXPECT_EQ(qtdAtual(72), D("3"));
    EXPECT_EQ(pendente(72), D("3"));

    // The conclusion moves each product once and clears the marks; a second one moves nothing.
    venda->VendaConcluida();
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), v}}).toString(),
              QStringLiteral("F"));
    EXPECT_EQ(qtdAtual(71), D("97"));
    EXPECT_EQ(qtdAtual(72), D("0"));
    EXPECT_EQ(qtdAtual(73), D("0"));
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("ESTOQUE_PENDENTE IS NOT NULL")), 0);
    // Run again on a sale already concluded, the stock move finds no marked line, so the balance
    // stays at 100 - 3 = 97 and is not lowered twice.
    estoque->BaixarEstoquePendente(v, nullptr);
    c().commit();
    EXPECT_EQ(qtdAtual(71), D("97"));
}

// Refusals come in three kinds: a wrong price or quantity shows a dialog and returns false, an
// unusable description returns false in silence, and an issued NFC-e throws TErroVuk. In each of
// them neither a line nor a stock move may remain.
TEST_F(Venda, RefusalsWriteNothing)
{
    produto(1, "5.00");
    venda->VendaExiste();
    struct {
        const char *descricao, *preco, *qtd;
        const char *mensagem; // null: nothing shown
    } casos[] = {
        {"1", "0", "1", "Produto está com o preço inválido"},
        {"1", "5", "0", "Produto está com a quantidade inválida"},
        {"1", "5", "-1", "Produto está com a quantidade inválida"},
        {"1", "5", "10000", "Produto está com a quantidade inválida"},
        {"*1", "5", "1", nullptr},
        {"  ", "5", "1", nullptr},
    };
    for (const auto &cs : casos) {
        dialogos->textos.clear();
        // InsereItem works on the product loaded in the model, so the product is loaded anew
        // before each attempt and a refusal cannot be put down to a missing one.
        ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
        EXPECT_FALSE(venda->InsereItem(QString::fromLatin1(cs.descricao), QString(), D(cs.preco), D(cs.qtd), D("0")));
        if (cs.mensagem)
            EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|") + QString::fromUtf8(cs.mensagem)) << cs.qtd;
        else
            EXPECT_TRUE(dialogos->textos.isEmpty());
        EXPECT_EQ(linhas(), 0);
        EXPECT_EQ(saldo(1), D("100"));
    }
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
    // 9999 is the largest whole quantity let through, next to the 10000 refused above. Negative
    // stock is not blocked in this test, so the balance may drop to 100 - 9999 = -9899.
    EXPECT_TRUE(venda->InsereItem(QStringLiteral("1"), QString(), D("5"), D("9999"), D("0")));
    EXPECT_EQ(saldo(1), D("-9899"));

    // An issued NFC-e blocks every new item.
    inserirMinimo(c(), QStringLiteral("NFCE_MASTER"),
                  {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_VENDA"), venda->Venda}, {QStringLiteral("NUMERO"), 321},
                   {QStringLiteral("SITUACAO"), QStringLiteral("T")}});
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
    try {
        venda->InsereItem(QStringLiteral("1"), QString(), D("5"), D("1"), D("5"));
        FAIL() << "the item went in";
    } catch (const vuk::TErroVuk &e) {
        EXPECT_EQ(e.Texto, QStringLiteral("Erro ao inserir item no VUK: Operação não permitida! Já existe uma NFC-e gerada para "
                                          "esta venda.\r\nVenda Nº: %1\r\nNFC-e Número: 321").arg(venda->Venda));
    }
    EXPECT_EQ(linhas(), 1);
}

// At the counter's entry the sale's NFC-e is read with the product: only an issued one (neither
// pending nor offline, with a number) of this very sale refuses the line, and one issued after
// an earlier entry read the product refuses the next entry.
TEST_F(Venda, AnIssuedNFCeRefusesTheEntry)
{
    produto(1, "5.00");
    // The receipt is written between two entries of the same product, so the first entry always
    // succeeds and the second one decides. A receipt without SITUACAO counts as issued here, while
    // G, O or a number of 0 does not stop the line.
    struct {
        const char *caso;
        const char *situacao;
        int numero;
        bool outraVenda;
        bool recusa;
    } casos[] = {
        {"emitida", "T", 321, false, true},
        {"sem situacao", nullptr, 321, false, true},
        {"pendente", "G", 321, false, false},
        {"em contingencia", "O", 321, false, false},
        {"sem numero", "T", 0, false, false},
        {"de outra venda", "T", 321, true, false},
    };
    int codigo = 0;
    for (const auto &cs : casos) {
        sql(QStringLiteral("DELETE FROM NFCE_MASTER"));
        sql(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
        sql(QStringLiteral("DELETE FROM VENDAS_MASTER"));
        venda->inserevenda();
        const int v = venda->Venda;
        ASSERT_TRUE(venda->Entrada(QStringLiteral("1"))) << cs.caso;
        QVariantHash nf{{QStringLiteral("CODIGO"), ++codigo},
                        {QStringLiteral("FK_VENDA"), cs.outraVenda ? v + 1000 : v},
                        {QStringLiteral("NUMERO"), cs.numero}};
        if (cs.situacao)
            nf.insert(QStringLiteral("SITUACAO"), QString::fromLatin1(cs.situacao));
        inserirMinimo(c(), QStringLiteral("NFCE_MASTER"), nf);
        c().commit();
        if (cs.recusa) {
            try {
                venda->Entrada(QStringLiteral("1"));
                ADD_FAILURE() << cs.caso << ": the item went in";
            } catch (const vuk::TErroVuk &e) {
                EXPECT_EQ(e.Texto, QStringLiteral("Erro ao inserir item no VUK: Operação não permitida! Já existe uma NFC-e gerada "
                                                  "para esta venda.\r\nVenda Nº: %1\r\nNFC-e Número: %2")
                                       .arg(v)
                                       .arg(cs.numero))
                    << cs.caso;
            }
            // An accepted second entry merges to quantity 2, a refused one leaves 1. The line
            // count is 1 either way, so the quantity is what tells the two outcomes apart.
            EXPECT_EQ(dcol(QStringLiteral("QTD")), D("1")) << cs.caso << ": the line is as the first entry left it";
        } else {
            EXPECT_TRUE(venda->Entrada(QStringLiteral("1"))) << cs.caso;
            EXPECT_EQ(dcol(QStringLiteral("QTD")), D("2")) << cs.caso;
        }
        EXPECT_EQ(linhas(), 1) << cs.caso;
    }
}

// Item codes are reserved twenty at a time: one step of the generator covers antes + 1 to antes +
// 20, and the model hands them out one by one. The rest of the test makes codes of the reserved
// block collide with rows written behind its back and checks that the entry recovers without the
// operator noticing.
TEST_F(Venda, ItemCodesComeFromTheGeneratorInBlocks)
{
    produto(61, "2.00");
    produto(62, "3.00");
    produto(63, "4.00");
    venda->VendaExiste();
    // GEN_ID with a step of 0 reads the generator without moving it, so looking at it uses up no
    // code.
    auto gerador = [&] { return valor(QStringLiteral("SELECT GEN_ID(GEN_VENDAS_DETALHE_ID, 0) FROM RDB$DATABASE")).toLongLong(); };
    // Lists the codes in the order in which the lines were entered, for the current sale only. The
    // colliding rows are planted under sale 999999 and therefore stay out of the list.
    auto codigos = [&] {
        QList<qint64> l;
        db::Query q(c());
        q.exec(QStringLiteral("SELECT CODIGO FROM VENDAS_DETALHE WHERE FKVENDA = :V ORDER BY ITEM"), {{QStringLiteral("V"), venda->Venda}});
        while (q.next())
            l << q.field(0).asInt();
        c().commit();
        return l;
    };
    const qint64 antes = gerador();
    ASSERT_TRUE(venda->Entrada(QStringLiteral("61")));
    ASSERT_TRUE(venda->Entrada(QStringLiteral("62")));
    EXPECT_EQ(codigos(), (QList<qint64>{antes + 1, antes + 2}));
    EXPECT_EQ(gerador(), antes + 20) << "one step of the generator for a block of codes";

    // Another path takes codes from the generator meanwhile: never one of the block.
    EXPECT_EQ(dados->ProximoCodigoGerador(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("CODIGO"),
                                          QStringLiteral("GEN_VENDAS_DETALHE_ID")),
              antes + 21);
    // A code of the block stored behind the generator's back (the generator set back by hand):
    // the item takes a new block past the table's largest code, and nothing else changes.
    inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                  {{QStringLiteral("CODIGO"), antes + 3}, {QStringLiteral("FKVENDA"), 999999}, {QStringLiteral("ID_PRODUTO"), 63}});
    c().commit();
    dialogos->textos.clear();
    ASSERT_TRUE(venda->Entrada(QStringLiteral("63")));
    EXPECT_TRUE(dialogos->textos.isEmpty()) << dialogos->ultimo().toStdString();
    const auto l = codigos();
    ASSERT_EQ(l.size(), 3);
    // The new code lies past antes + 21, the last one given out by the generator. The balance of
    // 99 then shows that the collision did not move the stock a second time.
    EXPECT_GT(l[2], antes + 21);
    EXPECT_EQ(saldo(63), D("99"));
    ASSERT_TRUE(venda->Entrada(QStringLiteral("61")));
    ASSERT_TRUE(venda->Entrada(QStringLiteral("2*62")));
    EXPECT_EQ(codigos().size(), 3) << "the same products merge into their lines";

    // The next code of the block taken and another written far past the generator: the new
    // block starts past the largest one.
    produto(64, "5.00");
    // Two obstacles at once: the next code of the current block is taken, and another row lies 500
    // beyond the generator. A new block taken from the generator alone would start below that row
    // and could run into it later, so the code must come out above longe.
    const qint64 longe = gerador() + 500;
    inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                  {{QStringLiteral("CODIGO"), l[2] + 1}, {QStringLiteral("FKVENDA"), 999999}, {QStringLiteral("ID_PRODUTO"), 63}});
    inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                  {{QStringLiteral("CODIGO"), longe}, {QStringLiteral("FKVENDA"), 999999}, {QStringLiteral("ID_PRODUTO"), 63}});
    c().commit();
    ASSERT_TRUE(venda->Entrada(QStringLiteral("64")));
    const auto depois = codigos();
    ASSERT_EQ(depois.size(), 4);
    EXPECT_GT(depois[3], longe);
}

// A used-up block is renewed while the counter waits: the next entry neither steps the
// generator nor skips a code, and codes stay in the order of the entries.
TEST_F(Venda, AUsedUpBlockOfItemCodesIsRenewedWhileTheCounterWaits)
{
    // Twenty-one different products, so that no entry merges and each one uses a code: twenty
    // empty the first block and the last one has to start the second.
    for (int p = 101; p <= 121; ++p)
        produto(p, "1.00");
    venda->VendaExiste();
    auto gerador = [&] { return valor(QStringLiteral("SELECT GEN_ID(GEN_VENDAS_DETALHE_ID, 0) FROM RDB$DATABASE")).toLongLong(); };
    // Lets any work queued by opening the sale run before the generator is read; otherwise antes
    // might not be the value from which the first block starts.
    QCoreApplication::processEvents();
    const qint64 antes = gerador();
    c().commit();
    for (int p = 101; p <= 120; ++p) {
        ASSERT_TRUE(venda->Entrada(QString::number(p)));
        // Gives the model its idle turn after every entry, which is when the used-up block is
        // replaced. That is why the generator already stands at antes + 40, two blocks of 20,
        // before product 121 is entered.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(gerador(), antes + 40) << "the next block taken once the first was used up";
    c().commit();
    ASSERT_TRUE(venda->Entrada(QStringLiteral("121")));
    EXPECT_EQ(gerador(), antes + 40) << "the entry itself steps no generator";
    c().commit();
    db::Query q(c());
    q.exec(QStringLiteral("SELECT CODIGO FROM VENDAS_DETALHE WHERE FKVENDA = :V ORDER BY ITEM"), {{QStringLiteral("V"), venda->Venda}});
    qint64 esperado = antes + 1;
    int n = 0;
    while (q.next()) {
        // The codes must run from antes + 1 to antes + 21 without a gap, and so across the border
        // between the blocks at antes + 20.
        EXPECT_EQ(q.field(0).asInt(), esperado++);
        ++n;
    }
    EXPECT_EQ(n, 21);
    c().commit();
}

// A kit's line, its component rows and the moves of its components belong to one transaction. The
// test makes the second component fail after the first has moved, and expects all of it to be
// undone. It then enters the kit without the obstacle to show what a complete entry leaves.
TEST_F(Venda, AStockFailureAfterTheInsertLeavesNeitherLineNorMove)
{
    produto(1, "9.00", "10", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("COMPOSICAO"), QStringLiteral("S")}});
    produto(2, "1.00", "100");
    produto(3, "1.00", "100");
    inserirMinimo(c(), QStringLiteral("PRODUTO_COMPOSICAO"), {{QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("ID_PRODUTO"), 2}, {QStringLiteral("QUANTIDADE"), V("2")}});
    inserirMinimo(c(), QStringLiteral("PRODUTO_COMPOSICAO"), {{QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("ID_PRODUTO"), 3}, {QStringLiteral("QUANTIDADE"), V("1")}});
    venda->VendaExiste();
    // The second component is held by another terminal for longer than the stock waits.
    estoque->DefinirEsperaTrava(1);
    auto outro = banco->conectar();
    // The update changes nothing in the row, but its uncommitted transaction keeps the row locked
    // until the rollback further down. The lock sits in a transaction of its own on another
    // connection, so the sale meets it as it would meet another terminal's.
    auto trava = outro->newTransaction();
    trava->start();
    db::Query q(*outro, trava.get());
    q.exec(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = DESCRICAO WHERE CODIGO = 3"));
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
    try {
        venda->InsereItem(QStringLiteral("1"), QString(), D("9"), D("1"), D("9"));
        FAIL() << "the item went in";
    } catch (const vuk::TErroVuk &e) {
        EXPECT_TRUE(e.Texto.endsWith(QStringLiteral("\r\nEntre em contato com o suporte!"))) << e.Texto.toStdString();
    }
    trava->rollback();
    EXPECT_EQ(linhas(), 0);
    EXPECT_EQ(contar(QStringLiteral("VENDAS_COMPOSICAO")), 0);
    EXPECT_EQ(saldo(2), D("100")) << "the first component's move is undone";
    EXPECT_EQ(saldo(3), D("100"));

    // Without the lock the kit goes in, writes its components and never merges.
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
    ASSERT_TRUE(venda->InsereItem(QStringLiteral("1"), QString(), D("9"), D("2"), D("18")));
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
    ASSERT_TRUE(venda->InsereItem(QStringLiteral("1"), QString(), D("9"), D("1"), D("9")));
    // The 2 + 1 kits stay in two lines with two component rows each, hence 4. Component 2 loses 3
    // x 2 = 6 and component 3 loses 3 x 1 = 3, while the kit's own balance stays at 10: what
    // leaves the stock are the components.
    EXPECT_EQ(linhas(), 2);
    EXPECT_EQ(contar(QStringLiteral("VENDAS_COMPOSICAO")), 4);
    EXPECT_EQ(saldo(2), D("94"));
    EXPECT_EQ(saldo(3), D("97"));
    EXPECT_EQ(saldo(1), D("10"));
}

// Tests each limit on both sides. The promotion accepts its own price of 8.00 and refuses 7.99;
// the 10% discount accepts 9.00 and refuses 8.99, which is 10.1%. Missing stock is reported
// differently from the other two: ValidarItem throws TErroVuk instead of returning false. The
// promotion's dates are set around today, so the test does not depend on when it runs.
TEST_F(Venda, ValidationTexts)
{
    const QDate hoje = QDate::currentDate();
    produto(1, "10.00", "100", QStringLiteral("UN"), QString(), QString(),
            {{QStringLiteral("INICIO_PROMOCAO"), hoje.addDays(-1)}, {QStringLiteral("FIM_PROMOCAO"), hoje.addDays(1)},
             {QStringLiteral("PRECO_PROMO_VAREJO"), V("8.00")}});
    produto(2, "10.00", "100", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("DESCONTO"), V("10")}});
    produto(3, "10.00", "1");
    venda->VendaExiste();
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
    EXPECT_FALSE(venda->ValidarItem(D("1"), D("7.99")));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|Não é permitido descontos para produtos em promoção!"));
    EXPECT_TRUE(venda->ValidarItem(D("1"), D("8.00")));
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(2));
    EXPECT_TRUE(venda->ValidarItem(D("1"), D("9.00")));
    EXPECT_FALSE(venda->ValidarItem(D("1"), D("8.99")));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|Desconto máximo para este produto é de 10%"));
    sql(QStringLiteral("UPDATE EMPRESA SET BLOQUEAR_ESTOQUE_NEGATIVO = 'S'"));
    dados->qryEmpresa.Abrir();
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(3));
    EXPECT_THROW(venda->ValidarItem(D("2"), D("10")), vuk::TErroVuk);
    EXPECT_TRUE(venda->ValidarItem(D("1"), D("10")));
}

// The variant is asked for on the counter page only, with the screen's own texts; a batch
// product is refused only when all its batches with stock are past their validity.
TEST_F(Venda, VariantAndBatchChecksBeforeAnItemGoesIn)
{
    const QDate hoje = QDate::currentDate();
    produto(4, "10.00", "100", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("GRADE"), QStringLiteral("S")}});
    // The product has 100 in stock but its variant only 2. A check that looked at the product's
    // balance would let the 3 units asked for further down pass.
    inserirMinimo(c(), QStringLiteral("PRODUTO_GRADE"), {{QStringLiteral("CODIGO"), 41}, {QStringLiteral("FK_PRODUTO"), 4}, {QStringLiteral("QTD"), V("2")}});
    produto(5, "10.00", "100", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("CONTROLA_LOTE"), QStringLiteral("S")}});
    venda->VendaExiste();
    auto log = [] {
        QFile f(TLog::Caminho(QStringLiteral("VUK")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(4));
    // An FGrade of 0 means that no variant has been chosen yet.
    venda->FGrade = 0;
    EXPECT_FALSE(venda->ValidarItem(D("1"), D("10")));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|Atenção!\r\nO produto \"PRODUTO 4\" é vendido por grade (tamanho/cor).\r\n"
                                                 "Selecione a grade desejada para continuar.\r\n\r\n"
                                                 "Use Enter ou duplo-clique na grade. Esc cancela o item."));
    EXPECT_TRUE(log().contains(QStringLiteral("produto 4 e vendido por grade e nenhuma foi escolhida")));
    for (TModoVuk modo : {TModoVuk::Restaurante, TModoVuk::Delivery}) {
        venda->Modo = modo;
        EXPECT_TRUE(venda->ValidarItem(D("1"), D("10"))) << "no variant picker on the tables and delivery pages";
    }
    venda->Modo = TModoVuk::Balcao;
    // The chosen variant's stock, with negative stock blocked: the line stays as typed.
    sql(QStringLiteral("UPDATE EMPRESA SET BLOQUEAR_ESTOQUE_NEGATIVO = 'S'"));
    dados->qryEmpresa.Abrir();
    venda->FGrade = 41;
    // The quantity is put in the entry line as typed, so the check after the exception can show
    // that a refusal leaves it there for the operator to correct.
    venda->Linha.Quantidade = QStringLiteral("3");
    try {
        venda->ValidarItem(D("3"), D("10"));
        ADD_FAILURE() << "the variant has 2";
    } catch (const vuk::TErroVuk &e) {
        EXPECT_EQ(e.Texto, QStringLiteral("Quantidade Grade Insuficiente"));
    }
    EXPECT_EQ(venda->Linha.Quantidade, QStringLiteral("3"));
    EXPECT_TRUE(log().contains(QStringLiteral("grade 41 tem 2.000 e foram pedidos 3.000")));
    EXPECT_TRUE(venda->ValidarItem(D("2"), D("10")));
    // The stock block and the chosen variant are taken back so that the batch cases below depend
    // on the batches alone.
    sql(QStringLiteral("UPDATE EMPRESA SET BLOQUEAR_ESTOQUE_NEGATIVO = 'N'"));
    dados->qryEmpresa.Abrir();
    venda->FGrade = 0;
    venda->Linha.Limpar();

    const QString vencido = QStringLiteral("Atenção|Atenção!\r\nO produto \"PRODUTO 5\" controla lote, mas não há\r\n"
                                           "nenhum lote dentro da validade e com estoque disponível.\r\n\r\n"
                                           "Confira o cadastro de lotes do produto (validade e quantidade).");
    // Adds an active batch of product 5 that expires the given number of days from today; a
    // negative number makes it already expired.
    auto lote = [&](int codigo, int dias, const char *qtd) {
        inserirMinimo(c(), QStringLiteral("ESTOQUE_LOTE"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FK_PRODUTO"), 5}, {QStringLiteral("NUMERO_LOTE"), QStringLiteral("L%1").arg(codigo)},
                       {QStringLiteral("DT_VALIDADE"), hoje.addDays(dias)}, {QStringLiteral("QTD"), V(qtd)}, {QStringLiteral("ATIVO"), QStringLiteral("S")}});
        c().commit();
    };
    // The batches pile up from one case to the next. With no batch, or with an expired one holding
    // 0, the product is still sold and the line carries no batch. An expired batch with 4 units
    // and no valid one refuses the item. Adding batch 53, valid for 30 more days, lifts the
    // refusal, and the line is taken from it although the expired ones are still there.
    struct {
        const char *caso;
        int codigo, dias;
        const char *qtd;
        bool aceito;
        int loteNaLinha;
    } casos[] = {
        {"sem lote nenhum", 0, 0, nullptr, true, 0},
        {"lote vencido sem saldo", 51, -5, "0", true, 0},
        {"lote vencido com saldo", 52, -3, "4", false, 0},
        {"mais um lote na validade", 53, 30, "6", true, 53},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.caso);
        if (k.qtd)
            lote(k.codigo, k.dias, k.qtd);
        dialogos->textos.clear();
        ASSERT_TRUE(venda->CarregarProdutoPorCodigo(5));
        EXPECT_EQ(venda->ValidarItem(D("1"), D("10")), k.aceito);
        EXPECT_EQ(dialogos->ultimo(), k.aceito ? QString() : vencido);
        if (!k.aceito) {
            EXPECT_TRUE(log().contains(QStringLiteral("produto 5 controla lote e nao ha lote dentro da validade com saldo")));
            continue;
        }
        // it goes in, from the first valid batch when there is one
        sql(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
        ASSERT_TRUE(venda->InsereItem(QStringLiteral("5"), QString(), D("10"), D("1"), D("10")));
        EXPECT_EQ(col(QStringLiteral("COALESCE(FK_LOTE, 0)")).toInt(), k.loteNaLinha);
    }
}

// ---------------------------------------------------------------- scale of the terminal

TEST_F(Venda, ScaleOfTheTerminalAndItsFailureTexts)
{
    fakes::SimuladorBalanca sim;
    // The terminal's name is in lower case here and in upper case in the table, so the settings
    // have to be found regardless of case.
    dados->nometerminal = QStringLiteral("caixa01");
    inserirMinimo(c(), QStringLiteral("VENDAS_TERMINAIS"), {{QStringLiteral("NOME"), QStringLiteral("CAIXA01")}, {QStringLiteral("LER_PESO"), QStringLiteral("S")}});
    balanca::TBalanca b;
    struct {
        QVariant porta, marca;
        const char *mensagem; // null: switched on
    } casos[] = {
        {QString(), QStringLiteral("1"), "Erro|Erro ao configurar a balança:\r\nA porta da balança não foi configurada."},
        {sim.Porta(), QVariant(), "Erro|Erro ao configurar a balança:\r\nModelo da balança não configurado."},
        {QStringLiteral("/dev/ttyS93"), QStringLiteral("1"), "Erro|Erro ao configurar a balança:\r\nporta /dev/ttyS93: "},
        {sim.Porta(), QStringLiteral("2"), nullptr},
    };
    for (const auto &cs : casos) {
        dialogos->textos.clear();
        sql(QStringLiteral("UPDATE VENDAS_TERMINAIS SET BALANCA_PORTA = :P, BALANCA_MARCA = :M"),
            {{QStringLiteral("P"), cs.porta}, {QStringLiteral("M"), cs.marca}});
        const bool ligada = venda->LigarBalanca(b);
        EXPECT_EQ(ligada, cs.mensagem == nullptr);
        if (cs.mensagem)
            EXPECT_TRUE(dialogos->ultimo().startsWith(QString::fromUtf8(cs.mensagem))) << dialogos->ultimo().toStdString();
    }
    // The simulator is given 2345 and the reading is 2.345, so the scale's grams arrive as kilos.
    // An unstable weight is reported as -1 and not as an exception, so a caller has to test for it
    // before using the value as a quantity.
    sim.Definir(fakes::SimuladorBalanca::Peso, 2345);
    EXPECT_EQ(b.LePeso(500).Valor(), D("2.345"));
    sim.Definir(fakes::SimuladorBalanca::Instavel);
    EXPECT_EQ(b.LePeso(500).Valor(), D("-1"));
    sql(QStringLiteral("UPDATE VENDAS_TERMINAIS SET LER_PESO = 'N'"));
    EXPECT_FALSE(venda->LigarBalanca(b));
    EXPECT_TRUE(dialogos->textos.isEmpty() || !dialogos->ultimo().isEmpty());
}

// ---------------------------------------------------------------- hold, conclusion and notices

TEST_F(Venda, HoldMarkers)
{
    // A marker runs from its label, in upper or lower case, to the end of its line.
    // RemoverMarcaEspera drops every marker and the line left empty by it; IdentificacaoEspera
    // returns the trimmed text of the last one. In the third text JOAO and maria are both removed,
    // fim remains, and maria is the identification.
    struct {
        const char *texto, *semMarca, *identificacao;
    } casos[] = {
        {"", "", ""},
        {"ENTREGAR NA PORTA\r\nESPERA VUK: MESA 4", "ENTREGAR NA PORTA", "MESA 4"},
        {"ESPERA VUK: JOAO\r\nespera vuk: maria \r\nfim", "fim", "maria"},
        {"troco para 50 ESPERA VUK: ANA", "troco para 50", "ANA"},
    };
    for (const auto &c : casos) {
        EXPECT_EQ(vuk::TVendaVuk::RemoverMarcaEspera(QString::fromLatin1(c.texto)), QString::fromLatin1(c.semMarca)) << c.texto;
        EXPECT_EQ(vuk::TVendaVuk::IdentificacaoEspera(QString::fromLatin1(c.texto)), QString::fromLatin1(c.identificacao)) << c.texto;
    }

    produto(1, "5.00");
    venda->VendaExiste();
    const int parada = venda->Venda;
    ASSERT_TRUE(venda->Entrada(QStringLiteral("1")));
    // The sale already carries an old marker below a real note. Holding it again has to keep the
    // note, replace VELHA with the new trimmed text, and not add a second marker.
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET OBSERVACOES = 'SEM CEBOLA' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'ESPERA VUK: VELHA'"));
    // A hold without an identification is refused, and blanks alone count as none. The sale stays
    // open, so the valid call below still acts on it.
    EXPECT_THROW(venda->ColocarEmEspera(QStringLiteral("  ")), vuk::TErroVuk);
    venda->ColocarEmEspera(QStringLiteral(" cliente de azul "));
    EXPECT_EQ(valor(QStringLiteral("SELECT OBSERVACOES FROM VENDAS_MASTER WHERE CODIGO = %1").arg(parada)).toString(),
              QStringLiteral("SEM CEBOLA\r\nESPERA VUK: cliente de azul"));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = %1").arg(parada)).toString(), QStringLiteral("G"));
    EXPECT_GT(venda->Venda, parada) << "the next sale starts";

    // Concluding: the open sale of the till is finished and a new one starts.
    const int atual = venda->Venda;
    venda->VendaConcluida();
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = %1").arg(atual)).toString(), QStringLiteral("F"));
    EXPECT_GT(venda->Venda, atual);
    EXPECT_EQ(venda->MostraCaixa().NumeroVenda, QStringLiteral("Venda nº %1").arg(venda->Venda));
    EXPECT_EQ(vuk::TVendaVuk::MostrarNumeroVenda(0), QStringLiteral("Sem venda aberta"));
}

// The notice depends on the receipt's status and on the operation: O warns against cancelling the
// sale but not against deleting an item, T warns against both, and a cancelled or missing receipt
// against neither. An empty status gives no notice here, although at the entry of an item a
// receipt without a status does refuse the line.
TEST_F(Venda, NFCeNoticeByOperation)
{
    venda->VendaExiste();
    struct {
        const char *situacao; // null: no receipt row
        bool cancela, exclui;
    } casos[] = {{nullptr, false, false}, {"", false, false}, {"C", false, false}, {"O", true, false}, {"T", true, true}};
    for (const auto &c : casos) {
        sql(QStringLiteral("DELETE FROM NFCE_MASTER"));
        if (c.situacao)
            inserirMinimo(this->c(), QStringLiteral("NFCE_MASTER"),
                          {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_VENDA"), venda->Venda}, {QStringLiteral("NUMERO"), 77},
                           {QStringLiteral("SITUACAO"), *c.situacao ? QVariant(QString::fromLatin1(c.situacao)) : QVariant()}});
        const QString aviso = QStringLiteral("Existe NFC-e emitida para esta venda!\r\nNúmero NFCe...:77");
        EXPECT_EQ(venda->AvisoNFCeDaVenda(QStringLiteral("CANCELA VENDA")), c.cancela ? aviso : QString()) << (c.situacao ? c.situacao : "-");
        EXPECT_EQ(venda->AvisoNFCeDaVenda(QStringLiteral("EXCLUIR ITEM")), c.exclui ? aviso : QString()) << (c.situacao ? c.situacao : "-");
    }
}

// MostrarPreviaProduto returns the columns it searched, in order, so the test can see how many
// queries a keystroke costs. Short numbers are tried as a code, the five-digit 12346 then also as
// a barcode, and a 13-digit text as a barcode only. A quantity in front is set aside first. Empty
// and 20-digit texts search nothing.
TEST_F(Venda, PreviewWhileTyping)
{
    produto(123, "2.00");
    produto(12345, "3.00", "100", QStringLiteral("UN"), QStringLiteral("12346"));
    produto(7, "4.00", "100", QStringLiteral("UN"), QStringLiteral("7891000000014"));
    venda->VendaExiste();
    struct {
        const char *texto;
        QStringList buscas;
        int achado;
    } casos[] = {
        {"123", {QStringLiteral("CODIGO")}, 123},
        {"999", {QStringLiteral("CODIGO")}, 0},
        {"12345", {QStringLiteral("CODIGO")}, 12345},
        {"12346", {QStringLiteral("CODIGO"), QStringLiteral("CODBARRA")}, 12345},
        {"2*7891000000014", {QStringLiteral("CODBARRA")}, 7},
        {"", {}, 0},
        {"12345678901234567890", {}, 0},
    };
    for (const auto &c : casos) {
        EXPECT_EQ(venda->MostrarPreviaProduto(QString::fromLatin1(c.texto)), c.buscas) << c.texto;
        // A code of 0 is expected wherever nothing was found, so the product of the previous
        // preview must not stay loaded.
        EXPECT_EQ(venda->Produto.Codigo, c.achado) << c.texto;
    }
    inserirMinimo(c(), QStringLiteral("PRODUTO_SERIAL"), {{QStringLiteral("CODIGO"), 4}, {QStringLiteral("ID_PRODUTO"), 7}, {QStringLiteral("NUMERO_SERIE"), QStringLiteral("SN-1")}});
    EXPECT_EQ(venda->BuscarSerial(7, QStringLiteral("SN-1")), 4);
    // Serial SN-1 exists but belongs to product 7. Asked for under product 123 it throws, so a
    // serial number cannot be used to sell a different product.
    EXPECT_THROW(venda->BuscarSerial(123, QStringLiteral("SN-1")), vuk::TErroVuk);
}

// A product sold by variant cannot go in straight from the entry line. The variant is picked
// through a callback that receives the product and returns the variant's code, and EscolherGrade
// then puts the item in by itself, as no InsereItem call follows. A variant's own price replaces
// the product's only when it is not 0.
TEST_F(Venda, VariantPickAndItsPrice)
{
    produto(1, "10.00", "100", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("GRADE"), QStringLiteral("S")}});
    inserirMinimo(c(), QStringLiteral("PRODUTO_GRADE"), {{QStringLiteral("CODIGO"), 5}, {QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("QTD"), V("8")}, {QStringLiteral("PRECO"), V("12.50")}});
    inserirMinimo(c(), QStringLiteral("PRODUTO_GRADE"), {{QStringLiteral("CODIGO"), 6}, {QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("QTD"), V("8")}, {QStringLiteral("PRECO"), V("0")}});
    sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'S'"));
    dados->qryEmpresa.Abrir();
    venda->VendaExiste();
    // At the counter the entry line stops for the variant: nothing goes in without one.
    EXPECT_FALSE(venda->Entrada(QStringLiteral("2*1")));
    EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Falta preencher|Atenção!\r\nO produto \"PRODUTO 1\" é vendido por grade")));
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
    // Fills the entry line the way typing would, because EscolherGrade takes the quantity from it:
    // 2 units at the variant's 12.50 make 25.
    venda->Linha.Produto = QStringLiteral("2*1");
    venda->PreencherLinhaItem(venda->Linha.Produto);
    venda->AjustarEdicaoPreco();
    ASSERT_TRUE(venda->EscolherGrade([](int produto) { return produto == 1 ? 5 : 0; }));
    EXPECT_EQ(dcol(QStringLiteral("PRECO")), D("12.5"));
    EXPECT_EQ(dcol(QStringLiteral("VALOR_ITEM")), D("25"));
    EXPECT_EQ(col(QStringLiteral("FK_GRADE")).toInt(), 5);
    // 8 - 2 = 6, read directly from PRODUTO_GRADE while the sale is still open: the variant's
    // stock moves with the entry and does not wait for the sale's conclusion.
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD FROM PRODUTO_GRADE WHERE CODIGO = 5")).value<Decimal>(), D("6"));
    // A variant without a price keeps the product's.
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
    venda->Linha.Produto = QStringLiteral("1");
    venda->PreencherLinhaItem(venda->Linha.Produto);
    ASSERT_TRUE(venda->EscolherGrade([](int) { return 6; }));
    EXPECT_EQ(dcol(QStringLiteral("PRECO")), D("10"));
    EXPECT_EQ(linhas(), 2);
}

// The picture comes from the first source that works: the product's photo, the background file,
// the default image, and then none. Passing true leaves the photo out even when it is good. A
// photo that is switched off or cannot be decoded falls through to the next source in the same
// way, without an error.
TEST_F(Venda, ProductPhotoOrTheBackground)
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    produto(1, "5.00", "100", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("FOTO"), png}});
    // These bytes fill the photo column without being an image, so this product differs from one
    // that simply has no photo.
    produto(2, "5.00", "100", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("FOTO"), QByteArray("nao e imagem")}});
    const QString fundo = teste::PastaPrograma(QStringLiteral("checkout_foto")) + QStringLiteral("/fundo.png");
    img.save(fundo);
    venda->FImagemPadrao = QStringLiteral(":/padrao.png");
    using F = vuk::TVendaVuk::TFotoVuk;
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
    venda->Linha.Produto = QStringLiteral("1");
    EXPECT_EQ(venda->MostrarFotoProduto(false).Origem, F::Foto);
    EXPECT_EQ(venda->MostrarFotoProduto(true).Origem, F::Padrao) << "no background file yet";
    venda->FCaminhoFundo = fundo;
    EXPECT_EQ(venda->MostrarFotoProduto(true).Origem, F::Fundo);
    sql(QStringLiteral("UPDATE EMPRESA SET EXIBIR_FOTO_PRODUTO = 'N'"));
    dados->qryEmpresa.Abrir();
    EXPECT_EQ(venda->MostrarFotoProduto(false).Origem, F::Fundo) << "photos switched off";
    sql(QStringLiteral("UPDATE EMPRESA SET EXIBIR_FOTO_PRODUTO = 'S'"));
    dados->qryEmpresa.Abrir();
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(2));
    EXPECT_EQ(venda->MostrarFotoProduto(false).Origem, F::Fundo) << "a photo that does not load";
    // With no product on the line and neither a background nor a default image set, nothing is
    // left to show, and the answer is Nenhuma rather than a failure.
    venda->Linha.Produto.clear();
    venda->FCaminhoFundo.clear();
    venda->FImagemPadrao.clear();
    EXPECT_EQ(venda->MostrarFotoProduto(false).Origem, F::Nenhuma);
}
