// The variant picker's rules: columns, title, subtitle, stock pills and the window's height.
#include "checkout/GradeVuk.h"

#include <gtest/gtest.h>

using namespace vuk;
using db::Decimal;

namespace {
// Builds a variation with a fixed product code, which is where "Cód. 77" in the subtitles comes
// from. A qtd of nullopt means no stock figure at all, which is different from a stock of zero.
TVariacaoVuk v(const char *nome, const char *tam, const char *cor, std::optional<Decimal> qtd, const char *produtoNome = "CAMISETA")
{
    TVariacaoVuk r;
    r.Codigo = 1;
    r.Produto = 77;
    r.Descricao = QString::fromUtf8(nome);
    r.Tamanho = QString::fromUtf8(tam);
    r.Cor = QString::fromUtf8(cor);
    r.Qtd = qtd;
    r.ProdutoNome = QString::fromUtf8(produtoNome);
    return r;
}
// Counts 8 per character instead of measuring a font, so the results are the same on every
// machine.
int largura(const QString &t) { return int(t.size()) * 8; }
} // namespace

TEST(GradeVuk, EmptyListExplainsAndKeepsTheMinimumHeight)
{
    const auto a = ApresentarVariacoes({}, 32, 1000, largura);
    EXPECT_EQ(a.Subtitulo, QStringLiteral("nenhuma variação cadastrada para este produto"));
    EXPECT_FALSE(a.ListaVisivel);
    EXPECT_TRUE(a.Vazio.startsWith(QStringLiteral("Este produto está marcado para venda por grade")));
    // An empty list still reserves three rows of 34: 32 + 90 + 102 + 92 = 316.
    EXPECT_EQ(a.Altura, 32 + 90 + 3 * 34 + 92);
    EXPECT_EQ(a.Titulo, QStringLiteral("Grade do produto"));
}

TEST(GradeVuk, ColumnsTitleSubtitleAndStock)
{
    // Sizes only, the same name in different case: no name column, size is the flexible one,
    // and the common name titles a product without a name.
    const auto a = ApresentarVariacoes({v("Básica", "P", "", Decimal(0, 0), ""), v("BÁSICA", "M", "", Decimal(25, 1), "")}, 32, 1000,
                                       largura);
    // "Básica" and "BÁSICA" count as one name, so a name column would tell the rows apart in
    // nothing.
    EXPECT_FALSE(a.ColunaNome);
    EXPECT_TRUE(a.ColunaTamanho);
    EXPECT_FALSE(a.ColunaCor);
    EXPECT_EQ(a.Flexiveis, QStringLiteral("TAMANHO=1"));
    EXPECT_EQ(a.Titulo, QStringLiteral("Básica"));
    EXPECT_EQ(a.Subtitulo, QStringLiteral("Cód. 77  ·  2 variações  ·  1 esgotada"));
    EXPECT_EQ(a.Esgotadas, 1);

    // No variation here has a stock figure, so the stock column goes away. The names differ, which
    // brings the name column back.
    const auto b = ApresentarVariacoes({v("Lisa", "P", "Azul", std::nullopt), v("Listrada", "", "Verde", std::nullopt)}, 32, 1000, largura);
    EXPECT_TRUE(b.ColunaNome);
    EXPECT_FALSE(b.ColunaEstoque);
    EXPECT_EQ(b.Flexiveis, QStringLiteral("DESCRICAO=2;COR=2"));
    EXPECT_EQ(b.Titulo, QStringLiteral("CAMISETA"));

    const auto c = ApresentarVariacoes({v("", "", "", Decimal(1, 0))}, 32, 1000, largura);
    EXPECT_TRUE(c.ColunaNome) << "nothing else identifies the row";
    EXPECT_EQ(c.Subtitulo, QStringLiteral("Cód. 77  ·  1 variação  ·  sem nome, tamanho ou cor cadastrados"));

    EXPECT_EQ(TextoDoEstoque(Decimal(0, 0)), QStringLiteral("Esgotado"));
    // Decimal takes the digits and the number of decimal places, so (25, 1) is 2.5, shown with a
    // decimal comma.
    EXPECT_EQ(TextoDoEstoque(Decimal(25, 1)), QStringLiteral("2,5"));
    EXPECT_EQ(TextoDoEstoque(Decimal(1234, 0)), QStringLiteral("1.234"));
    EXPECT_EQ(CorDoEstoque(Decimal(0, 0)), QColor(0xDC, 0x35, 0x45));
    // 3 and 4 stand on the two sides of the limit where the low-stock colour gives way to the
    // normal one.
    EXPECT_EQ(CorDoEstoque(Decimal(3, 0)), QColor(0xB9, 0x89, 0x00));
    EXPECT_EQ(CorDoEstoque(Decimal(4, 0)), QColor(0x19, 0x87, 0x54));
}

TEST(GradeVuk, HeightCappedByTheWorkAreaAndAt690)
{
    QVector<TVariacaoVuk> vinte;
    for (int i = 0; i < 20; ++i)
        vinte << v("", "P", "", Decimal(5, 0));
    // Twenty rows would need 32 + 90 + 680 + 92 = 894. A work area of 768 leaves the cap at 690,
    // one of 600 lowers it to 560, and 0 sets no limit of its own.
    EXPECT_EQ(ApresentarVariacoes(vinte, 32, 768, largura).Altura, 690);
    EXPECT_EQ(ApresentarVariacoes(vinte, 32, 600, largura).Altura, 560);
    EXPECT_EQ(ApresentarVariacoes(vinte, 32, 0, largura).Altura, 690);
    // With a first argument of 10 the top part would be 10 + 90 = 100, but it does not go below
    // 116, giving 116 + 136 + 92 = 344.
    EXPECT_EQ(ApresentarVariacoes(vinte.mid(0, 4), 10, 1000, largura).Altura, 116 + 4 * 34 + 92);
}

TEST(GradeVuk, PricePreviewWhileMovingThroughThePicker)
{
    // The total is price times quantity: 49.90 by 2 gives 99,80, and 10.00 by "2,5" gives 25,00,
    // with the comma read as the decimal mark.
    struct Caso {
        std::optional<Decimal> preco;
        const char *qtd, *preco_txt, *total;
    } casos[] = {
        {Decimal(4990, 2), "2", "49,90", "99,80"},
        {Decimal(123456, 2), "1", "1.234,56", "1.234,56"},
        {Decimal(1000, 2), "abc", "10,00", "10,00"},   // unreadable quantity counts as 1
        {Decimal(1000, 2), "2,5", "10,00", "25,00"},
        {std::nullopt, "3", "0,00", "0,00"},           // no price
    };
    for (const Caso &c : casos) {
        const auto p = PrevisaoPrecoGrade(c.preco, QString::fromUtf8(c.qtd));
        EXPECT_EQ(p.Preco, QString::fromUtf8(c.preco_txt)) << c.qtd;
        EXPECT_EQ(p.Total, QString::fromUtf8(c.total)) << c.qtd;
    }
}
