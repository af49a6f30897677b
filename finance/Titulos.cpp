/*
 * Builds the SQL of the receivable and payable lists, their card counters and their report, and
 * keeps the marks users put on titles. What differs between the two tables sits in Tabela and in
 * the two column arrays, so the same functions serve both sides. condicoes writes the shared
 * filter together with its parameters, and ConsultaTitulos and ConsultaContadores add cards, order
 * and plan to it. TMarcas stores a mark as FLAG plus the user who owns it, and reuses the list
 * query to mark what a filter shows.
 */
#include "finance/Titulos.h"

#include "finance/Resumos.h"

#include "platform/db/Database.h"

namespace financeiro {

namespace {

// The names that differ between the sides. They are pasted into SQL text, so they must stay
// constants from here; what the user types travels as a bound parameter.
struct Tabela {
    const char *tabela, *alias, *pessoa, *pago, *dataBaixa, *origem, *indicePessoa;
};
const Tabela kReceber{"CRECEBER", "CR", "FKCLIENTE", "VRECEBIDO", "DATA_RECEBIMENTO", "FK_VENDA", "IDX_CRECEBER_CLIENTE"};
const Tabela kPagar{"CPAGAR", "CP", "FKFORNECE", "VLPAGO", "DATA_PAGAMENTO", "FK_COMPRA", "IDX_CPAGAR_FORNECE"};
const Tabela &tab(Lado l) { return l == Lado::Receber ? kReceber : kPagar; }
// Reads Latin-1, so it is for plain ASCII constants. The accented column titles go through
// fromUtf8 in TitulosDasColunas.
QString L(const char *s) { return QString::fromLatin1(s); }

// The row condition of a card (empty for TODAS); :HOJE is today.
QString condicaoDoCartao(Lado lado, int cartao)
{
    // A null SITUACAO counts as open, through the 'A' that COALESCE puts in its place. An open
    // title without a due date fails the three date comparisons and so appears just under card 0.
    const QString a = L(tab(lado).alias);
    switch (cartao) {
    case 1: return QStringLiteral("%1.DTVENCIMENTO > :HOJE AND COALESCE(%1.SITUACAO, 'A') <> 'T'").arg(a);
    case 2: return QStringLiteral("%1.DTVENCIMENTO = :HOJE AND COALESCE(%1.SITUACAO, 'A') <> 'T'").arg(a);
    case 3: return QStringLiteral("%1.DTVENCIMENTO < :HOJE AND COALESCE(%1.SITUACAO, 'A') <> 'T'").arg(a);
    case 4: return QStringLiteral("%1.SITUACAO = 'T'").arg(a);
    default: return QString();
    }
}

// The search and order column of each index: the column, whether it is a text match, a value
// "at least", the code or nothing.
enum class Busca { Nenhuma, Codigo, Texto, Valor, Cobranca };
// One list column: how a click orders by it and how a typed text searches it. Changing `busca` to
// Valor also makes ColunaDeValor report the column as an amount.
struct Coluna {
    const char *titulo;
    const char *campo;  // order expression (alias "X." replaced)
    Busca busca;
    // Orders the rows that tie on `campo`. ConsultaTitulos adds no direction to it, so it stays
    // ascending when the main order is descending. Null when there is none.
    const char *segunda;  // second order column
};

// The position in the array is the column index, so the entries must keep the order of the rc
// constants. "Atraso" is not a stored column: it orders by the due date it is worked out from.
const Coluna kColReceber[rcQuantidade] = {
    {" ", nullptr, Busca::Nenhuma, nullptr},
    {"Número", "X.CODIGO", Busca::Codigo, nullptr},
    {"Situação", "X.SITUACAO", Busca::Nenhuma, "X.DTVENCIMENTO"},
    {"Emissão", "X.DATA", Busca::Nenhuma, "X.CODIGO"},
    {"Histórico", "X.HISTORICO", Busca::Texto, nullptr},
    {"Doc.", "X.DOC", Busca::Texto, nullptr},
    {"Cobrança", "X.TIPO", Busca::Cobranca, "X.DTVENCIMENTO"},
    {"Cliente", "P.RAZAO", Busca::Texto, nullptr},
    {"Vencimento", "X.DTVENCIMENTO", Busca::Nenhuma, "X.CODIGO"},
    {"Atraso", "X.DTVENCIMENTO", Busca::Nenhuma, "X.CODIGO"},
    {"Valor", "X.VALOR", Busca::Valor, nullptr},
    {"Desconto", "X.DESCONTO", Busca::Valor, nullptr},
    {"Juros", "X.JUROS", Busca::Valor, nullptr},
    {"Vl.Recebido", "X.VRECEBIDO", Busca::Valor, nullptr},
    {"Recebido Em", "X.DATA_RECEBIMENTO", Busca::Nenhuma, nullptr},
    {"Saldo", "X.VL_RESTANTE", Busca::Valor, nullptr},
};
// Same rule with the pc constants. The indexes are not interchangeable between the sides: 6 is
// "Cobrança" among the receivables and "Fornecedor" here.
const Coluna kColPagar[pcQuantidade] = {
    {" ", nullptr, Busca::Nenhuma, nullptr},
    {"Número", "X.CODIGO", Busca::Codigo, nullptr},
    {"Situação", "X.SITUACAO", Busca::Nenhuma, "X.DTVENCIMENTO"},
    {"Emissão", "X.DATA", Busca::Nenhuma, "X.CODIGO"},
    {"Produto", "X.HISTORICO", Busca::Texto, nullptr},
    {"Doc.", "X.DOC", Busca::Texto, nullptr},
    {"Fornecedor", "P.RAZAO", Busca::Texto, nullptr},
    {"Vencimento", "X.DTVENCIMENTO", Busca::Nenhuma, "X.CODIGO"},
    {"Valor", "X.VALOR", Busca::Valor, nullptr},
    {"Desconto", "X.DESCONTO", Busca::Valor, nullptr},
    {"Juros", "X.JUROS", Busca::Valor, nullptr},
    {"Vl.Pago", "X.VLPAGO", Busca::Valor, nullptr},
    {"Pago Em", "X.DATA_PAGAMENTO", Busca::Nenhuma, nullptr},
    {"Saldo", "X.VL_RESTANTE", Busca::Valor, nullptr},
};

// Null for an index outside the side's range, which callers that take an index from outside must
// test before using the column.
const Coluna *coluna(Lado lado, int i)
{
    if (lado == Lado::Receber)
        return i >= 0 && i < rcQuantidade ? &kColReceber[i] : nullptr;
    return i >= 0 && i < pcQuantidade ? &kColPagar[i] : nullptr;
}

// "X.CODIGO" becomes "CR.CODIGO" or "CP.CODIGO". "P.RAZAO" has no "X." and passes through
// unchanged, since the person's alias is the same on both sides.
QString comAlias(Lado lado, const char *expr) { return L(expr).replace(QStringLiteral("X."), L(tab(lado).alias) + u'.'); }

// The code typed: digits only, else -1 (no row).
qint64 codigoDoFiltro(const QString &t)
{
    const QString s = t.trimmed();
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    // toLongLong accepts a sign, so "-5" or "+5" would pass as numbers without this check.
    for (QChar ch : s)
        if (!ch.isDigit())
            return -1;
    // An empty text or a number too large for 64 bits fails the conversion and gives -1, which
    // matches nothing because the base condition asks for CODIGO > 0.
    return ok ? v : -1;
}

// A typed value: comma as the decimal point, digits with at most one point.
std::optional<db::Decimal> valorDoFiltro(const QString &t)
{
    // "12,5" becomes "12.5". "1.234,56" ends up with two points and is refused, so a value has to
    // be typed without a thousands separator.
    QString s = t.trimmed();
    s.replace(u',', u'.');
    if (s.isEmpty() || s.count(u'.') > 1)
        return std::nullopt;
    for (QChar ch : s)
        if (!ch.isDigit() && ch != u'.')
            return std::nullopt;
    return db::Decimal::parse(s);
}

// The base conditions (person, company, search, period): not the card.
QString condicoes(const FiltroTitulos &f, QVariantHash &p)
{
    // The text returned and the entries put in `p` belong together: each placeholder added to `w`
    // gets its value beside it, and both must reach the same query.
    const Tabela &t = tab(f.lado);
    const QString a = L(t.alias);
    QString w = QStringLiteral(" WHERE %1.CODIGO > 0 AND %1.FKEMPRESA = :EMP").arg(a);
    p.insert(QStringLiteral("EMP"), f.empresa);
    if (f.pessoa > 0) {
        w += QStringLiteral(" AND %1.%2 = :PESSOA").arg(a, L(t.pessoa));
        p.insert(QStringLiteral("PESSOA"), f.pessoa);
    }
    const QString texto = f.texto.trimmed();
    // The list's order column is also the one searched. The same text thus means a code, a name or
    // a minimum amount depending on f.coluna.
    if (const Coluna *col = coluna(f.lado, f.coluna); col && !texto.isEmpty()) {
        switch (col->busca) {
        case Busca::Codigo:
            w += QStringLiteral(" AND %1.CODIGO = :BUSCA").arg(a);
            // An unreadable code is bound as -1 and empties the list, unlike an unreadable amount
            // or charge name, which add no condition and leave the list unfiltered.
            p.insert(QStringLiteral("BUSCA"), codigoDoFiltro(texto));
            break;
        case Busca::Texto:
            w += QStringLiteral(" AND UPPER(%1) LIKE :BUSCA%2").arg(comAlias(f.lado, col->campo), L(kEscapeLike));
            p.insert(QStringLiteral("BUSCA"), PadraoDeBusca(texto, f.porParte));
            break;
        case Busca::Valor:
            if (const auto v = valorDoFiltro(texto)) {
                w += QStringLiteral(" AND %1 >= :BUSCA").arg(comAlias(f.lado, col->campo));
                p.insert(QStringLiteral("BUSCA"), QVariant::fromValue(*v));
            }
            break;
        case Busca::Cobranca: {
            const QString letra = CodigoDaCobranca(texto);
            if (!letra.isEmpty()) {
                w += QStringLiteral(" AND %1.TIPO = :BUSCA").arg(a);
                p.insert(QStringLiteral("BUSCA"), letra);
            }
            break;
        }
        case Busca::Nenhuma: break;
        }
    }
    // The period falls on the settlement date for card 4 and on the due date for the others. Both
    // ends are included, and either may be missing.
    const QString periodo = ColunaDoPeriodo(f.lado, f.cartao);
    if (f.inicio.isValid()) {
        w += QStringLiteral(" AND %1 >= :INI").arg(periodo);
        p.insert(QStringLiteral("INI"), f.inicio);
    }
    if (f.fim.isValid()) {
        w += QStringLiteral(" AND %1 <= :FIM").arg(periodo);
        p.insert(QStringLiteral("FIM"), f.fim);
    }
    return w;
}

// The left join keeps titles without a person in the list. ConsultaTitulos replaces the exact text
// " LEFT JOIN PESSOA P " in this result, spaces included, so a change of wording here must be made
// there too.
QString de(Lado lado)
{
    const Tabela &t = tab(lado);
    QString s = QStringLiteral(" FROM %1 %2 LEFT JOIN PESSOA P ON P.CODIGO = %2.%3").arg(L(t.tabela), L(t.alias), L(t.pessoa));
    if (lado == Lado::Receber)
        s += QStringLiteral(" LEFT JOIN VENDEDORES VED ON VED.CODIGO = CR.ID_VENDEDOR");
    return s;
}

} // namespace

QString LegendaDoCartao(Lado lado, int cartao)
{
    static const char *const r[kCartoes] = {"TODAS", "A VENCER", "VENCE HOJE", "VENCIDAS", "RECEBIDAS"};
    static const char *const p[kCartoes] = {"TODAS", "A VENCER", "VENCE HOJE", "VENCIDAS", "PAGAS"};
    if (cartao < 0 || cartao >= kCartoes)
        return QString();
    return QString::fromLatin1(lado == Lado::Receber ? r[cartao] : p[cartao]);
}

QStringList TitulosDasColunas(Lado lado)
{
    QStringList t;
    const int n = lado == Lado::Receber ? rcQuantidade : pcQuantidade;
    for (int i = 0; i < n; ++i)
        t << QString::fromUtf8(coluna(lado, i)->titulo);
    return t;
}

bool ColunaDeData(Lado lado, int c)
{
    return lado == Lado::Receber ? (c == rcData || c == rcVencimento || c == rcDataRecebimento)
                                 : (c == pcData || c == pcVencimento || c == pcDataPagamento);
}

// An index out of range is simply not an amount.
bool ColunaDeValor(Lado lado, int c)
{
    const Coluna *col = coluna(lado, c);
    return col && col->busca == Busca::Valor;
}

// Accepts the beginning of a name, and the first match in the table's order wins: "C" and "CAR"
// give "T" for CARTEIRA, "CH" gives "C" and "CARTÃ" gives "R". A typed letter is therefore read as
// the start of a name and not as the stored code.
QString CodigoDaCobranca(const QString &texto)
{
    const QString t = texto.trimmed().toUpper();
    if (t.isEmpty())
        return QString();
    static const std::pair<const char *, const char *> nomes[] = {{"CARTEIRA", "T"}, {"CHEQUE", "C"}, {"CARTÃO", "R"}, {"BOLETO", "B"}};
    for (const auto &[nome, letra] : nomes)
        if (QString::fromUtf8(nome).startsWith(t))
            return QString::fromLatin1(letra);
    return QString();
}

// The way back from the letters of CodigoDaCobranca. A letter outside the four gives an empty
// name.
QString NomeDaCobranca(const QString &tipo)
{
    const QString t = tipo.trimmed().toUpper();
    if (t == u"T") return QStringLiteral("Carteira");
    if (t == u"C") return QStringLiteral("Cheque");
    if (t == u"R") return QStringLiteral("Cartão");
    if (t == u"B") return QStringLiteral("Boleto");
    return QString();
}

// Comes with the table's alias, ready to be put into a condition.
QString ColunaDoPeriodo(Lado lado, int cartao)
{
    const Tabela &t = tab(lado);
    return L(t.alias) + u'.' + (cartao == 4 ? L(t.dataBaixa) : QStringLiteral("DTVENCIMENTO"));
}

// Returns the text and its parameters as a pair. The parts must be joined as columns, FROM, WHERE,
// plan, ORDER BY, which is why they are kept apart until the end.
ConsultaLista ConsultaTitulos(const FiltroTitulos &f)
{
    ConsultaLista c;
    const Tabela &t = tab(f.lado);
    const QString a = L(t.alias);
    QString w = condicoes(f, c.params);
    const QString card = condicaoDoCartao(f.lado, f.cartao);
    if (!card.isEmpty()) {
        w += QStringLiteral(" AND (%1)").arg(card);
        // Cards 0 and 4 do not mention the date, so it is bound just when the condition names it
        // and the parameters keep matching the text.
        if (card.contains(QLatin1String(":HOJE")))
            c.params.insert(QStringLiteral("HOJE"), f.hoje);
    }
    QString ordem;
    // Column 0, which has no order expression, and an index out of range leave the query without
    // ORDER BY.
    if (const Coluna *col = coluna(f.lado, f.coluna); col && col->campo) {
        bool asc = f.crescente;
        // "Atraso": ascending delay lists the most recent due dates first.
        if (f.lado == Lado::Receber && f.coluna == rcAtraso)
            asc = !asc;
        ordem = QStringLiteral(" ORDER BY ") + comAlias(f.lado, col->campo) + (asc ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
        if (col->segunda)
            ordem += QStringLiteral(", ") + comAlias(f.lado, col->segunda);
    }
    c.params.insert(QStringLiteral("USU"), f.usuario);
    // MARCA is 'S' just for the asking user's own marks; a title marked by someone else shows as
    // 'N'.
    QString campos = QStringLiteral(
                         "SELECT %1.CODIGO, IIF(%1.FLAG = 'S' AND %1.FK_USUARIO = :USU, 'S', 'N') AS MARCA, %1.SITUACAO, %1.DATA, "
                         "%1.HISTORICO, %1.DOC, ")
                         .arg(a);
    // Payables have neither a charge type nor a seller. The typed nulls in their place give both
    // sides the same column names in the same positions.
    campos += f.lado == Lado::Receber ? QStringLiteral("CR.TIPO, ") : QStringLiteral("CAST(NULL AS CHAR(1)) AS TIPO, ");
    campos += QStringLiteral("P.RAZAO, %1.DTVENCIMENTO, %1.VALOR, %1.DESCONTO, %1.JUROS, %1.%2 AS VPAGO, %1.%3 AS DATA_BAIXA, "
                             "%1.VL_RESTANTE, %1.%4 AS ORIGEM")
                  .arg(a, L(t.pago), L(t.dataBaixa), L(t.origem));
    campos += f.lado == Lado::Receber ? QStringLiteral(", VED.NOME AS VENDEDOR") : QStringLiteral(", CAST(NULL AS VARCHAR(1)) AS VENDEDOR");
    c.sql = campos + de(f.lado) + w + ordem;
    // A name search in name order walks the people by the name index, keeps those whose name
    // matches and reaches their titles by the person's index: the first rows come at once. Left
    // to itself the optimizer cannot weigh the typed name, and would read every title of the
    // company and sort them all first. (A title without a person never matches a name.)
    if (w.contains(QStringLiteral("P.RAZAO")) && f.pessoa <= 0 && ordem.startsWith(QStringLiteral(" ORDER BY P.RAZAO ASC"))) {
        // The plan has to name the joined tables by alias, so the seller's table, joined just for
        // receivables, needs its own entry there.
        const QString base = QStringLiteral("JOIN (P ORDER IDX_PESSOA_RAZAO, %1 INDEX (%2))").arg(a, L(t.indicePessoa));
        const QString plano = f.lado == Lado::Receber ? QStringLiteral(" PLAN JOIN (%1, VED INDEX (PK_VENDEDORES))").arg(base)
                                                      : QStringLiteral(" PLAN ") + base;
        // The join becomes an inner one so that the people can lead it: with the left join the
        // titles would have to be read first.
        c.sql = campos + de(f.lado).replace(QStringLiteral(" LEFT JOIN PESSOA P "), QStringLiteral(" JOIN PESSOA P ")) + w + plano + ordem;
    }
    return c;
}

// f.cartao does not limit the rows, since the query counts the five cards at once. It still
// matters, because condicoes picks the period's date column by it: with card 4 selected, the
// period cuts every card by the settlement date.
ConsultaLista ConsultaContadores(const FiltroTitulos &f)
{
    ConsultaLista c;
    const Tabela &t = tab(f.lado);
    const QString a = L(t.alias);
    const QString w = condicoes(f, c.params);
    // Bound without a test, unlike in ConsultaTitulos: the columns of cards 1 to 3 are in the
    // query whatever the filter.
    c.params.insert(QStringLiteral("HOJE"), f.hoje);
    // One pass with the fewest expressions per row: each card's count, open balance and paid
    // sum (an empty amount adds nothing; the reader takes an empty sum as 0). The open cards
    // split the rows not settled by the due date's sign; the settled card has no open balance.
    const QString aberto = QStringLiteral("%1.SITUACAO IS DISTINCT FROM 'T'").arg(a);
    const QString pago = a + u'.' + L(t.pago), resta = a + QStringLiteral(".VL_RESTANTE");
    // The names are Q for the count, S for the open balance and R for the paid sum, followed by
    // the card's number. LerContadores looks the columns up by these names.
    QStringList cols{QStringLiteral("COUNT(*) AS Q0"), QStringLiteral("SUM(IIF(%1, %2, NULL)) AS S0").arg(aberto, resta),
                     QStringLiteral("SUM(%1) AS R0").arg(pago)};
    // In the order of cards 1, 2 and 3: due later, due today, overdue. For i = 1 on receivables
    // the test ends in CR.DTVENCIMENTO > :HOJE.
    const char *const sinais[] = {">", "=", "<"};
    for (int i = 1; i <= 3; ++i) {
        const QString ci = QStringLiteral("%1 AND %2.DTVENCIMENTO %3 :HOJE").arg(aberto, a, L(sinais[i - 1]));
        // `ci` goes in through one arg() and the number through the next, so `ci` must hold no %
        // marker of its own or the later call would fill that one.
        cols << QStringLiteral("COUNT(IIF(%1, 1, NULL)) AS Q%2").arg(ci).arg(i) << QStringLiteral("SUM(IIF(%1, %2, NULL)) AS S%3").arg(ci, resta).arg(i)
             << QStringLiteral("SUM(IIF(%1, %2, NULL)) AS R%3").arg(ci, pago).arg(i);
    }
    // The constant S4 keeps the set of names whole, so the reader can loop over the cards without
    // a special case.
    cols << QStringLiteral("COUNT(IIF(%1.SITUACAO = 'T', 1, NULL)) AS Q4").arg(a) << QStringLiteral("CAST(0 AS NUMERIC(18,2)) AS S4")
         << QStringLiteral("SUM(IIF(%1.SITUACAO = 'T', %2, NULL)) AS R4").arg(a, pago);
    c.sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", "));
    // `w` holds typed text just as parameters, so finding P.RAZAO in it means that the name column
    // is being searched and not that somebody typed those letters.
    if (w.contains(QStringLiteral("P.RAZAO"))) {
        // A name search starts from the people whose name matches and reaches their titles by
        // the person's index (no title without that person can match).
        c.sql += QStringLiteral(" FROM PESSOA P JOIN %1 %2 ON %2.%3 = P.CODIGO").arg(L(t.tabela), a, L(t.pessoa)) + w;
        // With one person already chosen the plan is left to the optimizer, as that condition
        // narrows the titles by itself.
        if (f.pessoa <= 0)
            c.sql += QStringLiteral(" PLAN JOIN (P NATURAL, %1 INDEX (%2))").arg(a, L(t.indicePessoa));
    } else {
        // PESSOA is left out because nothing in the conditions or the sums refers to it here.
        c.sql += QStringLiteral(" FROM %1 %2").arg(L(t.tabela), a) + w;
        // With no person, search or period every row of the company counts: one plain read of
        // the table beats walking an index that selects them all.
        if (f.pessoa <= 0 && f.texto.trimmed().isEmpty() && !f.inicio.isValid() && !f.fim.isValid())
            c.sql += QStringLiteral(" PLAN (%1 NATURAL)").arg(a);
    }
    return c;
}

