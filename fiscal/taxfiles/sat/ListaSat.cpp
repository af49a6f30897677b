/*
 * Lists the SAT coupons of a company, period and state, and exports a month of them. PartesSat
 * builds the conditions and the order shared by the full list, the pages chosen by the engine and
 * the totals, so they agree on the rows. TPaginasSat instead keeps the set's sort keys in memory
 * between calls, and hands to CarregarPaginaSat the orders it need not or cannot sort. For the
 * export, the coupons are checked, written as XML files, zipped and mailed with a PDF list; the
 * zip needs the written files, and the e-mail needs the zip.
 */
#include "fiscal/taxfiles/sat/ListaSat.h"

#include "core/data/FiltroLista.h"
#include "fiscal/nfce/FechamentoNFCe.h"
#include "platform/db/ListasDeCodigos.h"
#include "platform/reports/Relatorio.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace satlista {

using db::Decimal;

// The array is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::array<TAbaSat, 4> &AbasSat()
{
    static const std::array<TAbaSat, 4> abas{{{QLatin1Char('T'), QStringLiteral("Transmitidos")},
                                              {QLatin1Char('G'), QStringLiteral("Gravados")},
                                              {QLatin1Char('O'), QStringLiteral("Contingência")},
                                              {QLatin1Char('C'), QStringLiteral("Cancelados")}}};
    return abas;
}

QString RotuloDaSituacao(const QString &situacao)
{
    const QString s = situacao.trimmed();
    if (s == QLatin1String("T")) return QStringLiteral("TRANSMITIDO");
    if (s == QLatin1String("C")) return QStringLiteral("CANCELADO");
    if (s == QLatin1String("G")) return QStringLiteral("GRAVADO");
    if (s == QLatin1String("O")) return QStringLiteral("CONTINGÊNCIA");
    // An unknown or blank state gets a null string, not an error, so the caller shows an empty
    // label.
    return QString();
}

// A title's position is the column index used by TFiltroSat::Idx. The tables colunas and ordens in
// PartesSat follow the same order: index 6 is Caixa here and CO.DESCRICAO in both. Moving one
// title means moving its entries there too.
const std::array<QString, 10> &TitulosColunasSat()
{
    static const std::array<QString, 10> t{QStringLiteral("Série"),  QStringLiteral("Número"), QStringLiteral("Dt.Emissão"),
                                           QStringLiteral("Chave"),  QStringLiteral("Protocolo"), QStringLiteral("CPF"),
                                           QStringLiteral("Caixa"),  QStringLiteral("Usuário"), QStringLiteral("Vendedor"),
                                           QStringLiteral("Total")};
    return t;
}

