// The product list's search, statement, counts and paged model; the price tables; the small
// registers; the shopping-site addresses.

#include "tests/catalogue/Apoio.h"

#include "base/dialogo/Dialogo.h"
#include "catalogue/BuscaWeb.h"
#include "catalogue/CadastrosCatalogo.h"
#include "catalogue/ListaProdutos.h"
#include "catalogue/ModeloListaProdutos.h"
#include "catalogue/PrecoVenda.h"
#include "catalogue/TabelasPreco.h"

using namespace catalogo_teste;
using namespace lista_produtos;
using db::Decimal;

// --- search conditions, pure ---

TEST(BuscaLista, CondicoesPorTipoDeColuna)
{
    // One row per case: column, typed text and "any part" flag, then the expected result. An empty
    // sql has two meanings: with entendida false the text was refused ("12A" as a code, 31/02/2026
    // as a date); with true there is nothing to filter (blank text, the EXCLUIR column). In prices
    // the last separator is the decimal one, so "1.234,50" is 1234.50 and a lone dot makes "1.234"
    // a little over one. CODBARRA and GRUPO_SL stay on STARTING WITH even when any part is asked
    // for.
    struct Caso {
        const char *campo, *texto;
        bool porParte, entendida;
        const char *sql;
        QVariant param;
    } casos[] = {
        {"CODIGO", "12", false, true, " and pro.CODIGO = :BUSCA", 12},
        {"CODIGO", "12A", false, false, "", {}},
        {"PR_VENDA", "1.234,50", false, true, " and pro.PR_VENDA >= :BUSCA", QVariant::fromValue(D("1234.50"))},
        {"PR_VENDA", "1,234.5", false, true, " and pro.PR_VENDA >= :BUSCA", QVariant::fromValue(D("1234.5"))},
        {"PR_VENDA", "1.234", false, true, " and pro.PR_VENDA >= :BUSCA", QVariant::fromValue(D("1.234"))},
        {"PR_VENDA", "abc", false, false, "", {}},
        {"DT_CADASTRO", "05/03/2026", false, true, " and pro.DT_CADASTRO = :BUSCA", QDate(2026, 3, 5)},
        {"DT_CADASTRO", "31/02/2026", false, false, "", {}},
        {"CODBARRA", "789", true, true, " and pro.CODBARRA STARTING WITH :BUSCA", QStringLiteral("789")},
        {"GRUPO_SL", "BEB", true, true, " and gr.descricao STARTING WITH :BUSCA", QStringLiteral("BEB")},
        {"DESCRICAO", "CAFE", false, true, " and pro.DESCRICAO STARTING WITH :BUSCA", QStringLiteral("CAFE")},
        {"DESCRICAO", "CA_E", false, true, " and pro.DESCRICAO LIKE :BUSCA", QStringLiteral("CA_E%")},
        {"DESCRICAO", "CAFE", true, true, " and pro.DESCRICAO LIKE :BUSCA", QStringLiteral("%CAFE%")},
        {"DESCRICAO", "D'AGUA", false, true, " and pro.DESCRICAO STARTING WITH :BUSCA", QStringLiteral("D'AGUA")},
        {"EXCLUIR", "X", false, true, "", {}},
        {"DESCRICAO", "   ", false, true, "", {}},
    };
    for (const Caso &c : casos) {
        const TCondicao r = CondicaoDaBusca(QString::fromLatin1(c.campo), QString::fromLatin1(c.texto), c.porParte);
        // Names the column and text in a failure message, since the cases share the same check
        // lines.
        SCOPED_TRACE(std::string(c.campo) + " <- " + c.texto);
        EXPECT_EQ(r.Entendida, c.entendida);
        EXPECT_EQ(r.Sql, QString::fromLatin1(c.sql));
        // An invalid QVariant in the table marks a case that expects no parameter, so there is no
        // value to compare.
        if (c.param.isValid()) {
            const QVariant p = r.Parametros.value(QStringLiteral("BUSCA"));
            // Decimals are unwrapped and compared with their own operator; the other types compare
            // well enough as variants.
            if (c.param.metaType().id() == qMetaTypeId<Decimal>())
                EXPECT_EQ(p.value<Decimal>(), c.param.value<Decimal>());
            else
                EXPECT_EQ(p, c.param);
        }
    }
}

