#pragma once
// The supervisor's authorisation as the rules see it: a guarded action asks for it with its
// reason and learns whether a supervisor released it. The window (core/access/ui) is installed
// by each program at start-up; tests install their own answer. With none, asking fails at once
// with the reason instead of waiting for nobody.

#include <QString>
#include <functional>

class TAutorizacaoSupervisor {
public:
    TAutorizacaoSupervisor() = delete;
    using TPedir = std::function<bool(const QString &motivo)>;
    // True when a supervisor released the action.
    static bool Autorizar(const QString &motivo);
    // The program's window (an empty function removes it).
    static void Instalar(TPedir pedir);
    static bool Instalada();
};