namespace {

// The list's statement in its parts: the conditions (with their values) and the order, and the
// rows they list with every join, or with only the join the search and the order need.
struct TPartesSat {
    QString Condicoes, Ordem;
    QVariantHash Parametros;
    QString Corpo, CorpoEnxuto;
};

// LerLinha reads these columns by position, from 0 for CODIGO to 16 for LOGIN, so a column added
// or moved here must be moved there as well. A statement that uses this list has to join PES, CO,
// VE and USU under those aliases.
const char *kColunasSat =
    "SELECT VM.CODIGO, VM.NUMERO, VM.FK_VENDA, VM.FK_CAIXA, VM.SERIE, VM.SAT_NUMERO_CFE, VM.SAT_NUMERO_SERIE, VM.CHAVE, "
    "VM.PROTOCOLO, VM.CPF_NOTA, VM.SITUACAO, VM.DATA_EMISSAO, VM.TOTAL, PES.RAZAO, CO.DESCRICAO AS CAIXA, "
    "VE.NOME AS VENDEDOR, USU.LOGIN";

// A left join, like the two below: a coupon whose account, seller or user is missing stays in the
// list with a null name. This is also why leaving a join out does not change the number of rows.
const char *kJuntaCaixa = " LEFT JOIN CONTAS CO ON CO.CODIGO = VM.FK_CAIXA";
const char *kJuntaVendedor = " LEFT JOIN VENDEDORES VE ON VE.CODIGO = VM.FK_VENDEDOR";
const char *kJuntaUsuario = " LEFT JOIN USUARIOS USU ON USU.CODIGO = VM.FK_USUARIO";

// Turns a filter into SQL text and named values without running anything. Typed text goes in only
// as a bound value; the column names and orders come from the fixed tables below, chosen by index.
TPartesSat PartesSat(const TFiltroSat &f)
{
    TPartesSat c;
    // VM.CODIGO + 0: the positive codes without a walk of the whole primary key's index.
    c.Condicoes = QStringLiteral(
        " WHERE VM.CODIGO + 0 > 0 AND VM.FKEMPRESA = :EMPRESA AND VM.DATA_EMISSAO >= :DE AND VM.DATA_EMISSAO <= :ATE");
    c.Parametros = {{QStringLiteral("EMPRESA"), f.Empresa}, {QStringLiteral("DE"), f.De}, {QStringLiteral("ATE"), f.Ate},
                    {QStringLiteral("SITUACAO"), QString(f.Situacao)}};
    const QString texto = f.Pesquisa.trimmed();
    if (!texto.isEmpty()) {
        // The two null entries are the date, which has no text search, and the total, which is
        // compared as a number. A search typed while the list is on the date column therefore adds
        // no condition.
        static const char *colunas[] = {"VM.SERIE", "CAST(VM.SAT_NUMERO_CFE AS VARCHAR(20))", nullptr, "VM.CHAVE", "VM.PROTOCOLO",
                                        "VM.CPF_NOTA", "CO.DESCRICAO", "USU.LOGIN", "VE.NOME", nullptr};
        if (f.Idx == csTotal) {
            const QString valor = ValorDecimalDoFiltro(texto);
            if (!valor.isEmpty()) {
                // The total is searched as a minimum and not as a prefix: 100 lists the coupons of
                // 100 and above. When ValorDecimalDoFiltro returns nothing, the condition is left
                // out and the search has no effect.
                c.Condicoes += QStringLiteral(" AND VM.TOTAL >= :VALOR");
                c.Parametros.insert(QStringLiteral("VALOR"), QVariant::fromValue(Decimal::fromString(valor)));
            }
        } else if (f.Idx >= 0 && f.Idx < 10 && colunas[f.Idx]) {
            c.Condicoes += QStringLiteral(" AND %1 STARTING WITH :TEXTO").arg(QLatin1String(colunas[f.Idx]));
            c.Parametros.insert(QStringLiteral("TEXTO"), texto);
        }
    }
    c.Condicoes += QStringLiteral(" AND VM.SITUACAO = :SITUACAO");
    c.Corpo = QStringLiteral(" FROM NFCE_MASTER VM LEFT JOIN PESSOA PES ON PES.CODIGO = VM.ID_CLIENTE") + QLatin1String(kJuntaCaixa) +
              QLatin1String(kJuntaVendedor) + QLatin1String(kJuntaUsuario) + c.Condicoes;
    // The search and the order are by the same column: its join, when it is another table's.
    const char *junta = f.Idx == csCaixa ? kJuntaCaixa : f.Idx == csUsuario ? kJuntaUsuario : f.Idx == csVendedor ? kJuntaVendedor : "";
    c.CorpoEnxuto = QStringLiteral(" FROM NFCE_MASTER VM") + QLatin1String(junta) + c.Condicoes;
    static const char *ordens[] = {" ORDER BY VM.SERIE, VM.SAT_NUMERO_CFE", " ORDER BY VM.SERIE, VM.SAT_NUMERO_CFE",
                                   " ORDER BY VM.DATA_EMISSAO", " ORDER BY VM.CHAVE", " ORDER BY VM.PROTOCOLO",
                                   " ORDER BY VM.CPF_NOTA", " ORDER BY CO.DESCRICAO", " ORDER BY VM.SERIE, USU.LOGIN",
                                   " ORDER BY VM.SERIE, VE.NOME", " ORDER BY VM.SERIE, VM.TOTAL"};
    // An index outside 0 to 9 falls back to the order by series and number.
    const int idx = f.Idx >= 0 && f.Idx < 10 ? f.Idx : 0;
    const QString ordem = f.Ordem.trimmed().compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0 ? QStringLiteral(" DESC")
                                                                                                      : QStringLiteral(" ASC");
    // Each column of a two-column order takes the direction.
    QString o = QString::fromLatin1(ordens[idx]);
    // With DESC, " ORDER BY VM.SERIE, USU.LOGIN" first becomes " ORDER BY VM.SERIE DESC,
    // USU.LOGIN"; the next statement adds the direction of the last column.
    o.replace(QLatin1String(", "), ordem + QStringLiteral(", "));
    // The code is the last key so that no two rows tie. Without it, rows with equal names could
    // change places between two queries, and a page could repeat or miss a coupon.
    c.Ordem = o + ordem + QStringLiteral(", VM.CODIGO") + ordem;
    return c;
}

TLinhaSat LerLinha(const db::Query &q)
{
    TLinhaSat r;
    r.Codigo = int(q.field(0).asInt());
    r.Numero = int(q.field(1).asInt());
    r.FkVenda = int(q.field(2).asInt());
    r.FkCaixa = int(q.field(3).asInt());
    r.Serie = q.field(4).asString().trimmed();
    r.NumeroCFe = q.field(5).asString().trimmed();
    r.SerieSat = q.field(6).asString().trimmed();
    r.Chave = q.field(7).asString().trimmed();
    r.Protocolo = q.field(8).asString().trimmed();
    r.CpfNota = q.field(9).asString().trimmed();
    r.Situacao = q.field(10).asString().trimmed();
    r.DataEmissao = q.field(11).asDate();
    r.Total = q.field(12).asDecimal();
    r.Razao = q.field(13).asString().trimmed();
    r.Caixa = q.field(14).asString().trimmed();
    r.Vendedor = q.field(15).asString().trimmed();
    r.Login = q.field(16).asString().trimmed();
    return r;
}

// Runs a statement that selects kColunasSat and reads its rows in order. The sum is only added to,
// so the caller must give soma its starting value; a null pointer skips it.
std::vector<TLinhaSat> LerLinhas(db::Connection &c, const QString &sql, const QVariantHash &parametros, Decimal *soma)
{
    db::Connection::ReadingScope leitura(c);
    db::Query q(c);
    q.exec(sql, parametros);
    std::vector<TLinhaSat> linhas;
    while (q.next()) {
        linhas.push_back(LerLinha(q));
        if (soma)
            *soma += linhas.back().Total;
    }
    return linhas;
}

} // namespace

TConsultaSat MontarConsultaSat(const TFiltroSat &f)
{
    const TPartesSat p = PartesSat(f);
    return {QString::fromLatin1(kColunasSat) + p.Corpo + p.Ordem, p.Parametros};
}

TListaSat CarregarListaSat(db::Connection &c, const TFiltroSat &f)
{
    const TConsultaSat consulta = MontarConsultaSat(f);
    TListaSat l;
    // Starts at zero because LerLinhas only adds, so an empty list totals zero.
    l.TTotal = Decimal(0, 2);
    l.Linhas = LerLinhas(c, consulta.Sql, consulta.Parametros, &l.TTotal);
    return l;
}

