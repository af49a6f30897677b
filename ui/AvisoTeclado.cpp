#include "ui/AvisoTeclado.h"

#include <QGuiApplication>

#include <cstdlib>

#if __has_include(<xcb/xcb.h>) && defined(VAREJO_COM_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#define VAREJO_TECLADO_X11 1
#endif

namespace ui {

QString TextoAvisoTeclado(const TEstadoTeclado &estado)
{
    QString t;
    if (estado.CapsLigado)
        t = QStringLiteral("CAPS LIGADO");
    if (!estado.NumLigado) {
        if (!t.isEmpty())
            t += QStringLiteral("   ·   ");
        t += QStringLiteral("NUM DESLIGADO");
    }
    return t;
}

std::optional<TEstadoTeclado> LerEstadoTeclado()
{
#ifdef VAREJO_TECLADO_X11
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return std::nullopt;
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    if (!it.rem)
        return std::nullopt;
    // The pointer query answers the modifier state of the core keyboard: Lock is Caps Lock and
    // Mod2 is where every usual keymap puts Num Lock.
    xcb_query_pointer_reply_t *r = xcb_query_pointer_reply(c, xcb_query_pointer(c, it.data->root), nullptr);
    if (!r)
        return std::nullopt;
    TEstadoTeclado e;
    e.CapsLigado = (r->mask & XCB_MOD_MASK_LOCK) != 0;
    e.NumLigado = (r->mask & XCB_MOD_MASK_2) != 0;
    free(r);
    return e;
#else
    return std::nullopt;
#endif
}

} // namespace ui
