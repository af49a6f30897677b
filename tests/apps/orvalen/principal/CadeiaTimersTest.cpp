// The main window's timer chain on a fake clock, the internet check in the pool, and the
// restaurant server's start conditions.

#include "apps/orvalen/principal/CadeiaTimers.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <latch>

namespace {

// Runs TCadeiaTimers on a clock that the tests move by hand, so seconds of waiting pass at once.
// Cadeia plugs its own callbacks into the chain and notes each update check or server start in
// feito with the fake time; ate moves the clock and calls Processar, which is where due steps run.
// The internet check is the exception: it runs in the global thread pool, so its tests must also
// wait for the pool and let the event loop run. The remaining tests cover the server's start
// conditions, the process look-up and a title.
struct Cadeia {
    TCadeiaTimers c;
    qint64 agora = 0;
    QStringList feito;
    bool offline = false;
    bool falhaAtualizacao = false;
    Cadeia()
    {
        // The callbacks capture this, so a Cadeia must stay where it was built; a copy would still
        // read and write the first object.
        c.Relogio = [this] { return agora; };
        c.IsGlobalOffline = [this] { return offline; };
        c.VerificarAtualizacao = [this] {
            // Noted before the throw, so a failing check still shows up in feito.
            feito << QStringLiteral("atualizacao@%1").arg(agora);
            if (falhaAtualizacao)
                throw std::runtime_error("servidor de atualizacao fora do ar");
        };
        c.IniciarServidor = [this] { feito << QStringLiteral("servidor@%1").arg(agora); };
    }
    void ate(qint64 ms)
    {
        // Steps of 100 ms with a last call at the end time: ate(30000) from 0 processes 0, 100 and
        // so on up to 30000 inclusive. The clock carries on from the previous call and never goes
        // back.
        for (; agora < ms; agora += 100)
            c.Processar();
        c.Processar();
    }
};

QString logDe(const QString &categoria)
{
    QFile f(TLog::Caminho(categoria));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(CadeiaTimers, UpdateCheckAtTenSecondsServerAtSeventeenAndAHalf)
{
    Cadeia k;
    k.c.IniciarCadeia();
    k.ate(30000);
    EXPECT_EQ(k.feito, (QStringList{QStringLiteral("atualizacao@10000"), QStringLiteral("servidor@17500")}));
    EXPECT_FALSE(k.c.Timer1() || k.c.Timer2() || k.c.Timer3() || k.c.TimerServidor());

    // Each user switch runs the server start again, never the update check.
    k.feito.clear();
    k.c.IniciarCauda();
    k.ate(40000);
    k.c.IniciarCauda();
    k.ate(50000);
    // IniciarCauda ran at 30000 and 40000, and the server start follows 7500 ms after each.
    EXPECT_EQ(k.feito, (QStringList{QStringLiteral("servidor@37500"), QStringLiteral("servidor@47500")}));
}

TEST(CadeiaTimers, OfflineOrAFailingUpdaterStillStartsTheServer)
{
    // The log must go to the test's own folder before the failing check writes to it, as logDe
    // reads it back below.
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("cadeia_timers")));
    Cadeia off;
    off.offline = true;
    off.c.IniciarCadeia();
    off.ate(20000);
    // Being offline skips the check but does not move the server start.
    EXPECT_EQ(off.feito, QStringList{QStringLiteral("servidor@17500")});

    Cadeia falha;
    falha.falhaAtualizacao = true;
    falha.c.IniciarCadeia();
    falha.ate(20000);
    EXPECT_EQ(falha.feito, (QStringList{QStringLiteral("atualizacao@10000"), QStringLiteral("servidor@17500")}));
    const QString log = logDe(QStringLiteral("Atualizacao"));
    EXPECT_TRUE(log.contains(QStringLiteral("verificacao no login")) && log.contains(QStringLiteral("servidor de atualizacao fora do ar")))
        << log.toStdString();

