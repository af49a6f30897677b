/*
 * Works out a company's income statement for a period from the database and writes it as text for
 * a dashboard. Calcular fixes the company and period, zeroes the totals, lists its SQL readings,
 * has Ler run them on several connections, folds the rows into the F fields and ends with
 * MontarLinhas, which turns them into statement lines. The subtotals, from ReceitaBruta to
 * ResultadoLiquido, are worked out from those fields at each call. CalcularEvolucao adds a
 * twelve-month series and needs Calcular to have run first, as it takes the company, the end date
 * and the regime from it. Json comes last and also compares with FAnterior when there is one.
 */
#include "reports/dashboards/DRE.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "reports/dashboards/PainelDados.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <limits>

namespace paineis {

namespace {

const QString CAT = QStringLiteral("DRE");
using db::Decimal;

using LinhaLida = std::vector<QVariant>;

// A value read by a worker: a number (exact; null as zero), a month key or a text.
Decimal Dec(const QVariant &v)
{
    if (v.isNull())
        return Decimal();
    // A Decimal keeps its scale. Whatever else arrives is read as a whole number, so a column with
    // a fraction has to come from the query as a Decimal or the fraction is lost.
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>();
    return Decimal(v.toLongLong(), 0);
}
qint64 Int(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<Decimal>()) {
        // The mantissa is the number itself only at scale 0: 12.00 held at scale 2 has the
        // mantissa 1200, and rescaling first gives 12. A fraction is cut, not rounded.
        const Decimal d = v.value<Decimal>().rescaled(0, Decimal::Rounding::TowardZero);
        return d.mantissa();
    }
    return v.toLongLong();
}
QString Texto(const QVariant &v) { return v.toString(); }
QString N(const Decimal &v) { return NumeroJson(v, 2); }
QString N(qint64 v) { return NumeroJson(v); }
// The share of v in base as a percentage with four decimals: 25 of 200 is 2500 / 200 = 12.5. A
// zero or negative base gives 0, so a period without revenue neither divides by zero nor shows a
// share with its sign turned.
Decimal Pct(const Decimal &v, const Decimal &base)
{
    if (!(base > Decimal()))
        return Decimal();
    return (v * Decimal(100, 0)).divided(base, 4);
}
QString Moeda(const Decimal &v) { return v.toBrazilian(2); }
// The month key (year x 100 + month) of a grouped row: a number, or a day summed into its month.
int chaveMes(const QVariant &v)
{
    // 15 March 2024 becomes 202403, the same key the SQL builds with EXTRACT, so both kinds of row
    // add into the same month.
    if (v.typeId() == QMetaType::QDate) {
        const QDate d = v.toDate();
        return d.year() * 100 + d.month();
    }
    return static_cast<int>(Int(v));
}


// The account of a payable: its own, else the smallest among its payments.
const QString CONTA_TITULO = QStringLiteral(
    "COALESCE(NULLIF(T.FK_PLANO, 0), (SELECT MIN(PG.FKPLANO) FROM CPPAGAMENTO PG WHERE PG.FKPAGAR = T.CODIGO AND PG.FKPLANO > 0))");

// Outgoing invoices not tied to a sale (returns to suppliers left out).
const QString NFE_AVULSA = QStringLiteral(
    "N.FKEMPRESA = :EMP AND N.SITUACAO = '2' AND N.MOVIMENTO = 'S' AND COALESCE(NULLIF(TRIM(N.FINALIDADE), ''), '0') <> '3'"
    " AND COALESCE(N.FKVENDA, 0) = 0");
// The same filter without the sale condition, so invoices issued for a sale are in it too. It
// serves the document counts and taxes; using it for revenue would count those sales twice. Both
// filters expect NFE_MASTER under the alias N.
const QString NFE_SAIDA = QStringLiteral(
    "N.FKEMPRESA = :EMP AND N.SITUACAO = '2' AND N.MOVIMENTO = 'S' AND COALESCE(NULLIF(TRIM(N.FINALIDADE), ''), '0') <> '3'");
// The item's own cost, else the product's current one; the product is read only for the items
// without a cost of their own.
const QString CUSTO_ITEM = QStringLiteral(
    "CASE WHEN COALESCE(D.PR_CUSTO, 0) <> 0 THEN D.PR_CUSTO"
    " ELSE COALESCE((SELECT P.PR_CUSTO FROM PRODUTO P WHERE P.CODIGO = D.ID_PRODUTO), 0) END");

} // namespace

// Prepares, binds and runs a statement on the object's own connection and hands it back before its
// first row, so the caller starts with next(). The dates come from FIni and FFim, which therefore
// have to be set before the call.
std::unique_ptr<db::Query> TDRE::AbrirConsulta(const QString &Sql) const
{
    auto q = std::make_unique<db::Query>(FConexao, &FConexao.reading());
    q->prepare(Sql);
    // Only the parameters named in the text are bound, so one helper serves statements with a
    // company and dates as well as those with none, such as the search for a table's last code.
    const QStringList nomes = q->paramNames();
    if (nomes.contains(QLatin1String("EMP")))
        q->bind(QStringLiteral("EMP"), FEmpresa);
    if (nomes.contains(QLatin1String("DI")))
        q->bind(QStringLiteral("DI"), FIni);
    if (nomes.contains(QLatin1String("DF")))
        q->bind(QStringLiteral("DF"), FFim);
    q->exec();
    return q;
}

// One reading for Ler: the statement, the period and run of codes to bind to it, and the rows it
// brought back. The readings are built as {Sql, Ini, Fim, CodIni, CodFim} by position, so the
// order of these fields matters.
struct TLeituraDRE {
    QString Sql;
    QDate Ini, Fim;
    // A run of the table's codes (":CI" and ":CF"), where the reading has one.
    qint64 CodIni = 0, CodFim = 0;
    // The values are copied out of the query, so they remain usable after the query that read them
    // is gone.
    std::vector<LinhaLida> Linhas;
};

TDRE::~TDRE() = default;

void TDRE::CompartilharLeitores(const TDRE &Outra)
{
    // The readers are taken over only when both objects use the very same connection object;
    // otherwise the call changes nothing and this object keeps its own.
    if (&Outra.FConexao == &FConexao)
        FLeitores = Outra.FLeitores;
}

// Cuts a table's codes into up to about n runs for readings that bind :CI and :CF. It looks at the
// period in FIni and FFim, so CalcularEvolucao has to move FIni before calling it.
std::vector<std::pair<qint64, qint64>> TDRE::FaixasDoPeriodo(const QString &Tabela, const QString &Data, int n) const
{
    // The runs' bounds only spread the work: the first run starts below every code and the last
    // ends above them, so a row outside the guessed span is still read once. The guess: the
    // period's earliest row by the company-and-date index, and the table's last code (its
    // descending index); both are a step down an index.
    qint64 menor = 0, maior = -1;
    {
        // Table and column names can't be bound as parameters, so they are put into the text;
        // callers pass fixed names. With no row in the period the start stays 0, and with an empty
        // table the end stays -1.
        auto q = AbrirConsulta(QStringLiteral("SELECT FIRST 1 T.CODIGO FROM %1 T WHERE T.FKEMPRESA = :EMP"
                                              " AND T.%2 BETWEEN :DI AND :DF ORDER BY T.FKEMPRESA, T.%2")
                                   .arg(Tabela, Data));
        if (q->next())
            menor = q->field(0).asInt();
        auto u = AbrirConsulta(QStringLiteral("SELECT FIRST 1 T.CODIGO FROM %1 T ORDER BY T.CODIGO DESC").arg(Tabela));
        if (u->next())
            maior = u->field(0).asInt();
    }
    auto faixas = FaixasDeCodigos(menor, maior, n);
    // At least one run is needed: Calcular expects a row of totals even from a period without
    // sales. The placeholder's bounds don't matter, as the next two lines open it to the whole
    // range.
    if (faixas.empty())
        faixas.emplace_back(0, 0);
    // If the guess were 1000 to 1499 and 1500 to 1999, the runs would become the lowest 32-bit
    // value to 1499 and 1500 to the highest. Only the outer ends move, so the inner bounds still
    // meet without overlapping and no row is summed twice.
    faixas.front().first = std::numeric_limits<qint32>::min();
    faixas.back().second = std::numeric_limits<qint32>::max();
    return faixas;
}