Contadores LerContadores(db::Connection &c, const FiltroTitulos &f)
{
    // With no person, search or period every title of the company counts: the summary kept by
    // the triggers has the same figures in a few hundred rows.
    if (f.pessoa <= 0 && f.texto.trimmed().isEmpty() && !f.inicio.isValid() && !f.fim.isValid())
        return ContadoresDoResumo(c, f.lado, f.empresa, f.hoje);
    Contadores r;
    const ConsultaLista cl = ConsultaContadores(f);
    db::Query q(c, &c.reading());
    q.exec(cl.sql, cl.params);
    // Sums without GROUP BY give one row even when no title matches, so the counters come back as
    // zeros in that case.
    if (q.next())
        for (int i = 0; i < kCartoes; ++i) {
            r.quantidade[i] = q.field(QStringLiteral("Q%1").arg(i)).asInt();
            r.saldo[i] = q.field(QStringLiteral("S%1").arg(i)).asDecimal();
            r.pago[i] = q.field(QStringLiteral("R%1").arg(i)).asDecimal();
        }
    q.close();
    return r;
}

// 1 gives "1 título em vencidas" and 1234 gives "1.234 títulos em vencidas", with the thousands
// separated the Brazilian way.
QString TextoDaContagem(qint64 n, const QString &legenda)
{
    if (n == 1)
        return QStringLiteral("1 título em ") + legenda.toLower();
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n) + QStringLiteral(" títulos em ") + legenda.toLower();
}

