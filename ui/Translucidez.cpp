/*
 * Answers whether translucent windows can be drawn: a forced value wins, then the remembered
 * answer, then a query of the platform. Without forcing, only the xcb platform can give no, and a
 * build without the X11 query gives no there at once.
 */
#include "ui/Translucidez.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdlib>

#if __has_include(<xcb/xcb.h>) && defined(VAREJO_COM_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#define VAREJO_PERGUNTA_AO_X11 1
#endif

namespace {

int gForcado = -1;
int gSabido = -1;

#ifdef VAREJO_PERGUNTA_AO_X11
int telaDoDisplay()
{
    const QByteArray d = qgetenv("DISPLAY");
    const int doisPontos = d.lastIndexOf(':');
    // The dot is looked for after the last colon, so dots in a host name do not count:
    // "pc.lan:0.1" gives 1 and ":0" gives 0.
    const int ponto = d.indexOf('.', doisPontos < 0 ? 0 : doisPontos);
    if (ponto < 0)
        return 0;
    bool ok = false;
    const int n = d.mid(ponto + 1).toInt(&ok);
    return ok ? n : 0;
}

bool compositorPresente()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const QByteArray nome = "_NET_WM_CM_S" + QByteArray::number(telaDoDisplay());
    xcb_intern_atom_reply_t *atomo = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(nome.size()), nome.constData()), nullptr);
    if (!atomo)
        return false;
    xcb_get_selection_owner_reply_t *dono = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atomo->atom), nullptr);
    const bool tem = dono && dono->owner != XCB_NONE;
    // xcb hands both replies to the caller to free; a null dono is fine for free().
    free(dono);
    free(atomo);
    return tem;
}
#endif

bool perguntar()
{
    const QString plataforma = QGuiApplication::platformName();
    if (plataforma == QLatin1String("xcb")) {
#ifdef VAREJO_PERGUNTA_AO_X11
        return compositorPresente();
#else
        return false;
#endif
    }
    return true;
}

} // namespace

bool TranslucidezDisponivel()
{
    if (gForcado >= 0)
        return gForcado == 1;
    if (gSabido < 0)
        gSabido = perguntar() ? 1 : 0;
    return gSabido == 1;
}

void ForcarTranslucidez(int Valor)
{
    // Values above 1 are stored as 1. Dropping the remembered answer is what makes -1 lead to a
    // new query.
    gForcado = Valor < 0 ? -1 : (Valor ? 1 : 0);
    gSabido = -1;
}