// Runs the readings as tasks on the connections FLeitores hands out and leaves the rows in each
// reading's Linhas. Rows are appended, so a list is meant to go through here once; a second pass
// would double its totals.
void TDRE::Ler(std::vector<TLeituraDRE> &Leituras)
{
    auto ler = [this](db::Connection &c, TLeituraDRE &t) {
        // The query is opened on the connection given to the task, not on FConexao, since several
        // tasks may be running side by side.
        db::Query q(c, &c.reading());
        q.prepare(t.Sql);
        const QStringList nomes = q.paramNames();
        if (nomes.contains(QLatin1String("EMP")))
            q.bind(QStringLiteral("EMP"), FEmpresa);
        // The dates are the reading's own, not FIni and FFim, which lets CalcularEvolucao give
        // each slice of days its own bounds.
        if (nomes.contains(QLatin1String("DI")))
            q.bind(QStringLiteral("DI"), t.Ini);
        if (nomes.contains(QLatin1String("DF")))
            q.bind(QStringLiteral("DF"), t.Fim);
        if (nomes.contains(QLatin1String("CI")))
            q.bind(QStringLiteral("CI"), t.CodIni);
        if (nomes.contains(QLatin1String("CF")))
            q.bind(QStringLiteral("CF"), t.CodFim);
        q.exec();
        const int n = q.fieldCount();
        while (q.next()) {
            LinhaLida r;
            r.reserve(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                r.push_back(q.field(i).value());
            t.Linhas.push_back(std::move(r));
        }
    };
    std::vector<std::function<void(db::Connection &)>> tarefas;
    tarefas.reserve(Leituras.size());
    // Each task holds a reference to its own element and writes nowhere else, so the tasks need no
    // lock among themselves. The list must not grow or shrink while they run, or those references
    // would dangle.
    for (TLeituraDRE &t : Leituras)
        tarefas.push_back([&ler, &t](db::Connection &c) { ler(c, t); });
    // The tasks refer to the local ler and to the caller's list, and callers read Linhas straight
    // after this returns, so Executar has to come back only once the tasks have ended.
    FLeitores->Executar(FConexao, tarefas);
}

// Clears what a calculation accumulates. Calcular adds several totals up with += over the runs of
// codes and appends to the lists, so without this a second calculation would pile onto the first.
// The company and the period are left as they are.
void TDRE::Zerar()
{
    FVendaLiq = FVendaDesc = FNfeAvVl = FNfeAvDesc = FServVl = FServDesc = FDevVl = Decimal();
    FVendaQtd = FNfeAvQtd = FServQtd = 0;
    FImpIcms = FImpPis = FImpCofins = FImpIpi = FImpSt = FImpPlano = Decimal();
    FCmv = FCmvNfe = FCmvDev = FCustoVlSem = Decimal();
    FCustoLinhas = FCustoSem = FCustoLinhasNfe = FCustoSemNfe = 0;
    FDopVendas = FDopAdm = FDopGerais = FDfi = FRfi = FIrp = FSemClasse = FJurosPago = FJurosReceb = Decimal();
    FSemClasseQtd = 0;
    FQNfce = FQNfe = 0;
    FVNfce = FVNfe = Decimal();
    FContamN = 0;
    FContamVl = Decimal();
    FLinhas.clear();
    FContas.clear();
    FDespesas.clear();
    FAvisos.clear();
}

// Calculates the whole statement for one company and period. The order matters: period and totals
// first, then the company with its regime, then the readings, then the sums and notices that
// depend on them, and the lines at the end.
void TDRE::Calcular(int Empresa, QDate Ini, QDate Fim)
{
    // Dates given the wrong way round are swapped; BETWEEN with the later date first would match
    // no row.
    if (Ini > Fim)
        std::swap(Ini, Fim);
    // These are set before any query, as AbrirConsulta and Ler bind the company from FEmpresa and
    // FaixasDoPeriodo looks for the period in FIni and FFim.
    FEmpresa = Empresa;
    FIni = Ini;
    FFim = Fim;
    Zerar();
    const QDateTime inicio = TLog::Inicio(CAT, QStringLiteral("calcular DRE"));
    TLog::Passo(CAT, QStringLiteral("periodo"),
                FIni.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") + FFim.toString(QStringLiteral("dd/MM/yyyy")));

    // 1. The company.
    TLog::Passo(CAT, QStringLiteral("lendo empresa"));
    // Cleared first so that a company code that isn't found leaves blanks and a regime of 0, which
    // falls to the default text below, instead of the previous company's data.
    FRazao.clear();
    FCnpj.clear();
    FCrt = 0;
    {
        auto q = AbrirConsulta(QStringLiteral("SELECT RAZAO, CNPJ, CRT FROM EMPRESA WHERE CODIGO = :EMP"));
        if (q->next()) {
            FRazao = q->field(0).asString().trimmed();
            FCnpj = q->field(1).asString().trimmed();
            FCrt = static_cast<int>(q->field(2).asInt());
        }
    }
    switch (FCrt) {
    case 1: FRegime = QStringLiteral("Simples Nacional"); break;
    case 2: FRegime = QStringLiteral("Simples Nacional - excesso de sublimite"); break;
    case 3: FRegime = QStringLiteral("Regime Normal"); break;
    case 4: FRegime = QStringLiteral("MEI"); break;
    default: FRegime = QStringLiteral("Regime não informado");
    }

    // 2.-6. The period's readings, on several attachments at once where the machine has the
    // cores.
    TLog::Passo(CAT, QStringLiteral("lendo receita e custo"));
    // The month's days lie over the whole tables, so runs of days would each read pages the
    // others read too. The sales and the consumer receipts are cut into runs of their codes
    // instead (a run of codes lies on pages of its own in both tables, and the engine narrows the
    // date index's rows by the primary key's run before reading them); the other sources are
    // read whole, side by side.
    std::vector<TLeituraDRE> l;
    // The number of readers decides into how many runs the two large sources are cut. It changes
    // how the work is spread, not the totals, because the runs are added up again below.
    const int leitores = FLeitores->Leitores(FConexao);
    // The consumer receipts with their taxes and the sales, in runs of codes: the longest
    // readings, given out first.
    const size_t iNfce = l.size();
    // Count and total are summed apart from the taxes because the join repeats a receipt for each
    // of its items: a receipt of 100 with three items would add 300. Both halves are totals
    // without GROUP BY, so each yields one row and the CROSS JOIN gives exactly one row per run.
    for (const auto &[ci, cf] : FaixasDoPeriodo(QStringLiteral("NFCE_MASTER"), QStringLiteral("DATA_EMISSAO"), leitores))
        l.push_back({QStringLiteral(
                         "SELECT * FROM (SELECT COUNT(*) QC, COALESCE(SUM(C.TOTAL), 0) VC FROM NFCE_MASTER C"
                         " WHERE C.FKEMPRESA = :EMP AND C.SITUACAO = 'T' AND C.DATA_EMISSAO BETWEEN :DI AND :DF"
                         " AND C.CODIGO BETWEEN :CI AND :CF) A CROSS JOIN "
                         "(SELECT COALESCE(SUM(D.VALOR_ICMS), 0) I1, COALESCE(SUM(D.VALOR_PIS_ICMS), 0) P1,"
                         " COALESCE(SUM(D.VALOR_COFINS_ICMS), 0) C1 FROM NFCE_MASTER C JOIN NFCE_DETALHE D ON D.FKVENDA = C.CODIGO"
                         " WHERE C.FKEMPRESA = :EMP AND C.SITUACAO = 'T' AND C.DATA_EMISSAO BETWEEN :DI AND :DF"
                         " AND C.CODIGO BETWEEN :CI AND :CF) B"),
                     FIni, FFim, ci, cf});
    // The position after the last run of receipts. The readings are found again by their positions
    // in the list, so a new one may go anywhere as long as it doesn't split a range like this one.
    const size_t iNfceFim = l.size();
    // The sales and the cost of their items, in runs of codes.
    const size_t iVendas = l.size();
    // Each run gives one row: sales, total, discount, cost, items, items without cost and their
    // revenue, in the order the sums below read them. A sale with an item of 2 at cost 10 and
    // another of total 50 without a cost yields cost 20, 2 items, 1 without cost and 50 of revenue
    // without cost.
    for (const auto &[ci, cf] : FaixasDoPeriodo(QStringLiteral("VENDAS_MASTER"), QStringLiteral("DATA_SAIDA"), 2 * leitores))
        l.push_back({QStringLiteral("SELECT * FROM "
                                    "(SELECT COUNT(*) VQ, COALESCE(SUM(V.TOTAL), 0) VL, COALESCE(SUM(V.DESCONTO), 0) VD FROM VENDAS_MASTER V"
                                    " WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DI AND :DF"
                                    " AND V.CODIGO BETWEEN :CI AND :CF) A CROSS JOIN "
                                    "(SELECT COALESCE(SUM(X.QTD * X.C), 0) CMV, COUNT(*) CL,"
                                    " COALESCE(SUM(CASE WHEN X.C = 0 THEN 1 ELSE 0 END), 0) CS,"
                                    " COALESCE(SUM(CASE WHEN X.C = 0 THEN X.TOTAL ELSE 0 END), 0) CSV"
                                    " FROM (SELECT D.QTD, D.TOTAL, ") + CUSTO_ITEM + QStringLiteral(" C"
                                    " FROM VENDAS_MASTER V JOIN VENDAS_DETALHE D ON D.FKVENDA = V.CODIGO AND D.SITUACAO = 'F'"
                                    " WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DI AND :DF"
                                    " AND V.CODIGO BETWEEN :CI AND :CF) X) B"),
                     FIni, FFim, ci, cf});
    const size_t iVendasFim = l.size();
    // Outgoing invoices not tied to a sale, with the cost of their items.
    l.push_back({QStringLiteral("SELECT * FROM "
                                "(SELECT COUNT(*) NQ, COALESCE(SUM(N.TOTAL), 0) NV, COALESCE(SUM(N.DESCONTO), 0) ND FROM NFE_MASTER N"
                                " WHERE ") + NFE_AVULSA + QStringLiteral(" AND N.DATA_EMISSAO BETWEEN :DI AND :DF) C CROSS JOIN "
                                "(SELECT COALESCE(SUM(D.QTD * COALESCE(P.PR_CUSTO, 0)), 0) NCMV, COUNT(*) NCL,"
                                " COALESCE(SUM(CASE WHEN COALESCE(P.PR_CUSTO, 0) = 0 THEN 1 ELSE 0 END), 0) NCS,"
                                " COALESCE(SUM(CASE WHEN COALESCE(P.PR_CUSTO, 0) = 0 THEN D.TOTAL ELSE 0 END), 0) NCSV"
                                " FROM NFE_MASTER N JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO"
                                " WHERE ") + NFE_AVULSA + QStringLiteral(" AND N.DATA_EMISSAO BETWEEN :DI AND :DF) E"),
                 FIni, FFim});
    const size_t iNfe = l.size() - 1;
    // Expenses by competence.
    l.push_back({QStringLiteral(
                     "SELECT COALESCE(NULLIF(TRIM(PL.GRUPO_DRE), ''), 'SEM') G, COALESCE(TRIM(PL.SUBGRUPO_DRE), '') S,"
                     " COALESCE(PL.DESCRICAO, '(SEM CLASSIFICACAO)') N, COUNT(*) Q, COALESCE(SUM(X.VALOR), 0) V"
                     " FROM (SELECT T.VALOR, ") + CONTA_TITULO + QStringLiteral(" CONTA FROM CPAGAR T"
                     " WHERE T.FKEMPRESA = :EMP AND T.DATA BETWEEN :DI AND :DF) X LEFT JOIN PLANO PL ON PL.CODIGO = X.CONTA"
                     " GROUP BY 1, 2, 3 ORDER BY 1, 2, 5 DESC"),
                 FIni, FFim});
    // Unlike the other readings, this one gives many rows: one for each group, subgroup and
    // account description. A payable without an account, or whose account has a blank group, comes
    // out under SEM. Accounts sharing a description within the same group and subgroup are merged.
    const size_t iDespesas = l.size() - 1;
    // The outgoing invoices as fiscal documents, with their taxes.
    const size_t iNfeSaida = l.size();
    // Invoice totals and item taxes are again summed apart, so an invoice with several items
    // counts its total once. The columns are the count, the total, then ICMS, PIS, COFINS, IPI and
    // ST.
    l.push_back({QStringLiteral("SELECT * FROM (SELECT COUNT(*) QN, COALESCE(SUM(N.TOTAL), 0) VN FROM NFE_MASTER N WHERE ") + NFE_SAIDA +
                     QStringLiteral(" AND N.DATA_EMISSAO BETWEEN :DI AND :DF) A CROSS JOIN "
                                    "(SELECT COALESCE(SUM(D.VALOR_ICMS), 0) I2, COALESCE(SUM(D.VALOR_PIS_ICMS), 0) P2, COALESCE(SUM(D.VALOR_COFINS_ICMS), 0) C2,"
                                    " COALESCE(SUM(D.VALOR_IPI), 0) IPI, COALESCE(SUM(D.VALOR_ICMS_ST), 0) ST"
                                    " FROM NFE_MASTER N JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO WHERE ") + NFE_SAIDA +
                     QStringLiteral(" AND N.DATA_EMISSAO BETWEEN :DI AND :DF) B"),
                 FIni, FFim});
    // Returns and services; a service invoice whose order is on a finished sale of the period is
    // left out.
    const size_t iDevServ = l.size();
    // Five one-row totals side by side: returns, their cost, services, interest paid and interest
    // received. Leaving out services whose order is on a finished sale keeps them from being
    // counted in both places. The test here spans the whole period while CalcularEvolucao tests
    // month by month: with a service in April and its sale in May, a period of both months drops
    // the service, but the April point keeps it.
    l.push_back({QStringLiteral("SELECT * FROM "
                                "(SELECT COALESCE(SUM(R.TOTAL), 0) DV FROM DEVOLUCAO_MASTER R"
                                " WHERE R.FKEMPRESA = :EMP AND R.SITUACAO = 'F' AND R.DATA BETWEEN :DI AND :DF) F CROSS JOIN "
                                "(SELECT COALESCE(SUM(RD.QTD * COALESCE(P.PR_CUSTO, 0)), 0) DCMV FROM DEVOLUCAO_MASTER R"
                                " JOIN DEVOLUCAO_DETALHE RD ON RD.FK_DEVOLUCAO = R.CODIGO LEFT JOIN PRODUTO P ON P.CODIGO = RD.FK_PRODUTO"
                                " WHERE R.FKEMPRESA = :EMP AND R.SITUACAO = 'F' AND R.DATA BETWEEN :DI AND :DF) G CROSS JOIN "
                                "(SELECT COUNT(*) SQ, COALESCE(SUM(S.VALOR_SERVICOS), 0) SV, COALESCE(SUM(S.VALOR_DESCONTO), 0) SD"
                                " FROM NFSE_MASTER S WHERE S.FKEMPRESA = :EMP AND S.SITUACAO = '2' AND S.DATA_EMISSAO BETWEEN :DI AND :DF"
                                " AND NOT (COALESCE(S.FK_OS, 0) > 0 AND EXISTS (SELECT 1 FROM VENDAS_MASTER V2 WHERE V2.FK_OS = S.FK_OS"
                                " AND V2.SITUACAO = 'F' AND V2.DATA_SAIDA BETWEEN :DI AND :DF))) H CROSS JOIN "
                                "(SELECT COALESCE(SUM(P.JUROS), 0) JP FROM CPPAGAMENTO P WHERE P.FKKEMPRESA = :EMP AND P.DATA BETWEEN :DI AND :DF) J"
                                " CROSS JOIN (SELECT COALESCE(SUM(R.JUROS), 0) JR FROM CRRECEBIMENTO R WHERE R.FKKEMPRESA = :EMP AND R.DATA BETWEEN :DI AND :DF) K"),
                 FIni, FFim});
    // Data quality: returns posted to an expense account.
    const size_t iContam = l.size();
    // Counts cash entries whose text starts with DEVOLUCAO, in upper or lower case, on expense or
    // deduction accounts. The figure only feeds a notice and changes no line of the statement.
    l.push_back({QStringLiteral("SELECT COUNT(*), COALESCE(SUM(C.SAIDA), 0) FROM CAIXA C JOIN PLANO PL ON PL.CODIGO = C.FKPLANO"
                                " WHERE C.EMPRESA = :EMP AND C.EMISSAO BETWEEN :DI AND :DF AND PL.GRUPO_DRE IN ('DOP', 'DFI', 'DED')"
                                " AND UPPER(C.HISTORICO) STARTING WITH 'DEVOLUCAO'"),
                 FIni, FFim});
    // The list must be complete by now, since the tasks point into it. From here on the rows are
    // in memory and the rest is adding up.
    Ler(l);

    Decimal semVenda, cmv, cmvDev;
    for (size_t i = iVendas; i < iVendasFim; ++i) {
        // A total without GROUP BY returns one row even when nothing matches, so row 0 is there in
        // an empty period too, holding zeros.
        const LinhaLida &r = l[i].Linhas.at(0);
        FVendaQtd += static_cast<int>(Int(r[0]));
        FVendaLiq += Dec(r[1]);
        FVendaDesc += Dec(r[2]);
        cmv += Dec(r[3]);
        FCustoLinhas += static_cast<int>(Int(r[4]));
        FCustoSem += static_cast<int>(Int(r[5]));
        semVenda += Dec(r[6]);
    }
    // Rounded once, after the runs are added, so the cost doesn't depend on how many runs there
    // were: 10.004 + 10.004 gives 20.01, while rounding each run first would give 20.00.
    FCmv = cmv.rounded(2);
    {
        // These costs come from the product's current cost alone, with no cost read from the
        // invoice item. An item whose product isn't found is still counted, at cost 0, among the
        // items without a cost.
        const LinhaLida &r = l[iNfe].Linhas.at(0);
        FNfeAvQtd = static_cast<int>(Int(r[0]));
        FNfeAvVl = Dec(r[1]);
        FNfeAvDesc = Dec(r[2]);
        FCmvNfe = Dec(r[3]).rounded(2);
        FCustoLinhasNfe = static_cast<int>(Int(r[4]));
        FCustoSemNfe = static_cast<int>(Int(r[5]));
        // Revenue of the items without a cost, from sales and loose invoices together; it is
        // quoted in the notice below and in the quality block of Json.
        FCustoVlSem = semVenda + Dec(r[6]);
    }
    {
        // The columns follow the order of the subqueries in the SQL: value and cost of returns,
        // then count, value and discount of services, then interest paid and received. A column
        // added there shifts the positions read here.
        const LinhaLida &r = l[iDevServ].Linhas.at(0);
        FDevVl = Dec(r[0]);
        FCmvDev = Dec(r[1]).rounded(2);
        FServQtd = static_cast<int>(Int(r[2]));
        FServVl = Dec(r[3]);
        FServDesc = Dec(r[4]);
        FJurosPago = Dec(r[5]);
        FJurosReceb = Dec(r[6]);
    }

    // 3. Fiscal documents.
    TLog::Passo(CAT, QStringLiteral("lendo documentos fiscais"));
    // The receipts' taxes are gathered across the runs first and joined to those of the outgoing
    // invoices further down.
    Decimal i1, p1, c1;
    for (size_t i = iNfce; i < iNfceFim; ++i) {
        const LinhaLida &r = l[i].Linhas.at(0);
        FQNfce += static_cast<int>(Int(r[0]));
        FVNfce += Dec(r[1]);
        i1 += Dec(r[2]);
        p1 += Dec(r[3]);
        c1 += Dec(r[4]);
    }
    {
        const LinhaLida &r = l[iNfeSaida].Linhas.at(0);
        FQNfe = static_cast<int>(Int(r[0]));
        FVNfe = Dec(r[1]);
        // 4. Taxes on the documents.
        TLog::Passo(CAT, QStringLiteral("lendo impostos destacados"));
        // ICMS, PIS and COFINS join receipts and invoices. IPI and ST are read from the invoices
        // alone.
        FImpIcms = i1 + Dec(r[2]);
        FImpPis = p1 + Dec(r[3]);
        FImpCofins = c1 + Dec(r[4]);
        FImpIpi = Dec(r[5]);
        // ST is kept out of Impostos() and so lowers no result; Json reports it on its own as
        // icmsSt.
        FImpSt = Dec(r[6]);
    }

    // 5. Expenses by competence.
    TLog::Passo(CAT, QStringLiteral("lendo despesas por competencia"));
    // Each row goes to one total by its group and, where it is to be shown by account, to FContas
    // and FDespesas as well.
    for (const LinhaLida &r : l[iDespesas].Linhas) {
        const QString g = Texto(r[0]).trimmed();
        const QString s = Texto(r[1]).trimmed();
        QString n = Texto(r[2]).trimmed();
        // The marker the SQL puts in for a payable without an account is swapped for the text
        // meant for the screen.
        if (n == QLatin1String("(SEM CLASSIFICACAO)"))
            n = QStringLiteral("Sem classificação");
        const int qtd = static_cast<int>(Int(r[3]));
        const Decimal v = Dec(r[4]);
        // Operating expenses with a subgroup other than VENDAS or GERAIS, blank included, count as
        // administrative, so none of them drops out of DespesasOperacionais().
        if (g == QLatin1String("DOP")) {
            if (s == QLatin1String("VENDAS"))
                FDopVendas += v;
            else if (s == QLatin1String("GERAIS"))
                FDopGerais += v;
            else
                FDopAdm += v;
        } else if (g == QLatin1String("DFI")) {
            FDfi += v;
        } else if (g == QLatin1String("RFI")) {
            FRfi += v;
        } else if (g == QLatin1String("IRP")) {
            FIrp += v;
        } else if (g == QLatin1String("DED")) {
            // Taxes posted to the chart of accounts. Impostos() uses them under the Simples; in
            // the other regimes it takes the taxes on the documents instead, so the two sources
            // are not added together.
            FImpPlano += v;
        } else if (g == QLatin1String("SEM")) {
            // Payables without a class enter no subtotal. They are kept with their count so that
            // the notice and Json can say how much was left out.
            FSemClasse += v;
            FSemClasseQtd += qtd;
        }
        // FContas feeds the account lines of the statement, so unclassified payables stay out of
        // it along with NAO, which marks what doesn't belong to the statement, and accounts that
        // sum to zero.
        if (g != QLatin1String("NAO") && g != QLatin1String("SEM") && !v.isZero()) {
            TContaDRE c;
            c.Grupo = g;
            c.Sub = s;
            // The subgroup is rewritten just as the total above treated it. MontarLinhas asks
            // AddContas for ADMINISTRATIVAS, and an account kept under a blank or other subgroup
            // would be in the total without being listed below it.
            if (g == QLatin1String("DOP") && s != QLatin1String("VENDAS") && s != QLatin1String("GERAIS"))
                c.Sub = QStringLiteral("ADMINISTRATIVAS");
            c.Conta = n;
            c.Qtd = qtd;
            c.Valor = v;
            FContas.push_back(c);
        }
        // This list does include SEM and keeps the subgroup as it was read. Passing the five texts
        // to one arg call fills them in a single pass, so an account name that holds something
        // like %4 is left as it is.
        if (g != QLatin1String("NAO") && !v.isZero())
            FDespesas << QStringLiteral("{g:%1,s:%2,n:%3,q:%4,v:%5}")
                             .arg(TextoJson(g), TextoJson(s), TextoJson(n), N(qtd), N(v));
    }

    // 6. Data quality.
    TLog::Passo(CAT, QStringLiteral("avaliando qualidade do dado"));
    FContamN = static_cast<int>(Int(l[iContam].Linhas.at(0)[0]));
    FContamVl = Dec(l[iContam].Linhas.at(0)[1]);
    // A notice is written as its kind, a bar and the message; Json splits it at the first bar, so
    // a new notice needs the same shape.
    if (FContamN > 0)
        FAvisos << QStringLiteral("alerta|") + QString::number(FContamN) + QStringLiteral(" lançamento(s) de devolução, somando ") +
                       Moeda(FContamVl) +
                       QStringLiteral(", estão gravados em conta de despesa. O vínculo de fábrica apontava para a conta errada; a "
                                      "correção vale para lançamentos novos e não reescreve o histórico.");
    if (FSemClasse > Decimal())
        FAvisos << QStringLiteral("atencao|") + QString::number(FSemClasseQtd) + QStringLiteral(" título(s) a pagar, somando ") +
                       Moeda(FSemClasse) +
                       QStringLiteral(", estão sem conta do plano e por isso FORA da DRE. Classifique-os para o resultado ficar completo.");
    const int itens = FCustoLinhas + FCustoLinhasNfe, semCusto = FCustoSem + FCustoSemNfe;
    // The share of items without a cost, to one decimal: 30 of 400 gives 3000 / 400 = 7.5, above
    // the limit of 5, so the notice appears. The LL makes the product 64-bit, and with no items
    // the share is 0 instead of a division by zero.
    const Decimal p = itens > 0 ? Decimal(semCusto * 100LL, 0).divided(Decimal(itens, 0), 1) : Decimal();
    if (p > Decimal(5, 0))
        FAvisos << QStringLiteral("atencao|") + p.toBrazilian(1) + QStringLiteral("% dos itens vendidos não têm custo cadastrado (") +
                       Moeda(FCustoVlSem) + QStringLiteral(" de receita). O CMV e a margem estão subestimados nessa proporção.");
    if (EhSimples())
        FAvisos << QStringLiteral("info|Empresa no ") + FRegime +
                       QStringLiteral(": o ICMS/PIS/COFINS destacado na nota NÃO foi deduzido, porque no Simples ele não é tributo a "
                                      "recolher em separado. A dedução usa o que estiver lançado em conta tributária do plano (DAS). "
                                      "Destacado no período, só para conferência: ") +
                       Moeda(FImpIcms + FImpPis + FImpCofins) + QLatin1Char('.');
    // Counted from the last day of the period: 45 days give no notice, 46 do. An end date later
    // than Hoje counts as negative and gives none either.
    if (FFim.daysTo(Hoje) > 45)
        FAvisos << QStringLiteral("info|Período antigo: o custo usado no CMV é o custo ATUAL do produto, não o da data da venda. O "
                                  "sistema não guarda histórico de custo por item.");

    // The lines hold copies of the totals, so they are built after the last total is set. Changing
    // a total later needs another call to MontarLinhas.
    MontarLinhas();
    TLog::Info(CAT, QStringLiteral("DRE montada"),
               QStringLiteral("receita=") + ReceitaBruta().toBrazilian(2) + QStringLiteral(" cmv=") + CustoMercadorias().toBrazilian(2) +
                   QStringLiteral(" despesas=") + DespesasOperacionais().toBrazilian(2) + QStringLiteral(" resultado=") +
                   ResultadoLiquido().toBrazilian(2));
    TLog::Fim(CAT, QStringLiteral("calcular DRE"), QString(), inicio);
}

// The stored totals are already net of discount, so the discount is added back: a sale of total 90
// with discount 10 is 100 of gross revenue. Deducoes() takes the 10 out again and ReceitaLiquida()
// returns to 90, with the discount visible on its own line.
Decimal TDRE::ReceitaBruta() const { return FVendaLiq + FVendaDesc + FNfeAvVl + FNfeAvDesc + FServVl + FServDesc; }
// One source of taxes per regime, never both: the amounts posted to the chart of accounts under
// the Simples, the taxes on the documents otherwise.
Decimal TDRE::Impostos() const { return EhSimples() ? FImpPlano : FImpIcms + FImpPis + FImpCofins + FImpIpi; }
// Discounts belong here because ReceitaBruta() added them back; the two have to change together or
// net revenue goes wrong.
Decimal TDRE::Deducoes() const { return Impostos() + FDevVl + FVendaDesc + FNfeAvDesc + FServDesc; }
Decimal TDRE::ReceitaLiquida() const { return ReceitaBruta() - Deducoes(); }
// Returned goods take their cost back out, matching the value of returns that Deducoes() removes
// from revenue.
Decimal TDRE::CustoMercadorias() const { return FCmv + FCmvNfe - FCmvDev; }
Decimal TDRE::LucroBruto() const { return ReceitaLiquida() - CustoMercadorias(); }
Decimal TDRE::DespesasOperacionais() const { return FDopVendas + FDopAdm + FDopGerais; }
Decimal TDRE::ResultadoOperacional() const { return LucroBruto() - DespesasOperacionais(); }
// Positive when income exceeds expense. Interest taken from receipts and payments is added to what
// the financial accounts hold, so 30 + 20 of income against 10 + 5 of expense gives 35.
Decimal TDRE::ResultadoFinanceiro() const { return (FRfi + FJurosReceb) - (FDfi + FJurosPago); }
Decimal TDRE::ResultadoAntesIR() const { return ResultadoOperacional() + ResultadoFinanceiro(); }
Decimal TDRE::ResultadoLiquido() const { return ResultadoAntesIR() - FIrp; }

// Appends a line; the order of the calls is the order in Json. The value is stored as given and
// nothing is summed from the children, so a parent and its children agree only if the caller
// passes matching figures. Sinal is stored beside the value and not applied to it.
void TDRE::AddLinha(const QString &Id, const QString &Pai, const QString &Rotulo, const Decimal &Valor, int Nivel,
                    const QString &Classe, int Sinal)
{
    FLinhas.push_back({Id, Pai, Rotulo, Valor, Nivel, Classe, Sinal});
}

// Lists the accounts behind a line: the six largest on their own and the rest in one sum, so that
// the children still add up to the accounts' total. With nine accounts there are six lines and one
// called "Outras 3 contas".
void TDRE::AddContas(const QString &Pai, const QString &Grupo, const QString &Sub, int Sinal)
{
    std::vector<TContaDRE> c;
    // An empty Sub takes the whole group, which is how the financial accounts are listed.
    for (const auto &x : FContas)
        if (x.Grupo == Grupo && (Sub.isEmpty() || x.Sub == Sub))
            c.push_back(x);
    // The sort is stable, so accounts of equal value keep the order in which Calcular stored them
    // and the lines don't change places between runs over the same rows.
    std::stable_sort(c.begin(), c.end(), [](const TContaDRE &a, const TContaDRE &b) { return a.Valor > b.Valor; });
    const size_t n = std::min<size_t>(6, c.size());
    // The id joins the parent's id and the account's name. That lets Json find the same account in
    // the earlier period, where its position may be another.
    for (size_t i = 0; i < n; ++i)
        AddLinha(Pai + QLatin1Char('~') + c[i].Conta, Pai, c[i].Conta, c[i].Valor, 2, QStringLiteral("item"), Sinal);
    if (c.size() > 6) {
        Decimal resto;
        for (size_t i = 6; i < c.size(); ++i)
            resto += c[i].Valor;
        AddLinha(Pai + QStringLiteral("~outras"), Pai, QStringLiteral("Outras %1 contas").arg(c.size() - 6), resto, 2,
                 QStringLiteral("item"), Sinal);
    }
}

// Writes the statement from top to bottom out of the totals. Costs and expenses are stored as
// positive values with Sinal -1, while result lines carry 0 because their value already has its
// own sign. Json matches the two periods by these ids, so a renamed id has to be the same in both
// objects.
void TDRE::MontarLinhas()
{
    const QString T = QStringLiteral("titulo"), I = QStringLiteral("item"), R = QStringLiteral("result");
    // Emptied here as well, so the method can be called again without doubling the lines.
    FLinhas.clear();
    AddLinha("RB", "", QStringLiteral("RECEITA BRUTA DE VENDAS E SERVIÇOS"), ReceitaBruta(), 0, T, 1);
    AddLinha("RB1", "RB", QStringLiteral("Vendas no balcão e Vuk"), FVendaLiq + FVendaDesc, 1, I, 1);
    AddLinha("RB2", "RB", QStringLiteral("Notas fiscais de saída (NF-e 55)"), FNfeAvVl + FNfeAvDesc, 1, I, 1);
    AddLinha("RB3", "RB", QStringLiteral("Serviços (NFS-e)"), FServVl + FServDesc, 1, I, 1);
    AddLinha("DED", "", QStringLiteral("DEDUÇÕES DA RECEITA BRUTA"), Deducoes(), 0, T, -1);
    AddLinha("DED1", "DED", QStringLiteral("Devoluções de vendas"), FDevVl, 1, I, -1);
    AddLinha("DED2", "DED", QStringLiteral("Descontos incondicionais concedidos"), FVendaDesc + FNfeAvDesc + FServDesc, 1, I, -1);
    AddLinha("DED3", "DED", QStringLiteral("Impostos e contribuições sobre vendas"), Impostos(), 1, I, -1);
    // The children of DED3 follow the same choice as Impostos(), so they add up to it. DED3A is
    // used in both branches: it is the DAS under the Simples and ICMS elsewhere.
    if (EhSimples()) {
        AddLinha("DED3A", "DED3", QStringLiteral("Simples Nacional (DAS) lançado no período"), FImpPlano, 2, I, -1);
    } else {
        AddLinha("DED3A", "DED3", QStringLiteral("ICMS"), FImpIcms, 2, I, -1);
        AddLinha("DED3B", "DED3", QStringLiteral("PIS"), FImpPis, 2, I, -1);
        AddLinha("DED3C", "DED3", QStringLiteral("COFINS"), FImpCofins, 2, I, -1);
        AddLinha("DED3D", "DED3", QStringLiteral("IPI"), FImpIpi, 2, I, -1);
    }
    AddLinha("RL", "", QStringLiteral("RECEITA LÍQUIDA"), ReceitaLiquida(), 0, R, 0);
    AddLinha("CMV", "", QStringLiteral("CUSTO DAS MERCADORIAS VENDIDAS"), CustoMercadorias(), 0, T, -1);
    AddLinha("CMV1", "CMV", QStringLiteral("Custo das vendas no balcão e Vuk"), FCmv, 1, I, -1);
    AddLinha("CMV2", "CMV", QStringLiteral("Custo das notas fiscais de saída"), FCmvNfe, 1, I, -1);
    // Negated so that the three children add up to their parent: 500 + 200 - 30 = 670. As the
    // value carries its own sign, Sinal is 0.
    AddLinha("CMV3", "CMV", QStringLiteral("Custo das mercadorias devolvidas"), -FCmvDev, 1, I, 0);
    AddLinha("LB", "", QStringLiteral("LUCRO BRUTO"), LucroBruto(), 0, R, 0);
    AddLinha("DOP", "", QStringLiteral("DESPESAS OPERACIONAIS"), DespesasOperacionais(), 0, T, -1);
    AddLinha("DOPV", "DOP", QStringLiteral("Despesas com vendas"), FDopVendas, 1, I, -1);
    AddContas("DOPV", "DOP", "VENDAS", -1);
    AddLinha("DOPA", "DOP", QStringLiteral("Despesas administrativas"), FDopAdm, 1, I, -1);
    AddContas("DOPA", "DOP", "ADMINISTRATIVAS", -1);
    AddLinha("DOPG", "DOP", QStringLiteral("Despesas gerais"), FDopGerais, 1, I, -1);
    AddContas("DOPG", "DOP", "GERAIS", -1);
    AddLinha("RO", "", QStringLiteral("RESULTADO OPERACIONAL"), ResultadoOperacional(), 0, R, 0);
    // This value may be negative, since it is already income minus expense; the children below
    // hold the two sides as separate amounts.
    AddLinha("RF", "", QStringLiteral("RESULTADO FINANCEIRO"), ResultadoFinanceiro(), 0, T, 1);
    AddLinha("RF1", "RF", QStringLiteral("Receitas financeiras"), FRfi + FJurosReceb, 1, I, 1);
    AddContas("RF1", "RFI", QString(), 1);
    // Interest comes from the receipts, not from an account, so AddContas can't list it. Without
    // this line the children of RF1 would fall short of its total; RF2 does the same with interest
    // paid.
    if (FJurosReceb > Decimal())
        AddLinha("RF1~juros", "RF1", QStringLiteral("Juros recebidos em baixas"), FJurosReceb, 2, I, 1);
    AddLinha("RF2", "RF", QStringLiteral("Despesas financeiras"), FDfi + FJurosPago, 1, I, -1);
    AddContas("RF2", "DFI", QString(), -1);
    if (FJurosPago > Decimal())
        AddLinha("RF2~juros", "RF2", QStringLiteral("Juros pagos em baixas"), FJurosPago, 2, I, -1);
    AddLinha("LAIR", "", QStringLiteral("RESULTADO ANTES DO IRPJ/CSLL"), ResultadoAntesIR(), 0, R, 0);
    AddLinha("IRP", "", QStringLiteral("PROVISÃO PARA IRPJ E CSLL"), FIrp, 0, T, -1);
    AddLinha("RES", "", QStringLiteral("RESULTADO LÍQUIDO DO EXERCÍCIO"), ResultadoLiquido(), 0, R, 0);
}

// Finds a line by its id, or returns nullptr. The pointer leads into FLinhas and stays good only
// until the lines are built again.
const TLinhaDRE *TDRE::Linha(const QString &Id) const
{
    for (const auto &l : FLinhas)
        if (l.Id == Id)
            return &l;
    return nullptr;
}

// Builds one point per month, with gross revenue and net result, for the twelve months ending in
// the month of FFim. Runs after Calcular. A failure here is logged and leaves the series empty, so
// the statement itself still stands.
void TDRE::CalcularEvolucao()
{
    TLog::Passo(CAT, QStringLiteral("evolucao 12 meses"));
    FEvolucao.clear();
    // FaixasDoPeriodo and AbrirConsulta take the start of the period from FIni, so it is moved to
    // the first of the twelve months for the time being and put back at the end.
    const QDate guardado = FIni;
    // Going to day 1 before stepping back gives whole months: an end on 20 March 2024 starts the
    // series on 1 April 2023. The last month runs only up to FFim.
    const QDate primeiro = QDate(FFim.year(), FFim.month(), 1).addMonths(-11);
    FIni = primeiro;
    try {
        // Every reading is grouped by month, so a run of days adds into the same months: the
        // heavy ones are read in runs on several attachments at once.
        const int leitores = FLeitores->Leitores(FConexao);
        const auto fatias = FaixasDeDias(primeiro, FFim, leitores);
        std::vector<TLeituraDRE> l;
        // Says how the rows of a reading are added up below. A reading that lowers the result is
        // marked here instead of being negated in its SQL.
        enum Destino { Vendas, Receita, Soma, SomaNegativa, Deducao, Despesas };
        std::vector<Destino> destino;
        // Adds a statement once per slice of days, with its destination. The two lists go in step:
        // destino[i] tells how to treat l[i], so whatever is pushed to one has to be pushed to the
        // other.
        auto em = [&](const std::vector<std::pair<QDate, QDate>> &f, const QString &sql, Destino d) {
            for (const auto &[di, df] : f) {
                l.push_back({sql, di, df});
                destino.push_back(d);
            }
        };
        // One slice holding all twelve months, for the readings that aren't cut up.
        const std::vector<std::pair<QDate, QDate>> inteiro = {{primeiro, FFim}};
        const QString MES = QStringLiteral("EXTRACT(YEAR FROM %1) * 100 + EXTRACT(MONTH FROM %1)");
        const QString mv = MES.arg(QStringLiteral("V.DATA_SAIDA")), mn = MES.arg(QStringLiteral("N.DATA_EMISSAO")),
                      ms = MES.arg(QStringLiteral("S.DATA_EMISSAO")), mr = MES.arg(QStringLiteral("R.DATA")),
                      mc = MES.arg(QStringLiteral("C.DATA_EMISSAO"));
        // The sales by month in one reading (the index's rows taken in the table's order, then
        // sorted): their gross revenue and result, the cost of each sale's items summed beside it.
        // The union (with an empty second branch) makes the engine work out each sale's cost as
        // it reads the sale, in the table's order, and sort only the results: under a plain GROUP
        // BY the cost would be asked after the sort, in date order, reading the items' pages at
        // random.
        // The sales are cut into runs of their codes, not of days: a run of codes lies on pages of
        // its own in both tables, whatever order the days were written in, where runs of days
        // would each read pages over the whole tables.
        const auto faixas = FaixasDoPeriodo(QStringLiteral("VENDAS_MASTER"), QStringLiteral("DATA_SAIDA"), 2 * leitores);
        // The cost is a subselect per sale instead of a join, so a sale's total and discount count
        // once however many items it has. A sale without items has a null cost, which SUM skips;
        // if a month's costs are all null, Dec reads the sum as zero.
        const QString sqlVendas =
            QStringLiteral("SELECT X.M, SUM(X.T), SUM(X.DS), SUM(X.C) FROM (SELECT ") + mv +
            QStringLiteral(" M, V.TOTAL T, V.DESCONTO DS, (SELECT SUM(D.QTD * ") + CUSTO_ITEM +
            QStringLiteral(") FROM VENDAS_DETALHE D WHERE D.FKVENDA = V.CODIGO AND D.SITUACAO = 'F') C"
                           " FROM VENDAS_MASTER V WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DI AND :DF"
                           " AND V.CODIGO BETWEEN :CI AND :CF"
                           " UNION ALL SELECT NULL, NULL, NULL, NULL FROM RDB$DATABASE WHERE 1 = 0) X GROUP BY 1");
        // Every run binds the full twelve months and differs only in its codes. It is pushed by
        // hand because em knows only runs of days.
        for (const auto &[ci, cf] : faixas) {
            l.push_back({sqlVendas, primeiro, FFim, ci, cf});
            destino.push_back(Vendas);
        }
        // Cost of the loose invoices, which lowers the result; their revenue is read separately
        // further down.
        em(fatias,
           QStringLiteral("SELECT ") + mn + QStringLiteral(", SUM(D.QTD * COALESCE(P.PR_CUSTO, 0)) FROM NFE_MASTER N"
                                                          " JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE ") +
               NFE_AVULSA + QStringLiteral(" AND N.DATA_EMISSAO BETWEEN :DI AND :DF GROUP BY 1"),
           SomaNegativa);
        // Interest and the payables by group.
        em(fatias,
           QStringLiteral("SELECT ") + MES.arg(QStringLiteral("R.DATA")) +
               QStringLiteral(", SUM(R.JUROS) FROM CRRECEBIMENTO R WHERE R.FKKEMPRESA = :EMP AND R.DATA BETWEEN :DI AND :DF GROUP BY 1"),
           Soma);
        // Payables by month and group, with the account found just as in Calcular, so that a
        // payable falls in the same group in both.
        em(fatias,
           QStringLiteral("SELECT ") + MES.arg(QStringLiteral("X.DATA")) +
               QStringLiteral(", COALESCE(NULLIF(TRIM(PL.GRUPO_DRE), ''), 'SEM'), SUM(X.VALOR) FROM (SELECT T.DATA, T.VALOR, ") + CONTA_TITULO +
               QStringLiteral(" CONTA FROM CPAGAR T WHERE T.FKEMPRESA = :EMP AND T.DATA BETWEEN :DI AND :DF) X"
                              " LEFT JOIN PLANO PL ON PL.CODIGO = X.CONTA GROUP BY 1, 2"),
           Despesas);
        em(inteiro,
           QStringLiteral("SELECT ") + MES.arg(QStringLiteral("P.DATA")) +
               QStringLiteral(", SUM(P.JUROS) FROM CPPAGAMENTO P WHERE P.FKKEMPRESA = :EMP AND P.DATA BETWEEN :DI AND :DF GROUP BY 1"),
           SomaNegativa);
        em(inteiro,
           QStringLiteral("SELECT ") + mn + QStringLiteral(", SUM(N.TOTAL), SUM(N.DESCONTO) FROM NFE_MASTER N WHERE ") + NFE_AVULSA +
               QStringLiteral(" AND N.DATA_EMISSAO BETWEEN :DI AND :DF GROUP BY 1"),
           Receita);
        // Service invoices, leaving out those whose order is on a finished sale of the same month.
        em(inteiro,
           QStringLiteral("SELECT ") + ms + QStringLiteral(", SUM(S.VALOR_SERVICOS), SUM(S.VALOR_DESCONTO) FROM NFSE_MASTER S"
                                                          " WHERE S.FKEMPRESA = :EMP AND S.SITUACAO = '2' AND S.DATA_EMISSAO BETWEEN :DI AND :DF"
                                                          " AND NOT (COALESCE(S.FK_OS, 0) > 0 AND EXISTS (SELECT 1 FROM VENDAS_MASTER V2"
                                                          " WHERE V2.FK_OS = S.FK_OS AND V2.SITUACAO = 'F' AND EXTRACT(YEAR FROM V2.DATA_SAIDA) * 100"
                                                          " + EXTRACT(MONTH FROM V2.DATA_SAIDA) = ") + ms + QStringLiteral(")) GROUP BY 1"),
           Receita);
        // The value of returns lowers the result and the next reading adds their cost back: a
        // return of 100 for goods that cost 60 takes 40 off the month.
        em(inteiro,
           QStringLiteral("SELECT ") + mr + QStringLiteral(", SUM(R.TOTAL) FROM DEVOLUCAO_MASTER R WHERE R.FKEMPRESA = :EMP"
                                                          " AND R.SITUACAO = 'F' AND R.DATA BETWEEN :DI AND :DF GROUP BY 1"),
           SomaNegativa);
        em(inteiro,
           QStringLiteral("SELECT ") + mr + QStringLiteral(", SUM(RD.QTD * COALESCE(P.PR_CUSTO, 0)) FROM DEVOLUCAO_MASTER R"
                                                          " JOIN DEVOLUCAO_DETALHE RD ON RD.FK_DEVOLUCAO = R.CODIGO LEFT JOIN PRODUTO P ON P.CODIGO = RD.FK_PRODUTO"
                                                          " WHERE R.FKEMPRESA = :EMP AND R.SITUACAO = 'F' AND R.DATA BETWEEN :DI AND :DF GROUP BY 1"),
           Soma);
        // Deductions: the DAS on the Simples, the document taxes otherwise.
        if (!EhSimples()) {
            em(fatias,
               QStringLiteral("SELECT ") + mc + QStringLiteral(", SUM(D.VALOR_ICMS), SUM(D.VALOR_PIS_ICMS), SUM(D.VALOR_COFINS_ICMS)"
                                                              " FROM NFCE_MASTER C JOIN NFCE_DETALHE D ON D.FKVENDA = C.CODIGO WHERE C.FKEMPRESA = :EMP"
                                                              " AND C.SITUACAO = 'T' AND C.DATA_EMISSAO BETWEEN :DI AND :DF GROUP BY 1"),
               Deducao);
            // This reading has a fourth tax column, IPI, which the receipts' reading lacks; the
            // sum below goes over as many columns as a row has.
            em(inteiro,
               QStringLiteral("SELECT ") + mn + QStringLiteral(", SUM(D.VALOR_ICMS), SUM(D.VALOR_PIS_ICMS), SUM(D.VALOR_COFINS_ICMS),"
                                                              " SUM(D.VALOR_IPI) FROM NFE_MASTER N JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO WHERE ") +
                   NFE_SAIDA + QStringLiteral(" AND N.DATA_EMISSAO BETWEEN :DI AND :DF GROUP BY 1"),
               Deducao);
        }
        Ler(l);

        // By month: v is gross revenue, ded the taxes and r the result before those taxes. A month
        // met for the first time starts from a default Decimal, which is zero, so rows can be
        // added in any order.
        QHash<int, Decimal> v, ded, r;
        for (size_t i = 0; i < l.size(); ++i)
            for (const LinhaLida &x : l[i].Linhas) {
                const int m = chaveMes(x[0]);
                switch (destino[i]) {
                // A sale of total 90, discount 10 and cost 50 adds 100 to the gross revenue and 90
                // - 50 = 40 to the result. The discount is therefore already out of the result and
                // must not go into ded.
                case Vendas: {
                    const Decimal total = Dec(x[1]), desconto = Dec(x[2]);
                    v[m] += total + desconto;
                    r[m] += total - Dec(x[3]);
                    break;
                }
                case Receita: {
                    // Gross revenue (the value before discount) and the result's share of it: the
                    // value after the discount.
                    const Decimal total = Dec(x[1]), desconto = Dec(x[2]);
                    v[m] += total + desconto;
                    r[m] += total;
                    break;
                }
                case Soma:
                case SomaNegativa:
                case Deducao: {
                    QHash<int, Decimal> &alvo = destino[i] == Deducao ? ded : r;
                    // Column 0 is the month, so the amounts start at 1. Deductions are added as
                    // positive values because they are subtracted at the end.
                    for (size_t k = 1; k < x.size(); ++k)
                        alvo[m] += destino[i] == SomaNegativa ? -Dec(x[k]) : Dec(x[k]);
                    break;
                }
                case Despesas: {
                    const QString g = Texto(x[1]).trimmed();
                    const Decimal val = Dec(x[2]);
                    // The same groups that move the result in Calcular. DED counts only under the
                    // Simples, because otherwise the document taxes are already in ded; SEM and
                    // NAO match no branch and are left out.
                    if (g == QLatin1String("DOP") || g == QLatin1String("IRP") || g == QLatin1String("DFI"))
                        r[m] -= val;
                    else if (g == QLatin1String("RFI"))
                        r[m] += val;
                    else if (g == QLatin1String("DED") && EhSimples())
                        ded[m] += val;
                    break;
                }
                }
            }
        // The twelve months are walked through instead of the keys found, so a month without
        // movement still gets its point, with value() giving zero, and the points come out in date
        // order. Rounding waits until the taxes are off.
        for (int i = 0; i < 12; ++i) {
            const QDate d = primeiro.addMonths(i);
            const int m = d.year() * 100 + d.month();
            FEvolucao << QStringLiteral("{m:%1,v:%2,r:%3}")
                             .arg(TextoJson(d.toString(QStringLiteral("yyyy-MM"))), N(v.value(m)), N((r.value(m) - ded.value(m)).rounded(2)));
        }
    } catch (const std::exception &e) {
        TLog::Erro(CAT, QStringLiteral("evolucao 12 meses"), QString::fromUtf8(e.what()));
        // Points already written are dropped, so Json gets either the complete series or none and
        // leaves the key out.
        FEvolucao.clear();
    }
    // Reached after a caught failure too, so Json still writes the statement's own start date.
    FIni = guardado;
}

// Writes the statement, indicators, channels, expenses, documents, series, quality figures and
// notices as one object. The keys are unquoted, so it is a JavaScript object literal and a strict
// JSON parser would refuse it. It only reads, so Calcular has to have run, on FAnterior as well
// where there is one.
QString TDRE::Json() const
{
    const Decimal rb = ReceitaBruta();
    QString s;
    s.reserve(16 * 1024);
    s += QStringLiteral("{empresa:") + TextoJson(FRazao) + QStringLiteral(",cnpj:") + TextoJson(FCnpj) + QStringLiteral(",regime:") +
         TextoJson(FRegime) + QStringLiteral(",crt:") + N(FCrt) + QStringLiteral(",simples:") +
         (EhSimples() ? QStringLiteral("true") : QStringLiteral("false"));
    s += QStringLiteral(",ini:") + DataJson(FIni) + QStringLiteral(",fim:") + DataJson(FFim);
    if (FAnterior)
        s += QStringLiteral(",iniAnt:") + DataJson(FAnterior->FIni) + QStringLiteral(",fimAnt:") + DataJson(FAnterior->FFim);
    s += QStringLiteral(",dre:[");
    for (size_t i = 0; i < FLinhas.size(); ++i) {
        const TLinhaDRE &l = FLinhas[i];
        if (i)
            s += QLatin1Char(',');
        // The share av is taken on gross revenue, not net, for every line. The texts go through
        // one arg call, so a percent sign in an account's name isn't taken for a placeholder.
        s += QStringLiteral("{id:%1,pai:%2,rot:%3,vl:%4,nv:%5,cls:%6,sn:%7,av:%8")
                 .arg(TextoJson(l.Id), TextoJson(l.Pai), TextoJson(l.Rotulo), N(l.Valor), N(l.Nivel), TextoJson(l.Classe), N(l.Sinal),
                      N(Pct(l.Valor, rb)));
        // An id that the earlier period lacks leaves ant out instead of showing zero. That happens
        // to an account that was then outside its six largest, as it was summed under "Outras".
        if (FAnterior)
            if (const TLinhaDRE *a = FAnterior->Linha(l.Id))
                s += QStringLiteral(",ant:") + N(a->Valor);
        s += QLatin1Char('}');
    }
    s += QStringLiteral("],kpi:{faturamento:") + N(rb) + QStringLiteral(",receitaLiquida:") + N(ReceitaLiquida()) +
         QStringLiteral(",cmv:") + N(CustoMercadorias()) + QStringLiteral(",lucroBruto:") + N(LucroBruto()) +
         QStringLiteral(",despesas:") + N(DespesasOperacionais()) + QStringLiteral(",resultado:") + N(ResultadoLiquido());
    s += QStringLiteral(",cmvPct:") + N(Pct(CustoMercadorias(), rb)) + QStringLiteral(",margemBrutaPct:") + N(Pct(LucroBruto(), rb)) +
         QStringLiteral(",despesaPct:") + N(Pct(DespesasOperacionais(), rb)) + QStringLiteral(",resultadoPct:") +
         N(Pct(ResultadoLiquido(), rb));
    if (FAnterior) {
        const Decimal arb = FAnterior->ReceitaBruta();
        s += QStringLiteral(",antFaturamento:") + N(arb) + QStringLiteral(",antResultado:") + N(FAnterior->ResultadoLiquido());
        // Without revenue in the earlier period the percentages are left out, where Pct would have
        // returned a zero that reads like a real margin.
        if (arb > Decimal())
            s += QStringLiteral(",antCmvPct:") + N(Pct(FAnterior->CustoMercadorias(), arb)) + QStringLiteral(",antMargemPct:") +
                 N(Pct(FAnterior->LucroBruto(), arb));
    }
    // The three channels carry gross values, so together they make up the faturamento above;
    // returns are not taken off them. Services have no cost figure and so no cmv key.
    s += QStringLiteral("},canais:[{c:0,n:") + TextoJson(QStringLiteral("Balcão / Vuk")) + QStringLiteral(",q:") + N(FVendaQtd) +
         QStringLiteral(",v:") + N(FVendaLiq + FVendaDesc) + QStringLiteral(",cmv:") + N(FCmv) + QStringLiteral("},{c:1,n:") +
         TextoJson(QStringLiteral("NF-e 55 (atacado)")) + QStringLiteral(",q:") + N(FNfeAvQtd) + QStringLiteral(",v:") +
         N(FNfeAvVl + FNfeAvDesc) + QStringLiteral(",cmv:") + N(FCmvNfe) + QStringLiteral("},{c:2,n:") +
         TextoJson(QStringLiteral("Serviços")) + QStringLiteral(",q:") + N(FServQtd) + QStringLiteral(",v:") + N(FServVl + FServDesc) +
         QStringLiteral("}]");
    // The entries were already written as objects by Calcular and only need joining.
    s += QStringLiteral(",despesas:[") + FDespesas.join(QLatin1Char(',')) + QLatin1Char(']');
    const Decimal total = FVNfce + FVNfe;
    // Here cobertura is the total of receipts and outgoing invoices as a share of gross revenue;
    // 80 of documents on 100 of revenue gives 80. It is 0 when there is no revenue.
    s += QStringLiteral(",fiscal:{qNfce:") + N(FQNfce) + QStringLiteral(",vNfce:") + N(FVNfce) + QStringLiteral(",qNfe:") + N(FQNfe) +
         QStringLiteral(",vNfe:") + N(FVNfe) + QStringLiteral(",total:") + N(total) + QStringLiteral(",cobertura:") + N(Pct(total, rb)) +
         QLatin1Char('}');
    if (!FEvolucao.isEmpty())
        s += QStringLiteral(",evolucao:[") + FEvolucao.join(QLatin1Char(',')) + QLatin1Char(']');
    // The amount in destacado includes IPI, while the notice for the Simples quotes ICMS, PIS and
    // COFINS alone, so the two figures may differ.
    s += QStringLiteral(",qualidade:{itens:") + N(FCustoLinhas + FCustoLinhasNfe) + QStringLiteral(",itensSemCusto:") +
         N(FCustoSem + FCustoSemNfe) + QStringLiteral(",receitaSemCusto:") + N(FCustoVlSem) + QStringLiteral(",despesaSemClasse:") +
         N(FSemClasse) + QStringLiteral(",despesaSemClasseQtd:") + N(FSemClasseQtd) + QStringLiteral(",destacado:") +
         N(FImpIcms + FImpPis + FImpCofins + FImpIpi) + QStringLiteral(",icmsSt:") + N(FImpSt) + QLatin1Char('}');
    s += QStringLiteral(",avisos:[");
    for (int i = 0; i < FAvisos.size(); ++i) {
        if (i)
            s += QLatin1Char(',');
        // Only the first bar separates the kind from the message, so the message itself may
        // contain bars.
        const int b = FAvisos[i].indexOf(QLatin1Char('|'));
        s += QStringLiteral("{t:") + TextoJson(FAvisos[i].left(b)) + QStringLiteral(",m:") + TextoJson(FAvisos[i].mid(b + 1)) +
             QLatin1Char('}');
    }
    s += QStringLiteral("]}");
    return s;
}

} // namespace paineis