namespace {

// The position of each row of the cashier accounts, the users or the sellers (by the list's
// column) in the order of their names, equal names alike: the few rows of that table ordered by
// the engine, as code and position. False when the column is none of those or the table has
// too many named rows for it.
bool PosicoesDosNomes(db::Connection &c, int idx, std::vector<std::pair<int, int>> &posicoes)
{
    constexpr int kMaximo = 64;
    const char *tabela = nullptr, *nome = nullptr;
    switch (idx) {
    case csCaixa: tabela = "CONTAS"; nome = "DESCRICAO"; break;
    case csUsuario: tabela = "USUARIOS"; nome = "LOGIN"; break;
    case csVendedor: tabela = "VENDEDORES"; nome = "NOME"; break;
    default: return false;
    }
    db::Query q(c);
    // Asks for one row more than the limit: 64 named rows pass, and a 65th shows that the table is
    // too large without reading the rest of it.
    q.exec(QStringLiteral("SELECT FIRST %1 CODIGO, %2 FROM %3 WHERE %2 IS NOT NULL ORDER BY %2")
               .arg(kMaximo + 1)
               .arg(QLatin1String(nome), QLatin1String(tabela)));
    posicoes.clear();
    QString anterior;
    int posicao = 0;
    while (q.next()) {
        // The vector is left partly filled here, so a caller must not use it after false.
        if (int(posicoes.size()) >= kMaximo)
            return false;
        QString n = q.field(1).asString();
        // Trailing blanks do not count when the engine compares names, so "ANA" and "ANA  " must
        // share one position.
        while (n.endsWith(QLatin1Char(' ')))
            n.chop(1);
        // The names ANA, ANA, BIA get positions 1, 1, 2. The test for 0 lets a first name that is
        // empty start at 1 as well, although it equals the initial value of anterior.
        if (posicao == 0 || n != anterior)
            ++posicao;
        anterior = n;
        posicoes.emplace_back(int(q.field(0).asInt()), posicao);
    }
    return true;
}

// The list ordered by the cashier account's, the user's or the seller's name without a search on
// it: each row's code of that table in place of the name, by the names' order among that table's
// few rows (equal names alike, a code without a name or a row as a null name), so choosing a
// page reads no other table. Empty when the order is by another column, a search needs the join
// or the table has too many rows for it (the join then orders).
QString OrdemPorPosicaoDoNome(db::Connection &c, const TFiltroSat &f, const QString &ordemPorNome)
{
    const char *chave = nullptr, *coluna = nullptr;
    switch (f.Idx) {
    case csCaixa: chave = "VM.FK_CAIXA"; coluna = "CO.DESCRICAO"; break;
    case csUsuario: chave = "VM.FK_USUARIO"; coluna = "USU.LOGIN"; break;
    case csVendedor: chave = "VM.FK_VENDEDOR"; coluna = "VE.NOME"; break;
    default: return QString();
    }
    std::vector<std::pair<int, int>> posicoes;
    // The search is tested first, so no names are read when the join is needed anyway: a condition
    // on CO.DESCRICAO cannot work without its table.
    if (!f.Pesquisa.trimmed().isEmpty() || !PosicoesDosNomes(c, f.Idx, posicoes))
        return QString();
    QStringList ramos;
    // Code 7 in position 1 and code 3 in position 2 give DECODE(VM.FK_CAIXA, 7, 1, 3, 2). DECODE
    // has no default here, so a code outside the pairs yields null and sorts with the null names.
    for (const auto &[codigo, posicao] : posicoes)
        ramos << QString::number(codigo) << QString::number(posicao);
    // No named row: every row's name is null.
    const QString termo = ramos.isEmpty() ? QStringLiteral("CAST(NULL AS INTEGER)")
                                          : QStringLiteral("DECODE(%1, %2)").arg(QLatin1String(chave), ramos.join(QStringLiteral(", ")));
    QString ordem = ordemPorNome;
    // Only the name is replaced. The directions, the series and the closing code stay as PartesSat
    // wrote them, so the page is cut at the same rows as by name.
    ordem.replace(QLatin1String(coluna), termo);
    return ordem;
}

// Whether the page in this order is the series and number index's own walk (the default order,
// ascending), which reads only the page's rows from the engine.
bool OrdemDoIndice(const TFiltroSat &f, const QString &ordem) { return (f.Idx == csSerie || f.Idx == csNumero) && !ordem.contains(QLatin1String(" DESC")); }

} // namespace

// Reads one page straight from the engine in two steps: an inner select picks the codes of the
// page, and the outer one joins the names for those rows only. TPaginasSat::Pagina also falls back
// to it.
std::vector<TLinhaSat> CarregarPaginaSat(db::Connection &c, const TFiltroSat &f, int primeira, int quantas)
{
    if (quantas <= 0 || primeira < 0)
        return {};
    const TPartesSat p = PartesSat(f);
    QVariantHash parametros = p.Parametros;
    // ROWS counts from 1 and includes both ends: primeira 50 with quantas 25 reads rows 51 to 75.
    parametros.insert(QStringLiteral("PRIMEIRA"), primeira + 1);
    parametros.insert(QStringLiteral("ULTIMA"), primeira + quantas);
    db::Connection::ReadingScope leitura(c);
    // The page's codes are chosen over the narrow rows, then only those rows are joined.
    QString corpo = p.CorpoEnxuto, ordemDaPagina = p.Ordem;
    if (const QString porPosicao = OrdemPorPosicaoDoNome(c, f, p.Ordem); !porPosicao.isEmpty()) {
        // The join can go, because the order now uses only columns of VM, and an order by position
        // is given only without a search, so the conditions do not name the other table either.
        corpo = QStringLiteral(" FROM NFCE_MASTER VM") + p.Condicoes;
        ordemDaPagina = porPosicao;
    } else if (OrdemDoIndice(f, p.Ordem)) {
        // The default order, ascending: the series and number index is walked in its order and
        // the period's index only says which rows count, so a page reads its own rows and not
        // every row of the period before the sort.
        corpo += QStringLiteral(" PLAN (VM ORDER IDX_NFCE_MASTER_SAT_SERIE INDEX (IDX_NFCE_MASTER_LISTA))");
    }
    // The outer select repeats the order because a join does not promise to keep that of the inner
    // select. It can sort by the names themselves, since all the joins are present here.
    return LerLinhas(c,
                     QString::fromLatin1(kColunasSat) + QStringLiteral(" FROM (SELECT VM.CODIGO AS K") + corpo + ordemDaPagina +
                         QStringLiteral(" ROWS :PRIMEIRA TO :ULTIMA) P JOIN NFCE_MASTER VM ON VM.CODIGO = P.K "
                                        "LEFT JOIN PESSOA PES ON PES.CODIGO = VM.ID_CLIENTE") +
                         QLatin1String(kJuntaCaixa) + QLatin1String(kJuntaVendedor) + QLatin1String(kJuntaUsuario) + p.Ordem,
                     parametros, nullptr);
}

