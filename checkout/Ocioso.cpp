/*
 * Restarts one timer on each key, mouse button, move or wheel event the application delivers, and
 * reads it back in whole seconds, rounded down (1999 ms gives 1). The free function reaches the
 * filter built last through a file-level pointer.
 */
#include "checkout/Ocioso.h"

#include <QCoreApplication>
#include <QEvent>

namespace vuk {

namespace {
TOciosoVuk *instancia = nullptr;
}

TOciosoVuk::TOciosoVuk(QObject *parent) : QObject(parent)
{
    desde_.start();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    instancia = this;
}

TOciosoVuk::~TOciosoVuk()
{
    // A filter built later may own the pointer by now and must keep it.
    if (instancia == this)
        instancia = nullptr;
}

TOciosoVuk *TOciosoVuk::Instancia() { return instancia; }

int TOciosoVuk::SegundosOcioso() const { return int(desde_.elapsed() / 1000); }

bool TOciosoVuk::eventFilter(QObject *o, QEvent *e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        desde_.restart();
        break;
    default:
        break;
    }
    return QObject::eventFilter(o, e);
}

int SegundosOcioso() { return instancia ? instancia->SegundosOcioso() : 0; }

} // namespace vuk
