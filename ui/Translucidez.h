#pragma once
// Whether a window can be see-through on this display. Under X11 that takes a compositing
// manager (the owner of the _NET_WM_CM_S<screen> selection): without one, a translucent window
// is drawn opaque and a dimming backdrop blacks out the whole screen. The backdrops are then
// left out and the hint bubble draws an opaque body cut to its shape.

// Asked once and remembered.
bool TranslucidezDisponivel();
// Tests: 1 or 0 force the answer, -1 asks the display again.
void ForcarTranslucidez(int Valor);
