#pragma once
// The till's lock after a period without use: each tick shows the idle time and, when the
// company switched the lock on and the limit was reached, stops the ticks and asks the operator
// to log in again; the ticks start again once the login closed.

#include <QString>
#include <functional>

class TDados;

namespace vuk {

class TInatividadeVuk {
public:
    explicit TInatividadeVuk(TDados &dados);

    // The program's idle seconds (the event filter's count; tests give a fake clock).
    std::function<int()> SegundosOcioso;
    // The operator's login after the warning; returns when the login closed.
    std::function<void()> Login;

    // The timer of the screen: enabled while the till is open.
    bool Ativo = false;
    QString Rotulo; // "Tempo inativo :  %d segundos"

    // Reads MINUTOS_INATIVIDADE_VUK and BLOQUEIO_INATIVIDADE of the company.
    void LerConfiguracao();
    int Minutos = 0;
    bool Bloqueio = false;

    // One tick; true when it locked the till.
    bool Tick();
    void BloquearPorInatividade(int segundos);

private:
    TDados &dados_;
};

// Leaving a unit-price field inserts the line's item; Enter only moves the focus to the entry
// line, which leaves the field. The guard keeps a second leave (focus bounced back) from
// inserting the same line again until the field is entered again.
class TSaidaPrecoVuk {
public:
    // Keys that reach a price field: Backspace, Tab, Enter, Esc, ",", "." and digits.
    static bool TeclaAceita(int tecla, const QString &texto);
    void Entrou() { armado_ = true; }
    // True when this leave must insert the item.
    bool Saiu()
    {
        const bool r = armado_;
        armado_ = false;
        return r;
    }

private:
    bool armado_ = false;
};

} // namespace vuk
