// The bell, the toasts and the centre window on a host window.
#include "ApoioNotificacoes.h"

#include "apps/orvalen/atualizacao/Versao.h"
#include "apps/orvalen/notificacoes/NotificacaoUI.h"
#include "ui/Dialogo.h"

#include <QAction>
#include <QCheckBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

using namespace notificacoes;

namespace {

class Tela : public apoio::BaseCentral {
protected:
    void SetUp() override
    {
        BaseCentral::SetUp();
        atualizacao::DefinirVersaoPrograma(QStringLiteral("9.0.0"));
        agora = QDateTime(QDate(2026, 12, 17), QTime(10, 0));
        TNotificacaoUI::DefinirCentral(central.get());
        TNotificacaoUI::DefinirRelogio([this] { return agora; });
        host.resize(1200, 800);
        barra = new QWidget(&host);
        barra->setGeometry(0, 0, 1200, 60);
        auto *menu = host.menuBar()->addMenu(QStringLiteral("Financeiro"));
        pagar = menu->addAction(QStringLiteral("Contas a pagar"));
        pagar->setObjectName(QStringLiteral("MnContasPagar"));
        host.show();
        TNotificacaoUI::Instalar(&host, barra);
        TDialogo::LimparPedidos();
        TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    }
    void TearDown() override
    {
        TNotificacaoUI::Encerrar();
        TNotificacaoUI::DefinirCentral(nullptr);
        TNotificacaoUI::DefinirRelogio(nullptr);
        TDialogo::RemoverRespondedor();
        atualizacao::DefinirVersaoPrograma(QString());
        BaseCentral::TearDown();
    }
    void Publicar(const QString &id, TNivelNotificacao nivel, bool fixa = false)
    {
        ASSERT_TRUE(central->Publicar(id, nivel, QStringLiteral("Aviso ") + id, QStringLiteral("detalhe"),
                                      QStringLiteral("Contas a pagar"), QStringLiteral("MnContasPagar"), fixa));
    }
    void Tiques(int n)
    {
        for (int i = 0; i < n; ++i)
            TNotificacaoUI::Tique();
    }
    QMainWindow host;
    QWidget *barra = nullptr;
    QAction *pagar = nullptr;
    QDateTime agora;
};

} // namespace

TEST_F(Tela, SeteAvisosDaEntradaViramUmToastQueAbreACentral)
{
    ASSERT_TRUE(TNotificacaoUI::Instalada());
    EXPECT_EQ(TNotificacaoUI::Sino()->geometry(), QRect(1200 - 62, 7, 46, 46));
    auto *outra = new QWidget(&host);
    outra->setGeometry(0, 700, 900, 100);
    TNotificacaoUI::MoverPara(outra);
    EXPECT_EQ(TNotificacaoUI::Sino()->parentWidget(), outra);
    EXPECT_EQ(TNotificacaoUI::Sino()->geometry(), QRect(900 - 62, 27, 46, 46));
    // The bar is laid out after the bell is placed: the bell follows it to its right end.
    outra->show();
    outra->resize(1280, 100);
    EXPECT_EQ(TNotificacaoUI::Sino()->geometry(), QRect(1280 - 62, 27, 46, 46));
    for (int i = 1; i <= 7; ++i)
        Publicar(QStringLiteral("N%1").arg(i), i == 5 ? nvAviso : nvInfo);
    TNotificacaoUI::AoEntrar();
    EXPECT_EQ(TNotificacaoUI::ParaEntrar(), 1);
    EXPECT_TRUE(TNotificacaoUI::TimerAnimacao()->isActive());
    EXPECT_EQ(TNotificacaoUI::TimerAnimacao()->interval(), 15);
    Tiques(200);
    const auto toasts = TNotificacaoUI::Toasts();
    ASSERT_EQ(toasts.size(), 1);
    const TNotificacao &n = toasts[0]->Card()->Notif();
    EXPECT_EQ(n.Titulo, QStringLiteral("7 avisos"));
    EXPECT_EQ(n.Detalhe, QStringLiteral("Aviso N7 · Aviso N6 · Aviso N5 e mais 4"));
    EXPECT_EQ(n.Nivel, nvAviso) << "the most serious of them";
    EXPECT_TRUE(toasts[0]->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QApplication::focusWidget() == nullptr || QApplication::focusWidget()->window() == &host, true);
    // Its action opens the centre window with every notice.
    TNotificacaoUI::Agir(toasts[0]->Card(), n);
    ASSERT_NE(TNotificacaoUI::JanelaCentral(), nullptr);
    EXPECT_TRUE(TNotificacaoUI::JanelaCentral()->isVisible());
    EXPECT_EQ(TNotificacaoUI::JanelaCentral()->Cards().size(), 7);
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());

    // A single notice enters as itself.
    TNotificacaoUI::Encerrar();
    for (int i = 1; i <= 7; ++i)
        central->Remover(QStringLiteral("N%1").arg(i));
    Publicar(QStringLiteral("SO"), nvInfo);
    TNotificacaoUI::Instalar(&host, barra);
    TNotificacaoUI::AoEntrar();
    Tiques(50);
    ASSERT_EQ(TNotificacaoUI::Toasts().size(), 1);
    EXPECT_EQ(TNotificacaoUI::Toasts()[0]->Card()->Notif().Id, QStringLiteral("SO"));
}

