// The sales list: an open checkout sale without items never listed, the document filter (an
// authorised or offline NFC-e, an NF-e in state 2, from the period's start), the search bound
// as a parameter, and the counters per card.
#include "sales/quotes/ListaVendas.h"
#include "tests/sales/quotes/ApoioOrcamento.h"

#include <algorithm>

using namespace orcamento;
using orc_apoio::D;
using orc_apoio::inserir;

namespace {

// Seeds six sales dated 3 March 2026, one per situation under test, with their fiscal documents,
// and gives the tests one way to list their codes.
class ListaVendas : public orc_apoio::Base {
protected:
    void SetUp() override
    {
        orc_apoio::Base::SetUp();
        const QDate d(2026, 3, 3);
        // Writes one sale of company 1 and, when comItem is set, a single line of quantity 1
        // priced at the whole total. The line code is ten times the sale code, so lines never
        // collide.
        auto venda = [&](int codigo, const char *sit, int cliente, const char *total, bool comItem) {
            inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", codigo}, {"FKEMPRESA", 1}, {"SITUACAO", sit}, {"ID_CLIENTE", cliente},
                                                           {"FK_VENDEDOR", 5}, {"DATA_EMISSAO", d}, {"TOTAL", D(total)}});
            if (comItem)
                inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", codigo * 10}, {"FKVENDA", codigo}, {"ITEM", 1}, {"ID_PRODUTO", 10},
                                                                {"QTD", D("1")}, {"PRECO", D(total)}, {"TOTAL", D(total)}});
        };
        venda(1, "X", 2, "10.00", false);   // open, no items: never listed
        venda(2, "X", 2, "20.00", true);
        venda(3, "F", 2, "30.00", true);
        venda(4, "F", 3, "40.00", true);
        venda(5, "C", 3, "50.00", true);
        venda(6, "G", 1, "60.00", true);
        inserir(c(), QStringLiteral("NFCE_MASTER"), {{"CODIGO", 1}, {"FK_VENDA", 3}, {"SITUACAO", "T"}, {"DATA_EMISSAO", d}});
        // State G does not count as a document, so sale 5 must show up under the filter for sales
        // without one.
        inserir(c(), QStringLiteral("NFCE_MASTER"), {{"CODIGO", 2}, {"FK_VENDA", 5}, {"SITUACAO", "G"}, {"DATA_EMISSAO", d}});
        inserir(c(), QStringLiteral("NFE_MASTER"), {{"CODIGO", 1}, {"FKVENDA", 4}, {"SITUACAO", "2"}, {"DATA_EMISSAO", d}});
        // two documents of sale 4 count it once; one issued before the period is none
        inserir(c(), QStringLiteral("NFCE_MASTER"), {{"CODIGO", 3}, {"FK_VENDA", 4}, {"SITUACAO", "O"}, {"DATA_EMISSAO", d}});
        // Sale 6 has a note in the accepted state 2, but its date of 27 February lies before the
        // period that starts on 1 March. Only the date keeps it from counting.
        inserir(c(), QStringLiteral("NFE_MASTER"), {{"CODIGO", 2}, {"FKVENDA", 6}, {"SITUACAO", "2"}, {"DATA_EMISSAO", QDate(2026, 2, 27)}});
        c().commit();
    }
    // Takes the filter by value and overwrites company, period and order, so a test sets just the
    // criterion it is about. The codes are sorted before they are returned, so these comparisons
    // say nothing about the order of the list itself.
    std::vector<int> codigos(TFiltroVendas f)
    {
        f.Empresa = 1;
        f.De = QDate(2026, 3, 1);
        f.Ate = QDate(2026, 3, 7);
        f.Descendente = false;
        std::vector<int> r;
        for (const TLinhaVenda &l : ListarVendas(c(), f))
            r.push_back(l.Codigo);
        std::sort(r.begin(), r.end());
        return r;
    }
};

} // namespace

