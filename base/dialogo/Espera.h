#pragma once
// The wait window as the rules see it: one line of text and, optionally, a progress. Each
// program installs the windows (ui/Espera.h) at start-up; without them (a test, a command-line
// tool) waiting shows nothing and the work goes on.

#include <QString>
#include <functional>
#include <memory>

class TEsperaTela {
public:
    virtual ~TEsperaTela() = default;
    // Progress mode when `maximo` is above 0.
    virtual void ShowStatus(const QString &mensagem, int maximo = 0, bool modal = false) = 0;
    virtual void UpdateProgress(int posicao) = 0;
    virtual void UpdateMessage(const QString &mensagem, bool animar = true) = 0;
    virtual void CloseStatus() = 0;
};

// The shared status window of the program.
TEsperaTela &StatusEspera();
// A wait window of its own, closed when destroyed.
std::unique_ptr<TEsperaTela> NovaEspera();

// The program's windows: the shared one and a maker of new ones (empty functions remove them).
void InstalarJanelasDeEspera(std::function<TEsperaTela &()> compartilhada,
                             std::function<std::unique_ptr<TEsperaTela>()> nova);
