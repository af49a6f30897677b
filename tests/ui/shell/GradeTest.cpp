// The themed grid: cell texts of the list look, check-box columns, empty-grid text, the
// corner "+", elastic columns and paging over the query model.
#include "Fixtures.h"

#include "platform/db/QueryModel.h"
#include "ui/shell/GradeBS.h"
#include "ui/shell/GridElastico.h"

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds a field as the cell-text function expects it, taking the type from the value. When
// TipoDoValor can't tell the type, the field is treated as Valor, so name and format still decide
// its text.
TCampoGrade Campo(const QString &nome, const QVariant &v, const QString &formato = {}) {
    TCampoGrade c;
    c.Nome = nome;
    c.Valor = v;
    c.Tipo = TipoDoValor(v);
    if (c.Tipo == TTipoCampo::Desconhecido) c.Tipo = TTipoCampo::Valor;
    c.Formato = formato;
    c.Existe = true;
    return c;
}

// Goes through text, so the decimal holds exactly the digits written, with no binary rounding.
QVariant Dec(const char *t) { return QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(t))); }

// One row of the table below: name, value and format go in; the text and whether it is greyed are
// expected back.
struct CasoTexto {
    const char *nome;
    QVariant valor;
    const char *formato;
    const char *esperado;
    bool cinza;
};

// The field name decides whether a decimal is shown as money, with two places and the sign before
// the symbol: -1234.567 becomes -R$ 1.234,57. A null value or a money zero is greyed.
TEST(GradeLista, TextoDasCelulas) {
    const CasoTexto casos[] = {
        {"PRECO_VENDA", Dec("1234.5"), "", "R$ 1.234,50", false},
        {"TOTAL", Dec("-5"), "", "-R$ 5,00", false},
        {"TOTAL", Dec("-1234.567"), ",0.00", "-R$ 1.234,57", false},
        {"SALDO", Dec("10"), ",0.00", "R$ 10,00", false},
        {"VALOR", Dec("3"), "R$ ,0.00", "R$ 3,00", false}, // already holds R$: left alone
        {"VALOR", Dec("0"), "", "R$ 0,00", true},
        {"VALOR", QVariant(), "", "", true},
        {"QUANTIDADE", Dec("2.5"), "", "2,5", false},    // not a money name
        {"XTOTAL", Dec("3"), "", "3", false},            // only whole names are money
        {"ESTOQUE", QVariant(qint64(0)), "", "0", false}, // an integer zero is not greyed
    };
    for (const auto &c : casos) {
        const TCampoGrade f = Campo(QString::fromLatin1(c.nome), c.valor, QString::fromLatin1(c.formato));
        // Starts as the opposite of the expected value, so the case fails if the function leaves
        // the flag unset.
        bool cinza = !c.cinza;
        EXPECT_EQ(TextoDaCelulaDeLista(f, cinza), QString::fromUtf8(c.esperado)) << c.nome;
        EXPECT_EQ(cinza, c.cinza) << c.nome;
    }
}

// The calls switch the states off one at a time to show which wins: empty grid, then current row,
// then hovered row, then the stripe by record number, odd tinted and even white.
TEST(GradeLista, FundoDaLinha) {
    QImage img(40, 20, QImage::Format_RGB32);
    // Paints over black and samples the centre pixel, so a background left unpainted shows as 0.
    // The mask drops the alpha byte.
    auto cor = [&](bool vazia, bool corrente, bool sobre, int reg) {
        img.fill(Qt::black);
        QPainter p(&img);
        PintarFundoModeloNoCanvas(p, QRect(0, 0, 40, 20), 1, vazia, corrente, sobre, reg, false);
        p.end();
        return img.pixel(20, 10) & 0xFFFFFF;
    };
    EXPECT_EQ(cor(true, true, true, 1), 0xFFFFFFu);
    EXPECT_EQ(cor(false, true, true, 1), GR_CORRENTE);
    EXPECT_EQ(cor(false, false, true, 1), GR_SOBRE);
    EXPECT_EQ(cor(false, false, false, 1), GR_IMPAR);
    EXPECT_EQ(cor(false, false, false, 2), 0xFFFFFFu);
}

