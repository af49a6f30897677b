// The ABC curve on small databases whose every figure is known: the suggestion rule, the cut of
// the classes, the group D, the stock-only filter, the Pareto points, the six alerts, the limits of
// the item list and the purchase preview's table.
#include "reports/dashboards/CurvaABC.h"
#include "reports/dashboards/PainelDados.h"
#include "tests/reports/dashboards/Apoio.h"

#include "base/log/Log.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/db/Database.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace apoio_paineis;
using namespace paineis;

namespace {

QString lerLog()
{
    // A log that cannot be opened reads as empty text, so the expectation that looks for a line in
    // it fails instead of the helper.
    QFile f(TLog::Caminho(QStringLiteral("CurvaABC")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The data literal as a JSON object (its keys are bare; the fixtures' texts hold no colon).
QJsonObject Objeto(const QString &literal)
{
    QString s = literal;
    // Quotes each name that follows a brace or a comma and ends in a colon: {emp:1,ini:"x"}
    // becomes {"emp":1,"ini":"x"}. A comma, a word and a colon inside a text would be quoted as
    // well, which is why the fixtures' texts must hold no colon.
    s.replace(QRegularExpression(QStringLiteral("([{,])([A-Za-z_][A-Za-z0-9_]*):")), QStringLiteral("\\1\"\\2\":"));
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(s.toUtf8(), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << e.errorString().toStdString() << " at " << e.offset;
    return d.object();
}

// Finds an item of the data by its product code. An absent product gives an empty object, whose
// members all read as 0, so absence has to be tested with isEmpty().
QJsonObject ItemDe(const QJsonObject &o, int codigo)
{
    for (const QJsonValue &v : o.value(QStringLiteral("itens")).toArray())
        if (v.toObject().value(QStringLiteral("i")).toInt() == codigo)
            return v.toObject();
    return {};
}

// Starts each test with two companies and no products. The helpers insert rows without committing,
// and calcular() commits them and runs the curve over November 2026.
class CurvaABC : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("curva_abc")));
        c = banco.conectar();
        // The spaces around the trade name show that it is trimmed: the curve's name is expected
        // as "LOJA 1".
        inserir(*c, QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"RAZAO", "LOJA UM"}, {"FANTASIA", " LOJA 1 "}});
        inserir(*c, QStringLiteral("EMPRESA"), {{"CODIGO", 2}, {"RAZAO", "LOJA DOIS"}});
        c->commit();
    }
    // The defaults describe a product of company 1 that costs 1, with no minimum, no supplier and
    // no variants, so a test names just what matters to it.
    void produto(int codigo, const char *desc, const char *estoque, const char *custo = "1", int empresa = 1, const char *minimo = "0",
                 int forn = 0, const char *grade = "N")
    {
        inserir(*c, QStringLiteral("PRODUTO"), {{"CODIGO", codigo}, {"DESCRICAO", desc}, {"EMPRESA", empresa}, {"QTD_ATUAL", D(estoque)},
                                                {"PR_CUSTO", D(custo)}, {"QTD_MIN", D(minimo)}, {"ULTFORN", forn}, {"GRADE", grade},
                                                {"GRUPO", 1}, {"UNIDADE", "UN"}});
    }
    // One finished sale of the company on the day, and its items.
    void venda(int codigo, const QDate &dia, int empresa = 1, const char *situacao = "F")
    {
        inserir(*c, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", codigo}, {"FKEMPRESA", empresa}, {"SITUACAO", situacao}, {"DATA_SAIDA", dia}});
    }
    // The total is that of the whole line, while the cost is per unit. A cost of 0 makes the curve
    // use the product's own cost, and a variant of 0 means none.
    void item(int codigo, int venda, int produto, const char *qtd, const char *total, const char *custo = "0", int grade = 0)
    {
        inserir(*c, QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", codigo}, {"FKVENDA", venda}, {"ID_PRODUTO", produto}, {"QTD", D(qtd)},
                                                       {"TOTAL", D(total)}, {"PR_CUSTO", D(custo)}, {"SITUACAO", "F"}, {"FK_GRADE", grade}});
    }
    // Writes one finished return of company 1 with a single line. The same code serves the return
    // and its line, so a code can be used once per test.
    void devolucao(int codigo, const QDate &dia, int produto, const char *qtd, const char *total)
    {
        inserir(*c, QStringLiteral("DEVOLUCAO_MASTER"), {{"CODIGO", codigo}, {"FKEMPRESA", 1}, {"SITUACAO", "F"}, {"DATA", dia}});
        inserir(*c, QStringLiteral("DEVOLUCAO_DETALHE"), {{"CODIGO", codigo}, {"FK_DEVOLUCAO", codigo}, {"FK_PRODUTO", produto},
                                                          {"QTD", D(qtd)}, {"TOTAL", D(total)}});
    }
    TCurvaABC calcular(TBaseABC base = TBaseABC::baFaturamento, int empresa = 1, bool soEstoque = false, int alvo = 30)
    {
        // The sales may be read on further connections, which see committed rows only, so the
        // fixture is committed before the curve is computed.
        c->commit();
        TCurvaABC k(*c);
        // Today lies outside the period. It serves the count of days since the last sale, while
        // the pace of sale is measured over the days from ini to fim.
        k.Hoje = hoje;
        // The three zeros are the group, brand and supplier filters, where 0 filters nothing.
        k.Calcular(empresa, ini, fim, base, 0, 0, 0, soEstoque, alvo);
        return k;
    }

    // Declared before the connection, so that the connection is closed before the database goes.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("curva_abc"));
    std::unique_ptr<db::Connection> c;
    // November has 30 days, which keeps the arithmetic simple: 30 pieces sold are a pace of 1 a
    // day, and the default target of 30 days then asks for 30 pieces.
    const QDate ini{2026, 11, 1}, fim{2026, 11, 30}, hoje{2026, 12, 16};
};

TEST(CurvaABCTexto, BaseCodesAndPercent)
{
    EXPECT_EQ(BaseParaTexto(TBaseABC::baFaturamento), QStringLiteral("fat"));
    EXPECT_EQ(BaseParaTexto(TBaseABC::baMargem), QStringLiteral("mrg"));
    EXPECT_EQ(BaseParaTexto(TBaseABC::baQuantidade), QStringLiteral("qtd"));
    EXPECT_EQ(TextoParaBase(QStringLiteral("mrg")), TBaseABC::baMargem);
    EXPECT_EQ(TextoParaBase(QStringLiteral("qtd")), TBaseABC::baQuantidade);
    // The codes are matched exactly, with case and spaces counting. Whatever is not recognised
    // falls back to revenue.
    for (const char *t : {"fat", "", "MRG", " qtd", "xyz"})
        EXPECT_EQ(TextoParaBase(QString::fromLatin1(t)), TBaseABC::baFaturamento) << t;
    // The total comes first and the part second: 50 of 200 is 25.
    EXPECT_EQ(Percentual(D("200"), D("50")), D("25"));
    // A total this close to zero counts as zero. Divided as it stands, 50 over 0.004 would give
    // 1250000 %.
    EXPECT_EQ(Percentual(D("0.004"), D("50")), D("0"));
    EXPECT_EQ(Percentual(D("-0.004"), D("50")), D("0"));
}

