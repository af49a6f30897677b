/*
 * Hands out wait windows through two installed functions, or a mute object that ignores every
 * call, so callers use the result without testing whether a window exists.
 */
#include "base/dialogo/Espera.h"

namespace {
// Without a window: nothing is shown.
class TEsperaMuda : public TEsperaTela {
public:
    void ShowStatus(const QString &, int, bool) override {}
    void UpdateProgress(int) override {}
    void UpdateMessage(const QString &, bool) override {}
    void CloseStatus() override {}
};

std::function<TEsperaTela &()> GCompartilhada;
std::function<std::unique_ptr<TEsperaTela>()> GNova;
}  // namespace

TEsperaTela &StatusEspera() {
    // Static, so the returned reference stays valid after the call and all callers without a
    // window share it.
    static TEsperaMuda muda;
    return GCompartilhada ? GCompartilhada() : muda;
}

std::unique_ptr<TEsperaTela> NovaEspera() {
    if (GNova) return GNova();
    return std::make_unique<TEsperaMuda>();
}

void InstalarJanelasDeEspera(std::function<TEsperaTela &()> compartilhada,
                             std::function<std::unique_ptr<TEsperaTela>()> nova) {
    GCompartilhada = std::move(compartilhada);
    GNova = std::move(nova);
}
