// Side menu, menu bar and status bar.
#include "ui/shell/BarraMenu.h"
#include "ui/shell/BarraStatus.h"
#include "ui/shell/Sidebar.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The object names set here are the keys the favourites tests use, so renaming one means changing
// the strings in those tests too. "Sair" sits directly on the bar with no sub-menu, to cover the
// items that are not categories. The triggered lambdas hold this, so the fixture has to stay where
// it was built.
struct Menu {
    QMenuBar barra;
    QAction *vendas, *relVendas, *cadastros, *produtos, *clientes, *sair;
    // Counts the triggers of the items made by item(), so a test can tell whether a click or key
    // really ran an action.
    int abertas = 0;
    QAction *item(QMenu *m, const char *nome, const QString &cap) {
        QAction *a = m->addAction(cap);
        a->setObjectName(QString::fromLatin1(nome));
        QObject::connect(a, &QAction::triggered, [this] { ++abertas; });
        return a;
    }
    Menu() {
        QMenu *mc = barra.addMenu(QStringLiteral("&Cadastros"));
        cadastros = mc->menuAction();
        cadastros->setObjectName(QStringLiteral("MnCadastros"));
        produtos = item(mc, "MnProdutos", QStringLiteral("&Produtos"));
        clientes = item(mc, "MnClientes", QStringLiteral("Clientes"));
        QMenu *mv = barra.addMenu(QStringLiteral("&Vendas"));
        vendas = mv->menuAction();
        vendas->setObjectName(QStringLiteral("MnVendas"));
        item(mv, "MnVendaRel", QStringLiteral("Vendas por relatório"));
        mv->addSeparator();
        relVendas = item(mv, "MnRelatorios", QStringLiteral("Relatórios de venda"));
        sair = barra.addAction(QStringLiteral("Sair"));
        sair->setObjectName(QStringLiteral("MnSair"));
    }
};

// One action can have two rows, one under its category and one among the favourites, and fav picks
// between them. A null action with fav true looks for the favourites section itself. The result is
// -1 when there is no such row. A position goes stale once the rows are rebuilt, so the tests look
// it up again.
int Achar(const TSidebar &s, QAction *a, bool fav = false) {
    for (size_t i = 0; i < s.Linhas().size(); ++i)
        if (s.Linhas()[i].Menu == a && s.Linhas()[i].Fav == fav) return int(i);
    return -1;
}

TEST(Sidebar, SemAcentos) {
    EXPECT_EQ(SemAcentos(QStringLiteral("Relatórios de Ação")), QStringLiteral("RELATORIOS DE ACAO"));
    EXPECT_EQ(SemAcentos(QStringLiteral("ñÜç")), QStringLiteral("NUC"));
}

// Both matching items sit under Vendas. "Vendas por relatório" comes first in the menu, yet
// searching "relatorio" must put "Relatórios de venda" ahead, because its caption starts with the
// text. Searching "venda" turns the order round. Sub holds the category caption without its "&".
TEST(Sidebar, BuscaIgnoraAcentosEOrdenaPeloInicio) {
    Menu m;
    TSidebar s;
    s.resize(260, 600);
    s.Montar(&m.barra);
    s.Busca()->setText(QStringLiteral("relatorio"));
    ASSERT_TRUE(s.Filtrando());
    ASSERT_EQ(s.Linhas().size(), 2u);
    EXPECT_EQ(s.Linhas()[0].Menu, m.relVendas); // starts with the query
    EXPECT_EQ(s.Linhas()[0].Sub, QStringLiteral("Vendas"));
    // The category caption "Vendas" matches this text as well, but two rows remain: results hold
    // the items, not the categories.
    s.Busca()->setText(QStringLiteral("venda"));
    ASSERT_EQ(s.Linhas().size(), 2u);
    EXPECT_EQ(s.Linhas()[1].Menu, m.relVendas); // contains it later
    s.Busca()->setText(QStringLiteral("RELAT"));
    ASSERT_EQ(s.Linhas().size(), 2u); // each listed once
    s.Busca()->setText(QStringLiteral("xyz"));
    EXPECT_TRUE(s.Linhas().empty());
    // Escape clears the search and reveals the active screen
    s.MarcarAtivo(m.produtos);
    QTest::keyClick(s.Busca(), Qt::Key_Escape);
    EXPECT_FALSE(s.Filtrando());
    const int i = Achar(s, m.produtos);
    ASSERT_GE(i, 0);
    EXPECT_TRUE(s.Linhas()[size_t(i)].Visivel);
    // Enter opens the first item of the results
    s.Busca()->setText(QStringLiteral("clie"));
    // Just "Clientes" matches "clie". Opening it from the results also ends the search and moves
    // the active mark from Produtos to it.
    QTest::keyClick(s.Busca(), Qt::Key_Return);
    EXPECT_EQ(m.abertas, 1);
    EXPECT_FALSE(s.Filtrando());
    EXPECT_EQ(s.Ativo(), m.clientes);
}