int DiasDeAtraso(const QDate &vencimento, const QString &situacao, const QDate &hoje)
{
    if (!vencimento.isValid() || situacao.trimmed() == u"T")
        return 0;
    // Due on the 10th and seen on the 15th gives 5. A due date still ahead gives a negative
    // distance, which is raised to 0.
    return int(std::max<qint64>(0, vencimento.daysTo(hoje)));
}

// The limit belongs to the lower band: 30 days still get the second colour and 31 the first. 0
// stands for a title without delay.
unsigned CorDoAtraso(int dias)
{
    if (dias > 30)
        return 0xDC3545;
    if (dias >= 1)
        return 0xB98900;
    return 0;
}

// The order of the tests decides: a settled title is not shown as overdue, and a partly paid one
// past its due date reads VENCIDO and not PARCIAL. A title due today is not overdue yet.
QString TextoDaSituacao(Lado lado, const QString &situacao, const QDate &vencimento, const QDate &hoje)
{
    const QString s = situacao.trimmed();
    if (s == u"T")
        return lado == Lado::Receber ? QStringLiteral("RECEBIDO") : QStringLiteral("QUITADO");
    if (vencimento.isValid() && vencimento < hoje)
        return QStringLiteral("VENCIDO");
    if (s == u"P")
        return QStringLiteral("PARCIAL");
    return QStringLiteral("EM ABERTO");
}

