#pragma once
// Running a script in a benchmark's page and waiting for its answer.

#include "platform/reporting/NavegadorWeb.h"

#include <QEventLoop>
#include <QTimer>
#include <QVariant>

#include <vector>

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

// Opens the page file in the browser and waits until it is loaded (a minute at most).
inline void abrirEEsperar(reporting::TNavegadorWeb &nav, const QString &arquivo)
{
    QEventLoop espera;
    QObject::connect(&nav, &reporting::TNavegadorWeb::Navegou, &espera, &QEventLoop::quit);
    nav.Navegar(reporting::TNavegadorWeb::EnderecoDoArquivo(arquivo));
    QTimer::singleShot(60000, &espera, &QEventLoop::quit);
    espera.exec();
}

// The page's aplicarDados(dados) as the program calls it, `vezes` times: each window.__desenhoMs.
inline std::vector<double> medirDesenho(reporting::TNavegadorWeb &nav, const QString &dados, int vezes = 3)
{
    std::vector<double> ms;
    for (int r = 0; r < vezes; ++r)
        ms.push_back(avaliar(nav, QStringLiteral("aplicarDados(") + dados + QStringLiteral("); window.__desenhoMs")).toDouble());
    return ms;
}

} // namespace carga
