// The "Configurações Visuais" window over a test database: it loads the stored choices,
// saves what the user toggles (F2) and leaves everything as it was on Esc / "ESC · Sair".
#include "Fixtures.h"

#include "ui/Abas.h"
#include "ui/Botoes.h"
#include "ui/Dialogo.h"
#include "ui/Paineis.h"
#include "ui/shell/ConfigVisual.h"
#include "ui/shell/ConfigVisualUI.h"

#include <QAction>
#include <QCheckBox>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Catalogue positions used below.
constexpr int VENDAS = 1, PESSOAS = 3, VUK = 5, NFE = 10;

// Fixture that gives each test its own database and stands in for the main form. The window
// reports a save through the PrincipalDoVisual hooks, which here only count their calls in aplicou
// and montou. Helpers read the tables directly, so checks see what was stored and not what a cache
// holds.
struct JanelaVisual : ::testing::Test {
    std::unique_ptr<BancoDoShell> b;
    int aplicou = 0, montou = 0;

    // The dialog requests are static and would carry over from an earlier test, breaking the
    // checks on how many were asked.
    void SetUp() override {
        b = std::make_unique<BancoDoShell>(QStringLiteral("janela_visual"));
        TDialogo::LimparPedidos();
        PrincipalDoVisual.AplicarConfigCards = [this] { ++aplicou; };
        PrincipalDoVisual.MontarMenuLateral = [this] { ++montou; };
    }
    // The hooks capture this fixture, so they are cleared before it goes away. Destroying b comes
    // last; it also resets the shell context and closes the connection.
    void TearDown() override {
        TDialogo::RemoverRespondedor();
        PrincipalDoVisual = TPrincipalDoVisual();
        b.reset();
    }
    // Commits at once, so rows as well as triggers and exceptions are in place before the window
    // runs.
    void Sql(const QString &s) {
        b->conexao->execute(s);
        b->conexao->commit();
    }
    QString Ativo(const char *id) {
        return b->conexao
            ->scalar(QStringLiteral("select ATIVO from PAINEL_CARD_CONFIG where FK_EMPRESA = 1 and ID = '%1'")
                         .arg(QLatin1String(id)))
            .toString();
    }
    // Counts the rows of every company, so a row a test inserts for company 2 is included.
    int Linhas() {
        return b->conexao->scalar(QStringLiteral("select count(*) from PAINEL_CARD_CONFIG")).toInt();
    }
    // Returns the QVariant itself, so a column never written (null) can be told from a stored 'N'.
    QVariant Coluna(const char *c) {
        return b->conexao->scalar(QStringLiteral("select %1 from EMPRESA where CODIGO = 1").arg(QLatin1String(c)));
    }
    // Shows the window and runs pending events, so sizes and positions are settled before a test
    // reads them. The pointer makes the window end with the test body, before TearDown drops the
    // database.
    static std::unique_ptr<TfrmConfigVisual> Abrir() {
        auto f = std::make_unique<TfrmConfigVisual>();
        f->show();
        QApplication::processEvents();
        return f;
    }
};

