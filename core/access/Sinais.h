#pragma once
// SIGTERM and SIGINT end the program through its event loop. The database client library
// installs handlers of its own for these signals that close every attachment and let the
// program go on with dead connections; ours replace them, so Instalar is called again once
// the library has attached.
//
// The handler only writes the signal's number into a pipe (and arms an alarm: a program whose
// event loop does not come back within the deadline is ended by SIGALRM); the pipe's notifier
// runs the ending routine on the main thread, which rolls back, closes the database, releases
// the single-instance lock and ends the process.

#include <functional>

class TEncerramentoPorSinal {
public:
    TEncerramentoPorSinal() = delete;

    // Sets the ending routine (called once, with the signal's number) and installs the handlers.
    static void Instalar(std::function<void(int)> Encerrar);
    // Installs the handlers again (after the client library attached).
    static void Reinstalar();
    // Seconds a caught signal gives the event loop to end the program; 0: no alarm (tests).
    static int PrazoSegundos;
    // The signal being handled (0 while none).
    static int SinalRecebido();
};

class TDados;
class TTravaInstancia;

// The programs' ending routine: logs the signal, rolls back the open work, closes the
// database, releases the lock and ends the process with 128 + the signal's number.
void EncerrarPorSinal(int Sinal, TDados *Dados, TTravaInstancia *Trava);
