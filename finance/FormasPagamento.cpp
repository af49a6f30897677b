/*
 * Fills the choice lists of the money screens, each from one SELECT sorted by description. Three
 * of them go through escolhas, while FormasDaOrdemDeServico maps its wider row itself. Each read
 * ends with a commit on the caller's connection, so call these with no unfinished work of your own
 * pending there.
 */
#include "finance/FormasPagamento.h"

#include "platform/db/Database.h"

namespace financeiro {

namespace {
// The SELECT must return the code in column 0 and the name in column 1; no rows give an empty
// list.
Escolhas escolhas(db::Connection &c, const QString &sql)
{
    Escolhas r;
    db::Query q(c);
    q.exec(sql);
    while (q.next())
        r.emplace_back(int(q.field(0).asInt()), q.field(1).asString().trimmed());
    c.commit();
    return r;
}
} // namespace

std::vector<FormaOrdemServico> FormasDaOrdemDeServico(db::Connection &c)
{
    std::vector<FormaOrdemServico> r;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, TIPO, USA_CREDITO_CLIENTE, USA_TEF, USA_SUPERTEF, TIPO_FINANCIAMENTOTEF, PARCELAS "
                          "FROM FORMA_PAGAMENTO WHERE COALESCE(ATIVO, 'S') = 'S' AND COALESCE(USAVD, 'S') <> 'N' ORDER BY DESCRICAO"));
    while (q.next()) {
        FormaOrdemServico f;
        f.codigo = int(q.field(0).asInt());
        f.descricao = q.field(1).asString().trimmed();
        f.tipo = q.field(2).asString().trimmed();
        f.usaCreditoCliente = q.field(3).asString().trimmed() == QLatin1String("S");
        f.usaTef = q.field(4).asString().trimmed() == QLatin1String("S");
        f.usaSuperTef = q.field(5).asString().trimmed() == QLatin1String("S");
        f.tipoFinanciamentoTef = int(q.field(6).asInt());
        // NULL, zero and negative counts become 1, so callers can divide by it: 0 gives 1, 12
        // stays 12.
        f.parcelas = q.field(7).isNull() || q.field(7).asInt() < 1 ? 1 : int(q.field(7).asInt());
        r.push_back(f);
    }
    c.commit();
    return r;
}

Escolhas FormasDoFinanceiro(db::Connection &c)
{
    // COALESCE keeps methods with a NULL TIPO, since NULL NOT IN (...) is not true in SQL and
    // would drop them.
    return escolhas(c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM FORMA_PAGAMENTO WHERE COALESCE(TIPO, '') NOT IN ('F', 'N') "
                                      "AND COALESCE(TRIM(ATIVO), '') IN ('', 'S') AND COALESCE(USACR, '') <> 'N' ORDER BY DESCRICAO"));
}

Escolhas ItensDeReceita(db::Connection &c)
{
    return escolhas(c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM PLANO WHERE DC = 'C' ORDER BY DESCRICAO"));
}

Escolhas ContasDeDestino(db::Connection &c)
{
    return escolhas(c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM CONTAS WHERE COALESCE(TIPO, '') <> 'S' ORDER BY DESCRICAO"));
}

} // namespace financeiro
