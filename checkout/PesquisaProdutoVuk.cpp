/*
 * Builds the product search of the checkout and looks up a single price. The filled fields become
 * a list of conditions with bound parameters, and that same list serves both the final query and a
 * small probe that counts matches among the first products by description. The probe's count
 * decides whether the final query may follow the description index or should sort its matches. The
 * price lookup is separate: it turns one typed text into a pattern and formats the first product
 * found.
 */
#include "PesquisaProdutoVuk.h"

#include <QStringList>

#include <functional>

namespace vuk {

QString PadraoPesquisa(const QString &texto, bool porParte)
{
    // Wildcards already in the text stay active: "CAN%AZUL" becomes "CAN%AZUL%", or "%CAN%AZUL%"
    // when searching by part.
    return (porParte ? QStringLiteral("%") : QString()) + texto + QLatin1Char('%');
}

namespace {

// The conditions of the filled fields, each naming its column as the product (P) or brand (M)
// column it tests.
struct TCondicao {
    // The column is kept apart from the rest of its condition so that juntar can rename it for the
    // probe's derived table.
    QString Coluna, Resto;
};

struct TFiltros {
    QList<TCondicao> Condicoes;
    QVariantHash Parametros;
    bool Codigo = false;          // code or barcode: a handful of rows through their indexes
    bool PrefixoDescricao = false;
    bool OutroTexto = false;      // a pattern on any other text, or a description by part
};

TFiltros montarFiltros(const TFiltroPesquisa &f, bool porParte, bool somenteComEstoque)
{
    TFiltros r;
    // Present in every search, so the WHERE clause is not empty even when no field is filled.
    r.Condicoes << TCondicao{QStringLiteral("P.ATIVO"), QStringLiteral(" = 'S'")};
    // A prefix without wildcards of its own is the same as STARTING WITH, which can use an index.
    auto texto = [&](const QString &campo, const QString &coluna, const QString &param) {
        const QString t = campo.trimmed().toUpper();
        if (t.isEmpty())
            return;
        // "caneta" becomes STARTING WITH 'CANETA', but "can_ta" has to go through LIKE, because
        // STARTING WITH would take the underscore literally.
        const bool prefixo = !porParte && !t.contains(QLatin1Char('%')) && !t.contains(QLatin1Char('_'));
        if (prefixo) {
            r.Condicoes << TCondicao{coluna, QStringLiteral(" STARTING WITH :") + param};
            r.Parametros.insert(param, t);
        } else {
            r.Condicoes << TCondicao{coluna, QStringLiteral(" LIKE :") + param};
            r.Parametros.insert(param, PadraoPesquisa(t, porParte));
        }
        // A prefix on the reference, location or brand counts as other text too: it says nothing
        // about where the matches lie in description order.
        if (prefixo && coluna == QLatin1String("P.DESCRICAO"))
            r.PrefixoDescricao = true;
        else
            r.OutroTexto = true;
    };
    const QString codigo = f.Codigo.trimmed();
    if (!codigo.isEmpty()) {
        bool ok = false;
        const qint64 n = codigo.toLongLong(&ok);
        r.Condicoes << TCondicao{QStringLiteral("P.CODIGO"), QStringLiteral(" = :CODIGO")};
        // Text that is no number, or one above 2147483647, is searched as -1 and not dropped;
        // otherwise typing "12A" would list products as if the code field were empty.
        r.Parametros.insert(QStringLiteral("CODIGO"), ok && n <= 2147483647 ? int(n) : -1);
        r.Codigo = true;
    }
    texto(f.Descricao, QStringLiteral("P.DESCRICAO"), QStringLiteral("DESCRICAO"));
    texto(f.Referencia, QStringLiteral("P.REFERENCIA"), QStringLiteral("REFERENCIA"));
    texto(f.Localizacao, QStringLiteral("P.LOCALIZACAO"), QStringLiteral("LOCALIZACAO"));
    texto(f.Marca, QStringLiteral("M.DESCRICAO"), QStringLiteral("MARCA"));
    const QString barra = f.CodBarra.trimmed().toUpper();
    if (!barra.isEmpty()) {
        r.Condicoes << TCondicao{QStringLiteral("P.CODBARRA"), QStringLiteral(" = :CODBARRA")};
        r.Parametros.insert(QStringLiteral("CODBARRA"), barra);
        r.Codigo = true;
    }
    if (somenteComEstoque)
        r.Condicoes << TCondicao{QStringLiteral("P.QTD_ATUAL"), QStringLiteral(" > 0")};
    return r;
}

QString juntar(const QList<TCondicao> &l, const std::function<QString(const QString &)> &coluna)
{
    QStringList partes;
    for (const auto &c : l)
        partes << coluna(c.Coluna) + c.Resto;
    return partes.join(QStringLiteral(" AND "));
}

TOrdemPesquisa ordemPelosCampos(const TFiltros &f)
{
    // A code or barcode leaves few rows to sort, even when a description is filled too. With no
    // text, or only a description prefix, the index order already suits the search.
    if (f.Codigo || f.OutroTexto)
        return TOrdemPesquisa::Ordenando;
    return TOrdemPesquisa::PeloIndice;
}

} // namespace

TSqlPesquisa MontarPesquisaDetalhada(const TFiltroPesquisa &f, bool porParte, bool somenteComEstoque, TOrdemPesquisa ordem)
{
    const TFiltros filtros = montarFiltros(f, porParte, somenteComEstoque);
    // Only Automatica is replaced, from the fields alone and without touching the database; an
    // order chosen by the caller stands.
    if (ordem == TOrdemPesquisa::Automatica)
        ordem = ordemPelosCampos(filtros);
    TSqlPesquisa r;
    r.Parametros = filtros.Parametros;
    r.Sql = QStringLiteral("SELECT P.CODIGO, P.DESCRICAO, M.DESCRICAO AS MARCA, P.PR_VENDA, P.QTD_ATUAL "
                           "FROM PRODUTO P LEFT JOIN MARCA M ON M.CODIGO = P.FK_MARCA WHERE ")
            + juntar(filtros.Condicoes, [](const QString &c) { return c; })
            // "|| ''" keeps the server from walking the description index: it reads the rows
            // through and sorts those that matched.
            + (ordem == TOrdemPesquisa::Ordenando ? QStringLiteral(" ORDER BY P.DESCRICAO || ''")
                                                  : QStringLiteral(" ORDER BY P.DESCRICAO"));
    return r;
}

// Runs a query only when some other text is searched and no code or barcode is given; the
// remaining cases are settled by the fields. The filters must be the ones the final search will
// use, or the count says nothing about it.
TOrdemPesquisa EscolherOrdemPesquisa(db::Connection &c, const TFiltroPesquisa &f, bool porParte, bool somenteComEstoque,
                                     int amostra)
{
    const TFiltros filtros = montarFiltros(f, porParte, somenteComEstoque);
    if (filtros.Codigo || !filtros.OutroTexto)
        return ordemPelosCampos(filtros);
    // The first rows in description order, with the brand's description beside them when the
    // brand is searched; the conditions apply outside, so the server walks no more than those.
    // When they hold a first page of matches, walking the index brings that page as quickly;
    // otherwise the matches are few or far down the order, and one pass over the table and a
    // sort of what matched costs less than walking all of it out of order.
    bool marca = false;
    // The brand join is added to the probe only when a condition needs it, which spares the usual
    // search that cost.
    for (const auto &k : filtros.Condicoes)
        marca = marca || k.Coluna == QLatin1String("M.DESCRICAO");
    // The brand's description is renamed MARCA because the derived table already has a DESCRICAO,
    // the product's. A column used in a new condition has to be added to this inner list as well.
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM (SELECT FIRST %1 P.ATIVO, P.CODIGO, P.DESCRICAO, P.REFERENCIA, "
                                       "P.LOCALIZACAO, P.CODBARRA, P.QTD_ATUAL%2 FROM PRODUTO P%3 ORDER BY P.DESCRICAO) A WHERE ")
                            .arg(amostra)
                            .arg(marca ? QStringLiteral(", M.DESCRICAO AS MARCA") : QString(),
                                 marca ? QStringLiteral(" LEFT JOIN MARCA M ON M.CODIGO = P.FK_MARCA") : QString())
        + juntar(filtros.Condicoes, [](const QString &col) {
              // Drops the two characters "P." and puts the derived table's alias in their place:
              // "P.CODBARRA" becomes "A.CODBARRA".
              return col == QLatin1String("M.DESCRICAO") ? QStringLiteral("A.MARCA") : QStringLiteral("A.") + col.mid(2);
          });
    db::Query q(c, &c.reading());
    q.exec(sql, filtros.Parametros);
    const qint64 encontrados = q.next() ? q.field(0).asInt() : 0;
    q.close();
    // The sample has to hold a full page of matches for the index to be chosen; one match fewer
    // means sorting.
    return encontrados >= LinhasPorPaginaPesquisa ? TOrdemPesquisa::PeloIndice : TOrdemPesquisa::Ordenando;
}

TSqlPesquisa PesquisaDetalhada(db::Connection &c, const TFiltroPesquisa &f, bool porParte, bool somenteComEstoque)
{
    return MontarPesquisaDetalhada(f, porParte, somenteComEstoque, EscolherOrdemPesquisa(c, f, porParte, somenteComEstoque));
}

TAjustesPesquisa LerAjustesPesquisa(db::Connection &c, int empresa)
{
    TAjustesPesquisa a;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT PESQUISA_POR_PARTE, CHECA_ESTOQUE_FISCAL FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), empresa}});
    // A company without a row keeps the defaults of TAjustesPesquisa.
    if (q.next()) {
        a.PorParte = q.field(QStringLiteral("PESQUISA_POR_PARTE")).asString().trimmed() == QLatin1String("S");
        // Here the letter that switches the filter on is 'N', the reverse of the setting above;
        // any other value leaves it off.
        a.SomenteComEstoque = q.field(QStringLiteral("CHECA_ESTOQUE_FISCAL")).asString().trimmed() == QLatin1String("N");
    }
    return a;
}

