/*
 * Turns one TFiltroAgenda into either the on-screen list or the printed report. Both statements
 * share their fields, joins and conditions, and differ in parameter style, sort order and a few
 * columns. CarregarAgenda converts the list's rows to TLinhaAgenda; ClassificarAgenda then
 * compares each with a date the caller supplies, and its class drives both the colours and the
 * summary's counters. Nothing is cached here: each load queries the calling thread's connection
 * again.
 */
#include "services/orders/OSAgenda.h"

#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/db/Database.h"

namespace os {

namespace {

// Null and unreadable values both become zero, so a bad total adds nothing to the sum instead of
// stopping the load. A value already held as Decimal is taken directly, without a detour through
// text.
Decimal paraDec(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return Decimal();
    if (v.userType() == qMetaTypeId<Decimal>())
        return v.value<Decimal>();
    return Decimal::parse(v.toString()).value_or(Decimal());
}

// Compares exactly, so it relies on the trimming done in CarregarAgenda.
bool concluida(const QString &sit) { return sit == QLatin1String("F") || sit == QLatin1String("I"); }

// Blank or null becomes 'A'. The same expression feeds the filters, the description and the SIT
// column, so they agree on an order's letter. It needs the alias os for OS_MASTER.
const char *LETRA = "COALESCE(NULLIF(TRIM(os.SITUACAO), ''), 'A')";

// Placeholders appear in the order EMP, DE, ATE, TEC, and the value list in
// CarregarImpressaoAgenda must follow it. BETWEEN includes both end dates and drops orders with no
// scheduled date; cancelled orders are left out whatever the filter says.
QString condicoes(const TFiltroAgenda &f, bool posicional)
{
    // The printout's builder binds by position: the names differ and come in order.
    auto par = [posicional](const char *n) { return QStringLiteral(":") + QLatin1String(n) + (posicional ? QStringLiteral("1") : QString()); };
    QString w = QStringLiteral(" WHERE os.FK_EMPRESA = ") + par("EMP") + QStringLiteral(" AND os.DATA_AGENDADA BETWEEN ") + par("DE")
        + QStringLiteral(" AND ") + par("ATE") + QStringLiteral(" AND ") + QLatin1String(LETRA) + QStringLiteral(" <> 'C'");
    if (f.Tecnico > 0)
        w += QStringLiteral(" AND os.FK_TECNICO_AGENDA = ") + par("TEC");
    // Uses literals only, so neither parameter list has to change with this option.
    if (f.SomenteNaoConcluidas)
        w += QStringLiteral(" AND ") + QLatin1String(LETRA) + QStringLiteral(" NOT IN ('F', 'I')");
    return w;
}

// TECNICO must stay the fourth column, because both statements sort by position 4. HORA keeps the
// first five characters of the time, so 08:30:00.0000 gives 08:30. %1 receives the letter
// expression and %2 the alias, which differs between list and printout.
QString campos()
{
    return QStringLiteral("os.DATA_AGENDADA, SUBSTRING(CAST(os.HORA_AGENDADA AS VARCHAR(13)) FROM 1 FOR 5) AS HORA, os.CODIGO AS OS,"
                          " COALESCE(NULLIF(TRIM(tec.FANTASIA), ''), NULLIF(TRIM(tec.RAZAO), ''), 'SEM TECNICO') AS TECNICO,"
                          " COALESCE(NULLIF(TRIM(cli.RAZAO), ''), os.NOME) AS CLIENTE,"
                          " TRIM(COALESCE(os.DESCRICAO, '') || ' ' || COALESCE(os.MARCA, '') || ' ' || COALESCE(os.MODELO, '')) AS OBJETO,"
                          " CASE %1 WHEN 'O' THEN 'ORCAMENTO' WHEN 'F' THEN 'CONCLUIDA' WHEN 'I' THEN 'FATURADA' ELSE 'ABERTA' END AS %2,"
                          " COALESCE(os.TOTAL_GERAL, 0) AS TOTAL");
}

// Left joins keep orders without a technician or a registered client; campos then shows SEM
// TECNICO or the name typed on the order.
QString juncoes()
{
    return QStringLiteral(" FROM OS_MASTER os LEFT JOIN PESSOA tec ON tec.CODIGO = os.FK_TECNICO_AGENDA"
                          " LEFT JOIN PESSOA cli ON cli.CODIGO = os.FK_CLIENTE");
}

} // namespace

TClasseAgenda ClassificarAgenda(const TLinhaAgenda &aLinha, const QDate &aHoje)
{
    // Tested before the dates, so finished work is not reported late: a row of yesterday with F is
    // Concluida, the same row with A is Atrasada.
    if (concluida(aLinha.Sit))
        return TClasseAgenda::Concluida;
    if (aLinha.Data < aHoje)
        return TClasseAgenda::Atrasada;
    if (aLinha.Data == aHoje)
        return TClasseAgenda::Hoje;
    return TClasseAgenda::Futura;
}

TCoresAgenda CoresAgenda(TClasseAgenda aClasse)
{
    switch (aClasse) {
    case TClasseAgenda::Atrasada: return {false, 0xFFE6E6, 0xDB4444, true};
    case TClasseAgenda::Hoje: return {false, 0xE6F2FC, 0x003399, true};
    case TClasseAgenda::Concluida: return {false, 0xF4F4F4, 0x909090, false};
    case TClasseAgenda::Futura: break;
    }
    // Futura ends here with a default value, whose Padrao is true; the coloured classes set it to
    // false.
    return {};
}

QString TResumoAgenda::Texto() const
{
    return QString::number(Qtd) + QStringLiteral(" agendamento(s)   |   ") + QString::number(Atrasados) + QStringLiteral(" atrasado(s)   |   ")
        + QString::number(Hoje) + QStringLiteral(" para hoje   |   R$ ") + TOSController::FormatarValor(Total);
}

// Finished and future rows count in Qtd and Total only. With 2 late, 1 for today, 1 finished and 1
// future, Qtd is 5, Atrasados 2 and Hoje 1.
TResumoAgenda ResumirAgenda(const std::vector<TLinhaAgenda> &aLinhas, const QDate &aHoje)
{
    TResumoAgenda r;
    for (const auto &l : aLinhas) {
        ++r.Qtd;
        r.Total = r.Total + l.Total;
        const auto c = ClassificarAgenda(l, aHoje);
        if (c == TClasseAgenda::Atrasada)
            ++r.Atrasados;
        else if (c == TClasseAgenda::Hoje)
            ++r.Hoje;
    }
    return r;
}

// The printout sorts by technician first, so each one's orders stand together; the list sorts by
// date and time, with the technician last. The list's extra columns are appended after campos,
// which keeps position 4 valid, and only the list joins OS_STATUS.
QString SqlAgenda(const TFiltroAgenda &aFiltro, bool aImpressao)
{
    if (aImpressao)
        return QStringLiteral("SELECT ") + campos().arg(QLatin1String(LETRA), QStringLiteral("SITUACAO")) + juncoes()
            + condicoes(aFiltro, true) + QStringLiteral(" ORDER BY 4, os.DATA_AGENDADA, os.HORA_AGENDADA");
    return QStringLiteral("SELECT ") + campos().arg(QLatin1String(LETRA), QStringLiteral("SITUACAO_TXT"))
        + QStringLiteral(", COALESCE(st.DESCRICAO, '') AS STATUS, ") + QLatin1String(LETRA) + QStringLiteral(" AS SIT") + juncoes()
        + QStringLiteral(" LEFT JOIN OS_STATUS st ON st.CODIGO = os.FK_STATUS") + condicoes(aFiltro, false)
        + QStringLiteral(" ORDER BY os.DATA_AGENDADA, os.HORA_AGENDADA, 4");
}

QVariantHash ParametrosAgenda(const TFiltroAgenda &aFiltro)
{
    QVariantHash p{{QStringLiteral("EMP"), aFiltro.Empresa}, {QStringLiteral("DE"), aFiltro.De}, {QStringLiteral("ATE"), aFiltro.Ate}};
    // Same test as in condicoes, so TEC is supplied exactly when the statement contains it.
    if (aFiltro.Tecnico > 0)
        p.insert(QStringLiteral("TEC"), aFiltro.Tecnico);
    return p;
}

std::vector<TLinhaAgenda> CarregarAgenda(const TFiltroAgenda &aFiltro)
{
    std::vector<TLinhaAgenda> linhas;
    db::Query q(DadosOS().Conexao);
    q.exec(SqlAgenda(aFiltro), ParametrosAgenda(aFiltro));
    while (q.next()) {
        TLinhaAgenda l;
        l.Data = q.field(QStringLiteral("DATA_AGENDADA")).value().toDate();
        l.Hora = q.field(QStringLiteral("HORA")).asString().trimmed();
        l.OS = int(q.field(QStringLiteral("OS")).asInt());
        l.Tecnico = q.field(QStringLiteral("TECNICO")).asString().trimmed();
        l.Cliente = q.field(QStringLiteral("CLIENTE")).asString().trimmed();
        l.Objeto = q.field(QStringLiteral("OBJETO")).asString().trimmed();
        l.Status = q.field(QStringLiteral("STATUS")).asString().trimmed();
        l.SituacaoTxt = q.field(QStringLiteral("SITUACAO_TXT")).asString().trimmed();
        l.Total = paraDec(q.field(QStringLiteral("TOTAL")).value());
        // This letter, not the description in SituacaoTxt, is what ClassificarAgenda examines.
        l.Sit = q.field(QStringLiteral("SIT")).asString().trimmed();
        linhas.push_back(std::move(l));
    }
    return linhas;
}

// Semana covers seven days counting today: 28 January gives 28 January to 3 February. Mes goes to
// the first of the next month and back one day, which handles month lengths and leap years: in
// February 2024 it ends on the 29th.
void PeriodoAgenda(TPeriodoAgenda aPeriodo, const QDate &aHoje, QDate &oDe, QDate &oAte)
{
    switch (aPeriodo) {
    case TPeriodoAgenda::Hoje: oDe = aHoje; oAte = aHoje; break;
    case TPeriodoAgenda::Semana: oDe = aHoje; oAte = aHoje.addDays(6); break;
    case TPeriodoAgenda::Mes:
        oDe = QDate(aHoje.year(), aHoje.month(), 1);
        oAte = oDe.addMonths(1).addDays(-1);
        break;
    }
}

std::vector<TTecnicoAgenda> TecnicosAgenda()
{
    // Code 0 matches the filter's "greater than 0" tests, so choosing this entry adds no
    // technician condition.
    std::vector<TTecnicoAgenda> r{{0, QStringLiteral("Todos os tecnicos")}};
    db::Query q(DadosOS().Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, FANTASIA FROM PESSOA WHERE TECNICO = 'S' ORDER BY FANTASIA"));
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed()});
    return r;
}

