// Sale totals re-derived from the stored items, the discount limit and the kit rows of an item.
#include "tests/checkout/Apoio.h"

#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"

using namespace vuk_teste;
using db::Decimal;

namespace {

class Totais : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        tillAberto();
        venda->VendaExiste();
        ASSERT_GT(venda->Venda, 0);
    }
    int item(int produto, const char *valor, const char *desconto, const char *acrescimo = "0")
    {
        const int codigo = valor_(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM VENDAS_DETALHE")).toInt();
        const Decimal v = D(valor), d = D(desconto), a = D(acrescimo);
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKVENDA"), venda->Venda},
                       {QStringLiteral("ITEM"), codigo}, {QStringLiteral("ID_PRODUTO"), produto},
                       {QStringLiteral("QTD"), V("1")}, {QStringLiteral("PRECO"), QVariant::fromValue(v)},
                       {QStringLiteral("VALOR_ITEM"), QVariant::fromValue(v)}, {QStringLiteral("VDESCONTO"), QVariant::fromValue(d)},
                       {QStringLiteral("ACRESCIMO"), QVariant::fromValue(a)}, {QStringLiteral("TOTAL"), QVariant::fromValue(v - d + a)}});
        c().commit();
        return codigo;
    }
    QVariant valor_(const QString &s) { return valor(s); }
    Decimal cab(const char *coluna)
    {
        return valor(QStringLiteral("SELECT %1 FROM VENDAS_MASTER WHERE CODIGO = %2").arg(QLatin1String(coluna)).arg(venda->Venda))
            .value<Decimal>()
            .normalized();
    }
};

} // namespace

TEST_F(Totais, HeaderFromTheStoredItemsKeepsASurchargeStoredElsewhere)
{
    produto(1, "10.00");
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET ACRESCIMO = 0 WHERE CODIGO = :C"), {{QStringLiteral("C"), venda->Venda}});
    venda->AtualizarTotais(venda->Venda);
    EXPECT_EQ(cab("SUBTOTAL"), D("0"));
    EXPECT_EQ(cab("PERCENTUAL"), D("0"));
    EXPECT_EQ(cab("TOTAL"), D("0"));

    item(1, "10.00", "1.50");
    item(1, "5.00", "0");
    venda->AtualizarTotais(venda->Venda);
    EXPECT_EQ(cab("SUBTOTAL"), D("15"));
    EXPECT_EQ(cab("DESCONTO"), D("1.5"));
    EXPECT_EQ(cab("PERCENTUAL"), D("10"));
    EXPECT_EQ(cab("TOTAL"), D("13.5"));

    // The closing form on another connection stores a surcharge; the next recomputation keeps it.
    auto outro = banco->conectar();
    {
        db::Query q(*outro);
        q.exec(QStringLiteral("UPDATE VENDAS_MASTER SET ACRESCIMO = 2 WHERE CODIGO = :C"), {{QStringLiteral("C"), venda->Venda}});
        outro->commit();
    }
    item(1, "1.00", "0");
    venda->AtualizarTotais(venda->Venda);
    EXPECT_EQ(cab("ACRESCIMO"), D("2"));
    EXPECT_EQ(cab("SUBTOTAL"), D("16"));
    EXPECT_EQ(cab("TOTAL"), D("16.5"));
    EXPECT_EQ(cab("PERCENTUAL"), D("9.38")) << "1.50 of 16.00, rounded to cents";
}

TEST_F(Totais, DiscountLimitAndAZeroReferencePrice)
{
    produto(1, "100.00", "100", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("DESCONTO"), V("10")}});
    produto(2, "0.00", "100", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("DESCONTO"), V("10")}});
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
    EXPECT_TRUE(venda->ValidarItem(D("1"), D("90.00")));
    EXPECT_FALSE(venda->ValidarItem(D("1"), D("89.00")));
    // A reference price of 0 gives no percentage: the check is skipped instead of dividing by zero.
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(2));
    EXPECT_TRUE(venda->ValidarItem(D("1"), D("0")));
    EXPECT_TRUE(venda->ValidarItem(D("1"), D("5.00")));
    // While the closing form holds the sale nothing passes.
    dados->tela = QStringLiteral("FPG");
    EXPECT_FALSE(venda->ValidarItem(D("1"), D("5.00")));
    dados->tela = QStringLiteral("VUK");
    EXPECT_TRUE(venda->ValidarItem(D("1"), D("5.00")));
}