// ---- Pages sorted in memory.

namespace {

// Text in the engine's order for the database's character set (by bytes, the shorter padded
// with blanks).
int CompararTexto(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    // memcmp compares bytes as unsigned values, so accented bytes sort after ASCII. An empty text
    // skips the call and is decided by the padding rule below.
    if (const int r = n ? std::memcmp(a.constData(), b.constData(), size_t(n)) : 0)
        return r < 0 ? -1 : 1;
    // The rest of the longer text is compared with blanks: "AB" equals "AB  " and comes before
    // "ABC", but comes after "AB" followed by a tab, since a tab is below a blank.
    const QByteArray &longo = a.size() > b.size() ? a : b;
    const int sinal = a.size() > b.size() ? 1 : -1;
    for (qsizetype i = n; i < longo.size(); ++i) {
        const auto ch = static_cast<unsigned char>(longo[i]);
        if (ch != ' ')
            return ch < ' ' ? -sinal : sinal;
    }
    return 0;
}

// Nulls first, as the engine puts them in an ascending order.
template <typename T, typename F> int CompararNulo(const std::optional<T> &a, const std::optional<T> &b, F comparar)
{
    // Two nulls are equal, which lets the next key decide; a null against a value comes first.
    if (!a || !b)
        return a ? 1 : b ? -1 : 0;
    return comparar(*a, *b);
}

int CompararInteiro(qint64 a, qint64 b) { return a < b ? -1 : a > b ? 1 : 0; }

// Keeps the stored bytes untrimmed and a null apart from an empty text, because the comparison
// treats these two differently.
std::optional<QByteArray> TextoOuNulo(const db::Field &f)
{
    return f.isNull() ? std::nullopt : std::optional<QByteArray>(f.asBytes());
}

template <typename T> std::optional<T> InteiroOuNulo(const db::Field &f)
{
    return f.isNull() ? std::nullopt : std::optional<T>(T(f.asInt()));
}

} // namespace

// Clears the two keys together with the data. A real key contains separators and so never equals
// the empty string, which makes the next call to Pagina that uses the memory read and sort again.
void TPaginasSat::Esquecer()
{
    conjunto_.clear();
    ordenado_.clear();
    chaves_.clear();
    ordem_.clear();
}

// Loads the sort and search keys of each coupon of the set, without the search, and not the fields
// shown in the list. The joined names stay out too: only their codes are kept, and Ordenar finds
// their positions.
void TPaginasSat::LerConjunto(db::Connection &c, const TFiltroSat &semPesquisa, const QString &conjunto)
{
    Esquecer();
    const TPartesSat p = PartesSat(semPesquisa);
    db::Query q(c);
    q.exec(QStringLiteral("SELECT VM.CODIGO, VM.SERIE, VM.SAT_NUMERO_CFE, VM.DATA_EMISSAO, VM.CHAVE, VM.PROTOCOLO, VM.CPF_NOTA, "
                          "VM.FK_CAIXA, VM.FK_USUARIO, VM.FK_VENDEDOR, VM.TOTAL FROM NFCE_MASTER VM") +
               p.Condicoes,
           p.Parametros);
    while (q.next()) {
        TChave k;
        k.Codigo = int(q.field(0).asInt());
        k.Serie = TextoOuNulo(q.field(1));
        k.Numero = InteiroOuNulo<qint64>(q.field(2));
        if (!q.field(3).isNull())
            k.Emissao = q.field(3).asDate().toJulianDay();
        k.Chave = TextoOuNulo(q.field(4));
        k.Protocolo = TextoOuNulo(q.field(5));
        k.Cpf = TextoOuNulo(q.field(6));
        k.Caixa = InteiroOuNulo<int>(q.field(7));
        k.Usuario = InteiroOuNulo<int>(q.field(8));
        k.Vendedor = InteiroOuNulo<int>(q.field(9));
        if (!q.field(10).isNull())
            k.Total = q.field(10).asDecimal();
        chaves_.push_back(std::move(k));
    }
    // Set only after the last row has been read. If the query throws halfway, the key stays empty
    // from Esquecer and the incomplete set is not taken for a valid one.
    conjunto_ = conjunto;
}

