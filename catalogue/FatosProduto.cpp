/*
 * Formats a product's dates and margin as short display texts, empty when the value is missing.
 */
#include "catalogue/FatosProduto.h"

#include <algorithm>

namespace fatos_produto {

QString DiasDesde(const QDate &data, const QDate &hoje)
{
    if (!data.isValid())
        return QString();
    // A date after hoje shows 0 days, not a negative count.
    return QStringLiteral("%1 dia(s)").arg(std::max<qint64>(0, data.daysTo(hoje)));
}

QString TempoEmEstoque(const QDate &cadastro, const QDate &ultimaCompra, const QDate &hoje)
{
    // Counts from registration only while there is no valid purchase date.
    return DiasDesde(ultimaCompra.isValid() ? ultimaCompra : cadastro, hoje);
}

QString Margem(const QVariant &margem)
{
    if (margem.isNull() || !margem.isValid())
        return QString();
    const db::Decimal m = margem.canConvert<db::Decimal>() ? margem.value<db::Decimal>() : db::Decimal::fromString(margem.toString());
    return m.toString(2).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace fatos_produto