// The toasts keep to the free column the window gives, narrowed to it; with no room they leave
// and none enters.
TEST_F(Tela, ToastsFicamNaAreaLivre)
{
    const QPoint origem = host.mapToGlobal(QPoint(0, 0));
    QRect area(origem + QPoint(880, 120), QSize(320, 500));
    TNotificacaoUI::DefinirAreaLivre([&area] { return area; });
    for (const char *id : {"A", "B", "C"}) {
        Publicar(QString::fromLatin1(id), nvAviso);
        TNotificacaoUI::Destacar(QString::fromLatin1(id));
    }
    Tiques(200);
    auto toasts = TNotificacaoUI::Toasts();
    ASSERT_EQ(toasts.size(), 3);
    for (TFormToast *t : toasts) {
        EXPECT_TRUE(area.contains(t->geometry())) << t->geometry().x() << "," << t->geometry().y() << " " << t->width() << "x" << t->height();
        EXPECT_EQ(t->Card()->width(), 320);
    }
    // The column shrinks below three toasts: the one that no longer fits leaves.
    area.setHeight(toasts[0]->height() * 2 + 10);
    Tiques(200);
    EXPECT_EQ(TNotificacaoUI::Toasts().size(), 2);
    // No room (a screen in front of the home panel): all leave, none enters.
    area = QRect();
    Tiques(200);
    EXPECT_TRUE(TNotificacaoUI::Toasts().isEmpty());
    TNotificacaoUI::AoEntrar();
    Tiques(50);
    EXPECT_TRUE(TNotificacaoUI::Toasts().isEmpty());
    EXPECT_EQ(TNotificacaoUI::Sino()->TextoContador(), QStringLiteral("3"));
}

TEST(AreaLivre, ColunaADireitaDoQueEstaOcupado)
{
    const QRect tela(0, 100, 1280, 660);
    // Home cards of 1280 px: three columns up to x 925; the column beside them holds toasts.
    EXPECT_EQ(AreaLivreADireita(tela, {QRect(24, 124, 290, 150), QRect(636, 300, 290, 150)}), QRect(QPoint(938, 112), QPoint(1267, 747)));
    // At 1024 px the cards leave less than a toast.
    EXPECT_FALSE(AreaLivreADireita(QRect(0, 100, 1024, 600), {QRect(24, 124, 918, 150)}).isValid());
    // Nothing occupied: the whole area inside the margin; rectangles outside it do not count.
    EXPECT_EQ(AreaLivreADireita(tela, {QRect(2000, 0, 10, 10)}), tela.adjusted(12, 12, -12, -12));
}

TEST_F(Tela, ApresentarDepoisEsperaQuatroSegundos)
{
    TNotificacaoUI::ApresentarDepois();
    ASSERT_NE(TNotificacaoUI::TimerEntrada(), nullptr);
    EXPECT_EQ(TNotificacaoUI::TimerEntrada()->interval(), 4000);
    EXPECT_TRUE(TNotificacaoUI::TimerEntrada()->isActive());
    EXPECT_TRUE(TNotificacaoUI::Toasts().isEmpty());
    Publicar(QStringLiteral("N1"), nvAviso);
    TNotificacaoUI::AoEntrar();
    EXPECT_FALSE(TNotificacaoUI::TimerEntrada()->isActive());
    Tiques(1);
    EXPECT_EQ(TNotificacaoUI::Toasts().size(), 1);
}