TEST(BuscaLista, TextosDaContagemEOrdem)
{
    // The arguments are the total, the situation (0 active, 1 inactive, 2 both) and whether the
    // list may be cut. The cut wording needs a total above what is shown: 1234 gets it, while 0
    // with the same flag gets the plain text.
    EXPECT_EQ(TextoContagem(1234, 0, true), QStringLiteral("mostrando os 500 primeiros de 1.234 produtos ativos — pesquise para chegar aos demais"));
    EXPECT_EQ(TextoContagem(1234, 0, false), QStringLiteral("1.234 produtos ativos na lista"));
    EXPECT_EQ(TextoContagem(1, 2, false), QStringLiteral("1 produto na lista"));
    EXPECT_EQ(TextoContagem(0, 0, true), QStringLiteral("0 produtos ativos na lista"));
    EXPECT_EQ(TextoContagem(7, 1, false), QStringLiteral("7 produtos inativos na lista"));
    EXPECT_EQ(TextoContagem(7, 2, false), QStringLiteral("7 produtos ativos e inativos na lista"));
    EXPECT_EQ(TextoOrdem(QStringLiteral("Descrição"), true), QStringLiteral("ordenado por Descrição, decrescente"));
    EXPECT_EQ(DescricaoDaBusca(TipoDaColuna(QStringLiteral("DESCRICAO")), true), QStringLiteral("qualquer parte do texto"));
    // Asking for any part changes nothing for a code, which is still matched exactly.
    EXPECT_EQ(DescricaoDaBusca(TipoDaColuna(QStringLiteral("CODIGO")), true), QStringLiteral("código exato"));
    // The key filter follows the column type: a letter cannot enter a code, a number takes the
    // decimal comma, and a date refuses the hyphen.
    EXPECT_FALSE(TeclaAceita(TTipoColuna::Codigo, QLatin1Char('A')));
    EXPECT_TRUE(TeclaAceita(TTipoColuna::Numero, QLatin1Char(',')));
    EXPECT_FALSE(TeclaAceita(TTipoColuna::Data, QLatin1Char('-')));
}

TEST(BuscaLista, EstrelaDaPromocao)
{
    // A fixed day keeps the result independent of the clock. The arguments are the wholesale
    // quantity, the last day of the promotion and the day being asked about.
    const QDate hoje(2026, 12, 18);
    EXPECT_TRUE(EstrelaCheia(Decimal(), hoje, hoje)) << "ends today";
    EXPECT_FALSE(EstrelaCheia(Decimal(), hoje, hoje.addDays(1))) << "from tomorrow on";
    // A quantity of 6 fills the star even though the end date has passed, so the date counts only
    // when there is no quantity.
    EXPECT_TRUE(EstrelaCheia(D("6"), hoje, hoje.addDays(1))) << "wholesale quantity";
    EXPECT_FALSE(EstrelaCheia(Decimal(), QDate(), hoje)) << "no end counts as past";
}

// --- the list on a database ---

class Lista : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        // A second company, so that a product stored under it can prove the company filter.
        inserirMinimo(c(), QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FANTASIA"), QStringLiteral("OUTRA")}});
    }
    // Stores a product with just the columns the list tests look at. A null ativo is written as
    // SQL NULL, which is not the same as "N".
    void prod(int codigo, const QString &descricao, const char *preco = "10.00", const char *ativo = "S", int empresa = 1)
    {
        inserirMinimo(c(), QStringLiteral("PRODUTO"),
                      {{QStringLiteral("CODIGO"), codigo},
                       {QStringLiteral("EMPRESA"), empresa},
                       {QStringLiteral("DESCRICAO"), descricao},
                       {QStringLiteral("ATIVO"), ativo ? QVariant(QString::fromLatin1(ativo)) : QVariant()},
                       {QStringLiteral("PR_VENDA"), V(preco)}});
    }
    // Reads the codes in the order the model presents them, up to the present rowCount; walking
    // the rows makes a paged model read its pages.
    std::vector<int> codigos(TModeloListaProdutos &m)
    {
        std::vector<int> r;
        for (int i = 0; i < m.rowCount(); ++i)
            r.push_back(m.Valor(i, QStringLiteral("CODIGO")).toInt());
        return r;
    }
    // Lists for company 1 and returns the codes in order. The filter comes by value, so setting
    // the company here does not alter the caller's copy. Contar runs before the rows are read
    // because, for a search, rowCount covers just the first page until the total is known.
    std::vector<int> listar(TFiltroLista f, int pagina = 100)
    {
        f.Empresa = 1;
        TModeloListaProdutos m(c());
        m.TamanhoPagina = pagina;
        m.Definir(MontarLista(f), f);
        m.Contar();
        return codigos(m);
    }
};

