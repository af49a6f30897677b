#include "core/access/Sinais.h"

#include "core/access/Instancia.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/util/Parada.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gTubo[2] = {-1, -1};
std::atomic<int> gSinal{0};
std::function<void(int)> gEncerrar;
QSocketNotifier *gAviso = nullptr;

extern "C" void tratarSinal(int sinal)
{
    const int erro = errno;
    int esperado = 0;
    if (gSinal.compare_exchange_strong(esperado, sinal)) {
        parada::Pedir();
        if (TEncerramentoPorSinal::PrazoSegundos > 0)
            ::alarm(unsigned(TEncerramentoPorSinal::PrazoSegundos));
        const unsigned char b = static_cast<unsigned char>(sinal);
        (void)!::write(gTubo[1], &b, 1);
    }
    errno = erro;
}

void instalarTratador(int sinal)
{
    struct sigaction sa {};
    sa.sa_handler = tratarSinal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sinal, &sa, nullptr);
}

QString nomeDoSinal(int sinal)
{
    switch (sinal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QStringLiteral("sinal %1").arg(sinal);
    }
}

// Long work on the screen thread (it sees the stop request between its steps and unwinds,
// rolling back) ends first; the ending then runs from the event loop. The alarm armed by the
// handler still ends a program whose work never comes back.
void encerrarQuandoLivre(int sinal)
{
    if (parada::TrabalhosEmAndamento() > 0) {
        QTimer::singleShot(20, QCoreApplication::instance(), [sinal] { encerrarQuandoLivre(sinal); });
        return;
    }
    if (gEncerrar)
        gEncerrar(sinal);
}

} // namespace

int TEncerramentoPorSinal::PrazoSegundos = 5;

int TEncerramentoPorSinal::SinalRecebido() { return gSinal.load(); }

void TEncerramentoPorSinal::Instalar(std::function<void(int)> Encerrar)
{
    gEncerrar = std::move(Encerrar);
    gSinal = 0;
    parada::Limpar();
    if (gTubo[0] < 0) {
        if (::pipe2(gTubo, O_CLOEXEC | O_NONBLOCK) != 0) {
            TLog::Erro(QStringLiteral("Sistema"), QStringLiteral("sinais"), QString::fromLocal8Bit(strerror(errno)));
            return;
        }
    }
    if (!gAviso && QCoreApplication::instance()) {
        gAviso = new QSocketNotifier(gTubo[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(gAviso, &QSocketNotifier::activated, [] {
            unsigned char b = 0;
            while (::read(gTubo[0], &b, 1) == 1) {
            }
            const int sinal = gSinal.load();
            if (sinal == 0)
                return;
            gAviso->setEnabled(false);
            encerrarQuandoLivre(sinal);
        });
    }
    if (gAviso)
        gAviso->setEnabled(true);
    Reinstalar();
}

void TEncerramentoPorSinal::Reinstalar()
{
    if (gTubo[0] < 0)
        return;
    // The alarm that ends a program whose event loop is stuck keeps its default action.
    ::signal(SIGALRM, SIG_DFL);
    instalarTratador(SIGTERM);
    instalarTratador(SIGINT);
}

void EncerrarPorSinal(int Sinal, TDados *Dados, TTravaInstancia *Trava)
{
    TLog::Aviso(QStringLiteral("Sistema"), QStringLiteral("sinal"), nomeDoSinal(Sinal) + QStringLiteral(" recebido - encerrando o programa"));
    if (Dados) {
        Dados->vFechaPrograma = true;
        try {
            Dados->Conexao.rollback();
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("Sistema"), QStringLiteral("sinal - desfazer"), QString::fromUtf8(e.what()));
        }
        try {
            Dados->Conexao.close();
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("Sistema"), QStringLiteral("sinal - fechar o banco"), QString::fromUtf8(e.what()));
        }
    }
    if (Trava)
        Trava->Liberar();
    TLog::Info(QStringLiteral("Sistema"), QStringLiteral("sinal"), QStringLiteral("banco fechado e trava liberada"));
    ::_exit(128 + Sinal);
}