QString FormatarMilhar(const db::Decimal &v)
{
    QString t = v.toString(2); // "-1234.50"
    // The sign comes off before grouping, because it would count as a digit: "-123" would turn
    // into "-.123".
    const bool negativo = t.startsWith(QLatin1Char('-'));
    if (negativo)
        t.remove(0, 1);
    const qsizetype ponto = t.indexOf(QLatin1Char('.'));
    QString inteiro = ponto < 0 ? t : t.left(ponto);
    const QString centavos = ponto < 0 ? QStringLiteral("00") : t.mid(ponto + 1);
    // Works from the right, so an inserted dot does not shift the positions still to come:
    // "1234567" gets dots at 4 and then at 1, giving "1.234.567". At 0 the loop ends, so "123"
    // gets no leading dot.
    for (qsizetype i = inteiro.size() - 3; i > 0; i -= 3)
        inteiro.insert(i, QLatin1Char('.'));
    return (negativo ? QStringLiteral("-") : QString()) + inteiro + QLatin1Char(',') + centavos;
}

QString TextoBuscaPreco(const QString &campo, const QString &prefixoBalanca)
{
    const QString t = campo.toUpper();
    if (t.trimmed().isEmpty())
        return {};
    const QString prefixo = prefixoBalanca.trimmed();
    // Only the first character of the prefix is compared. When it matches, the text is cut to six
    // characters: with prefix "2", "2000123004567" searches "200012%", so whatever follows the
    // sixth character has no effect on the match.
    if (!prefixo.isEmpty() && t.at(0) == prefixo.at(0))
        return t.left(6) + QLatin1Char('%');
    return t + QLatin1Char('%');
}