TEST_F(Lista, EmpresaBuscaLiteralESituacao)
{
    prod(1, QStringLiteral("CAIXA D'AGUA"));
    prod(2, QStringLiteral("CAFE"), "5.00", "N");
    prod(3, QStringLiteral("CAFE FORTE"), "20.00");
    prod(4, QStringLiteral("CAFE OUTRA LOJA"), "20.00", "S", 2);
    prod(5, QStringLiteral("CANECA 100%"), "1.00", "X");
    TFiltroLista f;
    // The default is active products by description: "CAFE FORTE" sorts before "CAIXA D'AGUA".
    // Product 2 is inactive, 4 belongs to company 2 and 5 has an ATIVO that is neither S nor N.
    EXPECT_EQ(listar(f), (std::vector<int>{3, 1}));
    f.Situacao = 2;
    EXPECT_EQ(listar(f), (std::vector<int>{2, 3, 1, 5}));
    f.Busca = QStringLiteral("CAIXA D'AGUA");
    EXPECT_EQ(listar(f), (std::vector<int>{1})) << "a single quote is searched literally";
    f.Busca = QStringLiteral("CA_E");
    // C, A, any character, E: fits CAFE, CAFE FORTE and the start of CANECA, but not CAIXA, whose
    // fourth letter is X.
    EXPECT_EQ(listar(f), (std::vector<int>{2, 3, 5})) << "a typed _ keeps its pattern meaning";
    // Counts follow the search, never the situation; ATIVO X only under TOTAL.
    f.Busca = QString();
    f.Situacao = 0;
    // Set by hand because MontarLista is called directly here; listar fills the company only in
    // its own copy.
    f.Empresa = 1;
    const TContagem n = Contar(c(), MontarLista(f));
    // Products 1, 2, 3 and 5. Active (1 and 3) plus inactive (2) make 3, not 4, because product 5
    // is in neither group.
    EXPECT_EQ(n.Total, 4);
    EXPECT_EQ(n.Ativos, 2);
    EXPECT_EQ(n.Inativos, 1);
    f.CampoOrdem = QStringLiteral("PR_VENDA");
    f.Busca = QStringLiteral("10,00");
    f.Situacao = 2;
    EXPECT_EQ(listar(f), (std::vector<int>{1, 3})) << "price from 10,00 up, ordered by price";
}

TEST_F(Lista, TresCliquesNoTituloComDesempatePeloCodigo)
{
    // Code 3 is stored before code 1 with the same description, so the order of insertion cannot
    // pass for the tie-break.
    prod(3, QStringLiteral("BOLA"));
    prod(1, QStringLiteral("BOLA"));
    prod(2, QStringLiteral("ANEL"));
    TFiltroLista f;
    EXPECT_EQ(listar(f), (std::vector<int>{2, 1, 3}));
    f.Decrescente = true;
    // The descending order turns the tie-break round as well: 3 now comes before 1, making the
    // list the exact reverse of the ascending one. Pages read from the far end rely on such a full
    // order to line up.
    EXPECT_EQ(listar(f), (std::vector<int>{3, 1, 2}));
    // Stands for the third click, which goes back to ascending.
    f.Decrescente = false;
    EXPECT_EQ(listar(f), (std::vector<int>{2, 1, 3}));
}

