// The detailed product search (part or prefix, stock, brand, code, barcode, an apostrophe
// taken as text) and the price check (scale label by its first 6 characters, company, price
// format).
#include "tests/checkout/Apoio.h"

#include "checkout/PesquisaProdutoVuk.h"
#include "core/data/Dados.h"

using namespace vuk_teste;

namespace {

// Six products, each there for one rule of the search: 1 carries the brand and the reference, 2
// has ARROZ only in the middle of its text, 3 and 4 have zero and negative stock, 5 is inactive
// and 6 has an apostrophe and a barcode. The expected lists of the tests lean on these rows, so a
// new active product changes several of them at once.
class Pesquisa : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // Clears the range used here first, so the fixed brand code 901 can be inserted whatever
        // rows the table already holds.
        sql(QStringLiteral("DELETE FROM MARCA WHERE CODIGO >= 900"));
        inserirMinimo(c(), QStringLiteral("MARCA"), {{QStringLiteral("CODIGO"), 901}, {QStringLiteral("DESCRICAO"), QStringLiteral("CAMIL")}, {QStringLiteral("ATIVO"), QStringLiteral("S")}});
        // The hash comes in by value, so each call adds DESCRICAO to its own copy. Price and unit
        // are the same for all six because the searches tell them apart by the other fields.
        auto p = [&](int cod, const char *desc, const char *qtd, QVariantHash extra = {}) {
            extra.insert(QStringLiteral("DESCRICAO"), QString::fromUtf8(desc));
            produto(cod, "4.50", qtd, QStringLiteral("UN"), QString(), QString(), extra);
        };
        p(1, "ARROZ TIPO 1", "10", {{QStringLiteral("FK_MARCA"), 901}, {QStringLiteral("REFERENCIA"), QStringLiteral("REF-ARZ")}});
        p(2, "FEIJAO E ARROZ", "5", {{QStringLiteral("LOCALIZACAO"), QStringLiteral("CORREDOR 3")}});
        p(3, "ARROZ INTEGRAL", "0");
        p(4, "ARROZ NEGATIVO", "-2");
        p(5, "ARROZ INATIVO", "9", {{QStringLiteral("ATIVO"), QStringLiteral("N")}});
        p(6, "COCO D'AGUA 1L", "3", {{QStringLiteral("CODBARRA"), QStringLiteral("7891000100103")}});
        c().commit();
    }
    // Returns the codes in the order the rows arrive, so comparing with a plain list checks which
    // products match and how they are sorted in one go.
    QList<int> buscar(const vuk::TFiltroPesquisa &f, bool porParte, bool somenteComEstoque,
                      vuk::TOrdemPesquisa ordem = vuk::TOrdemPesquisa::Automatica)
    {
        const auto s = vuk::MontarPesquisaDetalhada(f, porParte, somenteComEstoque, ordem);
        db::Query q(c());
        // The typed text reaches the query through Parametros, apart from the SQL; both come from
        // the same result and belong together.
        q.exec(s.Sql, s.Parametros);
        QList<int> r;
        while (q.next())
            r << int(q.field(QStringLiteral("CODIGO")).asInt());
        // Ends the transaction of the read, so the next search in the loop starts a new one.
        c().commit();
        return r;
    }
};

} // namespace

