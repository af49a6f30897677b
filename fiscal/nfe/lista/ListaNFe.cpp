/*
 * Turns the list's filter into Firebird SQL with named parameters and reads the notes, counts and
 * totals it selects. Two builders write the conditions, one for customer, company and emission
 * dates, the other for search text and card, and the queries share them so that rows, report and
 * totals agree. TCursorListaNFe hands out the rows in pages: it walks an index when one gives the
 * order, otherwise it sorts the codes first and reads each page by code. Situations, titles and
 * periods are tables whose positions serve as the filter's indexes. The rest reads a single note
 * or its items and creates a new open note.
 */
#include "fiscal/nfe/lista/ListaNFe.h"

#include "core/data/Dados.h"
#include "core/data/FiltroLista.h"
#include "fiscal/nfe/NotaNFe.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace nfe {

using nfe::TNotaNFe;

namespace {
// Decodes the literals as UTF-8, which keeps the accents of titles and situation names.
QString s(const char *t) { return QString::fromUtf8(t); }

// The order is a contract with linhaDe, which reads by position from 0 to 20; a new column goes in
// both places. MontarConsultaLista also searches for the closing text "PES.RAZAO, PES.EMAIL1"
// literally, so those two must stay together and spelled this way.
const char *const kColunasLista =
    "NFE.CODIGO, NFE.NUMERO, NFE.SERIE, NFE.MODELO, NFE.DATA_EMISSAO, NFE.DATA_SAIDA, NFE.CHAVE, NFE.PROTOCOLO, "
    "NFE.TOTAL, NFE.NPEDIDO, NFE.SITUACAO, NFE.FKVENDA, NFE.MOVIMENTO, NFE.ID_CLIENTE, NFE.FKEMPRESA, NFE.TRIB_FED, "
    "NFE.TRIB_EST, NFE.TRIB_MUN, NFE.INDPAG, PES.RAZAO, PES.EMAIL1";

// Part 1 of the conditions: customer, company, emission dates.
void condicoesDoFiltro(const TFiltroListaNFe &f, QString &w, QVariantHash &p)
{
    // Zero means every customer, the code ClientesDoFiltro gives its first entry. The conditions
    // start with " AND", so the caller must already have written a WHERE, here "WHERE 1 = 1".
    if (f.Cliente > 0) {
        w += QStringLiteral(" AND NFE.ID_CLIENTE = :CLIENTE");
        p.insert(QStringLiteral("CLIENTE"), f.Cliente);
    }
    w += QStringLiteral(" AND NFE.FKEMPRESA = :EMPRESA AND NFE.DATA_EMISSAO BETWEEN :DE AND :ATE");
    p.insert(QStringLiteral("EMPRESA"), f.Empresa);
    p.insert(QStringLiteral("DE"), f.De);
    p.insert(QStringLiteral("ATE"), f.Ate);
}

// Part 2: the search text of the column (prefix), part 3: the card.
void condicoesDaPesquisa(const TFiltroListaNFe &f, QString &w, QVariantHash &p)
{
    const QString texto = f.Pesquisa.trimmed();
    if (!texto.isEmpty()) {
        // A prefix: STARTING WITH takes the text as it is (no wildcard) and reads an index.
        const QString prefixo = texto;
        // Typed text travels as a parameter and never becomes part of the SQL; what is appended is
        // fixed text chosen by the column.
        switch (f.Idx) {
        case cnNumero: {
            // The numbers written with that prefix, as ranges of the column itself: "12" is 12,
            // 120..129, 1200..1299 and so on up to nine digits.
            bool digitos = prefixo.size() <= 9 && !prefixo.startsWith(QLatin1Char('0'));
            for (QChar ch : prefixo)
                digitos = digitos && ch.isDigit();
            // A letter, a leading zero or more than nine digits can't be the start of a stored
            // number, so the search must find nothing instead of dropping the condition and
            // listing everything.
            if (!digitos) {
                w += QStringLiteral(" AND 1 = 0");
                break;
            }
            QStringList faixas;
            // Each pass adds one digit to the length: base and largura grow tenfold and the range
            // is base to base + largura - 1. "7" gives nine ranges, from 7..7 and 70..79 up to
            // 700000000..799999999. The length is part of the parameter names (NUMDE3, NUMATE3),
            // which keeps them distinct. 64 bits are needed because base may pass nine digits
            // after the last pass.
            qint64 base = prefixo.toLongLong(), largura = 1;
            for (int tam = int(prefixo.size()); tam <= 9; ++tam, base *= 10, largura *= 10) {
                const QString de = QStringLiteral("NUMDE%1").arg(tam), ate = QStringLiteral("NUMATE%1").arg(tam);
                faixas << QStringLiteral("NFE.NUMERO BETWEEN :%1 AND :%2").arg(de, ate);
                p.insert(de, base);
                p.insert(ate, base + largura - 1);
            }
            w += QStringLiteral(" AND (") + faixas.join(QStringLiteral(" OR ")) + QLatin1Char(')');
            break;
        }
        case cnSerie:
            w += QStringLiteral(" AND NFE.SERIE STARTING WITH :PESQUISA");
            p.insert(QStringLiteral("PESQUISA"), TextoDoFiltro(prefixo, 10));
            break;
        case cnCliente:
            w += QStringLiteral(" AND PES.RAZAO STARTING WITH :PESQUISA");
            p.insert(QStringLiteral("PESQUISA"), TextoDoFiltro(prefixo, 100));
            break;
        case cnChave:
            w += QStringLiteral(" AND NFE.CHAVE STARTING WITH :PESQUISA");
            p.insert(QStringLiteral("PESQUISA"), TextoDoFiltro(prefixo, 50));
            break;
        case cnProtocolo:
            w += QStringLiteral(" AND NFE.PROTOCOLO STARTING WITH :PESQUISA");
            p.insert(QStringLiteral("PESQUISA"), TextoDoFiltro(prefixo, 20));
            break;
        case cnTotal: {
            // The screen refuses an amount out of range in the box; here it finds nothing.
            if (ValorDoFiltroForaDaFaixa(texto)) {
                w += QStringLiteral(" AND 1 = 0");
                break;
            }
            // The amount is a minimum, not a prefix: a search for 100 lists notes of 100.00 and
            // above. Text that yields no amount adds no condition.
            const QString v = ValorDecimalDoFiltro(texto);
            if (!v.isEmpty()) {
                w += QStringLiteral(" AND NFE.TOTAL >= :VALOR");
                p.insert(QStringLiteral("VALOR"), QVariant::fromValue(db::Decimal::fromString(v)));
            }
            break;
        }
        default:
            break;
        }
    }
    // Reuses :DE and :ATE, bound by condicoesDoFiltro, so that function must run on the same
    // parameters. The emission condition stays in force: under this title a note needs both dates
    // inside the period.
    if (f.Idx == cnSaida)
        w += QStringLiteral(" AND NFE.DATA_SAIDA BETWEEN :DE AND :ATE");
    w += QStringLiteral(" AND NFE.SITUACAO = :SITUACAO");
    // Situacao is a card position, not the stored digit: 0 becomes '1' and 6 becomes '7'. The
    // clamp keeps a position out of range from reading past the table.
    p.insert(QStringLiteral("SITUACAO"), QString(SituacoesNFe()[std::clamp(f.Situacao, 0, 6)].Digito));
}

// The index that gives a title's order for the card (company and situation fixed), empty when
// the order needs a sort (protocol, customer name, or a search by name).
QString indiceDaOrdem(const TFiltroListaNFe &f)
{
    // The newest-first order has its own clause in ordem and its own plan, and the name is a
    // column of PESSOA, which no index of NFE_MASTER can sort.
    if (f.OrdemRecente || (f.Idx == cnCliente))
        return {};
    const bool desc = f.Ordem.trimmed().toUpper() == QLatin1String("DESC");
    switch (f.Idx) {
    // Number, series and order share an index because ordem sorts all three titles by NFE.NUMERO.
    // A case changed here must be changed in that table too.
    case cnNumero:
    case cnSerie:
    case cnPedido: return desc ? QStringLiteral("IDX_NFE_MASTER_LISTA_NUM_D") : QStringLiteral("IDX_NFE_MASTER_LISTA_NUM");
    case cnEmissao: return desc ? QStringLiteral("IDX_NFE_MASTER_LISTA_D") : QStringLiteral("IDX_NFE_MASTER_EMP_SIT_EMISSAO");
    case cnSaida: return desc ? QStringLiteral("IDX_NFE_MASTER_LISTA_SAIDA_D") : QStringLiteral("IDX_NFE_MASTER_LISTA_SAIDA");
    case cnChave: return desc ? QStringLiteral("IDX_NFE_MASTER_LISTA_CHAVE_D") : QStringLiteral("IDX_NFE_MASTER_LISTA_CHAVE");
    case cnTotal: return desc ? QStringLiteral("IDX_NFE_MASTER_LISTA_TOTAL_D") : QStringLiteral("IDX_NFE_MASTER_LISTA_TOTAL");
    default: return {};
    }
}

// Must agree with indiceDaOrdem: when that function names an index, this clause has to ask for
// exactly the order the index delivers, as MontarConsultaLista forces the index in the plan.
QString ordem(const TFiltroListaNFe &f)
{
    if (f.OrdemRecente)
        // Company and situation are fixed by the filter: naming them lets the descending index on
        // (FKEMPRESA, SITUACAO, DATA_EMISSAO, NUMERO) give the rows in order, the first ones at once.
        return QStringLiteral(" ORDER BY NFE.FKEMPRESA DESC, NFE.SITUACAO DESC, NFE.DATA_EMISSAO DESC, NFE.NUMERO DESC");
    // Indexed by the title's position, in the same sequence as TitulosColunasNFe.
    static const char *const colunas[] = {"NFE.NUMERO",     "NFE.NUMERO", "NFE.DATA_EMISSAO", "NFE.DATA_SAIDA", "PES.RAZAO",
                                          "NFE.CHAVE",      "NFE.PROTOCOLO", "NFE.TOTAL",     "NFE.NUMERO"};
    // CliqueNoTitulo stores the direction with a leading space, hence the trim. Anything but DESC
    // counts as ascending, so just two fixed words can reach the SQL.
    const QString dir = f.Ordem.trimmed().toUpper() == QLatin1String("DESC") ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    const QString coluna = QString::fromLatin1(colunas[std::clamp(f.Idx, 0, 8)]);
    // The direction is repeated on all three terms because a Firebird index is walked one way;
    // mixed directions would need a sort. Total descending gives "NFE.FKEMPRESA DESC, NFE.SITUACAO
    // DESC, NFE.TOTAL DESC".
    if (!indiceDaOrdem(f).isEmpty())
        // Company and situation are fixed by the filter: named, the title's index gives the order.
        return QStringLiteral(" ORDER BY NFE.FKEMPRESA%1, NFE.SITUACAO%1, %2%1").arg(dir, coluna);
    return QStringLiteral(" ORDER BY ") + coluna + dir;
}

// A null amount becomes zero, so the rows can be shown and added without a null test.
db::Decimal dec(const db::Field &f) { return f.isNull() ? db::Decimal() : f.asDecimal(); }

// Reads the query's current row, so next() must have returned true and the SELECT must use the
// kColunasLista order.
TLinhaNFe linhaDe(const db::Query &q)
{
    TLinhaNFe l;
    l.Codigo = int(q.field(0).asInt());
    l.Numero = int(q.field(1).asInt());
    l.Serie = q.field(2).asString().trimmed();
    l.Modelo = q.field(3).asString().trimmed();
    l.DataEmissao = q.field(4).asDate();
    l.DataSaida = q.field(5).asDate();
    l.Chave = q.field(6).asString().trimmed();
    l.Protocolo = q.field(7).asString().trimmed();
    l.Total = dec(q.field(8));
    l.NPedido = q.field(9).asString().trimmed();
    l.Situacao = q.field(10).asString().trimmed();
    l.FkVenda = int(q.field(11).asInt());
    l.Movimento = q.field(12).asString().trimmed();
    l.IdCliente = int(q.field(13).asInt());
    l.FkEmpresa = int(q.field(14).asInt());
    l.TribFed = dec(q.field(15));
    l.TribEst = dec(q.field(16));
    l.TribMun = dec(q.field(17));
    l.IndPag = int(q.field(18).asInt());
    l.Razao = q.field(19).asString().trimmed();
    l.Email = q.field(20).asString().trimmed();
    return l;
}
} // namespace

