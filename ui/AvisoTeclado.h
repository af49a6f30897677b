#pragma once
// The Caps Lock / Num Lock warning of the checkout's header: its text, and the keyboard's lock
// state read from the X server. Where the state cannot be read (offscreen, Wayland) there is no
// answer and the warning stays hidden.

#include <QString>
#include <optional>

namespace ui {

struct TEstadoTeclado {
    bool CapsLigado = false;
    bool NumLigado = true;
};

// "CAPS LIGADO" with Caps Lock on, "NUM DESLIGADO" with Num Lock off, joined by "   ·   ";
// empty when neither applies (the label is then hidden).
QString TextoAvisoTeclado(const TEstadoTeclado &estado);

// The keyboard's lock modifiers as the X server holds them; nothing when not under X11.
std::optional<TEstadoTeclado> LerEstadoTeclado();

} // namespace ui