QString SqlDoRelatorio(Lado lado, const QString &sqlLista)
{
    // Keeps the list query from its first " from " on, with its joins, conditions, plan and order,
    // and puts the report's columns in front. The cut text must therefore use the side's alias and
    // join PESSOA as P, and its column list must contain no subquery, whose FROM would be found
    // first. Without a FROM the result is empty.
    const int i = sqlLista.indexOf(QStringLiteral(" from "), 0, Qt::CaseInsensitive);
    if (i < 0)
        return QString();
    const Tabela &t = tab(lado);
    const QString a = L(t.alias);
    // The delay is counted from the database server's date and not from the `hoje` of the filter.
    // Settled titles, those without a due date and those not yet overdue get null instead of 0.
    return QStringLiteral("SELECT %1.CODIGO, %1.DATA, P.RAZAO, %1.HISTORICO, %1.DOC, %1.DTVENCIMENTO, %1.%2, %1.%3, %1.VALOR, "
                          "%1.VL_RESTANTE, CASE WHEN %1.SITUACAO = 'T' OR %1.DTVENCIMENTO IS NULL OR %1.DTVENCIMENTO >= CURRENT_DATE "
                          "THEN NULL ELSE CURRENT_DATE - %1.DTVENCIMENTO END AS ATRASO")
               .arg(a, L(t.dataBaixa), L(t.pago))
        + sqlLista.mid(i);
}