// One lower-case row turns NFE off for company 1; the VENDAS row belongs to company 2 and must
// have no effect. The two menu columns left null show their defaults.
TEST_F(JanelaVisual, CarregaOQueEstaGravado) {
    Sql(QStringLiteral("insert into PAINEL_CARD_CONFIG (FK_EMPRESA, ID, ATIVO) values (1, 'NFE', 'n')"));
    Sql(QStringLiteral("insert into PAINEL_CARD_CONFIG (FK_EMPRESA, ID, ATIVO) values (2, 'VENDAS', 'N')"));
    Sql(QStringLiteral("update EMPRESA set MENU_LATERAL = 'S', MENU_LATERAL_PASTILHAS = 'N' where CODIGO = 1"));
    auto f = Abrir();

    EXPECT_EQ(f->windowTitle(), QStringLiteral("Configurações Visuais"));
    EXPECT_EQ(f->size(), QSize(760, 644));
    ASSERT_EQ(f->Caixas().size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(f->Caixas()[size_t(i)]->isChecked(), i != NFE) << i;
    EXPECT_EQ(f->Caixas()[0]->text(), QStringLiteral("Ordem de Serviços"));
    EXPECT_EQ(f->Caixas()[0]->toolTip(), QStringLiteral("Card Ordem de Serviços na tela inicial"));
    EXPECT_EQ(f->TextoSelo(), QStringLiteral("11 de 12 cards visíveis"));
    // the first six fill the left column
    EXPECT_EQ(f->findChild<QWidget *>(QStringLiteral("linhaCard5"))->x(), 4);
    // Card 6 opens the right column: x jumps past 200 while y returns to the top, 4.
    EXPECT_GT(f->findChild<QWidget *>(QStringLiteral("linhaCard6"))->x(), 200);
    EXPECT_EQ(f->findChild<QWidget *>(QStringLiteral("linhaCard6"))->y(), 4);

    EXPECT_TRUE(f->CaixaMenuLateral()->isChecked());
    EXPECT_FALSE(f->CaixaAutoRecolher()->isChecked()); // null reads off
    EXPECT_TRUE(f->CaixaAtalhos()->isChecked());       // null reads on
    EXPECT_FALSE(f->CaixaPastilhas()->isChecked());
    EXPECT_TRUE(f->CaixaAtalhos()->isEnabled());
    // Preview 1 is the side menu, selected because MENU_LATERAL is 'S'. The selected preview
    // carries the BS_PRIMARY border and the other one BS_BORDA.
    EXPECT_EQ(f->PreviaEscolhida(), 1);
    EXPECT_EQ(f->Previa(1)->CorBorda(), BS_PRIMARY);
    EXPECT_EQ(f->Previa(0)->CorBorda(), BS_BORDA);
    EXPECT_EQ(f->pgcVisual->currentWidget(), f->tsCards);
}

// Changes one card and the menu flags, saves with F2, then checks the tables, the hooks, the
// process cache and a second window. The inner block destroys the first window before the second
// is opened.
TEST_F(JanelaVisual, GravaComF2EVoltaNaProximaAbertura) {
    {
        auto f = Abrir();
        f->Caixas()[VENDAS]->click();
        EXPECT_EQ(f->TextoSelo(), QStringLiteral("11 de 12 cards visíveis"));
        f->CaixaMenuLateral()->click();     // on: the three others can be changed
        // Has to happen while the side menu is on, because click() does nothing on a disabled
        // check box.
        f->CaixaAutoRecolher()->click();
        f->CaixaMenuLateral()->click();     // off again: they are disabled but still saved
        EXPECT_FALSE(f->CaixaAutoRecolher()->isEnabled());
        // The box is disabled by now, so setChecked is used; unlike click(), it still changes the
        // state.
        f->CaixaAtalhos()->setChecked(false);
        // The key goes to a check box, as when it has the focus, and the window has to act on it
        // from there.
        QTest::keyClick(f->Caixas()[0], Qt::Key_F2);
        EXPECT_EQ(f->result(), QDialog::Accepted);
        EXPECT_FALSE(f->isVisible());
    }
    // Saving writes a row for each card in the catalogue, changed or not, so one click still gives
    // 12 rows.
    EXPECT_EQ(Linhas(), 12);
    EXPECT_EQ(Ativo("VENDAS"), QStringLiteral("N"));
    EXPECT_EQ(Ativo("NFCE"), QStringLiteral("S"));
    EXPECT_EQ(Coluna("MENU_LATERAL").toString(), QStringLiteral("N"));
    EXPECT_EQ(Coluna("MENU_LATERAL_AUTO").toString(), QStringLiteral("S"));
    EXPECT_EQ(Coluna("MENU_LATERAL_ATALHOS").toString(), QStringLiteral("N"));
    EXPECT_EQ(Coluna("MENU_LATERAL_PASTILHAS").toString(), QStringLiteral("S"));
    EXPECT_EQ(aplicou, 1);
    EXPECT_EQ(montou, 1);

    // the cache of the process follows, and a new window shows the saved choice
    EXPECT_FALSE(ConfigCards().Habilitado(QStringLiteral("VENDAS")));
    auto g = Abrir();
    EXPECT_FALSE(g->Caixas()[VENDAS]->isChecked());
    EXPECT_TRUE(g->Caixas()[NFE]->isChecked());
    EXPECT_FALSE(g->CaixaMenuLateral()->isChecked());
    EXPECT_TRUE(g->CaixaAutoRecolher()->isChecked());
    EXPECT_FALSE(g->CaixaAtalhos()->isChecked());
    EXPECT_FALSE(g->CaixaAtalhos()->isEnabled());
}

// Leaves once by Esc and once by the button, each time after changing cards, menu and pills. The
// proof is in what stays: no card rows, MENU_LATERAL still 'S', the pills column still null. No
// question is asked either, although all cards are off, since that confirmation belongs to saving.
TEST_F(JanelaVisual, SairSemGravarNaoMudaNada) {
    Sql(QStringLiteral("update EMPRESA set MENU_LATERAL = 'S' where CODIGO = 1"));
    for (bool porTecla : {true, false}) {
        auto f = Abrir();
        for (QCheckBox *c : f->Caixas()) c->setChecked(false);
        f->ClicarPrevia(0);
        f->CaixaPastilhas()->setChecked(false);
        if (porTecla) QTest::keyClick(f->Caixas()[0], Qt::Key_Escape);
        else f->btnSair->Click();
        EXPECT_EQ(f->result(), QDialog::Rejected);
        EXPECT_FALSE(f->isVisible());
    }
    EXPECT_EQ(Linhas(), 0);
    EXPECT_EQ(Coluna("MENU_LATERAL").toString(), QStringLiteral("S"));
    EXPECT_TRUE(Coluna("MENU_LATERAL_PASTILHAS").isNull());
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    // Both counters only go up, so a sum of 0 means neither hook ran.
    EXPECT_EQ(aplicou + montou, 0);
}

// With no card checked, Gravar asks first. "Não" returns false, keeps the window open and writes
// nothing; "Sim" stores 12 rows with 'N'.
TEST_F(JanelaVisual, NenhumCardPedeConfirmacao) {
    auto f = Abrir();
    for (QCheckBox *c : f->Caixas()) c->setChecked(false);
    EXPECT_EQ(f->TextoSelo(), QStringLiteral("0 de 12 cards visíveis"));
    // Queued before Gravar, because the dialog takes its answer from this list instead of waiting
    // for a user. The number is the position in Opcoes, so 0 is "Não" and 1 is "Sim".
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)}); // "Não"
    EXPECT_FALSE(f->Gravar());
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(Linhas(), 0);
    const auto pedidos = TDialogo::Pedidos();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Cards do Painel"));
    EXPECT_EQ(pedidos[0].Texto, QStringLiteral("Nenhum card vai aparecer na tela inicial. Confirma?"));
    EXPECT_EQ(pedidos[0].Opcoes, (QStringList{QStringLiteral("Não"), QStringLiteral("Sim")}));

    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)}); // "Sim"
    EXPECT_TRUE(f->Gravar());
    EXPECT_EQ(b->conexao->scalar(QStringLiteral("select count(*) from PAINEL_CARD_CONFIG where ATIVO = 'N'")).toInt(), 12);
}