QString SubtituloAgenda(const TFiltroAgenda &aFiltro)
{
    QString s = aFiltro.De.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") + aFiltro.Ate.toString(QStringLiteral("dd/MM/yyyy"));
    // NomeTecnico is read only when a code is set, so a name left over from an earlier choice does
    // not show.
    s += aFiltro.Tecnico > 0 ? QStringLiteral("  |  ") + aFiltro.NomeTecnico : QStringLiteral("  |  todos os tecnicos");
    if (aFiltro.SomenteNaoConcluidas)
        s += QStringLiteral("  |  somente nao concluidas");
    return s;
}

// The field names given here must match the aliases in the printed statement; SITUACAO, for
// instance, exists only in that form, the list calling it SITUACAO_TXT.
void CarregarImpressaoAgenda(const TFiltroAgenda &aFiltro, TRelatorioHtml &r)
{
    r.AddColuna(QStringLiteral("Data"), QStringLiteral("DATA_AGENDADA"), raCentro, QStringLiteral("data"));
    r.AddColuna(QStringLiteral("Hora"), QStringLiteral("HORA"), raCentro);
    r.AddColuna(QStringLiteral("Tecnico"), QStringLiteral("TECNICO"), raEsquerda);
    r.AddColuna(QStringLiteral("OS"), QStringLiteral("OS"), raCentro, QStringLiteral("inteiro"));
    r.AddColuna(QStringLiteral("Cliente"), QStringLiteral("CLIENTE"), raEsquerda);
    r.AddColuna(QStringLiteral("Objeto / Servico"), QStringLiteral("OBJETO"), raEsquerda);
    r.AddColuna(QStringLiteral("Situacao"), QStringLiteral("SITUACAO"), raCentro);
    r.AddColuna(QStringLiteral("Total"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    // Bound by position: company, start, end, then the technician under the same condition that
    // adds its placeholder.
    QVariantList p{aFiltro.Empresa, aFiltro.De, aFiltro.Ate};
    if (aFiltro.Tecnico > 0)
        p << aFiltro.Tecnico;
    r.ExecutarSQL(DadosOS().Conexao, SqlAgenda(aFiltro, true), p);
}

} // namespace os