// Positions matter as much as digits: the filter's Situacao, CorDaSituacao and the slots of the
// counts all use the index, which is the digit minus one. Reordering the rows would shift every
// card.
const std::array<TSituacaoNFe, 7> &SituacoesNFe()
{
    static const std::array<TSituacaoNFe, 7> t{{{QLatin1Char('1'), s("ABERTA"), s("#0D6EFD")},
                                               {QLatin1Char('2'), s("TRANSMITIDA"), s("#198754")},
                                               {QLatin1Char('3'), s("CANCELADA"), s("#6C757D")},
                                               {QLatin1Char('4'), s("DUPLICIDADE"), s("#DC3545")},
                                               {QLatin1Char('5'), s("INUTILIZADA"), s("#9553DB")},
                                               {QLatin1Char('6'), s("DENEGADA"), s("#DC3545")},
                                               {QLatin1Char('7'), s("CONTINGÊNCIA"), s("#B98900")}}};
    return t;
}

// Takes the stored digit, not the position. Blank, longer or unknown text gives an empty name.
QString NomeDaSituacao(const QString &situacao)
{
    const QString t = situacao.trimmed();
    for (const TSituacaoNFe &x : SituacoesNFe())
        if (t.size() == 1 && t[0] == x.Digito)
            return x.Nome;
    return {};
}

