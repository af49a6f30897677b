// Prices, costs and the last-price history on a migrated database.
#include "core/data/Dados.h"
#include "core/maintenance/Migracoes.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QFile>
#include <gtest/gtest.h>

using db::Decimal;

namespace {

// Amounts are built from text, so 0.1 or 3.333 is an exact decimal and never passes through a
// binary double.
Decimal D(const char *s)
{
    return Decimal::fromString(QString::fromLatin1(s));
}

// The tests share one migrated database, made once for the suite, while each gets a TDados and
// connection of its own. Isolation comes from SetUp emptying the two tables, which is why the
// tests can all reuse product codes 1, 2 and 3. Sequences are not reset between tests.
class Precos : public ::testing::Test {
protected:
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("relat_precos"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        // The log folder is set before the data module exists; the history test later reads the
        // Produtos log through the same TLog path.
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("relat_precos")));
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        dados->vUsuario = QStringLiteral("OPERADOR");
        dados->Conexao.execute(QStringLiteral("DELETE FROM PRODUTO"));
        dados->Conexao.execute(QStringLiteral("DELETE FROM PROD_ULTIMOS_PRECOS"));
        // Committed, so a test starts with the deletes settled and not as part of its own
        // transaction.
        dados->Conexao.commit();
    }
    void TearDown() override { dados.reset(); }

    // The text arguments are, in order, base cost, extra cost percentage, cost with that
    // percentage, sale price and markup. The row starts with 10 in stock and a last purchase of 0,
    // the values the later checks build on.
    void produto(int codigo, const char *custo, const char *perc, const char *custo2, const char *venda, const char *margem,
                 const char *servico = "N", const char *composicao = "N", const char *fabricado = "N")
    {
        dados->Conexao.execute(
            QStringLiteral("INSERT INTO PRODUTO (CODIGO, EMPRESA, DESCRICAO, UNIDADE, NCM, TIPO, ATIVO, PR_VENDA, PR_CUSTO, "
                           "PERC_CUSTO, PR_CUSTO2, MARGEM, ULT_COMPRA, ULT_COMPRA_ANTERIOR, QTD_ATUAL, QTD_MIN, ALIQ_ICM, "
                           "ALIQ_PIS, ALIQ_COF, GRUPO, DT_CADASTRO, SERVICO, COMPOSICAO, FABRICADO) VALUES "
                           "(:C, 1, 'P', 'UN', '00000000', '00', 'S', :PV, :PC, :PERC, :PC2, :M, 0, 0, 10, 1, 0, 0, 0, 1, "
                           "CURRENT_DATE, :S, :K, :F)"),
            {{QStringLiteral("C"), codigo},
             {QStringLiteral("PV"), QVariant::fromValue(D(venda))},
             {QStringLiteral("PC"), QVariant::fromValue(D(custo))},
             {QStringLiteral("PERC"), QVariant::fromValue(D(perc))},
             {QStringLiteral("PC2"), QVariant::fromValue(D(custo2))},
             {QStringLiteral("M"), QVariant::fromValue(D(margem))},
             {QStringLiteral("S"), QString::fromLatin1(servico)},
             {QStringLiteral("K"), QString::fromLatin1(composicao)},
             {QStringLiteral("F"), QString::fromLatin1(fabricado)}});
        dados->Conexao.commit();
    }
    Decimal col(int codigo, const char *coluna)
    {
        db::Query q(dados->Conexao);
        // A column name cannot be a bound parameter, so it is placed in the SQL text; callers here
        // pass literals. The product code is bound.
        q.exec(QStringLiteral("SELECT %1 FROM PRODUTO WHERE CODIGO = :C").arg(QString::fromLatin1(coluna)),
               {{QStringLiteral("C"), codigo}});
        EXPECT_TRUE(q.next());
        return q.field(0).asDecimal();
    }

    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
};
teste::Banco *Precos::banco = nullptr;

} // namespace

