#include "Captura.h"
#include "base/util/Excecoes.h"
#include "platform/db/Database.h"
#include "ui/Dialogo.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
class EDatabaseError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Mostrado {
    QList<TPedidoDialogo> pedidos;
    Mostrado() {
        TDialogo::LimparPedidos();
        TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0)});
    }
    ~Mostrado() { TDialogo::RemoverRespondedor(); }
    QList<TPedidoDialogo> Agora() { return TDialogo::Pedidos(); }
};
}  // namespace

TEST(Gancho, RegraDeNegocioOuFalha) {
    TCapturaTema log;
    QStringList falhas;
    auto antesF = TemaAoFalhar;
    TemaAoFalhar = [&](const QString &c, const std::exception &) { falhas << c; };
    {
        Mostrado m;
        TGanchoErro::AoFalhar(nullptr, std::runtime_error("Informe o cliente"));
        ASSERT_EQ(m.Agora().size(), 1);
        EXPECT_EQ(m.Agora()[0].Titulo, QStringLiteral("Não permitido"));
        EXPECT_EQ(m.Agora()[0].Tipo, tdAviso);
    }
    EXPECT_EQ(log.linhas[0], QStringLiteral("2|Sistema|excecao nao tratada|std::runtime_error: Informe o cliente"));
    EXPECT_EQ(falhas, QStringList{QStringLiteral("gancho")});
    {
        Mostrado m;
        TGanchoErro::AoFalhar(nullptr, EDatabaseError("Informe o cliente"));
        EXPECT_EQ(m.Agora()[0].Titulo, QStringLiteral("Falha"));
        EXPECT_EQ(m.Agora()[0].Tipo, tdErro);
    }
    {
        Mostrado m;
        TGanchoErro::AoFalhar(nullptr, db::Error(db::ErrorKind::Other, QStringLiteral("Informe o cliente")));
        EXPECT_EQ(m.Agora()[0].Titulo, QStringLiteral("Falha"));
    }
    {
        Mostrado m;
        const int antes = int(log.linhas.size());
        TGanchoErro::AoFalhar(nullptr, EAbort());
        EXPECT_TRUE(m.Agora().isEmpty());
        EXPECT_EQ(log.linhas.size(), antes);
    }
    {
        Mostrado m;
        TGanchoErro::AoFalhar(nullptr, std::runtime_error("   "));
        EXPECT_EQ(m.Agora()[0].Texto, QStringLiteral("Ocorreu uma falha sem descrição (std::runtime_error)."));
    }
    TemaAoFalhar = antesF;
}

TEST(Gancho, MaiusculasAcentuadas) {
    EXPECT_FALSE(TGanchoErro::EhRegraDeNegocio(QStringLiteral("O PRODUTO NÃO PODE SER VENDIDO")));
    EXPECT_TRUE(TGanchoErro::EhRegraDeNegocio(QStringLiteral("O PRODUTO NAO PODE SER VENDIDO")));
    EXPECT_TRUE(TGanchoErro::EhRegraDeNegocio(QStringLiteral("Existem parcelas em aberto")));
    EXPECT_FALSE(TGanchoErro::EhRegraDeNegocio(QStringLiteral("Tempo esgotado")));
    EXPECT_TRUE(TGanchoErro::EhFalhaTecnicaPeloNome(QStringLiteral("EFDException")));
    EXPECT_TRUE(TGanchoErro::EhFalhaTecnicaPeloNome(QStringLiteral("std::bad_alloc")));
    EXPECT_FALSE(TGanchoErro::EhFalhaTecnicaPeloNome(QStringLiteral("std::runtime_error")));
}

// An exception escaping an event handler, or a call queued to the GUI thread,
// reaches the hook; the program goes on.
TEST(Gancho, AplicacaoPegaOQueEscapaDosEventos) {
    InstalarGanchoDeErro();
    TCapturaTema log;
    Mostrado m;
    QTimer::singleShot(0, [] { throw std::runtime_error("Selecione o vendedor"); });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(m.Agora().size(), 1);
    EXPECT_EQ(m.Agora()[0].Titulo, QStringLiteral("Não permitido"));
    EXPECT_EQ(m.Agora()[0].Texto, QStringLiteral("Selecione o vendedor"));
}

TEST(Gancho, ExcecaoDeOutraThreadChegaAoGancho) {
    InstalarGanchoDeErro();
    TCapturaTema log;
    Mostrado m;
    Qt::HANDLE threadDoGancho = nullptr;
    auto antes = TAplicacao::AoFalhar();
    TAplicacao::DefinirAoFalhar([&](QObject *s, const std::exception &e) {
        threadDoGancho = QThread::currentThreadId();
        TGanchoErro::AoFalhar(s, e);
    });
    bool terminou = false;
    RodarEmSegundoPlano([] { throw std::runtime_error("falha na consulta externa"); }, [&] { terminou = true; });
    QElapsedTimer t;
    t.start();
    while (m.Agora().isEmpty() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TAplicacao::DefinirAoFalhar(antes);
    ASSERT_EQ(m.Agora().size(), 1);
    EXPECT_EQ(m.Agora()[0].Titulo, QStringLiteral("Falha"));
    EXPECT_EQ(threadDoGancho, QThread::currentThreadId());
    EXPECT_FALSE(terminou);
    bool ok = false;
    RodarEmSegundoPlano([] {}, [&] { ok = true; });
    t.restart();
    while (!ok && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(ok);
}

// Esc that no widget took closes a window opened over another one (modal or with a parent);
// the program's main window stays; a screen that handles Esc itself keeps it.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
class TelaQueGuardaEsc : public QWidget {
protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape) {
            ++escapes;
            return; // taken
        }
        QWidget::keyPressEvent(e);
    }

public:
    int escapes = 0;
};

void esc(QWidget *w)
{
    QKeyEvent k(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &k);
}
} // namespace

TEST(Aplicacao, EscFechaJanelaSobreOutra)
{
    QWidget principal;
    principal.show();
    auto *campoPrincipal = new QLineEdit(&principal);
    esc(campoPrincipal);
    EXPECT_TRUE(principal.isVisible()) << "the main window never closes by Esc";

    QWidget modal;
    modal.setWindowModality(Qt::ApplicationModal);
    auto *campo = new QLineEdit(&modal);
    (new QVBoxLayout(&modal))->addWidget(campo);
    modal.show();
    esc(campo);
    EXPECT_FALSE(modal.isVisible());

    QWidget filha(&principal, Qt::Window);
    filha.show();
    esc(&filha);
    EXPECT_FALSE(filha.isVisible());

    TelaQueGuardaEsc guarda;
    guarda.setWindowModality(Qt::ApplicationModal);
    guarda.show();
    esc(&guarda);
    EXPECT_TRUE(guarda.isVisible());
    EXPECT_EQ(guarda.escapes, 1);
}