TEST_F(Totais, AKitPostedTwiceKeepsOneSetOfComponents)
{
    produto(1, "9.00", "10", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("COMPOSICAO"), QStringLiteral("S")}});
    produto(2, "1.00", "100");
    produto(3, "1.00", "100");
    inserirMinimo(c(), QStringLiteral("PRODUTO_COMPOSICAO"), {{QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("ID_PRODUTO"), 2}, {QStringLiteral("QUANTIDADE"), V("2")}});
    inserirMinimo(c(), QStringLiteral("PRODUTO_COMPOSICAO"), {{QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("ID_PRODUTO"), 3}, {QStringLiteral("QUANTIDADE"), V("1")}});
    const int outroItem = item(2, "1.00", "0");
    inserirMinimo(c(), QStringLiteral("VENDAS_COMPOSICAO"),
                  {{QStringLiteral("CODIGO"), 900}, {QStringLiteral("FK_VENDA_DETALHE"), outroItem}, {QStringLiteral("ID_PRODUTO"), 3},
                   {QStringLiteral("QTD"), V("1")}, {QStringLiteral("QTD_DEVOLVIDA"), V("0")}});
    const int kit = item(1, "9.00", "0");
    venda->GravarComposicaoDoItem(1, kit, D("1"));
    c().commit();
    venda->GravarComposicaoDoItem(1, kit, D("3"));
    c().commit();
    const QString onde = QStringLiteral("FK_VENDA_DETALHE = %1").arg(kit);
    EXPECT_EQ(contar(QStringLiteral("VENDAS_COMPOSICAO"), onde), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT SUM(QTD) FROM VENDAS_COMPOSICAO WHERE ") + onde).value<Decimal>().normalized(), D("9"))
        << "the rows follow the item's last quantity (3 x 2 + 3 x 1)";
    EXPECT_EQ(contar(QStringLiteral("VENDAS_COMPOSICAO"), QStringLiteral("FK_VENDA_DETALHE = %1").arg(outroItem)), 1)
        << "another item's rows are untouched";
}

