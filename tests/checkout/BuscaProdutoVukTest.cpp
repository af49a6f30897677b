// The product list under the entry line: the 300 ms pause on a fake clock, codes that only
// preview, the description search (FIRST 50, starts-with or contains, stock on hand, a typed
// null picture) and the unit price a quantity before "*" gives.
#include "tests/checkout/Apoio.h"

#include "checkout/BuscaProdutoVuk.h"
#include "core/data/Dados.h"

using namespace vuk_teste;
using vuk::TBuscaProdutoVuk;

namespace {

// Drives TBuscaProdutoVuk against a real product table seeded before each test. The timing test
// feeds typed text to TextoAlterado(), moves a clock variable and asks Tick() whether the pause is
// over, counting results through the Previa and Listou callbacks. The other tests call
// PesquisarPorDescricao() directly after setting EMPRESA columns through empresa(), because those
// settings decide how the text matches and which rows are listed. Rows are compared by name or
// code in list order, so most checks cover the sorting as well as the match.
class Busca : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // 55 rows exceed the 50-row limit, so a full list shows the cut. The two-digit padding
        // makes text order equal number order: ARROZ 02 comes before ARROZ 10.
        for (int i = 1; i <= 55; ++i)
            produto(i, "5.00", "10", QStringLiteral("UN"), QString(), QString(),
                    {{QStringLiteral("DESCRICAO"), QStringLiteral("ARROZ %1").arg(i, 2, 10, QLatin1Char('0'))}});
        // Zero stock: expected in the list while CHECA_ESTOQUE_FISCAL is 'S' and missing from it
        // when that is 'N'.
        produto(60, "7.00", "0", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("DESCRICAO"), QStringLiteral("BOLACHA SEM ESTOQUE")}});
        // The one row with a picture and a wholesale tier: 10.00 each, 8.00 from 6 units on.
        produto(61, "10.00", "10", QStringLiteral("UN"), QString(), QString(),
                {{QStringLiteral("DESCRICAO"), QStringLiteral("BISCOITO RECHEADO")}, {QStringLiteral("FOTO"), QByteArray("png")},
                 {QStringLiteral("QTD_ATACADO"), V("6")}, {QStringLiteral("PRECO_ATACADO"), V("8.00")}});
    }
    // Has no WHERE, so it changes the setting on each EMPRESA row, then reopens qryEmpresa so that
    // dados holds the new value before a search object is built.
    void empresa(const char *coluna, const char *valor)
    {
        sql(QStringLiteral("UPDATE EMPRESA SET %1 = '%2'").arg(QLatin1String(coluna), QLatin1String(valor)));
        dados->qryEmpresa.Abrir();
    }
    QStringList nomes(const QVector<vuk::TCandidatoVuk> &l)
    {
        QStringList r;
        for (const auto &p : l)
            r << p.Descricao;
        return r;
    }
};

} // namespace

TEST_F(Busca, PauseOfThreeHundredMillisecondsOnTheFakeClock)
{
    TBuscaProdutoVuk b(*dados);
    qint64 agora = 1000;
    // The lambda reads agora by reference, so adding to the variable is all it takes to let time
    // pass.
    b.Relogio = [&] { return agora; };
    QStringList previas;
    int listas = 0;
    b.Previa = [&](const QString &t) { previas << t; };
    b.Listou = [&](const auto &) { ++listas; };

    EXPECT_TRUE(b.TextoAlterado(QStringLiteral("AR"), 0, false));
    agora += 200;
    EXPECT_FALSE(b.Tick(0));
    // Typed at 1200, so the pause now ends at 1500 and not at 1300: the tick at 1499 must fail and
    // the one at 1500 must run.
    EXPECT_TRUE(b.TextoAlterado(QStringLiteral("ARR"), 0, false)); // typing on restarts the pause
    agora += 299;
    EXPECT_FALSE(b.Tick(0));
    EXPECT_EQ(listas, 0);
    agora += 1;
    EXPECT_TRUE(b.Tick(0));
    EXPECT_EQ(listas, 1);
    EXPECT_EQ(b.Lista.size(), 50);
    EXPECT_FALSE(b.Tick(0)) << "consumed";

    // A scanned code only previews: no description search at any time.
    EXPECT_FALSE(b.TextoAlterado(QStringLiteral("7891234567895"), 0, false));
    // TextoAlterado() returned false for the code, yet the tick after the pause returns true: it
    // delivers the preview while the list count stays at 1.
    agora += 300;
    EXPECT_TRUE(b.Tick(0));
    EXPECT_EQ(listas, 1);
    EXPECT_EQ(previas.last(), QStringLiteral("7891234567895"));

    // The program writing the line schedules nothing; another page drops the pending search.
    EXPECT_FALSE(b.TextoAlterado(QStringLiteral("ARROZ 01"), 0, true));
    EXPECT_FALSE(b.Pendente());
    b.TextoAlterado(QStringLiteral("ARR"), 0, false);
    agora += 300;
    // The search was typed on page 0 and the tick comes from page 1, so it is dropped even though
    // its 300 ms have passed.
    EXPECT_FALSE(b.Tick(1));
    EXPECT_EQ(listas, 1);

    // Enter runs a waiting search at once.
    b.TextoAlterado(QStringLiteral("2*BISC"), 0, false);
    // The clock has not moved since the text was typed. The "2*" is taken off before searching, or
    // no description would match.
    b.ExecutarBuscaPendente();
    EXPECT_EQ(listas, 2);
    EXPECT_EQ(nomes(b.Lista), QStringList{QStringLiteral("BISCOITO RECHEADO")});
    EXPECT_FALSE(b.Pendente());
}

