// The main window on a migrated database: menus by rights after the login, the checkout item by
// the company's choice, the caption, one tab per screen, "Continuar aqui" on closing, the
// training link and the home picture's right.

#include "apps/orvalen/principal/FrmPrincipal.h"
#include "core/access/ui/Acesso.h"
#include "core/access/ui/LigaShell.h"
#include "fiscal/nfce/FilaTransmissaoNFCe.h"
#include "tests/core/access/Apoio.h"
#include "ui/shell/ConfigVisual.h"
#include "ui/shell/TDI.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class TelaFalsa : public QWidget {
public:
    TelaFalsa() { setWindowTitle(QStringLiteral("Produtos")); }
};

// Answers the closing question by the caption of the chosen button.
TRespondedor escolher(const QString &botao)
{
    return [botao](const TPedidoDialogo &p) { return TRespostaDialogo::Botao(int(p.Opcoes.indexOf(botao))); };
}

} // namespace

class Principal : public login_teste::ComBanco {
protected:
    void SetUp() override
    {
        ComBanco::SetUp();
        empresa(1, QStringLiteral("LOJA CENTRAL"), QStringLiteral(", USA_VUK"), QStringLiteral(", 'N'"));
        usuario(1, QStringLiteral("ANA"), QStringLiteral("a"), true);
        usuario(2, QStringLiteral("BIA"), QStringLiteral("b"), false);
        dados->idUsuario = 1;
        dados->vUsuario = QStringLiteral("ANA");
        dados->idEmpresa = 1;
        LigarShellAoDados(*dados);
        ConfigCards().Recarregar();
        RegistroTelas().Limpar();
        RegistroTelas().Registrar(QStringLiteral("TfrmProdutos"), [](const TPedidoTela &) { return new TelaFalsa; });
    }
    void TearDown() override
    {
        RegistroTelas().Limpar();
        ComBanco::TearDown();
    }
};

TEST_F(Principal, LoginAppliesRightsCaptionAndTheCompanysChoices)
{
    TfrmPrincipal j(*dados);
    j.CarregarDepoisDoLogin();
    EXPECT_EQ(j.windowTitle(), QStringLiteral("Sistema Kandrel | LOJA CENTRAL"));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM TELAS")).toInt(), 188);
    // A new screen is open to every user until the administrator withdraws it.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES WHERE FKUSUARIO = 2 AND VISUALIZAR = 'S'")).toInt(), 188);
    EXPECT_TRUE(j.Item(QStringLiteral("MnFinanceiro"))->isVisible());
    EXPECT_TRUE(j.Item(QStringLiteral("MnContasReceber"))->isEnabled());
    // The company does not use the checkout: hidden whatever the rights.
    EXPECT_FALSE(j.Item(QStringLiteral("MnVuk"))->isVisible());
    EXPECT_EQ(j.Item(QStringLiteral("MnNFCe"))->text(), QStringLiteral("NFC-e"));
    j.AplicarConfigCards();
    EXPECT_TRUE(j.Card(QStringLiteral("pnl_vuk"))->isHidden());
    EXPECT_FALSE(j.Card(QStringLiteral("pnl_vendas"))->isHidden());

    // The administrator withdraws Financeiro and the receivables from BIA; a card switched off
    // for the company stays hidden even with the right.
    c().execute(QStringLiteral("UPDATE PEMISSOES SET VISUALIZAR = 'N' WHERE FKUSUARIO = 2 AND FKTELA IN "
                               "(SELECT CODIGO FROM TELAS WHERE TELA IN ('MnFinanceiro', 'MnContasReceber'))"));
    c().commit();
    ConfigCards().Definir(QStringLiteral("PRODUTOS"), false);
    dados->idUsuario = 2;
    dados->vUsuario = QStringLiteral("BIA");
    j.CarregarDepoisDoLogin();
    j.AplicarConfigCards();
    EXPECT_FALSE(j.Item(QStringLiteral("MnFinanceiro"))->isVisible());
    EXPECT_FALSE(j.Item(QStringLiteral("MnContasReceber"))->isEnabled());
    EXPECT_TRUE(j.Item(QStringLiteral("MnContasPagar"))->isEnabled());
    EXPECT_TRUE(j.Card(QStringLiteral("pnl_contas_receber"))->isHidden());
    EXPECT_FALSE(j.Card(QStringLiteral("pnl_contas_pagar"))->isHidden());
    EXPECT_TRUE(j.Card(QStringLiteral("pnl_produtos"))->isHidden());
    dados->vFechaPrograma = true; // no closing question
}