// Each entry writes the header from the sums it knows; after every entry, whatever came in
// between (another writer of the header, a failed entry, a line changed with its header), the
// header holds what the lines give: the subtotal, discount and total summed from them (with the
// header's surcharge), and the percentage of the discount.
TEST_F(Totais, EntriesKeepTheHeaderEqualToItsLines)
{
    produto(1, "3.33");
    produto(2, "0.10");
    produto(3, "7.00");
    auto conferir = [&](const char *passo) -> Decimal {
        const QVariantHash v{{QStringLiteral("V"), venda->Venda}};
        db::Query q(c());
        q.exec(QStringLiteral("SELECT M.SUBTOTAL - S.SUBTOTAL, M.DESCONTO - S.DESCONTO, M.TOTAL - COALESCE(M.ACRESCIMO, 0) - S.TOTAL, "
                              "M.PERCENTUAL - IIF(S.SUBTOTAL > 0, CAST(S.DESCONTO * 100 / S.SUBTOTAL AS NUMERIC(18,2)), 0), S.SUBTOTAL "
                              "FROM VENDAS_MASTER M CROSS JOIN (SELECT COALESCE(SUM(VALOR_ITEM), 0) SUBTOTAL, "
                              "COALESCE(SUM(VDESCONTO), 0) DESCONTO, COALESCE(SUM(TOTAL), 0) TOTAL FROM VENDAS_DETALHE "
                              "WHERE FKVENDA = :V) S WHERE M.CODIGO = :V"),
               v);
        if (!q.next()) {
            ADD_FAILURE() << passo << ": no header";
            return Decimal();
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(q.field(i).asDecimal().normalized(), D("0")) << passo << ", column " << i;
        const Decimal subtotal = q.field(4).asDecimal();
        q.close();
        c().commit();
        return subtotal;
    };
    auto entrar = [&](int produto, const char *preco, const char *qtd) {
        ASSERT_TRUE(venda->CarregarProdutoPorCodigo(produto));
        ASSERT_TRUE(venda->InsereItem(QStringLiteral("P"), QString(), D(preco), D(qtd), D(preco) * D(qtd)));
    };
    entrar(1, "3.33", "1.5");
    conferir("first line");
    entrar(1, "3.33", "1.5"); // merged into its line
    entrar(2, "0.10", "0.335");
    entrar(1, "3.33", "0.001");
    EXPECT_EQ(conferir("lines and merges"), D("10.03"));
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE")), 2);

    // Another till adds a line with its header, and writes a surcharge to the header; the next
    // entry takes the sums from the lines again, the surcharge kept.
    auto outro = banco->conectar();
    inserirMinimo(*outro, QStringLiteral("VENDAS_DETALHE"),
                  {{QStringLiteral("CODIGO"), 900}, {QStringLiteral("FKVENDA"), venda->Venda}, {QStringLiteral("ITEM"), 9},
                   {QStringLiteral("ID_PRODUTO"), 2}, {QStringLiteral("QTD"), V("1")}, {QStringLiteral("PRECO"), V("4.00")},
                   {QStringLiteral("VALOR_ITEM"), V("4.00")}, {QStringLiteral("VDESCONTO"), V("0")}, {QStringLiteral("TOTAL"), V("4.00")}});
    outro->execute(QStringLiteral("UPDATE VENDAS_MASTER SET ACRESCIMO = 2, SUBTOTAL = SUBTOTAL + 4, TOTAL = SUBTOTAL + 6 WHERE CODIGO = :C"),
                   {{QStringLiteral("C"), venda->Venda}});
    outro->commit();
    entrar(3, "7.00", "1");
    conferir("after another writer");
    EXPECT_EQ(cab("TOTAL"), D("23.03"));

    // A line discounted with its header recomputed; then an entry that fails after its line went
    // in (rolled back whole), and entries after it.
    sql(QStringLiteral("UPDATE VENDAS_DETALHE SET VDESCONTO = 0.50, TOTAL = VALOR_ITEM - 0.50 WHERE ID_PRODUTO = 3"));
    venda->AtualizarTotais(venda->Venda);
    entrar(2, "0.10", "3");
    venda->AntesDeMoverEstoque = [](db::Transaction &) { throw db::Error(db::ErrorKind::Other, QStringLiteral("falha")); };
    produto(4, "1.00");
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(4));
    EXPECT_THROW(venda->InsereItem(QStringLiteral("P"), QString(), D("1.00"), D("1"), D("1.00")), vuk::TErroVuk);
    venda->AntesDeMoverEstoque = nullptr;
    conferir("after a failed entry");
    entrar(3, "7.00", "2"); // a line of its own: the other has a discount
    entrar(2, "0.10", "1");
    EXPECT_EQ(conferir("after a line discount and a failed entry"), D("35.43"));
    EXPECT_EQ(cab("DESCONTO"), D("0.5"));
    EXPECT_EQ(cab("PERCENTUAL"), D("1.41")) << "0.50 of 35.43";
    EXPECT_EQ(cab("TOTAL"), D("36.93"));
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(ITEM, ',') FROM (SELECT ITEM FROM VENDAS_DETALHE WHERE FKVENDA = %1 ORDER BY ITEM)")
                        .arg(venda->Venda))
                  .toString(),
              QStringLiteral("1,2,9,10,11"))
        << "each new line numbered after the sale's largest, the other till's too";
}

// A wholesale product reaching its quantity reprices its lines after the entry, without their
// header: the next entry sums the lines again.
TEST_F(Totais, AnEntryAfterAWholesaleRepriceSumsTheLines)
{
    produto(1, "10.00", "100", QStringLiteral("UN"), QString(), QString(),
            {{QStringLiteral("QTD_ATACADO"), V("3")}, {QStringLiteral("PRECO_ATACADO"), V("8.00")}});
    produto(2, "1.00");
    for (const char *qtd : {"1", "1", "1"}) {
        ASSERT_TRUE(venda->CarregarProdutoPorCodigo(1));
        ASSERT_TRUE(venda->InsereItem(QStringLiteral("P"), QString(), D("10.00"), D(qtd), D("10.00")));
    }
    ASSERT_EQ(valor(QStringLiteral("SELECT SUM(VALOR_ITEM) FROM VENDAS_DETALHE WHERE FKVENDA = %1").arg(venda->Venda))
                  .value<Decimal>()
                  .normalized(),
              D("24"))
        << "three at the wholesale price";
    ASSERT_TRUE(venda->CarregarProdutoPorCodigo(2));
    ASSERT_TRUE(venda->InsereItem(QStringLiteral("P"), QString(), D("1.00"), D("1"), D("1.00")));
    EXPECT_EQ(cab("SUBTOTAL"), D("25"));
    EXPECT_EQ(cab("TOTAL"), D("25"));
}
