// One unit more or less on an item of the sale: the discount kept per unit, the stock of the
// unit, the items that never step, the NFC-e guard, the closing form and the wholesale band.
#include "checkout/PassoUnidadeVuk.h"
#include "core/data/Dados.h"
#include "tests/checkout/Apoio.h"

#include <gtest/gtest.h>

using db::Decimal;
using namespace vuk_teste;

namespace {

// The tests share one fixed product, 10, and one fixed item, 500. A test that runs several cases
// has to rebuild the fixture between them, or the second insertion would repeat the same codes.
class PassoUnidade : public BaseVuk {
protected:
    // Product 10 at 25,00 with 100 in stock, and one item of it in an open sale.
    int item(const char *qtd, const char *desconto = "0", const QVariantHash &itemExtra = {}, const QVariantHash &produtoExtra = {},
             const char *preco = "25.00")
    {
        produto(10, "25.00", "100", QStringLiteral("UN"), QString(), QString(), produtoExtra);
        tillAberto();
        // Must come before the item is assembled, because venda->Venda supplies its FKVENDA.
        venda->VendaExiste();
        // For 2 units at 25.00 the gross value is 50.00, and with a discount of 1.00 the TOTAL
        // stored below is 49.00.
        const Decimal valor = (D(qtd) * D(preco)).rounded(2);
        QVariantHash v{{QStringLiteral("CODIGO"), 500},           {QStringLiteral("FKVENDA"), venda->Venda},
                       {QStringLiteral("ITEM"), 1},               {QStringLiteral("ID_PRODUTO"), 10},
                       {QStringLiteral("QTD"), V(qtd)},           {QStringLiteral("PRECO"), V(preco)},
                       {QStringLiteral("UNIDADE"), QStringLiteral("UN")},
                       {QStringLiteral("VALOR_ITEM"), QVariant::fromValue(valor)},
                       {QStringLiteral("VDESCONTO"), V(desconto)}, {QStringLiteral("ACRESCIMO"), V("0")},
                       {QStringLiteral("SITUACAO"), QStringLiteral("X")},
                       {QStringLiteral("TOTAL"), QVariant::fromValue(valor - D(desconto))}};
        // Applied last so that a case can replace a default, such as ACRESCIMO 0 by 0.50.
        // VALOR_ITEM and TOTAL are not calculated again from these extras.
        for (auto it = itemExtra.constBegin(); it != itemExtra.constEnd(); ++it)
            v.insert(it.key(), it.value());
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"), v);
        c().commit();
        // The item was inserted directly into the table, so the sale's header has to be brought up
        // to date before a step is tested.
        venda->AtualizarTotais(venda->Venda);
        return 500;
    }
    // "QTD/VALOR_ITEM/VDESCONTO/TOTAL/PRECO" of the item.
    QString gravado()
    {
        return valor(QStringLiteral("SELECT QTD || '/' || VALOR_ITEM || '/' || VDESCONTO || '/' || TOTAL || '/' || PRECO "
                                    "FROM VENDAS_DETALHE WHERE CODIGO = 500"))
            .toString();
    }
    // Read from the database and not from the sale object, so it shows what the step really stored
    // in the header.
    QString totalVenda()
    {
        return valor(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), venda->Venda}}).toString();
    }
};

