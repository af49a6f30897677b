#pragma once
// A request to stop (SIGTERM, SIGINT) seen by long work. The signal handler only records it;
// work that runs for long on the screen thread checks it between its steps and unwinds with
// TParadaPedida (rolling back what it had open), and the program's ending by signal waits,
// within its deadline, for every TTrabalhoLongo to end before it closes the database.

#include <stdexcept>

namespace parada {

class TParadaPedida : public std::runtime_error {
public:
    TParadaPedida() : std::runtime_error("O programa está sendo encerrado: a operação foi interrompida.") {}
};

// Safe in a signal handler.
void Pedir() noexcept;
bool Pedida() noexcept;
// Forgets the request (tests).
void Limpar() noexcept;
// Throws TParadaPedida when a stop was requested.
void Conferir();

// While one lives, long work is running: the ending by signal waits for it to unwind.
class TTrabalhoLongo {
public:
    TTrabalhoLongo() noexcept;
    ~TTrabalhoLongo();
    TTrabalhoLongo(const TTrabalhoLongo &) = delete;
    TTrabalhoLongo &operator=(const TTrabalhoLongo &) = delete;
};
int TrabalhosEmAndamento() noexcept;

} // namespace parada