TEST_F(Busca, StartsWithContainsStockAndPicture)
{
    empresa("PESQUISA_POR_PARTE", "N");
    empresa("CHECA_ESTOQUE_FISCAL", "S");
    empresa("EXIBIR_FOTO_PRODUTO", "S");
    {
        // A new object for each set of settings, built after empresa() has changed them.
        TBuscaProdutoVuk b(*dados);
        EXPECT_EQ(b.PesquisarPorDescricao(QStringLiteral("ARROZ"), 1).size(), 50);
        EXPECT_EQ(b.PesquisarPorDescricao(QStringLiteral("ARROZ"), 1).first().Descricao, QStringLiteral("ARROZ 01"));
        // RECHEADO stands in the middle of BISCOITO RECHEADO, so a search from the start must miss
        // it.
        EXPECT_TRUE(b.PesquisarPorDescricao(QStringLiteral("RECHEADO"), 1).isEmpty());
        EXPECT_EQ(b.PesquisarPorDescricao(QStringLiteral("BOLACHA"), 1).size(), 1);
        // A plain start walks the index range; typed wildcards keep their meaning.
        EXPECT_EQ(b.PesquisarPorDescricao(QStringLiteral("ARROZ 5"), 1).size(), 6);
        // The text stays open at its end around a typed %: BIS, anything, RECH, then the remaining
        // EADO.
        EXPECT_EQ(b.PesquisarPorDescricao(QStringLiteral("BIS%RECH"), 1).size(), 1);
        // The underscore stands for one character: 01, 11, 21, 31, 41 and 51 give six rows.
        EXPECT_EQ(b.PesquisarPorDescricao(QStringLiteral("ARROZ _1"), 1).size(), 6);
        const auto l = b.PesquisarPorDescricao(QStringLiteral("BISC"), 1);
        ASSERT_EQ(l.size(), 1);
        EXPECT_TRUE(l.first().TemFoto);
    }
    empresa("PESQUISA_POR_PARTE", "S");
    empresa("CHECA_ESTOQUE_FISCAL", "N");
    empresa("EXIBIR_FOTO_PRODUTO", "N");
    {
        TBuscaProdutoVuk b(*dados);
        const auto l = b.PesquisarPorDescricao(QStringLiteral("RECHEADO"), 1);
        ASSERT_EQ(l.size(), 1);
        EXPECT_FALSE(l.first().TemFoto) << "pictures off: a typed null";
        EXPECT_TRUE(b.PesquisarPorDescricao(QStringLiteral("BOLACHA"), 1).isEmpty()) << "no stock on hand";
        EXPECT_TRUE(b.PesquisarPorDescricao(QStringLiteral("ARROZ"), 2).isEmpty()) << "another company";
    }
}

TEST_F(Busca, AQuantityBeforeTheStarGivesTheWholesalePrice)
{
    TBuscaProdutoVuk b(*dados);
    // EntradaAtual holds the whole line while the search receives the text without the quantity.
    // The 6 reaches the wholesale minimum, so the listed price is 8.00.
    b.EntradaAtual = QStringLiteral("6*BISC");
    auto l = b.PesquisarPorDescricao(QStringLiteral("BISC"), 1);
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l.first().VirtualPreco, D("8.00"));
    // The quantity can also come as an argument: 2 is below the minimum of 6 and keeps 10.00,
    // while 6 gives 8.00.
    EXPECT_EQ(vuk::CalcularPrecoVirtual(l.first(), QStringLiteral("BISC"), QStringLiteral("2"), 0), D("10.00"));
    EXPECT_EQ(vuk::CalcularPrecoVirtual(l.first(), QStringLiteral("BISC"), QStringLiteral("6"), 0), D("8.00"));
    // A scale prefix turns the wholesale tier off, even though the "6*" in the text would reach
    // it.
    l.first().PrefixoBalanca = QStringLiteral("2001");
    EXPECT_EQ(vuk::CalcularPrecoVirtual(l.first(), QStringLiteral("6*BISC"), QStringLiteral("1"), 0), D("10.00"))
        << "no wholesale price for a product sold by label";
    EXPECT_TRUE(vuk::SqlBuscaDescricao(vuk::MontarSqlProduto(false, false)).startsWith(QStringLiteral("SELECT FIRST 50 PRO.CODIGO")));
}