    // A clock that jumps runs the chain in order all the same.
    Cadeia salto;
    salto.c.IniciarCadeia();
    salto.agora = 60000;
    salto.c.Processar();
    // Both steps were overdue, so one Processar call runs them in order and both carry the time
    // 60000.
    EXPECT_EQ(salto.feito, (QStringList{QStringLiteral("atualizacao@60000"), QStringLiteral("servidor@60000")}));
}

TEST(CadeiaTimers, ASlowInternetTestStartsNoSecondOne)
{
    Cadeia k;
    // Holds the pool thread inside the test callback until count_down, which imitates a hanging
    // network.
    std::latch liberar(1);
    // Atomic because the pool thread increments it while the test thread reads it.
    std::atomic<int> testes{0};
    k.c.TestarInternet = [&] {
        ++testes;
        liberar.wait();
        return true;
    };
    QList<bool> mostrados;
    k.c.MostrarInternet = [&](bool on) { mostrados << on; };
    k.c.IniciarInternet();
    k.ate(4900);
    EXPECT_EQ(k.c.TestesIniciados(), 0);
    k.ate(21000); // four ticks while the first test hangs
    EXPECT_EQ(k.c.TestesIniciados(), 1);
    EXPECT_TRUE(k.c.VerificandoInternet());
    // Has to come before waitForDone, which would otherwise wait forever for the blocked thread.
    liberar.count_down();
    QThreadPool::globalInstance()->waitForDone();
    // The worker may be done before the flag is cleared, so this keeps the event loop running
    // until it is.
    QTRY_VERIFY(!k.c.VerificandoInternet());
    EXPECT_EQ(mostrados, QList<bool>{true});
    EXPECT_EQ(testes.load(), 1);
    // The next tick tests again; a failing test clears the flag and shows nothing.
    k.c.TestarInternet = [] () -> bool { throw std::runtime_error("sem rede"); };
    k.ate(26000);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(k.c.TestesIniciados(), 2);
    EXPECT_FALSE(k.c.VerificandoInternet());
    // Still the single value from the first test: the exception added no false entry.
    EXPECT_EQ(mostrados, QList<bool>{true});
}

TEST(CadeiaTimers, RestaurantServerStartConditions)
{
    const QString pasta = teste::PastaPrograma(QStringLiteral("servidor_restaurante"));
    const QString tipo = QStringLiteral("Restaurante/Lanchonete");
    auto nada = [](const QString &) { return false; };
    EXPECT_TRUE(ServidorAIniciar(tipo, pasta, nada).isEmpty()) << "no program file";
    QFile f(QDir(pasta).filePath(QStringLiteral("Servidor")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An empty file is enough, since the start condition asks for its presence, not its content.
    f.close();
    EXPECT_EQ(ServidorAIniciar(tipo, pasta, nada), QDir(pasta).filePath(QStringLiteral("Servidor")));
    // The business type must match exactly: other case or surrounding spaces give no server.
    EXPECT_TRUE(ServidorAIniciar(QStringLiteral("restaurante/lanchonete"), pasta, nada).isEmpty());
    EXPECT_TRUE(ServidorAIniciar(QStringLiteral(" Restaurante/Lanchonete "), pasta, nada).isEmpty());
    EXPECT_TRUE(ServidorAIniciar(QStringLiteral("Autopeças"), pasta, nada).isEmpty());
    EXPECT_TRUE(ServidorAIniciar(tipo, pasta, [](const QString &) { return true; }).isEmpty()) << "already running";

    // The process look-up ignores case.
    const QString eu = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The running test program is the one process sure to exist, so its own file name serves as
    // the sample.
    EXPECT_TRUE(ProcessoAtivo(eu.toUpper()));
    EXPECT_TRUE(ProcessoAtivo(eu.toLower()));
    EXPECT_FALSE(ProcessoAtivo(QStringLiteral("nenhum_programa_assim_xyz")));
}

TEST(CadeiaTimers, ReadyVersionTitle)
{
    EXPECT_EQ(TituloVersaoPronta(QStringLiteral("5.2.1")), QStringLiteral("Versão 5.2.1 pronta para instalar"));
}
