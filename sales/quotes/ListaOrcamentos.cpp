/*
 * Builds and runs the queries behind the list of quotations and its per-state counters, and
 * changes the state of a single quotation. One filter feeds both queries through CondicoesBase, so
 * rows and counters agree on company, period and search text; only the list also narrows by state.
 * State changes take the state the user last saw and succeed only while the row still has it,
 * otherwise the result is Alterada.
 */
#include "sales/quotes/ListaOrcamentos.h"

#include "core/data/FiltroLista.h"
#include "platform/db/Database.h"

#include <QLocale>

namespace orcamento {

namespace {

struct TSituacao {
    const char *caption;
    const char *condicao;
    const char *cor;
};
// The position in this table is the state's number everywhere: IndiceDaSituacao returns it,
// ContagemOrcamentos names its columns by it, and ConsultaOrcamentos picks the letter from "AFCI"
// at number - 1. Reordering or adding a state means changing all of these together.
const TSituacao kTabela[kSituacoes] = {
    {"TODOS", "1 = 1", "#6C757D"},
    {"ABERTO", "orc.situacao = 'A'", "#0D6EFD"},
    {"FECHADO", "orc.situacao = 'F'", "#198754"},
    {"CANCELADO", "orc.situacao = 'C'", "#DC3545"},
    {"IMPORTADO", "orc.situacao = 'I'", "#9553DB"},
};

bool valido(int i) { return i >= 0 && i < kSituacoes; }

// ListarOrcamentos reads these columns by position, so their order must not change alone. The
// closing "where 1 = 1" lets each later condition start with " and".
const QLatin1String kSelect(
    "select orc.CODIGO, orc.SITUACAO, orc.DATA, orc.CLIENTE, ve.NOME as VENDEDOR, orc.CIDADE, orc.UF, orc.TOTAL, orc.FK_CLIENTE, "
    "orc.CELULAR from orcamento orc left join vendedores ve on ve.codigo = orc.fkvendedor where 1 = 1");

} // namespace

const QString kAlteradaPorOutro =
    QStringLiteral("Este orçamento foi alterado por outro usuário enquanto a lista estava aberta. A lista será atualizada; confira e tente de novo.");

QString CaptionDaSituacao(int i) { return valido(i) ? QString::fromLatin1(kTabela[i].caption) : QStringLiteral("-"); }
// A number out of range falls back to entry 0, whose condition holds for every row, whereas the
// caption above becomes "-".
QString CondicaoDaSituacao(int i) { return QString::fromLatin1(kTabela[valido(i) ? i : 0].condicao); }
QString CorDaSituacao(int i) { return QString::fromLatin1(kTabela[valido(i) ? i : 0].cor); }

int IndiceDaSituacao(const QString &letra)
{
    const QString s = letra.trimmed().toUpper();
    if (s == u"A")
        return 1;
    if (s == u"F")
        return 2;
    if (s == u"C")
        return 3;
    if (s == u"I")
        return 4;
    return 0;
}

// Returns the conditions and puts their values into `p`; the two must reach the query together.
// The state is left out on purpose, for the counters need every state. Both dates are inclusive,
// and an invalid one sets no limit. Columns 1 and 2 have no text search, so the text is ignored
// there.
QString CondicoesBase(const TFiltroOrcamentos &f, QVariantHash &p)
{
    QString w = QStringLiteral(" and orc.fkempresa = :EMPRESA");
    p.insert(QStringLiteral("EMPRESA"), f.Empresa);
    if (f.De.isValid()) {
        w += QStringLiteral(" and orc.data >= :DE");
        p.insert(QStringLiteral("DE"), f.De);
    }
    if (f.Ate.isValid()) {
        w += QStringLiteral(" and orc.data <= :ATE");
        p.insert(QStringLiteral("ATE"), f.Ate);
    }
    const QString t = f.Texto.trimmed().toUpper();
    if (t.isEmpty())
        return w;
    // SUL searches as "%SUL%" with PorParte and as "SUL%" without it.
    const QString prefixo = f.PorParte ? QStringLiteral("%") : QString();
    switch (f.Coluna) {
    case 0: {
        // the number as typed: digits only, and the codes that begin with them
        const QString n = CodigoInteiroDoFiltro(t);
        if (n == u"-1") {
            // A condition that is never true gives an empty list, where adding none would show
            // every quotation.
            w += QStringLiteral(" and 1 = 0");
        } else {
            w += QStringLiteral(" and cast(orc.codigo as varchar(12)) like :BUSCA");
            p.insert(QStringLiteral("BUSCA"), n + QLatin1Char('%'));
        }
        break;
    }
    case 3:
        w += QStringLiteral(" and orc.cliente like :BUSCA");
        p.insert(QStringLiteral("BUSCA"), prefixo + t + QLatin1Char('%'));
        break;
    case 4:
        w += QStringLiteral(" and ve.nome like :BUSCA");
        p.insert(QStringLiteral("BUSCA"), prefixo + t + QLatin1Char('%'));
        break;
    case 5:
        w += QStringLiteral(" and orc.cidade like :BUSCA");
        p.insert(QStringLiteral("BUSCA"), prefixo + t + QLatin1Char('%'));
        break;
    case 6:
        w += QStringLiteral(" and orc.uf like :BUSCA");
        p.insert(QStringLiteral("BUSCA"), t + QLatin1Char('%'));
        break;
    case 7: {
        // The value is a lower limit: 100 lists totals of 100,00 and above. An empty conversion
        // result adds no condition.
        const QString v = ValorDecimalDoFiltro(t);
        if (!v.isEmpty()) {
            w += QStringLiteral(" and orc.total >= :BUSCA");
            p.insert(QStringLiteral("BUSCA"), QVariant::fromValue(db::Decimal::fromString(v)));
        }
        break;
    }
    default:
        break;
    }
    return w;
}

// Adds state, order and page to the base conditions. The state letter comes from a fixed literal
// and only after the range check, so it is written into the SQL without a parameter.
TConsultaOrcamentos ConsultaOrcamentos(const TFiltroOrcamentos &f, int primeira, int linhas)
{
    TConsultaOrcamentos c;
    QString w = CondicoesBase(f, c.Params);
    // the card's state, tested on the period's rows (the company-and-state index would read
    // every quotation of the state)
    if (f.Situacao > 0 && valido(f.Situacao))
        w += QStringLiteral(" and (orc.situacao || '') = '%1'").arg(QStringLiteral("AFCI").at(f.Situacao - 1));
    const QString ordem = f.Descendente ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QString o;
    switch (f.Coluna) {
    // "+ 0": sorted after the period's rows are read, not by walking the whole key index
    case 0: o = QStringLiteral(" order by orc.codigo + 0") + ordem; break;
    // Quotations of equal state, or of equal date below, follow in ascending code even when the
    // main order is descending.
    case 1: o = QStringLiteral(" order by orc.situacao") + ordem + QStringLiteral(", orc.codigo + 0"); break;
    case 2: o = QStringLiteral(" order by orc.data") + ordem + QStringLiteral(", orc.codigo + 0"); break;
    case 3: o = QStringLiteral(" order by orc.cliente") + ordem; break;
    case 4: o = QStringLiteral(" order by ve.nome") + ordem; break;
    case 5: o = QStringLiteral(" order by orc.cidade") + ordem; break;
    case 6: o = QStringLiteral(" order by orc.uf") + ordem; break;
    case 7: o = QStringLiteral(" order by orc.total") + ordem; break;
    default: break;
    }
    c.Sql = kSelect + w + o;
    // ROWS counts from 1 and includes both ends: `primeira` 50 with 50 `linhas` gives "rows 51 to
    // 100". Zero or fewer `linhas` brings the whole list.
    if (linhas > 0)
        c.Sql += QStringLiteral(" rows %1 to %2").arg(primeira + 1).arg(primeira + linhas);
    return c;
}

// Counts and sums all states in one pass, as columns Q0, T0, Q1, T1 and so on. The final "0 FIM"
// is there to follow the last comma. The seller join is needed because CondicoesBase may test
// ve.nome.
TConsultaOrcamentos ContagemOrcamentos(const TFiltroOrcamentos &f)
{
    TConsultaOrcamentos c;
    QString s = QStringLiteral("select");
    for (int i = 0; i < kSituacoes; ++i)
        s += QStringLiteral(" sum(case when (%1) then 1 else 0 end) Q%2,").arg(CondicaoDaSituacao(i)).arg(i)
            + QStringLiteral(" sum(case when (%1) then coalesce(orc.total, 0) else 0 end) T%2,").arg(CondicaoDaSituacao(i)).arg(i);
    // no condition on the key: the period's index alone finds the rows (a range on the key would
    // make the engine read the whole key index too)
    s += QStringLiteral(" 0 FIM from orcamento orc left join vendedores ve on ve.codigo = orc.fkvendedor where 1 = 1");
    c.Sql = s + CondicoesBase(f, c.Params);
    return c;
}

TContagensOrcamento LerContagens(db::Connection &c, const TFiltroOrcamentos &f)
{
    TContagensOrcamento r;
    const TConsultaOrcamentos q = ContagemOrcamentos(f);
    db::Query qr(c);
    qr.exec(q.Sql, q.Params);
    if (qr.next())
        for (int i = 0; i < kSituacoes; ++i) {
            // Count and sum alternate, so state 2 is in fields 4 and 5.
            r.Quantidade[i] = qr.field(2 * i).asInt();
            r.Total[i] = qr.field(2 * i + 1).asDecimal().rounded(2);
        }
    qr.close();
    return r;
}

// With state 1, a count of 1 gives "1 orçamento em aberto" and 1234 gives "1.234 orçamentos em
// aberto"; zero takes the plural.
QString TextoDaContagem(qint64 quantidade, int situacao)
{
    const QString nome = CaptionDaSituacao(valido(situacao) ? situacao : 0).toLower();
    if (quantidade == 1)
        return QStringLiteral("1 orçamento em ") + nome;
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(quantidade) + QStringLiteral(" orçamentos em ") + nome;
}

std::vector<TLinhaOrcamento> ListarOrcamentos(db::Connection &c, const TFiltroOrcamentos &f, int primeira, int linhas)
{
    const TConsultaOrcamentos q = ConsultaOrcamentos(f, primeira, linhas);
    std::shared_ptr<db::Query> r = c.statement(q.Sql);
    r->exec(q.Sql, q.Params);
    std::vector<TLinhaOrcamento> v;
    while (r->next()) {
        TLinhaOrcamento l;
        l.Codigo = int(r->field(0).asInt());
        l.Situacao = r->field(1).asString().trimmed();
        l.Data = r->field(2).asDate();
        l.Cliente = r->field(3).asString().trimmed();
        l.Vendedor = r->field(4).asString().trimmed();
        l.Cidade = r->field(5).asString().trimmed();
        l.UF = r->field(6).asString().trimmed();
        l.Total = r->field(7).asDecimal().rounded(2);
        l.FkCliente = int(r->field(8).asInt());
        l.Celular = r->field(9).asString().trimmed();
        v.push_back(l);
    }
    r->close();
    return v;
}

namespace {

QString situacaoAtual(db::Connection &c, int codigo)
{
    return c.scalar(QStringLiteral("SELECT SITUACAO FROM ORCAMENTO WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString().trimmed();
}

// UPDATE ... WHERE SITUACAO = vista, committed; Alterada when no row matched.
TResultadoMudanca mudar(db::Connection &c, int codigo, const QString &vista, const QString &nova)
{
    try {
        // Test and write are one statement, so no other terminal can change the state between
        // them. If the user saw A and the row is now C, nothing matches and n is 0. COALESCE lets
        // a null state match an empty `vista`.
        const int n = c.execute(QStringLiteral("UPDATE ORCAMENTO SET SITUACAO = :NOVA WHERE CODIGO = :C AND COALESCE(SITUACAO, '') = :VISTA"),
                                {{QStringLiteral("NOVA"), nova}, {QStringLiteral("C"), codigo}, {QStringLiteral("VISTA"), vista.trimmed()}});
        c.commit();
        if (n == 0)
            return {TMudanca::Alterada, kAlteradaPorOutro};
        return {TMudanca::Feita, QString()};
    } catch (const db::Error &e) {
        // The failed transaction is closed first, whether the error becomes an answer or is thrown
        // on.
        c.rollback();
        // another terminal holds the row right now: the same answer as a changed row
        if (e.kind() == db::ErrorKind::LockConflict || e.kind() == db::ErrorKind::UpdateConflict)
            return {TMudanca::Alterada, kAlteradaPorOutro};
        throw;
    }
}

} // namespace

// Only an already cancelled quotation is refused; any other state, closed or imported included,
// may be cancelled.
TResultadoMudanca CancelarOrcamento(db::Connection &c, int codigo, const QString &situacaoVista)
{
    if (situacaoVista.trimmed() == u"C")
        return {TMudanca::Recusada, QStringLiteral("Orçamento já está CANCELADO!")};
    return mudar(c, codigo, situacaoVista, QStringLiteral("C"));
}

// The caller has to ask this before ReabrirOrcamento, which does not check for a supervisor
// itself.
bool AlterarPedeSupervisor(const QString &situacao) { return situacao.trimmed() == u"F"; }

// Cancelled is final, imported depends on its sales, and open needs only a check; whatever remains
// is set to A by mudar.
TResultadoMudanca ReabrirOrcamento(db::Connection &c, int codigo, const QString &situacaoVista)
{
    const QString s = situacaoVista.trimmed();
    if (s == u"C")
        return {TMudanca::Recusada, QStringLiteral("Orçamento Cancelado não pode ser Alterado!")};
    if (s == u"I") {
        // A sale with a null state counts as open: without COALESCE, NOT IN would yield null and
        // the sale would be missed.
        const int abertas =
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_MASTER WHERE FKORCAMENTO = :C AND COALESCE(SITUACAO, 'X') NOT IN ('F', 'C')"),
                     {{QStringLiteral("C"), codigo}})
                .toInt();
        c.commit();
        if (abertas > 0)
            return {TMudanca::Recusada, QStringLiteral("Orçamento importado em uma venda aberta.")};
    }
    if (s == u"A") {
        // nothing to write; the row must still be open
        const QString atual = situacaoAtual(c, codigo);
        c.commit();
        if (atual != u"A")
            return {TMudanca::Alterada, kAlteradaPorOutro};
        return {TMudanca::Feita, QString()};
    }
    return mudar(c, codigo, s, QStringLiteral("A"));
}

} // namespace orcamento