// Rows hold CODIGO from 1, ATIVO "s" in the first row and "N" in the others, and a description.
// The model belongs to dono, so callers pass the grid and free nothing.
QStandardItemModel *Modelo(QObject *dono, int linhas) {
    auto *m = new QStandardItemModel(linhas, 3, dono);
    m->setHorizontalHeaderLabels({QStringLiteral("CODIGO"), QStringLiteral("ATIVO"), QStringLiteral("DESCRICAO")});
    for (int r = 0; r < linhas; ++r) {
        m->setData(m->index(r, 0), r + 1);
        m->setData(m->index(r, 1), r == 0 ? QStringLiteral("s") : QStringLiteral("N"));
        m->setData(m->index(r, 2), QStringLiteral("ITEM %1").arg(r));
    }
    return m;
}

// Row 0 goes from "s" to "N" through Alternar, and row 1 from "N" to "S" through the keyboard.
TEST(GradeBS, CaixaDeMarcarAceitaMinusculaEAlterna) {
    TGradeBS g;
    g.resize(400, 200);
    g.setModel(Modelo(&g, 2));
    TColunaBS *c = g.Coluna(QStringLiteral("ATIVO"));
    c->PorCheckbox(true);
    EXPECT_TRUE(c->Marcado(0)); // "s" counts as "S"
    EXPECT_FALSE(c->Marcado(1));
    EXPECT_TRUE(g.Alternar(g.model()->index(0, 1)));
    EXPECT_EQ(g.model()->data(g.model()->index(0, 1)).toString(), QStringLiteral("N"));
    // Space on the current cell toggles and is consumed
    g.setCurrentIndex(g.model()->index(1, 1));
    QTest::keyClick(&g, Qt::Key_Space);
    EXPECT_EQ(g.model()->data(g.model()->index(1, 1)).toString(), QStringLiteral("S"));
    // read-only grid or column: ignored without a message
    c->PorSomenteLeitura(true);
    EXPECT_FALSE(g.Alternar(g.model()->index(1, 1)));
    // The column is made writable again first, so the refusal that follows is due to the grid
    // alone.
    c->PorSomenteLeitura(false);
    g.PorSomenteLeitura(true);
    EXPECT_FALSE(g.Alternar(g.model()->index(1, 1)));
}

// A text set by the caller wins. Without one, a writable grid invites the user to insert, while a
// read-only grid just says nothing was found.
TEST(GradeBS, TextoDoVazioEMais) {
    TGradeBS g;
    g.resize(400, 200);
    g.setModel(Modelo(&g, 0));
    EXPECT_EQ(g.TextoDoVazio(), QStringLiteral("Nenhum item: clique no + ou pressione Insert"));
    g.PorTextoVazio(QStringLiteral("Sem itens"));
    EXPECT_EQ(g.TextoDoVazio(), QStringLiteral("Sem itens"));
    g.PorTextoVazio(QString());
    g.PorSomenteLeitura(true);
    EXPECT_EQ(g.TextoDoVazio(), QStringLiteral("Nenhum registro encontrado"));
    g.PorSomenteLeitura(false);
    g.show();
    EXPECT_TRUE(g.ExibeMais());
    // Insert appends a row and opens the editor on the first visible, writable column
    g.Coluna(QStringLiteral("CODIGO"))->PorSomenteLeitura(true);
    g.Inserir();
    EXPECT_EQ(g.model()->rowCount(), 1);
    EXPECT_EQ(g.currentIndex().column(), 1);
    g.verticalHeader()->hide();
    EXPECT_FALSE(g.ExibeMais()); // no indicator column: no "+"
}

// A column with a source model translates both ways: TextoDe from key to text, ChaveDe from text
// to key. A key that isn't in the source, such as 9, comes back unchanged.
TEST(GradeBS, MapaDeChaves) {
    // Declared before the grid, so it is still there when the grid and its column are destroyed.
    QStandardItemModel fonte(2, 2);
    fonte.setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("NOME")});
    fonte.setData(fonte.index(0, 0), QStringLiteral("1"));
    fonte.setData(fonte.index(0, 1), QStringLiteral("Dinheiro"));
    fonte.setData(fonte.index(1, 0), QStringLiteral("2"));
    fonte.setData(fonte.index(1, 1), QStringLiteral("Cartão"));
    TGradeBS g;
    auto *m = Modelo(&g, 1);
    g.setModel(m);
    TColunaBS *c = g.Coluna(QStringLiteral("CODIGO"));
    {
        auto *tmp = new QStandardItemModel();
        c->PorListaFonte(tmp);
        c->PorListaChave(QStringLiteral("ID"));
        c->PorListaTexto(QStringLiteral("NOME"));
        delete tmp; // the column loses the source, no dangling reference
        EXPECT_FALSE(c->EhLookup());
    }
    // Only the source has to be given again; the key and text fields set before the first source
    // was deleted are still in force.
    c->PorListaFonte(&fonte);
    EXPECT_TRUE(c->TemMapa());
    EXPECT_EQ(c->TextoDe(QStringLiteral("2")), QStringLiteral("Cartão"));
    EXPECT_EQ(c->ChaveDe(QStringLiteral("Dinheiro")), QStringLiteral("1"));
    EXPECT_EQ(c->TextoDe(QStringLiteral("9")), QStringLiteral("9"));
}

