// Visual settings through the database: home cards, side-menu flags and favourites.
#include "Fixtures.h"

#include "ui/shell/ConfigVisual.h"

#include <gtest/gtest.h>

namespace {

// ConfigCards() is one object for the whole process and answers from what it last read. A card
// without a row is on, and both the ID and the flag are compared without regard to case. Rows
// written by plain SQL show up only after Recarregar, whereas Definir changes the cached answer
// and the table together.
TEST(ConfigCards, SemLinhasTodosAparecemENMinusculoDesliga) {
    BancoDoShell b(QStringLiteral("cards"));
    // The cached choices outlive each test's database, so anything read by an earlier test has to
    // be dropped first.
    ConfigCards().Recarregar();
    ASSERT_EQ(TConfigCards::Catalogo().size(), 12u);
    for (const auto &c : TConfigCards::Catalogo()) EXPECT_TRUE(ConfigCards().Habilitado(c.Id)) << c.Id.toStdString();
    b.conexao->execute(QStringLiteral("insert into PAINEL_CARD_CONFIG (FK_EMPRESA, ID, ATIVO) values (1, 'NFE', 'n')"));
    b.conexao->execute(QStringLiteral("insert into PAINEL_CARD_CONFIG (FK_EMPRESA, ID, ATIVO) values (2, 'OS', 'N')"));
    b.conexao->commit();
    EXPECT_TRUE(ConfigCards().Habilitado(QStringLiteral("nfe"))); // read once per process
    ConfigCards().Recarregar();
    EXPECT_FALSE(ConfigCards().Habilitado(QStringLiteral("nfe")));
    EXPECT_TRUE(ConfigCards().Habilitado(QStringLiteral("OS"))); // another company
    // round trip
    ConfigCards().Definir(QStringLiteral("vendas"), false);
    ConfigCards().Definir(QStringLiteral("NFE"), true);
    EXPECT_FALSE(ConfigCards().Habilitado(QStringLiteral("VENDAS")));
    // The check before this could be met by the cache alone; reading again proves that Definir
    // reached the table.
    ConfigCards().Recarregar();
    EXPECT_FALSE(ConfigCards().Habilitado(QStringLiteral("VENDAS")));
    EXPECT_TRUE(ConfigCards().Habilitado(QStringLiteral("NFE")));
    // Two, not three: Definir for NFE changed the row inserted earlier, and only VENDAS needed a
    // new one.
    EXPECT_EQ(b.conexao->scalar(QStringLiteral("select count(*) from PAINEL_CARD_CONFIG where FK_EMPRESA = 1")).toInt(), 2);
}

// A failed read leaves the cards on instead of emptying the home screen, but a failed write
// throws. Recarregar is needed here too, or the answer could come from rows cached by the previous
// test.
TEST(ConfigCards, FalhaNaLeituraDeixaTodosLigados) {
    ContextoShell = TContextoShell();
    ConfigCards().Recarregar();
    EXPECT_TRUE(ConfigCards().Habilitado(QStringLiteral("OS")));
    EXPECT_THROW(ConfigCards().Definir(QStringLiteral("OS"), false), db::Error);
}

// The flags live in the EMPRESA row, which the fixture inserts without them, so they start as
// null. Null means off for Ligado, Recolhido and AutoRecolher, and on for Atalhos and Pastilhas.
// Each setter then stores the opposite of that default.
TEST(ConfigMenuLateral, NulosLeemOPadraoEGravacaoVolta) {
    BancoDoShell b(QStringLiteral("menu_lateral"));
    EXPECT_FALSE(TConfigMenuLateral::Ligado());
    EXPECT_FALSE(TConfigMenuLateral::Recolhido());
    EXPECT_FALSE(TConfigMenuLateral::AutoRecolher());
    EXPECT_TRUE(TConfigMenuLateral::Atalhos());
    EXPECT_TRUE(TConfigMenuLateral::Pastilhas());
    TConfigMenuLateral::DefinirLigado(true);
    TConfigMenuLateral::DefinirAtalhos(false);
    TConfigMenuLateral::DefinirPastilhas(false);
    TConfigMenuLateral::DefinirAutoRecolher(true);
    TConfigMenuLateral::DefinirRecolhido(true);
    EXPECT_TRUE(TConfigMenuLateral::Ligado());
    EXPECT_FALSE(TConfigMenuLateral::Atalhos());
    EXPECT_FALSE(TConfigMenuLateral::Pastilhas());
    EXPECT_TRUE(TConfigMenuLateral::AutoRecolher());
    EXPECT_TRUE(TConfigMenuLateral::Recolhido());
    b.conexao->execute(QStringLiteral("update EMPRESA set MENU_LATERAL = 's'"));
    b.conexao->commit();
    EXPECT_TRUE(TConfigMenuLateral::Ligado());
    // without an open company: defaults, and writes are skipped
    b.empresa = 0;
    EXPECT_FALSE(TConfigMenuLateral::Ligado());
    EXPECT_TRUE(TConfigMenuLateral::Atalhos());
    // Writes the opposite of the false stored for company 1, so a write that slipped through would
    // show once the company is back.
    TConfigMenuLateral::DefinirAtalhos(true);
    // The context callback reads this member at call time, so assigning it is enough to switch
    // company.
    b.empresa = 1;
    EXPECT_FALSE(TConfigMenuLateral::Atalhos());
}

// Pinning again moves a name to the end instead of repeating it: Produtos, Vendas, then Produtos
// once more gives Vendas, Produtos. Names are trimmed first, otherwise the padded one would count
// as a different entry.
TEST(MenuFavorito, FixarDuasVezesDeixaUmaLinhaNoFim) {
    BancoDoShell b(QStringLiteral("favoritos"));
    EXPECT_TRUE(TMenuFavorito::Lista().isEmpty());
    TMenuFavorito::Definir(QStringLiteral(" MnProdutos "), true);
    TMenuFavorito::Definir(QStringLiteral("MnVendas"), true);
    TMenuFavorito::Definir(QStringLiteral("MnProdutos"), true);
    EXPECT_EQ(TMenuFavorito::Lista(), (QStringList{QStringLiteral("MnVendas"), QStringLiteral("MnProdutos")}));
    TMenuFavorito::Definir(QStringLiteral("MnNada"), false); // not pinned: nothing changes
    TMenuFavorito::Definir(QStringLiteral("MnVendas"), false);
    EXPECT_EQ(TMenuFavorito::Lista(), QStringList{QStringLiteral("MnProdutos")});
    b.usuario = 8; // favourites belong to one user
    EXPECT_TRUE(TMenuFavorito::Lista().isEmpty());
    b.usuario = 0;
    TMenuFavorito::Definir(QStringLiteral("MnVendas"), true); // no user: nothing
    b.usuario = 7;
    EXPECT_EQ(TMenuFavorito::Lista().size(), 1);
}

} // namespace