// Takes the position, so 0 is the colour of '1'. Out of range it answers the grey that CANCELADA
// has.
QString CorDaSituacao(int indice)
{
    return indice >= 0 && indice < 7 ? SituacoesNFe()[indice].Cor : QStringLiteral("#6C757D");
}

const std::array<QString, 9> &TitulosColunasNFe()
{
    static const std::array<QString, 9> t{s("Número"), s("Série"), s("Dt.Emissão"), s("Dt.Saída"), s("Cliente"),
                                          s("Chave"),  s("Protocolo"), s("Total"), s("Pedido")};
    return t;
}

const QStringList &PeriodosDaLista()
{
    static const QStringList p{s("Hoje"), s("Período Longo"), s("Próximos 30 dias"), s("Últimos 30 dias"), s("Início da semana"),
                               s("Início do mês"), s("Início do ano")};
    return p;
}

// The index is the position in PeriodosDaLista. The start of the month (5) has no case of its own
// and shares the default with any unknown index.
std::pair<QDate, QDate> PeriodoPredefinido(int indice, const QDate &hoje)
{
    switch (indice) {
    case 0: return {hoje, hoje};
    case 1: return {hoje.addMonths(-60), hoje.addMonths(60)};
    case 2: return {hoje, hoje.addMonths(1)};
    case 3: return {hoje.addMonths(-1), hoje};
    // dayOfWeek counts Monday as 1, so the week starts on Monday: on a Wednesday (3) the shift is
    // -2 days, on a Monday 0.
    case 4: return {hoje.addDays(1 - hoje.dayOfWeek()), hoje};
    case 6: return {QDate(hoje.year(), 1, 1), hoje};
    default: return {QDate(hoje.year(), hoje.month(), 1), hoje};
    }
}

