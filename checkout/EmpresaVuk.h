#pragma once
// A column of the company's row as the checkout reads it: trimmed, and empty when the row is not
// loaded or the column does not exist in this database.

#include "core/data/Dados.h"

#include <QString>

namespace vuk {

inline QString ColunaEmpresa(const TDados &dados, const QString &coluna)
{
    const TConsulta &e = dados.qryEmpresa;
    if (!e.Ativa() || e.Vazia() || !e.TemCampo(coluna))
        return QString();
    return e.Texto(coluna).trimmed();
}

} // namespace vuk