TEST_F(CurvaABC, SuggestionRule)
{
    // An empty November: 30 days, the target 30.
    TCurvaABC k = calcular();
    ASSERT_EQ(k.Dias(), 30);
    // Each case is an item with the suggestion and the coverage expected of it, at 30 days of
    // sales and a target of 30 days. In the first, 4.5 in stock against the 30 wanted leaves 25.5,
    // which goes up to 26. Under the minimum rule, a stock of 35 already covers the target but is
    // below the minimum of 40, and the suggestion is a full 30, not the 5 missing. A stock of -5
    // adds to the need, 35, while its coverage is 0 and not negative. Without sales the coverage
    // is -1.
    struct Caso {
        const char *nome;
        char classe;
        const char *qtd, *estoque, *minimo, *sugestao, *cobertura;
    } casos[] = {
        {"pace 1, stock 4.5", 'A', "30", "4.5", "0", "26", "4.5"},
        {"minimum rule over the target", 'A', "30", "35", "40", "30", "35"},
        {"class B without stock", 'B', "30", "0", "0", "30", "0"},
        {"class B negative stock", 'B', "30", "-5", "0", "35", "0"},
        {"covered, no minimum", 'A', "30", "31", "0", "0", "31"},
        {"class C never", 'C', "30", "0", "10", "0", "0"},
        {"class D never", 'D', "30", "0", "10", "0", "0"},
        {"no pace", 'A', "0", "1", "10", "0", "-1"},
    };
    for (const Caso &x : casos) {
        // The item is built by hand, as both rules need just its class, quantity, stock and
        // minimum, besides the days and the target of the curve.
        TItemABC i;
        i.Classe = QLatin1Char(x.classe);
        i.Qtd = D(x.qtd);
        i.Estoque = D(x.estoque);
        i.QtdMin = D(x.minimo);
        EXPECT_EQ(k.Sugestao(i), D(x.sugestao)) << x.nome;
        EXPECT_EQ(k.Cobertura(i), D(x.cobertura)) << x.nome;
    }
}

TEST_F(CurvaABC, ClassesTheGroupDAndTheLog)
{
    const QDate dia(2026, 11, 10);
    // With the sales below, the ranked values are 850, 100 and 50 of 1000, so the accumulated
    // shares are 85, 95 and 100. The other products are there to be left out of the ranking for
    // different reasons.
    produto(1, "ALFA", "10", "5");
    produto(2, "BETA", "0", "5");
    produto(3, "GAMA", "2", "0");
    produto(4, "DEVOLVIDO", "3", "1");  // sold and returned in full
    produto(5, "HOJE", "7", "2");       // stocked, last sold today, outside the period
    produto(6, "OUTRA LOJA", "9", "1", 2); // another company's stock
    produto(7, "PARADO", "4", "3");     // never sold
    venda(1, dia);
    // The cost is per unit: 10 pieces at 40 cost 400, which leaves a margin of 450 on the 850
    // sold.
    item(1, 1, 1, "10", "850", "40");
    item(2, 1, 2, "1", "100", "0");
    item(3, 1, 3, "1", "50", "0");
    item(4, 1, 4, "1", "30", "0");
    // The return takes back both the quantity and the value of the sale, so product 4 has moved in
    // the period but is worth 0 in it.
    devolucao(1, dia, 4, "1", "30");
    // Dated on today, after the period: the sale adds nothing to the figures but sets the days
    // without sales of product 5 to 0.
    venda(2, hoje);
    item(5, 2, 5, "1", "9", "0");
    TCurvaABC k = calcular();

    const auto &it = k.Itens();
    // Seven products are registered; the one missing belongs to company 2 and was not sold by
    // company 1.
    ASSERT_EQ(it.size(), 6u);
    EXPECT_EQ(it[0].Codigo, 1);
    EXPECT_EQ(it[0].Classe, QLatin1Char('A')); // 85 %, but the first is always A
    EXPECT_EQ(it[0].Acumulado, D("85"));
    EXPECT_EQ(it[1].Classe, QLatin1Char('B'));
    // Exactly 95 is still class B: a share equal to the cut stays inside the class.
    EXPECT_EQ(it[1].Acumulado, D("95"));
    EXPECT_EQ(it[2].Classe, QLatin1Char('C'));
    EXPECT_EQ(it[2].Acumulado, D("100"));
    EXPECT_TRUE(it[2].SemCusto); // neither the item nor the product has a cost
    EXPECT_FALSE(it[1].SemCusto);
    EXPECT_EQ(it[1].Custo, D("5")); // the product's cost for an item without one
    // D by capital: PARADO 12, DEVOLVIDO 3, HOJE 14 -> HOJE, PARADO, DEVOLVIDO.
    EXPECT_EQ(it[3].Codigo, 5);
    EXPECT_EQ(it[4].Codigo, 7);
    EXPECT_EQ(it[5].Codigo, 4);
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(it[i].Classe, QLatin1Char('D'));
    // Days without sales are counted from the last sale up to today, whatever the period. -1
    // stands for a product that was never sold, so it must not be read as a number of days.
    EXPECT_EQ(it[3].DiasSemVenda, 0);
    EXPECT_FALSE(it[3].Moveu);
    EXPECT_EQ(it[4].DiasSemVenda, -1);
    // Moveu tells a product that sold and was returned in full from one that did not move in the
    // period, though both end in class D.
    EXPECT_TRUE(it[5].Moveu);
    EXPECT_EQ(it[5].Valor, D("0"));
    EXPECT_EQ(k.Negativos(), 1); // the returned one only, not the one sold today
    EXPECT_EQ(k.Razao(), QStringLiteral("LOJA 1"));

    const QJsonObject o = Objeto(k.Json());
    const QJsonObject q = o.value(QStringLiteral("qualidade")).toObject();
    EXPECT_EQ(q.value(QStringLiteral("negativos")).toInt(), 1);
    EXPECT_EQ(q.value(QStringLiteral("semCusto")).toInt(), 1);
    // The value sold without a known cost is GAMA's 50.
    EXPECT_EQ(q.value(QStringLiteral("semCustoVl")).toDouble(), 50);
    EXPECT_EQ(ItemDe(o, 5).value(QStringLiteral("mv")).toInt(), 0);
    EXPECT_EQ(ItemDe(o, 5).value(QStringLiteral("dv")).toInt(), 0);
    EXPECT_EQ(ItemDe(o, 4).value(QStringLiteral("mv")).toInt(), 1);
    EXPECT_TRUE(ItemDe(o, 6).isEmpty());
    const QJsonObject tot = o.value(QStringLiteral("tot")).toObject();
    EXPECT_EQ(tot.value(QStringLiteral("fat")).toDouble(), 1000);
    // The ranked products and the idle ones are counted apart: three have a class from A to C,
    // three are in D.
    EXPECT_EQ(tot.value(QStringLiteral("sku")).toInt(), 3);
    EXPECT_EQ(tot.value(QStringLiteral("semGiro")).toInt(), 3);
    // The register's totals count every company's stock.
    EXPECT_EQ(tot.value(QStringLiteral("skuTotal")).toInt(), 6);
    // Stock times cost in the order ALFA, GAMA, HOJE, DEVOLVIDO, OUTRA LOJA, PARADO. GAMA adds 0
    // because it has no cost.
    EXPECT_EQ(tot.value(QStringLiteral("capTotal")).toDouble(), 50 + 0 + 14 + 3 + 9 + 12);
    EXPECT_EQ(QStringList(o.keys()).size(), 20);
    // The page reads these members by name, so the start of the literal is pinned with its order,
    // its bare keys and its ISO dates. The cuts 80 and 95 and the limits of 90 idle days and 180
    // days of excess travel with the data.
    EXPECT_TRUE(k.Json().startsWith(QStringLiteral(
        "{empresa:\"LOJA 1\",emp:1,ini:\"2026-11-01\",fim:\"2026-11-30\",dias:30,base:\"fat\",alvo:30,corteA:80,corteB:95,parado:90,"
        "excesso:180,filtros:{grupo:0,marca:0,forn:0,estoque:0},tot:{fat:1000,")));
    EXPECT_TRUE(k.Json().contains(QStringLiteral(",itens:[{i:1,d:\"ALFA\",")));
    EXPECT_TRUE(k.Json().contains(QStringLiteral("sc:0,gr:0,mv:1}")));
    const QString log = lerLog();
    EXPECT_TRUE(log.contains(QStringLiteral("itens=6 A=1 B=1 C=1 sem giro=3 base=fat"))) << log.toStdString();

    // All companies: the other company's stock joins the idle group.
    TCurvaABC todas = calcular(TBaseABC::baFaturamento, 0);
    // With company 0 the product of company 2 joins the idle group, as it has stock and no sale.
    EXPECT_EQ(todas.Itens().size(), 7u);
    EXPECT_EQ(todas.Razao(), QStringLiteral("Todas as empresas"));
    // Under the margin base ALFA (850 - 400) leads and GAMA (50 - 0) and BETA (100 - 5).
    TCurvaABC m = calcular(TBaseABC::baMargem);
    EXPECT_EQ(m.Itens()[0].Codigo, 1);
    EXPECT_EQ(m.Itens()[1].Codigo, 2);
    // The margins are 450, 95 and 50, in all 595, so the second product closes at 545 / 595 =
    // 91.5966 %, kept with four decimals.
    EXPECT_EQ(m.Itens()[1].Acumulado, D("91.5966"));
}