TEST_F(PassoUnidade, MaisEMenosGuardamODescontoPorUnidadeEOEstoque)
{
    // The discount follows the quantity in proportion: 1.00 on 2 units is 0.50 each, so 3 units
    // carry 1.50 and 1 unit carries 0.50. With 1.00 on 3 units, 2 units carry 0.666..., stored as
    // 0.67, and the total is 50.00 - 0.67 = 49.33. Rounding the unit's share first would give 0.66
    // instead.
    const struct {
        const char *qtd, *desconto;
        bool mais;
        const char *esperado;   // QTD/VALOR_ITEM/VDESCONTO/TOTAL/PRECO
        const char *saldo;      // the product's QTD_ATUAL after the step
        bool pendente = false;  // a line whose stock waits for the sale's conclusion
    } casos[] = {
        {"2", "1.00", true, "3.000/75.00/1.50/73.50/25.00", "99.000"},
        {"2", "1.00", false, "1.000/25.00/0.50/24.50/25.00", "101.000"},
        {"3", "1.00", false, "2.000/50.00/0.67/49.33/25.00", "101.000"},
        {"2", "0", true, "3.000/75.00/0.00/75.00/25.00", "99.000"},
        // its unit goes with the line to the conclusion, and a unit taken off gives nothing back
        {"2", "1.00", true, "3.000/75.00/1.50/73.50/25.00", "100.000", true},
        {"2", "1.00", false, "1.000/25.00/0.50/24.50/25.00", "100.000", true},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(std::string(k.qtd) + (k.mais ? " +" : " -") + (k.pendente ? " pendente" : ""));
        // Each case needs a fresh database state, since item() inserts the same codes and the
        // balance must start again from 100.
        TearDown();
        SetUp();
        const int codigo = item(k.qtd, k.desconto, k.pendente ? QVariantHash{{QStringLiteral("ESTOQUE_PENDENTE"), QStringLiteral("S")}} : QVariantHash{});
        vuk::TPassoUnidadeVuk p(*dados, *venda, *estoque);
        const auto i = p.LerItem(codigo);
        ASSERT_TRUE(vuk::TPassoUnidadeVuk::ItemAceitaPassoUnidade(i));
        EXPECT_TRUE(k.mais ? p.MaisUmaUnidade(i) : p.MenosUmaUnidade(i));
        EXPECT_EQ(gravado(), QString::fromLatin1(k.esperado));
        EXPECT_EQ(valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 10")).value<Decimal>(), D(k.saldo));
        // The step must leave the pending mark as it found it: 'S' stays 'S', and a line without
        // the mark does not gain one.
        EXPECT_EQ(valor(QStringLiteral("SELECT COALESCE(ESTOQUE_PENDENTE, '-') FROM VENDAS_DETALHE WHERE CODIGO = 500")).toString(),
                  QLatin1String(k.pendente ? "S" : "-"));
        // The sale's total follows the item.
        EXPECT_EQ(totalVenda(), QString::fromLatin1(k.esperado).section(QLatin1Char('/'), 3, 3));
    }
}

TEST_F(PassoUnidade, UmaUnidadeSoSaiPelaExclusao)
{
    const int codigo = item("1");
    vuk::TPassoUnidadeVuk p(*dados, *venda, *estoque);
    const auto i = p.LerItem(codigo);
    // The item still accepts steps because one more unit is possible. Only the step down is
    // refused, so a quantity of zero is never written, and the stock stays at 100.
    EXPECT_TRUE(vuk::TPassoUnidadeVuk::ItemAceitaPassoUnidade(i));
    EXPECT_FALSE(p.MenosUmaUnidade(i));
    EXPECT_EQ(gravado(), QStringLiteral("1.000/25.00/0.00/25.00/25.00"));
    EXPECT_EQ(saldo(10), D("100"));
}

TEST_F(PassoUnidade, ItensQueNaoMudamPorUnidade)
{
    // Each case changes one aspect of an item that would otherwise be accepted. A product with
    // COMPOSICAO 'S' is refused unless FABRICADO is also 'S', and a scale prefix made only of
    // spaces counts as no prefix.
    const struct {
        const char *nome;
        QVariantHash item, produto;
        const char *preco;
        bool aceita;
    } casos[] = {
        {"simples", {}, {}, "25.00", true},
        {"grade", {{QStringLiteral("FK_GRADE"), 7}}, {}, "25.00", false},
        {"lote", {{QStringLiteral("FK_LOTE"), 3}}, {}, "25.00", false},
        {"serial", {{QStringLiteral("ID_SERIAL"), 4}}, {}, "25.00", false},
        {"acrescimo", {{QStringLiteral("ACRESCIMO"), V("0.50")}}, {}, "25.00", false},
        {"preco zero", {}, {}, "0.00", false},
        {"kit montado na venda", {}, {{QStringLiteral("COMPOSICAO"), QStringLiteral("S")}}, "25.00", false},
        {"kit fabricado", {}, {{QStringLiteral("COMPOSICAO"), QStringLiteral("S")}, {QStringLiteral("FABRICADO"), QStringLiteral("S")}}, "25.00", true},
        {"etiqueta de balanca", {}, {{QStringLiteral("PREFIXO_BALANCA"), QStringLiteral("2001")}}, "25.00", false},
        {"prefixo em branco", {}, {{QStringLiteral("PREFIXO_BALANCA"), QStringLiteral("   ")}}, "25.00", true},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nome);
        TearDown();
        SetUp();
        const int codigo = item("2", "0", k.item, k.produto, k.preco);
        vuk::TPassoUnidadeVuk p(*dados, *venda, *estoque);
        const auto i = p.LerItem(codigo);
        EXPECT_EQ(vuk::TPassoUnidadeVuk::ItemAceitaPassoUnidade(i), k.aceita);
        // The steps are called even though the item was refused, which proves that they check the
        // rule themselves and do not rely on the caller having asked first.
        if (!k.aceita) {
            const QString antes = gravado();
            EXPECT_FALSE(p.MaisUmaUnidade(i));
            EXPECT_FALSE(p.MenosUmaUnidade(i));
            EXPECT_EQ(gravado(), antes);
            EXPECT_EQ(saldo(10), D("100"));
        }
    }
    vuk::TPassoUnidadeVuk p(*dados, *venda, *estoque);
    // A code that does not exist raises no error in LerItem; it gives an item that refuses the
    // step.
    EXPECT_FALSE(vuk::TPassoUnidadeVuk::ItemAceitaPassoUnidade(p.LerItem(999)));
}