// The set's rows that the search keeps, in the filter's order; false when this order or search
// needs the engine (a search on another table's name, an order by a name of too many rows).
bool TPaginasSat::Ordenar(db::Connection &c, const TFiltroSat &f)
{
    const QString texto = f.Pesquisa.trimmed();
    const int idx = f.Idx >= 0 && f.Idx < 10 ? f.Idx : 0;
    const bool desc = f.Ordem.trimmed().compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
    // Column 3, descending, with the search 35 gives "3|1|35". The typed text is filled in last,
    // so a "%1" inside it is not replaced. Turning pages keeps this key, and the sort is then
    // reused.
    const QString ordenado = QStringLiteral("%1|%2|%3").arg(idx).arg(desc).arg(texto);
    if (ordenado == ordenado_)
        return true;

    // The search, as the statement's condition would keep the rows.
    std::function<bool(const TChave &)> mantem;
    if (!texto.isEmpty()) {
        const QByteArray prefixo = texto.toUtf8();
        // The prefix is captured by value because mantem outlives this block and would otherwise
        // hold a dangling reference. A null never matches, as in SQL.
        auto comeca = [prefixo](const std::optional<QByteArray> &v) { return v && v->startsWith(prefixo); };
        switch (idx) {
        case csSerie: mantem = [comeca](const TChave &k) { return comeca(k.Serie); }; break;
        case csNumero:
            // The number is compared as decimal text, like the CAST in the statement: 12 keeps 12,
            // 120 and 1234.
            mantem = [prefixo](const TChave &k) { return k.Numero && QByteArray::number(*k.Numero).startsWith(prefixo); };
            break;
        case csChave: mantem = [comeca](const TChave &k) { return comeca(k.Chave); }; break;
        case csProtocolo: mantem = [comeca](const TChave &k) { return comeca(k.Protocolo); }; break;
        case csCpf: mantem = [comeca](const TChave &k) { return comeca(k.Cpf); }; break;
        case csCaixa:
        case csUsuario:
        // Only the codes are in memory, not the names, so the engine must search. Leaving here
        // keeps ordem_ and ordenado_ from the last finished sort, and the two still match.
        case csVendedor: return false;
        case csTotal:
            // Without a usable value mantem stays empty and keeps all the rows, just as PartesSat
            // then adds no condition.
            if (const QString valor = ValorDecimalDoFiltro(texto); !valor.isEmpty()) {
                const Decimal minimo = Decimal::fromString(valor);
                mantem = [minimo](const TChave &k) { return k.Total && *k.Total >= minimo; };
            }
            break;
        default: break;
        }
    }

    // The names' positions for an order by the cashier, the user or the seller.
    std::unordered_map<int, int> posicoes;
    if (idx == csCaixa || idx == csUsuario || idx == csVendedor) {
        std::vector<std::pair<int, int>> lidas;
        // Too many names to rank. Nothing has been changed yet, and Pagina then asks the engine
        // for the page.
        if (!PosicoesDosNomes(c, idx, lidas))
            return false;
        posicoes.insert(lidas.begin(), lidas.end());
    }
    auto posicao = [&posicoes](const std::optional<int> &codigo) -> std::optional<int> {
        if (!codigo)
            return std::nullopt;
        const auto it = posicoes.find(*codigo);
        // A code without a named row counts as null and sorts with the coupons that have no code,
        // as the DECODE without a default does in SQL.
        return it == posicoes.end() ? std::nullopt : std::optional<int>(it->second);
    };
    auto inteiro = [](int a, int b) { return CompararInteiro(a, b); };
    auto texto2 = [](const QByteArray &a, const QByteArray &b) { return CompararTexto(a, b); };
    // The list's order ascending: its column(s), then the code.
    auto comparar = [&](const TChave &a, const TChave &b) -> int {
        int r = 0;
        switch (idx) {
        case csEmissao: r = CompararNulo(a.Emissao, b.Emissao, CompararInteiro); break;
        case csChave: r = CompararNulo(a.Chave, b.Chave, texto2); break;
        case csProtocolo: r = CompararNulo(a.Protocolo, b.Protocolo, texto2); break;
        case csCpf: r = CompararNulo(a.Cpf, b.Cpf, texto2); break;
        case csCaixa: r = CompararNulo(posicao(a.Caixa), posicao(b.Caixa), inteiro); break;
        default:
            // The series comes first for the remaining columns, and the second key is read only
            // when the series are equal. Series and number themselves reach the inner default.
            r = CompararNulo(a.Serie, b.Serie, texto2);
            if (r)
                break;
            switch (idx) {
            case csUsuario: r = CompararNulo(posicao(a.Usuario), posicao(b.Usuario), inteiro); break;
            case csVendedor: r = CompararNulo(posicao(a.Vendedor), posicao(b.Vendedor), inteiro); break;
            case csTotal: r = CompararNulo(a.Total, b.Total, [](const Decimal &x, const Decimal &y) { return x < y ? -1 : y < x ? 1 : 0; }); break;
            default: r = CompararNulo(a.Numero, b.Numero, CompararInteiro); break;
            }
        }
        // std::sort does not keep the order of equal elements, so the code settles ties and gives
        // the same result each time.
        return r ? r : CompararInteiro(a.Codigo, b.Codigo);
    };

    // ordem_ holds indexes into chaves_, not coupon codes, so it is valid only for the set now
    // loaded. LerConjunto clears both together.
    ordem_.clear();
    for (int i = 0; i < int(chaves_.size()); ++i)
        if (!mantem || mantem(chaves_[size_t(i)]))
            ordem_.push_back(i);
    // A descending order is the ascending one reversed, nulls last.
    std::sort(ordem_.begin(), ordem_.end(), [&](int a, int b) {
        const int r = comparar(chaves_[size_t(a)], chaves_[size_t(b)]);
        // Both branches are strict. Negating r < 0 for the descending case would answer true for
        // equal elements, which std::sort does not allow.
        return desc ? r > 0 : r < 0;
    });
    ordenado_ = ordenado;
    return true;
}

