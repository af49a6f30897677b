/*
 * Gives PE half the limit of the other states, matching it trimmed and in either case, and
 * compares totals against it.
 */
#include "fiscal/nfce/RegrasConsumidorNFCe.h"

db::Decimal LimiteIdentificacaoConsumidor(const QString &uf)
{
    if (uf.trimmed().compare(QLatin1String("PE"), Qt::CaseInsensitive) == 0)
        return db::Decimal(50000000, 4);
    return db::Decimal(100000000, 4);
}

bool ExigeIdentificacaoConsumidor(const QString &uf, const db::Decimal &total)
{
    return total > LimiteIdentificacaoConsumidor(uf);
}