// A company's sales are read in runs of the sale code: each sale of the period counts once,
// whatever its code's place among the days (every code from the period's first to its last is a
// sale, so that each run's ends meet one), and no sale of another company, day or state.
TEST_F(CurvaABC, TheSalesOfThePeriodCountOnceWhateverTheirCodes)
{
    // The products cost 2, the figure the reference query below uses for a line without a cost of
    // its own.
    for (int p = 1; p <= 6; ++p)
        produto(p, qPrintable(QStringLiteral("PRODUTO %1").arg(p)), "1", "2");
    // The company's finished sales of the period have every code from 3 to 29, their days running
    // backwards along the codes; below and above them, sales outside the period, of the other
    // company and cancelled.
    int item = 0;
    // Gives a sale one to three lines, so that the sales differ in length and spread over the six
    // products. Sale 5 gets three: products 6, 1 and 2, quantities 1, 2 and 3, totals 50, 51 and
    // 52. The second line costs 3, the others fall back to the product's 2.
    const auto vender = [&](int v, const QDate &dia, int empresa, const char *situacao) {
        venda(v, dia, empresa, situacao);
        for (int j = 0; j <= v % 3; ++j)
            this->item(++item, v, 1 + (v + j) % 6, qPrintable(QString::number(1 + j)), qPrintable(QString::number(10 * v + j)), j == 1 ? "3" : "0");
    };
    // Code 3 falls on 27 November and code 29 on 1 November, so a later code means an earlier day.
    // A range of codes taken from the first and last days alone would be the wrong way round.
    for (int v = 3; v <= 29; ++v)
        vender(v, fim.addDays(-(v % 30)), 1, "F");
    vender(1, QDate(2026, 10, 31), 1, "F");
    vender(2, fim, 2, "F");
    vender(30, ini, 1, "C");
    vender(31, QDate(2026, 12, 1), 1, "F");
    vender(900, ini, 2, "F");
    TCurvaABC k = calcular();
    // The expected figures come from a plain join filtered by day, company and state, with no use
    // of the order of the codes.
    db::Query q(*c);
    q.prepare(QStringLiteral("SELECT d.ID_PRODUTO, SUM(d.QTD), SUM(d.TOTAL), SUM(d.QTD * IIF(d.PR_CUSTO > 0, d.PR_CUSTO, 2))"
                             " FROM VENDAS_MASTER v JOIN VENDAS_DETALHE d ON d.FKVENDA = v.CODIGO WHERE v.SITUACAO = 'F'"
                             " AND v.DATA_SAIDA BETWEEN :DI AND :DF AND d.SITUACAO = 'F' AND v.FKEMPRESA = 1 GROUP BY 1"));
    q.bind(QStringLiteral("DI"), ini);
    q.bind(QStringLiteral("DF"), fim);
    q.exec();
    QStringList esperado, obtido;
    while (q.next())
        esperado << QStringLiteral("%1|%2|%3|%4").arg(q.field(0).asInt()).arg(q.field(1).asDecimal().normalized().toString(),
                                                                          q.field(2).asDecimal().normalized().toString(),
                                                                          q.field(3).asDecimal().normalized().toString());
    // A copy is sorted by product code, since the curve keeps its items in ranking order.
    std::vector<TItemABC> itens = k.Itens();
    std::sort(itens.begin(), itens.end(), [](const TItemABC &a, const TItemABC &b) { return a.Codigo < b.Codigo; });
    // Products that did not move have no row in the join, so they are skipped here too. The
    // decimals are normalised on both sides, so that 10.00 and 10 give the same text.
    for (const TItemABC &i : itens)
        if (i.Moveu)
            obtido << QStringLiteral("%1|%2|%3|%4").arg(i.Codigo).arg(i.Qtd.normalized().toString(), i.Valor.normalized().toString(),
                                                                      i.Custo.normalized().toString());
    // Makes sure that all six products are compared, and not two empty lists.
    EXPECT_EQ(esperado.size(), 6);
    EXPECT_EQ(obtido.join(QLatin1Char(' ')).toStdString(), esperado.join(QLatin1Char(' ')).toStdString());
}