// --- marks ---

bool TMarcas::Alternar(int codigo)
{
    const Tabela &t = tab(lado_);
    // One statement tests and writes, so no other user can get in between. The right-hand sides
    // see FLAG as it was before the update: an unmarked title gets 'S' and this user, and the
    // user's own mark gets 'N' and no owner.
    const int n = c_.execute(QStringLiteral("UPDATE %1 SET FLAG = IIF(FLAG = 'S', 'N', 'S'), "
                                            "FK_USUARIO = IIF(FLAG = 'S', NULL, :U) WHERE CODIGO = :C AND VL_RESTANTE > 0 "
                                            "AND (FLAG IS DISTINCT FROM 'S' OR FK_USUARIO = :U)")
                                 .arg(L(t.tabela)),
                             {{QStringLiteral("U"), usuario_}, {QStringLiteral("C"), codigo}});
    c_.commit();
    // False when no row matched: the title has no open balance, is marked by another user or does
    // not exist.
    return n > 0;
}

void TMarcas::Definir(const std::vector<int> &codigos, bool marcar)
{
    const Tabela &t = tab(lado_);
    // The whole list goes in one transaction, so a failure halfway leaves no part of it marked.
    auto tx = c_.newTransaction();
    tx->start();
    try {
        db::Query q(c_, tx.get());
        // Titles marked by another user are passed over without an error in both directions. There
        // is no test of the open balance here, unlike in Alternar; a caller that wants it must
        // choose the codes itself, as DefinirPeloFiltro does.
        const QString sql = marcar ? QStringLiteral("UPDATE %1 SET FLAG = 'S', FK_USUARIO = :U WHERE CODIGO = :C "
                                                    "AND (FLAG IS DISTINCT FROM 'S' OR FK_USUARIO = :U)")
                                   : QStringLiteral("UPDATE %1 SET FLAG = 'N', FK_USUARIO = NULL WHERE CODIGO = :C "
                                                    "AND FLAG = 'S' AND FK_USUARIO = :U");
        // Prepared once and run again for each code with new values.
        q.prepare(sql.arg(L(t.tabela)));
        for (int c : codigos) {
            q.bind(QStringLiteral("U"), usuario_).bind(QStringLiteral("C"), c);
            q.exec();
        }
        tx->commit();
    } catch (...) {
        tx->rollback();
        // Thrown on after the rollback, so the caller learns that nothing was changed.
        throw;
    }
}

