/*
 * Feeds a table view from a query without loading its whole result. Definir stores the command,
 * chooses between a list of codes and ROWS ranges, and sets FTotal; from then on data and Valor go
 * through linha, which reads the page holding the asked row when it is not in memory. FPaginas
 * holds the pages and FUso their order of use, the latest first; both change inside const methods
 * because a paint can load a page. FTotal may stand for one page until Contar completes it.
 */
#include "catalogue/ModeloListaProdutos.h"

#include "catalogue/IndiceDescricoesVuk.h"
#include "base/log/Log.h"

#include <QLocale>
#include <unordered_set>

using db::Decimal;

namespace lista_produtos {

namespace {

// The parameters a statement names (the others would be refused by the binding).
QVariantHash soDoTexto(const QString &sql, const QVariantHash &p)
{
    QStringList nomes;
    db::Query::parseNamedParams(sql, &nomes);
    QVariantHash r;
    // The lookup is in upper case, but the value goes out under the key's own spelling.
    for (auto it = p.begin(); it != p.end(); ++it)
        if (nomes.contains(it.key().toUpper()))
            r.insert(it.key(), it.value());
    return r;
}

// One slot per column, in select order. The list's selects all take their columns from Colunas(),
// which is why an index found in FCampos also addresses a row.
std::vector<QVariant> linhaDe(const db::Query &q)
{
    std::vector<QVariant> l(static_cast<size_t>(q.fieldCount()));
    for (int i = 0; i < q.fieldCount(); ++i)
        l[size_t(i)] = q.field(i).value();
    return l;
}

// Null gives blank text, not a zero. A Decimal keeps its own scale up to three places: scale 2
// shows 2 places, scale 5 shows 3.
QString exibir(const QVariant &v)
{
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    if (v.isNull())
        return QString();
    switch (v.metaType().id()) {
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    default:
        if (v.metaType().id() == qMetaTypeId<Decimal>()) {
            const Decimal d = v.value<Decimal>();
            return d.toBrazilian(std::min(d.scale(), 3));
        }
        return v.toString();
    }
}

} // namespace

TModeloListaProdutos::TModeloListaProdutos(db::Connection &c, QObject *parent) : QAbstractTableModel(parent), FConexao(c) {}

TModeloListaProdutos::~TModeloListaProdutos() = default;

void TModeloListaProdutos::Limpar()
{
    // FCampos stays, so an emptied list keeps its columns and headings.
    beginResetModel();
    FTotal = 0;
    FCodigos.clear();
    FPaginas.clear();
    FUso.clear();
    endResetModel();
}

// Fills FCodigos with the matching codes, one per row of the list, and returns true; false sends
// Definir to the SQL road, with FCodigos still empty. Only the DESCRICAO order qualifies, because
// the rows keep the order of the walk.
bool TModeloListaProdutos::codigosPorParte(const TFiltroLista &f)
{
    const QString t = f.Busca.trimmed();
    if (!f.PorParte || t.isEmpty() || f.CampoOrdem.trimmed().toUpper() != QLatin1String("DESCRICAO") || t.contains(QLatin1Char('%'))
        || t.contains(QLatin1Char('_')))
        return false;
    if (!FIndice)
        FIndice = vuk::TIndiceDescricoesVuk::Da(FConexao);
    if (!FIndice->Atualizar())
        return false;
    // The situation: the company's products that are not active (few), or the inactive ones.
    std::unordered_set<int> fora, inativos;
    // Situation 2 filters nothing, so it skips this read. The two sets differ on purpose: a
    // product whose ATIVO is null enters fora but not inativos, and so appears under neither
    // situation 0 nor situation 1.
    if (f.Situacao != 2) {
        db::Connection::ReadingScope leitura(FConexao);
        db::Query q(FConexao, &FConexao.reading());
        // Three ranges of the (EMPRESA, ATIVO) index, never the company's active rows.
        q.exec(QStringLiteral("select CODIGO, ATIVO from PRODUTO where EMPRESA = :E and ATIVO < 'S' union all "
                              "select CODIGO, ATIVO from PRODUTO where EMPRESA = :E and ATIVO > 'S' union all "
                              "select CODIGO, ATIVO from PRODUTO where EMPRESA = :E and ATIVO is null"),
               {{QStringLiteral("E"), f.Empresa}});
        while (q.next()) {
            const int codigo = int(q.field(0).asInt());
            fora.insert(codigo);
            if (!q.field(1).isNull() && q.field(1).asString() == QLatin1String("N"))
                inativos.insert(codigo);
        }
    }
    std::vector<int> codigos;
    FIndice->Percorrer(f.Empresa, t.toUtf8(), [&](int codigo) {
        if ((f.Situacao == 0 && fora.count(codigo)) || (f.Situacao == 1 && !inativos.count(codigo)))
            return true;
        codigos.push_back(codigo);
        return true;
    });
    // The walk has one direction; a descending list is the same codes turned round.
    if (f.Decrescente)
        std::reverse(codigos.begin(), codigos.end());
    FCodigos = std::move(codigos);
    return true;
}

void TModeloListaProdutos::Definir(const TComandoLista &cmd, const TFiltroLista &f)
{
    beginResetModel();
    FCmd = cmd;
    FPaginas.clear();
    FUso.clear();
    FCodigos.clear();
    FPaginasLidas = 0;
    FTotal = 0;
    FContagemPendente = false;
    try {
        // This comes before any count: when it succeeds, the number of codes is already the number
        // of rows.
        FPelaMemoria = codigosPorParte(f);
        db::Connection::ReadingScope leitura(FConexao);
        db::Query q(FConexao, &FConexao.reading());
        if (FPelaMemoria) {
            FTotal = int(FCodigos.size());
        } else if (cmd.Limitado) {
            // Only whether there are more than the cut: the count line has the cards' figure.
            const QString sql = QStringLiteral("select count(*) from (select first %1 1 x").arg(LimiteSemBusca)
                + cmd.ContagemDaLista().mid(QStringLiteral("select count(*)").size()) + QStringLiteral(")");
            // The mid() above swaps the leading count for the capped select, so ContagemDaLista
            // must begin with exactly that text. The inner select stops at the cut, which keeps
            // FTotal from passing LimiteSemBusca.
            q.exec(sql, soDoTexto(sql, cmd.Parametros));
            FTotal = q.next() ? int(q.field(0).asInt()) : 0;
        } else {
            // A provisional total that lets lerPorSql read from the front: with 100 rows a page,
            // start 0 is below the midpoint of 50.
            FTotal = TamanhoPagina;
            FContagemPendente = true;
        }
        // The field names (and the first page).
        if (FCampos.isEmpty()) {
            // Fetches no rows, just the column names. They do not depend on the filter, so one
            // read serves every later Definir.
            const QString sql = QStringLiteral("select first 0 ") + TComandoLista::Colunas() + TComandoLista::Origem();
            q.exec(sql);
            for (int i = 0; i < q.fieldCount(); ++i)
                FCampos << q.fieldName(i);
            q.close();
        }
    } catch (...) {
        FTotal = 0;
        // The reset must be closed before the error leaves, or the attached views would stay
        // waiting for its end.
        endResetModel();
        throw;
    }
    if (FContagemPendente) {
        // The first page tells whether there is more than a page.
        try {
            std::vector<Linha> primeira = lerPorSql(0, TamanhoPagina);
            ++FPaginasLidas;
            // A short page is the whole result: 37 rows make FTotal 37 and need no count. Exactly
            // 100 rows still leave the count pending, since there may be more; Contar then finds
            // 100 and adds nothing.
            FContagemPendente = int(primeira.size()) >= TamanhoPagina;
            FTotal = int(primeira.size());
            FPaginas.emplace(0, std::move(primeira));
            FUso.push_front(0);
        } catch (...) {
            FTotal = 0;
            FContagemPendente = false;
            endResetModel();
            throw;
        }
    }
    endResetModel();
    // Loads the first page for the two roads that have only counted so far; on the third it is
    // already in memory.
    if (FTotal > 0)
        linha(0);
}

void TModeloListaProdutos::Contar()
{
    if (!FContagemPendente)
        return;
    // Cleared before the query, so a count that fails is not asked for again by canFetchMore; the
    // list then stays at its first page.
    FContagemPendente = false;
    int total = FTotal;
    try {
        db::Connection::ReadingScope leitura(FConexao);
        db::Query q(FConexao, &FConexao.reading());
        const QString sql = FCmd.ContagemDaLista();
        q.exec(sql, soDoTexto(sql, FCmd.Parametros));
        if (q.next())
            total = int(q.field(0).asInt());
    } catch (const db::Error &e) {
        TLog::Erro(QStringLiteral("Produtos"), QStringLiteral("contagem da lista"), e.message());
        return;
    }
    // Only the rows past the first page are announced: a total of 1050 inserts 100 to 1049. Page 0
    // stays valid because a pending count means it was read full.
    if (total > FTotal) {
        beginInsertRows(QModelIndex(), FTotal, total - 1);
        FTotal = total;
        endInsertRows();
    }
}

bool TModeloListaProdutos::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && FContagemPendente;
}