// The first click on a title sorts ascending, the second descending, the third ascending again.
// Coming from the newest-first order, or from another title, it starts at ascending, which is why
// mesma is worked out before OrdemRecente and Idx are overwritten.
void CliqueNoTitulo(TFiltroListaNFe &f, int coluna)
{
    const bool mesma = !f.OrdemRecente && coluna == f.Idx;
    f.Ordem = mesma && f.Ordem == QLatin1String(" ASC") ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    f.OrdemRecente = false;
    f.Idx = coluna;
}

// Chooses between three sources: an inner join for a search by name, a left join for the name's
// order, and the notes alone for the rest.
TConsultaListaNFe MontarConsultaLista(const TFiltroListaNFe &f)
{
    TConsultaListaNFe c;
    QString w;
    condicoesDoFiltro(f, w, c.Parametros);
    condicoesDaPesquisa(f, w, c.Parametros);
    // Searching by name: only notes with a customer can match, and the customer's index leads.
    // Otherwise the customer is read for the rows fetched (TCursorListaNFe), so that the notes
    // alone come in the index's order.
    const bool nome = f.Idx == cnCliente && !f.Pesquisa.trimmed().isEmpty();
    // Sorting by name without a search keeps the notes that have no customer, hence the left join
    // in that case.
    const bool ordemNome = !f.OrdemRecente && f.Idx == cnCliente;
    QString colunas = QString::fromLatin1(kColunasLista);
    QString de;
    if (nome)
        de = QStringLiteral(" FROM NFE_MASTER NFE JOIN PESSOA PES ON PES.CODIGO = NFE.ID_CLIENTE");
    else if (ordemNome)
        de = QStringLiteral(" FROM NFE_MASTER NFE LEFT JOIN PESSOA PES ON PES.CODIGO = NFE.ID_CLIENTE");
    else {
        // Two null columns take the places of name and e-mail, so the positions linhaDe reads
        // don't move. TCursorListaNFe::Buscar fills them in later.
        colunas.replace(QStringLiteral("PES.RAZAO, PES.EMAIL1"), QStringLiteral("CAST(NULL AS VARCHAR(1)) AS RAZAO, CAST(NULL AS VARCHAR(1)) AS EMAIL1"));
        de = QStringLiteral(" FROM NFE_MASTER NFE");
    }
    // The newest first without a customer join: read in the descending index's order (bounded by
    // company, situation and the period), so the first rows come before the whole period is read.
    // In a title's order with an index of its own, that index is walked and the period (through
    // the emission index) only says which notes to read.
    QString plano;
    // A plan names its index outright, so Firebird rejects the statement if that index doesn't
    // exist: renaming or dropping one means changing indiceDaOrdem and this text. With a join to
    // PESSOA no plan is written and the optimizer decides.
    if (f.OrdemRecente && !nome && !ordemNome)
        plano = QStringLiteral(" PLAN (NFE ORDER IDX_NFE_MASTER_LISTA_D)");
    else if (!nome && !indiceDaOrdem(f).isEmpty())
        plano = QStringLiteral(" PLAN (NFE ORDER %1 INDEX (IDX_NFE_MASTER_EMP_SIT_EMISSAO))").arg(indiceDaOrdem(f));
    // Firebird's grammar wants PLAN after WHERE and before ORDER BY.
    c.Sql = QStringLiteral("SELECT ") + colunas + de + QStringLiteral(" WHERE 1 = 1") + w + plano + ordem(f);
    return c;
}

TConsultaListaNFe MontarConsultaRelatorio(const TFiltroListaNFe &f)
{
    // The list's own conditions and order, with the customer's name joined for every row.
    TConsultaListaNFe c;
    QString w;
    condicoesDoFiltro(f, w, c.Parametros);
    condicoesDaPesquisa(f, w, c.Parametros);
    // The columns are the report's own and in another order than kColunasLista, so linhaDe can't
    // read these rows.
    c.Sql = QStringLiteral("SELECT NFE.NUMERO, NFE.SERIE, NFE.DATA_EMISSAO, PES.RAZAO, NFE.CHAVE, NFE.TOTAL FROM NFE_MASTER NFE "
                           "LEFT JOIN PESSOA PES ON PES.CODIGO = NFE.ID_CLIENTE WHERE 1 = 1") + w + ordem(f);
    return c;
}

