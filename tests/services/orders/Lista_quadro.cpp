// The kanban board's layout, scroll, hit tests and mouse states, without painting.
#include "services/orders/KanbanDiagrama.h"

#include <gtest/gtest.h>

using os::TAcaoKanban;
using os::TDiagramaKanban;

namespace {

void cartoes(TDiagramaKanban &q, const QString &chave, int de, int n)
{
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(q.AddCartao(chave, de + i, QStringLiteral("OS %1").arg(de + i), QStringLiteral("CLIENTE"), QStringLiteral("R$ 1,00")));
}

TEST(QuadroKanban, LarguraDasColunasAlturaDoConteudoERolagem)
{
    TDiagramaKanban q;
    for (int i = 0; i < 10; ++i)
        q.AddColuna(QString::number(i), QStringLiteral("C"), 0);
    q.Diagramar(1000, 600);
    EXPECT_EQ(q.LarguraColuna(), 170);
    EXPECT_EQ(q.Colunas()[9]->Retangulo.left(), 12 + 9 * (170 + 12)); // beyond the right edge
    TDiagramaKanban b;
    b.AddColuna(QStringLiteral("A"), QStringLiteral("ABERTA"), 0);
    b.AddColuna(QStringLiteral("F"), QStringLiteral("CONCLUIDA"), 0);
    cartoes(b, QStringLiteral("A"), 1, 5);
    cartoes(b, QStringLiteral("F"), 10, 2);
    b.Diagramar(800, 300);
    EXPECT_EQ(b.LarguraColuna(), 300);
    EXPECT_EQ(b.AlturaConteudo(), 490);
    EXPECT_EQ(b.Colunas()[0]->Cartoes[1]->Retangulo, QRect(20, 58 + 84, 300 - 16, 76));
    b.Rolar(120);
    EXPECT_EQ(b.Rolagem(), 0);
    b.Rolar(-120);
    EXPECT_EQ(b.Rolagem(), 60);
    for (int i = 0; i < 5; ++i)
        b.Rolar(-120);
    EXPECT_EQ(b.Rolagem(), 190);
    // A taller control keeps the offset within range.
    b.Diagramar(800, 450);
    EXPECT_EQ(b.Rolagem(), 40);
}

TEST(QuadroKanban, CliqueAteCincoPixelsAbreEArrastoNuncaAbre)
{
    TDiagramaKanban q;
    q.AddColuna(QStringLiteral("A"), QStringLiteral("ABERTA"), 0);
    q.AddColuna(QStringLiteral("F"), QStringLiteral("CONCLUIDA"), 0);
    cartoes(q, QStringLiteral("A"), 1, 2);
    q.Diagramar(800, 600);
    // Press on card 1, move 5 px, release over card 2: card 2 opens.
    q.Pressionar(QPoint(50, 70));
    q.Mover(QPoint(50, 75), true);
    TAcaoKanban a = q.Soltar(QPoint(50, 150));
    EXPECT_EQ(a.Tipo, TAcaoKanban::Abrir);
    EXPECT_EQ(a.Codigo, 2);
    // 6 px starts a drag; released on its own column, nothing.
    q.Pressionar(QPoint(50, 70));
    bool comecou = false;
    q.Mover(QPoint(56, 70), true, &comecou);
    EXPECT_TRUE(comecou);
    a = q.Soltar(QPoint(56, 70));
    EXPECT_EQ(a.Tipo, TAcaoKanban::Nenhuma);
    // Dragged to the gap between the columns: nothing; below the last card of the other: dropped.
    const int gap = q.Colunas()[0]->Retangulo.left() + q.LarguraColuna() + 6;
    q.Pressionar(QPoint(50, 70));
    q.Mover(QPoint(gap, 70), true);
    EXPECT_EQ(q.Soltar(QPoint(gap, 70)).Tipo, TAcaoKanban::Nenhuma);
    const int segunda = q.Colunas()[1]->Retangulo.left() + 20;
    q.Pressionar(QPoint(50, 70));
    q.Mover(QPoint(segunda, 500), true);
    a = q.Soltar(QPoint(segunda, 500));
    EXPECT_EQ(a.Tipo, TAcaoKanban::Soltar);
    EXPECT_EQ(a.Codigo, 1);
    EXPECT_EQ(a.Chave, QStringLiteral("F"));
    // Without the button held there is no drag.
    q.Pressionar(QPoint(50, 70));
    q.Mover(QPoint(segunda, 70), false);
    EXPECT_EQ(q.Arrastando(), nullptr);
}

TEST(QuadroKanban, ChavesRepetidasEDesconhecidas)
{
    TDiagramaKanban q;
    q.AddColuna(QStringLiteral("A"), QStringLiteral("ABERTA"), 0);
    q.AddColuna(QStringLiteral("a"), QStringLiteral("EM ANDAMENTO"), 0);
    q.AddColuna(QStringLiteral("F"), QStringLiteral("CONCLUIDA"), 0);
    EXPECT_FALSE(q.AddCartao(QStringLiteral("Z"), 9, {}, {}, {}));
    EXPECT_TRUE(q.TemColuna(QStringLiteral("f")));
    cartoes(q, QStringLiteral("A"), 1, 3);
    EXPECT_EQ(q.Colunas()[0]->Cartoes.size(), 3u);
    EXPECT_TRUE(q.Colunas()[1]->Cartoes.empty());
    q.Diagramar(900, 600);
    // A card of the last column dropped on the second column fires the shared key.
    cartoes(q, QStringLiteral("F"), 7, 1);
    q.Diagramar(900, 600);
    const QPoint c = q.Colunas()[2]->Cartoes[0]->Retangulo.center();
    q.Pressionar(c);
    const int x = q.Colunas()[1]->Retangulo.center().x();
    q.Mover(QPoint(x, c.y()), true);
    const TAcaoKanban a = q.Soltar(QPoint(x, c.y()));
    EXPECT_EQ(a.Tipo, TAcaoKanban::Soltar);
    EXPECT_EQ(a.Chave, QStringLiteral("a"));
    q.Limpar();
    EXPECT_TRUE(q.Colunas().empty());
    EXPECT_EQ(q.Rolagem(), 0);
}

} // namespace