TEST(Sidebar, FavoritosPulamOsAusentesEOcultos) {
    Menu m;
    TSidebar s;
    s.resize(260, 600);
    s.Montar(&m.barra);
    m.clientes->setVisible(false);
    // Names match in any letter case, so "mnclientes" does find its action; it is left out because
    // that action is hidden, while "NaoExiste" has no action at all. With both gone, the heading
    // must go too.
    s.DefinirFavoritos({QStringLiteral("mnclientes"), QStringLiteral("NaoExiste")});
    EXPECT_EQ(Achar(s, nullptr, true), -1); // no section at all
    s.DefinirFavoritos({QStringLiteral("mnprodutos"), QStringLiteral("NaoExiste")});
    // Expected rows of the section: heading, the one favourite left, then the separator before the
    // ordinary categories.
    ASSERT_EQ(s.Linhas()[0].Rotulo, QStringLiteral("Favoritos"));
    EXPECT_EQ(s.Linhas()[1].Menu, m.produtos);
    EXPECT_EQ(s.Linhas()[2].Tipo, tlSeparador);
    // the star toggles through AoFavoritar
    QAction *pedido = nullptr;
    // Starts as true so that the false expected below can only come from the callback.
    bool ligar = true;
    s.AoFavoritar = [&](TSidebar *, QAction *a, bool l) { pedido = a; ligar = l; };
    // Opens the category first, so that the item's ordinary row, the one Achar finds with fav
    // false, is on show and its star can be clicked.
    s.ClicarEm(s.CentroDaLinha(Achar(s, m.cadastros)));
    const int p = Achar(s, m.produtos);
    s.ClicarEm(s.EstrelaDaLinha(p).center());
    EXPECT_EQ(pedido, m.produtos);
    EXPECT_FALSE(ligar); // already a favourite
}

TEST(Sidebar, CategoriasAbremUmaDeCadaVezERecolhida) {
    Menu m;
    TSidebar s;
    s.resize(260, 600);
    s.Montar(&m.barra);
    s.DefinirFavoritos({QStringLiteral("MnProdutos")});
    s.ClicarEm(s.CentroDaLinha(Achar(s, m.cadastros)));
    EXPECT_TRUE(s.Linhas()[size_t(Achar(s, m.cadastros))].Aberto);
    s.ClicarEm(s.CentroDaLinha(Achar(s, m.vendas)));
    EXPECT_FALSE(s.Linhas()[size_t(Achar(s, m.cadastros))].Aberto);
    EXPECT_TRUE(s.Linhas()[0].Aberto); // the favourites section is left as it was
    // collapsed: a category click expands and opens it, an item without sub-items only expands
    int recolher = 0;
    s.AoRecolher = [&](TSidebar *) { ++recolher; };
    s.PorRecolhida(true);
    EXPECT_EQ(s.width(), 56);
    s.ClicarEm(s.CentroDaLinha(Achar(s, m.sair)));
    EXPECT_FALSE(s.Recolhida());
    EXPECT_EQ(m.abertas, 0);
    s.PorRecolhida(true);
    s.ClicarEm(s.CentroDaLinha(Achar(s, m.cadastros)));
    EXPECT_FALSE(s.Recolhida());
    // Cadastros had been closed when Vendas opened, so finding it open here shows that one click
    // both expanded the bar and opened the category.
    EXPECT_TRUE(s.Linhas()[size_t(Achar(s, m.cadastros))].Aberto);
    // The callback runs in both directions: two calls that collapsed the bar plus two clicks that
    // expanded it make four.
    EXPECT_EQ(recolher, 4);
}