TEST_F(Precos, AjustaPrecoKeepsTheMarkupOrFollowsTheChosenPrice)
{
    // Cost updated, markup kept: the chosen sale price is ignored.
    produto(1, "8.00", "0", "8.00", "12.00", "50");
    // The fifth argument false keeps the stored markup and the sixth true takes the new cost:
    // 10.00 plus 50% is 15.00, and the 99.00 passed in goes nowhere.
    ASSERT_TRUE(dados->AjustaPreco(1, 77, D("10.00"), D("99.00"), false, true));
    EXPECT_EQ(col(1, "PR_CUSTO2"), D("10.00"));
    EXPECT_EQ(col(1, "PR_VENDA"), D("15.00"));
    EXPECT_EQ(col(1, "PR_VENDA_ANTERIOR"), D("12.00"));
    // The second argument, 77, ends up in ULT_COMPRA. mantissa() compares the unscaled integer.
    EXPECT_EQ(col(1, "ULT_COMPRA").mantissa(), 77);
    EXPECT_EQ(dados->Conexao.scalar(QStringLiteral("SELECT DT_ULT_COMP FROM PRODUTO WHERE CODIGO = 1")).toDate(), QDate::currentDate());

    // The chosen price sets the markup; below the cost it becomes 0.
    produto(2, "10.00", "0", "10.00", "11.00", "10");
    // With the cost flag false the empty cost is not used; the markup comes from the stored 10.00:
    // (12.00 - 10.00) / 10.00 = 20%.
    ASSERT_TRUE(dados->AjustaPreco(2, 1, Decimal(), D("12.00"), true, false));
    EXPECT_EQ(col(2, "MARGEM"), D("20.00"));
    // 8.00 against a cost of 10.00 would be -20%. The markup is held at 0, yet the price itself is
    // stored as chosen.
    ASSERT_TRUE(dados->AjustaPreco(2, 1, Decimal(), D("8.00"), true, false));
    EXPECT_EQ(col(2, "MARGEM"), Decimal());
    EXPECT_EQ(col(2, "PR_VENDA"), D("8.00"));

    // Cost with an extra percentage, rounded to cents.
    produto(3, "1.00", "12.5", "1.00", "2.00", "0");
    ASSERT_TRUE(dados->AjustaPreco(3, 1, D("3.333"), D("5.00"), true, true));
    EXPECT_EQ(col(3, "PR_CUSTO"), D("3.33"));
    EXPECT_EQ(col(3, "PR_CUSTO2"), D("3.75")) << "3.33 + 12.5% = 3.74625";
    // Worked out from the rounded cost: (5.00 - 3.75) / 3.75 = 33.33%. Using the unrounded 3.74625
    // would give 33.47%.
    EXPECT_EQ(col(3, "MARGEM"), D("33.33"));

    // Code 0 and a code with no product both return false, without an exception.
    EXPECT_FALSE(dados->AjustaPreco(0, 1, D("1"), D("1"), true, true));
    EXPECT_FALSE(dados->AjustaPreco(999, 1, D("1"), D("1"), true, true));
}

TEST_F(Precos, AjustaCustoFollowsTheStoredPercentageOrTheGivenCost)
{
    produto(1, "9.00", "15", "10.35", "20.00", "0");
    // A zero base cost is refused even though the second cost is given, and the row keeps its old
    // values.
    EXPECT_FALSE(dados->AjustaCusto(1, Decimal(), D("5")));
    EXPECT_EQ(col(1, "PR_CUSTO"), D("9.00")) << "nothing changed";

    // A zero second cost means the stored 15% applies: 10.00 becomes 11.50, and the markup against
    // the 20.00 sale price is 8.50 / 11.50 = 73.91%.
    ASSERT_TRUE(dados->AjustaCusto(1, D("10.00"), Decimal()));
    EXPECT_EQ(col(1, "PR_CUSTO_ANTERIOR"), D("9.00"));
    EXPECT_EQ(col(1, "PR_CUSTO2"), D("11.50"));
    EXPECT_EQ(col(1, "MARGEM"), D("73.91"));

    // A given second cost works the other way round: the percentage is derived from it, (12.00 -
    // 10.00) / 10.00 = 20%, and the markup becomes 8.00 / 12.00 = 66.67%.
    ASSERT_TRUE(dados->AjustaCusto(1, D("10.00"), D("12.00")));
    EXPECT_EQ(col(1, "PERC_CUSTO"), D("20.00"));
    EXPECT_EQ(col(1, "MARGEM"), D("66.67"));

    ASSERT_TRUE(dados->AjustaCusto(1, D("30.00"), D("30.00")));
    EXPECT_EQ(col(1, "MARGEM"), Decimal()) << "a sale price below the cost gives markup 0";
}

