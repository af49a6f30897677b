/*
 * Reads the rate table into one entry per origin and writes it back one rate at a time. Both paths
 * take the destination's column name from icms::ColunaDaUF and put it into the SQL text, because a
 * column name cannot be a bound parameter.
 */
#include "products/TabelaICMS.h"

#include <stdexcept>

namespace produtos {

QVector<LinhaICMS> ListarTabelaICMS(db::Connection &c, const QString &busca)
{
    QStringList colunas;
    for (const QString &uf : icms::UFsDaTabela())
        colunas << icms::ColunaDaUF(uf);
    QVector<LinhaICMS> linhas;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT ORIGEM, %1 FROM TABELA_ICMS WHERE ORIGEM LIKE :B || '%' ORDER BY ORIGEM")
               .arg(colunas.join(QStringLiteral(", "))),
           {{QStringLiteral("B"), busca.trimmed().toUpper()}});
    while (q.next()) {
        LinhaICMS l;
        l.origem = q.field(0).asString().trimmed();
        for (int i = 0; i < colunas.size(); ++i) {
            // Field 0 is ORIGEM, so the rate of colunas[0] is in field 1. NULL stays empty, which
            // keeps "no rate" apart from a rate of 0.
            const db::Field f = q.field(i + 1);
            l.aliquotas.append(f.isNull() ? std::nullopt : std::optional<db::Decimal>(f.asDecimal()));
        }
        linhas.append(l);
    }
    return linhas;
}

void GravarAliquotaICMS(db::Connection &c, const QString &origem, const QString &ufDestino,
                        const std::optional<db::Decimal> &aliquota)
{
    const QString coluna = icms::ColunaDaUF(ufDestino);
    // Must come before the SQL is built: an empty name would leave the SET clause without a
    // column.
    if (coluna.isEmpty())
        throw std::invalid_argument("estado de destino desconhecido");
    c.execute(QStringLiteral("UPDATE TABELA_ICMS SET %1 = :V WHERE ORIGEM = :O").arg(coluna),
              {{QStringLiteral("V"), aliquota ? QVariant::fromValue(aliquota->rounded(2)) : QVariant()},
               {QStringLiteral("O"), origem}});
    c.commit();
}

} // namespace produtos
