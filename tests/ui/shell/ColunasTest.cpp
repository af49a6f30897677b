// Grid column settings per company: applying, saving and restoring through GRID_COLUNA_CONFIG,
// and the column chooser's rules.
#include "Fixtures.h"

#include "ui/shell/GradeBS.h"
#include "ui/shell/GridColunas.h"
#include "ui/shell/GridColunasUI.h"

#include <QLineEdit>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

// Grid with a one-row model whose header labels double as field names. The model is parented to
// the grid, so the two are freed together. vis() looks a column up by field name and dereferences
// the result unchecked, so pass only a name given to the constructor.
struct Grade {
    TGradeBS g;
    explicit Grade(const QStringList &campos) {
        auto *m = new QStandardItemModel(1, int(campos.size()), &g);
        m->setHorizontalHeaderLabels(campos);
        g.setModel(m);
    }
    bool vis(const char *campo) { return g.Coluna(QString::fromLatin1(campo))->Visivel(); }
};

class GridColunasTest : public ::testing::Test {
protected:
    // TGridColunas is used through static calls and remembers the design registered for a screen.
    // Without this reset, a PRODUTOS design registered by one test would still be the baseline for
    // the next, whose grid has other columns.
    void SetUp() override { TGridColunas::EsquecerRegistros(); }
};

// The first Aplicar runs with no rows and registers the design; the second runs with one row for
// company 1 and one for company 2. Only the first row may act, hiding DESCRICAO, while PRECO stays
// hidden by design.
TEST_F(GridColunasTest, SemLinhasMostraODesenhoEUmaLinhaEscondeSoAquela) {
    BancoDoShell b(QStringLiteral("colunas_aplicar"));
    Grade a({QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("PRECO")});
    // Has to come before the first Aplicar, which takes the visibility it finds as the design;
    // that is where PRECO=N in the registered text comes from.
    a.g.Coluna(QStringLiteral("PRECO"))->PorVisivel(false);
    TGridColunas::Aplicar(&a.g, GRID_PRODUTOS);
    EXPECT_TRUE(a.vis("CODIGO"));
    EXPECT_FALSE(a.vis("PRECO"));
    EXPECT_EQ(TGridColunas::PadraoRegistrado(GRID_PRODUTOS), QStringLiteral(";CODIGO=S;DESCRICAO=S;PRECO=N;"));
    // Lower-case field, trailing blank and lower-case flag on purpose: the row must still match
    // DESCRICAO and hide it. The later Aplicar also passes the screen name in lower case.
    b.conexao->execute(QStringLiteral("insert into GRID_COLUNA_CONFIG values (1, 'PRODUTOS', 'descricao ', 'n')"));
    b.conexao->execute(QStringLiteral("insert into GRID_COLUNA_CONFIG values (2, 'PRODUTOS', 'CODIGO', 'N')"));
    b.conexao->commit();
    TGridColunas::Aplicar(&a.g, QStringLiteral("produtos"));
    EXPECT_TRUE(a.vis("CODIGO")); // another company's row
    EXPECT_FALSE(a.vis("DESCRICAO"));
    EXPECT_FALSE(a.vis("PRECO"));
}