TEST_F(PassoUnidade, NFCeEmitidaNaoDeixaMudar)
{
    const int codigo = item("2", "1.00");
    vuk::TPassoUnidadeVuk p(*dados, *venda, *estoque);
    // A pending or offline NFC-e may still be redone: the step goes on.
    inserirMinimo(c(), QStringLiteral("NFCE_MASTER"),
                  {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NUMERO"), 40}, {QStringLiteral("FK_VENDA"), venda->Venda},
                   {QStringLiteral("SITUACAO"), QStringLiteral("G")}});
    c().commit();
    EXPECT_TRUE(p.MaisUmaUnidade(p.LerItem(codigo)));
    EXPECT_TRUE(dialogos->textos.isEmpty());
    // From here the note's situation blocks both directions, where 'G' above let the step through
    // without any message.
    sql(QStringLiteral("UPDATE NFCE_MASTER SET SITUACAO = 'T'"));
    const QString antes = gravado();
    const auto i = p.LerItem(codigo);
    EXPECT_FALSE(p.MaisUmaUnidade(i));
    EXPECT_FALSE(p.MenosUmaUnidade(i));
    EXPECT_EQ(gravado(), antes);
    // The balance is 99 and not 100 because of the one step allowed while the note was still 'G'.
    // The two refused steps moved nothing.
    EXPECT_EQ(saldo(10), D("99"));
    // One message for each refused step; the ASSERT stops the test before ultimo() is read from a
    // list of another size.
    ASSERT_EQ(dialogos->textos.size(), 2);
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Atenção|Já existe uma NFC-e gerada para esta venda: a quantidade não pode mudar."));
}