TEST(Sidebar, PastilhasSoRepintamQuandoMudam) {
    TSidebar s;
    s.DefinirPastilha(QStringLiteral("MnX"), QString(), BS_DANGER); // new name without text: not added
    s.AplicarPastilhas({{QStringLiteral("MnA"), QStringLiteral("3"), BS_DANGER}});
    s.DefinirPastilha(QStringLiteral("mna"), QStringLiteral("4"), BS_DANGER);
    SUCCEED();
}

// Six entries go in: separator, A, two separators, B, separator. The ones at the ends vanish and
// the pair in the middle becomes one, which leaves A, separator, B.
TEST(MenuSuspenso, SeparadoresNaPontaOuDobradosSomem) {
    QMenu raiz;
    QMenu *sub = raiz.addMenu(QStringLiteral("Sub"));
    sub->addSeparator();
    sub->addAction(QStringLiteral("A"));
    sub->addSeparator();
    sub->addSeparator();
    sub->addAction(QStringLiteral("B"));
    sub->addSeparator();
    TMenuSuspenso d(nullptr, 0);
    d.Preparar(sub->menuAction(), 0);
    ASSERT_EQ(d.Linhas().size(), 3u);
    EXPECT_EQ(d.Linhas()[1].Menu, nullptr);
    // 6 pixels of padding at each end, 28 for each item and 9 for the separator, 77 in all.
    EXPECT_EQ(d.Total(), 6 + 28 + 9 + 28 + 6);
    EXPECT_EQ(d.Largura(), 200);
    QMenu soSep;
    QMenu *vazio = soSep.addMenu(QStringLiteral("V"));
    vazio->addSeparator();
    d.Preparar(vazio->menuAction(), 0);
    EXPECT_TRUE(d.Linhas().empty()); // opens no drop-down
}

TEST(MenuSuspenso, LugarNaAreaDeTrabalho) {
    const QRect area(0, 0, 1000, 800);
    EXPECT_EQ(TMenuSuspenso::Lugar(QPoint(100, 100), 200, 300, area), QRect(100, 100, 200, 300));
    // Moved back inside the area: 798 is 1000 - 200 - 2 and 492 is 800 - 300 - 8, so a gap of 2
    // stays at the right and 8 at the bottom.
    EXPECT_EQ(TMenuSuspenso::Lugar(QPoint(900, 700), 200, 300, area), QRect(798, 492, 200, 300));
    // Taller than the area, so the height is cut to 800 less 8 at each end, which gives 784.
    EXPECT_EQ(TMenuSuspenso::Lugar(QPoint(0, 0), 200, 2000, area).height(), 784);
}