// A stock movement made on the list's current product shows on its row at once.
TEST_F(Lista, LinhaLidaDeNovoAposMovimento)
{
    prod(1, QStringLiteral("ANEL"));
    prod(2, QStringLiteral("BOLA"));
    TFiltroLista f;
    f.Empresa = 1;
    TModeloListaProdutos m(c());
    m.Definir(MontarLista(f), f);
    ASSERT_EQ(m.Valor(1, QStringLiteral("CODIGO")).toInt(), 2);
    // Reads the balance from the model at each call, as a Decimal when the variant holds one and
    // through its text otherwise.
    auto saldo = [&] {
        const QVariant v = m.Valor(1, QStringLiteral("QTD_ATUAL"));
        return v.canConvert<db::Decimal>() ? v.value<db::Decimal>() : db::Decimal::fromString(v.toString());
    };
    EXPECT_TRUE(saldo().isZero());
    // Written straight to the table, behind the model's back, so AtualizarLinha has to fetch the
    // new balance itself.
    sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 7 WHERE CODIGO = 2"));
    int avisos = 0;
    // The refresh must announce row 1 and nothing else, once. A reset of the model would not
    // arrive through this signal, and avisos would stay 0.
    QObject::connect(&m, &QAbstractItemModel::dataChanged, [&](const QModelIndex &a, const QModelIndex &) {
        EXPECT_EQ(a.row(), 1);
        ++avisos;
    });
    m.AtualizarLinha(1);
    EXPECT_EQ(avisos, 1);
    EXPECT_EQ(saldo(), db::Decimal::fromInt(7));
    EXPECT_EQ(m.Valor(0, QStringLiteral("CODIGO")).toInt(), 1) << "the search and the order stay";
}

TEST_F(Lista, PaginasDoFimPelaOrdemInversaEPorParteNaMemoria)
{
    // Code and price both rise with i while the description falls from "ITEM 999" to "ITEM 750",
    // so ordering by price gives the codes upwards and ordering by description gives them
    // downwards. The temporary behind constData() lives until the prod call returns.
    for (int i = 1; i <= 250; ++i)
        prod(i, QStringLiteral("ITEM %1").arg(1000 - i), QString::number(i).toLatin1().constData());
    TFiltroLista f;
    f.Empresa = 1;
    f.CampoOrdem = QStringLiteral("PR_VENDA");
    // On a price column this means "from 0 up", so it keeps the 250 products while still counting
    // as a search, which the paged path below needs.
    f.Busca = QStringLiteral("0");
    TModeloListaProdutos m(c());
    m.TamanhoPagina = 20;
    m.Definir(MontarLista(f), f);
    EXPECT_EQ(m.rowCount(), 20) << "the first page comes before the count";
    EXPECT_TRUE(m.canFetchMore());
    // This fetch brings in the total: the row count goes from 20 to 250 at once, not to 40, and
    // rows not yet read are loaded when asked for.
    m.fetchMore();
    ASSERT_EQ(m.rowCount(), 250);
    EXPECT_EQ(m.Valor(249, QStringLiteral("CODIGO")).toInt(), 250) << "the last row is the last product";
    EXPECT_EQ(m.Valor(130, QStringLiteral("CODIGO")).toInt(), 131);
    // Three places were touched: the first page, the end and the middle around row 130. Reading in
    // sequence to the end would take 13 pages of 20. This check must stay ahead of codigos(m),
    // which visits the whole list.
    EXPECT_LE(m.PaginasLidas(), 3) << "only the pages asked for were read";
    EXPECT_EQ(codigos(m).front(), 1);

    // Without a search: the 500-row cut.
    f.Busca = QString();
    f.CampoOrdem = QStringLiteral("DESCRICAO");
    m.Definir(MontarLista(f), f);
    // With no search the rows are there straight after Definir, whatever the page size, and 250 is
    // under the cut.
    EXPECT_EQ(m.rowCount(), 250);
    // Code 250 has "ITEM 750", the lowest description.
    EXPECT_EQ(m.Valor(0, QStringLiteral("CODIGO")).toInt(), 250);

    // "qualquer parte": the in-memory descriptions, then the rows under the list's conditions.
    sql(QStringLiteral("UPDATE PRODUTO SET ATIVO = 'N' WHERE CODIGO = 10"));
    f.PorParte = true;
    f.Busca = QStringLiteral("99");
    m.Definir(MontarLista(f), f);
    EXPECT_TRUE(m.PelaMemoria());
    std::vector<int> esperado;
    // Counting down from 250 follows the description order. The matches are 799, 899 and 991 to
    // 999, which are codes 201, 101 and 9 down to 1.
    for (int i = 250; i >= 1; --i)
        if (QString::number(1000 - i).contains(QLatin1String("99")) && i != 10)
            esperado.push_back(i);
    EXPECT_EQ(codigos(m), esperado);
    f.Busca = QStringLiteral("9%9");
    m.Definir(MontarLista(f), f);
    EXPECT_FALSE(m.PelaMemoria()) << "a typed % goes through the SQL";
}

