/*
 * Builds the SQL of the purchase list and its counters, and reads the pending manifestations and
 * paid instalments, along with the captions and colours shown for them. A filter and today's date
 * go through condicoes, which gives SqlLista and SqlContadores the same company, period and
 * search, so that rows and counters agree. SqlLista only returns text and parameters for the
 * caller to run, while Contar, LerPendencias and TemParcelaPaga query through the connection's
 * reading() transaction. The column number in the filter decides the ordering, the date the period
 * applies to and what the search text means.
 */
#include "purchases/ListaCompras.h"

#include "catalogue/MovimentoEstoque.h"

#include <QRegularExpression>

namespace lista_compras {

namespace {

// Indexed by column number, so the order has to match the column constants and the captions in
// TituloDaColuna. Each alias is one letter and a dot, which CampoDaColuna cuts off: "P.RAZAO"
// becomes "RAZAO".
const char *const kCampos[NColunas] = {"C.ID", "C.STATUS", "C.DTEMISSAO", "C.DTENTRADA", "C.NR_NOTA", "P.RAZAO", "C.CHAVE", "C.TOTAL"};

bool soDigitos(const QString &t)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]+$"));
    return re.match(t).hasMatch();
}

// Company, period and search: the conditions shared by the list and the counters.
QString condicoes(const TFiltro &f, const QDate &hoje, QVariantHash &p)
{
    // SqlLista looks for the exact text "C.ID > 0" to rewrite it, so a change here has to be made
    // there too.
    QString w = QStringLiteral(" WHERE C.ID > 0 AND C.EMPRESA = :EMPRESA");
    p.insert(QStringLiteral("EMPRESA"), f.empresa);
    // The period applies to the entry date only when the list is ordered by it; RotuloPeriodo
    // words its label by the same rule.
    const QString data = f.coluna == CEntrada ? QStringLiteral("C.DTENTRADA") : QStringLiteral("C.DTEMISSAO");
    w += QStringLiteral(" AND %1 BETWEEN :INICIO AND :FIM").arg(data);
    // Without a start the period begins on the first of the current month, and without an end it
    // stops today: on 17 March, 1 to 17 March, both included.
    p.insert(QStringLiteral("INICIO"), f.inicio.isValid() ? f.inicio : QDate(hoje.year(), hoje.month(), 1));
    p.insert(QStringLiteral("FIM"), f.fim.isValid() ? f.fim : hoje);
    const QString busca = f.busca.trimmed().toUpper().left(35);
    if (!busca.isEmpty() && ColunaPesquisavel(f.coluna)) {
        switch (f.coluna) {
        case CNumero:
            // Nine digits at most, since 999999999 still fits an int and ten digits may not. Text
            // that does not qualify adds no condition, so the list is then not narrowed by the
            // search.
            if (soDigitos(busca) && busca.size() <= 9) {
                w += QStringLiteral(" AND C.ID = :BUSCA_N");
                // The presence of this parameter also tells SqlLista that a single purchase is
                // wanted.
                p.insert(QStringLiteral("BUSCA_N"), busca.toInt());
            }
            break;
        case CNota:
            if (soDigitos(busca)) {
                // Matches by prefix: "12" finds notes 12, 120 and 1234.
                w += QStringLiteral(" AND C.NR_NOTA STARTING WITH :BUSCA");
                p.insert(QStringLiteral("BUSCA"), busca);
            }
            break;
        case CFornecedor:
            w += QStringLiteral(" AND P.RAZAO STARTING WITH :BUSCA");
            p.insert(QStringLiteral("BUSCA"), busca);
            break;
        case CChave:
            w += QStringLiteral(" AND C.CHAVE STARTING WITH :BUSCA");
            p.insert(QStringLiteral("BUSCA"), busca);
            break;
        case CTotal:
            if (soDigitos(busca) && busca.size() <= 15) {
                // A total is searched as a minimum: "500" lists purchases of 500 or more.
                w += QStringLiteral(" AND C.TOTAL >= :BUSCA_V");
                p.insert(QStringLiteral("BUSCA_V"), QVariant::fromValue(db::Decimal::fromString(busca)));
            }
            break;
        default:
            break;
        }
    }
    return w;
}

} // namespace