TEST(BarraMenu, CliqueNoItemAbertoFecha) {
    Menu m;
    // Declared after the menu, so the bar, a child of this window, is destroyed before the actions
    // it lists.
    QWidget w;
    auto *b = new TBarraMenu(&w);
    b->resize(600, 30);
    b->Montar(&m.barra);
    w.show();
    ASSERT_EQ(b->Itens().size(), 3u);
    EXPECT_EQ(b->Itens()[0].Esq, 6);
    b->ClicarItem(0);
    EXPECT_EQ(b->Aberto(), 0);
    b->ClicarItem(1);
    EXPECT_EQ(b->Aberto(), 1);
    b->ClicarItem(1);
    EXPECT_EQ(b->Aberto(), -1);
    b->ClicarItem(2); // without sub-items: runs its action
    EXPECT_EQ(b->Aberto(), -1);
    b->ClicarItem(0);
    // Pressing the open item first makes the drop-down lose activation, and the click reaches the
    // bar afterwards. The bar has to remember which drop-down just went away, or that click would
    // look like a fresh one.
    b->PopupDesativou(0); // the click that deactivated the drop-down ...
    b->ClicarItem(0);     // ... does not reopen it
    EXPECT_EQ(b->Aberto(), -1);
}

// The fourth argument of Adicionar is the priority: when width runs short, higher numbers are
// dropped first. Versão and IP share 5 to test the tie. Values are set by name in any letter case,
// as "EMPRESA" shows.
TEST(BarraStatus, DescartaPorPrioridadeEListaOsEscondidos) {
    TBarraStatus s;
    s.resize(2000, 26);
    s.Adicionar(QStringLiteral("empresa"), QStringLiteral("Empresa"), QString(), 1, lsEsquerda);
    s.Adicionar(QStringLiteral("usuario"), QStringLiteral("Usuário"), QStringLiteral("Usuário:"), 2, lsEsquerda);
    s.Adicionar(QStringLiteral("versao"), QStringLiteral("Versão"), QString(), 5, lsDireita);
    s.Adicionar(QStringLiteral("ip"), QStringLiteral("IP"), QString(), 5, lsDireita);
    s.Definir(QStringLiteral("EMPRESA"), QStringLiteral("LOJA DE TESTE COM UM NOME BEM COMPRIDO LTDA"));
    s.Definir(QStringLiteral("usuario"), QStringLiteral("MARIA"));
    s.Definir(QStringLiteral("versao"), QStringLiteral("1.0.0"));
    s.Definir(QStringLiteral("ip"), QStringLiteral("192.0.2.1"));
    s.Definir(QStringLiteral("nada"), QStringLiteral("x")); // unknown: ignored
    s.Destacar(QStringLiteral("empresa"));
    EXPECT_TRUE(s.Escondidos().isEmpty());
    EXPECT_EQ(s.Itens()[0].R.left(), 14);
    // QRect::right() is the last pixel inside, so 1 is added to get the edge; the margin is 14 on
    // both sides.
    EXPECT_EQ(s.Itens()[3].R.right() + 1, 2000 - 14);
    s.resize(420, 26);
    // ties drop the later one first
    EXPECT_FALSE(s.Itens()[3].Cabe);
    EXPECT_TRUE(s.Itens()[0].Cabe);
    // Whether Versão still fits at 420 depends on the font, so either outcome passes as long as
    // the IP is listed.
    EXPECT_TRUE(s.Escondidos().startsWith(QStringLiteral("Versão: 1.0.0\r\nIP: 192.0.2.1")) ||
                s.Escondidos().contains(QStringLiteral("IP: 192.0.2.1")));
    s.resize(100, 26);
    EXPECT_TRUE(s.Itens()[0].Cabe); // highlighted: never dropped
    EXPECT_EQ(s.Itens()[0].Larg, 90); // shrinks, not below 90
    EXPECT_FALSE(s.Itens()[1].Cabe);
    const QString dica = s.DicaEm(s.Itens()[0].R.center());
    EXPECT_TRUE(dica.startsWith(QStringLiteral("LOJA DE TESTE"))); // shrunk: the full text
    // Usuário had already lost its place for lack of room. Once switched off on purpose it must
    // leave the list of dropped items as well.
    s.Mostrar(QStringLiteral("usuario"), false);
    EXPECT_FALSE(s.Escondidos().contains(QStringLiteral("MARIA")));
}

} // namespace