// Answers a page from the keys in memory: load the set if it changed, sort it if the order or
// search changed, cut out the codes, then read the rows of those codes. Scrolling within one order
// costs only the last step.
std::vector<TLinhaSat> TPaginasSat::Pagina(db::Connection &c, const TFiltroSat &f, int primeira, int quantas)
{
    if (quantas <= 0 || primeira < 0)
        return {};
    // The engine walks an index for this order, so such a page is read directly and the set need
    // not be loaded for it.
    if (OrdemDoIndice(f, PartesSat(f).Ordem))
        return CarregarPaginaSat(c, f, primeira, quantas);
    db::Connection::ReadingScope leitura(c);
    // The search and the column are neutralised so that the key depends only on company, period
    // and state. Changing the order or the search then sorts the loaded keys again without another
    // read of the set.
    TFiltroSat semPesquisa = f;
    semPesquisa.Pesquisa.clear();
    semPesquisa.Idx = csSerie;
    const QString conjunto = ChaveDoConjunto(semPesquisa);
    // The keys stay as they were read until the set changes or Esquecer is called, so a coupon
    // altered meanwhile keeps its old place. The fields shown are read anew for each page.
    if (conjunto != conjunto_)
        LerConjunto(c, semPesquisa, conjunto);
    if (!Ordenar(c, f))
        return CarregarPaginaSat(c, f, primeira, quantas);
    if (primeira >= int(ordem_.size()))
        return {};
    // With 130 rows, primeira 100 and quantas 50, this gives 130, and the page has 30 coupons.
    const int ultima = std::min(int(ordem_.size()), primeira + quantas);
    QList<int> codigos;
    for (int i = primeira; i < ultima; ++i)
        codigos << chaves_[size_t(ordem_[size_t(i)])].Codigo;
    const QStringList listas = db::ListasDeCodigos(codigos);
    // An IN list returns rows in no promised order, and the codes may be spread over more than one
    // statement, so the rows are gathered by code and put in order below.
    std::unordered_map<int, TLinhaSat> lidas;
    for (const QString &lista : listas)
        for (TLinhaSat &l : LerLinhas(c,
                                      QString::fromLatin1(kColunasSat) +
                                          QStringLiteral(" FROM NFCE_MASTER VM LEFT JOIN PESSOA PES ON PES.CODIGO = VM.ID_CLIENTE") +
                                          QLatin1String(kJuntaCaixa) + QLatin1String(kJuntaVendedor) + QLatin1String(kJuntaUsuario) +
                                          QStringLiteral(" WHERE VM.CODIGO IN (") + lista + QLatin1Char(')'),
                                      {}, nullptr))
            lidas.emplace(l.Codigo, std::move(l));
    std::vector<TLinhaSat> pagina;
    pagina.reserve(size_t(codigos.size()));
    // Follows the sorted codes. One whose row is gone from the table is passed over, so a page can
    // be shorter than asked for.
    for (int codigo : codigos)
        if (auto it = lidas.find(codigo); it != lidas.end())
            pagina.push_back(std::move(it->second));
    return pagina;
}

TResumoSat ResumirListaSat(db::Connection &c, const TFiltroSat &f)
{
    const TPartesSat p = PartesSat(f);
    db::Connection::ReadingScope leitura(c);
    db::Query q(c);
    // Uses the body with only the join a search may need, since counting and adding require no
    // names. The conditions are those of the list, so the figures match its rows.
    q.exec(QStringLiteral("SELECT COUNT(*), SUM(VM.TOTAL)") + p.CorpoEnxuto, p.Parametros);
    TResumoSat r;
    r.TTotal = Decimal(0, 2);
    if (q.next()) {
        r.Quantidade = int(q.field(0).asInt());
        // SUM over no rows is null while COUNT is 0; the total then keeps the zero set above.
        if (!q.field(1).isNull())
            r.TTotal = q.field(1).asDecimal();
    }
    return r;
}

// Two filters have the same key when they list the same set, whatever their order, so the key
// tells when loaded rows can be kept.
QString ChaveDoConjunto(const TFiltroSat &f)
{
    // The conditions alone (the joins do not change which rows are listed) and their values.
    const TPartesSat p = PartesSat(f);
    // The search text enters only when PartesSat made a condition of it. Text typed on the date
    // column filters nothing and so leaves the key unchanged.
    const bool comTexto = p.Parametros.contains(QStringLiteral("TEXTO")) || p.Parametros.contains(QStringLiteral("VALOR"));
    // One pass of arg(): a typed "%1" stays text.
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(p.Condicoes, QString::number(f.Empresa), f.De.toString(Qt::ISODate), f.Ate.toString(Qt::ISODate), QString(f.Situacao),
             comTexto ? f.Pesquisa.trimmed() : QString());
}

QString TextoTotal(const Decimal &total) { return QStringLiteral("TOTAL DE NFC-E  |  ") + total.toBrazilian(2); }

bool TerminalCadastrado(db::Connection &c, const QString &computador)
{
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_TERMINAIS WHERE NOME = :N"), {{QStringLiteral("N"), computador}}).toInt() > 0;
}

QStringList EmailsDosContadores(db::Connection &c)
{
    db::Connection::ReadingScope leitura(c);
    db::Query q(c);
    // DISTINCT works on the trimmed text, so one e-mail stored with and without blanks appears
    // once; null and blank entries are left out.
    q.exec(QStringLiteral("SELECT DISTINCT TRIM(EMAIL) FROM CONTADOR WHERE TRIM(COALESCE(EMAIL, '')) <> '' ORDER BY 1"));
    QStringList r;
    while (q.next())
        r << q.field(0).asString();
    return r;
}

// ---- The month's package.

ErroExportacaoSat::ErroExportacaoSat(const QString &titulo, const QString &mensagem)
    : std::runtime_error(mensagem.toStdString()), FTitulo(titulo), FMensagem(mensagem)
{
}

namespace {

// "12.345.678/0001-90" becomes "12345678000190". The slash matters most, because PastaDoMes puts
// the result into a path, where it would start another folder.
QString DigitosCnpj(const QString &cnpj)
{
    QString r;
    for (QChar ch : cnpj)
        if (!QStringView(u" (),-./").contains(ch))
            r += ch;
    return r;
}

} // namespace

// Only the month of inicio names the folder: a period starting in March 2030 ends in 203003. The
// folder is not created here; GravarXmlsDoMes does that.
QString PastaDoMes(const QString &pastaPrograma, const QString &cnpj, const QDate &inicio)
{
    return QDir(pastaPrograma).filePath(QStringLiteral("CFe/Remessa/%1/%2").arg(DigitosCnpj(cnpj), inicio.toString(QStringLiteral("yyyyMM"))));
}

