// The report forms' rules on a migrated database: conditions, sold sales, commission, ABC classes,
// birthdays, the service list and the TOTAL line of a written PDF.
#include "reports/ClasseABC.h"
#include "reports/forms/OrdemConsulta.h"
#include "reports/forms/RelatoriosVendas.h"
#include "services/nfse/ListaServicos.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using db::Decimal;
using namespace relatorios;

namespace {

// Checks the report rules at three levels: the SQL and heading texts built from parameters alone,
// the tables a report holds once it has been prepared, and a PDF read back as text. Where rows are
// summed or sorted in memory, the reference is the same query run whole by the database. The
// Moldura tests need no database; the Relatorios ones share a migrated one, emptied and given two
// companies by SetUp. The helpers commit what they insert, so reports that read on further
// connections see it too.
Decimal D(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }
QVariant V(const char *s) { return QVariant::fromValue(D(s)); }
// Turns a null into zero so that sums can run over nullable columns. Where null and zero must be
// told apart, the tests call isNull on the value itself.
Decimal dec(const QVariant &v) { return v.isNull() ? Decimal() : v.value<Decimal>(); }

class Relatorios : public ::testing::Test {
protected:
    static inline teste::Banco *banco = nullptr;
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("relforms"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        con = banco->conectar();
        // Details go before masters and EMPRESA after the tables that refer to it. GRUPO is not in
        // this list, so rows a test inserts there stay for the tests that follow.
        for (const char *t : {"VENDAS_DETALHE", "VENDAS_MASTER", "NFE_DETALHE", "NFE_MASTER", "PRODUTO", "VENDEDORES", "PESSOA", "EMPRESA",
                              "NFSE_LCP"})
            con->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        con->commit();
        ins(QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}});
        // The second company lets the ABC curve test tell "all companies" from a single one.
        ins(QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 150}, {QStringLiteral("FANTASIA"), QStringLiteral("FILIAL")}});
    }
    void TearDown() override { con.reset(); }
    void ins(const QString &t, const QVariantHash &v)
    {
        teste::InserirMinimo(*con, t, v, QStringLiteral("N"));
        con->commit();
    }
    // Products belong to company 1 and group 1, and are described as "PROD n". The commission flag
    // is null unless given, and a null flag pays, as a blank one does; "N" does not.
    void produto(int codigo, const char *custo, const QVariant &pagaComissao = QVariant())
    {
        ins(QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("DESCRICAO"), QStringLiteral("PROD %1").arg(codigo)},
                                        {QStringLiteral("PR_CUSTO"), V(custo)}, {QStringLiteral("EMPRESA"), 1},
                                        {QStringLiteral("PAGA_COMISSAO"), pagaComissao}, {QStringLiteral("GRUPO"), 1}});
    }
    // cma and cmp are percentages: cmp applies when cma is zero, so a salesperson with "2" and "5"
    // earns 2 %, and one with "0" and "5" earns 5 %.
    void vendedor(int codigo, const char *cma, const char *cmp)
    {
        ins(QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NOME"), QStringLiteral("VEND %1").arg(codigo)},
                                           {QStringLiteral("CMA"), V(cma)}, {QStringLiteral("CMP"), V(cmp)}});
    }
    // Numbers the rows of VENDAS_DETALHE. Each test gets a new fixture object, so it starts again
    // at 0; items that a test inserts by its own SQL must use codes well above it, such as 100 or
    // 1000.
    int item_ = 0;
    // Writes a sale with one item of quantity 1, its price equal to its total. A vend of 0 is
    // stored as null, meaning no salesperson, and the default date falls inside dezembro().
    void venda(int codigo, const char *situacao, int produto, const char *total, int vend = 0, int empresa = 1,
               QDate data = QDate(2026, 12, 10), QVariant cliente = QVariant())
    {
        ins(QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                                              {QStringLiteral("FKEMPRESA"), empresa}, {QStringLiteral("DATA_EMISSAO"), data},
                                              {QStringLiteral("FK_VENDEDOR"), vend ? QVariant(vend) : QVariant()},
                                              {QStringLiteral("ID_CLIENTE"), cliente}});
        ins(QStringLiteral("VENDAS_DETALHE"), {{QStringLiteral("CODIGO"), ++item_}, {QStringLiteral("FKVENDA"), codigo},
                                               {QStringLiteral("ID_PRODUTO"), produto}, {QStringLiteral("QTD"), V("1")},
                                               {QStringLiteral("PRECO"), V(total)}, {QStringLiteral("VALOR_ITEM"), V(total)},
                                               {QStringLiteral("VDESCONTO"), V("0")}, {QStringLiteral("TOTAL"), V(total)}});
    }
    // Writes an invoice and its single item under the same code, dated 11/12/2026. The nullable
    // arguments exist because an empty FINALIDADE, FKVENDA or GERA_ES is a case of its own in the
    // rules for which invoices count.
    void nfe(int codigo, int vend, int produto, const char *total, const char *movimento, const QVariant &finalidade, const QVariant &fkvenda,
             const QVariant &geraEs = QVariant())
    {
        ins(QStringLiteral("NFE_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), codigo}, {QStringLiteral("SITUACAO"), QStringLiteral("2")},
                                           {QStringLiteral("ID_EMITENTE"), 1}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("FK_VENDEDOR"), vend},
                                           {QStringLiteral("MOVIMENTO"), QString::fromLatin1(movimento)}, {QStringLiteral("FINALIDADE"), finalidade},
                                           {QStringLiteral("FKVENDA"), fkvenda}, {QStringLiteral("GERA_ES"), geraEs},
                                           {QStringLiteral("DATA_EMISSAO"), QDate(2026, 12, 11)}});
        ins(QStringLiteral("NFE_DETALHE"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKNFE"), codigo}, {QStringLiteral("ID_PRODUTO"), produto},
                                            {QStringLiteral("QTD"), V("1")}, {QStringLiteral("TOTAL"), V(total)}, {QStringLiteral("DESCONTO"), V("0")}});
    }
    // The company is 1 and the folder, taken from a macro set at build time, is where the
    // templates are looked for; the PDF test passes a wrong one to provoke the error.
    TContexto ctx() { return TContexto{*con, 1, QStringLiteral(VAREJO_RELATORIOS)}; }
    TPeriodo dezembro()
    {
        TPeriodo p;
        p.informado = true;
        p.inicio = QDate(2026, 12, 1);
        p.fim = QDate(2026, 12, 31);
        return p;
    }
    std::unique_ptr<db::Connection> con;
};