// Equal keys go by the description, character by character (a text before its longer ones,
// capitals before small letters before accented ones, beyond the 16th character too), and equal
// descriptions by the product code.
TEST_F(CurvaABC, EqualKeysGoByTheDescriptionThenTheCode)
{
    // The two shirts differ at their 24th character, so a comparison that stopped at the 16th
    // would leave them in code order, 1 before 2. The text "AB" appears twice, as products 4 and
    // 7, to reach the tie that the code decides.
    const QStringList descricoes{QStringLiteral("CAMISETA ALGODAO PRETA M"), QStringLiteral("CAMISETA ALGODAO PRETA G"), QStringLiteral("ABC"),
                                 QStringLiteral("AB"), QStringLiteral("a"), QStringLiteral("\u00C9"), QStringLiteral("AB")};
    venda(1, QDate(2026, 11, 10));
    for (int p = 1; p <= descricoes.size(); ++p) {
        produto(p, descricoes[p - 1].toUtf8().constData(), "0");
        // The same quantity and total for all of them leaves the ranking nothing but the tie
        // rules.
        item(p, 1, p, "1", "10");
    }
    TCurvaABC k = calcular();
    QList<int> ordem;
    for (const TItemABC &i : k.Itens())
        ordem << i.Codigo;
    // AB (4, then 7), ABC, the shirt in G, the shirt in M, then the small letter, then the
    // accented capital.
    EXPECT_EQ(ordem, (QList<int>{4, 7, 3, 2, 1, 5, 6}));
}

TEST_F(CurvaABC, ALossUnderTheMarginBaseASingleProductAndAnEmptyPeriod)
{
    produto(1, "UNICO", "1", "2");
    produto(2, "PREJUIZO", "1", "50");
    venda(1, QDate(2026, 11, 5));
    // The margin here is 10 - 2 = 8; that of the next line is 40 - 50 = -10.
    item(1, 1, 1, "1", "10", "2");
    item(2, 1, 2, "1", "40", "50");
    TCurvaABC m = calcular(TBaseABC::baMargem);
    ASSERT_EQ(m.Itens().size(), 2u);
    EXPECT_EQ(m.Itens()[0].Classe, QLatin1Char('A'));
    // The share is taken over the positive margins only, so the single gain closes at 100 %. With
    // the loss in the sum the total would be -2 and the shares would mean nothing.
    EXPECT_EQ(m.Itens()[0].Acumulado, D("100"));
    // A product that sold at a loss has no place in a ranking by margin: it goes to group D and is
    // counted in Negativos().
    EXPECT_EQ(m.Itens()[1].Classe, QLatin1Char('D'));
    EXPECT_EQ(m.Negativos(), 1);
    // Under revenue both rank; the loss is an alert.
    TCurvaABC f = calcular();
    EXPECT_EQ(f.Negativos(), 0);
    const QJsonArray alertas = Objeto(f.Json()).value(QStringLiteral("alertas")).toArray();
    ASSERT_FALSE(alertas.isEmpty());
    // v is the size of the loss, written as a positive 10.
    EXPECT_TRUE(f.Json().contains(QStringLiteral("{t:\"alto\",f:\"negativa\",n:1,v:10}")));

    // December: nothing sold; both stocked products are idle, no Pareto, the warning logged.
    c->commit();
    TCurvaABC vazio(*c);
    vazio.Hoje = hoje;
    vazio.Calcular(1, QDate(2026, 12, 1), QDate(2026, 12, 31), TBaseABC::baFaturamento, 0, 0, 0, false, 0);
    // A target of 0 was asked for, which means the default of 30 days.
    EXPECT_EQ(vazio.DiasAlvo(), 30);
    const QJsonObject o = Objeto(vazio.Json());
    EXPECT_EQ(o.value(QStringLiteral("tot")).toObject().value(QStringLiteral("sku")).toInt(), 0);
    EXPECT_EQ(o.value(QStringLiteral("tot")).toObject().value(QStringLiteral("semGiro")).toInt(), 2);
    EXPECT_TRUE(o.value(QStringLiteral("pareto")).toArray().isEmpty());
    // Counted up to today, 16 December, and not to the end of the period, which lies in the
    // future: 25 days of November and 16 of December.
    EXPECT_EQ(ItemDe(o, 1).value(QStringLiteral("dv")).toInt(), 41); // 5 Nov to 16 Dec
    EXPECT_TRUE(lerLog().contains(QStringLiteral("01/12/2026 a 31/12/2026")));
    // A reversed period is one day and finds nothing.
    vazio.Calcular(1, QDate(2026, 11, 30), QDate(2026, 11, 1), TBaseABC::baFaturamento, 0, 0, 0, false, 45);
    // The same object is computed again, so the results and the target of the earlier run must be
    // replaced and not added to.
    EXPECT_EQ(vazio.Dias(), 1);
    EXPECT_EQ(vazio.DiasAlvo(), 45);
    EXPECT_EQ(vazio.Classe(0).Itens, 0);
}

TEST_F(CurvaABC, NamesAndProductFiltersOfMovedAndIdleProducts)
{
    // The same group code names a different group in each company. The name must be looked up with
    // the product's own company, or product 2 would read MERCEARIA instead of BAZAR.
    inserir(*c, QStringLiteral("GRUPO"), {{"CODIGO", 1}, {"EMPRESA", 1}, {"DESCRICAO", "MERCEARIA"}});
    inserir(*c, QStringLiteral("GRUPO"), {{"CODIGO", 1}, {"EMPRESA", 2}, {"DESCRICAO", "BAZAR"}});
    inserir(*c, QStringLiteral("GRUPO"), {{"CODIGO", 2}, {"EMPRESA", 1}, {"DESCRICAO", "LIMPEZA"}});
    // The spaces around the brand are trimmed in the curve, as the expected lines show.
    inserir(*c, QStringLiteral("MARCA"), {{"CODIGO", 5}, {"DESCRICAO", " MARCA X "}});
    inserir(*c, QStringLiteral("PESSOA"), {{"CODIGO", 900}, {"RAZAO", "FORNECEDOR Z"}});
    const auto prod = [&](int codigo, int empresa, int grupo, const char *estoque) {
        inserir(*c, QStringLiteral("PRODUTO"), {{"CODIGO", codigo}, {"DESCRICAO", QStringLiteral("P%1").arg(codigo)}, {"EMPRESA", empresa},
                                                {"QTD_ATUAL", D(estoque)}, {"PR_CUSTO", D("1")}, {"GRUPO", grupo}, {"FK_MARCA", 5},
                                                {"ULTFORN", 900}, {"UNIDADE", "UN"}});
    };
    prod(1, 1, 1, "0");
    prod(2, 2, 1, "0"); // another company's product without stock, sold by company 1
    prod(3, 1, 2, "4"); // idle
    prod(4, 2, 2, "6"); // another company's stock: only in the register's totals
    venda(1, QDate(2026, 11, 10));
    item(1, 1, 1, "1", "80");
    item(2, 1, 2, "1", "20");
    item(3, 1, 99, "1", "5"); // a product missing from the register is left out
    c->commit();
    // Computes with one group filter and puts the result into one line: code, class and the three
    // names of each item, then the register's count of stocked products.
    const auto curva = [&](int grupo) {
        TCurvaABC k(*c);
        k.Hoje = hoje;
        k.Calcular(1, ini, fim, TBaseABC::baFaturamento, grupo, 0, 0, false, 30);
        QStringList s;
        for (const TItemABC &i : k.Itens())
            s << QStringLiteral("%1 %2 %3 %4 %5").arg(i.Codigo).arg(i.Classe).arg(i.Grupo, i.Marca, i.Fornecedor);
        // The register's totals ignore the group filter: the count stays at 2, products 3 and 4,
        // in all three calls.
        return s.join(QLatin1Char('|')) + QStringLiteral(" / %1").arg(Objeto(k.Json()).value(QStringLiteral("tot")).toObject().value(QStringLiteral("skuTotal")).toInt());
    };
    EXPECT_EQ(curva(0).toStdString(), std::string("1 A MERCEARIA MARCA X FORNECEDOR Z|2 C BAZAR MARCA X FORNECEDOR Z|3 D LIMPEZA MARCA X FORNECEDOR Z / 2"));
    // The filter goes by the group's code, so it also keeps the product of company 2 whose group 1
    // has another name.
    EXPECT_EQ(curva(1).toStdString(), std::string("1 A MERCEARIA MARCA X FORNECEDOR Z|2 C BAZAR MARCA X FORNECEDOR Z / 2"));
    // The filter reaches the idle products as well, and with nothing ranked the list holds just
    // group D.
    EXPECT_EQ(curva(2).toStdString(), std::string("3 D LIMPEZA MARCA X FORNECEDOR Z / 2"));
}

