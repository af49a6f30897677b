#pragma once
// TABELA_ICMS keeps one row per origin state and one rate column per destination state. Its
// columns are named after the states, except PI and TO, which are P_I and T_O. Header only: the
// fiscal rules that read the table link nothing of the data module.

#include <QString>
#include <QStringList>

namespace icms {

// The 27 states in the table's column order.
inline const QStringList &UFsDaTabela()
{
    static const QStringList ufs = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                                    "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
    return ufs;
}

// The rate column of a state (trimmed, in capitals); empty for any other text.
inline QString ColunaDaUF(const QString &uf)
{
    const QString u = uf.trimmed().toUpper();
    if (!UFsDaTabela().contains(u))
        return QString();
    if (u == QLatin1String("PI"))
        return QStringLiteral("P_I");
    if (u == QLatin1String("TO"))
        return QStringLiteral("T_O");
    return u;
}

} // namespace icms