TEST(Moldura, CondicoesMarcadoresETextos)
{
    // A pick's "all" row adds nothing; a second print with other picks keeps no condition of the first.
    TParOrcamento p;
    p.empresa = {2, QStringLiteral("LOJA")};
    p.cliente = {7, QStringLiteral("ANA")};
    const QString primeiro = SqlOrcamento(p);
    EXPECT_TRUE(primeiro.contains(QStringLiteral(" AND (ORC.FKEMPRESA=2) AND (ORC.FK_CLIENTE=7)")));
    // Key 0 is what means "all", with or without a name beside it. The same p is reused, so a
    // condition left over from the first call would show up in the second text.
    p.empresa = {0, QStringLiteral("<todas as empresas>")};
    p.cliente = {0, QString()};
    p.vendedor = {3, QStringLiteral("JOAO")};
    const QString segundo = SqlOrcamento(p);
    EXPECT_FALSE(segundo.contains(QStringLiteral("FKEMPRESA")));
    EXPECT_FALSE(segundo.contains(QStringLiteral("FK_CLIENTE")));
    EXPECT_TRUE(segundo.contains(QStringLiteral(" AND (ORC.FKVENDEDOR=3)")));
    EXPECT_FALSE(segundo.contains(QStringLiteral("/*where*/")));
    // A marker that the member never fills stays as a comment.
    EXPECT_EQ(Encaixar(QStringLiteral("select 1 /*where*/ /*ordem*/"), QStringLiteral("/*where*/"), {}), QStringLiteral("select 1  /*ordem*/"));
    // Ranking text per Tag and ordering; dates are parameters, never literals.
    TParProduto r;
    r.quantidade = 10;
    r.porValor = true;
    // Ranking by value sorts on the statement's column 4 and by quantity on column 3. Tag 2 sorts
    // ascending, and the code in column 1 settles ties.
    EXPECT_TRUE(SqlRanking(r).contains(QStringLiteral("first 10")));
    EXPECT_TRUE(SqlRanking(r).contains(QStringLiteral("order by 4 desc")));
    r.tag = 2;
    r.porValor = false;
    EXPECT_TRUE(SqlRanking(r).contains(QStringLiteral("order by 3, 1")));
    // Tags 3 to 5 are ranked in memory: profit descending, profit ascending, margin descending,
    // then code.
    auto chaves = [](const std::vector<TChaveOrdem> &o) {
        // Writes the sort keys as one text, so that columns, directions and their order are
        // compared at once: column 5 descending and then column 0 give "5 desc,0,". These columns
        // count from 0, while the numbers in an SQL ORDER BY count from 1.
        QString s;
        for (const TChaveOrdem &k : o)
            s += QString::number(k.coluna) + (k.descendente ? QStringLiteral(" desc,") : QStringLiteral(","));
        return s;
    };
    r.tag = 3;
    EXPECT_EQ(chaves(OrdemRanking(r)), QStringLiteral("5 desc,0,"));
    r.tag = 4;
    EXPECT_EQ(chaves(OrdemRanking(r)), QStringLiteral("5,0,"));
    r.tag = 5;
    EXPECT_EQ(chaves(OrdemRanking(r)), QStringLiteral("6 desc,0,"));
    EXPECT_TRUE(SqlRanking(r).contains(QStringLiteral(":data1")));
    // A Tag outside the five rankings gets an empty statement.
    r.tag = 6;
    EXPECT_TRUE(SqlRanking(r).isEmpty());
    // Header texts, dates as dd/mm/yyyy.
    r.tag = 1;
    r.quantidade = 10;
    r.periodo.informado = true;
    r.periodo.inicio = QDate(2026, 12, 1);
    r.periodo.fim = QDate(2026, 12, 31);
    EXPECT_EQ(ParametroRanking(r), QStringLiteral("PERÍODO DE 01/12/2026 ATÉ 31/12/2026"));
    EXPECT_EQ(TituloRanking(r), QStringLiteral("10 PRODUTOS MAIS VENDIDOS"));
    // The dates stay filled, but without the flag they must not reach the heading.
    r.periodo.informado = false;
    EXPECT_EQ(ParametroRanking(r), QStringLiteral("TODOS"));
    TParHistorico h;
    EXPECT_EQ(ParametroHistorico(h), QStringLiteral("<Todos>"));
    // r.periodo was switched off just above, so the copy has to be switched on again before the
    // dates appear.
    h.periodo = r.periodo;
    h.periodo.informado = true;
    EXPECT_EQ(ParametroHistorico(h), QStringLiteral(" PERÍODO DE:01/12/2026 ATÉ 31/12/2026"));
    h.cliente = {5, QStringLiteral("ANA")};
    h.grupo = {2, QStringLiteral("BEBIDAS")};
    h.forma = THistorico::Vendedor;
    EXPECT_EQ(ParametroHistorico(h), QStringLiteral("CLIENTE:ANA PERÍODO DE:01/12/2026 ATÉ 31/12/2026"));
    TParFPG f;
    f.empresa = {0, QStringLiteral("<todas as empresas>")};
    f.periodo = h.periodo;
    EXPECT_EQ(ParametroFPG(f), QStringLiteral("Empresa:<todas as empresas> | Período de :01/12/2026 até 31/12/2026"));
}

TEST(Moldura, ClasseABC)
{
    struct {
        const char *p;
        bool primeiro;
        char classe;
    } casos[] = {{"80", false, 'A'}, {"80.0001", false, 'B'}, {"95", false, 'B'}, {"95.01", false, 'C'}, {"100", true, 'A'}, {"0", false, 'A'}};
    // The limits belong to the lower class: 80 is still A and 95 still B, and the smallest step
    // above moves on. The first product is A even at 100, as happens when a single product makes
    // up all the sales.
    for (const auto &c : casos)
        EXPECT_EQ(ClasseABC(D(c.p), c.primeiro), QLatin1Char(c.classe)) << c.p;
}