// Returns a single row without ORDER BY. SUM over no notes is null, which TotalizarListaNFe turns
// into zero.
TConsultaListaNFe MontarConsultaTotal(const TFiltroListaNFe &f)
{
    TConsultaListaNFe c;
    QString w;
    condicoesDoFiltro(f, w, c.Parametros);
    condicoesDaPesquisa(f, w, c.Parametros);
    // The customer's row is read only when the search looks at the name.
    const bool nome = f.Idx == cnCliente && !f.Pesquisa.trimmed().isEmpty();
    c.Sql = QStringLiteral("SELECT COUNT(*), SUM(NFE.TOTAL) FROM NFE_MASTER NFE") +
            (nome ? QStringLiteral(" JOIN PESSOA PES ON PES.CODIGO = NFE.ID_CLIENTE") : QString()) +
            QStringLiteral(" WHERE 1 = 1") + w;
    return c;
}

// Gives the codes in the list's order. The joins repeat those of MontarConsultaLista, since both
// the conditions and the order may name PES.RAZAO.
TConsultaListaNFe MontarConsultaCodigos(const TFiltroListaNFe &f)
{
    TConsultaListaNFe c;
    QString w;
    condicoesDoFiltro(f, w, c.Parametros);
    condicoesDaPesquisa(f, w, c.Parametros);
    const bool nome = f.Idx == cnCliente && !f.Pesquisa.trimmed().isEmpty();
    const bool ordemNome = !f.OrdemRecente && f.Idx == cnCliente;
    const QString de = nome ? QStringLiteral(" FROM NFE_MASTER NFE JOIN PESSOA PES ON PES.CODIGO = NFE.ID_CLIENTE")
                       : ordemNome ? QStringLiteral(" FROM NFE_MASTER NFE LEFT JOIN PESSOA PES ON PES.CODIGO = NFE.ID_CLIENTE")
                                   : QStringLiteral(" FROM NFE_MASTER NFE");
    const QString dir = f.Ordem.trimmed().toUpper() == QLatin1String("DESC") ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    // Equal values, such as several notes of one customer, are ordered by code, so the sequence of
    // the list doesn't vary between openings.
    c.Sql = QStringLiteral("SELECT NFE.CODIGO") + de + QStringLiteral(" WHERE 1 = 1") + w + ordem(f) +
            (f.OrdemRecente ? QString() : QStringLiteral(", NFE.CODIGO") + dir);
    return c;
}

// Counts the seven cards and the current list in one reading of the company's period. The search
// and card conditions are kept out of WHERE, as they would empty the other cards, and are placed
// inside IIF for the last two columns.
TConsultaListaNFe MontarConsultaContagem(const TFiltroListaNFe &f)
{
    TConsultaListaNFe c;
    QString w, lista;
    condicoesDoFiltro(f, w, c.Parametros);
    condicoesDaPesquisa(f, lista, c.Parametros);
    const bool nome = f.Idx == cnCliente && !f.Pesquisa.trimmed().isEmpty();
    QStringList colunas;
    for (const TSituacaoNFe &x : SituacoesNFe())
        colunas << QStringLiteral("COUNT(IIF(NFE.SITUACAO = '%1', 1, NULL))").arg(x.Digito);
    const QString naLista = QStringLiteral("1 = 1") + lista;
    // COUNT and SUM skip nulls, so a note failing the condition adds nothing. The "1 = 1" in front
    // is needed because the conditions begin with " AND".
    colunas << QStringLiteral("COUNT(IIF(%1, 1, NULL))").arg(naLista) << QStringLiteral("SUM(IIF(%1, NFE.TOTAL, NULL))").arg(naLista);
    // The join is a left one here: an inner join would drop notes without a customer from the
    // situation counts as well.
    c.Sql = QStringLiteral("SELECT ") + colunas.join(QStringLiteral(", ")) + QStringLiteral(" FROM NFE_MASTER NFE") +
            (nome ? QStringLiteral(" LEFT JOIN PESSOA PES ON PES.CODIGO = NFE.ID_CLIENTE") : QString()) + QStringLiteral(" WHERE 1 = 1") + w;
    return c;
}

// Counts by situation without regard to search text or card. RDB$DATABASE is Firebird's one-row
// system table, so the seven subqueries come back as the columns of one row, in the order of
// SituacoesNFe.
TConsultaListaNFe MontarConsultaContadores(const TFiltroListaNFe &f)
{
    TConsultaListaNFe c;
    QString w;
    condicoesDoFiltro(f, w, c.Parametros);
    // One count per situation, each read through the index on company, situation and emission.
    QStringList partes;
    for (const TSituacaoNFe &x : SituacoesNFe())
        partes << QStringLiteral("(SELECT COUNT(*) FROM NFE_MASTER NFE WHERE NFE.SITUACAO = '%1'%2)").arg(x.Digito).arg(w);
    c.Sql = QStringLiteral("SELECT ") + partes.join(QStringLiteral(", ")) + QStringLiteral(" FROM RDB$DATABASE");
    return c;
}

TCursorListaNFe::TCursorListaNFe() = default;
TCursorListaNFe::~TCursorListaNFe() { Fechar(); }