QString CampoDaColuna(int coluna) { return coluna >= 0 && coluna < NColunas ? QString::fromLatin1(kCampos[coluna]).mid(2) : QString(); }

QString TituloDaColuna(int coluna)
{
    static const QStringList t{QStringLiteral("Número"), QStringLiteral("Situação"), QStringLiteral("Dt.Emissão"), QStringLiteral("Dt.Entrada"),
                               QStringLiteral("Nº da Nota"), QStringLiteral("Fornecedor"), QStringLiteral("Chave"), QStringLiteral("Total")};
    // value() gives an empty string for a column out of range, where operator[] would not allow
    // it.
    return t.value(coluna);
}

bool ColunaPesquisavel(int coluna)
{
    // condicoes asks this first, so a column given a search there has to be listed here as well.
    return coluna == CNumero || coluna == CNota || coluna == CFornecedor || coluna == CChave || coluna == CTotal;
}

QString RotuloPeriodo(int coluna)
{
    // Ordering by status shows no period label, although condicoes still applies the period, by
    // emission date.
    if (coluna == CSituacao)
        return {};
    return coluna == CEntrada ? QStringLiteral("Período (entrada)") : QStringLiteral("Período (emissão)");
}

namespace {
// The list's index for each ordering (company, column, code), either way; empty: sorted.
QString indiceDaOrdem(int coluna, bool decrescente)
{
    const char *nome = nullptr;
    switch (coluna) {
    case CNumero: nome = "ID"; break;
    case CSituacao: nome = "SIT"; break;
    case CEmissao: nome = "EMI"; break;
    case CEntrada: nome = "ENT"; break;
    case CNota: nome = "NOTA"; break;
    case CTotal: nome = "TOT"; break;
    // Supplier, key and unknown columns have no index of their own; the empty name sends SqlLista
    // to its sorted query.
    default: return {};
    }
    // By note number, descending, this gives IDX_COMPRA_LISTA_NOTA_D.
    return QStringLiteral("IDX_COMPRA_LISTA_%1_%2").arg(QLatin1String(nome), decrescente ? QStringLiteral("D") : QStringLiteral("A"));
}
} // namespace