TEST_F(Relatorios, SoVendasFinalizadasContam)
{
    produto(1, "10");
    produto(2, "10");
    venda(1, "F", 1, "100");
    // The sale's code comes from the letter, 10 plus its character code, for instance 75 for "A",
    // so the four differ and stay clear of sales 1 and 2. They are the only sales of product 2, so
    // counting any of them would add a second row.
    for (const char *s : {"A", "X", "G", "C"})
        venda(int(10 + s[0]), s, 2, "999");
    TParProduto r;
    r.quantidade = 10;
    r.porValor = true;
    r.periodo = dezembro();
    auto rel = ImprimirProduto(ctx(), r);
    ASSERT_TRUE(rel);
    // Tables are fetched by the dataset name: the ranking by sales fills frxDBVendas, the
    // profitability one frxDBLucro and, for its totals, frxqrysomalucro.
    const relatorio::TTabela *t = rel->dados(QStringLiteral("frxDBVendas"));
    ASSERT_EQ(t->linhas(), 1);
    EXPECT_EQ(t->valor(0, QStringLiteral("ID_PRODUTO")).toInt(), 1);
    // Profitability: sales by total, a zero cost gives margin 0 and "-".
    produto(3, "0");
    venda(2, "F", 3, "50");
    r.tag = 5;
    r.quantidade = 100000;
    r.margem = 30;
    rel = ImprimirProduto(ctx(), r);
    const relatorio::TTabela *l = rel->dados(QStringLiteral("frxDBLucro"));
    ASSERT_EQ(l->linhas(), 2);
    // Sold for 100 at a cost of 10, the margin over cost is (100 - 10) / 10 = 900 %, above the 30
    // asked for. Product 3 cost nothing, and a division by that cost is avoided by taking its
    // margin as 0.
    EXPECT_EQ(dec(l->valor(0, QStringLiteral("MARGEM"))), D("900"));
    EXPECT_EQ(l->valor(0, QStringLiteral("LV")).toString(), QStringLiteral("+"));
    EXPECT_EQ(dec(l->valor(1, QStringLiteral("MARGEM"))), D("0"));
    EXPECT_EQ(l->valor(1, QStringLiteral("LV")).toString(), QStringLiteral("-"));
    const relatorio::TTabela *s = rel->dados(QStringLiteral("frxqrysomalucro"));
    EXPECT_EQ(dec(s->valor(0, QStringLiteral("VLV"))), D("150"));
    // History and ABC curve: the same rule, and a sale without customer or salesperson counts for "all".
    TParHistorico h;
    h.periodo = dezembro();
    // The two rows are products 1 and 3, the ones with a finalized sale. Neither sale has a
    // customer or a salesperson, so requiring a match in those registers would lose them.
    EXPECT_EQ(ImprimirHistorico(ctx(), h).dados(QStringLiteral("frxDBHistoricoR"))->linhas(), 2);
    h.produto = {1, QStringLiteral("PROD 1")};
    h.detalhado = true;
    EXPECT_EQ(ImprimirHistorico(ctx(), h).dados(QStringLiteral("frxDBHistorico"))->linhas(), 1);
    EXPECT_EQ(CurvaABC(ctx(), {{0, {}}, dezembro()}).linhas(), 2);
}

// The ranking (Tags 1 and 2) sums each stretch of days of the period on a connection of its own
// and adds them up: the same rows, figures and order as the engine's statement over the whole
// period, ties by code, null figures last when descending and first when ascending, a product not
// registered without description.
TEST_F(Relatorios, RankingSomaOsTrechosDoPeriodo)
{
    for (int i = 1; i <= 5; ++i)
        produto(i, "1");
    // The dates are spread from the first to the last day of the month, so that product 1 collects
    // its value from separate stretches and a day lost or read twice at a boundary would change a
    // sum.
    venda(1, "F", 1, "10", 0, 1, QDate(2026, 12, 1));
    venda(2, "F", 1, "15", 0, 1, QDate(2026, 12, 12));
    venda(3, "F", 2, "24", 0, 1, QDate(2026, 12, 20));
    venda(4, "F", 3, "20", 0, 1, QDate(2026, 12, 31));
    venda(5, "F", 9, "5", 0, 1, QDate(2026, 12, 31));    // not registered
    venda(6, "F", 4, "1", 0, 1, QDate(2026, 12, 3));
    venda(7, "C", 4, "900", 0, 1, QDate(2026, 12, 20));  // cancelled
    // Inserted directly because venda() writes a single item per sale, always with a quantity and
    // a total. These add second items to existing sales, some with null figures, and their codes
    // start at 100 to stay clear of the helper's.
    con->execute(QStringLiteral(
        "EXECUTE BLOCK AS BEGIN "
        "INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, PRECO, VALOR_ITEM, VDESCONTO, TOTAL) VALUES (100, 1, 2, 3, 2, 2.5, 5, 0, 5); "
        "INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, PRECO, VALOR_ITEM, VDESCONTO, TOTAL) VALUES (101, 4, 2, 4, NULL, 1, 1, 0, NULL); "
        "INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, PRECO, VALOR_ITEM, VDESCONTO, TOTAL) VALUES (102, 2, 2, 5, NULL, 1, 1, 0, NULL); "
        "INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, PRECO, VALOR_ITEM, VDESCONTO, TOTAL) VALUES (103, 3, 2, 1, 1, 7, 7, 0, 7); "
        "INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, PRECO, VALOR_ITEM, VDESCONTO, TOTAL) VALUES (104, 5, 2, 2, 2, 1, 1, 0, 1); "
        "END"));
    con->commit();
    // By value: 1 has 32 over three stretches, 2 and 3 tie on 25 over two each, 9 has 5, 4 has 1
    // (and an item without total), 5 none.
    for (int tag : {1, 2})
        for (bool porValor : {true, false})
            for (int quantidade : {0, 3, 100}) {
                TParProduto r;
                r.tag = tag;
                r.porValor = porValor;
                r.quantidade = quantidade;
                r.periodo = dezembro();
                const auto rel = ImprimirProduto(ctx(), r);
                ASSERT_TRUE(rel);
                const relatorio::TTabela *t = rel->dados(QStringLiteral("frxDBVendas"));
                // The reference: the ranking's own statement, run in one piece on this connection
                // with the same two dates as parameters.
                const relatorio::TTabela banco = Consultar(*con, SqlRanking(r), {{QStringLiteral("data1"), r.periodo.de()}, {QStringLiteral("data2"), r.periodo.ate()}});
                con->commit();
                const QString caso = QStringLiteral("%1 %2 %3").arg(tag).arg(porValor).arg(quantidade);
                ASSERT_EQ(t->colunas(), banco.colunas()) << caso.toStdString();
                // Six products were sold, 1 to 5 and 9, so the quantities 0, 3 and 100 give 0, 3
                // and 6 rows. The cut at 3 also shows that rows are limited after the stretches
                // are added up, not within each one.
                ASSERT_EQ(t->linhas(), std::min(quantidade, 6)) << caso.toStdString();
                ASSERT_EQ(t->linhas(), banco.linhas()) << caso.toStdString();
                for (int i = 0; i < t->linhas(); ++i)
                    for (int j = 0; j < t->colunas().size(); ++j) {
                        // The type is compared as well as the text, since a sum made in memory
                        // could print the same digits and still be of another type than the
                        // database's column.
                        const QVariant &a = t->valor(i, j), &b = banco.valor(i, j);
                        EXPECT_TRUE(a.metaType() == b.metaType() && a.toString() == b.toString())
                            << caso.toStdString() << " " << i << " " << j << " " << a.toString().toStdString() << " / " << b.toString().toStdString();
                    }
            }
}

