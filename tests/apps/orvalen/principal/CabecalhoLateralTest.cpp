// The side-menu layout's header: the shortcut arithmetic (labels, compact mode, hiding from the
// right), the header in the main window switched on and off without losing tabs, its home target
// and shortcuts, and the backdrop of the main window while a modal window runs.

#include "apps/orvalen/principal/CabecalhoLateral.h"
#include "apps/orvalen/principal/FrmPrincipal.h"
#include "apps/orvalen/principal/FundoModal.h"
#include "core/access/ui/Acesso.h"
#include "core/access/ui/LigaShell.h"
#include "tests/core/access/Apoio.h"
#include "ui/shell/ConfigVisual.h"
#include "ui/shell/TDI.h"

#include <QAction>
#include <QDialog>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Three buttons of 40, 74 (a group start) and the exit (a group start): 40+2, 74+2+10, 34+2+10.
std::vector<TBotaoCab> tres()
{
    return {{true, 26, false, false}, {true, 60, true, false}, {true, 0, true, true}};
}

QString disposicao(const TDisposicaoCab &d)
{
    QStringList r;
    for (const TPosicaoCab &p : d.Botoes)
        r << (p.Visivel ? QStringLiteral("%1:%2x%3%4").arg(p.X).arg(p.Largura).arg(p.Altura).arg(p.ComRotulo ? "R" : "")
                        : QStringLiteral("-"));
    return (d.Compacto ? QStringLiteral("compacto ") : QString()) + r.join(u' ');
}

} // namespace

TEST(CabecalhoLateral, LabelsThenCompactThenHiddenFromTheRight)
{
    EXPECT_EQ(TotalAtalhosCab(tres()), 42 + 86 + 46);
    struct Caso { int largura; const char *esperado; };
    // Start at 100; the right 94 pixels stay free.
    const Caso casos[] = {
        {100 + 174 + 94, "100:40x46R 152:74x46R 238:34x34"},          // everything fits with labels
        {100 + 173 + 94, "compacto 100:34x34 146:34x34 192:34x34"},   // one pixel less: no label anywhere
        {100 + 120 + 94, "compacto 100:34x34 146:34x34 -"},           // then the right one goes
        {100 + 33 + 94, "compacto - - -"},
    };
    for (const Caso &k : casos)
        EXPECT_EQ(disposicao(DisporAtalhosCab(k.largura, 100, tres(), true)), QString::fromLatin1(k.esperado)) << k.largura;
    // A missing item takes no place; shortcuts switched off hide all.
    auto semUm = tres();
    semUm[0].Existe = false;
    EXPECT_EQ(disposicao(DisporAtalhosCab(1000, 100, semUm, true)), QStringLiteral("- 110:74x46R 196:34x34"));
    EXPECT_EQ(disposicao(DisporAtalhosCab(1000, 100, tres(), false)), QStringLiteral("- - -"));
    // A short label still gets 40 pixels.
    EXPECT_EQ(LarguraAtalhoCab({true, 10, false, false}), 40);
}

class CabecalhoPrincipal : public login_teste::ComBanco {
protected:
    void SetUp() override
    {
        ComBanco::SetUp();
        empresa(1, QStringLiteral("LOJA CENTRAL"), QStringLiteral(", USA_VUK"), QStringLiteral(", 'N'"));
        usuario(1, QStringLiteral("ANA"), QStringLiteral("a"), true);
        dados->idUsuario = 1;
        dados->vUsuario = QStringLiteral("ANA");
        dados->idEmpresa = 1;
        LigarShellAoDados(*dados);
        RegistroTelas().Limpar();
        RegistroTelas().Registrar(QStringLiteral("TfrmProdutos"), [](const TPedidoTela &) {
            auto *w = new QWidget;
            w->setWindowTitle(QStringLiteral("Produtos"));
            return w;
        });
    }
    void TearDown() override
    {
        RegistroTelas().Limpar();
        ComBanco::TearDown();
    }
};