// Marks or clears what the list shows for this filter, card included. The codes are collected
// first and written afterwards by Definir, whose own condition still skips a title that another
// user marked in the meantime.
void TMarcas::DefinirPeloFiltro(const FiltroTitulos &f, bool marcar)
{
    const ConsultaLista cl = ConsultaTitulos(f);
    std::vector<int> codigos;
    {
        db::Query q(c_, &c_.reading());
        q.exec(cl.sql, cl.params);
        while (q.next())
            if (!marcar || q.field(QStringLiteral("VL_RESTANTE")).asDecimal() > db::Decimal())
                codigos.push_back(int(q.field(QStringLiteral("CODIGO")).asInt()));
    }
    Definir(codigos, marcar);
}

// Works inside the caller's transaction and neither commits nor rolls back, so the marks are
// cleared together with the caller's other writes or not at all. Marks of other users stay. A
// `pessoa` of 0 clears this user's marks for everyone on that side.
void TMarcas::LimparNaTransacao(db::Connection &c, db::Transaction &tx, Lado lado, int usuario, int pessoa)
{
    const Tabela &t = tab(lado);
    db::Query q(c, &tx);
    QString sql = QStringLiteral("UPDATE %1 SET FLAG = 'N', FK_USUARIO = NULL WHERE FLAG = 'S' AND FK_USUARIO = :U").arg(L(t.tabela));
    QVariantHash p{{QStringLiteral("U"), usuario}};
    if (pessoa > 0) {
        sql += QStringLiteral(" AND %1 = :P").arg(L(t.pessoa));
        p.insert(QStringLiteral("P"), pessoa);
    }
    q.exec(sql, p);
}