TEST_F(CurvaABC, StockOnlyLeavesBeforeTheRanking)
{
    produto(1, "SEM ESTOQUE", "0");
    produto(2, "COM ESTOQUE 1", "1");
    produto(3, "COM ESTOQUE 2", "1");
    venda(1, QDate(2026, 11, 5));
    item(1, 1, 1, "1", "900");
    item(2, 1, 2, "1", "90");
    item(3, 1, 3, "1", "10");
    TCurvaABC todos = calcular();
    // The first product takes 90 % alone, and the second closes at 990 of 1000.
    EXPECT_EQ(todos.Itens()[1].Classe, QLatin1Char('C')); // 99 % of all
    TCurvaABC k = calcular(TBaseABC::baFaturamento, 1, true);
    ASSERT_EQ(k.Itens().size(), 2u);
    EXPECT_EQ(k.Itens()[0].Codigo, 2);
    // Product 1 leaves before the shares are computed, so the total is 100 and product 2 goes from
    // class C to leader. Filtering after the ranking would have kept it in C.
    EXPECT_EQ(k.Itens()[0].Classe, QLatin1Char('A'));
    EXPECT_EQ(k.Itens()[1].Acumulado, D("100"));
    EXPECT_EQ(k.Itens()[1].Classe, QLatin1Char('C'));
    EXPECT_TRUE(k.Json().contains(QStringLiteral("filtros:{grupo:0,marca:0,forn:0,estoque:1}")));
}

TEST_F(CurvaABC, ParetoPointsAndTheLimitsOfTheItemList)
{
    // 1000 ranked products (values 1000..1 by code) and 310 idle ones.
    venda(1, QDate(2026, 11, 5));
    for (int p = 1; p <= 1310; ++p) {
        // The number is padded to four digits so that the order of the texts is that of the codes;
        // otherwise P10 would come before P2 wherever a tie is settled by the description.
        produto(p, qPrintable(QStringLiteral("P%1").arg(p, 4, 10, QLatin1Char('0'))), "1");
        if (p <= 1000)
            item(p, 1, p, "1", qPrintable(QString::number(1001 - p)));
    }
    TCurvaABC k = calcular();
    QJsonObject o = Objeto(k.Json());
    QJsonArray pareto = o.value(QStringLiteral("pareto")).toArray();
    // The chart has at most 120 points, so a longer ranking is grouped.
    ASSERT_EQ(pareto.size(), 120);
    int soma = 0;
    for (const QJsonValue &v : pareto) {
        const int n = v.toObject().value(QStringLiteral("n")).toInt();
        // 1000 products over 120 points are 8.33 a point, so each one takes 8 or 9, and together
        // they must cover every product once.
        EXPECT_TRUE(n == 8 || n == 9) << n;
        // A point that groups several products has no description of its own.
        EXPECT_FALSE(v.toObject().contains(QStringLiteral("d")));
        soma += n;
    }
    EXPECT_EQ(soma, 1000);
    EXPECT_EQ(pareto.last().toObject().value(QStringLiteral("a")).toDouble(), 100);
    // The first point holds 8 products, and its value is their sum.
    EXPECT_EQ(pareto.first().toObject().value(QStringLiteral("v")).toDouble(), 1000 + 999 + 998 + 997 + 996 + 995 + 994 + 993);
    const QJsonObject q = o.value(QStringLiteral("qualidade")).toObject();
    // The list carries the 1000 ranked products and 300 of the 310 idle ones, while the total
    // counts them all, so the page can tell that some were left out.
    EXPECT_EQ(q.value(QStringLiteral("mostrados")).toInt(), 1300);
    EXPECT_EQ(q.value(QStringLiteral("total")).toInt(), 1310);
    EXPECT_EQ(o.value(QStringLiteral("itens")).toArray().size(), 1300);
    // The totals are taken before the list is cut, so all 310 idle products count.
    EXPECT_EQ(o.value(QStringLiteral("tot")).toObject().value(QStringLiteral("semGiro")).toInt(), 310);

    // 120 ranked: one product a point, with its description.
    c->execute(QStringLiteral("DELETE FROM VENDAS_DETALHE WHERE ID_PRODUTO > 120"));
    // calcular() commits the deletion before it reads. Products 121 to 1310 have no sales left and
    // are now idle, 1190 of them.
    o = Objeto(calcular().Json());
    pareto = o.value(QStringLiteral("pareto")).toArray();
    ASSERT_EQ(pareto.size(), 120);
    EXPECT_EQ(pareto.at(0).toObject().value(QStringLiteral("d")).toString(), QStringLiteral("P0001"));
    EXPECT_EQ(pareto.at(119).toObject().value(QStringLiteral("n")).toInt(), 1);
    EXPECT_EQ(pareto.at(119).toObject().value(QStringLiteral("d")).toString(), QStringLiteral("P0120"));
    // Only 300 idle products are written.
    EXPECT_EQ(o.value(QStringLiteral("itens")).toArray().size(), 120 + 300);
}

// The sales are read in several parts at the same time; while the program's connection holds
// work not committed yet, every part is read on it, so that work is in the curve.
TEST_F(CurvaABC, ConnectionsUncommittedSalesAreInTheCurve)
{
    for (int p = 1; p <= 30; ++p)
        produto(p, "X", "0");
    // The products are committed and the sales below are not, so the connection has open work
    // exactly when the curve is computed.
    c->commit();
    // One sale for each day of the period, so that a part read elsewhere would leave a visible
    // hole in both the count and the sum.
    for (int d = 1; d <= 30; ++d) {
        venda(d, QDate(2026, 11, d));
        item(d, d, d, "1", "10");
    }
    // Built here and not through calcular(), which would commit the sales and take away the case
    // under test.
    TCurvaABC k(*c);
    k.Hoje = hoje;
    k.Calcular(1, ini, fim, TBaseABC::baFaturamento, 0, 0, 0, false, 30);
    EXPECT_EQ(k.Itens().size(), 30u);
    // The three classes A, B and C together hold the 30 sales of 10.
    EXPECT_EQ(k.Classe(0).Valor + k.Classe(1).Valor + k.Classe(2).Valor, db::Decimal::fromInt(300));
}