TConsulta SqlLista(const TFiltro &f, const QDate &hoje)
{
    TConsulta c;
    // An unknown column falls back to the purchase code, which also keeps the kCampos lookups
    // below in range.
    const int coluna = f.coluna >= 0 && f.coluna < NColunas ? f.coluna : CNumero;
    const QString where = condicoes(f, hoje, c.params);
    const bool porCodigo = c.params.contains(QStringLiteral("BUSCA_N"));
    // Indexed by the status filter: 2 is 'F' and 3 is 'C'. Open purchases need more than one
    // letter and have their own condition, and any other value lists every status.
    static const char *const letras[] = {"", "A", "F", "C"};
    QString situacao;
    if (f.situacao == 1) {
        // Open: 'A' or blank, as the counters count them.
        situacao = QStringLiteral(" AND (C.STATUS = 'A' OR C.STATUS = '' OR C.STATUS IS NULL)");
    } else if (f.situacao >= 2 && f.situacao <= 3) {
        situacao = QStringLiteral(" AND C.STATUS = :SITUACAO");
        c.params.insert(QStringLiteral("SITUACAO"), QString::fromLatin1(letras[f.situacao]));
    }
    // Applied to the column and to the C.ID that breaks ties, so purchases with equal values keep
    // a definite order.
    const QString sentido = f.decrescente ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    const QString ordem = indiceDaOrdem(coluna, f.decrescente);
    if (ordem.isEmpty() || porCodigo) {
        // Ordered by supplier or key (sorted), or one purchase by its code.
        c.sql = QStringLiteral("SELECT C.ID, C.STATUS, C.DTEMISSAO, C.DTENTRADA, C.NR_NOTA, P.RAZAO, C.CHAVE, C.TOTAL "
                               "FROM COMPRA C LEFT JOIN PESSOA P ON P.CODIGO = C.FORNECEDOR") +
                where + situacao + QStringLiteral(" ORDER BY %1%2, C.ID%2").arg(QLatin1String(kCampos[coluna]), sentido);
        return c;
    }
    // The first rows walk the ordering's index, the period (and the tab) narrowing it through
    // their own index: nothing of the period is sorted before the first row shows.
    const bool entrada = coluna == CEntrada;
    QString filtro;
    // The status index is chosen by the same date that condicoes filters on. Without a status,
    // ordering by a date needs no second index, since the ordering's own index already covers the
    // period; the remaining columns are filtered by emission.
    if (f.situacao >= 1 && f.situacao <= 3)
        filtro = entrada ? QStringLiteral("IDX_COMPRA_LISTA_SIT_ENT") : QStringLiteral("IDX_COMPRA_LISTA_SIT_EMI");
    else if (coluna != CEmissao && coluna != CEntrada)
        filtro = QStringLiteral("IDX_COMPRA_EMP_EMISSAO");
    // Firebird refuses a statement whose PLAN names an index it cannot use, so these names have to
    // follow the database's.
    const QString plano = filtro.isEmpty() ? QStringLiteral(" PLAN (C ORDER %1)").arg(ordem)
                                           : QStringLiteral(" PLAN (C ORDER %1 INDEX (%2))").arg(ordem, filtro);
    QString w = where;
    // Adding 0 keeps the condition's result but makes it an expression that the index on ID cannot
    // serve, so that index stays out of the plan fixed above.
    w.replace(QStringLiteral("C.ID > 0"), QStringLiteral("C.ID + 0 > 0"));
    // The supplier's name comes from a subquery, so that COMPRA is the only table the plan has to
    // cover. The outer query therefore has no P alias, which works because a search on P.RAZAO
    // happens only when ordering by supplier, and that takes the sorted query above.
    c.sql = QStringLiteral("SELECT C.ID, C.STATUS, C.DTEMISSAO, C.DTENTRADA, C.NR_NOTA, "
                           "(SELECT P.RAZAO FROM PESSOA P WHERE P.CODIGO = C.FORNECEDOR) AS RAZAO, C.CHAVE, C.TOTAL FROM COMPRA C") +
            w + situacao + plano;
    // The company is fixed by the WHERE, so it does not alter the order; it is named to match the
    // index's leading column. Ordering by code needs its own form, or C.ID would appear twice.
    if (coluna == CNumero)
        c.sql += QStringLiteral(" ORDER BY C.EMPRESA%1, C.ID%1").arg(sentido);
    else
        c.sql += QStringLiteral(" ORDER BY C.EMPRESA%2, %1%2, C.ID%2").arg(QLatin1String(kCampos[coluna]), sentido);
    return c;
}

// Counts all statuses at once and so ignores the filter's status. A blank or NULL status is
// grouped as 'A'. The join to PESSOA is needed because the search may refer to P.RAZAO, and being
// a LEFT JOIN it keeps purchases without a matching supplier.
TConsulta SqlContadores(const TFiltro &f, const QDate &hoje)
{
    TConsulta c;
    c.sql = QStringLiteral("SELECT COALESCE(NULLIF(TRIM(C.STATUS), ''), 'A'), COUNT(*), COALESCE(SUM(C.TOTAL), 0) FROM COMPRA C "
                           "LEFT JOIN PESSOA P ON P.CODIGO = C.FORNECEDOR") +
            condicoes(f, hoje, c.params) + QStringLiteral(" GROUP BY 1");
    return c;
}

TContadores Contar(db::Connection &c, const TFiltro &f, const QDate &hoje)
{
    TContadores r;
    const TConsulta s = SqlContadores(f, hoje);
    db::Query q(c, &c.reading());
    q.exec(s.sql, s.params);
    while (q.next()) {
        const QString st = q.field(0).asString().trimmed();
        const int n = int(q.field(1).asInt());
        const db::Decimal v = q.field(2).asDecimal();
        // Added before the status is looked at: a row with some other letter counts in the total
        // but in none of the three groups.
        r.total += n;
        r.valorTotal += v;
        if (st == QLatin1String("F")) {
            r.fechada += n;
            r.valorFechada += v;
        } else if (st == QLatin1String("C")) {
            r.cancelada += n;
            r.valorCancelada += v;
        } else if (st == QLatin1String("A")) {
            r.aberta += n;
            r.valorAberta += v;
        }
    }
    return r;
}