TEST_F(Relatorios, TotaisDaLucratividadeSaoDoPeriodoInteiro)
{
    // The totals line sums every product sold in the period, whatever the list shows; an item of a
    // product not in the register is listed (cost 0) and left out of the totals.
    produto(1, "10");
    produto(2, "20");
    venda(1, "F", 1, "100");
    venda(2, "F", 2, "30");
    venda(3, "F", 9, "7");
    venda(4, "C", 1, "500");
    // Each case is Tag, quantity asked for and rows expected. Three products were sold, 1, 2 and
    // the unregistered 9, so a large quantity lists 3 and a quantity of 0 lists none.
    const struct {
        int tag, quantidade, linhas;
    } casos[] = {{3, 1, 1}, {4, 2, 2}, {5, 100000, 3}, {3, 0, 0}};
    for (const auto &c : casos) {
        TParProduto r;
        r.tag = c.tag;
        r.quantidade = c.quantidade;
        r.periodo = dezembro();
        const auto rel = ImprimirProduto(ctx(), r);
        ASSERT_TRUE(rel);
        EXPECT_EQ(rel->dados(QStringLiteral("frxDBLucro"))->linhas(), c.linhas) << c.tag << " " << c.quantidade;
        EXPECT_EQ(rel->dados(QStringLiteral("frxDBLucro"))->colunas().size(), 8);
        const relatorio::TTabela *s = rel->dados(QStringLiteral("frxqrysomalucro"));
        ASSERT_EQ(s->linhas(), 1);
        // Products 1 and 2 give quantity 2, sales of 100 + 30 = 130 and a cost of 10 + 20 = 30.
        // The 7 of product 9 would make the sales 137.
        EXPECT_EQ(dec(s->valor(0, QStringLiteral("QTD"))), D("2")) << c.tag << " " << c.quantidade;
        EXPECT_EQ(dec(s->valor(0, QStringLiteral("VLV"))), D("130")) << c.tag << " " << c.quantidade;
        EXPECT_EQ(dec(s->valor(0, QStringLiteral("VLC"))), D("30")) << c.tag << " " << c.quantidade;
        // (130 - 30) / 30 is 333.33... %, which has no exact decimal form, so it is rounded before
        // comparing. It comes from the totals and is not an average of the products' margins.
        EXPECT_EQ(dec(s->valor(0, QStringLiteral("MG"))).rounded(2), D("333.33")) << c.tag << " " << c.quantidade;
    }
    // A period without sales: no rows, and totals without values.
    TParProduto vazio;
    vazio.tag = 5;
    vazio.quantidade = 100000;
    vazio.periodo = dezembro();
    // A single day, before the first sale. The totals table is expected to keep its one row with
    // null values, and isNull is used because dec() would read them as zero.
    vazio.periodo.inicio = vazio.periodo.fim = QDate(2026, 11, 30);
    const auto rel = ImprimirProduto(ctx(), vazio);
    EXPECT_EQ(rel->dados(QStringLiteral("frxDBLucro"))->linhas(), 0);
    EXPECT_TRUE(rel->dados(QStringLiteral("frxqrysomalucro"))->valor(0, QStringLiteral("VLV")).isNull());
}

TEST_F(Relatorios, HistoricoContaCadaItemUmaVezComGruposDeDuasEmpresas)
{
    // Group 1 exists in both companies: the product's group is its own company's, so no item is
    // counted twice in any form, and a group pick keeps only its products.
    ins(QStringLiteral("GRUPO"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("BEBIDAS")}});
    ins(QStringLiteral("GRUPO"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("EMPRESA"), 2}, {QStringLiteral("DESCRICAO"), QStringLiteral("OUTRO")}});
    ins(QStringLiteral("GRUPO"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("LIMPEZA")}});
    produto(1, "1");
    produto(2, "1");
    // produto() puts every product in group 1, so product 2 is moved to group 2 afterwards.
    con->execute(QStringLiteral("UPDATE PRODUTO SET GRUPO = 2 WHERE CODIGO = 2"));
    con->commit();
    vendedor(1, "0", "5");
    venda(1, "F", 1, "100", 1);
    venda(2, "F", 1, "50", 1);
    venda(3, "F", 2, "30", 1);
    const struct {
        THistorico forma;
        const char *dados;
    } formas[] = {{THistorico::Geral, "frxDBHistoricoR"}, {THistorico::Cliente, "frxDBHistoricoR"}, {THistorico::Vendedor, "frxDBHistoricoR"}};
    for (const auto &f : formas) {
        TParHistorico h;
        h.forma = f.forma;
        h.periodo = dezembro();
        const relatorio::TRelatorio rel = ImprimirHistorico(ctx(), h);
        const relatorio::TTabela *t = rel.dados(QString::fromLatin1(f.dados));
        // The items add up to 100 + 50 + 30 = 180. Matching groups by code alone would join
        // product 1 to both groups numbered 1 and count its 150 twice, giving 330.
        Decimal total;
        for (int i = 0; i < t->linhas(); ++i)
            total += dec(t->valor(i, QStringLiteral("TOTAL")));
        EXPECT_EQ(total, D("180")) << int(f.forma);
        // The same h is printed again with a group: the two sales of product 1 fall into one row
        // in each of the three forms, with quantity 2 and total 150.
        h.grupo = {1, QStringLiteral("BEBIDAS")};
        const relatorio::TRelatorio soGrupo = ImprimirHistorico(ctx(), h);
        const relatorio::TTabela *g = soGrupo.dados(QString::fromLatin1(f.dados));
        ASSERT_EQ(g->linhas(), 1) << int(f.forma);
        EXPECT_EQ(dec(g->valor(0, QStringLiteral("TOTAL"))), D("150")) << int(f.forma);
        EXPECT_EQ(dec(g->valor(0, QStringLiteral("QTD"))), D("2")) << int(f.forma);
    }
    // The general summary's rows: one per product, by description.
    TParHistorico h;
    h.periodo = dezembro();
    const relatorio::TRelatorio rel = ImprimirHistorico(ctx(), h);
    const relatorio::TTabela *t = rel.dados(QStringLiteral("frxDBHistoricoR"));
    ASSERT_EQ(t->linhas(), 2);
    // "PROD 1" comes before "PROD 2", so the row of 150 is first.
    EXPECT_EQ(t->valor(0, QStringLiteral("CODIGO")).toInt(), 1);
    EXPECT_EQ(dec(t->valor(0, QStringLiteral("TOTAL"))), D("150"));
    EXPECT_EQ(dec(t->valor(1, QStringLiteral("TOTAL"))), D("30"));
}