TEST_F(Busca, ContainsFollowsTheProductsChangesAndKeepsTheDescriptionOrder)
{
    empresa("PESQUISA_POR_PARTE", "S");
    empresa("CHECA_ESTOQUE_FISCAL", "S");
    // The search walks its own copy of the descriptions: a rename, a move to another company,
    // a removal and an inactive product must show as on PRODUTO itself.
    sql(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'ARROZ 00 RENOMEADO' WHERE CODIGO = 55"));
    sql(QStringLiteral("UPDATE PRODUTO SET EMPRESA = 2 WHERE CODIGO = 54"));
    sql(QStringLiteral("DELETE FROM PRODUTO WHERE CODIGO = 53"));
    sql(QStringLiteral("UPDATE PRODUTO SET ATIVO = 'N' WHERE CODIGO = 1"));
    TBuscaProdutoVuk b(*dados);
    const QStringList l = nomes(b.PesquisarPorDescricao(QStringLiteral("RROZ"), 1));
    // The renamed row sorts first because 00 precedes 02; 01 is inactive, 53 deleted and 54 moved.
    // That leaves 1 + 51 = 52 names, and the cut at 50 ends with ARROZ 50.
    QStringList esperado{QStringLiteral("ARROZ 00 RENOMEADO")};
    for (int i = 2; i <= 52; ++i)
        esperado << QStringLiteral("ARROZ %1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(l, esperado.mid(0, 50)) << "first 50 in description order";
    // The moved product must be found under its new company, and there it is the sole match.
    EXPECT_EQ(nomes(b.PesquisarPorDescricao(QStringLiteral("RROZ 5"), 2)), QStringList{QStringLiteral("ARROZ 54")});
    EXPECT_TRUE(b.PesquisarPorDescricao(QStringLiteral("ROZ 53"), 1).isEmpty());
    EXPECT_EQ(nomes(b.PesquisarPorDescricao(QStringLiteral("RENOMEADO"), 1)), QStringList{QStringLiteral("ARROZ 00 RENOMEADO")});
    EXPECT_TRUE(b.PesquisarPorDescricao(QStringLiteral("ROZ 55"), 1).isEmpty()) << "the old name is gone";
}

TEST_F(Busca, LowerCaseAndAccentsFindTheSameProducts)
{
    produto(70, "3.00", "10", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("DESCRICAO"), QStringLiteral("ÁGUA MINERAL 500ML")}});
    produto(71, "3.50", "10", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("DESCRICAO"), QStringLiteral("AGUA COM GAS")}});
    produto(72, "4.00", "10", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("DESCRICAO"), QStringLiteral("pão de açúcar")}});
    c().commit();
    struct Caso {
        const char *porParte, *texto;
        QList<int> codigos;
    };
    // The expected codes are in description order with accents ignored: AGUA COM GAS (71) comes
    // before ÁGUA MINERAL (70), although 70 was inserted first.
    const Caso casos[] = {
        {"N", "agua", {71, 70}},        // from the start, in memory
        {"N", "Água", {71, 70}},
        {"N", "PAO DE ACUCAR", {72}},
        {"N", "agua%gas", {71}},        // a typed wildcard: the SQL search
        {"N", "mineral", {}},
        {"S", "mineral", {70}},         // by part, in memory
        {"S", "AÇUCAR", {72}},
        {"S", "a_ua", {71, 70}},        // by part with a wildcard: SQL
        {"S", "bebida", {}},
    };
    for (const Caso &k : casos) {
        empresa("PESQUISA_POR_PARTE", k.porParte);
        TBuscaProdutoVuk b(*dados);
        // Preparar() runs before the search so that the cases marked "in memory" have their list
        // loaded; the wildcard cases must give the same kind of result through SQL.
        b.Preparar();
        QList<int> l;
        for (const auto &p : b.PesquisarPorDescricao(QString::fromUtf8(k.texto), 1))
            l << p.Codigo;
        EXPECT_EQ(l, k.codigos) << k.porParte << " " << k.texto;
    }
}