// The zip lies beside the month's folder and not inside it, so it does not mix with the files it
// packs.
QString ArquivoZip(const QString &pastaPrograma, const QString &cnpj, const QDate &inicio) { return PastaDoMes(pastaPrograma, cnpj, inicio) + QStringLiteral(".zip"); }

QString AssuntoDoEmail(const QDate &inicio) { return QStringLiteral("XML SAT REF.") + inicio.toString(QStringLiteral("yyyyMM")); }

// Belongs before GravarXmlsDoMes, which selects only T and C: coupons still in G or O would be
// missing from the package without notice. One such coupon in the period is enough to refuse.
void ConferirExportacao(db::Connection &c, int empresa, const QDate &de, const QDate &ate)
{
    if (!nfce::PeriodoDeUmMes(de, ate))
        throw ErroExportacaoSat(QStringLiteral("Atenção"), QStringLiteral("Período Inválido"));
    db::Connection::ReadingScope leitura(c);
    // The query stops at the first pending coupon, and a null answer means that there is none.
    const QVariant pendente = c.scalar(QStringLiteral("SELECT FIRST 1 NUMERO FROM NFCE_MASTER WHERE SITUACAO IN ('G', 'O') AND "
                                                      "DATA_EMISSAO BETWEEN :DATA1 AND :DATA2 AND FKEMPRESA = :EMPRESA ORDER BY NUMERO"),
                                       {{QStringLiteral("DATA1"), de}, {QStringLiteral("DATA2"), ate}, {QStringLiteral("EMPRESA"), empresa}});
    if (!pendente.isNull())
        throw ErroExportacaoSat(QStringLiteral("Atenção"), QStringLiteral("Existem SATs não enviados!\r\nNão é Possível Continuar!"));
}

QStringList GravarXmlsDoMes(db::Connection &c, int empresa, const QDate &de, const QDate &ate, const QString &pastaDoMes,
                            const std::function<void(int, int)> &progresso)
{
    db::Connection::ReadingScope leitura(c);
    // Counted under the same conditions as the query below, so the last progress call reports
    // total of total.
    const int total = c.scalar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE SITUACAO IN ('T', 'C') AND "
                                              "DATA_EMISSAO BETWEEN :DATA1 AND :DATA2 AND FKEMPRESA = :ID"),
                               {{QStringLiteral("DATA1"), de}, {QStringLiteral("DATA2"), ate}, {QStringLiteral("ID"), empresa}})
                          .toInt();
    db::Query q(c);
    q.exec(QStringLiteral("SELECT NUMERO, CHAVE, SITUACAO, XML, XML_CANCELAMENTO FROM NFCE_MASTER WHERE SITUACAO IN ('T', 'C') AND "
                          "DATA_EMISSAO BETWEEN :DATA1 AND :DATA2 AND FKEMPRESA = :ID ORDER BY SITUACAO, NUMERO"),
           {{QStringLiteral("DATA1"), de}, {QStringLiteral("DATA2"), ate}, {QStringLiteral("ID"), empresa}});
    QDir().mkpath(pastaDoMes);
    QStringList gravados;
    int n = 0;
    while (q.next()) {
        const QByteArray xml = q.field(3).asBytes();
        // Asked of cancelled coupons too, even when their cancellation XML would be written. The
        // exception ends the export, and the files already written stay in the folder.
        if (xml.trimmed().isEmpty())
            throw ErroExportacaoSat(QStringLiteral("Erro"), QStringLiteral("ERRO XML não encontrado NFCe.") + q.field(0).asString());
        QByteArray conteudo = xml;
        if (q.field(2).asString().trimmed() == QLatin1String("C")) {
            const QByteArray canc = q.field(4).asBytes();
            // A cancelled coupon is exported as its cancellation XML; when that is blank, the XML
            // of the original coupon goes out in its place.
            if (!canc.trimmed().isEmpty())
                conteudo = canc;
        }
        // The stored text as the device signed it; a byte-order mark never goes into the file.
        if (conteudo.startsWith("\xEF\xBB\xBF"))
            conteudo.remove(0, 3);
        const QString chave = q.field(1).asString().trimmed();
        // The key is the whole file name, so a repeated export overwrites the same files and does
        // not add copies.
        const QString arquivo = QDir(pastaDoMes).filePath(chave + QStringLiteral(".xml"));
        // A plain write: the folder is the zip's source, made again by each export, and a sync of
        // each of a month's files would cost more than the rest of the export.
        QFile f(arquivo);
        // Comparing the written size catches a partial write, and flush brings out an error still
        // waiting in the buffer, such as a full disk, before the file is reported as written.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(conteudo) != conteudo.size() || !f.flush())
            throw ErroExportacaoSat(QStringLiteral("Erro"), QStringLiteral("Não foi possível gravar %1").arg(arquivo));
        gravados << arquivo;
        if (progresso)
            progresso(++n, total);
    }
    return gravados;
}

void CompactarMes(const QString &pastaDoMes, const QString &zip)
{
    // Works from the folder's contents, not from the list GravarXmlsDoMes returned, so the writing
    // has to be finished first.
    nfce::TFechamentoMesNFCe::CompactarArquivos(zip, nfce::TFechamentoMesNFCe::ListarXmlDaPasta(pastaDoMes));
}