void TModeloListaProdutos::fetchMore(const QModelIndex &parent)
{
    // One call brings the full count rather than another page, and canFetchMore is false
    // afterwards.
    if (!parent.isValid())
        Contar();
}

std::vector<TModeloListaProdutos::Linha> TModeloListaProdutos::lerPorSql(int inicio, int n) const
{
    // Counting from the end needs the true size of the result. A limited list is a cut of the
    // order, so its FTotal would lead to the last rows of the whole result instead of the last
    // rows of the cut.
    const bool inversa = !FCmd.Limitado && inicio >= FTotal / 2;
    int de = inicio + 1, ate = inicio + n;
    // With 1050 rows, the page starting at 900 becomes rows 51 to 150 of the reverse order. The
    // two orders must mirror each other, ties included, or rows would repeat or go missing between
    // pages.
    if (inversa) {
        de = FTotal - (inicio + n) + 1;
        ate = FTotal - inicio;
    }
    const QString ordem = inversa ? FCmd.ordemInversa : FCmd.ordem;
    // ROWS counts from 1 and includes both ends: start 200 with 100 rows is ROWS 201 TO 300.
    const QString faixa = QStringLiteral(" ROWS %1 TO %2").arg(std::max(1, de)).arg(ate);
    const QString cond = QStringLiteral(" where 1 = 1") + FCmd.filtro + FCmd.filtro1 + FCmd.filtro2;
    QString sql;
    // The second form cuts the leading " from Produto PRO" off Origem() by length, so Origem()
    // must begin with exactly that. It repeats the order outside because a join does not promise
    // to keep the order of the inner select.
    if (ComJuncoes(FCmd)) {
        sql = QStringLiteral("select ") + TComandoLista::Colunas() + TComandoLista::Origem() + cond + ordem + faixa;
    } else {
        // The window of products first, in the order of the company's index, then their group
        // and brand: a join under the order would make the engine sort the whole company.
        sql = QStringLiteral("select ") + TComandoLista::Colunas() + QStringLiteral(" from (select ") + TComandoLista::ColunasProduto()
            + QStringLiteral(" from Produto PRO") + cond + ordem + faixa + QStringLiteral(") PRO")
            + TComandoLista::Origem().mid(QStringLiteral(" from Produto PRO").size()) + ordem;
    }
    std::vector<Linha> r;
    db::Connection::ReadingScope leitura(FConexao);
    db::Query q(FConexao, &FConexao.reading());
    q.exec(sql, soDoTexto(sql, FCmd.Parametros));
    while (q.next())
        r.push_back(linhaDe(q));
    // The rows came last to first; turned round, they match the list's row numbers.
    if (inversa)
        std::reverse(r.begin(), r.end());
    return r;
}

