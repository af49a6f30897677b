/*
 * Builds the SQL pieces, heading texts and loaded templates from which the report prints are put
 * together. A print takes from ComEmpresa a template that already carries the company's row and
 * the time, then adds its own rows, for instance from Consultar, whose statement may hold
 * conditions made by Condicao and spliced in by Encaixar. No state is kept between calls: the
 * functions that read open their own reading scope on the connection they are given.
 */
#include "reports/forms/ParametrosRelatorio.h"

#include <QDateTime>
#include <QDir>

namespace relatorios {

QString SqlDoPick(const TPick &p)
{
    // Quotes in the "all" text are doubled because it stands inside an SQL literal; the table, the
    // name column and the filter go in as they are, so they must be program constants. Nothing
    // pins the row of code 0 to the top: its place comes from the sort on the name.
    return QStringLiteral("SELECT CODIGO, NOME FROM (SELECT CODIGO, CAST(TRIM(%1) AS VARCHAR(200)) AS NOME FROM %2%3 "
                          "UNION ALL SELECT 0, CAST('%4' AS VARCHAR(200)) FROM RDB$DATABASE) ORDER BY 2")
        .arg(p.campoNome, p.tabela, p.filtro.isEmpty() ? QString() : QStringLiteral(" WHERE ") + p.filtro,
             QString(p.todos).replace(QLatin1Char('\''), QStringLiteral("''")));
}

std::vector<TItemPick> LerPick(db::Connection &c, const TPick &p)
{
    std::vector<TItemPick> itens;
    // The scope must outlive the loop, as the rows are fetched from the reading transaction one by
    // one.
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    q.exec(SqlDoPick(p));
    while (q.next())
        itens.push_back({int(q.field(0).asInt()), q.field(1).asString()});
    return itens;
}

TPick PickEmpresas() { return {QStringLiteral("EMPRESA"), QStringLiteral("FANTASIA"), QStringLiteral("<todas as empresas>"), QStringLiteral("CODIGO >= 0")}; }
TPick PickClientes() { return {QStringLiteral("PESSOA"), QStringLiteral("RAZAO"), QStringLiteral("<todos os clientes>"), QStringLiteral("CLI = 'S'")}; }
TPick PickVendedores(const QString &todos) { return {QStringLiteral("VENDEDORES"), QStringLiteral("NOME"), todos, {}}; }
TPick PickUsuarios() { return {QStringLiteral("USUARIOS"), QStringLiteral("LOGIN"), QStringLiteral("<Todos os usuários>"), {}}; }
TPick PickCaixas() { return {QStringLiteral("CONTAS"), QStringLiteral("DESCRICAO"), QStringLiteral("<todos os contas>"), QStringLiteral("TIPO = 'S'")}; }

TPeriodo PeriodoDoMes(bool informado)
{
    TPeriodo p;
    const QDate hoje = QDate::currentDate();
    p.informado = informado;
    p.inicio = QDate(hoje.year(), hoje.month(), 1);
    p.fim = hoje;
    return p;
}

QString Data(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

QString TextoPeriodo(const QDate &de, const QDate &ate)
{
    return QStringLiteral("PERÍODO DE ") + Data(de) + QStringLiteral(" ATÉ ") + Data(ate);
}

QString Condicao(const QString &coluna, int codigo, bool parenteses)
{
    if (codigo == 0)
        return {};
    return parenteses ? QStringLiteral(" AND (%1=%2)").arg(coluna).arg(codigo) : QStringLiteral(" AND %1=%2").arg(coluna).arg(codigo);
}

QString Encaixar(QString sql, const QString &marcador, const QString &texto)
{
    return sql.replace(marcador, texto);
}

relatorio::TRelatorio CarregarModelo(const QString &pastaRelatorios, const QString &arquivo)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaRelatorios).filePath(arquivo));
    return rel;
}

relatorio::TTabela Consultar(db::Connection &c, const QString &sql, const QVariantHash &parametros)
{
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    q.exec(sql, parametros);
    return relatorio::TTabela::daConsulta(q);
}

relatorio::TTabela TabelaEmpresa(db::Connection &c, int empresa)
{
    return Consultar(c, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}});
}

db::Decimal LerDecimal(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<db::Decimal>())
        return v.value<db::Decimal>();
    if (v.isNull())
        return {};
    // Text that does not parse as a number counts as 0, as null does, so a sum over a column goes
    // on.
    return db::Decimal::parse(v.toString()).value_or(db::Decimal());
}

QString AparadoComoTrim(const QString &s)
{
    // Both scans stop where i and f meet, so a text of blanks only gives an empty one; tabs and
    // line breaks stay.
    qsizetype i = 0, f = s.size();
    while (i < f && s[i] == QLatin1Char(' '))
        ++i;
    while (f > i && s[f - 1] == QLatin1Char(' '))
        --f;
    return s.mid(i, f - i);
}

relatorio::TRelatorio ComEmpresa(const TContexto &c, const QString &arquivo)
{
    relatorio::TRelatorio rel = CarregarModelo(c.pastaRelatorios, arquivo);
    rel.definirDados(QStringLiteral("frxDBEmpresa"), TabelaEmpresa(c.conexao, c.empresa));
    rel.definirVariavel(QStringLiteral("EMITIDO"), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    return rel;
}

} // namespace relatorios