TEST_F(Relatorios, Comissao)
{
    produto(1, "1");
    produto(2, "1", QStringLiteral("N"));
    vendedor(1, "0", "5");   // CMA 0: CMP
    vendedor(2, "0", "0");   // both 0: the rows still appear with 0
    vendedor(3, "2", "5");   // CMA
    venda(1, "F", 1, "100", 1);
    venda(2, "F", 1, "100", 2);
    venda(3, "F", 1, "100", 3);
    venda(4, "F", 2, "100", 3);     // product that pays no commission
    venda(5, "X", 1, "100", 3);     // open sale
    venda(6, "F", 1, "100", 0);     // no salesperson
    nfe(1, 3, 1, "200", "S", QVariant(), QVariant());        // empty GERA_ES and FINALIDADE: pays
    nfe(2, 3, 1, "300", "S", QStringLiteral("3"), QVariant()); // return invoice
    nfe(3, 3, 1, "400", "E", QStringLiteral("0"), QVariant()); // entry invoice
    nfe(4, 3, 1, "500", "S", QStringLiteral("0"), 3);          // issued from sale 3: paid by the sale
    nfe(5, 3, 1, "10.01", "S", QStringLiteral("0"), 0);        // FKVENDA 0: not from a sale
    TParComissao p;
    p.inicio = QDate(2026, 12, 1);
    p.fim = QDate(2026, 12, 31);
    p.detalhado = true;
    const relatorio::TRelatorio det = ImprimirComissao(ctx(), p);
    const relatorio::TTabela *t = det.dados(QStringLiteral("frxDBDetalhado"));
    // Five items pay or may pay: sales 1, 2 and 3 and invoices 1 and 5. Salesperson 2 keeps a row
    // although both rates are zero.
    ASSERT_EQ(t->linhas(), 5);
    Decimal v3;
    for (int i = 0; i < t->linhas(); ++i)
        if (t->valor(i, QStringLiteral("NOME")).toString().trimmed() == QStringLiteral("VEND 3"))
            v3 += dec(t->valor(i, QStringLiteral("VALOR_COMISSAO")));
    EXPECT_EQ(v3, D("6.2002"));   // 2 % of 100 + 200 + 10.01, unrounded
    p.detalhado = false;
    const relatorio::TRelatorio resumo = ImprimirComissao(ctx(), p);
    const relatorio::TTabela *r = resumo.dados(QStringLiteral("frxDBResumido"));
    // The summary has one row per salesperson. The first earns 5 % of 100, by CMP because CMA is
    // 0, and the second earns 0.
    ASSERT_EQ(r->linhas(), 3);
    EXPECT_EQ(dec(r->valor(0, QStringLiteral("COMISSAO"))), D("5"));
    EXPECT_EQ(dec(r->valor(1, QStringLiteral("COMISSAO"))), D("0"));
    // One salesperson picked: only that one.
    p.vendedor = {1, QStringLiteral("VEND 1")};
    EXPECT_EQ(ImprimirComissao(ctx(), p).dados(QStringLiteral("frxDBResumido"))->linhas(), 1);
    // The salesperson picked has sales, but none in January 2025: an empty result raises
    // ENadaEncontrado instead of giving a report without rows.
    p.inicio = QDate(2025, 1, 1);
    p.fim = QDate(2025, 1, 31);
    EXPECT_THROW(ImprimirComissao(ctx(), p), ENadaEncontrado);
}

// The detailed commission reads each product once: an item of a product no longer registered
// pays and prints without code; a blank flag pays; the rows come ordered by salesperson's name.
TEST_F(Relatorios, ComissaoDetalhadaComProdutosLidosAParte)
{
    produto(1, "1", QStringLiteral(" "));
    produto(2, "1", QStringLiteral("N"));
    vendedor(1, "0", "5");
    vendedor(2, "10", "0");
    // Inserted directly for the name: ANA has the highest code but must come first, which tells an
    // order by name from one by code.
    ins(QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), 3}, {QStringLiteral("NOME"), QStringLiteral("ANA")}, {QStringLiteral("CMA"), V("1")}});
    venda(1, "F", 9, "100", 1);   // product 9 is not registered
    venda(2, "F", 1, "50", 2);
    venda(3, "F", 2, "70", 2);    // pays none
    venda(4, "F", 1, "20", 3);
    TParComissao p;
    p.inicio = QDate(2026, 12, 1);
    p.fim = QDate(2026, 12, 31);
    p.detalhado = true;
    const relatorio::TTabela t = ItensComissao(*con, p);
    // Four items were sold and the one of product 2, flagged "N", is left out.
    ASSERT_EQ(t.linhas(), 3);
    EXPECT_EQ(t.valor(0, QStringLiteral("NOME")).toString().trimmed(), QStringLiteral("ANA"));
    EXPECT_EQ(t.valor(1, QStringLiteral("NOME")).toString().trimmed(), QStringLiteral("VEND 1"));
    // The item itself holds product code 9, but the columns shown come from the register, so both
    // are null while the commission is still worked out.
    EXPECT_TRUE(t.valor(1, QStringLiteral("CODIGO")).isNull());
    EXPECT_TRUE(t.valor(1, QStringLiteral("DESCRICAO")).isNull());
    // 5 % of 100 here, and 10 % of 50 for the last row: the same amount by two different rates.
    EXPECT_EQ(dec(t.valor(1, QStringLiteral("VALOR_COMISSAO"))), D("5"));
    EXPECT_EQ(t.valor(2, QStringLiteral("CODIGO")).toInt(), 1);
    EXPECT_EQ(t.valor(2, QStringLiteral("DESCRICAO")).toString().trimmed(), QStringLiteral("PROD 1"));
    EXPECT_EQ(dec(t.valor(2, QStringLiteral("VALOR_COMISSAO"))), D("5"));
    con->commit();
}

