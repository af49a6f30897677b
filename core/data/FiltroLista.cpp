#include "core/data/FiltroLista.h"

QString ValorDecimalDoFiltro(const QString &texto)
{
    QString t = texto.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    int digitos = 0;
    int pontos = 0;
    for (const QChar c : t) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digitos;
        else if (c == QLatin1Char('.'))
            ++pontos;
        else
            return QString();
    }
    if (digitos == 0 || pontos > 1)
        return QString();
    return t;
}

QString CodigoInteiroDoFiltro(const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return QStringLiteral("-1");
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QStringLiteral("-1");
    return t;
}