// Starts a fresh reading and prepares one of two modes for Buscar: a list of sorted codes held in
// memory, or an open query fetched row by row.
void TCursorListaNFe::Abrir(db::Connection &c, const TFiltroListaNFe &f)
{
    Fechar();
    // The cursor has a transaction of its own because it stays open between pages, while other
    // code commits the connection's. Being read-only and read committed, it sees what others
    // commit meanwhile.
    tx_ = c.newTransaction(db::TxOptions::readOnlyCommitted());
    tx_->start();
    q_ = std::make_unique<db::Query>(c, tx_.get());
    codigos_.clear();
    proximo_ = 0;
    // Without an index for the order (or with the name's join), the codes are sorted first.
    porCodigos_ = !f.OrdemRecente && indiceDaOrdem(f).isEmpty();
    if (porCodigos_) {
        // A title's order sorts every row of the card: the sort carries only the code and the
        // key, the page's rows are read by code.
        const TConsultaListaNFe m = MontarConsultaCodigos(f);
        q_->exec(m.Sql, m.Parametros);
        while (q_->next())
            codigos_.push_back(int(q_->field(0).asInt()));
        // The query is done, but the transaction stays open for the pages Buscar reads by code;
        // with no codes at all it is closed at once.
        q_->close();
        fim_ = codigos_.empty();
        if (fim_)
            Fechar();
        return;
    }
    const TConsultaListaNFe m = MontarConsultaLista(f);
    q_->exec(m.Sql, m.Parametros);
    fim_ = false;
}

namespace {
// The list rows of these codes, in the codes' order (a note gone since is skipped).
void lerPorCodigo(db::Connection &c, db::Transaction *tx, const int *codigos, std::size_t n, std::vector<TLinhaNFe> &linhas)
{
    // IN returns rows in no promised order, so they go through a hash and are put back in the
    // order of the codes. n must be at least 1, as an empty list would make invalid SQL; Buscar
    // ensures that by stopping at the last code.
    QStringList lista;
    for (std::size_t i = 0; i < n; ++i)
        lista << QString::number(codigos[i]);   // integers read from the table, never typed text
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT ") + QString::fromLatin1(kColunasLista) +
           QStringLiteral(" FROM NFE_MASTER NFE LEFT JOIN PESSOA PES ON PES.CODIGO = NFE.ID_CLIENTE WHERE NFE.CODIGO IN (%1)").arg(lista.join(QLatin1Char(','))));
    QHash<int, TLinhaNFe> porCodigo;
    while (q.next()) {
        TLinhaNFe l = linhaDe(q);
        porCodigo.insert(l.Codigo, std::move(l));
    }
    q.close();
    for (std::size_t i = 0; i < n; ++i) {
        auto it = porCodigo.find(codigos[i]);
        if (it != porCodigo.end())
            linhas.push_back(std::move(*it));
    }
}
} // namespace

// Appends up to quantos rows, or all that remain when it is negative, and returns how many were
// added. Rows already in the vector are left alone.
int TCursorListaNFe::Buscar(std::vector<TLinhaNFe> &linhas, int quantos)
{
    int n = 0;
    const std::size_t inicio = linhas.size();
    if (porCodigos_) {
        while (!fim_ && (quantos < 0 || n < quantos)) {
            const std::size_t resto = codigos_.size() - proximo_;
            // Blocks hold at most 500 codes, which bounds the IN list. With 1200 codes, a negative
            // quantos reads 500, 500 and 200, while a request for 50 reads 50.
            const std::size_t k = std::min<std::size_t>(quantos < 0 ? 500 : std::size_t(quantos - n), std::min<std::size_t>(resto, 500));
            const std::size_t antes = linhas.size();
            lerPorCodigo(tx_->connection(), tx_.get(), codigos_.data() + proximo_, k, linhas);
            proximo_ += k;
            // Counts the rows that really came, not the codes used: if 2 of 50 notes have
            // vanished, the loop goes round again for 2 more.
            n += int(linhas.size() - antes);
            fim_ = proximo_ >= codigos_.size();
            if (k == 0)
                break;
        }
        if (fim_)
            Fechar();
        return n;
    }
    while (!fim_ && (quantos < 0 || n < quantos)) {
        if (!q_->next()) {
            fim_ = true;
            break;
        }
        linhas.push_back(linhaDe(*q_));
        ++n;
    }
    // The customers of the rows fetched, when the list did not join them.
    QSet<int> faltam;
    // Starts at inicio so that earlier pages aren't looked up again. The set asks for each
    // customer once, however many notes it has on the page.
    for (std::size_t i = inicio; i < linhas.size(); ++i)
        if (linhas[i].Razao.isEmpty() && linhas[i].IdCliente > 0)
            faltam.insert(linhas[i].IdCliente);
    if (!faltam.isEmpty() && tx_) {
        QStringList codigos;
        for (int c : faltam)
            codigos << QString::number(c);   // integers read from the table, never typed text
        // Runs in the cursor's transaction, which is why the closing below has to wait until the
        // names are filled in.
        db::Query p(tx_->connection(), tx_.get());
        p.exec(QStringLiteral("SELECT CODIGO, RAZAO, EMAIL1 FROM PESSOA WHERE CODIGO IN (%1)").arg(codigos.join(QLatin1Char(','))));
        QHash<int, std::pair<QString, QString>> pessoas;
        while (p.next())
            pessoas.insert(int(p.field(0).asInt()), {p.field(1).asString().trimmed(), p.field(2).asString().trimmed()});
        for (std::size_t i = inicio; i < linhas.size(); ++i) {
            const auto it = pessoas.constFind(linhas[i].IdCliente);
            if (it != pessoas.constEnd() && linhas[i].Razao.isEmpty()) {
                linhas[i].Razao = it->first;
                linhas[i].Email = it->second;
            }
        }
    }
    if (fim_ && tx_)
        Fechar();
    return n;
}

