#include "products/TabelaICMS.h"

#include <stdexcept>

namespace produtos {

const QStringList &UFsDestinoICMS()
{
    static const QStringList l{"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                               "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
    return l;
}

QString ColunaICMS(const QString &uf)
{
    const QString u = uf.trimmed().toUpper();
    if (!UFsDestinoICMS().contains(u))
        return QString();
    if (u == QLatin1String("PI"))
        return QStringLiteral("P_I");
    if (u == QLatin1String("TO"))
        return QStringLiteral("T_O");
    return u;
}

QVector<LinhaICMS> ListarTabelaICMS(db::Connection &c, const QString &busca)
{
    QStringList colunas;
    for (const QString &uf : UFsDestinoICMS())
        colunas << ColunaICMS(uf);
    QVector<LinhaICMS> linhas;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT ORIGEM, %1 FROM TABELA_ICMS WHERE ORIGEM LIKE :B || '%' ORDER BY ORIGEM")
               .arg(colunas.join(QStringLiteral(", "))),
           {{QStringLiteral("B"), busca.trimmed().toUpper()}});
    while (q.next()) {
        LinhaICMS l;
        l.origem = q.field(0).asString().trimmed();
        for (int i = 0; i < colunas.size(); ++i) {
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
    const QString coluna = ColunaICMS(ufDestino);
    if (coluna.isEmpty())
        throw std::invalid_argument("estado de destino desconhecido");
    c.execute(QStringLiteral("UPDATE TABELA_ICMS SET %1 = :V WHERE ORIGEM = :O").arg(coluna),
              {{QStringLiteral("V"), aliquota ? QVariant::fromValue(aliquota->rounded(2)) : QVariant()},
               {QStringLiteral("O"), origem}});
    c.commit();
}

} // namespace produtos
