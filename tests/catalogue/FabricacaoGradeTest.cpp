// The automatic variant grid ("Agrupado" in one transaction, with and without the parent's
// balance) and the production of composed products (exact quantities, invoice checks, a deletion
// that reverses exactly what moved, all-or-nothing saves).
#include "Apoio.h"

#include "catalogue/CodigosBarras.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/Fabricacao.h"
#include "products/GradeAutomatica.h"

using namespace catalogo_teste;
using db::Decimal;

// Each table row becomes a TEscolhaGrade and goes to PreviaGrade, with no database involved. A row
// yields either its sizes with an empty message, or no size at all with the message that explains
// the refusal. The fixture tests further down run the same kind of choice through GerarAgrupado
// and read the result back with SQL.
TEST(GradeAutomatica, SizeListBuilder)
{
    struct Caso {
        bool numeros;
        const char *de, *ate;
        // With pairs, each number n becomes n/n+1, so 28 to 39 gives twelve labels and the last
        // one, 39/40, goes one past the final size.
        bool dupla;
        const char *lista;
        const char *tamanhos; // joined by "|"; empty: refused
        const char *mensagem;
    } casos[] = {
        {true, "28", "39", true, "", "28/29|29/30|30/31|31/32|32/33|33/34|34/35|35/36|36/37|37/38|38/39|39/40", ""},
        {true, "34", "34", false, "", "34", ""},
        {true, "", "39", false, "", "", "Informe o tamanho inicial e o final."},
        {true, "40", "39", false, "", "", "O tamanho final é menor que o inicial."},
        {true, "1", "201", false, "", "", "São tamanhos demais de uma vez: no máximo 200."},
        {false, "", "", false, " P, ,M ,G,", "P|M|G", ""},
        {false, "", "", false, "P,P", "P|P", ""},
        {false, "", "", false, " , ", "", "Escreva os tamanhos separados por vírgula. Exemplo: PP,P,M,G"},
    };
    for (const Caso &c : casos) {
        produtos::TEscolhaGrade e;
        e.Numeros = c.numeros;
        e.De = QString::fromLatin1(c.de);
        e.Ate = QString::fromLatin1(c.ate);
        e.Dupla = c.dupla;
        e.Lista = QString::fromLatin1(c.lista);
        const produtos::TPreviaGrade p = produtos::PreviaGrade(e);
        EXPECT_EQ(p.Tamanhos.join(QLatin1Char('|')), QString::fromLatin1(c.tamanhos)) << c.de << c.lista;
        EXPECT_EQ(p.Mensagem, QString::fromUtf8(c.mensagem));
        EXPECT_EQ(p.Valida, *c.tamanhos != 0);
    }
    // Numeros and Saldo keep their defaults here, so the checks depend on these being number mode
    // and a balance of 12 per size. Both ends count: 60 - 10 + 1 = 51.
    produtos::TEscolhaGrade e;
    e.De = QStringLiteral("10");
    e.Ate = QStringLiteral("60");
    const produtos::TPreviaGrade p = produtos::PreviaGrade(e);
    EXPECT_EQ(p.Principal, QStringLiteral("51 tamanhos na grade deste produto"));
    EXPECT_TRUE(p.Detalhe.contains(QStringLiteral(", ...   ·   saldo 12 em cada"))) << p.Detalhe.toStdString();
    e.Individual = true;
    e.Saldo = QStringLiteral("0");
    EXPECT_EQ(produtos::PreviaGrade(e).Principal, QStringLiteral("51 produtos, um para cada tamanho"));
    EXPECT_FALSE(produtos::PreviaGrade(e).Detalhe.contains(QStringLiteral("saldo")));
}

// Adds a TDMEstoque over the base fixture's dados and empties the tables in which these tests
// count rows. Several counts have no product filter, so leftover rows would be counted too.
class GradeBanco : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        for (const char *t : {"ACERTA_ESTOQUE", "PRODUTO_FABRICADOS", "NFE_DETALHE", "NFE_MASTER"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // Without this commit the deletions would still be pending, and a rollback inside a test
        // would bring the old rows back.
        c().commit();
        estoque = std::make_unique<TDMEstoque>(*dados);
    }
    // Sums the movement rows with their sign: 'E' adds QTD_A and every other E_S subtracts it; a
    // product without rows gives 0. It never looks at the balance in PRODUTO, so comparing the two
    // shows whether a move wrote both.
    Decimal movido(int produto)
    {
        return valor(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN E_S = 'E' THEN QTD_A ELSE -QTD_A END), 0) FROM ACERTA_ESTOQUE WHERE FKPRODUTO = %1")
                         .arg(produto))
            .value<Decimal>();
    }
    int conta(const QString &s) { return valor(s).toInt(); }
    std::unique_ptr<TDMEstoque> estoque;
};

