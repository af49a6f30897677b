// The quotations list: every typed search a bound parameter (prefix, or contains by the
// company's setting), the counts and totals per state, the count line, and the state changes
// that carry the state the operator saw.
#include "sales/quotes/ListaOrcamentos.h"
#include "tests/sales/quotes/ApoioOrcamento.h"

using namespace orcamento;
using orc_apoio::D;
using orc_apoio::inserir;

namespace {

// Adds five quotations of company 1, codes 100 to 104, that cover the four states, and two more
// that no search here may return. Expected results in the tests are written as these codes.
class Lista : public orc_apoio::Base {
protected:
    void SetUp() override
    {
        orc_apoio::Base::SetUp();
        inserir(c(), QStringLiteral("VENDEDORES"), {{"CODIGO", 6}, {"NOME", "ANA"}});
        const QDate d(2026, 3, 2);
        // Advanced by each call of q, so the codes follow the order of the calls: the first is 100
        // and the last 104. Inserting a call in between would shift the expected lists.
        int n = 100;
        auto q = [&](const char *sit, const char *cliente, const char *cidade, const char *uf, int vendedor, const char *total) {
            inserir(c(), QStringLiteral("ORCAMENTO"), {{"CODIGO", n++}, {"FKEMPRESA", 1}, {"DATA", d}, {"SITUACAO", sit}, {"CLIENTE", cliente},
                                                       {"CIDADE", cidade}, {"UF", uf}, {"FKVENDEDOR", vendedor}, {"TOTAL", D(total)}});
        };
        q("A", "MARIA DAS DORES", "LAGES", "SC", 5, "100.00");
        q("A", "JOSE MARIA", "CURITIBA", "PR", 6, "1500.50");
        q("F", "MARIANA", "LAGES", "SC", 5, "20.00");
        q("C", "PEDRO", "PORTO ALEGRE", "RS", 6, "30.00");
        q("I", "PAULO", "LAGES", "SC", 5, "40.00");
        // Code 200 matches the dates but belongs to company 2. Code 201 belongs to company 1 but
        // is dated 31 January, before the period starts. Either one in a result means a base
        // condition was lost.
        inserir(c(), QStringLiteral("ORCAMENTO"), {{"CODIGO", 200}, {"FKEMPRESA", 2}, {"DATA", d}, {"SITUACAO", "A"}, {"CLIENTE", "OUTRA EMPRESA"}});
        inserir(c(), QStringLiteral("ORCAMENTO"), {{"CODIGO", 201}, {"FKEMPRESA", 1}, {"DATA", d.addDays(-30)}, {"SITUACAO", "A"}, {"CLIENTE", "FORA"}});
        c().commit();
    }
    // Fixes company 1 and the week from 1 to 7 March, so a test states just what it varies.
    // Situacao 0 means no restriction by state.
    TFiltroOrcamentos filtro(int coluna, const char *texto, bool porParte = false, int situacao = 0)
    {
        TFiltroOrcamentos f;
        f.Empresa = 1;
        f.De = QDate(2026, 3, 1);
        f.Ate = QDate(2026, 3, 7);
        f.Coluna = coluna;
        f.Texto = QString::fromUtf8(texto);
        f.PorParte = porParte;
        f.Situacao = situacao;
        return f;
    }
    // Keeps the order returned by the query, which the sorting and paging test depends on.
    std::vector<int> codigos(const TFiltroOrcamentos &f)
    {
        std::vector<int> r;
        for (const TLinhaOrcamento &l : ListarOrcamentos(c(), f))
            r.push_back(l.Codigo);
        return r;
    }
};

} // namespace