TEST_F(Pesquisa, FiltersByPartOrPrefixStockAndEachField)
{
    struct Caso {
        const char *nome;
        vuk::TFiltroPesquisa filtro;
        bool porParte, soComEstoque;
        // Order counts: by description, ARROZ INTEGRAL (3) comes before ARROZ NEGATIVO (4) and
        // ARROZ TIPO 1 (1), hence 3, 4, 1. Product 5 also starts with ARROZ but is inactive, so no
        // list holds it.
        QList<int> esperado;
    };
    // The inner braces fill the filter by position: code, description, reference, location, brand,
    // barcode. Changing the order of the members of TFiltroPesquisa would move these texts to
    // other fields while still compiling. In the last case the typed AR%1 is searched as a prefix
    // and fits ARROZ TIPO 1, because the text between AR and 1 is free.
    const Caso casos[] = {
        {"prefix, ordered by description", {{}, "arroz"}, false, false, {3, 4, 1}},
        {"by part also finds the middle", {{}, "ARROZ"}, true, false, {3, 4, 1, 2}},
        {"stock on hand only", {{}, "ARROZ"}, true, true, {1, 2}},
        {"an apostrophe is text", {{}, "COCO D'A"}, false, false, {6}},
        {"apostrophe by part", {{}, "D'AGUA"}, true, false, {6}},
        {"code", {"2"}, false, false, {2}},
        {"code that is not a number finds nothing", {"12x"}, false, false, {}},
        {"reference", {{}, {}, "ref-"}, false, false, {1}},
        {"location by part", {{}, {}, {}, "RREDOR"}, true, false, {2}},
        {"brand", {{}, {}, {}, {}, "CAM"}, false, false, {1}},
        {"barcode is exact", {{}, {}, {}, {}, {}, "7891000100103"}, false, false, {6}},
        {"barcode prefix is not enough", {{}, {}, {}, {}, {}, "789100"}, false, false, {}},
        {"all fields together", {{}, "ARROZ", "REF"}, true, true, {1}},
        {"a typed wildcard keeps its meaning", {{}, "AR%1"}, false, false, {1}},
    };
    for (const auto &k : casos) {
        // No order is passed here, so this call runs with Automatica; the next two force each of
        // the other orders on the same filter.
        EXPECT_EQ(buscar(k.filtro, k.porParte, k.soComEstoque), k.esperado) << k.nome;
        // Walking the description index or sorting what matched: the same rows in the same order.
        EXPECT_EQ(buscar(k.filtro, k.porParte, k.soComEstoque, vuk::TOrdemPesquisa::PeloIndice), k.esperado) << k.nome;
        EXPECT_EQ(buscar(k.filtro, k.porParte, k.soComEstoque, vuk::TOrdemPesquisa::Ordenando), k.esperado) << k.nome;
    }
    // Nothing typed lists every active product.
    EXPECT_EQ(buscar({}, false, false).size(), 5);
}

TEST_F(Pesquisa, WalksTheIndexOnlyWhenTheFirstProductsInOrderHoldAPageOfMatches)
{
    // 120 "BOLACHA n" products sort after the six of the fixture but before any "ZZ".
    for (int i = 1; i <= 120; ++i)
        produto(100 + i, "2.00", "1", QStringLiteral("UN"), QString(), QString(),
                {{QStringLiteral("DESCRICAO"), QStringLiteral("BOLACHA %1").arg(i)}, {QStringLiteral("REFERENCIA"), QStringLiteral("B%1").arg(i)}});
    produto(300, "1.00", "1", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("DESCRICAO"), QStringLiteral("ZZ BOLACHA FINAL")}});
    c().commit();
    using O = vuk::TOrdemPesquisa;
    // amostra is how many of the first products in description order are looked at for matches.
    // The default of 2500 is more than the 127 products inserted here, so a test that wants a
    // short look passes its own number.
    auto ordem = [&](const vuk::TFiltroPesquisa &f, bool porParte, int amostra = 2500) {
        return vuk::EscolherOrdemPesquisa(c(), f, porParte, false, amostra);
    };
    EXPECT_EQ(ordem({}, true), O::PeloIndice) << "nothing typed";
    EXPECT_EQ(ordem({{}, "BOL"}, false), O::PeloIndice) << "a description prefix walks its range of the index";
    // The code outweighs the description: BOL by part would match 121 products, but 101 leaves one
    // row to sort.
    EXPECT_EQ(ordem({"101", "BOL"}, true), O::Ordenando) << "a code finds a handful";
    EXPECT_EQ(ordem({{}, "OLACHA"}, true), O::PeloIndice) << "a page of matches among the first in order";
    // The four ARROZ products sort before the BOLACHA ones, so 60 products in order hold at most
    // 57 matches, where the full sample of the line before holds 121.
    EXPECT_EQ(ordem({{}, "OLACHA"}, true, 60), O::Ordenando) << "not within the first 60";
    EXPECT_EQ(ordem({{}, "ARROZ"}, true), O::Ordenando) << "few matches";
    EXPECT_EQ(ordem({{}, {}, "B1"}, false), O::Ordenando) << "a reference prefix has no index";
    // Either way the screen's search brings the same rows.
    const auto s = vuk::PesquisaDetalhada(c(), {{}, "OLACHA"}, true, false);
    db::Query q(c());
    // The loop below reads field 0 by position, so the code has to stay the first column of this
    // query.
    q.exec(s.Sql, s.Parametros);
    QList<int> r;
    while (q.next())
        r << int(q.field(0).asInt());
    c().commit();
    EXPECT_EQ(r, buscar({{}, "OLACHA"}, true, false, O::Ordenando));
    // The 120 numbered products plus number 300, whose ZZ puts it at the end.
    EXPECT_EQ(r.size(), 121);
    EXPECT_EQ(r.last(), 300);
}