// May be called any number of times. The query goes before the transaction it runs in, and fim_ is
// set so that a later Buscar returns 0 without touching either pointer.
void TCursorListaNFe::Fechar()
{
    if (q_)
        q_->close();
    q_.reset();
    if (tx_) {
        try {
            // Errors are swallowed because the destructor also comes through here, and an
            // exception leaving it would end the program; the transaction only read, so nothing is
            // lost.
            tx_->commit();
        } catch (...) {
        }
    }
    tx_.reset();
    fim_ = true;
}

// Reads by position what MontarConsultaContagem selects: 0 to 6 the situations, 7 the quantity, 8
// the sum. The sum is null when no note matches, and then the total stays at zero.
TContagemListaNFe ContarListaNFe(db::Connection &c, const TFiltroListaNFe &f)
{
    TContagemListaNFe r;
    r.Total = db::Decimal(0, 2);
    const TConsultaListaNFe m = MontarConsultaContagem(f);
    db::Query q(c, &c.reading());
    q.exec(m.Sql, m.Parametros);
    if (q.next()) {
        for (int i = 0; i < 7; ++i)
            r.Situacoes[size_t(i)] = int(q.field(i).asInt());
        r.Quantidade = int(q.field(7).asInt());
        if (!q.field(8).isNull())
            r.Total = q.field(8).asDecimal();
    }
    q.close();
    return r;
}

void TotalizarListaNFe(db::Connection &c, const TFiltroListaNFe &f, int &quantidade, db::Decimal &total)
{
    const TConsultaListaNFe m = MontarConsultaTotal(f);
    db::Query q(c, &c.reading());
    q.exec(m.Sql, m.Parametros);
    // Both outputs are reset first, so the caller never keeps the figures of an earlier filter.
    quantidade = 0;
    total = db::Decimal(0, 2);
    if (q.next()) {
        quantidade = int(q.field(0).asInt());
        total = dec(q.field(1));
    }
    q.close();
}

std::array<int, 7> ContarSituacoesNFe(db::Connection &c, const TFiltroListaNFe &f)
{
    std::array<int, 7> r{};
    const TConsultaListaNFe m = MontarConsultaContadores(f);
    db::Query q(c, &c.reading());
    q.exec(m.Sql, m.Parametros);
    if (q.next())
        for (int i = 0; i < 7; ++i)
            r[i] = int(q.field(i).asInt());
    q.close();
    return r;
}