TEST_F(CabecalhoPrincipal, SideMenuHeaderComesAndGoesKeepingTheTabs)
{
    TConfigMenuLateral::DefinirLigado(true);
    TfrmPrincipal j(*dados);
    j.CarregarDepoisDoLogin();
    j.MontarMenuLateral();
    j.resize(1600, 800);
    j.show();
    TCabecalhoLateral *cab = j.CabecalhoLateral();
    ASSERT_NE(cab, nullptr);
    EXPECT_FALSE(j.CabecalhoClassico()->isVisible());
    EXPECT_TRUE(j.Abas()->AbaFixaOculta());
    // MnVuk is hidden for this company but exists: its slot is there, disabled.
    ASSERT_NE(cab->Atalho(11), nullptr);
    EXPECT_EQ(cab->Atalho(11)->toolTip(), QStringLiteral("Contas à Receber (menu Financeiro)"));
    EXPECT_EQ(cab->Atalho(13)->toolTip(), QStringLiteral("Sair do sistema"));
    EXPECT_FALSE(cab->Atalho(7)->isEnabled());
    EXPECT_EQ(cab->AlvoInicio()->toolTip(), QStringLiteral("Voltar ao painel (as telas abertas continuam nas abas)"));

    // A shortcut opens its screen once, however often; the home target goes back home.
    j.AtalhoCabecalhoClick(2);
    j.AtalhoCabecalhoClick(2);
    j.Item(QStringLiteral("MnProdutos"))->trigger();
    EXPECT_EQ(j.Abas()->QtdAdotadas(), 1);
    EXPECT_FALSE(j.Abas()->NoInicio());
    QMouseEvent clique(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cab->AlvoInicio(), &clique);
    EXPECT_TRUE(j.Abas()->NoInicio());
    if (const QString pasta = qEnvironmentVariable("VAREJO_CAPTURAS"); !pasta.isEmpty()) {
        QTest::qWait(200);
        j.grab().save(pasta + QStringLiteral("/principal_menu_lateral.png"));
    }

    // A narrow window: no labels before any shortcut goes.
    j.resize(700, 600);
    cab->resize(520, cab->height());
    cab->ArrumarAtalhosCabecalho();
    EXPECT_TRUE(cab->Compacto());
    EXPECT_TRUE(cab->Atalho(0)->text().isEmpty());

    // Switched off at the next login: the classic header is back, the tab stays.
    TConfigMenuLateral::DefinirLigado(false);
    j.MontarMenuLateral();
    EXPECT_EQ(j.CabecalhoLateral(), nullptr);
    EXPECT_TRUE(j.CabecalhoClassico()->isVisible());
    EXPECT_FALSE(j.Abas()->AbaFixaOculta());
    EXPECT_EQ(j.Abas()->QtdAdotadas(), 1);
    TConfigMenuLateral::DefinirLigado(true);
    j.MontarMenuLateral();
    ASSERT_NE(j.CabecalhoLateral(), nullptr);
    EXPECT_EQ(j.Abas()->QtdAdotadas(), 1);
    TConfigMenuLateral::DefinirLigado(false);
}

TEST_F(CabecalhoPrincipal, ModalWindowsDimTheMainWindowOnceUntilTheLastCloses)
{
    TfrmPrincipal j(*dados);
    j.show();
    int criados = 0, liberados = 0;
    QWidget marca;
    j.FundoModal()->Criar = [&] {
        ++criados;
        return &marca;
    };
    j.FundoModal()->Liberar = [&](QWidget *&w) {
        ++liberados;
        w = nullptr;
    };
    QDialog a(&j), b(&j);
    a.setModal(true);
    b.setModal(true);
    a.show();
    b.show();
    EXPECT_EQ(criados, 1);
    EXPECT_EQ(j.FundoModal()->Fundo(), &marca);
    b.hide();
    EXPECT_EQ(liberados, 0) << "another modal window is still open";
    a.hide();
    EXPECT_EQ(liberados, 1);
    EXPECT_EQ(j.FundoModal()->Fundo(), nullptr);

    // A window that is not modal, and the dialog service's own dialogs, leave it alone.
    QDialog livre(&j);
    livre.show();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    TDialogo::Informar(QStringLiteral("Aviso"), QStringLiteral("Nada"));
    EXPECT_EQ(criados, 1);
    TDialogo::RemoverRespondedor();
}

// A side menu that collapses by itself floats over a rail of its collapsed width: opening it
// covers the screens instead of pushing them; switched back, it returns to its column.
TEST_F(CabecalhoPrincipal, SelfCollapsingSideMenuFloatsOverItsRail)
{
    TConfigMenuLateral::DefinirLigado(true);
    TConfigMenuLateral::DefinirAutoRecolher(true);
    TfrmPrincipal j(*dados);
    j.CarregarDepoisDoLogin();
    j.MontarMenuLateral();
    j.resize(1400, 800);
    j.show();
    QTest::qWait(50);
    QWidget *trilho = j.TrilhoLateral();
    auto *menu = j.findChild<QWidget *>(QStringLiteral("sidebar"));
    ASSERT_NE(trilho, nullptr);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(trilho->width(), 56);
    EXPECT_EQ(menu->geometry().topLeft(), trilho->geometry().topLeft());
    EXPECT_EQ(menu->height(), trilho->height());
    const int colunaAntes = j.CabecalhoLateral()->mapTo(&j, QPoint(0, 0)).x();
    QEnterEvent entrar(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(menu, &entrar);
    QTest::qWait(50);
    EXPECT_GT(menu->width(), 56) << "opened";
    EXPECT_EQ(j.CabecalhoLateral()->mapTo(&j, QPoint(0, 0)).x(), colunaAntes) << "the screens stay where they are";

    TConfigMenuLateral::DefinirAutoRecolher(false);
    j.MontarMenuLateral();
    EXPECT_EQ(j.TrilhoLateral(), nullptr);
    QTest::qWait(50);
    EXPECT_EQ(menu->x(), 0);
    EXPECT_GE(j.CabecalhoLateral()->mapTo(&j, QPoint(0, 0)).x(), menu->width()) << "back in its column";
    TConfigMenuLateral::DefinirLigado(false);
}