// With more rows than the print's connection reads alone, the later stretches of days are read
// on side connections, and with more products than are read by their codes the register is read
// whole on another while the items are read: the same rows, in the same order, as all of them
// read on the print's own connection (as they are while that one holds uncommitted work).
TEST_F(Relatorios, ComissaoDetalhadaComOCadastroLidoAoLado)
{
    vendedor(1, "2", "0");
    vendedor(2, "0", "3");
    // 2,500 products, every seventh paying none and every eleventh with a blank flag; a sale in
    // each quarter of the month (the first of a product not registered, the last of one paying
    // none), the first two with 1,250 items more (an item of each product between them), the last
    // two with 20 more each; and an invoice.
    for (int i = 1; i <= 2500; ++i)
        teste::InserirMinimo(*con, QStringLiteral("PRODUTO"),
                             {{QStringLiteral("CODIGO"), i}, {QStringLiteral("DESCRICAO"), QStringLiteral("PROD %1").arg(i)}, {QStringLiteral("EMPRESA"), 1},
                              {QStringLiteral("GRUPO"), 1},
                              {QStringLiteral("PAGA_COMISSAO"), i % 7 == 0 ? QVariant(QStringLiteral("N")) : i % 11 == 0 ? QVariant(QStringLiteral(" ")) : QVariant()}},
                             QStringLiteral("N"));
    // The products are inserted without the ins() helper, so 2,500 rows share a single commit.
    con->commit();
    venda(1, "F", 99999, "5", 1, 1, QDate(2026, 12, 1));
    venda(2, "F", 1, "7", 2);
    venda(3, "F", 5, "3", 1, 1, QDate(2026, 12, 20));
    venda(4, "F", 7, "4", 2, 1, QDate(2026, 12, 31));
    // The first loop gives sales 2 and 1 alternate items and goes through the products from 2500
    // down to 1, each once. The second does the same for sales 4 and 3 with products 1 + 37 x I,
    // from 38 to 1481. Codes start at 1001 and 5001, so the two loops and the helper's items never
    // share one.
    con->execute(QStringLiteral(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 2500) DO BEGIN "
        "INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, PRECO, VALOR_ITEM, VDESCONTO, TOTAL) "
        "VALUES (1000 + :I, 1 + MOD(:I, 2), :I, 2501 - :I, 1, 2, 2, 0, 2); I = I + 1; END "
        "I = 1; WHILE (I <= 40) DO BEGIN "
        "INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, PRECO, VALOR_ITEM, VDESCONTO, TOTAL) "
        "VALUES (5000 + :I, 3 + MOD(:I, 2), :I, 1 + 37 * :I, 1, 3, 3, 0, 3); I = I + 1; END END"));
    con->commit();
    // Product 13 has a null flag and pays. This invoice and the first items of sales 1, 2 and 3
    // are the 4 in the row count below; the first item of sale 4 is of product 7, which pays none.
    nfe(3, 2, 13, "10", "S", QVariant(), QVariant());
    TParComissao p;
    p.inicio = QDate(2026, 12, 1);
    p.fim = QDate(2026, 12, 31);
    p.detalhado = true;
    // The counter belongs to this connection, so statements run on side connections do not enter
    // the difference. That is how the test sees that the work was divided.
    const qint64 antes = con->counters().statements;
    const relatorio::TTabela aoLado = ItensComissao(*con, p);
    // The salespeople and the first two stretches of days on this connection (it gives the rest
    // away once it has read 2,000 rows); the last two and the register on side ones.
    EXPECT_EQ(con->counters().statements - antes, 3);
    // Changes no value, but leaves con with uncommitted work. Another connection could not see
    // such work, so the second call has to read everything on this one; the assertion after it
    // confirms that state before the comparison relies on it.
    con->execute(QStringLiteral("UPDATE EMPRESA SET FANTASIA = FANTASIA WHERE CODIGO = 1"));
    ASSERT_TRUE(con->sharedHasWrites());
    const relatorio::TTabela depois = ItensComissao(*con, p);
    // Drops the pretended change, which was needed just for the second read.
    con->rollback();
    // Of the 40 items of the last two sales, 1 + 37 x I, those of I = 3, 10, ... 38 pay none.
    ASSERT_EQ(aoLado.linhas(), 4 + 2500 - 2500 / 7 + 40 - 6);
    // Both ways must give 4 + 2143 + 34 = 2181 rows, where 2143 is 2500 less the 357 multiples of
    // seven; then the first 11 columns are compared cell by cell.
    ASSERT_EQ(depois.linhas(), aoLado.linhas());
    for (int i = 0; i < aoLado.linhas(); ++i)
        for (int j = 0; j < 11; ++j)
            ASSERT_EQ(aoLado.valor(i, j), depois.valor(i, j)) << i << ' ' << j;
    // Invoices come before sales, since "NFE" sorts before "VENDA".
    EXPECT_EQ(aoLado.valor(0, QStringLiteral("TIPO")).toString().trimmed(), QStringLiteral("NFE"));
    int semCodigo = 0, semDescricao = 0;
    for (int i = 0; i < aoLado.linhas(); ++i) {
        // isNull() adds 1 for each null. More than one would mean that a registered product was
        // missed when the register was read on its own.
        semCodigo += aoLado.valor(i, QStringLiteral("CODIGO")).isNull();
        semDescricao += aoLado.valor(i, QStringLiteral("DESCRICAO")).isNull();
    }
    EXPECT_EQ(semCodigo, 1);   // the product not registered
    EXPECT_EQ(semDescricao, 1);
}

// The detailed rows in the order tipo, nome, numero: invoices before sales, two salespeople of
// the same name (but for trailing spaces) together, their rows by number across both.
TEST_F(Relatorios, ComissaoDetalhadaNaOrdemDoBanco)
{
    produto(1, "1");
    ins(QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NOME"), QStringLiteral("BIA")}, {QStringLiteral("CMA"), V("1")}});
    // The same name as salesperson 1 but for the trailing space, which must not separate the two
    // in the order.
    ins(QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("NOME"), QStringLiteral("BIA ")}, {QStringLiteral("CMA"), V("1")}});
    ins(QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), 3}, {QStringLiteral("NOME"), QStringLiteral("ANA")}, {QStringLiteral("CMA"), V("1")}});
    // Sales are inserted out of order and alternate between the two BIAs. If the trailing space
    // counted, sale 4 would come apart from 3 and 5; as equal names, their rows run 3, 4, 5.
    venda(4, "F", 1, "10", 1);
    venda(3, "F", 1, "10", 2);
    venda(5, "F", 1, "10", 2);
    venda(6, "F", 1, "10", 3);
    nfe(7, 1, 1, "10", "S", QVariant(), QVariant());
    TParComissao p;
    p.inicio = QDate(2026, 12, 1);
    p.fim = QDate(2026, 12, 31);
    p.detalhado = true;
    const relatorio::TTabela t = ItensComissao(*con, p);
    QStringList ordem;
    for (int i = 0; i < t.linhas(); ++i)
        ordem << t.valor(i, QStringLiteral("TIPO")).toString() + QLatin1Char(' ') + t.valor(i, QStringLiteral("NUMERO")).toString();
    // The invoice leads by type, although its number is the highest; then ANA's sale 6 goes before
    // BIA's by name; the number decides last.
    EXPECT_EQ(ordem.join(QLatin1Char(',')), QStringLiteral("NFE 7,VENDA 6,VENDA 3,VENDA 4,VENDA 5"));
    con->commit();
}