// Full cycle over two grids: the first hides DESCRICAO and saves, the second stands for the screen
// opened again and must pick that choice up. Restaurar then deletes the rows and puts back the
// second grid's own design, with DESCRICAO on and NOVA off.
TEST_F(GridColunasTest, GravarAplicarERestaurarIdaEVolta) {
    BancoDoShell b(QStringLiteral("colunas_gravar"));
    Grade a({QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("CUSTO")});
    TGridColunas::Aplicar(&a.g, GRID_PRODUTOS);
    a.g.Coluna(QStringLiteral("DESCRICAO"))->PorVisivel(false);
    // The last argument names fields to leave out, matched without regard to case, so three
    // columns give two rows: CODIGO and DESCRICAO.
    TGridColunas::Gravar(&a.g, GRID_PRODUTOS, QStringLiteral("custo"));
    EXPECT_EQ(b.conexao->scalar(QStringLiteral("select count(*) from GRID_COLUNA_CONFIG")).toInt(), 2); // CUSTO ignored
    // A fresh grid of the same screen, with a column added by a later release
    TGridColunas::EsquecerRegistros();
    Grade c({QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("CUSTO"), QStringLiteral("NOVA")});
    // Hidden before Aplicar, so NOVA=N becomes part of this grid's design. No row exists for NOVA,
    // hence neither Aplicar nor Restaurar may turn it on.
    c.g.Coluna(QStringLiteral("NOVA"))->PorVisivel(false);
    TGridColunas::Aplicar(&c.g, GRID_PRODUTOS);
    EXPECT_TRUE(c.vis("CODIGO"));
    EXPECT_FALSE(c.vis("DESCRICAO"));
    EXPECT_FALSE(c.vis("NOVA")); // keeps its designed visibility
    TGridColunas::Restaurar(&c.g, GRID_PRODUTOS);
    EXPECT_EQ(b.conexao->scalar(QStringLiteral("select count(*) from GRID_COLUNA_CONFIG")).toInt(), 0);
    EXPECT_TRUE(c.vis("DESCRICAO"));
    EXPECT_FALSE(c.vis("NOVA"));
}

// Reading and writing fail differently. Aplicar swallows the missing connection and keeps the
// visibility set in code, A on and B off; Gravar throws db::Error, so a caller learns that nothing
// was saved.
TEST_F(GridColunasTest, LeituraQueFalhaDeixaOGrid) {
    ContextoShell = TContextoShell(); // no connection
    Grade a({QStringLiteral("A"), QStringLiteral("B")});
    a.g.Coluna(QStringLiteral("B"))->PorVisivel(false);
    TGridColunas::Aplicar(&a.g, QStringLiteral("X"));
    EXPECT_TRUE(a.vis("A"));
    EXPECT_FALSE(a.vis("B"));
    EXPECT_THROW(TGridColunas::Gravar(&a.g, QStringLiteral("X")), db::Error);
}

// A caption set with DefinirRotulo is found whatever the case of screen and field; a column
// without one falls back to its header text, here CODIGO. IndiceDoCampo trims and ignores case
// too, and answers -1 for an unknown field.
TEST_F(GridColunasTest, RotuloEIndice) {
    Grade a({QStringLiteral("CODIGO"), QStringLiteral("PR_VENDA")});
    a.g.Coluna(QStringLiteral("PR_VENDA"))->PorTitulo(QString());
    TGridColunas::DefinirRotulo(QStringLiteral("produtos"), QStringLiteral("pr_venda"), QStringLiteral("Preço"));
    EXPECT_EQ(TGridColunas::Rotulo(&a.g, GRID_PRODUTOS, 1), QStringLiteral("Preço"));
    EXPECT_EQ(TGridColunas::Rotulo(&a.g, GRID_PRODUTOS, 0), QStringLiteral("CODIGO"));
    EXPECT_EQ(TGridColunas::IndiceDoCampo(&a.g, QStringLiteral(" pr_venda ")), 1);
    EXPECT_EQ(TGridColunas::IndiceDoCampo(&a.g, QStringLiteral("NADA")), -1);
    // The list is split at semicolons, trimmed and its empty pieces dropped, so this text leaves
    // just CODIGO: index 0 is a default column and index 1 is not.
    TGridColunas::DefinirPadrao(QStringLiteral("produtos"), QStringLiteral(" codigo ;;"));
    EXPECT_TRUE(TGridColunas::Padrao(&a.g, GRID_PRODUTOS, 0));
    EXPECT_FALSE(TGridColunas::Padrao(&a.g, GRID_PRODUTOS, 1));
}