// The same clearing as LimparNaTransacao, in a transaction of its own for when there is no other
// work to tie it to.
void TMarcas::Limpar(int pessoa)
{
    auto tx = c_.newTransaction();
    tx->start();
    try {
        LimparNaTransacao(c_, *tx, lado_, usuario_, pessoa);
        tx->commit();
    } catch (...) {
        tx->rollback();
        throw;
    }
}

std::vector<int> TMarcas::Marcados(int pessoa, bool soAbertos)
{
    const Tabela &t = tab(lado_);
    QString sql = QStringLiteral("SELECT CODIGO FROM %1 WHERE FLAG = 'S' AND FK_USUARIO = :U").arg(L(t.tabela));
    // Without this condition, a title settled after it was marked is still returned. A null
    // SITUACAO counts as open, as in the list's cards.
    if (soAbertos)
        sql += QStringLiteral(" AND COALESCE(SITUACAO, 'A') <> 'T' AND VL_RESTANTE > 0");
    QVariantHash p{{QStringLiteral("U"), usuario_}};
    if (pessoa > 0) {
        sql += QStringLiteral(" AND %1 = :P").arg(L(t.pessoa));
        p.insert(QStringLiteral("P"), pessoa);
    }
    // Gives callers the codes in a fixed ascending order, whatever order the titles were marked
    // in.
    sql += QStringLiteral(" ORDER BY CODIGO");
    std::vector<int> r;
    db::Query q(c_, &c_.reading());
    q.exec(sql, p);
    while (q.next())
        r.push_back(int(q.field(0).asInt()));
    q.close();
    return r;
}

} // namespace financeiro