TEST_F(CurvaABC, ABCItemsBeyond1200AreSkipped)
{
    venda(1, QDate(2026, 11, 5));
    for (int p = 1; p <= 1205; ++p) {
        // Without stock, so that no idle product joins the list and its length depends on the
        // limit for ranked products alone.
        produto(p, "X", "0");
        item(p, 1, p, "1", "1");
    }
    const QJsonObject q = Objeto(calcular().Json()).value(QStringLiteral("qualidade")).toObject();
    // This limit is separate from the 300 of the idle products; the total still counts the five
    // left out.
    EXPECT_EQ(q.value(QStringLiteral("mostrados")).toInt(), 1200);
    EXPECT_EQ(q.value(QStringLiteral("total")).toInt(), 1205);
}

TEST_F(CurvaABC, SixAlertsEachOnItsFixture)
{
    // A without stock (ruptura); B with a day of stock (critico); C with 1000 days of stock
    // (excesso); one sold under cost (negativa); an idle stocked one (parado); one without cost
    // (semcusto).
    produto(1, "RUPTURA", "0", "1");
    // One piece in stock at a pace of one a day is a single day of coverage.
    produto(2, "CRITICO", "1", "1");
    // One piece sold in 30 days against 1000 in stock is far beyond the 180 days that count as
    // excess.
    produto(3, "EXCESSO", "1000", "1");
    produto(4, "PARADO", "2", "10");
    // The 5 pieces last 150 days at this pace, under the limit of excess, so this product raises
    // just the alert for the missing cost.
    produto(5, "SEM CUSTO", "5", "0");
    produto(6, "PERDA", "1", "0");
    venda(1, QDate(2026, 11, 5));
    item(1, 1, 1, "30", "6000", "1");
    item(2, 1, 2, "30", "1500", "1");
    item(3, 1, 3, "1", "500", "1");
    item(4, 1, 5, "1", "50", "0");
    // The cost of 60 on the line stands in for the register's 0, so the product has a known cost
    // and sells at a loss of 20.
    item(5, 1, 6, "1", "40", "60");
    TCurvaABC k = calcular();
    // The total sold is 8090: the first product holds 74.2 % of it and the second closes at 92.7
    // %.
    EXPECT_EQ(k.Itens()[0].Classe, QLatin1Char('A'));
    EXPECT_EQ(k.Itens()[1].Classe, QLatin1Char('B'));
    const QString j = k.Json();
    const QJsonArray alertas = Objeto(j).value(QStringLiteral("alertas")).toArray();
    QStringList tipos;
    for (const QJsonValue &a : alertas)
        tipos << a.toObject().value(QStringLiteral("f")).toString();
    // The order is part of the result: the three of the high level, then the two of the medium
    // one, then the informative one.
    EXPECT_EQ(tipos, (QStringList{QStringLiteral("ruptura"), QStringLiteral("critico"), QStringLiteral("negativa"), QStringLiteral("parado"),
                                  QStringLiteral("excesso"), QStringLiteral("semcusto")}));
    // What v measures depends on the alert: the value sold for ruptura, critico and semcusto, the
    // loss for negativa, and the capital held in stock for parado (2 x 10) and excesso (1000 x 1).
    EXPECT_TRUE(j.contains(QStringLiteral("{t:\"alto\",f:\"ruptura\",n:1,v:6000}")));
    EXPECT_TRUE(j.contains(QStringLiteral("{t:\"alto\",f:\"critico\",n:1,v:1500}")));
    EXPECT_TRUE(j.contains(QStringLiteral("{t:\"alto\",f:\"negativa\",n:1,v:20}")));
    EXPECT_TRUE(j.contains(QStringLiteral("{t:\"medio\",f:\"parado\",n:1,v:20}")));
    EXPECT_TRUE(j.contains(QStringLiteral("{t:\"info\",f:\"semcusto\",n:1,v:50}")));
    EXPECT_TRUE(j.contains(QStringLiteral("{t:\"medio\",f:\"excesso\",n:1,v:1000}")));

    // The purchase groups: RUPTURA (cost 1 x 30) and CRITICO; no supplier on the register.
    const QJsonArray compras = Objeto(j).value(QStringLiteral("compras")).toArray();
    ASSERT_EQ(compras.size(), 1);
    const QJsonObject g = compras.at(0).toObject();
    EXPECT_EQ(g.value(QStringLiteral("f")).toString(), QStringLiteral("Sem fornecedor no cadastro do produto"));
    EXPECT_EQ(g.value(QStringLiteral("n")).toInt(), 2);
    // RUPTURA needs the full 30 pieces and CRITICO 29, as it has one in stock; both cost 1. The
    // products of class C get no suggestion.
    EXPECT_EQ(g.value(QStringLiteral("t")).toDouble(), 30 + 29);
    TTabelaMemoria t({});
    k.SugestaoCompra(t, 0);
    // The table is left on its first row, so the values below are those of RUPTURA.
    ASSERT_EQ(t.Quantidade(), 2);
    EXPECT_EQ(t.Valor(QStringLiteral("FORNECEDOR")).toString(), QStringLiteral("Sem fornecedor no cadastro"));
    EXPECT_EQ(t.Valor(QStringLiteral("SUGESTAO")).value<db::Decimal>(), D("30"));
    // No product has this supplier. The table is filled again from scratch, so the two rows of the
    // previous call must be gone.
    k.SugestaoCompra(t, 77);
    EXPECT_EQ(t.Quantidade(), 0);
}

TEST_F(CurvaABC, SupplierGroupsWithoutCostAndTheVariants)
{
    inserir(*c, QStringLiteral("PESSOA"), {{"CODIGO", 50}, {"RAZAO", "FORNECEDOR <B>"}});
    // Sold but without a cost anywhere, so its suggestion can be given in pieces and not in money.
    produto(1, "CAMISA", "0", "0", 1, "0", 50, "S");
    produto(2, "CALCA", "0", "10", 1, "0", 50);
    produto(3, "MEIA", "10", "1");
    inserir(*c, QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 11}, {"FK_PRODUTO", 1}, {"TAMANHO", "P"}, {"COR", "AZUL"}, {"QTD", D("2")}});
    inserir(*c, QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 12}, {"FK_PRODUTO", 1}, {"TAMANHO", "M"}, {"COR", "AZUL"}, {"QTD", D("0")}});
    venda(1, QDate(2026, 11, 5));
    venda(2, QDate(2026, 10, 5)); // outside the period
    item(1, 1, 1, "3", "300", "0", 11);
    item(2, 1, 2, "3", "100", "10");
    // A sale in October of the variant M. The variant must still be listed, with 0 sold.
    item(3, 2, 1, "5", "500", "0", 12);
    item(4, 1, 3, "1", "30", "1");
    TCurvaABC k = calcular();
    const QString j = k.Json();
    // Both products sold 3 in 30 days and have no stock, so both need 3. The group's total of 30
    // is CALCA's 3 x 10; CAMISA adds 0 and is counted in nsc. The name of the supplier goes into
    // the data as it is, brackets included.
    EXPECT_TRUE(j.contains(QStringLiteral("{fc:50,f:\"FORNECEDOR <B>\",n:2,nsc:1,t:30,it:[{i:1,d:\"CAMISA\",u:\"UN\",k:\"A\",e:0,qm:0,cb:0,s:3,cu:0,t:0,sc:1}")))
        << j.toStdString();
    db::Query q(*c);
    k.CarregarGrade(q, 1);
    QStringList linhas;
    while (q.next())
        linhas << q.field(0).asString() + QLatin1Char('|') + q.field(1).asString() + QLatin1Char('|') + q.field(3).asDecimal().normalized().toString() +
                      QLatin1Char('|') + q.field(4).asDecimal().normalized().toString() + QLatin1Char('|') + q.field(5).asDecimal().normalized().toString();
    // The rows come ordered by size, so M precedes P although its code is higher.
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("M|AZUL|0|0|0"), QStringLiteral("P|AZUL|2|3|300")}));
}

