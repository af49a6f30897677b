#pragma once
// The main window's background jobs. After the window shows, a one-shot chain runs the update
// check about 10 s later and the restaurant server start 7.5 s after that; a user switch runs
// the tail of the chain again (not the update check). The internet check runs every 5 s in a
// pool task and hands its answer back to the GUI thread; a check still running keeps the next
// ticks from starting another. Time comes from a clock the tests replace.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TCadeiaTimers : public QObject {
    Q_OBJECT
public:
    explicit TCadeiaTimers(QObject *pai = nullptr);
    ~TCadeiaTimers() override;

    // Milliseconds of the clock (a monotonic clock unless a test sets another).
    std::function<qint64()> Relogio;

    // What the chain does.
    std::function<bool()> IsGlobalOffline;        // no update check while true
    std::function<void()> VerificarAtualizacao;   // starts the updater's check-and-download
    std::function<void()> IniciarServidor;        // the restaurant server start
    std::function<bool()> TestarInternet;         // runs on a pool thread
    std::function<void(bool)> MostrarInternet;    // GUI thread, with each answer

    // Timer2 on (the show sequence): the chain starts.
    void IniciarCadeia();
    // Timer1 on (a user switch): the server start again, 2.5 s later.
    void IniciarCauda();
    // Timer4: the internet check every 5 s from now on.
    void IniciarInternet();
    void Parar();
    // Runs the timers that are due (the window calls it from a short real timer; tests call it
    // after moving their clock).
    void Processar();

    bool Timer1() const { return FTimer1 >= 0; }
    bool Timer2() const { return FTimer2 >= 0; }
    bool Timer3() const { return FTimer3 >= 0; }
    bool TimerServidor() const { return FServidor >= 0; }
    bool VerificandoInternet() const { return FEstado->Verificando.load(); }
    int TestesIniciados() const { return FTestesIniciados; }

    // One tick of the internet check: starts a test unless one is running. False when skipped.
    bool Timer4Timer();

private:
    void Timer3Timer();
    void MostrarResposta(bool online);
    qint64 agora() const;

    // Due time of each one-shot timer, -1 when off.
    qint64 FTimer1 = -1, FTimer2 = -1, FTimer3 = -1, FServidor = -1;
    qint64 FProximoInternet = -1;
    // Shared with the pool task: the running flag, and the window it answers to (cleared when
    // the window goes).
    struct TEstadoInternet {
        std::atomic<bool> Verificando{false};
        std::mutex Trava;
        TCadeiaTimers *Dono = nullptr;
    };
    std::shared_ptr<TEstadoInternet> FEstado = std::make_shared<TEstadoInternet>();
    int FTestesIniciados = 0;
};

// Whether a running process has a program of this base name (any case), looked up in /proc.
bool ProcessoAtivo(const QString &Nome);
// The restaurant server to start: the program "Servidor" beside the back office when the
// company's business type is exactly "Restaurante/Lanchonete", the server is not running and
// the file exists; empty otherwise.
QString ServidorAIniciar(const QString &TipoNegocio, const QString &PastaPrograma,
                         const std::function<bool(const QString &)> &Ativo = ProcessoAtivo);
// Title of the ready-version notice: "Versão 5.2.1 pronta para instalar".
QString TituloVersaoPronta(const QString &Versao);