// A card whose menu item is disabled keeps its stored check mark but can't be changed and isn't
// counted as visible, hence 11 of 12 with all boxes checked.
TEST_F(JanelaVisual, CardSemPermissaoFicaDesligadoEForaDaConta) {
    QAction vuk;
    vuk.setObjectName(QStringLiteral("MnVuk"));
    vuk.setEnabled(false);
    QAction vendas;
    vendas.setEnabled(true);
    // Holds references to the two actions above, which are declared before the window and so
    // outlive it. A name with no item returns null, and such a card is treated as allowed.
    PrincipalDoVisual.ItemDeMenu = [&](const QString &nome) -> QAction * {
        if (nome == QLatin1String("MnVuk")) return &vuk;
        if (nome == QLatin1String("MnListadeVendas")) return &vendas;
        return nullptr;
    };
    auto f = Abrir();
    QCheckBox *c = f->Caixas()[VUK];
    EXPECT_TRUE(c->isChecked());
    EXPECT_FALSE(c->isEnabled());
    EXPECT_TRUE(f->Caixas()[VENDAS]->isEnabled());
    EXPECT_EQ(c->toolTip(), QStringLiteral("Este usuário não tem permissão para o menu correspondente, então o card não "
                                           "aparece de qualquer forma."));
    EXPECT_EQ(c->parentWidget()->toolTip(), c->toolTip());
    EXPECT_EQ(f->TextoSelo(), QStringLiteral("11 de 12 cards visíveis"));
    // Leaves card 0 and VUK checked. VUK doesn't count, so the label shows 1 and takes the
    // singular form.
    for (QCheckBox *x : f->Caixas())
        if (x != c && x != f->Caixas()[0]) x->setChecked(false);
    EXPECT_EQ(f->TextoSelo(), QStringLiteral("1 de 12 card visível"));
    // the narrower box leaves room for "sem permissão"
    EXPECT_EQ(c->width(), c->parentWidget()->width() - 136);
    // An allowed card's box gives up only 44 px of its row, 92 less than the one without
    // permission.
    EXPECT_EQ(f->Caixas()[0]->width(), f->Caixas()[0]->parentWidget()->width() - 44);
}