// --- price tables ---

class Tabelas : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        // The detail table is emptied first, since its rows refer to the price tables.
        for (const char *t : {"TABELA_PRECO_PROD_DETALHE", "TABELA_PRECO"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // Switches price tables on for the company, so that sale prices can come from them.
        empresa(QStringLiteral("TABELA_PRECO"), QStringLiteral("S"));
        // The price cache outlives a single test and cannot notice rows deleted by plain SQL, so
        // it is dropped by hand.
        TPrecoVenda::Invalidar();
    }
    // Builds a table in memory only; nothing is stored until Gravar. Mode "P" applies one rate to
    // the items, while "F" works from a row per product.
    tabela_preco::TTabela nova(const char *nome, const char *modo, const char *taxa = "0")
    {
        tabela_preco::TTabela t;
        t.Descricao = QString::fromLatin1(nome);
        t.Modo = QString::fromLatin1(modo);
        t.Acrescimo = D(taxa);
        return t;
    }
    // Links a customer to a price table, the link PrecoParaCliente needs to find a price.
    void cliente(int codigo, int tabela)
    {
        inserirMinimo(c(), QStringLiteral("PESSOA"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("TABELA_PRECO_PESSOA"), tabela}});
    }
};

TEST_F(Tabelas, RegistroTaxaEExplicacao)
{
    tabela_preco::TTabelasPreco t(*dados);
    EXPECT_EQ(tabela_preco::TTabelasPreco::Validar(nova("A", "P", "-100")),
              QStringLiteral("Desconto de 100% ou mais deixaria produto de graça. Corrija a taxa."));
    EXPECT_EQ(tabela_preco::TTabelasPreco::Validar(nova("", "P")), QStringLiteral("Dê um nome à tabela."));
    // The rule Validar puts into words also guards the write: -100 is refused here, and -99.99
    // below is still accepted.
    EXPECT_THROW(t.Gravar(nova("A", "P", "-100")), std::runtime_error);
    const int codigo = t.Gravar(nova("ATACADO", "P", "-99.99"));
    const auto lista = t.Listar(QString());
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].Codigo, codigo);
    EXPECT_EQ(lista[0].Acrescimo, D("-99.99"));
    const auto e = tabela_preco::ExplicarTaxa(QStringLiteral("P"), QStringLiteral("-12,5"));
    EXPECT_EQ(e.Texto, QStringLiteral("DESCONTO de 12,5% no preço de cada item — produto de R$ 100,00 sai por R$ 87,50 para os clientes desta tabela."));
    // Tom tells the direction of the rate: 1 for a discount, 2 for a surcharge.
    EXPECT_EQ(e.Tom, 1);
    EXPECT_EQ(tabela_preco::ExplicarTaxa(QStringLiteral("P"), QStringLiteral("5")).Tom, 2);
    // Another company's tables never appear.
    inserirMinimo(c(), QStringLiteral("TABELA_PRECO"), {{QStringLiteral("CODIGO"), 99}, {QStringLiteral("DESCRICAO"), QStringLiteral("OUTRA")},
                                                        {QStringLiteral("FKEMPRESA"), 2}, {QStringLiteral("ATIVO"), QStringLiteral("S")}});
    EXPECT_EQ(t.Listar(QString()).size(), 1u);
}