// Rows ordered here come in the order the database's ORDER BY gives the same rows: nulls first
// (last when descending), trailing spaces ignored, a tab before a space, accents and the
// characters above the basic plane by code point, decimals of different scales by value.
TEST_F(Relatorios, OrdemComoOBanco)
{
    // Twelve rows made from rdb$database, Firebird's one-row system table, so no table has to be
    // filled. QString holds UTF-16, where the surrogates of characters above the basic plane
    // compare lower than the last characters of that plane, so a plain QString comparison would
    // not follow the code points.
    const QString linhas = QStringLiteral(
        "select cast(t as varchar(20) character set utf8) t, cast(n as numeric(18,4)) n, d from ("
        "select 'b' t, 1 n, date '2026-01-02' d from rdb$database union all select 'a ', 2, null from rdb$database union all "
        "select 'a', 1.5, date '2026-01-01' from rdb$database union all select 'a' || ascii_char(9), 3, date '2026-01-01' from rdb$database union all "
        "select null, 4, date '2025-12-31' from rdb$database union all select 'É', 0.25, date '2026-01-03' from rdb$database union all "
        "select 'E', -1, null from rdb$database union all select 'Z', 10, date '2026-01-01' from rdb$database union all "
        "select _utf8 x'F09F9880', 5, date '2026-01-01' from rdb$database union all select _utf8 x'EFBC81', 6, date '2026-01-01' from rdb$database union all "
        "select 'B', 1.50, date '2026-01-01' from rdb$database union all select 'b', 1, date '2026-01-01' from rdb$database)");
    // Pairs an ORDER BY with the keys that must give the same order: the column counted from 0,
    // then true for descending.
    struct Caso {
        const char *orderBy;
        std::vector<TChaveOrdem> chaves;
    };
    const Caso casos[] = {
        {"t, n", {{0}, {1}}},
        {"t desc, n", {{0, true}, {1}}},
        {"n desc, t", {{1, true}, {0}}},
        {"d, n", {{2}, {1}}},
        {"d desc, t desc", {{2, true}, {0, true}}},
    };
    for (const Caso &k : casos) {
        const relatorio::TTabela banco = relatorio::TTabela::daConsulta(*con, linhas + QStringLiteral(" order by ") + QLatin1String(k.orderBy));
        // The same query without ORDER BY, sorted in memory by the keys.
        const relatorio::TTabela aqui = ConsultarOrdenado(*con, linhas, {}, k.chaves);
        con->commit();
        ASSERT_EQ(aqui.linhas(), banco.linhas());
        // Comparing N is enough. Rows that tie on all the keys of a case, such as the two with 'b'
        // and 1, also have equal N, so their order among themselves, which no key fixes, cannot
        // fail the test.
        for (int i = 0; i < banco.linhas(); ++i)
            EXPECT_EQ(aqui.valor(i, QStringLiteral("N")).toString(), banco.valor(i, QStringLiteral("N")).toString()) << k.orderBy << " row " << i;
    }
    // The last argument limits the rows: 3 of the 12 are kept.
    EXPECT_EQ(ConsultarOrdenado(*con, linhas, {}, {{1}}, 3).linhas(), 3);
    con->commit();
}

TEST_F(Relatorios, CurvaABCEEmpresas)
{
    for (int i = 1; i <= 3; ++i)
        produto(i, "1");
    venda(1, "F", 1, "800");
    venda(2, "F", 2, "150");
    venda(3, "F", 3, "50", 0, 150);   // a company above 1000 with "all" is counted too
    // Of 1000 in all, the running shares are 80, 95 and 100 %, right on the two limits, which
    // gives A, B and C. Product 3 was sold by company 150, and leaving it out would change each
    // share.
    relatorio::TTabela t = CurvaABC(ctx(), {{0, {}}, dezembro()});
    ASSERT_EQ(t.linhas(), 3);
    EXPECT_EQ(t.valor(0, QStringLiteral("CURVA")).toString() + t.valor(1, QStringLiteral("CURVA")).toString() + t.valor(2, QStringLiteral("CURVA")).toString(),
              QStringLiteral("ABC"));
    // PERCENTUAL accumulates: product 2 has 15 % of its own and shows 80 + 15 = 95.
    EXPECT_EQ(dec(t.valor(1, QStringLiteral("PERCENTUAL"))), D("95"));
    EXPECT_EQ(CurvaABC(ctx(), {{150, {}}, dezembro()}).linhas(), 1);
    // 850/100/50: the first alone above 80 % is A.
    con->execute(QStringLiteral("UPDATE VENDAS_DETALHE SET TOTAL = 850 WHERE FKVENDA = 1"));
    con->execute(QStringLiteral("UPDATE VENDAS_DETALHE SET TOTAL = 100 WHERE FKVENDA = 2"));
    con->commit();
    // The running shares are now 85, 95 and 100 %. By the limit alone the first product would be
    // B, but the first is taken as A.
    t = CurvaABC(ctx(), {{0, {}}, dezembro()});
    EXPECT_EQ(t.valor(0, QStringLiteral("CURVA")).toString() + t.valor(1, QStringLiteral("CURVA")).toString() + t.valor(2, QStringLiteral("CURVA")).toString(),
              QStringLiteral("ABC"));
    // A zero total: share 0, class A; the work table is not written.
    con->execute(QStringLiteral("UPDATE VENDAS_DETALHE SET TOTAL = 0"));
    con->commit();
    // With nothing to divide by, the shares must come out as 0 instead of failing on the division,
    // and the three products are still listed.
    t = CurvaABC(ctx(), {{0, {}}, dezembro()});
    for (int i = 0; i < t.linhas(); ++i) {
        EXPECT_EQ(t.valor(i, QStringLiteral("CURVA")).toString(), QStringLiteral("A"));
        EXPECT_EQ(dec(t.valor(i, QStringLiteral("PERCENTUAL"))), D("0"));
    }
    EXPECT_EQ(con->scalar(QStringLiteral("SELECT COUNT(*) FROM CURVA_ABC")).toInt(), 0);
    TParCurvaABC vazio{{0, {}}, dezembro()};
    vazio.periodo.inicio = QDate(2020, 1, 1);
    vazio.periodo.fim = QDate(2020, 1, 2);
    // CurvaABC returns a table, while the printing function raises ENadaEncontrado when the period
    // has no sales.
    EXPECT_THROW(ImprimirCurvaABC(ctx(), vazio), ENadaEncontrado);
}

