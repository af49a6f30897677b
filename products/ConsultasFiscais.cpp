/*
 * Runs the read-only searches behind the tax code pickers and returns code and description pairs.
 * Each search picks its SQL from the shape of the typed text (empty, digits, short or long) and
 * passes it to linhas, which runs it and builds the result. Nothing is kept between calls.
 */
#include "products/ConsultasFiscais.h"

namespace produtos {

namespace {

// Expects the code in the first selected column and the description in the second. `maiusculas`
// changes only the text returned, not the search.
QVector<CodigoDescricao> linhas(db::Connection &c, const QString &sql, const QVariantHash &p = {}, bool maiusculas = false)
{
    QVector<CodigoDescricao> r;
    db::Query q(c);
    q.exec(sql, p);
    while (q.next()) {
        const QString d = q.field(1).asString();
        r.append({q.field(0).asString().trimmed(), maiusculas ? d.toUpper() : d});
    }
    return r;
}

// Nine digits at most, so the value fits an int and toInt cannot overflow. Signs, spaces and
// non-ASCII digits are refused.
bool inteiro(const QString &t)
{
    if (t.isEmpty() || t.size() > 9)
        return false;
    for (const QChar ch : t)
        if (ch < u'0' || ch > u'9')
            return false;
    return true;
}

} // namespace

QVector<CodigoDescricao> BuscarNCM(db::Connection &c, const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return linhas(c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM IBPT ORDER BY CODIGO"));
    if (inteiro(t))
        return linhas(c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM IBPT WHERE CODIGO CONTAINING :T ORDER BY CODIGO"),
                      {{QStringLiteral("T"), t}}, true);
    // Both sides are put in capitals, so the case typed does not matter.
    return linhas(c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM IBPT WHERE UPPER(DESCRICAO) CONTAINING :T ORDER BY CODIGO"),
                  {{QStringLiteral("T"), t.toUpper()}}, true);
}

QVector<CodigoDescricao> BuscarEstado(db::Connection &c, const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return linhas(c, QStringLiteral("SELECT SIGLA, DESCRICAO FROM TB_ESTADO ORDER BY SIGLA"));
    // One letter is also compared whole: "S" does not find "SP".
    if (t.size() < 3)
        return linhas(c, QStringLiteral("SELECT SIGLA, DESCRICAO FROM TB_ESTADO WHERE SIGLA = :S"), {{QStringLiteral("S"), t.toUpper()}});
    return linhas(c, QStringLiteral("SELECT SIGLA, DESCRICAO FROM TB_ESTADO WHERE DESCRICAO CONTAINING :D ORDER BY SIGLA"),
                  {{QStringLiteral("D"), t}});
}

QVector<CodigoDescricao> BuscarCFOPAtivo(db::Connection &c, const QString &tipo, const QString &operacao, const QString &codigo)
{
    const QString cod = codigo.trimmed();
    const bool qualquer = tipo.isEmpty() || tipo == QLatin1String("ES");
    const QString base = QStringLiteral("SELECT CODIGO, DESCRICAO FROM CFOP WHERE ATIVO = 'S'");
    if (!cod.isEmpty()) {
        if (!inteiro(cod))
            return {};
        // Going through a number drops leading zeros, so "05102" searches for 5102.
        const QVariantHash p{{QStringLiteral("C"), QString::number(cod.toInt())}, {QStringLiteral("T"), tipo},
                             {QStringLiteral("O"), operacao}};
        // Only the parameters the chosen SQL names are passed, hence the separate hash with just
        // the code for any direction.
        return qualquer ? linhas(c, base + QStringLiteral(" AND CODIGO = :C"), {{QStringLiteral("C"), p.value(QStringLiteral("C"))}})
                        : linhas(c, base + QStringLiteral(" AND CODIGO = :C AND TIPO = :T AND OPERACAO = :O"), p);
    }
    if (tipo.isEmpty())
        return linhas(c, base + QStringLiteral(" ORDER BY CODIGO"));
    if (tipo == QLatin1String("ES"))
        return linhas(c, base + QStringLiteral(" AND OPERACAO = :O ORDER BY CODIGO"), {{QStringLiteral("O"), operacao}});
    return linhas(c, base + QStringLiteral(" AND TIPO = :T AND OPERACAO = :O ORDER BY CODIGO"),
                  {{QStringLiteral("T"), tipo}, {QStringLiteral("O"), operacao}});
}

QVector<CodigoDescricao> ListarCSTouCSOSN(db::Connection &c, bool cst)
{
    return linhas(c, cst ? QStringLiteral("SELECT CODIGO, DESCRICAO FROM CST_ICMS ORDER BY CODIGO")
                         : QStringLiteral("SELECT CODIGO, DESCRICAO FROM CSOSN ORDER BY CODIGO"));
}

QVector<CodigoDescricao> ListarPisCofins(db::Connection &c, const QString &tipo)
{
    // An exact match: unlike in BuscarCFOPAtivo, an empty `tipo` here does not mean every row.
    return linhas(c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM CTS_PIS_COFINS WHERE TIPO = :T ORDER BY CODIGO"),
                  {{QStringLiteral("T"), tipo}});
}

QVector<CodigoDescricao> ListarIPI(db::Connection &c, const QString &tipo)
{
    return linhas(c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM CST_IPI WHERE TIPO = :T ORDER BY CODIGO"),
                  {{QStringLiteral("T"), tipo}});
}

} // namespace produtos