TEST_F(Tabelas, PreencherPrecosFatorEPainel)
{
    // The last value is the sale price. 9.99 and 100.00 serve the filling of prices, 2.50 the
    // rounding of a factor.
    produto({1, "10", "N", "N", "N", "N", "10", "9.99"});
    produto({2, "10", "N", "N", "N", "N", "10", "100.00"});
    produto({3, "10", "N", "N", "N", "N", "10", "2.50"});
    inserirMinimo(c(), QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), 4}, {QStringLiteral("EMPRESA"), 2}, {QStringLiteral("DESCRICAO"), QStringLiteral("DE OUTRA")},
                                                   {QStringLiteral("ATIVO"), QStringLiteral("S")}});
    tabela_preco::TTabelasPreco t(*dados);
    const int tab = t.Gravar(nova("ESPECIAL", "F"));
    t.Incluir(tab, 1);
    t.Incluir(tab, 2);
    // A product may stand in a table once; the second inclusion throws and adds no row, as the
    // count of 2 from PreencherPrecos confirms.
    EXPECT_THROW(t.Incluir(tab, 1), std::runtime_error);
    EXPECT_THROW(t.Incluir(tab, 4), std::runtime_error) << "another company's product";
    bool mudou = false;
    EXPECT_TRUE(t.Produtos(QString(), mudou).size() == 3u);
    // Two letters are not taken as a new search: mudou comes back false.
    t.Produtos(QStringLiteral("ab"), mudou);
    EXPECT_FALSE(mudou);
    // Gives the rows a factor so the later count can show that filling in prices sets it back to
    // zero; a fixed price and a factor are not kept together.
    sql(QStringLiteral("UPDATE TABELA_PRECO_PROD_DETALHE SET FATOR = 1.5"));
    // Returns the number of rows priced. Ten percent off 9.99 is 8.991, stored as 8.99; 100.00
    // becomes 90.00.
    EXPECT_EQ(t.PreencherPrecos(tab, D("-10")), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT VALOR FROM TABELA_PRECO_PROD_DETALHE WHERE FK_PRODUTO = 1")).value<Decimal>(), D("8.99"));
    EXPECT_EQ(valor(QStringLiteral("SELECT VALOR FROM TABELA_PRECO_PROD_DETALHE WHERE FK_PRODUTO = 2")).value<Decimal>(), D("90.00"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM TABELA_PRECO_PROD_DETALHE WHERE FATOR <> 0")).toInt(), 0);
    EXPECT_THROW(t.PreencherPrecos(tab, D("-100")), std::runtime_error);

    // A factor row: 0.97 on 2.50 is 2.425, 2.43 in the panel and in the sale.
    cliente(10, tab);
    Decimal preco;
    ASSERT_TRUE(TPrecoVenda::PrecoParaCliente(10, 1, D("9.99"), preco)) << "loads the table in the cache";
    // The factor row goes in by SQL while the table is already in the cache, hence the Invalidar
    // that follows.
    sql(QStringLiteral("INSERT INTO TABELA_PRECO_PROD_DETALHE (CODIGO, FK_TAB_PRECO, FK_PRODUTO, VALOR, FATOR, FKEMPRESA) VALUES (50, %1, 3, 0, 0.97, 1)").arg(tab));
    TPrecoVenda::Invalidar();
    auto painel = t.Painel(3);
    ASSERT_EQ(painel.size(), 1u);
    // The half cent goes up, and the panel and the sale must round alike or the customer would pay
    // a price other than the one shown.
    EXPECT_EQ(painel[0].Valor, D("2.43"));
    ASSERT_TRUE(TPrecoVenda::PrecoParaCliente(10, 3, D("2.50"), preco));
    EXPECT_EQ(preco, D("2.43"));

    // The panel's four cases; every write is seen by the next sale price.
    EXPECT_TRUE(t.GravarPainel(3, painel[0], D("2.00")));
    EXPECT_EQ(painel[0].Item, 50);
    ASSERT_TRUE(TPrecoVenda::PrecoParaCliente(10, 3, D("2.50"), preco));
    EXPECT_EQ(preco, D("2.00")) << "the factor row became a fixed price, and the cache forgot";
    EXPECT_TRUE(t.GravarPainel(3, painel[0], Decimal()));
    EXPECT_EQ(painel[0].Item, 0);
    // False means the customer's table has no price for this product, and the sale keeps the list
    // price.
    EXPECT_FALSE(TPrecoVenda::PrecoParaCliente(10, 3, D("2.50"), preco)) << "cleared: back to the list price";
    EXPECT_FALSE(t.GravarPainel(3, painel[0], Decimal())) << "no row and no price: nothing";
    EXPECT_TRUE(t.GravarPainel(3, painel[0], D("1.99")));
    EXPECT_GT(painel[0].Item, 0);
    ASSERT_TRUE(TPrecoVenda::PrecoParaCliente(10, 3, D("2.50"), preco));
    EXPECT_EQ(preco, D("1.99"));
    EXPECT_TRUE(t.Painel(4).empty()) << "another company's product";
    // A percentage table shows its rate and refuses a price.
    t.Gravar(nova("VAREJO", "P", "5"));
    // Read again because the new table adds a second line to the panel, after ESPECIAL.
    painel = t.Painel(3);
    ASSERT_EQ(painel.size(), 2u);
    EXPECT_EQ(tabela_preco::TextoModoPainel(painel[1]), QStringLiteral("taxa de +5%  --  sem preço por produto"));
    // A refusal by return value, without an exception, unlike Incluir and PreencherPrecos.
    EXPECT_FALSE(t.GravarPainel(3, painel[1], D("3.00")));
}

// --- small registers ---

class Cadastros : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        for (const char *t : {"GRUPO", "MARCA", "PRINCIPIO_ATIVO"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    }
};

TEST_F(Cadastros, GruposDaEmpresaECodigoTomado)
{
    using namespace cadastros_catalogo;
    // Both groups start with "BEB" but belong to different companies, so a count of 1 proves the
    // company filter.
    inserirMinimo(c(), QStringLiteral("GRUPO"), {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("CODIGO"), 12}, {QStringLiteral("DESCRICAO"), QStringLiteral("BEBIDAS")}});
    inserirMinimo(c(), QStringLiteral("GRUPO"), {{QStringLiteral("EMPRESA"), 2}, {QStringLiteral("CODIGO"), 13}, {QStringLiteral("DESCRICAO"), QStringLiteral("BEBIDAS OUTRA")}});
    TCadastroCatalogo g(*dados, TTipoCadastro::Grupo);
    g.Listar(1, QStringLiteral("BEB"), false);
    EXPECT_EQ(g.Consulta().quantidade(), 1);
    // Column 0 is the code, matched whole. Text that is not a number, such as "1A", gives an empty
    // list instead of an error.
    g.Listar(0, QStringLiteral("12"), false);
    EXPECT_EQ(g.Consulta().quantidade(), 1);
    g.Listar(0, QStringLiteral("1A"), false);
    EXPECT_EQ(g.Consulta().quantidade(), 0);
    empresa(QStringLiteral("PESQUISA_POR_PARTE"), QStringLiteral("S"));
    // "IDA" sits in the middle of BEBIDAS, so it is found only because the company parameter now
    // allows any part.
    g.Listar(1, QStringLiteral("IDA"), false);
    EXPECT_EQ(g.Consulta().quantidade(), 1);

    // Brand and active ingredient: the code taken at "Novo" was taken by another user.
    for (TTipoCadastro tipo : {TTipoCadastro::Marca, TTipoCadastro::Principio, TTipoCadastro::Grupo}) {
        TCadastroCatalogo r(*dados, tipo);
        r.Listar(0, QString(), false);
        r.Novo();
        // The code is assigned at Novo, before anything is stored, which leaves room for another
        // user to take it.
        const int codigo = r.Consulta().inteiro(QStringLiteral("CODIGO"));
        // Gravar answers with the message to show, and an empty text means success. The record
        // stays open after this refusal and is completed below.
        EXPECT_EQ(r.Gravar(), QStringLiteral("Digite o Descrição!"));
        const QString tabela = r.Def().Tabela;
        QVariantHash outro{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("DESCRICAO"), QStringLiteral("DO OUTRO")}};
        // Groups are kept per company, so the rival row needs the same EMPRESA to collide.
        if (tipo == TTipoCadastro::Grupo)
            outro.insert(QStringLiteral("EMPRESA"), 1);
        inserirMinimo(c(), tabela, outro);
        r.Consulta().definir(QStringLiteral("DESCRICAO"), QStringLiteral("minha"));
        EXPECT_EQ(r.Gravar(), QString());
        // The save moved on to the next free code instead of failing. The row is looked up by its
        // description, stored in capitals, because the code is no longer the one shown.
        EXPECT_EQ(valor(QStringLiteral("SELECT CODIGO FROM %1 WHERE DESCRICAO = 'MINHA'").arg(tabela)).toInt(), codigo + 1) << tabela.toStdString();
    }
    TCadastroCatalogo u(*dados, TTipoCadastro::Unidade);
    u.Listar(0, QString(), false);
    u.Novo();
    QString campo;
    // For units the code is itself typed by the user, so it is the first thing missing; campo
    // receives the column at fault.
    EXPECT_EQ(u.Gravar(&campo), QStringLiteral("Digite a Sigla !"));
    EXPECT_EQ(campo, QStringLiteral("CODIGO"));
}