QString TextoRodape(int total)
{
    // Only 1 takes the singular; zero reads as a plural.
    return total == 1 ? QStringLiteral("1 compra no período")
                      : estoque::Numero(db::Decimal::fromInt(total), 0, 0, true) + QStringLiteral(" compras no período");
}

QString TextoSituacao(const QString &status)
{
    const QString s = status.trimmed();
    if (s == QLatin1String("F"))
        return QStringLiteral("FECHADA");
    if (s == QLatin1String("C"))
        return QStringLiteral("CANCELADA");
    // Blank and unknown letters also read as open.
    return QStringLiteral("ABERTA");
}

// Follows the same three cases as TextoSituacao, so that a purchase's colour and wording agree.
QString CorSituacao(const QString &status)
{
    const QString s = status.trimmed();
    if (s == QLatin1String("F"))
        return QStringLiteral("#198754");
    if (s == QLatin1String("C"))
        return QStringLiteral("#6C757D");
    return QStringLiteral("#0D6EFD");
}

TPendencias LerPendencias(db::Connection &c, int empresa, const QDate &hoje)
{
    TPendencias r;
    db::Query q(c, &c.reading());
    // The deadline is 180 days after emission. In a common year a note of 10 January is due on 9
    // July: on 1 July it counts as expiring, the limit being 31 July. A note due today is expiring
    // and one due yesterday overdue, so none is in both. Without an emission date it counts only
    // as pending.
    q.exec(QStringLiteral("SELECT COUNT(*), "
                          "SUM(CASE WHEN DT_EMISSAO IS NOT NULL AND DATEADD(180 DAY TO DT_EMISSAO) BETWEEN :HOJE AND :LIMITE THEN 1 ELSE 0 END), "
                          "SUM(CASE WHEN DATEADD(180 DAY TO DT_EMISSAO) < :HOJE THEN 1 ELSE 0 END) "
                          "FROM NFE_MANIFESTO WHERE FK_EMPRESA = :EMPRESA AND (SITUACAO IS NULL OR SITUACAO IN ('P', 'A'))"),
           {{QStringLiteral("HOJE"), hoje}, {QStringLiteral("LIMITE"), hoje.addDays(30)}, {QStringLiteral("EMPRESA"), empresa}});
    if (q.next()) {
        r.pendentes = int(q.field(0).asInt());
        r.vencendo = int(q.field(1).asInt());
        r.atrasadas = int(q.field(2).asInt());
    }
    return r;
}

QString TextoFaixa(const TPendencias &p)
{
    // With nothing pending the text is empty.
    if (p.pendentes <= 0)
        return {};
    QString t = p.pendentes == 1 ? QStringLiteral("1 nota aguardando manifestação")
                                 : QString::number(p.pendentes) + QStringLiteral(" notas aguardando manifestação");
    // The verb agrees with the number: "1 vence em até 30 dias", "3 vencem em até 30 dias".
    if (p.vencendo > 0)
        t += QStringLiteral("  ·  ") + QString::number(p.vencendo) + QStringLiteral(" vence") +
             (p.vencendo >= 2 ? QStringLiteral("m") : QString()) + QStringLiteral(" em até 30 dias");
    if (p.atrasadas > 0)
        t += QStringLiteral("  ·  ") + QString::number(p.atrasadas) + QStringLiteral(" fora do prazo");
    return t + QStringLiteral("   (clique para abrir)");
}

bool TemParcelaPaga(db::Connection &c, int compra)
{
    db::Query q(c, &c.reading());
    // The sum makes a partly paid instalment enough. COALESCE turns a purchase without instalments
    // into 0, hence false, and so does the GERA_CP condition for one that created no payables,
    // such as those imported from XML.
    q.exec(QStringLiteral("SELECT COALESCE(SUM(P.VLPAGO), 0) FROM COMPRA C JOIN CPAGAR P ON P.FK_COMPRA = C.ID "
                          "WHERE C.ID = :ID AND C.GERA_CP = 'S'"),
           {{QStringLiteral("ID"), compra}});
    return q.next() && q.field(0).asDecimal() > db::Decimal();
}

} // namespace lista_compras