TEST_F(Tela, ValidadeDosToasts)
{
    Publicar(QStringLiteral("INFO"), nvInfo);
    Publicar(QStringLiteral("AVISO"), nvAviso);
    Publicar(QStringLiteral("CRITICO"), nvCritico, true);
    Publicar(QStringLiteral("FIXA"), nvSucesso, true);
    for (const char *id : {"INFO", "AVISO", "CRITICO", "FIXA"})
        TNotificacaoUI::Destacar(QString::fromLatin1(id));
    auto toasts = TNotificacaoUI::Toasts();
    ASSERT_EQ(toasts.size(), 4);
    EXPECT_EQ(toasts[0]->Expira(), agora.addSecs(14));
    EXPECT_EQ(toasts[1]->Expira(), agora.addSecs(22));
    EXPECT_FALSE(toasts[2]->Expira().isValid());
    EXPECT_FALSE(toasts[3]->Expira().isValid());
    agora = agora.addSecs(15);
    Tiques(1);
    EXPECT_TRUE(toasts[0]->Saindo());
    EXPECT_FALSE(toasts[1]->Saindo());
    // The pointer leaving a toast gives it 6 seconds more, even a fixed one.
    QEvent saida(QEvent::Leave);
    QApplication::sendEvent(toasts[2], &saida);
    EXPECT_EQ(toasts[2]->Expira(), agora.addSecs(6));
    agora = agora.addSecs(8);
    Tiques(100);
    toasts = TNotificacaoUI::Toasts();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0]->Card()->Notif().Id, QStringLiteral("FIXA"));
}

TEST_F(Tela, ToastGuardaSuaPropriaCopia)
{
    Publicar(QStringLiteral("CPAGAR"), nvAviso);
    TNotificacaoUI::Destacar(QStringLiteral("cpagar"));
    ASSERT_EQ(TNotificacaoUI::Toasts().size(), 1);
    central->Avaliar(); // the list is rebuilt; the notice the toast came from is gone
    central->Remover(QStringLiteral("CPAGAR"));
    Tiques(3);
    TNotificacaoUI::Toasts().first()->Card()->repaint();
    EXPECT_EQ(TNotificacaoUI::Toasts().first()->Card()->Notif().Titulo, QStringLiteral("Aviso CPAGAR"));
    // Its close button only sends the toast away.
    TCardNotificacao *card = TNotificacaoUI::Toasts().first()->Card();
    QTest::mouseClick(card, Qt::LeftButton, {}, card->RetFechar().center());
    EXPECT_TRUE(TNotificacaoUI::Toasts().first()->Saindo());
    EXPECT_EQ(card->DicaEm(card->RetFechar().center()), QStringLiteral("Fechar este aviso"));
}

// The queue authorised what was in contingency: the toast of that notice leaves, the bell follows.
TEST_F(Tela, ToastDaContingenciaSaiQuandoANotaSaiDela)
{
    NFCe(1, "O");
    NFCe(2, "O");
    central->Avaliar();
    TNotificacaoUI::Destacar(QStringLiteral("NFCE_CONTINGENCIA"));
    ASSERT_EQ(TNotificacaoUI::Toasts().size(), 1);
    TFormToast *toast = TNotificacaoUI::Toasts().first();
    const int antes = central->Total();

    SituacaoNFCe(1, "T");
    TNotificacaoUI::RecontarNFCe();
    EXPECT_FALSE(toast->Saindo());
    EXPECT_EQ(toast->Card()->Notif().Titulo, QStringLiteral("1 NFC-e em contingência"));

    SituacaoNFCe(2, "T");
    TNotificacaoUI::RecontarNFCe();
    EXPECT_TRUE(toast->Saindo());
    EXPECT_EQ(central->Total(), antes - 1);
    Tiques(200);
    EXPECT_TRUE(TNotificacaoUI::Toasts().isEmpty());
}