TEST_F(Pesquisa, CompanySettingsDriveTheSearch)
{
    // The stock setting works in reverse: 'N' in CHECA_ESTOQUE_FISCAL turns the stock filter on.
    // PESQUISA_POR_PARTE reads the usual way, 'S' for yes.
    sql(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'S', CHECA_ESTOQUE_FISCAL = 'N'"));
    auto a = vuk::LerAjustesPesquisa(c(), 1);
    EXPECT_TRUE(a.PorParte);
    EXPECT_TRUE(a.SomenteComEstoque);
    sql(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'N', CHECA_ESTOQUE_FISCAL = NULL"));
    // The same call must give the new values, so the settings have to be read from the table again
    // each time.
    a = vuk::LerAjustesPesquisa(c(), 1);
    EXPECT_FALSE(a.PorParte);
    EXPECT_FALSE(a.SomenteComEstoque) << "any value other than 'N' lists products without stock";
}

TEST_F(Pesquisa, PriceCheckTakesTheFirstSixCharactersOfAScaleLabel)
{
    produto(20, "1234.5", "1", QStringLiteral("KG"), QStringLiteral("200123"), QStringLiteral("2"),
            {{QStringLiteral("DESCRICAO"), QStringLiteral("PICANHA KG")}});
    // 2001239 also fits the pattern 200123%, so without the filter by company this product could
    // answer for the label searched below.
    produto(21, "3.00", "1", QStringLiteral("UN"), QStringLiteral("2001239"), QString(),
            {{QStringLiteral("DESCRICAO"), QStringLiteral("ZZ OUTRA EMPRESA")}, {QStringLiteral("EMPRESA"), 2}});
    c().commit();

    // The label starts with the scale prefix 2, so 13 characters are cut to 200123 before the % is
    // added. The next code starts with 7 and stays whole.
    EXPECT_EQ(vuk::TextoBuscaPreco(QStringLiteral("2001230012345"), QStringLiteral("2")), QStringLiteral("200123%"));
    EXPECT_EQ(vuk::TextoBuscaPreco(QStringLiteral("7891000100103"), QStringLiteral("2")), QStringLiteral("7891000100103%"));
    EXPECT_EQ(vuk::TextoBuscaPreco(QStringLiteral("coco"), QString()), QStringLiteral("COCO%"));
    // Blank text gives an empty search and no %, since a lone % would match any product.
    EXPECT_EQ(vuk::TextoBuscaPreco(QStringLiteral("   "), QStringLiteral("2")), QString());

    auto r = vuk::BuscarPreco(c(), 1, QStringLiteral("2001230012345"), QStringLiteral("2"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Produto, QStringLiteral("20 - PICANHA KG"));
    // 1234.5 gains its second decimal, a point for the thousands and a comma for the cents.
    EXPECT_EQ(r->Preco, QStringLiteral("R$ 1.234,50"));
    // Without the scale prefix the whole label is the search: nothing matches.
    EXPECT_FALSE(vuk::BuscarPreco(c(), 1, QStringLiteral("2001230012345"), QStringLiteral("9")));
    // Description, reference and an apostrophe; another company's product is never shown.
    EXPECT_EQ(vuk::BuscarPreco(c(), 1, QStringLiteral("coco d'"), QStringLiteral("2"))->Codigo, 6);
    // REF-A is the start of REF-ARZ, so a reference is found by prefix as well.
    EXPECT_EQ(vuk::BuscarPreco(c(), 1, QStringLiteral("REF-A"), QStringLiteral("2"))->Codigo, 1);
    EXPECT_FALSE(vuk::BuscarPreco(c(), 1, QStringLiteral("ZZ OUTRA"), QStringLiteral("2")));
    EXPECT_FALSE(vuk::BuscarPreco(c(), 1, QStringLiteral(" "), QStringLiteral("2")));
    c().commit();
}

TEST(FormatoPreco, ThousandsAndCents)
{
    EXPECT_EQ(vuk::FormatarMilhar(db::Decimal::fromString(QStringLiteral("0"))), QStringLiteral("0,00"));
    // Rounding to cents comes before the grouping: 999.999 becomes 1000.00, which then needs a
    // thousands point that 999 did not.
    EXPECT_EQ(vuk::FormatarMilhar(db::Decimal::fromString(QStringLiteral("999.999"))), QStringLiteral("1.000,00"));
    EXPECT_EQ(vuk::FormatarMilhar(db::Decimal::fromString(QStringLiteral("1234567.8"))), QStringLiteral("1.234.567,80"));
    // The sign stays outside the groups, so the minus is not counted as a digit.
    EXPECT_EQ(vuk::FormatarMilhar(db::Decimal::fromString(QStringLiteral("-1500"))), QStringLiteral("-1.500,00"));
}