TEST_F(Precos, AtualizaEstoqueOnlyForProductsThatKeepStock)
{
    produto(1, "1", "0", "1", "2", "0");
    produto(2, "1", "0", "1", "2", "0", "S");
    produto(3, "1", "0", "1", "2", "0", "N", "S", "N");
    produto(4, "1", "0", "1", "2", "0", "N", "S", "S");
    // The quantity is a signed change, so -2.5 takes 10 down to 7.5. Products that keep no stock
    // are skipped quietly; the call must not throw for them.
    for (int c : {1, 2, 3, 4})
        EXPECT_NO_THROW(dados->AtualizaEstoque(D("-2.5"), c));
    dados->Conexao.commit();
    EXPECT_EQ(col(1, "QTD_ATUAL"), D("7.5"));
    EXPECT_EQ(col(2, "QTD_ATUAL"), D("10")) << "service";
    EXPECT_EQ(col(3, "QTD_ATUAL"), D("10")) << "kit not produced in house";
    EXPECT_EQ(col(4, "QTD_ATUAL"), D("7.5")) << "produced in house";
}

TEST_F(Precos, LastPriceHistoryPastOldLimits)
{
    dados->vUsuario = QStringLiteral("ADMINISTRADOR.LOJA"); // longer than the old 10 characters
    // Starting past 32767 proves that the code is not squeezed into 16 bits anywhere between the
    // sequence and the column.
    dados->Conexao.execute(QStringLiteral("ALTER SEQUENCE GEN_PROD_ULTIMOS_PRECOS RESTART WITH 40000"));
    dados->Conexao.commit();
    ASSERT_TRUE(dados->GravaUltimoPreco(5, D("19.90")));
    ASSERT_TRUE(dados->GravaUltimoPreco(5, D("21.00")));
    ASSERT_TRUE(dados->GravaUltimoPreco(6, D("1.00")));
    dados->Conexao.commit();
    db::Query q(dados->Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, ULTIMO_PRECO, USUARIO, DT_ULTIMO_PRECO FROM PROD_ULTIMOS_PRECOS "
                          "WHERE FKPRODUTO = 5 ORDER BY CODIGO"));
    ASSERT_TRUE(q.next());
    EXPECT_GT(q.field(0).asInt(), 32767);
    EXPECT_EQ(q.field(1).asDecimal(), D("19.90"));
    EXPECT_EQ(q.field(2).asString(), QStringLiteral("ADMINISTRADOR.LOJA"));
    EXPECT_EQ(q.field(3).asDate(), QDate::currentDate());
    ASSERT_TRUE(q.next());
    q.close();

    // A code already taken by a writer numbering by the largest code plus one costs a retry.
    const qint64 proximo = dados->Conexao.scalar(QStringLiteral("SELECT GEN_ID(GEN_PROD_ULTIMOS_PRECOS, 0) + 1 FROM RDB$DATABASE")).toLongLong();
    // GEN_ID with a step of 0 reads the sequence without moving it, so this row occupies the code
    // the next GravaUltimoPreco will draw. That call must hit the duplicate key and still succeed
    // with a later code.
    dados->Conexao.execute(QStringLiteral("INSERT INTO PROD_ULTIMOS_PRECOS (CODIGO, FKPRODUTO) VALUES (:C, 9)"),
                           {{QStringLiteral("C"), proximo}});
    dados->Conexao.commit();
    EXPECT_TRUE(dados->GravaUltimoPreco(7, D("3.00")));

    // A refusal is reported and logged, never silent.
    dados->vUsuario = QString(60, QLatin1Char('X'));
    // The 60-character user name makes the insert fail. The caller sees false, not an exception,
    // and the log line names the product.
    EXPECT_FALSE(dados->GravaUltimoPreco(8, D("1.00")));
    dados->Conexao.commit();
    QFile f(TLog::Caminho(QStringLiteral("Produtos")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("GravaUltimoPreco produto 8")));

    // Deletion goes by product, not by row code: both prices of product 5 go and the one of
    // product 6 stays.
    EXPECT_TRUE(dados->DeletarUltimoPreco(5));
    dados->Conexao.commit();
    EXPECT_EQ(dados->Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM PROD_ULTIMOS_PRECOS WHERE FKPRODUTO = 5")).toInt(), 0);
    EXPECT_EQ(dados->Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM PROD_ULTIMOS_PRECOS WHERE FKPRODUTO = 6")).toInt(), 1);
}