TEST_F(Lista, TheSearchColumnBindsWhatWasTyped)
{
    // "10" finds the five codes by prefix, while "102" finds one. "MARIA" as a prefix also matches
    // MARIANA, and JOSE MARIA needs the contains mode. In column 7 a decimal comma is accepted and
    // "abc", which is no number, leaves the list unfiltered. Text in columns 1 and 2 does not
    // narrow it either. The entries with quotes must be taken as plain text and find nothing.
    struct Caso {
        int coluna;
        const char *texto;
        bool porParte;
        std::vector<int> esperado;
    } casos[] = {
        {0, "", false, {100, 101, 102, 103, 104}},
        {0, "10", false, {100, 101, 102, 103, 104}},
        {0, "102", false, {102}},
        {0, "1' OR '1'='1", false, {}},
        {3, "MARIA", false, {100, 102}},
        {3, "MARIA", true, {100, 101, 102}},
        {3, "X' OR 1=1 OR CLIENTE LIKE '", false, {}},
        {4, "ANA", false, {101, 103}},
        {5, "LAG", false, {100, 102, 104}},
        {6, "S", false, {100, 102, 104}},
        {7, "1500,50", false, {101}},
        {7, "abc", false, {100, 101, 102, 103, 104}},
        {1, "ABERTO", false, {100, 101, 102, 103, 104}},
        {2, "02/03", false, {100, 101, 102, 103, 104}},
    };
    for (const Caso &k : casos) {
        std::vector<int> r = codigos(filtro(k.coluna, k.texto, k.porParte));
        // Sorted because the chosen column also affects the order of the list, and this test is
        // about which rows are found.
        std::sort(r.begin(), r.end());
        EXPECT_EQ(r, k.esperado) << "column " << k.coluna << " text " << k.texto;
        QVariantHash p;
        // Builds the condition on its own, with the values going to p. A quote character in w
        // would mean that the typed text had been written into the statement.
        const QString w = CondicoesBase(filtro(k.coluna, k.texto, k.porParte), p);
        EXPECT_FALSE(w.contains(QLatin1Char('\'')))
            << "the text is a parameter, never part of the statement: " << w.toStdString();
    }
}

TEST_F(Lista, CardsOrderAndPaging)
{
    // State numbers follow the counters: 1 is open, 2 finished, 3 cancelled and 4 imported.
    EXPECT_EQ(codigos(filtro(0, "", false, 1)), (std::vector<int>{100, 101}));
    EXPECT_EQ(codigos(filtro(0, "", false, 4)), (std::vector<int>{104}));
    // The search column is also the sort column. With no text and descending order, the largest
    // total, 1500.50 of quotation 101, must come first.
    TFiltroOrcamentos f = filtro(7, "");
    f.Descendente = true;
    EXPECT_EQ(codigos(f).front(), 101);
    f = filtro(0, "");
    EXPECT_EQ(ListarOrcamentos(c(), f, 2, 2).size(), 2u);
    // The first two rows, 100 and 101, are skipped, so the page starts at 102.
    EXPECT_EQ(ListarOrcamentos(c(), f, 2, 2)[0].Codigo, 102);
}

TEST_F(Lista, CountersPerStateAndTheCountLine)
{
    // Index 0 holds the sum over the states: 2 + 1 + 1 + 1 = 5 quotations, and 100.00 + 1500.50 +
    // 20.00 + 30.00 + 40.00 = 1690.50. The open ones alone give 1600.50.
    const TContagensOrcamento k = LerContagens(c(), filtro(0, ""));
    EXPECT_EQ(k.Quantidade[0], 5);
    EXPECT_EQ(k.Quantidade[1], 2);
    EXPECT_EQ(k.Quantidade[2], 1);
    EXPECT_EQ(k.Quantidade[3], 1);
    EXPECT_EQ(k.Quantidade[4], 1);
    EXPECT_EQ(k.Total[0], D("1690.50"));
    EXPECT_EQ(k.Total[1], D("1600.50"));
    const TContagensOrcamento m = LerContagens(c(), filtro(3, "MARIA"));
    EXPECT_EQ(m.Quantidade[0], 2) << "the search narrows the counters, the card does not";
    EXPECT_EQ(TextoDaContagem(12, 1), QStringLiteral("12 orçamentos em aberto"));
    EXPECT_EQ(TextoDaContagem(1, 2), QStringLiteral("1 orçamento em fechado"));
    // Zero takes the plural; the singular is for exactly one.
    EXPECT_EQ(TextoDaContagem(0, 0), QStringLiteral("0 orçamentos em todos"));
    EXPECT_EQ(TextoDaContagem(1234, 0), QStringLiteral("1.234 orçamentos em todos"));
    EXPECT_EQ(IndiceDaSituacao(QStringLiteral("I")), 4);
    // An unknown state letter falls back to 0, the same index that stands for all states.
    EXPECT_EQ(IndiceDaSituacao(QStringLiteral("Z")), 0);
    EXPECT_EQ(CorDaSituacao(4), QStringLiteral("#9553DB"));
}

