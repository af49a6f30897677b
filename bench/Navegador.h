#pragma once
// Running a script in a benchmark's page and waiting for its answer.

#include "platform/reporting/NavegadorWeb.h"

#include <QEventLoop>
#include <QTimer>
#include <QVariant>

namespace carga {

// The script's value, or an empty one after a minute without an answer.
inline QVariant avaliar(reporting::TNavegadorWeb &nav, const QString &script)
{
    QVariant r;
    QEventLoop laco;
    nav.ExecutarScript(script, [&](const QVariant &x) {
        r = x;
        laco.quit();
    });
    QTimer::singleShot(60000, &laco, &QEventLoop::quit);
    laco.exec();
    return r;
}

} // namespace carga