TEST_F(Principal, OneTabPerScreenAndContinuarAquiKeepsQueueAndTabs)
{
    TfrmPrincipal j(*dados);
    j.CarregarDepoisDoLogin();
    j.show();
    ASSERT_NE(j.Fila(), nullptr);
    EXPECT_TRUE(j.Fila()->Timer().isActive());
    // Menu, header shortcut and card run the same item: one tab.
    j.Item(QStringLiteral("MnProdutos"))->trigger();
    j.findChild<QWidget *>(QStringLiteral("SpeedButton10"))->metaObject()->invokeMethod(
        j.findChild<QWidget *>(QStringLiteral("SpeedButton10")), "click");
    j.Card(QStringLiteral("pnl_produtos"))->AoClicar();
    EXPECT_EQ(j.Abas()->QtdAdotadas(), 1);

    TDialogo::DefinirRespondedor(escolher(QStringLiteral("Continuar aqui")));
    EXPECT_FALSE(j.close());
    EXPECT_TRUE(j.isVisible());
    EXPECT_TRUE(j.Fila()->Timer().isActive());
    EXPECT_EQ(j.Abas()->QtdAdotadas(), 1);
    EXPECT_FALSE(dados->vFechaPrograma);
    TPedidoDialogo p = TDialogo::Pedidos().last();
    EXPECT_EQ(p.Titulo, QStringLiteral("Sair do sistema"));
    EXPECT_TRUE(p.Opcoes.contains(QStringLiteral("Sair do sistema")));

    TDialogo::DefinirRespondedor(escolher(QStringLiteral("Sair do sistema")));
    EXPECT_TRUE(j.close());
    EXPECT_EQ(j.Fila(), nullptr);
    EXPECT_TRUE(dados->vFechaPrograma);
}