// The code a register shows at "Novo" is the code it stores, and each record takes one
// generator value: the next "Novo" shows the next code.
TEST_F(Cadastros, CodigoMostradoEOCodigoGravado)
{
    using namespace cadastros_catalogo;
    for (TTipoCadastro tipo : {TTipoCadastro::Grupo, TTipoCadastro::Marca, TTipoCadastro::Principio}) {
        TCadastroCatalogo r(*dados, tipo);
        const QString tabela = r.Def().Tabela;
        r.Listar(0, QString(), false);
        for (const char *descricao : {"PRIMEIRO", "SEGUNDO"}) {
            r.Novo();
            // Noted before Gravar, to be compared with what reaches the table.
            const int mostrado = r.Consulta().inteiro(QStringLiteral("CODIGO"));
            r.Consulta().definir(QStringLiteral("DESCRICAO"), QString::fromLatin1(descricao));
            ASSERT_EQ(r.Gravar(), QString());
            EXPECT_EQ(valor(QStringLiteral("SELECT CODIGO FROM %1 WHERE DESCRICAO = '%2'").arg(tabela, QString::fromLatin1(descricao))).toInt(),
                      mostrado)
                << tabela.toStdString() << " " << descricao;
        }
        // Codes n and n + 1 differ by 1. If Novo and Gravar each drew a generator value, the
        // difference would be 2.
        EXPECT_EQ(valor(QStringLiteral("SELECT MAX(CODIGO) - MIN(CODIGO) FROM %1 WHERE DESCRICAO IN ('PRIMEIRO', 'SEGUNDO')").arg(tabela)).toInt(), 1)
            << tabela.toStdString() << ": one code per record";
    }
}