TEST_F(ListaVendas, OpenSalesWithoutItemsAreNeverListedAndTheDocumentFilter)
{
    TFiltroVendas f;
    EXPECT_EQ(codigos(f), (std::vector<int>{2, 3, 4, 5, 6}));
    // The values 2 and 1 split the five listed sales in two, {3, 4} with a document and {2, 5, 6}
    // without, and no sale is in both.
    f.Documento = 2;
    EXPECT_EQ(codigos(f), (std::vector<int>{3, 4})) << "an authorised NFC-e or an NF-e in state 2";
    f.Documento = 1;
    EXPECT_EQ(codigos(f), (std::vector<int>{2, 5, 6})) << "a pending NFC-e is no document";
    // Documento is still 1 here. Card 3 holds sales 3 and 4, which both have a document, so the
    // two filters together leave nothing until Documento goes back to 0.
    f.Cartao = 3;
    EXPECT_TRUE(codigos(f).empty());
    f.Documento = 0;
    EXPECT_EQ(codigos(f), (std::vector<int>{3, 4}));

    // the counters under a document filter, and the filters that count alike
    TFiltroVendas g;
    // LerContagensVenda is called without the helper, so company and period must be filled in
    // here.
    g.Empresa = 1;
    g.De = QDate(2026, 3, 1);
    g.Ate = QDate(2026, 3, 7);
    g.Documento = 2;
    TContagensVenda k = LerContagensVenda(c(), g);
    EXPECT_EQ(k.Quantidade[0], 2);
    // Sales 3 and 4, 30.00 + 40.00.
    EXPECT_EQ(k.Total[3], D("70.00"));
    g.Documento = 1;
    k = LerContagensVenda(c(), g);
    EXPECT_EQ(k.Quantidade[0], 3);
    EXPECT_EQ(k.Quantidade[2], 1) << "the NF-e before the period leaves sale 6 without a note";
    // The search field alone does not matter; the counters become different once the text does.
    TFiltroVendas h = g;
    h.Cartao = 4;
    h.Descendente = false;
    h.Campo = QStringLiteral("TOTAL");
    EXPECT_TRUE(MesmasContagensVenda(g, h)) << "card and order do not change the counters";
    h.Texto = QStringLiteral("40");
    EXPECT_FALSE(MesmasContagensVenda(g, h));
    h = g;
    h.Documento = 2;
    EXPECT_FALSE(MesmasContagensVenda(g, h));
}

TEST_F(ListaVendas, SearchAndCounters)
{
    TFiltroVendas f;
    f.Campo = QStringLiteral("RAZAO");
    // Lower case finds the customer of sales 4 and 5, so the name search ignores case.
    f.Texto = QStringLiteral("marc");
    EXPECT_EQ(codigos(f), (std::vector<int>{4, 5}));
    // Pasted into the SQL, this text would make the condition true for each row. Bound as a
    // parameter it is just a name that nobody has.
    f.Texto = QStringLiteral("X' OR '1'='1");
    EXPECT_TRUE(codigos(f).empty());
    f.Campo = QStringLiteral("CODIGO");
    f.Texto = QStringLiteral("ABC");
    EXPECT_TRUE(codigos(f).empty()) << "letters in a number find nothing";
    f.Campo = QStringLiteral("TOTAL");
    f.Texto = QStringLiteral("40,00");
    // A search by total means "from this value up", and the typed text uses a decimal comma:
    // 40.00, 50.00 and 60.00 match, 30.00 does not.
    EXPECT_EQ(codigos(f), (std::vector<int>{4, 5, 6}));
    TFiltroVendas g;
    g.Empresa = 1;
    g.De = QDate(2026, 3, 1);
    g.Ate = QDate(2026, 3, 7);
    const TContagensVenda k = LerContagensVenda(c(), g);
    // Sale 1 is left out of the counters too, so six stored sales count as five.
    EXPECT_EQ(k.Quantidade[0], 5);
    EXPECT_EQ(k.Quantidade[2], 1);
    EXPECT_EQ(k.Quantidade[3], 2);
    EXPECT_EQ(k.Total[3], D("70.00"));
    EXPECT_EQ(TextoDaContagemVenda(2, 3), QStringLiteral("2 vendas fechadas"));
    EXPECT_EQ(TextoDaContagemVenda(1, 1), QStringLiteral("1 venda em aberto"));
    EXPECT_EQ(CorDaSituacaoVenda(QStringLiteral("G")), QStringLiteral("#B98900"));
}
