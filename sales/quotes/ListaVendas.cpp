/*
 * Turns one sales filter into SQL text with bound parameters and reads the answers into plain
 * rows. The shared WHERE is written in condicoes; the row queries reach it through consulta and
 * the counters through ContagemVendas, so both agree on company, period, search and fiscal
 * document. Only the row queries add the selected card and an order, because the counters cover
 * all cards in one pass. The readers take columns by position, so a change to a select list must
 * be matched in its reader. No state is kept between calls.
 */
#include "sales/quotes/ListaVendas.h"

#include "core/data/FiltroLista.h"
#include "platform/db/Database.h"

#include <QLocale>

namespace orcamento {

namespace {

// One state card: its caption, its hint, its SQL condition and the two nouns for its count. The
// strings hold UTF-8, so the texts with accents must go through fromUtf8.
struct TCartao {
    const char *caption, *dica, *condicao, *singular, *plural;
};
// The position is the card number used by the filter and by the Q and T columns of the counters,
// so the order is fixed. A sale in state 'X' matches the first card only; the other four each take
// one letter.
const TCartao kCartoes[kCartoesVenda] = {
    {"TODAS", "Todas as vendas do período", "PV.situacao IN ('A','F','C','G','X')", "venda", "vendas"},
    {"ABERTAS", "Abertas: começaram e ainda não foram gravadas", "PV.situacao = 'A'", "venda em aberto", "vendas em aberto"},
    {"GRAVADAS", "Gravadas: têm itens e ainda não fecharam", "PV.situacao = 'G'", "venda gravada", "vendas gravadas"},
    {"FECHADAS", "Fechadas: a venda foi concluída", "PV.situacao = 'F'", "venda fechada", "vendas fechadas"},
    {"CANCELADAS", "Canceladas", "PV.situacao = 'C'", "venda cancelada", "vendas canceladas"},
};
// An index outside 0 to 4 falls back to card 0: both -1 and 7 give TODAS, so the table is never
// read out of bounds.
int validoListaVendas(int i) { return i >= 0 && i < kCartoesVenda ? i : 0; }

// the place text: screen, till, table and online order
const QLatin1String kLocal("TRIM('Tela: ' || COALESCE(TRIM(PV.TELA), '') || ' Caixa: ' || COALESCE(PV.FK_CAIXA, 0) || "
                           "IIF(COALESCE(PV.FK_MESA, 0) > 0, ' Mesa: ' || PV.FK_MESA, '') || "
                           "IIF(COALESCE(PV.ONLINE, 0) <> 0, ' Online: ' || PV.ONLINE, ''))");

// The left joins keep a sale that has no customer or seller. Such a sale drops out only when the
// search is on that missing name, since LIKE on NULL is not true.
const QLatin1String kFrom(" FROM VENDAS_MASTER PV LEFT JOIN PESSOA PES ON PES.CODIGO = PV.ID_CLIENTE "
                          "LEFT JOIN VENDEDORES VE ON VE.CODIGO = PV.FK_VENDEDOR ");

// A fiscal document of the sale from the period's start on: an NFC-e authorised or issued
// offline, an NF-e in state 2. Each is probed by the sale's index alone, so a row is never
// repeated and nothing beyond the sales read is gathered; the state and date are written as
// expressions so that the engine does not also walk the state-and-date indexes of the notes
// (a range of thousands of entries on every probe).
const QLatin1String kTemNFCe("EXISTS (SELECT 1 FROM NFCE_MASTER N WHERE N.FK_VENDA = PV.CODIGO AND N.SITUACAO || '' IN ('T','O') "
                             "AND N.DATA_EMISSAO + 0 >= :DE)");
const QLatin1String kTemNFe("EXISTS (SELECT 1 FROM NFE_MASTER F WHERE F.FKVENDA = PV.CODIGO AND F.SITUACAO || '' = '2' "
                            "AND F.DATA_EMISSAO + 0 >= :DE)");

// The counters need the names only when the search is on one of them.
bool buscaPorNome(const TFiltroVendas &f)
{
    // The place search also needs no join, as its text is built from columns of the sale itself. A
    // new search on a joined table must be added here, or the counters would name an alias missing
    // from their FROM.
    return !f.Texto.trimmed().isEmpty() && (f.Campo == u"RAZAO" || f.Campo == u"VIRTUAL_VENDEDOR");
}

// Writes the WHERE and fills its parameters together, so each name in the text has its value in p.
// The selected card is left out on purpose: the caller adds it for rows, and the counters test
// every card themselves. A search on a column without a branch here, such as DATA_EMISSAO, adds no
// condition.
QString condicoes(const TFiltroVendas &f, QVariantHash &p)
{
    // Both ends of the period are included. The last condition drops a sale in state 'X' until it
    // has at least one item.
    QString w = QStringLiteral(" WHERE PV.FKEMPRESA = :EMPRESA AND PV.DATA_EMISSAO >= :DE AND PV.DATA_EMISSAO <= :ATE"
                               " AND NOT (PV.SITUACAO = 'X' AND NOT EXISTS (SELECT 1 FROM VENDAS_DETALHE WHERE FKVENDA = PV.CODIGO))");
    p.insert(QStringLiteral("EMPRESA"), f.Empresa);
    p.insert(QStringLiteral("DE"), f.De);
    p.insert(QStringLiteral("ATE"), f.Ate);
    const QString t = f.Texto.trimmed().toUpper();
    if (!t.isEmpty()) {
        if (f.Campo == u"CODIGO") {
            w += QStringLiteral(" AND PV.CODIGO = :BUSCA");
            p.insert(QStringLiteral("BUSCA"), CodigoInteiroDoFiltro(t).toLongLong());
        } else if (f.Campo == u"RAZAO") {
            w += QStringLiteral(" AND PES.RAZAO LIKE :BUSCA");
            p.insert(QStringLiteral("BUSCA"), t + QLatin1Char('%'));
        } else if (f.Campo == u"VIRTUAL_VENDEDOR") {
            w += QStringLiteral(" AND VE.NOME LIKE :BUSCA");
            p.insert(QStringLiteral("BUSCA"), t + QLatin1Char('%'));
        } else if (f.Campo == u"TOTAL") {
            const QString v = ValorDecimalDoFiltro(t);
            // Text that yields no decimal value adds no condition, so the list stays unfiltered
            // instead of failing. Otherwise the search is a minimum: 50 lists totals of 50 and
            // above.
            if (!v.isEmpty()) {
                w += QStringLiteral(" AND PV.TOTAL >= :BUSCA");
                p.insert(QStringLiteral("BUSCA"), QVariant::fromValue(db::Decimal::fromString(v)));
            }
        } else if (f.Campo == u"OBS") {
            // The place is matched anywhere in the composed text, such as "Tela: T1 Caixa: 3 Mesa:
            // 12". It is upper-cased in SQL because the typed text already is; "mesa: 12" finds
            // that row.
            w += QStringLiteral(" AND UPPER(") + kLocal + QStringLiteral(") LIKE :BUSCA");
            p.insert(QStringLiteral("BUSCA"), QLatin1Char('%') + t + QLatin1Char('%'));
        }
    }
    // Both note conditions reuse the :DE bound above. The pair joined by OR needs its parentheses,
    // or the OR would escape the AND chain and let in sales of other companies and periods.
    if (f.Documento == 1)
        w += QStringLiteral(" AND NOT ") + kTemNFCe + QStringLiteral(" AND NOT ") + kTemNFe;
    else if (f.Documento == 2)
        w += QStringLiteral(" AND (") + kTemNFCe + QStringLiteral(" OR ") + kTemNFe + QLatin1Char(')');
    return w;
}

TConsultaVendas consulta(const TFiltroVendas &f, const QString &campos, int primeira, int linhas);

} // namespace

QString CaptionDoCartaoVenda(int i) { return QString::fromUtf8(kCartoes[validoListaVendas(i)].caption); }
QString DicaDoCartaoVenda(int i) { return QString::fromUtf8(kCartoes[validoListaVendas(i)].dica); }
QString CondicaoDoCartaoVenda(int i) { return QString::fromLatin1(kCartoes[validoListaVendas(i)].condicao); }

// The states 'A' and 'X', and any unknown letter, share the last colour.
QString CorDaSituacaoVenda(const QString &letra)
{
    const QString s = letra.trimmed();
    if (s == u"F")
        return QStringLiteral("#198754");
    if (s == u"C")
        return QStringLiteral("#6C757D");
    if (s == u"G")
        return QStringLiteral("#B98900");
    return QStringLiteral("#0D6EFD");
}

// ConsultaGradeVendas repeats these names in its CASE, so a change must be made in both places. An
// unknown letter gives an empty text.
QString NomeDaSituacaoVenda(const QString &letra)
{
    const QString s = letra.trimmed();
    if (s == u"A")
        return QStringLiteral("ABERTO");
    if (s == u"F")
        return QStringLiteral("FECHADO");
    if (s == u"C")
        return QStringLiteral("CANCELADO");
    if (s == u"G")
        return QStringLiteral("GRAVADO");
    if (s == u"X")
        return QStringLiteral("EM ABERTO");
    return {};
}

// Only exactly 1 takes the singular; 0 gives "0 vendas". Larger numbers are grouped the Brazilian
// way, as in "1.234 vendas".
QString TextoDaContagemVenda(qint64 quantidade, int cartao)
{
    const TCartao &c = kCartoes[validoListaVendas(cartao)];
    if (quantidade == 1)
        return QStringLiteral("1 ") + QString::fromUtf8(c.singular);
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(quantidade) + QLatin1Char(' ') + QString::fromUtf8(c.plural);
}

TConsultaVendas ConsultaVendas(const TFiltroVendas &f, int primeira, int linhas)
{
    return consulta(f, QStringLiteral("SELECT PV.CODIGO, PV.SITUACAO, PV.TIPO, PV.DATA_EMISSAO, PV.HORA, PES.RAZAO, VE.NOME, PV.TOTAL, ") + kLocal
                           + QStringLiteral(" AS OBS"),
                    primeira, linhas);
}

// The names are computed in SQL because the grid reads the query directly, without ListarVendas.
// The raw letter comes last for code that needs the state itself. Passing 0 rows leaves out the
// ROWS clause, so the whole list is selected.
TConsultaVendas ConsultaGradeVendas(const TFiltroVendas &f)
{
    return consulta(f,
                    QStringLiteral("SELECT PV.CODIGO, CASE TRIM(PV.SITUACAO) WHEN 'A' THEN 'ABERTO' WHEN 'F' THEN 'FECHADO' WHEN 'C' THEN "
                                   "'CANCELADO' WHEN 'G' THEN 'GRAVADO' WHEN 'X' THEN 'EM ABERTO' ELSE '' END AS VIRTUAL_SITUACAO, "
                                   "PV.DATA_EMISSAO, PES.RAZAO, VE.NOME AS VIRTUAL_VENDEDOR, PV.TOTAL, CASE TRIM(PV.TIPO) WHEN 'P' THEN "
                                   "'PEDIDO' WHEN 'V' THEN 'VENDA' ELSE '' END AS VIRTUAL_TIPO, PV.HORA, ")
                        + kLocal + QStringLiteral(" AS OBS, TRIM(PV.SITUACAO) AS SITUACAO"),
                    0, 0);
}

namespace {

// Joins the select list, the shared conditions, the card and the order. The column name is
// compared with fixed names and never copied into the SQL; one without a branch, such as OBS,
// leaves the rows unordered.
TConsultaVendas consulta(const TFiltroVendas &f, const QString &campos, int primeira, int linhas)
{
    TConsultaVendas c;
    QString w = condicoes(f, c.Params);
    w += QStringLiteral(" AND (") + CondicaoDoCartaoVenda(f.Cartao) + QLatin1Char(')');
    const QString ordem = f.Descendente ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QString o;
    if (f.Campo == u"CODIGO")
        o = QStringLiteral(" ORDER BY PV.CODIGO") + ordem;
    else if (f.Campo == u"DATA_EMISSAO")
        o = QStringLiteral(" ORDER BY PV.DATA_EMISSAO") + ordem;
    else if (f.Campo == u"RAZAO")
        o = QStringLiteral(" ORDER BY PES.RAZAO") + ordem;
    else if (f.Campo == u"VIRTUAL_VENDEDOR")
        o = QStringLiteral(" ORDER BY VE.NOME") + ordem;
    else if (f.Campo == u"TOTAL")
        o = QStringLiteral(" ORDER BY PV.TOTAL") + ordem;
    c.Sql = campos + kFrom + w + o;
    // ROWS counts from 1 and includes both ends: primeira 40 with linhas 20 gives ROWS 41 TO 60.
    if (linhas > 0)
        c.Sql += QStringLiteral(" ROWS %1 TO %2").arg(primeira + 1).arg(primeira + linhas);
    return c;
}

} // namespace

// Levels out on copies whatever cannot change the counts, then compares the rest. With both
// searches blank the column is ignored too, since it then only sorts. With a text present the
// column matters, because it chooses the condition.
bool MesmasContagensVenda(const TFiltroVendas &a, const TFiltroVendas &b)
{
    TFiltroVendas x = a, y = b;
    x.Cartao = y.Cartao = 0;
    x.Descendente = y.Descendente = true;
    if (x.Texto.trimmed().isEmpty() && y.Texto.trimmed().isEmpty()) {
        x.Texto = y.Texto = QString();
        x.Campo = y.Campo = QString();
    }
    return x == y;
}

TConsultaVendas ContagemVendas(const TFiltroVendas &f)
{
    TConsultaVendas c;
    QString s = QStringLiteral("SELECT");
    // Each card adds two columns, Q and T with its number. The condition is put in first and the
    // number second, so a card condition must not contain a percent sign followed by a digit,
    // which the second arg would replace.
    for (int i = 0; i < kCartoesVenda; ++i)
        s += QStringLiteral(" SUM(CASE WHEN (%1) THEN 1 ELSE 0 END) Q%2, SUM(CASE WHEN (%1) THEN COALESCE(PV.TOTAL, 0) ELSE 0 END) T%2,")
                 .arg(CondicaoDoCartaoVenda(i))
                 .arg(i);
    // The constant column FIM takes up the comma left by the last card. The person and seller
    // joins are added only for a search by name, which spares two lookups per sale otherwise.
    c.Sql = s + QStringLiteral(" 0 FIM") + (buscaPorNome(f) ? QString(kFrom) : QStringLiteral(" FROM VENDAS_MASTER PV ")) + condicoes(f, c.Params);
    return c;
}

// The field numbers follow the select list of ConsultaVendas. A NULL time becomes an empty text
// instead of a formatted hour.
std::vector<TLinhaVenda> ListarVendas(db::Connection &c, const TFiltroVendas &f, int primeira, int linhas)
{
    const TConsultaVendas q = ConsultaVendas(f, primeira, linhas);
    std::shared_ptr<db::Query> r = c.statement(q.Sql);
    r->exec(q.Sql, q.Params);
    std::vector<TLinhaVenda> v;
    while (r->next()) {
        TLinhaVenda l;
        l.Codigo = int(r->field(0).asInt());
        l.Situacao = r->field(1).asString().trimmed();
        l.Tipo = r->field(2).asString().trimmed();
        l.Data = r->field(3).asDate();
        l.Hora = r->field(4).isNull() ? QString() : r->field(4).asTime().toString(QStringLiteral("hh:mm"));
        l.Cliente = r->field(5).asString().trimmed();
        l.Vendedor = r->field(6).asString().trimmed();
        l.Total = r->field(7).asDecimal().rounded(2);
        l.Local = r->field(8).asString().trimmed();
        v.push_back(l);
    }
    r->close();
    return v;
}

TContagensVenda LerContagensVenda(db::Connection &c, const TFiltroVendas &f)
{
    TContagensVenda r;
    const TConsultaVendas q = ContagemVendas(f);
    db::Query qr(c);
    qr.exec(q.Sql, q.Params);
    if (qr.next())
        for (int i = 0; i < kCartoesVenda; ++i) {
            // The columns alternate count and total, so card 3 reads fields 6 and 7.
            r.Quantidade[i] = qr.field(2 * i).asInt();
            r.Total[i] = qr.field(2 * i + 1).asDecimal().rounded(2);
        }
    qr.close();
    return r;
}

std::vector<TItemListaVenda> ItensDaVenda(db::Connection &c, int venda)
{
    db::Query q(c);
    // NULLIF turns blank parts into NULL, so their " - " vanishes with them. CAMISA in size M and
    // colour AZUL, without measures, reads "CAMISA - M AZUL".
    q.exec(QStringLiteral("SELECT D.ITEM, D.ID_PRODUTO, TRIM(P.DESCRICAO) || COALESCE(' - ' || NULLIF(TRIM(COALESCE(G.TAMANHO, '') || ' ' || "
                          "COALESCE(G.COR, '')), ''), '') || COALESCE(' - ' || NULLIF(TRIM(P.MEDIDAS), ''), ''), D.QTD, D.PRECO, "
                          "D.VALOR_ITEM, D.VDESCONTO, D.TOTAL FROM VENDAS_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                          "LEFT JOIN PRODUTO_GRADE G ON G.CODIGO = D.FK_GRADE WHERE D.FKVENDA = :V ORDER BY D.ITEM"),
           {{QStringLiteral("V"), venda}});
    std::vector<TItemListaVenda> r;
    while (q.next())
        r.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), q.field(2).asString(), q.field(3).asDecimal(), q.field(4).asDecimal(),
                     q.field(5).asDecimal(), q.field(6).asDecimal(), q.field(7).asDecimal()});
    q.close();
    return r;
}

std::vector<TPagamentoListaVenda> PagamentosDaVenda(db::Connection &c, int venda)
{
    db::Query q(c);
    // Rows with a zero, negative or NULL amount are left out. The left join keeps a payment whose
    // form is no longer registered.
    q.exec(QStringLiteral("SELECT P.VALOR, F.DESCRICAO FROM VENDAS_FPG P LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = P.ID_FORMA "
                          "WHERE P.VENDAS_MASTER = :V AND P.VALOR > 0 ORDER BY P.CODIGO"),
           {{QStringLiteral("V"), venda}});
    std::vector<TPagamentoListaVenda> r;
    while (q.next())
        r.push_back({q.field(0).asDecimal(), q.field(1).asString().trimmed()});
    q.close();
    return r;
}

} // namespace orcamento