// The variants' rows against one plain grouping of the sale rows: two variants with the same
// texts and balance make one row, empty texts and balance read as '' and 0, sales outside the
// period, unfinished or of a missing sale count 0, an empty quantity is left out of the sum, and
// rows of another product's variant do not count.
TEST_F(CurvaABC, VariantsAsOnePlainGroupingOfTheSaleRows)
{
    produto(1, "CAMISA", "0", "0", 1, "0", 0, "S");
    produto(2, "CALCA", "0", "0", 1, "0", 0, "S");
    // Takes QVariant so that a test can store a null text or balance.
    const auto variante = [&](int codigo, int produto, const QVariant &tamanho, const QVariant &cor, const QVariant &qtd) {
        inserir(*c, QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", codigo}, {"FK_PRODUTO", produto}, {"TAMANHO", tamanho}, {"COR", cor}, {"QTD", qtd}});
    };
    variante(11, 1, "P", "AZUL", QVariant::fromValue(D("2")));
    variante(12, 1, "P", "AZUL", QVariant::fromValue(D("2"))); // the same texts and balance as 11
    variante(13, 1, "P", "AZUL", QVariant::fromValue(D("1")));
    variante(14, 1, QVariant(), QVariant(), QVariant());
    variante(15, 1, "G", "VERDE", QVariant::fromValue(D("0"))); // never sold
    variante(21, 2, "P", "AZUL", QVariant::fromValue(D("2")));
    venda(1, QDate(2026, 11, 5));
    venda(2, QDate(2026, 10, 5));           // outside the period
    venda(3, QDate(2026, 11, 6), 1, "C");   // cancelled
    // The variants are not limited to the company of the curve: the 1.5 pieces of this sale are
    // expected in the result.
    venda(4, QDate(2026, 11, 7), 2);        // the other company's
    item(1, 1, 1, "3", "300", "0", 11);
    item(2, 1, 1, "2", "150", "0", 12);
    item(3, 2, 1, "5", "500", "0", 12);
    item(4, 3, 1, "7", "700", "0", 13);
    item(5, 4, 1, "1.5", "99.9", "0", 13);
    item(6, 1, 1, "4", "40", "0", 14);
    item(7, 9, 1, "8", "80", "0", 14);      // no such sale
    // The line belongs to product 1 but names a variant of product 2. Product and variant must
    // both match, so it appears in neither result.
    item(8, 1, 1, "6", "60", "0", 21);      // the other product's variant
    item(9, 1, 2, "1", "10", "0", 21);
    item(10, 1, 1, "0", "0", "0", 0);       // no variant
    // The quantity is left null while the total is 5: the row P / AZUL / 2 sums 3 + 2 = 5 pieces,
    // but 300 + 150 + 5 = 455 in value.
    inserir(*c, QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 11}, {"FKVENDA", 1}, {"ID_PRODUTO", 1}, {"TOTAL", D("5")}, {"FK_GRADE", 11}});
    TCurvaABC k = calcular();
    // Writes the column names along with the values, and the decimals without normalising them, so
    // a renamed column or a different scale counts as a difference too.
    const auto linhas = [](db::Query &q) {
        QStringList l;
        while (q.next()) {
            QString s;
            for (int f = 0; f < q.fieldCount(); ++f)
                s += q.fieldName(f) + QLatin1Char('=') + (f < 3 ? q.field(f).asString() : q.field(f).asDecimal().toString()) + QLatin1Char(';');
            l << s;
        }
        return l;
    };
    // The reference joins everything at once. The conditions on the sale stand in the join and not
    // in WHERE, so variants without a valid sale keep their row and show 0.
    db::Query plana(*c);
    plana.prepare(QStringLiteral(
        "SELECT COALESCE(g.TAMANHO, '') TAMANHO, COALESCE(g.COR, '') COR, COALESCE(g.CODBARRAS, '') CODBARRAS,"
        " COALESCE(g.QTD, 0) SALDO, COALESCE(SUM(IIF(v.CODIGO IS NULL, 0, d.QTD)), 0) VENDIDO,"
        " COALESCE(SUM(IIF(v.CODIGO IS NULL, 0, d.TOTAL)), 0) VALOR"
        " FROM PRODUTO_GRADE g LEFT JOIN VENDAS_DETALHE d ON d.ID_PRODUTO = g.FK_PRODUTO AND d.FK_GRADE = g.CODIGO"
        " LEFT JOIN VENDAS_MASTER v ON v.CODIGO = d.FKVENDA AND v.SITUACAO = 'F' AND v.DATA_SAIDA BETWEEN :DI AND :DF"
        " WHERE g.FK_PRODUTO = :PRD GROUP BY 1, 2, 3, 4 ORDER BY 1, 2"));
    // Product 3 does not exist: both queries must return no rows.
    for (int produto : {1, 2, 3}) {
        plana.bind(QStringLiteral("DI"), ini);
        plana.bind(QStringLiteral("DF"), fim);
        plana.bind(QStringLiteral("PRD"), produto);
        plana.exec();
        const QStringList esperadas = linhas(plana);
        db::Query q(*c);
        k.CarregarGrade(q, produto);
        EXPECT_EQ(linhas(q), esperadas) << produto;
        // For one product the rows are written out as well, so that the two queries cannot agree
        // on a common mistake. The 4 pieces of the first row leave out the 8 of the sale that does
        // not exist.
        if (produto == 1)
            EXPECT_EQ(esperadas,
                      (QStringList{QStringLiteral("TAMANHO=;COR=;CODBARRAS=;SALDO=0.000;VENDIDO=4.000;VALOR=40.00;"),
                                   QStringLiteral("TAMANHO=G;COR=VERDE;CODBARRAS=;SALDO=0.000;VENDIDO=0.000;VALOR=0.00;"),
                                   QStringLiteral("TAMANHO=P;COR=AZUL;CODBARRAS=;SALDO=1.000;VENDIDO=1.500;VALOR=99.90;"),
                                   QStringLiteral("TAMANHO=P;COR=AZUL;CODBARRAS=;SALDO=2.000;VENDIDO=5.000;VALOR=455.00;")}));
    }
}