std::vector<TModeloListaProdutos::Linha> TModeloListaProdutos::lerPorCodigos(int inicio, int n) const
{
    const int fim = std::min(int(FCodigos.size()), inicio + n);
    QStringList marcas;
    QVariantHash p{{QStringLiteral("EMPRESA"), FCmd.Parametros.value(QStringLiteral("EMPRESA"))}};
    for (int i = inicio; i < fim; ++i) {
        // Names count from the start of the window, so row 205 of a page starting at 200 is C5 and
        // every full page has the same statement text.
        const QString nome = QStringLiteral("C%1").arg(i - inicio);
        marcas << QLatin1Char(':') + nome;
        p.insert(nome, FCodigos[size_t(i)]);
    }
    std::vector<Linha> r;
    if (marcas.isEmpty())
        return r;
    const QString sql = QStringLiteral("select ") + TComandoLista::Colunas() + TComandoLista::Origem() + QStringLiteral(" where 1 = 1")
        + FCmd.filtro + QStringLiteral(" and pro.CODIGO in (") + marcas.join(QLatin1Char(',')) + QLatin1Char(')');
    db::Connection::ReadingScope leitura(FConexao);
    db::Query q(FConexao, &FConexao.reading());
    q.exec(sql, p);
    const int cols = q.fieldCount();
    const int colCodigo = q.fieldIndex(QStringLiteral("CODIGO"));
    // IN returns rows in no promised order, so they are gathered by code and laid out again below.
    // The result has one row for each code of the window, which keeps row numbers aligned with
    // FCodigos.
    std::unordered_map<int, Linha> porCodigo;
    while (q.next())
        porCodigo.emplace(int(q.field(colCodigo).asInt()), linhaDe(q));
    // In the walk's order; a product deleted since keeps its place with its code only.
    for (int i = inicio; i < fim; ++i) {
        auto it = porCodigo.find(FCodigos[size_t(i)]);
        if (it != porCodigo.end()) {
            r.push_back(std::move(it->second));
        } else {
            Linha l(static_cast<size_t>(cols));
            if (colCodigo >= 0)
                l[size_t(colCodigo)] = FCodigos[size_t(i)];
            r.push_back(std::move(l));
        }
    }
    return r;
}

