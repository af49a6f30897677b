#pragma once
// Record codes as the lists of "IN (...)" conditions, a few hundred a statement (the engine
// takes at most 1,500 items in one list).

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace db {

// Record codes as comma-separated lists of at most 500, one "IN (...)" condition per statement.
template <typename Container> QStringList ListasDeCodigos(const Container &Codigos)
{
    QStringList listas;
    QString lista;
    int n = 0;
    for (const auto &codigo : Codigos) {
        if (n == 500) {
            listas.push_back(lista);
            lista.clear();
            n = 0;
        }
        if (n > 0)
            lista += QLatin1Char(',');
        lista += QString::number(codigo);
        ++n;
    }
    if (n > 0)
        listas.push_back(lista);
    return listas;
}

} // namespace db
