// The purchases list: statement, counters and the manifest banner.
#include "purchases/ListaCompras.h"

#include "tests/core/cash/Apoio.h"

#include <gtest/gtest.h>

namespace {

using apoio::D;
using apoio::inserir;
using namespace lista_compras;

// Four purchases of one supplier on one date differ in status, invoice number and total, so the
// ids alone tell which filter acted. 124 has an empty status and 126 has A; both count as open.
class Lista : public apoio::Fixture {
protected:
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 80}, {"RAZAO", "DISTRIBUIDORA SUL"}, {"FORN", "S"}});
        compra(123, "F", "4521", "250");
        compra(124, "", "4522", "80");
        compra(125, "C", "9000", "10");
        compra(126, "A", "123", "40");
        c().commit();
    }
    void compra(int id, const char *status, const char *nota, const char *total)
    {
        inserir(c(), QStringLiteral("COMPRA"), {{"ID", id}, {"EMPRESA", 1}, {"FORNECEDOR", 80}, {"STATUS", status}, {"NR_NOTA", nota},
                                                {"TOTAL", D(total)}, {"DTEMISSAO", hoje}, {"DTENTRADA", hoje}});
    }
    // Runs the SQL and parameters of SqlLista as they come and keeps the query's own order, so a
    // caller that compares sets has to sort first.
    QList<int> ids(const TFiltro &f)
    {
        const lista_compras::TConsulta s = SqlLista(f, hoje);
        db::Query q(c(), &c().reading());
        q.exec(s.sql, s.params);
        QList<int> r;
        while (q.next())
            r << int(q.field(0).asInt());
        return r;
    }
    TFiltro filtro(int coluna, const QString &busca = QString(), int situacao = 0)
    {
        TFiltro f;
        f.empresa = 1;
        f.coluna = coluna;
        f.busca = busca;
        f.situacao = situacao;
        return f;
    }
    // A fixed day keeps the ages in days independent of the clock.
    QDate hoje = QDate(2027, 3, 15);
};

TEST_F(Lista, BuscaPorColunaComValoresLigados)
{
    // Each case gives the ids left after one search. Invoice 452 finds 4521 and 4522 from part of
    // the number, and total 80 keeps both 80 and 250, since that search takes the value and above.
    struct Caso {
        int coluna;
        const char *busca;
        QList<int> esperado;
    } casos[] = {
        {CNumero, "123", {123}},
        {CNumero, "12A", {123, 124, 125, 126}},          // a letter on a numeric column adds no condition
        {CNota, "452", {123, 124}},
        {CNota, "4X", {123, 124, 125, 126}},
        {CTotal, "80", {123, 124}},
        {CTotal, "8,0", {123, 124, 125, 126}},
        {CFornecedor, "dist", {123, 124, 125, 126}},
        {CFornecedor, "X' OR '1'='1", {}},               // quotes are text, never SQL
        {CEmissao, "123", {123, 124, 125, 126}},         // no search box on date columns
    };
    for (const Caso &k : casos) {
        QList<int> r = ids(filtro(k.coluna, QString::fromUtf8(k.busca)));
        std::sort(r.begin(), r.end());
        EXPECT_EQ(r, k.esperado) << k.coluna << " " << k.busca;
    }
    // With no search text, situacao 2 by itself leaves 123, the one purchase in F.
    EXPECT_EQ(ids(filtro(CTotal, QString(), 2)), QList<int>{123});
    // The open tab lists the blank status too, as the counters count it.
    QList<int> abertas = ids(filtro(CNumero, QString(), 1));
    std::sort(abertas.begin(), abertas.end());
    EXPECT_EQ(abertas, (QList<int>{124, 126}));
    TFiltro desc = filtro(CNumero);
    desc.decrescente = true;
    EXPECT_EQ(ids(desc).first(), 126);
}

TEST_F(Lista, ContadoresContamBrancoComoAbertaEIgnoramAAba)
{
    // The filter asks for tab 3, yet the counters must still see the other tabs: 124 and 126 open,
    // 123 closed, 125 cancelled, 4 in total.
    TFiltro f = filtro(CNumero, QString(), 3);
    const TContadores n = Contar(c(), f, hoje);
    EXPECT_EQ(n.aberta, 2);
    EXPECT_EQ(n.fechada, 1);
    EXPECT_EQ(n.cancelada, 1);
    EXPECT_EQ(n.total, 4);
    EXPECT_EQ(TextoRodape(1), QStringLiteral("1 compra no período"));
    EXPECT_EQ(TextoRodape(1234), QStringLiteral("1.234 compras no período"));
    EXPECT_EQ(TextoSituacao(QStringLiteral(" ")), QStringLiteral("ABERTA"));
}

TEST_F(Lista, FaixaDoManifesto)
{
    int codigo = 0;
    // The ages sit on both sides of a 180-day term: 150 days leaves exactly 30, 170 leaves 10 and
    // 181 is one day past it.
    for (int dias : {150, 170, 181})
        inserir(c(), QStringLiteral("NFE_MANIFESTO"), {{"CODIGO", ++codigo}, {"FK_EMPRESA", 1}, {"SITUACAO", "P"}, {"DT_EMISSAO", hoje.addDays(-dias)}});
    // A row in C is not pending, so the count below stays at 3.
    inserir(c(), QStringLiteral("NFE_MANIFESTO"), {{"CODIGO", ++codigo}, {"FK_EMPRESA", 1}, {"SITUACAO", "C"}, {"DT_EMISSAO", hoje}});
    c().commit();
    const TPendencias p = LerPendencias(c(), 1, hoje);
    EXPECT_EQ(p.pendentes, 3);
    EXPECT_EQ(p.vencendo, 2);  // 150 and 170 days ago
    EXPECT_EQ(p.atrasadas, 1); // 181 days ago
    EXPECT_EQ(TextoFaixa(p), QStringLiteral("3 notas aguardando manifestação  ·  2 vencem em até 30 dias  ·  1 fora do prazo   (clique para abrir)"));
    // One note takes the singular forms, and a count of zero drops its part of the text instead of
    // printing 0.
    EXPECT_EQ(TextoFaixa({1, 1, 0}), QStringLiteral("1 nota aguardando manifestação  ·  1 vence em até 30 dias   (clique para abrir)"));
    EXPECT_EQ(TextoFaixa({}), QString());
}

TEST_F(Lista, ParcelaPagaImpedeAlterar)
{
    // Both purchases get the same flag, so the amount paid is what separates them: one cent on 123
    // blocks the change, and a parcel with 0 paid on 124 does not.
    c().execute(QStringLiteral("UPDATE COMPRA SET GERA_CP = 'S'"));
    inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", 1}, {"FK_COMPRA", 123}, {"VALOR", D("10")}, {"VLPAGO", D("0.01")}});
    inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", 2}, {"FK_COMPRA", 124}, {"VALOR", D("10")}, {"VLPAGO", D("0")}});
    c().commit();
    EXPECT_TRUE(TemParcelaPaga(c(), 123));
    EXPECT_FALSE(TemParcelaPaga(c(), 124));
}

} // namespace