// The seeded balance of 10 has no movement row, which is why it is added to movido(1). Three sizes
// at the default 12 move 36, so the balance goes from 10 to 46.
TEST_F(GradeBanco, AgrupadoBalanceIsOldPlusNewMovementRows)
{
    produto({1, "10"});
    produtos::TGradeAutomatica g(*dados, *estoque);
    produtos::TEscolhaGrade e;
    e.De = QStringLiteral("38");
    e.Ate = QStringLiteral("40");
    e.Cor = QStringLiteral("preto");
    const auto linhas = g.GerarAgrupado(1, e, true);
    ASSERT_EQ(linhas.size(), 3);
    EXPECT_EQ(saldo(1), D("10") + movido(1));
    EXPECT_EQ(saldo(1), D("46"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE TRANSACAO = 'IMPLANTAÇÃO DE SALDO GRADE'")), 3);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE TRANSACAO = 'IMPLANTAÇÃO DE SALDO'")), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT GRADE FROM PRODUTO WHERE CODIGO = 1")).toString(), QStringLiteral("S"));
    for (const auto &l : linhas) {
        EXPECT_TRUE(catalogo::EAN13Valido(l.CodBarras)) << l.CodBarras.toStdString();
        EXPECT_EQ(l.CodBarras, catalogo::CodigoBarrasGrade(l.Codigo));
        EXPECT_EQ(l.Cor, QStringLiteral("PRETO"));
        EXPECT_EQ(qtdGrade(l.Codigo), D("12"));
    }
    // Declined: the rows carry their quantities, nothing moves.
    e.Lista = QStringLiteral("P,M");
    e.Numeros = false;
    EXPECT_EQ(g.GerarAgrupado(1, e, false).size(), 2);
    EXPECT_EQ(saldo(1), D("46"));
    EXPECT_EQ(saldo(1), D("10") + movido(1));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PRODUTO_GRADE WHERE FK_PRODUTO = 1")), 5);
}

TEST_F(GradeBanco, AFailureAtTheLastSizeLeavesNoRowAndAnOpenSaveRefuses)
{
    produto({1, "10"});
    produtos::TGradeAutomatica g(*dados, *estoque);
    produtos::TEscolhaGrade e;
    e.De = QStringLiteral("38");
    e.Ate = QStringLiteral("40");
    // The hook gets the number of the size just handled, and 38 to 40 makes the third the last
    // one. Failing that late shows that the earlier sizes, their movement rows, the balance and
    // the GRADE flag all go back together.
    g.AposTamanho = [](int n) {
        if (n == 3)
            throw std::runtime_error("falha no terceiro");
    };
    EXPECT_THROW(g.GerarAgrupado(1, e, true), std::runtime_error);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PRODUTO_GRADE")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")), 0);
    EXPECT_EQ(saldo(1), D("10"));
    EXPECT_NE(valor(QStringLiteral("SELECT COALESCE(GRADE, 'N') FROM PRODUTO WHERE CODIGO = 1")).toString(), QStringLiteral("S"));

    // The failed run must not leave its own transaction open, or this would already refuse. The
    // uncommitted UPDATE then gives Recusa something pending to find, and the rollback drops it.
    EXPECT_TRUE(g.Recusa().isEmpty());
    c().execute(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'EM EDICAO' WHERE CODIGO = 1"));
    EXPECT_EQ(g.Recusa(), QStringLiteral("Há outra gravação em andamento neste terminal. Termine ou feche a operação pendente e tente de novo."));
    c().rollback();
}

