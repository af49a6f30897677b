// The card terminal's window: it follows the terminal object (messages, QR code, showing while an
// operation runs) and lays out the acquirer's menus in the dialog window.
#include "core/data/Dados.h"
#include "payment/tef/ui/FrmTef.h"
#include "ui/Botoes.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tef;

namespace {

class JanelaTef : public ::testing::Test {
protected:
    void SetUp() override { InstalarJanelaTef(); }
    void TearDown() override
    {
        frm.reset();
        TTef::OnCriarJanela = nullptr;
        TDialogo::RemoverRespondedor();
    }
    TTef &tef()
    {
        if (!frm)
            frm = std::make_unique<TTef>(dados);
        return *frm;
    }
    TDados dados;
    std::unique_ptr<TTef> frm;
};

QWidget *janelaDe(const QString &titulo)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowTitle() == titulo)
            return w;
    return nullptr;
}

} // namespace

TEST_F(JanelaTef, TheWindowShowsTheTerminalsMessagesAndGoesWithIt)
{
    tef().Api().QuandoExibirMensagem(QStringLiteral("AGUARDE A SENHA"), pagamento::TTela::Operador, -1);
    QPointer<QWidget> w = janelaDe(tef().Titulo());
    ASSERT_TRUE(w);
    bool achou = false;
    for (QLabel *l : w->findChildren<QLabel *>())
        achou = achou || (l->text() == QStringLiteral("AGUARDE A SENHA") && l->isVisibleTo(w));
    EXPECT_TRUE(achou);
    frm.reset();
    EXPECT_TRUE(w.isNull()) << "the window goes with the terminal object";
}

// A menu with more options than fit side by side shows one option per row, every button inside
// the window, "Voltar" and "Cancelar" in the footer; the key of a row still chooses it.
TEST_F(JanelaTef, ALongMenuShowsOneOptionPerRow)
{
    auto &api = tef().Api();
    TDialogo::RemoverRespondedor();
    QStringList opcoes;
    for (int i = 1; i <= 7; ++i)
        opcoes << QStringLiteral("%1 - CREDITO PARCELADO LOJA %1X").arg(i);
    bool dentro = true, empilhados = true;
    QTimer::singleShot(0, [&] {
        auto *m = qobject_cast<TFormDialogo *>(QApplication::activeModalWidget());
        if (!m)
            return;
        const QList<TBotaoBS *> &b = m->Botoes();
        for (TBotaoBS *x : b)
            dentro = dentro && m->rect().contains(x->geometry());
        for (int i = 2; i + 1 < b.size(); ++i)
            empilhados = empilhados && b[i]->y() > b[i + 1]->y();
        QKeyEvent e(QEvent::KeyPress, Qt::Key_6, Qt::NoModifier, QStringLiteral("6"));
        QCoreApplication::sendEvent(m, &e);
    });
    EXPECT_EQ(api.QuandoPerguntarMenu(QStringLiteral("FORMA DE PAGAMENTO"), opcoes, 0), 5);
    EXPECT_TRUE(dentro);
    EXPECT_TRUE(empilhados);
}

// A numbered menu of the terminal ("1 - ...") is answered by the number keys; a menu without
// options answers -1 without a window.
TEST_F(JanelaTef, NumberedMenusAnswerToTheNumberKeys)
{
    auto &api = tef().Api();
    TDialogo::RemoverRespondedor();
    QTimer::singleShot(0, [] {
        if (QWidget *m = QApplication::activeModalWidget()) {
            QKeyEvent e(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
            QCoreApplication::sendEvent(m, &e);
        }
    });
    EXPECT_EQ(api.QuandoPerguntarMenu(QStringLiteral("FORMA DE PAGAMENTO"),
                                      {QStringLiteral("1 - A VISTA"), QStringLiteral("2 - PARCELADO")}, 0),
              1);
    EXPECT_EQ(api.QuandoPerguntarMenu(QStringLiteral("NADA"), {}, 0), -1);
}

// The window sits in the middle of the screen while it shows, also after the QR code grows it; a
// plain X server would leave it at the top-left corner, under the closing form.
TEST_F(JanelaTef, TheWindowIsCentredOnTheScreenWhileItShows)
{
    const QRect tela = QGuiApplication::primaryScreen()->availableGeometry();
    tef();
    QWidget *w = janelaDe(tef().Titulo());
    ASSERT_TRUE(w);
    w->show();
    EXPECT_LE((w->frameGeometry().center() - tela.center()).manhattanLength(), 2);
    const int antes = w->height();
    tef().Api().QuandoExibirQRCode(QStringLiteral("00020101021226880014br.gov.bcb.pix2566qr.teste/123"));
    EXPECT_GT(w->height(), antes) << "the QR code grows the window";
    EXPECT_LE((w->frameGeometry().center() - tela.center()).manhattanLength(), 2);
    w->hide();
}