// Cards are saved one by one in catalogue order and the menu flags after them. When PESSOAS fails,
// the cards already written stay, the menu columns are not touched, the home screen is not
// refreshed and the window remains open with the database's message shown.
TEST_F(JanelaVisual, FalhaAoGravarUmCardParaAli) {
    // The exception has to exist before the trigger that names it, and Sql() commits it in
    // between.
    Sql(QStringLiteral("create exception E_TESTE_CARD 'card recusado'"));
    Sql(QStringLiteral("create trigger TESTE_CARD for PAINEL_CARD_CONFIG before insert or update as "
                       "begin if (new.ID = 'PESSOAS') then exception E_TESTE_CARD; end"));
    auto f = Abrir();
    f->CaixaMenuLateral()->setChecked(true);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(f->Gravar());
    EXPECT_TRUE(f->isVisible());
    const auto pedidos = TDialogo::Pedidos();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Configurações Visuais"));
    EXPECT_TRUE(pedidos[0].Texto.startsWith(QStringLiteral("Não foi possível gravar: "))) << pedidos[0].Texto.toStdString();
    EXPECT_TRUE(pedidos[0].Texto.contains(QStringLiteral("card recusado"))) << pedidos[0].Texto.toStdString();
    // PESSOAS is position 3, which is also the number of cards before it: 0, 1 and 2.
    EXPECT_EQ(Linhas(), PESSOAS); // the cards before it, nothing after
    EXPECT_TRUE(Coluna("MENU_LATERAL").isNull());
    EXPECT_EQ(aplicou, 0);
}

// The previews and the side-menu check box are two views of one choice: picking preview 1 checks
// the box and enables its options, picking preview 0 undoes both. The choice starts at 0 because
// MENU_LATERAL is null.
TEST_F(JanelaVisual, PreviasEscolhemOMenu) {
    auto f = Abrir();
    EXPECT_EQ(f->PreviaEscolhida(), 0);
    EXPECT_FALSE(f->CaixaAtalhos()->isEnabled());
    EXPECT_EQ(f->Previa(0)->toolTip(), QStringLiteral("Clique para usar Barra de atalhos"));
    QTest::mouseClick(f->Previa(1), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_TRUE(f->CaixaMenuLateral()->isChecked());
    EXPECT_TRUE(f->CaixaAtalhos()->isEnabled());
    EXPECT_EQ(f->Previa(1)->CorBorda(), BS_PRIMARY);
    EXPECT_EQ(f->Previa(0)->CorBorda(), BS_BORDA);
    f->ClicarPrevia(0);
    EXPECT_FALSE(f->CaixaMenuLateral()->isChecked());
    EXPECT_FALSE(f->CaixaPastilhas()->isEnabled());
    EXPECT_EQ(f->Previa(0)->CorBorda(), BS_PRIMARY);
    // the pill is drawn only on the first tab; both tabs paint without a fault
    f->Abas()->SetIndice(1);
    EXPECT_EQ(f->pgcVisual->currentWidget(), f->tsMenu);
    EXPECT_FALSE(f->grab().isNull());
    // The opposite direction of the step above: there the tab bar moved the pages, here the page
    // change has to move the tab bar.
    f->pgcVisual->setCurrentIndex(0);
    EXPECT_EQ(f->Abas()->Indice(), 0);
}

// The first number decides the form, not the total: 1 is singular, while 0 and 12 are plural.
TEST(SeloDosCards, SingularEPlural) {
    EXPECT_EQ(TfrmConfigVisual::TextoDoSelo(1, 12), QStringLiteral("1 de 12 card visível"));
    EXPECT_EQ(TfrmConfigVisual::TextoDoSelo(0, 12), QStringLiteral("0 de 12 cards visíveis"));
    EXPECT_EQ(TfrmConfigVisual::TextoDoSelo(12, 12), QStringLiteral("12 de 12 cards visíveis"));
}

// The panel name is matched without regard to case. A hit returns true and fills glyph and colour.
TEST(IdentidadeDoCard, PeloNomeDoPainelSemCaixa) {
    QString g;
    TCor c = 0;
    EXPECT_TRUE(IdentidadeDoCard(QStringLiteral("PNL_Vendas"), g, c));
    EXPECT_EQ(g, QString(QChar(0xF290)));
    EXPECT_EQ(c, 0x198754u);
    // g and c still hold the previous hit, so this shows that a miss overwrites both, with no
    // glyph and the fallback colour.
    EXPECT_FALSE(IdentidadeDoCard(QStringLiteral("pnl_outro"), g, c));
    EXPECT_TRUE(g.isEmpty());
    EXPECT_EQ(c, 0x6C757Du);
}

} // namespace