TEST_F(GradeBanco, ProductionMovesExactQuantities)
{
    // The last S marks a product made from components; the recipe takes 2 of product 2 and 0.5 of
    // product 3 for each unit. Making 2.5 takes 5 and 1.25, leaving 95 and 98.75.
    produto({1, "0", "N", "N", "S"});
    produto({2, "100"});
    produto({3, "100"});
    componente(1, 2, "2");
    componente(1, 3, "0.5");
    estoque::TFabricacao f(*dados, *estoque, 1);
    try {
        f.Gravar(1, D("0"), 0);
        ADD_FAILURE();
    } catch (const estoque::EProducao &e) {
        EXPECT_EQ(e.mensagem, QStringLiteral("Informe a quantidade do produto!"));
    }
    EXPECT_THROW(f.Gravar(0, D("1"), 0), estoque::EProducao);
    const int p = f.Gravar(1, D("2.5"), 0);
    EXPECT_EQ(saldo(1), D("2.5"));
    EXPECT_EQ(saldo(2), D("95"));
    EXPECT_EQ(saldo(3), D("98.75"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE FK_FABRICA = %1 AND TRANSACAO = 'PRODUTO FABRICADO'").arg(p)), 3);
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_A FROM ACERTA_ESTOQUE WHERE FK_FABRICA = %1 AND FKPRODUTO = 1").arg(p)).value<Decimal>(), D("2.5"));
    f.Gravar(1, D("0.4"), 0);
    EXPECT_EQ(saldo(1), D("2.9"));

    // The recipe changes; deleting the first production puts back exactly what it moved.
    sql(QStringLiteral("UPDATE PRODUTO_COMPOSICAO SET QUANTIDADE = 7 WHERE ID_PRODUTO = 2"));
    // Before this the balances are 2.9, 94.2 and 98.55, since the run of 0.4 took another 0.8 and
    // 0.2. Putting back 5 and 1.25 gives 99.2 and 99.8; the new recipe of 7 would have returned
    // 17.5 of product 2.
    ASSERT_TRUE(f.Excluir(p));
    EXPECT_EQ(saldo(1), D("0.4"));
    EXPECT_EQ(saldo(2), D("99.2"));
    EXPECT_EQ(saldo(3), D("99.8"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE FK_FABRICA = %1").arg(p)), 0);
    // A second deletion of the same production returns false instead of reversing the stock again.
    EXPECT_FALSE(f.Excluir(p));
    EXPECT_EQ(f.Lista(QDate::currentDate().addDays(-1), QDate::currentDate(), estoque::TBuscaFabrica::Descricao,
                      QStringLiteral("PRODUTO 1' OR 1=1 --"), false, true)
                  .size(),
              0);
    EXPECT_EQ(f.Lista(QDate::currentDate().addDays(-1), QDate::currentDate(), estoque::TBuscaFabrica::Descricao, QStringLiteral("PRODUTO"),
                      false, false)
                  .size(),
              1);
}

TEST_F(GradeBanco, AFailureAtTheSecondComponentLeavesEverythingAsBefore)
{
    produto({1, "0", "N", "N", "S"});
    produto({2, "100"});
    produto({3, "100"});
    componente(1, 2, "2");
    componente(1, 3, "1");
    estoque::TFabricacao f(*dados, *estoque, 1);
    // Step names are matched by exact text, "componente 2" while saving and "excluir 2" while
    // deleting. If a name changed, the hook would not throw and the EXPECT_THROW below would fail.
    f.AposEtapa = [](const QString &etapa) {
        if (etapa == QLatin1String("componente 2"))
            throw std::runtime_error("falha simulada");
    };
    EXPECT_THROW(f.Gravar(1, D("3"), 0), std::runtime_error);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PRODUTO_FABRICADOS")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")), 0);
    EXPECT_EQ(saldo(1), D("0"));
    EXPECT_EQ(saldo(2), D("100"));
    EXPECT_EQ(saldo(3), D("100"));
    // The same on deletion.
    f.AposEtapa = nullptr;
    const int p = f.Gravar(1, D("3"), 0);
    f.AposEtapa = [](const QString &etapa) {
        if (etapa == QLatin1String("excluir 2"))
            throw std::runtime_error("falha simulada");
    };
    // Making 3 had taken 6 of product 2, so 94 and the three rows still in place mean that nothing
    // reversed before the failure was kept.
    EXPECT_THROW(f.Excluir(p), std::runtime_error);
    EXPECT_EQ(saldo(1), D("3"));
    EXPECT_EQ(saldo(2), D("94"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE FK_FABRICA = %1").arg(p)), 3);
}

// Conferir returns the first objection as text, or an empty string when the production may go on.
// The order shows here: invoice 100 is not transmitted yet, but product 5 is not on it, and the
// product is what gets reported.
TEST_F(GradeBanco, InvoiceChecksOfTheCompany)
{
    produto({1, "0", "N", "N", "S"});
    produto({5});
    inserirMinimo(c(), QStringLiteral("NFE_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NUMERO"), 100}, {QStringLiteral("FKEMPRESA"), 1},
                                                       {QStringLiteral("SITUACAO"), QStringLiteral("1")}});
    inserirMinimo(c(), QStringLiteral("NFE_DETALHE"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKNFE"), 1}, {QStringLiteral("ID_PRODUTO"), 1}});
    inserirMinimo(c(), QStringLiteral("NFE_MASTER"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("NUMERO"), 200}, {QStringLiteral("FKEMPRESA"), 2},
                                                       {QStringLiteral("SITUACAO"), QStringLiteral("2")}});
    estoque::TFabricacao f(*dados, *estoque, 1);
    EXPECT_EQ(f.Conferir(1, D("1"), 999), QStringLiteral("Nota não foi localizada!"));
    EXPECT_EQ(f.Conferir(1, D("1"), 200), QStringLiteral("Nota não foi localizada!")) << "another company's invoice";
    EXPECT_EQ(f.Conferir(5, D("1"), 100), QStringLiteral("Produto não foi localizado na nota!"));
    EXPECT_EQ(f.Conferir(1, D("1"), 100), QStringLiteral("Nota não foi transmitida!"));
    sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '2' WHERE CODIGO = 1"));
    EXPECT_EQ(f.Conferir(1, D("1"), 100), QString());
    // Invoice number 0 means a production without an invoice, so none is looked for; the
    // production tests above rely on this, as they insert no invoice.
    EXPECT_EQ(f.Conferir(1, D("1"), 0), QString());
}