TEST_F(Lista, ReopenAndCancel)
{
    // a finished one reopens to 'A'
    EXPECT_TRUE(AlterarPedeSupervisor(QStringLiteral("F")));
    // Changing a finished quotation asks for a supervisor, while an open one does not.
    EXPECT_FALSE(AlterarPedeSupervisor(QStringLiteral("A")));
    // The last argument is the state the list was showing, not the one wanted. It matches the
    // stored 'F' here, so the change is made.
    EXPECT_EQ(ReabrirOrcamento(c(), 102, QStringLiteral("F")).Resultado, TMudanca::Feita);
    EXPECT_EQ(situacao(102), QStringLiteral("A"));
    // cancelled: refused
    const TResultadoMudanca r = ReabrirOrcamento(c(), 103, QStringLiteral("C"));
    EXPECT_EQ(r.Resultado, TMudanca::Recusada);
    EXPECT_EQ(r.Motivo, QStringLiteral("Orçamento Cancelado não pode ser Alterado!"));
    // imported into a sale still open: refused, and it stays imported
    inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 900}, {"FKEMPRESA", 1}, {"SITUACAO", "X"}, {"FKORCAMENTO", 104}});
    c().commit();
    const TResultadoMudanca i = ReabrirOrcamento(c(), 104, QStringLiteral("I"));
    EXPECT_EQ(i.Resultado, TMudanca::Recusada);
    EXPECT_EQ(i.Motivo, QStringLiteral("Orçamento importado em uma venda aberta."));
    // The stored state is read again because a refusal must leave the row untouched, not merely
    // return the right answer.
    EXPECT_EQ(situacao(104), QStringLiteral("I"));
    // cancel: already cancelled refused; 'F' cancelled
    EXPECT_EQ(CancelarOrcamento(c(), 103, QStringLiteral("C")).Motivo, QStringLiteral("Orçamento já está CANCELADO!"));
    EXPECT_EQ(CancelarOrcamento(c(), 100, QStringLiteral("A")).Resultado, TMudanca::Feita);
    EXPECT_EQ(situacao(100), QStringLiteral("C"));
}

TEST_F(Lista, AChangeMadeByAnotherTerminalIsReportedNotOverwritten)
{
    // the list showed 101 open; another terminal finishes it meanwhile
    auto outro = banco.conectar();
    // Runs on a second connection and is committed, so the change is in the database while the
    // caller still believes the quotation is open.
    outro->execute(QStringLiteral("UPDATE ORCAMENTO SET SITUACAO = 'F' WHERE CODIGO = 101"));
    outro->commit();
    // Passes the outdated 'A' while the row holds 'F'. The outcome is Alterada, distinct from
    // Recusada, which is the answer when the state itself forbids the change.
    const TResultadoMudanca r = CancelarOrcamento(c(), 101, QStringLiteral("A"));
    EXPECT_EQ(r.Resultado, TMudanca::Alterada);
    EXPECT_EQ(r.Motivo, kAlteradaPorOutro);
    EXPECT_EQ(situacao(101), QStringLiteral("F"));
    // the checkout imported 102 meanwhile: reopening the finished one the list showed fails
    outro->execute(QStringLiteral("UPDATE ORCAMENTO SET SITUACAO = 'I' WHERE CODIGO = 102"));
    outro->commit();
    // Finished quotations can normally be reopened, so it is the mismatch between 'F' and the
    // stored 'I' that stops this one and keeps the import in place.
    EXPECT_EQ(ReabrirOrcamento(c(), 102, QStringLiteral("F")).Resultado, TMudanca::Alterada);
    EXPECT_EQ(situacao(102), QStringLiteral("I"));
}