// Two visible columns share 498 of the viewport's 500 px by weight. With A counting 1 and B 3, A
// gets 498 / 4 = 124 and B takes the remainder, 374, so no pixel is lost to rounding.
TEST(GradeElastica, DivideAPorPeso) {
    TGradeBS g;
    auto *m = new QStandardItemModel(1, 3, &g);
    m->setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    g.setModel(m);
    g.verticalHeader()->hide();
    // With the scroll bar always shown, the viewport width can't change depending on the rows.
    g.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g.Coluna(QStringLiteral("C"))->PorVisivel(false);
    g.show();
    // viewport 500 px wide
    g.resize(500 + (g.width() - g.viewport()->width()), 200);
    QApplication::processEvents();
    // The widths expected below are worked out from 500, so the test stops here if the viewport
    // has another size.
    ASSERT_EQ(g.viewport()->width(), 500);
    AjustaColunasGrid(&g, QStringLiteral("A=1;B=1"));
    EXPECT_EQ(g.Coluna(QStringLiteral("A"))->Largura(), 249);
    EXPECT_EQ(g.Coluna(QStringLiteral("B"))->Largura(), 249);
    AjustaColunasGrid(&g, QStringLiteral("A=0;B=0")); // weights add up to 0: nothing changes
    EXPECT_EQ(g.Coluna(QStringLiteral("A"))->Largura(), 249);
    AjustaColunasGrid(&g, QStringLiteral("a=x;B=3;NADA=5")); // not a number counts 1; unknown names ignored
    EXPECT_EQ(g.Coluna(QStringLiteral("A"))->Largura(), 498 / 4);
    EXPECT_EQ(g.Coluna(QStringLiteral("B"))->Largura(), 498 - 498 / 4);
    AjustaColunasGrid(&g, QStringLiteral("A=1;B=100")); // a share below 60 px still gets 60
    // Its share would be 498 / 101, about 4 px.
    EXPECT_EQ(g.Coluna(QStringLiteral("A"))->Largura(), 60);
}

// The grid asks the query model for rows as it needs them: at most 350 of the 2000 after the first
// paint, then more once scrolled to the end of what is loaded, but still not the whole table.
TEST(GradeBS, ModeloDoBancoBuscaEmPaginas) {
    BancoDoShell b(QStringLiteral("grade_paginas"));
    b.conexao->execute(QStringLiteral("create table T_ITENS (ID integer, PRECO numeric(15,2), NOME varchar(40))"));
    // Firebird makes a new table usable only after the commit, so the insert block runs in the
    // next transaction.
    b.conexao->commit();
    b.conexao->execute(QStringLiteral(
        "execute block as declare i integer = 0; begin while (i < 2000) do begin "
        "insert into T_ITENS values (:i, :i * 1.5, 'ITEM ' || :i); i = i + 1; end end"));
    b.conexao->commit();
    // Declared after the database and before the grid, so it is destroyed after the grid and
    // before its connection.
    db::QueryModel m(*b.conexao);
    m.setQuery(QStringLiteral("select ID, PRECO, NOME from T_ITENS order by ID"));
    TGradeBS g;
    g.resize(600, 400);
    g.setModel(&m);
    g.show();
    QApplication::processEvents();
    EXPECT_LE(m.rowCount(), 350); // painting a screen does not load the table
    EXPECT_EQ(g.CampoEm(1, 1).Tipo, TTipoCampo::Valor);
    bool cinza = false;
    // Row 1 has ID 1, so PRECO is 1 * 1.5.
    EXPECT_EQ(TextoDaCelulaDeLista(g.CampoEm(1, 1), cinza), QStringLiteral("R$ 1,50"));
    g.scrollToBottom();
    QApplication::processEvents();
    EXPECT_GT(m.rowCount(), 350);
    EXPECT_LT(m.rowCount(), 2000);
}

} // namespace