// Closing the last screen (Esc in the product list after a stock movement) leaves the home
// cards inside the main window, in the "Inicio" tab: never a window of their own over the
// main window's menu and bars.
TEST_F(Principal, HomeCardsStayInTheWindowWhenTheLastTabCloses)
{
    TfrmPrincipal j(*dados);
    j.CarregarDepoisDoLogin();
    j.show();
    for (int vez = 0; vez < 2; ++vez) {
        j.Item(QStringLiteral("MnProdutos"))->trigger();
        ASSERT_EQ(j.Abas()->QtdAdotadas(), 1);
        j.Abas()->PageControl()->setCurrentIndex(1);
        j.Abas()->Fechar(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(j.Abas()->QtdAdotadas(), 0);
        TCardInicioWidget *card = j.Card(QStringLiteral("pnl_vendas"));
        EXPECT_EQ(card->window(), &j);
        EXPECT_TRUE(card->isVisible());
        ASSERT_NE(j.Abas()->TabFixa(), nullptr);
        EXPECT_TRUE(j.Abas()->TabFixa()->isAncestorOf(card));
        EXPECT_TRUE(j.Abas()->NoInicio());
    }
    dados->vFechaPrograma = true; // no closing question
}

// On a 1024-pixel screen every shortcut of the header stands left of the notification bell's
// place at the bar's right end.
TEST_F(Principal, HeaderShortcutsStopBeforeTheBellAt1024)
{
    TfrmPrincipal j(*dados);
    j.CarregarDepoisDoLogin();
    j.resize(1024, 768);
    j.show();
    QApplication::processEvents();
    auto *barra = j.findChild<QWidget *>(QStringLiteral("Panel1"));
    ASSERT_NE(barra, nullptr);
    int botoes = 0;
    for (QToolButton *b : barra->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (b->isVisible()) {
            ++botoes;
            EXPECT_LE(b->geometry().right(), barra->width() - 62) << b->text().toStdString();
        }
    EXPECT_GE(botoes, 10);
    dados->vFechaPrograma = true; // no closing question
}

TEST_F(Principal, TrainingLinkOnlyHttpAndThePictureOnlyWithTheSettingsRight)
{
    TfrmPrincipal j(*dados);
    j.CarregarDepoisDoLogin();
    for (const char *link : {"file:///etc/passwd", "/usr/bin/xterm"}) {
        c().execute(QStringLiteral("UPDATE CONFIG SET LINK_TREINAMENTO = :L"), {{QStringLiteral("L"), QString::fromLatin1(link)}});
        c().commit();
        TDialogo::LimparPedidos();
        j.Item(QStringLiteral("MnTeinamentos"))->trigger();
        ASSERT_EQ(TDialogo::Pedidos().size(), 1) << link;
        EXPECT_EQ(TDialogo::Pedidos().first().Titulo, QStringLiteral("Vídeos de Treinamento"));
        EXPECT_TRUE(login_teste::lerLog(QStringLiteral("Principal")).contains(QString::fromLatin1(link)));
    }

    // Without the settings screen's right the picture is not changed.
    c().execute(QStringLiteral("UPDATE PEMISSOES SET VISUALIZAR = 'N' WHERE FKUSUARIO = 1 AND FKTELA = "
                               "(SELECT CODIGO FROM TELAS WHERE TELA = 'MnConfigFiscais')"));
    c().commit();
    j.CarregarDepoisDoLogin();
    TDialogo::LimparPedidos();
    QLabel *imagem = j.findChild<QLabel *>(QStringLiteral("Image1"));
    ASSERT_NE(imagem, nullptr);
    QTest::mouseDClick(imagem, Qt::LeftButton);
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos().first().Titulo, QStringLiteral("Não permitido"));
    EXPECT_TRUE(c().scalar(QStringLiteral("SELECT TELA_ABERTURA FROM CONFIG")).toString().isEmpty());
    dados->vFechaPrograma = true;
}

TEST_F(Principal, AnotherOperatorsDrawerIsRefusedWithoutTheirPassword)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET USA_VUK = 'S'"));
    c().commit();
    caixaAberto(10, 2);
    TfrmPrincipal j(*dados);
    j.CarregarDepoisDoLogin();
    bool abriu = false;
    TfrmPrincipal::OnAbrirVuk = [&](const QString &) { abriu = true; };
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Sair()});
    j.Item(QStringLiteral("MnVuk"))->trigger();
    EXPECT_FALSE(abriu);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("b"))});
    j.Item(QStringLiteral("MnVuk"))->trigger();
    EXPECT_TRUE(abriu);
    TfrmPrincipal::OnAbrirVuk = nullptr;
    dados->vFechaPrograma = true;
}

// Pictures of the window for the record (under Xvfb): VAREJO_CAPTURAS names the folder.
TEST_F(Principal, Capturas)
{
    const QString pasta = qEnvironmentVariable("VAREJO_CAPTURAS");
    if (pasta.isEmpty())
        GTEST_SKIP() << "VAREJO_CAPTURAS not set";
    QDir().mkpath(pasta);
    {
        TfrmAcesso acesso;
        acesso.show();
        QTest::qWait(300);
        acesso.grab().save(pasta + QStringLiteral("/login.png"));
    }
    TfrmPrincipal j(*dados);
    j.CarregarDepoisDoLogin();
    j.AplicarConfigCards();
    j.carrega_painel();
    j.MostrarInternet(true);
    j.resize(1366, 768);
    j.show();
    QTest::qWait(300);
    j.grab().save(pasta + QStringLiteral("/principal_inicio.png"));
    j.Item(QStringLiteral("MnProdutos"))->trigger();
    QTest::qWait(200);
    j.grab().save(pasta + QStringLiteral("/principal_aba.png"));
    dados->vFechaPrograma = true;
}