TEST_F(PassoUnidade, SobOFechamentoNaoMexeNoEstoque)
{
    const int codigo = item("3");
    dados->tela = QStringLiteral("FPG");
    vuk::TPassoUnidadeVuk p(*dados, *venda, *estoque);
    // The item is read again for each step, because the object from LerItem holds the quantity of
    // the moment it was read.
    EXPECT_TRUE(p.MenosUmaUnidade(p.LerItem(codigo)));
    EXPECT_EQ(gravado(), QStringLiteral("2.000/50.00/0.00/50.00/25.00"));
    EXPECT_TRUE(p.MaisUmaUnidade(p.LerItem(codigo)));
    EXPECT_EQ(gravado(), QStringLiteral("3.000/75.00/0.00/75.00/25.00"));
    EXPECT_EQ(saldo(10), D("100"));
    EXPECT_TRUE(venda->TelaAtual.isEmpty());
}

TEST_F(PassoUnidade, FalhaAoGravarDeixaItemEEstoque)
{
    const int codigo = item("3", "1.00");
    vuk::TPassoUnidadeVuk p(*dados, *venda, *estoque);
    // The hook throws in the middle of the step, before the stock moves. Item and balance must
    // both keep their earlier values, so the whole step has to be undone together, and the
    // exception must reach the caller.
    p.AntesDeMoverEstoque = [](db::Transaction &) { throw std::runtime_error("queda"); };
    EXPECT_THROW(p.MenosUmaUnidade(p.LerItem(codigo)), std::runtime_error);
    EXPECT_EQ(gravado(), QStringLiteral("3.000/75.00/1.00/74.00/25.00"));
    EXPECT_EQ(saldo(10), D("100"));
}

TEST_F(PassoUnidade, FaixaDeAtacadoReconferida)
{
    // From 3 units the product costs 20,00.
    const int codigo = item("2", "0", {}, {{QStringLiteral("QTD_ATACADO"), V("3")}, {QStringLiteral("PRECO_ATACADO"), V("20.00")}});
    vuk::TPassoUnidadeVuk p(*dados, *venda, *estoque);
    EXPECT_TRUE(p.ProdutoTemAtacado(10));
    EXPECT_FALSE(p.ProdutoTemAtacado(0));
    // The step from 2 to 3 units reaches the wholesale quantity, so the whole line is priced
    // again: 3 x 20.00 = 60.00, not 50.00 plus one unit. The step back to 2 leaves the band and
    // restores 25.00 for each unit, giving 50.00.
    EXPECT_TRUE(p.MaisUmaUnidade(p.LerItem(codigo)));
    EXPECT_EQ(gravado(), QStringLiteral("3.000/60.00/0.00/60.00/20.00"));
    EXPECT_EQ(totalVenda(), QStringLiteral("60.00"));
    EXPECT_TRUE(p.MenosUmaUnidade(p.LerItem(codigo)));
    EXPECT_EQ(gravado(), QStringLiteral("2.000/50.00/0.00/50.00/25.00"));
    EXPECT_EQ(totalVenda(), QStringLiteral("50.00"));
}

TEST(ItemVendaVuk, TextosDaBarra)
{
    // The quantity loses its trailing zeros, so 1234.500 becomes "1.234,5" and 2.000 becomes "2",
    // while money always shows two decimals. The spaces around the unit are trimmed.
    vuk::TItemVendaVuk i;
    i.Item = 3;
    i.Qtd = D("1234.500");
    i.Unidade = QStringLiteral(" KG ");
    i.Preco = D("1.5");
    i.Total = D("1851.75");
    EXPECT_EQ(i.TextoNumero(), QStringLiteral("ITEM 3"));
    EXPECT_EQ(i.TextoConta(), QString::fromUtf8("1.234,5 KG  ×  R$ 1,50"));
    EXPECT_EQ(i.TextoTotal(), QStringLiteral("R$ 1.851,75"));
    EXPECT_EQ(vuk::FormatarQuantidadeVuk(D("2.000")), QStringLiteral("2"));
}

} // namespace