std::optional<TPrecoEncontrado> BuscarPreco(db::Connection &c, int empresa, const QString &campo,
                                            const QString &prefixoBalanca)
{
    const QString busca = TextoBuscaPreco(campo, prefixoBalanca);
    if (busca.isEmpty())
        return std::nullopt;
    db::Query q(c);
    // One pattern is tried on barcode, description and reference alike, and the lowest product
    // code wins when several match. An exact barcode gets no preference over a description that
    // merely begins with the text.
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, DESCRICAO, PR_VENDA FROM PRODUTO WHERE EMPRESA = :E "
                          "AND (CODBARRA LIKE :B OR DESCRICAO LIKE :B OR REFERENCIA LIKE :B) ORDER BY CODIGO"),
           {{QStringLiteral("E"), empresa}, {QStringLiteral("B"), busca}});
    if (!q.next())
        return std::nullopt;
    TPrecoEncontrado r;
    r.Codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
    r.Produto = QString::number(r.Codigo) + QStringLiteral(" - ") + q.field(QStringLiteral("DESCRICAO")).asString().trimmed();
    const db::Field p = q.field(QStringLiteral("PR_VENDA"));
    // A product without a price is still reported, as "R$ 0,00"; only a blank text or no match
    // gives an empty result.
    const db::Decimal preco = p.isNull() ? db::Decimal() : p.asDecimal();
    r.Preco = QStringLiteral("R$ ") + FormatarMilhar(preco);
    return r;
}

} // namespace vuk