TEST_F(Relatorios, Aniversariantes)
{
    // The position gives the code: 01/03 is person 1 and 01/06 is person 7.
    const QDate nascimentos[] = {QDate(1990, 3, 1), QDate(1985, 3, 25), QDate(1970, 4, 15), QDate(2000, 12, 25), QDate(2001, 1, 5),
                                 QDate(1996, 2, 29), QDate(1999, 6, 1)};
    int c = 0;
    for (const QDate &d : nascimentos)
        ins(QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), ++c}, {QStringLiteral("RAZAO"), QStringLiteral("P%1").arg(c)}, {QStringLiteral("DT_NASC"), d}});
    // Asks for a period and returns the codes found, joined by commas in the order of the list.
    // LerDiaMes keeps the day and month of the typed date and leaves the year out, as birthdays
    // are matched without it.
    auto codigos = [&](const char *de, const char *ate) {
        TParAniversario p;
        EXPECT_TRUE(LerDiaMes(QString::fromLatin1(de), p.dia1, p.mes1));
        EXPECT_TRUE(LerDiaMes(QString::fromLatin1(ate), p.dia2, p.mes2));
        p.ordem = 1;
        relatorio::TTabela t = Aniversariantes(ctx(), p);
        QStringList l;
        for (int i = 0; i < t.linhas(); ++i)
            l << t.valor(i, QStringLiteral("CODIGO")).toString();
        return l.join(u',');
    };
    EXPECT_EQ(codigos("01/03/2026", "31/03/2026"), QStringLiteral("1,2"));
    // The limits are compared as month and day together: 25/03 and 15/04 are in, while 01/03, in
    // the first month but before day 10, is out.
    EXPECT_EQ(codigos("10/03/2026", "20/04/2026"), QStringLiteral("2,3"));
    // The end comes earlier in the year than the start, so the period wraps around the year's end
    // and takes 25/12 and 05/01.
    EXPECT_EQ(codigos("20/12/2026", "10/01/2027"), QStringLiteral("4,5"));
    // 29/02 lies between the two dates even though 2026 has no such day, so the match cannot
    // depend on building a date in that year. Person 1, born on 01/03, still comes before person
    // 6: this order is not by birthday.
    EXPECT_EQ(codigos("28/02/2026", "01/03/2026"), QStringLiteral("1,6"));
    int d = 0, m = 0;
    // Letters in place of the day make the reading fail with false, without an exception.
    EXPECT_FALSE(LerDiaMes(QStringLiteral("ab/03/2026"), d, m));
}

TEST_F(Relatorios, ListaDeServicos)
{
    nfse::GravarLCP(*con, QStringLiteral("1401"), QStringLiteral("Lubrificação"), true, true);
    nfse::GravarLCP(*con, QStringLiteral("0107"), QStringLiteral("Suporte técnico"), true, true);
    // RecusaLCP returns the message to show and writes nothing: the code must be new, have 4
    // digits and come with a description that is more than spaces.
    EXPECT_EQ(nfse::RecusaLCP(*con, QStringLiteral("1401"), QStringLiteral("X"), true), QStringLiteral("Código já cadastrado."));
    EXPECT_EQ(nfse::RecusaLCP(*con, QStringLiteral("14"), QStringLiteral("X"), true), QStringLiteral("Informe o código com 4 dígitos."));
    EXPECT_EQ(nfse::RecusaLCP(*con, QStringLiteral("1402"), QStringLiteral("  "), true), QStringLiteral("Digite a descrição!"));
    // GravarLCP refuses the duplicate by itself too, so the list stays unique when it is called
    // without asking RecusaLCP first.
    EXPECT_THROW(nfse::GravarLCP(*con, QStringLiteral("1401"), QStringLiteral("Y"), true, true), std::runtime_error);
    QVariantHash par;
    // The text searched for goes into par and not into the statement, which holds just the
    // :DESCRICAO marker. The "%" added at the end makes it a search by the beginning of the
    // description.
    EXPECT_TRUE(nfse::SqlLCP({QStringLiteral("SUP' OR 1=1"), 1, false}, par).contains(QStringLiteral("like :DESCRICAO")));
    EXPECT_EQ(par.value(QStringLiteral("DESCRICAO")).toString(), QStringLiteral("SUP' OR 1=1%"));
    EXPECT_EQ(nfse::ListarLCP(*con, {QStringLiteral("SUP' OR 1=1"), 1, false}).linhas(), 0);
    EXPECT_EQ(nfse::ListarLCP(*con, {QStringLiteral("SUP"), 1, false}).linhas(), 1);
    // Field 0 searches by code, and "107" finds "0107", so the leading zero may be left out.
    EXPECT_EQ(nfse::ListarLCP(*con, {QStringLiteral("107"), 0, false}).linhas(), 1);
    // An empty text filters nothing and the last value asks for descending order, which puts 1401
    // before 0107.
    const relatorio::TTabela desc = nfse::ListarLCP(*con, {QString(), 0, true});
    ASSERT_EQ(desc.linhas(), 2);
    EXPECT_EQ(desc.valor(0, QStringLiteral("CODIGO")).toString(), QStringLiteral("1401"));
    // Saved as "Lubrificação" and read back in capitals, accented letters included.
    EXPECT_EQ(desc.valor(0, QStringLiteral("DESCRICAO")).toString(), QStringLiteral("LUBRIFICAÇÃO"));
}

TEST_F(Relatorios, PdfMostraOTotalDaConsulta)
{
    produto(1, "1");
    vendedor(1, "3", "0");
    // Forty items of 12.34 add up to 493.60, a figure that no single row shows, so finding it in
    // the PDF means that the total was printed.
    for (int i = 1; i <= 40; ++i)
        venda(i, "F", 1, "12.34", 1);
    TParComissao p;
    p.inicio = QDate(2026, 12, 1);
    p.fim = QDate(2026, 12, 31);
    p.detalhado = true;
    const QString pdf = QDir(teste::PastaTemporaria()).filePath(QStringLiteral("RelComissaoDetalhado.pdf"));
    ImprimirComissao(ctx(), p).gerarPdf(pdf);
    QProcess pr;
    // Uses the external pdftotext program, which must be installed on the machine. "-layout" keeps
    // the columns in place and the final "-" sends the text to standard output, where it is read
    // from.
    pr.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Waits up to 20 seconds, and also fails when the program could not be started, before any
    // text is looked at.
    ASSERT_TRUE(pr.waitForFinished(20000));
    const QString texto = QString::fromUtf8(pr.readAllStandardOutput());
    const Decimal total = con->scalar(QStringLiteral("SELECT SUM(TOTAL) FROM VENDAS_DETALHE")).value<Decimal>();
    EXPECT_TRUE(texto.contains(QStringLiteral("TOTAL")));
    // The sum asked of the database is written with two decimals in the Brazilian format, 493,60,
    // as the report prints it. On failure the end of the text, where a total line is expected, is
    // shown.
    EXPECT_TRUE(texto.contains(total.toBrazilian(2))) << qPrintable(texto.right(600));
    EXPECT_TRUE(texto.contains(QStringLiteral("PERÍODO DE 01/12/2026 ATÉ 31/12/2026")));
    // A missing template says so.
    TContexto semModelos{*con, 1, QStringLiteral("/nao/existe")};
    // The same parameters have just printed, so the rows exist and the exception can come only
    // from the template folder.
    EXPECT_THROW(ImprimirComissao(semModelos, p), relatorio::ERelatorio);
}

} // namespace