TEST_F(CurvaABC, PageDrawsEverySectionAndFiltersAsTheProgramCounts)
{
    const QDate dia(2026, 11, 10);
    venda(1, dia);
    // 450 ranked products, some of them alerts; one with markup in its name.
    for (int p = 1; p <= 450; ++p) {
        // The remainders spread the conditions over the products: no stock on multiples of 7, a
        // large stock on other multiples of 5, no cost on multiples of 11, a minimum on multiples
        // of 3.
        const char *estoque = p % 7 == 0 ? "0" : (p % 5 == 0 ? "900" : "3");
        produto(p, p == 2 ? "<b>NEGRITO</b>" : qPrintable(QStringLiteral("PRODUTO %1").arg(p)), estoque, p % 11 == 0 ? "0" : "2",
                1, p % 3 == 0 ? "5" : "0", p % 4);
        // The totals fall by 4 for each product, so the ranking follows the codes. A unit cost of
        // 2000 on every 13th makes it a loss, as two pieces cost 4000 and no line brings in 2000.
        item(p, 1, p, "2", qPrintable(QString::number(2000 - p * 4)), p % 13 == 0 ? "2000" : "0");
    }
    // The three products from here on all end in group D, each for its own reason: returned in
    // full, sold outside the period, never sold.
    produto(501, "DEVOLVIDO", "3", "1");
    item(501, 1, 501, "1", "30", "0");
    devolucao(1, dia, 501, "1", "30");
    produto(502, "HOJE", "7", "2");
    venda(2, hoje);
    item(502, 2, 502, "1", "9", "0");
    produto(503, "NUNCA", "4", "3");
    TCurvaABC k = calcular();
    const QString pasta = teste::PastaPrograma(QStringLiteral("curva_abc_pagina"));
    // The data goes into a real page that is loaded and queried through script, so the page's own
    // drawing and filtering code is what gets checked.
    const QString arq = GravarPagina(pasta, QStringLiteral("curvaabc.html"), MontarPagina(QStringLiteral("curvaabc"), QStringLiteral("Curva ABC"), k.Json()));
    PaginaCarregada p(arq);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.Avaliar(QStringLiteral("Object.keys(window.__DADOS__).join(',')")).toString(),
              QStringLiteral("empresa,emp,ini,fim,dias,base,alvo,corteA,corteB,parado,excesso,filtros,tot,classes,pareto,alertas,compras,opcoes,itens,qualidade"));
    // A section with no child was not drawn; an error in one drawing function would also leave
    // those after it empty.
    for (const char *id : {"kpis", "alertas", "pareto", "mix", "classes", "produtos", "compras"})
        EXPECT_TRUE(p.Avaliar(QStringLiteral("!!document.getElementById('%1').firstChild").arg(QLatin1String(id))).toBool()) << id;
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#pareto rect.barra[data-v]').length")).toInt(), 120);
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#pareto circle').length")).toInt(), 120);
    EXPECT_GE(p.Avaliar(QStringLiteral("document.querySelectorAll('#mix path.fatia').length")).toInt(), 6);
    // Class colours, the same in the dark theme.
    const QString cores = QStringLiteral("['A','B','C','D'].map(function(k){return corClasse(k)}).join(',')");
    EXPECT_EQ(p.Avaliar(cores).toString(), QStringLiteral("#198754,#0d6efd,#f59f00,#868e96"));
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelector('#pareto rect.barra').getAttribute('fill')")).toString(), QStringLiteral("#198754"));
    // The change of theme redraws the page. The colours are asked for again because the classes
    // must keep them in both themes. The final 1 gives the call a plain value to return.
    p.Avaliar(QStringLiteral("alternarTema($('btTema'), function(){ desenharTudo(); }); 1"));
    EXPECT_EQ(p.Avaliar(cores).toString(), QStringLiteral("#198754,#0d6efd,#f59f00,#868e96"));
    // At most 400 rows, and the note saying so.
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#produtos tbody tr[data-i]').length")).toInt(), 400);
    // 453 is the 450 ranked products and the three of group D.
    EXPECT_TRUE(p.Avaliar(QStringLiteral("$('produtos').textContent")).toString().contains(QStringLiteral("Mostrando 400 de 453 produtos")));
    // Texts from the data are text.
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#produtos b').length")).toInt(), 0);
    EXPECT_TRUE(p.Avaliar(QStringLiteral("$('produtos').textContent")).toString().contains(QStringLiteral("<b>NEGRITO</b>")));
    // The days without sales.
    EXPECT_EQ(p.Avaliar(QStringLiteral("[501,502,503,1].map(function(i){return diasSemVenda(D.itens.filter(function(x){return x.i===i})[0])}).join(',')")).toString(),
              QStringLiteral("devolvido,vendeu,nunca,vendeu"));
    // Each alert card filters the list to as many products as the program counted.
    const QJsonArray alertas = Objeto(k.Json()).value(QStringLiteral("alertas")).toArray();
    EXPECT_EQ(alertas.size(), 6);
    for (const QJsonValue &a : alertas) {
        const QString f = a.toObject().value(QStringLiteral("f")).toString();
        const int n = a.toObject().value(QStringLiteral("n")).toInt();
        // The page applies its own filter rule to the items while the program counted with its
        // own, so the two must be changed together. The class filter is cleared because it would
        // narrow the result.
        EXPECT_EQ(p.Avaliar(QStringLiteral("filtroAlerta='%1'; filtroClasse=null; filtrados().length").arg(f)).toInt(), n) << qPrintable(f);
    }
    // A click on a card filters, a second one clears; a class row filters and clears the alert.
    p.Avaliar(QStringLiteral("filtroAlerta=null; document.querySelector('.alerta[data-f=ruptura]').click(); 1"));
    // The alert for products out of stock comes first in the list.
    const int rupturas = alertas.at(0).toObject().value(QStringLiteral("n")).toInt();
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#produtos tbody tr[data-i]').length")).toInt(), rupturas);
    p.Avaliar(QStringLiteral("document.querySelector('#classes tr[data-k=D]').click(); 1"));
    EXPECT_EQ(p.Avaliar(QStringLiteral("String(filtroAlerta) + filtroClasse")).toString(), QStringLiteral("nullD"));
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#produtos tbody tr[data-i]').length")).toInt(), 3);
    // Search and sort survive a new load; the variant answers do not.
    p.Avaliar(QStringLiteral("filtroClasse=null; busca='produto 1'; ordem={col:'v',asc:true}; receberGrade(1,[]); aplicarDados(window.__DADOS__); 1"));
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelector('#produtos tbody tr[data-i]').getAttribute('data-i')")).toString(), QStringLiteral("199"));
    EXPECT_EQ(p.Avaliar(QStringLiteral("Object.keys(grades).length")).toInt(), 0);
}

} // namespace