// On a plain X server nothing deactivates the centre window: a click outside it or Esc closes it,
// a click on the bell keeps its toggle; the bell stays at the right end of its bar.
TEST_F(Tela, CentralFechaComCliqueForaOuEscESinoSegueABarra)
{
    TNotificacaoUI::AbrirCentral();
    TFormCentralNotif *c = TNotificacaoUI::JanelaCentral();
    ASSERT_TRUE(c->isVisible());
    QTest::mouseClick(c->ListaWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(c->isVisible());
    int cliques = 0;
    QObject::connect(TNotificacaoUI::Sino(), &TSinoNotificacoes::clicked, [&] { ++cliques; });
    QTest::mouseClick(TNotificacaoUI::Sino(), Qt::LeftButton);
    EXPECT_EQ(cliques, 1);
    EXPECT_FALSE(c->isVisible()); // the bell's own toggle
    TNotificacaoUI::AbrirCentral();
    QTest::mouseClick(barra, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(c->isVisible());
    TNotificacaoUI::AbrirCentral();
    QTest::keyClick(&host, Qt::Key_Escape);
    EXPECT_FALSE(c->isVisible());

    barra->resize(900, 60);
    EXPECT_EQ(TNotificacaoUI::Sino()->geometry(), QRect(900 - 62, 7, 46, 46));
}

TEST_F(Tela, ContadorDoSino)
{
    TSinoNotificacoes *sino = TNotificacaoUI::Sino();
    EXPECT_EQ(sino->TextoContador(), QString());
    for (int i = 1; i <= 5; ++i)
        Publicar(QStringLiteral("N%1").arg(i), nvInfo);
    EXPECT_EQ(sino->TextoContador(), QStringLiteral("5"));
    EXPECT_FALSE(sino->ContadorEmPastilha());
    for (int i = 6; i <= 12; ++i)
        Publicar(QStringLiteral("N%1").arg(i), nvInfo);
    EXPECT_EQ(sino->TextoContador(), QStringLiteral("12"));
    EXPECT_TRUE(sino->ContadorEmPastilha());
    for (int i = 13; i <= 100; ++i)
        Publicar(QStringLiteral("N%1").arg(i), nvInfo);
    EXPECT_EQ(sino->TextoContador(), QStringLiteral("99+"));
    sino->repaint();
    central->MarcarTodasLidas();
    EXPECT_EQ(sino->TextoContador(), QString());
}

TEST_F(Tela, AcaoDeItemSemPermissao)
{
    Publicar(QStringLiteral("CPAGAR"), nvAviso);
    int abertos = 0;
    QObject::connect(pagar, &QAction::triggered, [&] { ++abertos; });
    TNotificacaoUI::Agir(nullptr, central->Lista().first());
    EXPECT_EQ(abertos, 1);
    pagar->setEnabled(false);
    TNotificacaoUI::Agir(nullptr, central->Lista().first());
    EXPECT_EQ(abertos, 1);
    const auto pedidos = TDialogo::Pedidos();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Notificações"));
    EXPECT_EQ(pedidos[0].Texto, QStringLiteral("Seu usuário não tem permissão para abrir esta tela."));
}

TEST_F(Tela, JanelaCentral)
{
    central->Remover(QString());
    TNotificacaoUI::AbrirCentral();
    TFormCentralNotif *c = TNotificacaoUI::JanelaCentral();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(c->Resumo(), QStringLiteral("Nada pendente"));
    EXPECT_GE(c->height(), 200);
    TNotificacaoUI::AbrirCentral(); // closes it
    EXPECT_FALSE(c->isVisible());

    ContaAPagar(1, QDate::currentDate(), "5.00");
    ContaAPagar(2, QDate::currentDate().addDays(-2), "5.00");
    central->Avaliar();
    for (int i = 1; i <= 20; ++i)
        Publicar(QStringLiteral("N%1").arg(i), nvAviso);
    TNotificacaoUI::AbrirCentral();
    EXPECT_EQ(c->height(), 560);
    EXPECT_EQ(c->Cards().size(), central->Total());
    EXPECT_TRUE(c->Resumo().endsWith(QStringLiteral(" não lidos")));
    // Closing a card silences its notice until tomorrow and takes every notice of its id away.
    int cpagar = 0;
    TCardNotificacao *alvo = nullptr;
    for (TCardNotificacao *card : c->Cards())
        if (card->Notif().Id == QStringLiteral("CPAGAR")) {
            ++cpagar;
            alvo = card;
        }
    ASSERT_EQ(cpagar, 2);
    EXPECT_EQ(alvo->DicaEm(alvo->RetFechar().center()), QStringLiteral("Dispensar até amanhã (não desliga o aviso)"));
    QTest::mouseClick(alvo, Qt::LeftButton, {}, alvo->RetFechar().center());
    QCoreApplication::processEvents();
    for (TCardNotificacao *card : c->Cards())
        EXPECT_NE(card->Notif().Id, QStringLiteral("CPAGAR"));
    QDate ate;
    EXPECT_TRUE(central->SilenciadaAte(QStringLiteral("CPAGAR"), ate));

    // Settings: the boxes follow the catalogue; the silenced notice has its link.
    c->AlternarConfig();
    EXPECT_EQ(c->Resumo(), QStringLiteral("Escolha o que aparece nesta empresa"));
    EXPECT_EQ(c->Caixas().size(), TCentralNotificacoes::Catalogo().size());
    EXPECT_NE(c->ListaWidget()->findChild<QWidget *>(QStringLiteral("reativar_CPAGAR")), nullptr);
    for (QCheckBox *cb : c->Caixas())
        if (cb->toolTip() == QStringLiteral("ORCAMENTO"))
            cb->click();
    EXPECT_FALSE(central->LigadaNaEmpresa(QStringLiteral("ORCAMENTO")));
    c->AlternarConfig(); // leaving re-evaluates
    EXPECT_FALSE(c->ModoConfig());
    EXPECT_LE(c->height(), 560);
    EXPECT_GE(c->height(), 200);
}
