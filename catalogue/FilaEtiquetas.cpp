/*
 * Lists products to mark, turns the marks into label rows and prints those rows on a label
 * printer. The marks live in ETIQUETA_MARCA and the rows in ETIQUETA_IMPRESSAO: Marcar writes the
 * first, Adicionar reads them and writes the second, and Fila hands the rows back as TItemFila
 * values. Imprimir works on such values without touching the database, taking each text through
 * ValorDoCampo and placing it with DesenhaItemFila. The database methods keep to the company given
 * to the constructor; the two lists read inside a ReadingScope, and each writing method runs and
 * commits its own transaction.
 */
#include "catalogue/FilaEtiquetas.h"

#include "catalogue/CodigosBarras.h"
#include "core/data/Dados.h"

namespace etiquetas {

namespace {

// The result goes into the SQL text itself, in the condition and in the ORDER BY, so it has to
// come from these constants and not from typed text. The alias E exists just in the queue's query:
// a code search there looks at the queue row's CODIGO, while in the product list it looks at the
// product's.
QString ColunaBusca(TBuscaFila c, bool fila)
{
    switch (c) {
    case TBuscaFila::CodBarra: return QStringLiteral("P.CODBARRA");
    case TBuscaFila::Descricao: return QStringLiteral("P.DESCRICAO");
    case TBuscaFila::Grupo: return QStringLiteral("G.DESCRICAO");
    default: return fila ? QStringLiteral("E.CODIGO") : QStringLiteral("P.CODIGO");
    }
}

// The search condition with its parameter; false when a code search holds no number (no row).
bool Condicao(TBuscaFila c, const QString &texto, bool fila, QString &sql, QVariantHash &params)
{
    const QString t = texto.trimmed();
    // Blank text adds no condition, so the caller lists everything the company has.
    if (t.isEmpty())
        return true;
    if (c == TBuscaFila::Codigo) {
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        // The parameter is bound as a 32-bit int: 3000000000 parses as a qlonglong but is refused
        // here instead of being changed by the int() below. The callers then return an empty list
        // without querying.
        if (!ok || n < 0 || n > 2147483647LL)
            return false;
        sql += QStringLiteral(" AND %1 = :BUSCA").arg(ColunaBusca(c, fila));
        params.insert(QStringLiteral("BUSCA"), int(n));
    } else {
        sql += QStringLiteral(" AND %1 STARTING WITH :BUSCA").arg(ColunaBusca(c, fila));
        params.insert(QStringLiteral("BUSCA"), t);
    }
    return true;
}

} // namespace

// Case and outer spaces in the name do not matter, so " qtd " finds QTD. Imprimir also calls this
// just for its exception, so an unknown name has to keep throwing instead of giving an empty text.
QString ValorDoCampo(const TItemFila &i, const QString &campo)
{
    const QString c = campo.trimmed().toUpper();
    const auto moeda = [](const db::Decimal &v) { return QStringLiteral("R$ ") + v.toBrazilian(2); };
    if (c == QLatin1String("CODIGO"))
        return QString::number(i.Codigo);
    if (c == QLatin1String("FK_PRODUTO"))
        return QString::number(i.Produto);
    if (c == QLatin1String("FK_EMPRESA"))
        return QString::number(i.Empresa);
    if (c == QLatin1String("QTD"))
        return QString::number(i.Qtd);
    if (c == QLatin1String("DESCRICAO"))
        return i.Descricao;
    if (c == QLatin1String("UNIDADE"))
        return i.Unidade;
    if (c == QLatin1String("REFERENCIA"))
        return i.Referencia;
    if (c == QLatin1String("CODBARRA"))
        return i.CodBarra;
    if (c == QLatin1String("LOCALIZACAO"))
        return i.Localizacao;
    if (c == QLatin1String("GRUPO"))
        return i.Grupo;
    if (c == QLatin1String("PR_VENDA"))
        return moeda(i.PrVenda);
    if (c == QLatin1String("PRECO_ATACADO"))
        return moeda(i.PrecoAtacado);
    throw EEtiqueta(QStringLiteral("O campo \"%1\" da etiqueta não existe na lista de impressão.").arg(campo));
}

// A column is reached by adding whole label widths to the field's own position: with a step of 33,
// a field at 5 lands at 5, 38 and 71 in columns 0, 1 and 2.
void DesenhaItemFila(TImpressoraEtiqueta &p, const TModeloEtiqueta &m, const TItemFila &item, int coluna)
{
    const int passo = MmInteiro(m.Largura);
    for (const TCampoModelo &f : m.Campos) {
        const QString valor = ValorDoCampo(item, f.Campo);
        const int h = f.Coluna + coluna * passo;
        // A bar code is trimmed, as in the check made by Imprimir, and is not cut to Caracteres.
        // Other text is cut, with a floor of 0 because QString::left returns the whole string for
        // a negative length.
        if (f.EhCodigoBarra())
            p.ImprimirBarras(TOrientacaoEtiqueta::Normal, MmInteiro(m.BarraLargura), MmInteiro(m.BarraFina), f.Linha, h,
                             valor.trimmed(), MmInteiro(m.BarraAltura), true);
        else
            p.ImprimirTexto(TOrientacaoEtiqueta::Normal, QString::number(f.Fontes), 1, 1, f.Linha, h,
                            valor.left(std::max(0, f.Caracteres)));
    }
}

TFilaEtiquetas::TFilaEtiquetas(TDados &dados, int empresa) : dados_(dados), empresa_(empresa) {}

QList<TProdutoMarcavel> TFilaEtiquetas::Produtos(TBuscaFila coluna, const QString &texto, bool descendente)
{
    QList<TProdutoMarcavel> r;
    // The left join on ETIQUETA_MARCA keeps unmarked products in the list; ETQ is 'S' when the
    // join finds a mark and 'N' when it does not.
    QString sql = QStringLiteral(
        "SELECT P.CODIGO, P.DESCRICAO, P.REFERENCIA, P.CODBARRA, P.UNIDADE, P.LOCALIZACAO, P.PR_VENDA, G.DESCRICAO AS GRUPO_SL, "
        "CASE WHEN M.FK_PRODUTO IS NULL THEN 'N' ELSE 'S' END AS ETQ FROM PRODUTO P "
        "LEFT JOIN GRUPO G ON G.CODIGO = P.GRUPO AND G.EMPRESA = P.EMPRESA "
        "LEFT JOIN ETIQUETA_MARCA M ON M.FK_EMPRESA = P.EMPRESA AND M.FK_PRODUTO = P.CODIGO WHERE P.EMPRESA = :EMPRESA");
    QVariantHash params{{QStringLiteral("EMPRESA"), empresa_}};
    if (!Condicao(coluna, texto, false, sql, params))
        return r;
    // P.CODIGO settles ties, so products with the same description keep a fixed order. DESC
    // applies to the search column alone.
    sql += QStringLiteral(" ORDER BY %1 %2, P.CODIGO").arg(ColunaBusca(coluna, false), descendente ? QStringLiteral("DESC") : QString());
    db::Connection::ReadingScope leitura(dados_.Conexao);
    db::Query q(dados_.Conexao, &dados_.Conexao.reading());
    q.exec(sql, params);
    while (q.next()) {
        TProdutoMarcavel p;
        p.Codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
        p.Descricao = q.field(QStringLiteral("DESCRICAO")).asString();
        p.Referencia = q.field(QStringLiteral("REFERENCIA")).asString();
        p.CodBarra = q.field(QStringLiteral("CODBARRA")).asString();
        p.Unidade = q.field(QStringLiteral("UNIDADE")).asString();
        p.Localizacao = q.field(QStringLiteral("LOCALIZACAO")).asString();
        p.Grupo = q.field(QStringLiteral("GRUPO_SL")).asString();
        p.PrVenda = q.field(QStringLiteral("PR_VENDA")).asDecimal();
        p.Marcado = q.field(QStringLiteral("ETQ")).asString() == QLatin1String("S");
        r.append(p);
    }
    return r;
}

QList<TItemFila> TFilaEtiquetas::Fila(TBuscaFila coluna, const QString &texto, bool descendente)
{
    QList<TItemFila> r;
    // The left joins keep a queue row whose product or group is not found; the columns from that
    // table are then null.
    QString sql = QStringLiteral(
        "SELECT E.CODIGO, E.FK_PRODUTO, E.FK_EMPRESA, E.QTD, P.DESCRICAO, P.UNIDADE, P.REFERENCIA, P.CODBARRA, P.PR_VENDA, "
        "P.LOCALIZACAO, P.PRECO_ATACADO, G.DESCRICAO AS GRUPO FROM ETIQUETA_IMPRESSAO E "
        "LEFT JOIN PRODUTO P ON P.CODIGO = E.FK_PRODUTO AND P.EMPRESA = E.FK_EMPRESA "
        "LEFT JOIN GRUPO G ON G.CODIGO = P.GRUPO AND G.EMPRESA = P.EMPRESA WHERE E.FK_EMPRESA = :EMPRESA");
    QVariantHash params{{QStringLiteral("EMPRESA"), empresa_}};
    if (!Condicao(coluna, texto, true, sql, params))
        return r;
    sql += QStringLiteral(" ORDER BY %1 %2, E.CODIGO").arg(ColunaBusca(coluna, true), descendente ? QStringLiteral("DESC") : QString());
    db::Connection::ReadingScope leitura(dados_.Conexao);
    db::Query q(dados_.Conexao, &dados_.Conexao.reading());
    q.exec(sql, params);
    while (q.next()) {
        TItemFila i;
        i.Codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
        i.Produto = int(q.field(QStringLiteral("FK_PRODUTO")).asInt());
        i.Empresa = int(q.field(QStringLiteral("FK_EMPRESA")).asInt());
        // Imprimir uses this as the number of copies in a one-column layout, so a stored 0 or
        // negative quantity becomes 1.
        i.Qtd = std::max<int>(1, int(q.field(QStringLiteral("QTD")).asInt()));
        i.Descricao = q.field(QStringLiteral("DESCRICAO")).asString();
        i.Unidade = q.field(QStringLiteral("UNIDADE")).asString();
        i.Referencia = q.field(QStringLiteral("REFERENCIA")).asString();
        i.CodBarra = q.field(QStringLiteral("CODBARRA")).asString();
        i.PrVenda = q.field(QStringLiteral("PR_VENDA")).asDecimal();
        i.Localizacao = q.field(QStringLiteral("LOCALIZACAO")).asString();
        i.PrecoAtacado = q.field(QStringLiteral("PRECO_ATACADO")).asDecimal();
        i.Grupo = q.field(QStringLiteral("GRUPO")).asString();
        r.append(i);
    }
    return r;
}

void TFilaEtiquetas::Marcar(const QList<int> &produtos, bool marcado)
{
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    db::Query q(dados_.Conexao, tx.get());
    // MATCHING makes marking repeatable: a product already marked keeps its one row. Unmarking a
    // product without a mark deletes nothing.
    q.prepare(marcado ? QStringLiteral("UPDATE OR INSERT INTO ETIQUETA_MARCA (FK_EMPRESA, FK_PRODUTO) VALUES (:E, :P) MATCHING (FK_EMPRESA, FK_PRODUTO)")
                      : QStringLiteral("DELETE FROM ETIQUETA_MARCA WHERE FK_EMPRESA = :E AND FK_PRODUTO = :P"));
    for (int p : produtos) {
        q.bind(QStringLiteral("E"), empresa_).bind(QStringLiteral("P"), p);
        q.exec();
    }
    tx->commit();
}

int TFilaEtiquetas::Adicionar(const QString &quantidade)
{
    if (quantidade.trimmed().isEmpty())
        throw EEtiqueta(QStringLiteral("Informe a quantidade"));
    bool ok = false;
    int n = quantidade.trimmed().toInt(&ok);
    // Text such as "abc" or "2,5" fails toInt and counts as 1.
    if (!ok)
        n = 1;
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    QList<int> marcados;
    {
        // The codes are read into a list first, so this query has ended before the inserts start.
        // The join leaves out marks whose product is not in PRODUTO: those are neither queued nor
        // deleted below.
        db::Query q(dados_.Conexao, tx.get());
        q.exec(QStringLiteral("SELECT P.CODIGO FROM ETIQUETA_MARCA M JOIN PRODUTO P ON P.CODIGO = M.FK_PRODUTO AND P.EMPRESA = M.FK_EMPRESA "
                              "WHERE M.FK_EMPRESA = :E ORDER BY P.CODIGO"),
               {{QStringLiteral("E"), empresa_}});
        while (q.next())
            marcados.append(int(q.field(0).asInt()));
    }
    int inseridos = 0;
    db::Query ins(dados_.Conexao, tx.get());
    ins.prepare(QStringLiteral("INSERT INTO ETIQUETA_IMPRESSAO (CODIGO, FK_PRODUTO, FK_EMPRESA, QTD) VALUES (:C, :P, :E, 1)"));
    // With 3 marked products and n = 2 this writes 6 rows, the two of each product together, in
    // the order of the product codes.
    for (int produto : marcados)
        for (int i = 0; i < n; ++i) {
            if (AntesDeInserir)
                AntesDeInserir(inseridos + 1);
            // Each row takes its own code, asked for within the transaction that inserts it.
            const int codigo = dados_.ProximoCodigoGerador(QStringLiteral("ETIQUETA_IMPRESSAO"), QStringLiteral("CODIGO"),
                                                           QStringLiteral("GEN_ETIQUETA_IMPRESSAO_ID"), tx.get());
            ins.bind(QStringLiteral("C"), codigo).bind(QStringLiteral("P"), produto).bind(QStringLiteral("E"), empresa_);
            ins.exec();
            ++inseridos;
        }
    // Deletes the marks that were read above, product by product, instead of clearing the
    // company's whole table: a mark that was not read stays.
    db::Query del(dados_.Conexao, tx.get());
    del.prepare(QStringLiteral("DELETE FROM ETIQUETA_MARCA WHERE FK_EMPRESA = :E AND FK_PRODUTO = :P"));
    for (int produto : marcados) {
        del.bind(QStringLiteral("E"), empresa_).bind(QStringLiteral("P"), produto);
        del.exec();
    }
    tx->commit();
    return inseridos;
}

int TFilaEtiquetas::Limpar()
{
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    db::Query q(dados_.Conexao, tx.get());
    const int n = q.exec(QStringLiteral("DELETE FROM ETIQUETA_IMPRESSAO WHERE FK_EMPRESA = :E"), {{QStringLiteral("E"), empresa_}});
    tx->commit();
    return n;
}

int TFilaEtiquetas::Imprimir(const TModeloEtiqueta &m, const QList<TItemFila> &itens, TImpressoraEtiqueta &p)
{
    // This must stay ahead of the print loop: with Colunas at 0 the inner loop there would not
    // advance k and the outer one would not end.
    ConfereColunas(m);
    // Every value is checked before the first job leaves: a bad code prints nothing.
    const bool temBarras = std::any_of(m.Campos.begin(), m.Campos.end(), [](const TCampoModelo &f) { return f.EhCodigoBarra(); });
    for (const TItemFila &i : itens) {
        // The values are dropped; the call is made for the exception it raises on a field name
        // that is no queue column.
        for (const TCampoModelo &f : m.Campos)
            ValorDoCampo(i, f.Campo);
        if (temBarras && !catalogo::EAN13Valido(i.CodBarra.trimmed()))
            throw EEtiqueta(QStringLiteral("O produto %1 - %2 tem o código de barras \"%3\", que não é um EAN-13 válido. Nada foi impresso.")
                                .arg(i.Produto)
                                .arg(i.Descricao.trimmed(), i.CodBarra.trimmed()));
    }
    // The printer is deactivated while its settings change and activated again with the new ones.
    // ConfigDaFila gets the language from the old p.Config, which is read before the assignment
    // replaces it.
    p.Desativar();
    p.Config = ConfigDaFila(m, p.Config.Linguagem);
    p.Porta = m.Porta;
    p.Ativar();
    int trabalhos = 0;
    // The inner loop advances k, so each turn takes one group: 5 entries in 3 columns give a job
    // of 3 and a job of 2. An empty list sends no job and returns 0.
    for (int k = 0; k < itens.size();) {
        // Read before the inner loop moves k past the entry. It counts with one column alone; a
        // group of several entries is printed once.
        const int copias = itens[k].Qtd;
        for (int col = 0; col < m.Colunas && k < itens.size(); ++col, ++k)
            DesenhaItemFila(p, m, itens[k], col);
        if (p.Imprimir(m.Colunas == 1 ? copias : 1))
            ++trabalhos;
    }
    p.Desativar();
    return trabalhos;
}

} // namespace etiquetas