// Starts with CODIGO as the sole visible column, so unchecking it hits the rule that one must
// remain. Item order follows the model: 0 CODIGO, 1 PRECO, 2 PR_CUSTO, 3 NOME.
TEST_F(GridColunasTest, EscolhaNaoDeixaSemColunaEFiltra) {
    BancoDoShell b(QStringLiteral("colunas_escolha"));
    Grade a({QStringLiteral("CODIGO"), QStringLiteral("PRECO"), QStringLiteral("PR_CUSTO"), QStringLiteral("NOME")});
    a.g.Coluna(QStringLiteral("PRECO"))->PorVisivel(false);
    a.g.Coluna(QStringLiteral("PR_CUSTO"))->PorVisivel(false);
    a.g.Coluna(QStringLiteral("NOME"))->PorVisivel(false);
    a.g.Coluna(QStringLiteral("NOME"))->PorTitulo(QStringLiteral("Nome"));
    // A blocked field is still listed and counted in the total of 4; it just can't be changed by
    // the user or by MarcarTodas.
    TFormColunas f(&a.g, GRID_PRODUTOS, QStringLiteral("pr_custo"));
    ASSERT_EQ(f.Lista()->count(), 4);
    EXPECT_EQ(f.TextoSelo(), QStringLiteral("1 de 4 colunas visíveis"));
    EXPECT_FALSE(f.Lista()->item(2)->flags() & Qt::ItemIsEnabled); // blocked: greyed out
    // unchecking the last visible column is undone
    f.Lista()->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(a.vis("CODIGO"));
    EXPECT_EQ(f.Lista()->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(f.Aviso(), QStringLiteral("Pelo menos uma coluna precisa ficar visível."));
    // a change applies at once
    f.Lista()->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(a.vis("PRECO"));
    // filter: caption or field name containing PRE
    f.Busca()->setText(QStringLiteral("pre"));
    // Of the four fields only PRECO contains "pre"; PR_CUSTO has an underscore where the E would
    // be.
    ASSERT_EQ(f.Lista()->count(), 1);
    // The first number counts the grid's visible columns, CODIGO and PRECO, filtered out or not;
    // the second counts the items now listed.
    EXPECT_EQ(f.TextoSelo(), QStringLiteral("2 de 1 colunas visíveis"));
    f.Busca()->clear();
    f.MarcarTodas();
    EXPECT_TRUE(a.vis("NOME"));
    EXPECT_FALSE(a.vis("PR_CUSTO")); // blocked stays off
    f.done(0); // closing saves, without the blocked column
    EXPECT_EQ(b.conexao->scalar(QStringLiteral("select count(*) from GRID_COLUNA_CONFIG where CAMPO = 'PR_CUSTO'")).toInt(), 0);
    EXPECT_EQ(b.conexao->scalar(QStringLiteral("select VISIVEL from GRID_COLUNA_CONFIG where CAMPO = 'NOME'")).toString(),
              QStringLiteral("S"));
}

// With these values (680 - 230 - 15) / 28 gives 15 rows that fit, and r holds that capacity even
// for a single item. k is 2 up to 30 items, 3 from 31, 4 from 46, and stays 4 for 750.
TEST(GridColunasLayout, ColunasDaListaPelaQuantidade) {
    int k = 0, r = 0;
    const int b = 60 + 170, s = 15;
    TFormColunas::Grade(1, b, s, k, r);
    const int cabem = r;
    ASSERT_EQ(cabem, (680 - b - s) / 28);
    EXPECT_EQ(k, 2);
    TFormColunas::Grade(2 * cabem, b, s, k, r);
    EXPECT_EQ(k, 2);
    TFormColunas::Grade(2 * cabem + 1, b, s, k, r);
    EXPECT_EQ(k, 3);
    TFormColunas::Grade(3 * cabem + 1, b, s, k, r);
    EXPECT_EQ(k, 4);
    TFormColunas::Grade(50 * cabem, b, s, k, r);
    EXPECT_EQ(k, 4);
    // The widths 10 and 500 reach the two ends, 430 and 1000, while 150 in two columns falls
    // between them.
    EXPECT_EQ(TFormColunas::LarguraPara(10, 2), 430);
    EXPECT_EQ(TFormColunas::LarguraPara(500, 4), 1000);
    EXPECT_EQ(TFormColunas::LarguraPara(150, 2), 464);
}

} // namespace