int PassoDoEmail(TEtapaEmail etapa)
{
    // Indexed by the enumerator's value without a range check, so the entries must follow the
    // order of TEtapaEmail. Step 2 is skipped: index 1 gives 1, index 2 gives 3 and index 10 gives
    // 11.
    static const int passos[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    return passos[int(etapa)];
}

QString TextoDoPassoDoEmail(TEtapaEmail etapa)
{
    // Same order and length as the table in PassoDoEmail; a stage added to the enumeration needs
    // an entry in both.
    static const char *textos[] = {"Iniciando processo de envio.", "Configurando o cabeçalho do e-mail.", "Logando no servidor de e-mail.",
                                   "Iniciando os envios.", "Processando lista de destinatários.", "Processando lista CC.",
                                   "Processando lista BCC.", "Processando lista ReplyTo.", "Enviando dados.",
                                   "Fazendo Logout no servidor de e-mail.", "Terminando e limpando."};
    return QString::fromUtf8(textos[int(etapa)]);
}

// Checks the recipient and the zip first, so neither the database nor the mail server is used for
// a message that cannot go out. The zip must already have been made by CompactarMes.
void EnviarPacoteAoContador(db::Connection &c, int empresa, const TConfigSMTP &config, const QString &email, const QString &zip,
                            const QString &pastaRelatorio, const QDate &inicio, const TProgressoEmail &progresso)
{
    if (email.trimmed().isEmpty())
        throw ErroExportacaoSat(QStringLiteral("Falta preencher"), QStringLiteral("Informe E-mail do Contador!"));
    QFile arquivo(zip);
    if (!arquivo.exists())
        throw ErroExportacaoSat(QStringLiteral("Nada encontrado"), QStringLiteral("Arquivo não existe"));
    TMensagemEmail m;
    {
        // The block ends the reading scope before the e-mail is sent, so it is not held for as
        // long as the mail server takes.
        db::Connection::ReadingScope leitura(c);
        m.NomeRemetente = c.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}})
                              .toString().trimmed();
    }
    m.Para = {email.trimmed().toLower()};
    m.Assunto = AssuntoDoEmail(inicio);
    m.Corpo = QStringLiteral("SEGUE EM ANEXO ARQUIVOS SAT");
    m.ConfirmacaoLeitura = true;
    auto anexar = [&m](const QString &caminho, const QString &tipo) {
        QFile f(caminho);
        if (!f.open(QIODevice::ReadOnly))
            return;
        m.Anexos.push_back({QFileInfo(caminho).fileName(), f.readAll(), tipo});
    };
    anexar(zip, QStringLiteral("application/zip"));
    // The PDF can be absent, since GerarListaPdf writes none for a period without coupons; anexar
    // then leaves it out and the message still goes.
    anexar(QDir(pastaRelatorio).filePath(QStringLiteral("Lista SAT.pdf")), QStringLiteral("application/pdf"));
    TEnvioSMTP::Enviar(config, m, progresso);
}

// Fills the report with the period's sent and cancelled coupons, the company's data and the period
// text. False means there was nothing to list, and rel has not been touched by then.
bool PrepararRelatorioSat(relatorio::TRelatorio &rel, db::Connection &c, int empresa, const QDate &de, const QDate &ate,
                          const QString &pastaPrograma)
{
    db::Connection::ReadingScope leitura(c);
    db::Query q(c);
    q.exec(QStringLiteral("SELECT NUMERO, SAT_NUMERO_CFE, DATA_EMISSAO, CHAVE, TRIB_FED, TRIB_EST, TRIB_MUN, SITUACAO, SERIE, TOTAL "
                          "FROM NFCE_MASTER WHERE SITUACAO IN ('T', 'C') AND DATA_EMISSAO BETWEEN :DATA1 AND :DATA2 AND FKEMPRESA = :ID "
                          "ORDER BY SITUACAO, NUMERO"),
           {{QStringLiteral("DATA1"), de}, {QStringLiteral("DATA2"), ate}, {QStringLiteral("ID"), empresa}});
    // The first ten names follow the order of the SELECT, because the values are copied by
    // position. The eleventh is not a database column: the loop appends it to each row.
    const QStringList colunas{QStringLiteral("NUMERO"), QStringLiteral("SAT_NUMERO_CFE"), QStringLiteral("DATA_EMISSAO"),
                              QStringLiteral("CHAVE"), QStringLiteral("TRIB_FED"), QStringLiteral("TRIB_EST"), QStringLiteral("TRIB_MUN"),
                              QStringLiteral("SITUACAO"), QStringLiteral("SERIE"), QStringLiteral("TOTAL"), QStringLiteral("VIRTUAL_SITUACAO")};
    relatorio::TTabela cupons(colunas);
    int linhas = 0;
    while (q.next()) {
        QVariantList l;
        for (int i = 0; i < 10; ++i)
            l << q.field(i).value();
        // The query returns only T and C, so what is not C was transmitted.
        l << (q.field(7).asString().trimmed() == QLatin1String("C") ? QStringLiteral("CANCELADO") : QStringLiteral("TRANSMITIDO"));
        cupons.adicionar(l);
        ++linhas;
    }
    if (linhas == 0)
        return false;
    rel.carregar(QDir(pastaPrograma).filePath(QStringLiteral("Relatorio/RelSat.xml")));
    rel.definirDados(QStringLiteral("frxDBDataset1"), cupons);
    db::Query e(c);
    e.exec(QStringLiteral("SELECT CODIGO, FANTASIA, RAZAO, CNPJ, IE, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, CEP, FONE, EMAIL FROM EMPRESA "
                          "WHERE CODIGO = :E"),
           {{QStringLiteral("E"), empresa}});
    rel.definirDados(QStringLiteral("frxDBEmpresa"), relatorio::TTabela::daConsulta(e));
    e.close();
    rel.definirVariavel(QStringLiteral("PERIODO"), de.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ")
                                                        + ate.toString(QStringLiteral("dd/MM/yyyy")));
    return true;
}

void GerarListaPdf(db::Connection &c, int empresa, const QDate &de, const QDate &ate, const QString &pastaPrograma, const QString &pasta)
{
    relatorio::TRelatorio rel;
    // Without coupons neither the folder nor a file is made, and a PDF from an earlier run is left
    // as it is.
    if (!PrepararRelatorioSat(rel, c, empresa, de, ate, pastaPrograma))
        return;
    QDir().mkpath(pasta);
    // EnviarPacoteAoContador looks for this exact file name in its report folder, so the two must
    // be changed together.
    rel.gerarPdf(QDir(pasta).filePath(QStringLiteral("Lista SAT.pdf")));
}

} // namespace satlista