// Reads one note in the list's own shape, so a row can be refreshed without running the list
// again. The filter isn't applied, and linha is left untouched when the code isn't found.
bool LerLinhaNFe(db::Connection &c, int codigo, TLinhaNFe &linha)
{
    db::Query q(c);
    q.exec(QStringLiteral("SELECT ") + QString::fromLatin1(kColunasLista) +
               QStringLiteral(" FROM NFE_MASTER NFE LEFT JOIN PESSOA PES ON PES.CODIGO = NFE.ID_CLIENTE WHERE NFE.CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    const bool achou = q.next();
    if (achou)
        linha = linhaDe(q);
    q.close();
    return achou;
}

QString XmlDaNFe(db::Connection &c, int codigo)
{
    return c.scalar(QStringLiteral("SELECT XML FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString();
}

// The left joins keep an item whose product or grade row is missing; it then appears with an empty
// description.
std::vector<TItemListaNFe> ItensDaNFe(db::Connection &c, int nota)
{
    std::vector<TItemListaNFe> r;
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT D.ITEM, D.COD_BARRA, P.DESCRICAO, TRIM(COALESCE(G.TAMANHO, '')) || ' ' || TRIM(COALESCE(G.COR, '')), "
                          "G.CODIGO, P.MEDIDAS, D.UNIDADE, D.QTD, D.PRECO, D.TOTAL, D.NPEDIDO "
                          "FROM NFE_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                          "LEFT JOIN PRODUTO_GRADE G ON G.CODIGO = D.FK_GRADE WHERE D.FKNFE = :N ORDER BY D.ITEM"),
           {{QStringLiteral("N"), nota}});
    while (q.next()) {
        TItemListaNFe i;
        i.Item = int(q.field(0).asInt());
        i.CodBarra = q.field(1).asString().trimmed();
        i.Descricao = q.field(2).asString().trimmed();
        // The test is on the grade's code because the joined size and colour text is never null.
        // Product "CAMISA" with size "M" and colour "AZUL" becomes "CAMISA - M AZUL"; without a
        // grade the product's measures are used, if there are any.
        if (!q.field(4).isNull())
            i.Descricao += QStringLiteral(" - ") + q.field(3).asString().trimmed();
        else if (!q.field(5).asString().trimmed().isEmpty())
            i.Descricao += QStringLiteral(" - ") + q.field(5).asString().trimmed();
        i.Unidade = q.field(6).asString().trimmed();
        i.Quantidade = dec(q.field(7));
        i.Preco = dec(q.field(8));
        i.Total = dec(q.field(9));
        i.NPedido = q.field(10).asString().trimmed();
        r.push_back(std::move(i));
    }
    return r;
}

// Reads the company's defaults, opens a new note, fills its header and posts it, returning the
// code. A refusal by the note's rules is raised as an exception before the final commit.
int CriarNotaAberta(TDados &d)
{
    db::Connection &c = d.Conexao;
    QString obsFisco;
    {
        db::Query e(c);
        e.exec(QStringLiteral("SELECT OBSFISCO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}});
        if (e.next())
            obsFisco = e.field(0).asString();
    }
    const QVariant transportador = c.scalar(QStringLiteral("SELECT TRANSPORTADOR_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                            {{QStringLiteral("E"), d.idEmpresa}});
    // Ends the reading of the defaults, so the note is created in a transaction begun afterwards.
    c.commit();
    // The note's own rules give the code, the series and the number when it is posted.
    TNotaNFe nota(d);
    if (!nota.NovaNota())
        throw std::runtime_error("A NF-e nova não pôde ser criada.");
    db::DataSet &v = *nota.qryVenda;
    const QDate hoje = QDate::currentDate();
    v.definir(QStringLiteral("SITUACAO"), QStringLiteral("1"));
    v.definir(QStringLiteral("DATA_EMISSAO"), hoje);
    v.definir(QStringLiteral("DATA_SAIDA"), hoje);
    v.definir(QStringLiteral("FINALIDADE"), QStringLiteral("0"));
    v.definir(QStringLiteral("TIPO_FRETE"), QStringLiteral("5"));
    v.definir(QStringLiteral("MOVIMENTO"), QStringLiteral("S"));
    // Species and brand of the volumes stay empty until typed: nothing stands in for them.
    if (!obsFisco.isEmpty())
        v.definir(QStringLiteral("OBSFISCO"), obsFisco);
    // Set only when the company has a default carrier, so the field otherwise stays as NovaNota
    // left it.
    if (!transportador.isNull())
        v.definir(QStringLiteral("ID_TRANSPORTADOR"), transportador);
    v.definir(QStringLiteral("QVOL"), 1);
    v.definir(QStringLiteral("CONSUMIDOR_FINAL"), QStringLiteral("N"));
    v.definir(QStringLiteral("MODELO"), QStringLiteral("55"));
    v.definir(QStringLiteral("CFOP"), 5102);
    v.definir(QStringLiteral("FK_USUARIO"), d.idUsuario);
    for (const char *zero : {"TPPAG", "INDPAG", "TPINTEGRA", "TPBANDEIRA"})
        v.definir(QString::fromLatin1(zero), 0);
    // The amounts start as zero with two decimals instead of null; the integer codes above get a
    // plain 0.
    for (const char *zero : {"SUBTOTAL", "TOTAL", "FRETE", "OUTROS", "SEGURO", "DESCONTO", "BASEICMS", "BASE_ST", "BASEICMSPIS",
                             "BASEICMSCOF", "TOTAL_IPI", "TOTALICMS", "TOTAL_ST", "TOTALICMSPIS", "TOTALICMSCOFINS", "PESOB", "PESOL"})
        v.definir(QString::fromLatin1(zero), QVariant::fromValue(db::Decimal(0, 2)));
    if (!nota.GravarNota())
        throw std::runtime_error("A NF-e nova não pôde ser gravada.");
    // The code is read after GravarNota because posting is what assigns it.
    const int codigo = int(v.inteiro(QStringLiteral("CODIGO")));
    c.commit();
    return codigo;
}

// The first entry carries code 0, which condicoesDoFiltro takes as no customer condition. COALESCE
// is needed because joining a null to text gives null in SQL, and a customer without a CNPJ would
// lose the whole line.
std::vector<std::pair<int, QString>> ClientesDoFiltro(db::Connection &c)
{
    std::vector<std::pair<int, QString>> r{{0, QStringLiteral("<todas os clientes")}};
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT CODIGO, TRIM(COALESCE(RAZAO, '')) || ' | ' || TRIM(COALESCE(CNPJ, '')) AS T FROM PESSOA "
                          "WHERE CLI = 'S' ORDER BY 2"));
    while (q.next())
        r.emplace_back(int(q.field(0).asInt()), q.field(1).asString());
    return r;
}

} // namespace nfe
