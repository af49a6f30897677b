/*
 * Keeps a stop request and a count of long work in two process-wide atomics, which threads read
 * without locking.
 */
#include "base/util/Parada.h"

#include <atomic>

namespace parada {

namespace {
std::atomic<bool> gPedida{false};
std::atomic<int> gTrabalhos{0};
// An atomic built on a lock could deadlock if the signal interrupted its holder.
static_assert(std::atomic<bool>::is_always_lock_free, "the request is written by a signal handler");
} // namespace

void Pedir() noexcept { gPedida.store(true); }
bool Pedida() noexcept { return gPedida.load(); }
void Limpar() noexcept { gPedida.store(false); }

void Conferir()
{
    if (Pedida())
        throw TParadaPedida();
}

TTrabalhoLongo::TTrabalhoLongo() noexcept { ++gTrabalhos; }
TTrabalhoLongo::~TTrabalhoLongo() { --gTrabalhos; }
int TrabalhosEmAndamento() noexcept { return gTrabalhos.load(); }

} // namespace parada
