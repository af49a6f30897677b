/*
 * Builds the SQL for the receivables list and for the counters on its status cards, and reads
 * those counters. Both statements share the filter from condicoes and the card tests from
 * condicaoDoCartao, so a counter and the list opened from it select alike. Parameters are gathered
 * in the same object as the statement that names them.
 */
#include "finance/ListaReceber.h"

#include "platform/db/Database.h"

namespace financeiro {

// Indexed by CartaoReceber, so the order must follow the enum.
const char *const kLegendasReceber[crQuantidade] = {"TODAS", "A VENCER", "VENCE HOJE", "VENCIDAS", "RECEBIDAS"};

namespace {

// A null state counts as open, and so does a part payment; only 'T' is closed. It relies on the
// alias R.
const char *kAberta = "COALESCE(R.SITUACAO, 'A') <> 'T'";

QString condicaoDoCartao(int cartao)
{
    switch (cartao) {
    case crAVencer: return QStringLiteral("(%1 AND R.DTVENCIMENTO > :HOJE)").arg(QLatin1String(kAberta));
    case crVenceHoje: return QStringLiteral("(%1 AND R.DTVENCIMENTO = :HOJE)").arg(QLatin1String(kAberta));
    case crVencidas: return QStringLiteral("(%1 AND R.DTVENCIMENTO < :HOJE)").arg(QLatin1String(kAberta));
    case crRecebidas: return QStringLiteral("(R.SITUACAO = 'T')");
    default: return QString();
    }
}

// The conditions of the filter (not the card's), with their parameters.
QString condicoes(const FiltroReceber &f, QVariantHash &p)
{
    QString w = QStringLiteral(" WHERE R.FKEMPRESA = :EMP");
    p.insert(QStringLiteral("EMP"), f.empresa);
    const QString t = f.texto.trimmed().toUpper();
    if (!t.isEmpty()) {
        w += QStringLiteral(" AND (UPPER(P.RAZAO) LIKE :TEXTO%1 OR UPPER(R.DOC) LIKE :TEXTO%1)").arg(QLatin1String(kEscapeLike));
        p.insert(QStringLiteral("TEXTO"), PadraoDeBusca(t, f.porParte));
    }
    if (f.inicio.isValid() && f.fim.isValid()) {
        w += QStringLiteral(" AND R.DTVENCIMENTO BETWEEN :INI AND :FIM");
        p.insert(QStringLiteral("INI"), f.inicio);
        p.insert(QStringLiteral("FIM"), f.fim);
    }
    return w;
}

} // namespace

ConsultaLista ConsultaListaReceber(const FiltroReceber &f, int cartao)
{
    ConsultaLista c;
    QString w = condicoes(f, c.params);
    const QString card = condicaoDoCartao(cartao);
    if (!card.isEmpty()) {
        w += QStringLiteral(" AND ") + card;
        // HOJE is bound only when the card's condition names it, which the settled card's does
        // not.
        if (card.contains(QLatin1String(":HOJE")))
            c.params.insert(QStringLiteral("HOJE"), f.hoje);
    }
    c.sql = QStringLiteral("SELECT R.CODIGO, R.DOC, P.RAZAO, R.DATA, R.DTVENCIMENTO, R.TIPO, R.NBOLETO, R.VALOR, R.JUROS, R.DESCONTO, "
                           "R.VRECEBIDO, R.VL_RESTANTE, R.SITUACAO, R.FK_VENDA FROM CRECEBER R "
                           "LEFT JOIN PESSOA P ON P.CODIGO = R.FKCLIENTE")
        + w + QStringLiteral(" ORDER BY R.DTVENCIMENTO, R.CODIGO");
    return c;
}

ConsultaLista ContagemReceber(const FiltroReceber &f)
{
    ConsultaLista c;
    const QString w = condicoes(f, c.params);
    c.params.insert(QStringLiteral("HOJE"), f.hoje);
    QString somas = QStringLiteral("COUNT(*)");
    // Starts after crTodas because COUNT(*) already fills column 0, so column i belongs to card i.
    // Three open titles due yesterday, today and tomorrow give 3, 1, 1, 1, 0.
    for (int i = crAVencer; i < crQuantidade; ++i)
        somas += QStringLiteral(", SUM(IIF(%1, 1, 0))").arg(condicaoDoCartao(i));
    c.sql = QStringLiteral("SELECT ") + somas + QStringLiteral(" FROM CRECEBER R LEFT JOIN PESSOA P ON P.CODIGO = R.FKCLIENTE") + w;
    return c;
}

std::vector<std::optional<qint64>> LerContagens(db::Connection &c, const FiltroReceber &f)
{
    const ConsultaLista cl = ContagemReceber(f);
    // The entries stay empty only if no row is returned.
    std::vector<std::optional<qint64>> r(crQuantidade);
    db::Query q(c);
    q.exec(cl.sql, cl.params);
    if (q.next())
        for (int i = 0; i < crQuantidade; ++i)
            r[i] = q.field(i).asInt();
    q.close();
    c.commit();
    return r;
}

} // namespace financeiro
