#include "ui/Espera.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Espera, MensagemELargura) {
    TfrmStatus s;
    s.UpdateMessage(QStringLiteral("Carregando..."));
    EXPECT_EQ(s.Texto(), QStringLiteral("Carregando"));
    s.UpdateMessage(QStringLiteral("   "));
    EXPECT_EQ(s.Texto(), QStringLiteral("Aguarde"));
    EXPECT_EQ(s.width(), 372);
    s.UpdateMessage(QString(200, QLatin1Char('M')));
    EXPECT_EQ(s.width(), 640);
}

TEST(Espera, Progresso) {
    TfrmStatus s;
    s.ShowStatus(QStringLiteral("Gerando"), 0);
    EXPECT_FALSE(s.EmProgresso());
    s.ShowStatus(QStringLiteral("Gerando"), 10);
    s.UpdateProgress(5);
    EXPECT_EQ(s.LarguraPreenchida(), s.Trilho().width() / 2);
    s.CloseStatus();
    EXPECT_FALSE(s.isVisible());
}

TEST(Espera, Spinner) {
    EXPECT_EQ(OpacidadeDoPonto(3, 3), 255);
    EXPECT_EQ(OpacidadeDoPonto(4, 3), 255 - 29);
    EXPECT_EQ(OpacidadeDoPonto(2, 3), 255 - 205);
}

TEST(Espera, LoadingSemMostrarNaoFazNada) {
    AtualizarLoading(QStringLiteral("x"));
    FecharLoading();
    EXPECT_EQ(LoadingAtual(), nullptr);
    MostrarLoading(QStringLiteral("Buscando"), QStringLiteral("produto 12"));
    ASSERT_NE(LoadingAtual(), nullptr);
    AtualizarLoading(QStringLiteral("Buscando"), QStringLiteral("produto 13"));
    EXPECT_EQ(LoadingAtual()->Detalhe(), QStringLiteral("produto 13"));
    FecharLoading();
    EXPECT_EQ(LoadingAtual(), nullptr);
}

TEST(Espera, SplashSemImagemUsaAPropria) {
    TfrmSplash s;
    QString gravado;
    s.LerCaminho = [] { return QStringLiteral("/nao/existe.png"); };
    s.GravarCaminho = [&](const QString &c) { gravado = c; };
    s.CarregaImagem();
    EXPECT_FALSE(s.TemImagemPropria());
    s.EscolherArquivo = [] { return QString(); };  // cancelled: nothing changes
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&s, &e);
    EXPECT_TRUE(gravado.isEmpty());
    EXPECT_TRUE(s.Timer().isActive());
}
