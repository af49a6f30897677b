// Sale price rules: customer tables, quantity bands and the re-pricing of a sale's lines.
#include "catalogue/PrecoVenda.h"
#include "tests/catalogue/Apoio.h"

#include <QFile>

using db::Decimal;
using namespace catalogo_teste;

namespace {

// A log that cannot be opened comes back as an empty string, so a test looking for a message in it
// fails at its own expectation.
QString lerLog()
{
    QFile f(TLog::Caminho(QStringLiteral("TabelaPreco")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Gives the price tests a database without price tables and helpers that insert the rows a case
// needs: a table, a product's price in it, a customer, a sale and its lines. The tests then call
// TPrecoVenda and read the result back from its return value or from the stored columns.
class Preco : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        // Detail rows point to their table through FK_TAB_PRECO, so they are deleted before it.
        for (const char *t : {"TABELA_PRECO_PROD_DETALHE", "TABELA_PRECO"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        empresa(QStringLiteral("TABELA_PRECO"), QStringLiteral("S"));
        // TPrecoVenda keeps its answers between calls, and they would outlive a test. Without
        // this, customer 10 of one test could be priced by the table it had in the previous one.
        TPrecoVenda::Invalidar();
    }
    // A null modo is stored as NULL, which is how a test gets a table without a mode. The rate is
    // signed: -10 lowers the price and 15 raises it.
    void tabela(int codigo, const char *modo, const char *acrescimo, const char *ativo = "S", int empresa = 1)
    {
        inserirMinimo(c(), QStringLiteral("TABELA_PRECO"),
                      {{QStringLiteral("CODIGO"), codigo},
                       {QStringLiteral("DESCRICAO"), QStringLiteral("TABELA %1").arg(codigo)},
                       {QStringLiteral("MODO"), modo ? QVariant(QString::fromLatin1(modo)) : QVariant()},
                       {QStringLiteral("ACRESCIMO"), V(acrescimo)},
                       {QStringLiteral("ATIVO"), QString::fromLatin1(ativo)},
                       {QStringLiteral("FKEMPRESA"), empresa}});
    }
    // A valor or fator of "0" stands for one that is not set; the reader of the table is expected
    // to pass over it.
    void precoNaTabela(int tabela, int produto, const char *valor, const char *fator)
    {
        // COALESCE covers the empty table, where MAX is NULL: the first row then gets code 1.
        const int codigo = valor_(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM TABELA_PRECO_PROD_DETALHE")).toInt();
        inserirMinimo(c(), QStringLiteral("TABELA_PRECO_PROD_DETALHE"),
                      {{QStringLiteral("CODIGO"), codigo},
                       {QStringLiteral("FK_TAB_PRECO"), tabela},
                       {QStringLiteral("FK_PRODUTO"), produto},
                       {QStringLiteral("VALOR"), V(valor)},
                       {QStringLiteral("FATOR"), V(fator)},
                       {QStringLiteral("FKEMPRESA"), 1}});
    }
    // A tabela of 0 is stored as NULL, a customer with no table.
    void cliente(int codigo, int tabela)
    {
        inserirMinimo(c(), QStringLiteral("PESSOA"),
                      {{QStringLiteral("CODIGO"), codigo},
                       {QStringLiteral("EMPRESA"), 1},
                       {QStringLiteral("FANTASIA"), QStringLiteral("CLIENTE %1").arg(codigo)},
                       {QStringLiteral("TABELA_PRECO_PESSOA"), tabela ? QVariant(tabela) : QVariant()}});
    }
    // The sale carries a discount of 1.00 of its own, so its total is expected to be 1.00 below
    // its subtotal after a re-pricing.
    void venda(int codigo, int clienteCodigo)
    {
        inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"),
                      {{QStringLiteral("CODIGO"), codigo},
                       {QStringLiteral("ID_CLIENTE"), clienteCodigo},
                       {QStringLiteral("DESCONTO"), V("1.00")},
                       {QStringLiteral("ACRESCIMO"), V("0")}});
    }
    // Keeps the stored amounts consistent with the quantity and price: 3 at 5.00 less 0.50 gives
    // VALOR_ITEM 15.00 and TOTAL 14.50. Leaving lista out stores PR_VENDA as NULL, a line with no
    // list price recorded.
    void linha(int codigo, int vendaCodigo, int produto, const char *qtd, const char *preco, const char *desconto = "0",
               const char *lista = nullptr)
    {
        const Decimal valorItem = (D(qtd) * D(preco)).rounded(2);
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                      {{QStringLiteral("CODIGO"), codigo},
                       {QStringLiteral("FKVENDA"), vendaCodigo},
                       {QStringLiteral("ID_PRODUTO"), produto},
                       {QStringLiteral("QTD"), V(qtd)},
                       {QStringLiteral("PRECO"), V(preco)},
                       {QStringLiteral("PR_VENDA"), lista ? V(lista) : QVariant()},
                       {QStringLiteral("VALOR_ITEM"), QVariant::fromValue(valorItem)},
                       {QStringLiteral("VDESCONTO"), V(desconto)},
                       {QStringLiteral("TOTAL"), QVariant::fromValue(valorItem - D(desconto))}});
    }
    // The column name goes into the SQL text because a bound parameter cannot stand for an
    // identifier; the line's code is bound.
    Decimal colunaLinha(int codigo, const char *coluna)
    {
        return valor_(QStringLiteral("SELECT %1 FROM VENDAS_DETALHE WHERE CODIGO = :C").arg(QLatin1String(coluna)),
                      {{QStringLiteral("C"), codigo}})
            .value<Decimal>()
            .normalized();
    }
    // precoNaTabela has a parameter called valor, which hides the query helper of that name inside
    // it. This second name keeps the helper reachable there.
    QVariant valor_(const QString &s, const QVariantHash &p = {}) { return valor(s, p); }
};

// A row lists the start date before the end date, while PrecoPorFaixa takes the end first. The
// call in the test swaps them, so keep the two orders apart when adding rows.
struct Faixa {
    const char *qtd;
    QDate inicio, fim;
    const char *promoAtacado, *promoVarejo, *qtdAtacado, *atacado, *lista;
    const char *esperado;
};

} // namespace

TEST(PrecoPorFaixa, PromotionAgainstWholesale)
{
    // The day is passed to PrecoPorFaixa as an argument, so the promotion limits are tested around
    // a fixed date and not the machine's clock.
    const QDate hoje(2026, 12, 17), ontem = hoje.addDays(-1), amanha = hoje.addDays(1);
    // With 10 as the wholesale quantity, 12 units inside the promotion cost 8 although wholesale
    // is 7. After it they cost 7, while 9.999 units still pay the list price of 10. Exactly 10
    // units already get the wholesale promotion of 6.5, so the limit is inclusive, as are both
    // promotion dates.
    const Faixa casos[] = {
        // Inside the promotion the plain wholesale price never applies.
        {"12", ontem, hoje, "0", "8", "10", "7", "10", "8"},
        {"12", ontem, ontem, "0", "8", "10", "7", "10", "7"},   // the day after its end
        {"9.999", ontem, ontem, "0", "8", "10", "7", "10", "10"},
        {"10", ontem, amanha, "6.5", "8", "10", "7", "10", "6.5"},
        {"3", ontem, amanha, "6.5", "0", "10", "7", "10", "10"}, // no retail promotion price
        {"3", amanha, amanha, "6.5", "8", "10", "7", "10", "10"}, // not started yet
        {"3", QDate(), amanha, "0", "8", "0", "7", "10", "8"},   // no start: already started
        {"3", ontem, QDate(), "0", "8", "0", "7", "10", "10"},   // no end: no promotion
        {"50", QDate(), QDate(), "0", "0", "0", "7", "10", "10"}, // no wholesale quantity
        {"50", QDate(), QDate(), "0", "0", "10", "0", "10", "10"},
        {"1.2345", QDate(), QDate(), "0", "0", "1", "9.999", "10", "9.999"}, // not cut to cents
    };
    for (const Faixa &f : casos)
        EXPECT_EQ(TPrecoVenda::PrecoPorFaixa(D(f.qtd), f.fim, f.inicio, D(f.promoAtacado), D(f.promoVarejo),
                                             D(f.qtdAtacado), D(f.atacado), D(f.lista), hoje),
                  D(f.esperado))
            << f.qtd << " " << f.inicio.toString().toStdString() << " " << f.fim.toString().toStdString();
}

TEST_F(Preco, PercentageTables)
{
    tabela(1, "P", "-10");
    tabela(2, "P", "-100");
    tabela(3, nullptr, "15");  // no mode: percentage
    tabela(4, "P", "0");
    cliente(10, 1);
    cliente(11, 2);
    cliente(12, 3);
    cliente(13, 4);

    Decimal preco;
    // 9.99 less 10 percent is 8.991, and the price is kept in cents.
    EXPECT_TRUE(TPrecoVenda::PrecoParaCliente(10, 5, D("9.99"), preco));
    EXPECT_EQ(preco, D("8.99")) << "cents of 8.991";
    // A percentage needs a base, so a zero list price is answered with false.
    EXPECT_FALSE(TPrecoVenda::PrecoParaCliente(10, 5, Decimal(), preco));
    EXPECT_FALSE(TPrecoVenda::PrecoParaCliente(11, 5, D("9.99"), preco)) << "a price of 0 is not a price";
    // The earlier calls did not leave 9.99 here, so this shows that a refusal still writes the
    // list price to the output parameter. A caller can use preco whatever the result.
    EXPECT_EQ(preco, D("9.99"));
    EXPECT_TRUE(lerLog().contains(QStringLiteral("taxa da tabela zeraria o preco - ignorada")));
    EXPECT_TRUE(lerLog().contains(QStringLiteral("tabela 2, taxa -100.00%, lista 9.99")));
    EXPECT_TRUE(TPrecoVenda::PrecoParaCliente(12, 5, D("10.00"), preco));
    // 10.00 plus 15 percent: the NULL mode was read as a percentage.
    EXPECT_EQ(preco, D("11.50"));
    EXPECT_FALSE(TPrecoVenda::PrecoParaCliente(13, 5, D("10.00"), preco)) << "a rate of 0";
}

TEST_F(Preco, PerProductTables)
{
    tabela(1, "V", "50");  // the rate is not used in this mode
    // The three rows cover a factor alone, a fixed price beside a factor, and a row with neither.
    // The factor multiplies the list price: 10.00 x 1.15 = 11.50, where the table's own rate of 50
    // would have given 15.00.
    precoNaTabela(1, 5, "0", "1.15");
    precoNaTabela(1, 6, "7.00", "1.15");
    precoNaTabela(1, 7, "0", "0");
    cliente(10, 1);

    Decimal preco;
    EXPECT_TRUE(TPrecoVenda::PrecoParaCliente(10, 5, D("10.00"), preco));
    EXPECT_EQ(preco, D("11.50"));
    EXPECT_TRUE(TPrecoVenda::PrecoParaCliente(10, 6, D("10.00"), preco));
    EXPECT_EQ(preco, D("7.00")) << "the fixed price wins over the factor";
    EXPECT_FALSE(TPrecoVenda::PrecoParaCliente(10, 7, D("10.00"), preco));
    EXPECT_FALSE(TPrecoVenda::PrecoParaCliente(10, 8, D("10.00"), preco)) << "a product without a row";
    // The last accepted price was 7.00, so the refusals have put the list price back into preco.
    EXPECT_EQ(preco, D("10.00"));
    EXPECT_FALSE(TPrecoVenda::PrecoParaCliente(10, 5, Decimal(), preco)) << "a factor needs a list price";
}

TEST_F(Preco, WhoHasATable)
{
    tabela(1, "P", "-10");
    tabela(2, "P", "-10", "N");     // inactive
    tabela(3, "P", "-10", "S", 2);  // another company's
    // Customers 11 and 12 do have a table code stored, but it leads to an inactive table and to
    // one of company 2. Both must be answered with 0, the same as customer 13, who has none.
    cliente(10, 1);
    cliente(11, 2);
    cliente(12, 3);
    cliente(13, 0);
    EXPECT_EQ(TPrecoVenda::TabelaDoCliente(10), 1);
    EXPECT_EQ(TPrecoVenda::TabelaDoCliente(11), 0);
    EXPECT_EQ(TPrecoVenda::TabelaDoCliente(12), 0);
    EXPECT_EQ(TPrecoVenda::TabelaDoCliente(13), 0);
    EXPECT_EQ(TPrecoVenda::TabelaDoCliente(0), 0);

    // The answer is kept until Invalidar.
    EXPECT_EQ(TPrecoVenda::TabelaDoCliente(10), 1);
    // The row is changed behind TPrecoVenda's back, so the old answer of 1 has to persist until
    // Invalidar. Code that edits customers or tables must call it for the change to be seen.
    sql(QStringLiteral("UPDATE PESSOA SET TABELA_PRECO_PESSOA = NULL WHERE CODIGO = 10"));
    EXPECT_EQ(TPrecoVenda::TabelaDoCliente(10), 1);
    TPrecoVenda::Invalidar();
    EXPECT_EQ(TPrecoVenda::TabelaDoCliente(10), 0);

    // A table's prices too.
    tabela(4, "V", "0");
    precoNaTabela(4, 5, "3.00", "0");
    // PrecoDoProduto receives the table's code directly, so no customer is involved in this half
    // of the test.
    EXPECT_EQ(TPrecoVenda::PrecoDoProduto(4, 5, D("9")).Preco, D("3.00"));
    sql(QStringLiteral("UPDATE TABELA_PRECO_PROD_DETALHE SET VALOR = 4 WHERE FK_TAB_PRECO = 4"));
    EXPECT_EQ(TPrecoVenda::PrecoDoProduto(4, 5, D("9")).Preco, D("3.00"));
    TPrecoVenda::Invalidar();
    EXPECT_EQ(TPrecoVenda::PrecoDoProduto(4, 5, D("9")).Preco, D("4"));

    // Tables switched off for the company.
    empresa(QStringLiteral("TABELA_PRECO"), QStringLiteral("N"));
    // The setting has changed in the database, and answers obtained while tables were on may still
    // be held.
    TPrecoVenda::Invalidar();
    EXPECT_FALSE(TPrecoVenda::Habilitado());
    EXPECT_EQ(TPrecoVenda::TabelaDoCliente(10), 0);
    EXPECT_EQ(TPrecoVenda::PrecoDoProduto(99, 5, D("9")).Encontrado, false) << "a table that does not exist";
}

TEST_F(Preco, ReconferirFaixaMovesTheLinesToTheBandAndBack)
{
    produto({5, "10", "N", "N", "N", "N", "10", "10.00"});
    // Wholesale is 9.00 from 10 units, against the list price of 10.00.
    sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATACADO = 10, PRECO_ATACADO = 9.00 WHERE CODIGO = 5"));
    cliente(10, 0);
    venda(1, 10);
    linha(1, 1, 5, "4", "10.00");
    EXPECT_EQ(TPrecoVenda::ReconferirFaixa(1, 5, 10, QStringLiteral("Venda")), 0) << "4 units: the list price";
    linha(2, 1, 5, "7", "10.00");
    linha(3, 1, 5, "1", "10.00", "1.00");  // a discounted line keeps its price
    EXPECT_EQ(TPrecoVenda::ReconferirFaixa(1, 5, 10, QStringLiteral("Venda")), 2);
    EXPECT_EQ(colunaLinha(1, "PRECO"), D("9"));
    EXPECT_EQ(colunaLinha(1, "VALOR_ITEM"), D("36"));
    EXPECT_EQ(colunaLinha(2, "TOTAL"), D("63"));
    EXPECT_EQ(colunaLinha(3, "PRECO"), D("10"));
    EXPECT_EQ(TPrecoVenda::ReconferirFaixa(1, 5, 10, QStringLiteral("Venda")), 0) << "nothing left to change";

    sql(QStringLiteral("DELETE FROM VENDAS_DETALHE WHERE CODIGO = 2"));
    EXPECT_EQ(TPrecoVenda::ReconferirFaixa(1, 5, 10, QStringLiteral("Venda")), 1);
    EXPECT_EQ(colunaLinha(1, "PRECO"), D("10"));
    EXPECT_EQ(colunaLinha(1, "TOTAL"), D("40"));

    // Inside the caller's transaction: nothing committed until it commits.
    linha(4, 1, 5, "7", "10.00");
    // Runs on the connection without a commit, which leaves a transaction open for the next call
    // to join.
    c().execute(QStringLiteral("UPDATE VENDAS_DETALHE SET QTD = 8 WHERE CODIGO = 4"));
    EXPECT_EQ(TPrecoVenda::ReconferirFaixa(1, 5, 10, QStringLiteral("Venda"), &c().shared()), 2);
    // Still active means ReconferirFaixa left the commit to the caller. The rollback then undoes
    // the new prices along with the quantity of 8.
    EXPECT_TRUE(c().shared().isActive());
    c().rollback();
    EXPECT_EQ(colunaLinha(1, "PRECO"), D("10"));

    // A scale-label product, or a customer whose table prices it, keeps its lines.
    sql(QStringLiteral("UPDATE VENDAS_DETALHE SET QTD = 20 WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE PRODUTO SET PREFIXO_BALANCA = '2' WHERE CODIGO = 5"));
    EXPECT_EQ(TPrecoVenda::ReconferirFaixa(1, 5, 10, QStringLiteral("Venda")), 0);
    sql(QStringLiteral("UPDATE PRODUTO SET PREFIXO_BALANCA = NULL WHERE CODIGO = 5"));
    tabela(1, "P", "-10");
    cliente(11, 1);
    // The sale belongs to customer 10, yet passing 11 stops the change: the customer in the
    // argument decides, not the one stored in the sale.
    EXPECT_EQ(TPrecoVenda::ReconferirFaixa(1, 5, 11, QStringLiteral("Venda")), 0);
    EXPECT_EQ(TPrecoVenda::ReconferirFaixa(1, 5, 10, QStringLiteral("Venda")), 2);
    EXPECT_EQ(TPrecoVenda::ReconferirFaixa(0, 5, 10, QStringLiteral("Venda")), 0);
}

TEST_F(Preco, ReprecificarVendaFromTheStoredListPrice)
{
    tabela(1, "P", "-10");
    cliente(10, 1);
    cliente(11, 0);
    venda(1, 10);
    linha(1, 1, 5, "2", "10.00", "0", "10.00");
    linha(2, 1, 6, "3", "5.00", "0.50");         // no stored list price: the price is the base
    // At 9.00 with a stored list price of 10.00 the line is already right. Working from PRECO
    // instead would cut it again, to 8.10.
    linha(3, 1, 7, "1", "9.00", "0", "10.00");    // already at the table's price
    // The sale's own customer has a table, but the customer passed in is the one whose table is
    // used.
    EXPECT_EQ(TPrecoVenda::ReprecificarVenda(1, 11), 0) << "a customer without a table";
    EXPECT_EQ(colunaLinha(1, "PRECO"), D("10"));

    EXPECT_EQ(TPrecoVenda::ReprecificarVenda(1, 10), 2);
    EXPECT_EQ(colunaLinha(1, "PRECO"), D("9"));
    EXPECT_EQ(colunaLinha(1, "TOTAL"), D("18"));
    // 5.00 less 10 percent is 4.50; three of them make 13.50, and the line's discount of 0.50 is
    // kept, leaving 13.00.
    EXPECT_EQ(colunaLinha(2, "PRECO"), D("4.5"));
    EXPECT_EQ(colunaLinha(2, "VALOR_ITEM"), D("13.5"));
    EXPECT_EQ(colunaLinha(2, "TOTAL"), D("13"));
    // The subtotal adds the lines before their discounts, 18.00 + 13.50 + 9.00 = 40.50. The sale's
    // own discount of 1.00 then gives the total of 39.50.
    EXPECT_EQ(valor(QStringLiteral("SELECT SUBTOTAL FROM VENDAS_MASTER WHERE CODIGO = 1")).value<Decimal>(), D("40.5"));
    EXPECT_EQ(valor(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = 1")).value<Decimal>(), D("39.5"));
    // Again from the stored list price: no second discount.
    EXPECT_EQ(TPrecoVenda::ReprecificarVenda(1, 10), 0);
    EXPECT_EQ(colunaLinha(1, "PRECO"), D("9"));
}