// --- shopping sites ---

TEST(BuscaWeb, EnderecosDasPlataformas)
{
    using busca_web::Endereco;
    const QString cafe = QStringLiteral("CAFE TORRADO 500G");
    // The first argument picks the site, and the sites differ in form: 2 and 8 carry the words in
    // the path joined by hyphens, 0 and 1 in a query joined by plus signs.
    EXPECT_EQ(Endereco(2, cafe).path(), QStringLiteral("/CAFE-TORRADO-500G"));
    EXPECT_EQ(Endereco(8, cafe).path(), QStringLiteral("/CAFE-TORRADO-500G/b"));
    EXPECT_EQ(Endereco(0, cafe).toString(QUrl::FullyEncoded), QStringLiteral("https://www.google.com.br/search?q=CAFE+TORRADO+500G&tbm=shop"));
    EXPECT_EQ(Endereco(0, cafe).scheme(), QStringLiteral("https"));
    // Reserved characters have to be escaped: a bare & would start another parameter, and # would
    // cut the rest off as a fragment.
    const QUrl u = Endereco(1, QStringLiteral("P&G 1/2 #3?"));
    EXPECT_EQ(u.toString(QUrl::FullyEncoded), QStringLiteral("https://www.amazon.com.br/s?k=P%26G+1%2F2+%233%3F"));
    // Here the text is a path segment, so its slash becomes %2F; left as it is, it would split the
    // segment in two.
    EXPECT_EQ(Endereco(5, QStringLiteral("A/B")).toString(QUrl::FullyEncoded), QStringLiteral("https://www.magazineluiza.com.br/busca/A%2FB"));
    EXPECT_TRUE(Endereco(0, QStringLiteral("  ")).isEmpty());
    QList<QUrl> abertos;
    // Takes the place of opening a browser: the address is recorded and reported as opened.
    busca_web::AbrirEndereco = [&](const QUrl &url) {
        abertos << url;
        return true;
    };
    EXPECT_FALSE(busca_web::Buscar(0, QStringLiteral(" ")));
    EXPECT_TRUE(busca_web::Buscar(2, cafe));
    // Just one address for two calls: the blank search returned false without opening anything.
    ASSERT_EQ(abertos.size(), 1);
    EXPECT_EQ(abertos[0].host(), QStringLiteral("lista.mercadolivre.com.br"));
}