std::vector<TModeloListaProdutos::Linha> TModeloListaProdutos::lerPagina(int pagina) const
{
    const int inicio = pagina * TamanhoPagina;
    // The last page is usually short: with 1050 rows, page 10 starts at 1000 and takes 50.
    const int n = std::min(TamanhoPagina, FTotal - inicio);
    ++FPaginasLidas;
    return FPelaMemoria ? lerPorCodigos(inicio, n) : lerPorSql(inicio, n);
}

// Returns null for a row out of range or on a page that could not be read. The pointer lasts only
// until its page is dropped, so callers use it at once and do not keep it across another linha
// call.
const TModeloListaProdutos::Linha *TModeloListaProdutos::linha(int r) const
{
    if (r < 0 || r >= FTotal)
        return nullptr;
    // Page numbers derive from TamanhoPagina, so it must not change while pages are held.
    const int pagina = r / TamanhoPagina;
    auto it = FPaginas.find(pagina);
    if (it == FPaginas.end()) {
        std::vector<Linha> linhas;
        try {
            linhas = lerPagina(pagina);
        } catch (const db::Error &e) {
            // Views ask from the event loop: the page stays empty instead of throwing through Qt.
            TLog::Erro(QStringLiteral("Produtos"), QStringLiteral("pagina da lista"), e.message());
        }
        // Makes room before the new page goes in, oldest use first. The floor of 2 keeps the
        // previous page beside the new one, whatever PaginasGuardadas says.
        while (int(FPaginas.size()) >= std::max(2, PaginasGuardadas) && !FUso.empty()) {
            FPaginas.erase(FUso.back());
            FUso.pop_back();
        }
        // A failed read is stored too, as an empty page, so repaints do not repeat the failing
        // query; it is tried again once the page is dropped.
        it = FPaginas.emplace(pagina, std::move(linhas)).first;
    } else {
        FUso.remove(pagina);
    }
    FUso.push_front(pagina);
    const int i = r - pagina * TamanhoPagina;
    return i < int(it->second.size()) ? &it->second[size_t(i)] : nullptr;
}

void TModeloListaProdutos::AtualizarLinha(int r)
{
    if (r < 0 || r >= FTotal)
        return;
    const int pagina = r / TamanhoPagina;
    // Nothing is read here. The signal makes the view ask for the row, and linha then misses the
    // page and loads it.
    FPaginas.erase(pagina);
    FUso.remove(pagina);
    if (!FCampos.isEmpty())
        emit dataChanged(index(r, 0), index(r, int(FCampos.size()) - 1));
}

int TModeloListaProdutos::Coluna(const QString &campo) const
{
    for (int i = 0; i < FCampos.size(); ++i)
        if (FCampos[i].compare(campo, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Gives the raw value, not the display text, and may read a page to get it. An unknown field, a
// row out of range and an unread page all give an invalid QVariant.
QVariant TModeloListaProdutos::Valor(int r, const QString &campo) const
{
    const int c = Coluna(campo);
    const Linha *l = linha(r);
    if (!l || c < 0 || c >= int(l->size()))
        return {};
    return (*l)[size_t(c)];
}

void TModeloListaProdutos::DefinirTitulo(const QString &campo, const QString &titulo)
{
    // A title may be set before the first Definir: it is stored, and with no column known yet
    // there is no header to signal.
    FTitulos.insert(campo.toUpper(), titulo);
    const int c = Coluna(campo);
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

int TModeloListaProdutos::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FTotal;
}

int TModeloListaProdutos::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FCampos.size());
}

QVariant TModeloListaProdutos::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const Linha *l = linha(index.row());
    if (!l || index.column() >= int(l->size()))
        return {};
    const QVariant &v = (*l)[size_t(index.column())];
    // EditRole keeps the stored type for code that computes; only DisplayRole goes through exibir.
    return role == Qt::EditRole ? v : QVariant(exibir(v));
}

QVariant TModeloListaProdutos::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || section < 0 || section >= FCampos.size())
        return QAbstractTableModel::headerData(section, o, role);
    // EditRole returns the field name behind the heading, whatever title is shown.
    if (role == Qt::EditRole)
        return FCampos[section];
    if (role == Qt::DisplayRole) {
        // The icon columns have no title (their hint names them in the column chooser).
        if (TipoDaColuna(FCampos[section]) == TTipoColuna::Acao)
            return QString();
        return FTitulos.value(FCampos[section], TituloDaColuna(FCampos[section]));
    }
    return {};
}

} // namespace lista_produtos
