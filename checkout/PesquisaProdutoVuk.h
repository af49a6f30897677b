#pragma once
// The sale screen's detailed product search (code, description, reference, location, brand,
// barcode) and the price check of a barcode, description or reference. The typed texts reach
// the database as parameter values only.

#include "platform/db/Database.h"

#include <QString>
#include <QVariantHash>
#include <optional>

namespace vuk {

// The six fields of the detailed search, as typed.
struct TFiltroPesquisa {
    QString Codigo, Descricao, Referencia, Localizacao, Marca, CodBarra;
};

// The pattern of a text filter: the text followed by "%", preceded by "%" when the company
// searches by part.
QString PadraoPesquisa(const QString &texto, bool porParte);

// The statement and its parameters: active products meeting every filled field, only with stock
// when `somenteComEstoque`, ordered by description. Columns: CODIGO, DESCRICAO, MARCA,
// PR_VENDA, QTD_ATUAL.
struct TSqlPesquisa {
    QString Sql;
    QVariantHash Parametros;
};
// Rows the search grid fetches at a time (about four screens); further pages as it scrolls.
constexpr int LinhasPorPaginaPesquisa = 100;

// How the database brings the rows in description order; both give the same rows in the same
// order. Walking the description index hands the first rows over at once when many products
// match, but reads the whole table out of order when few do; reading the table through and
// sorting what matched costs one pass whatever matches.
enum class TOrdemPesquisa {
    Automatica, // by the filled fields alone: the index without a text filter or with a
                // description prefix, sorting otherwise
    PeloIndice,
    Ordenando,
};
TSqlPesquisa MontarPesquisaDetalhada(const TFiltroPesquisa &f, bool porParte, bool somenteComEstoque,
                                     TOrdemPesquisa ordem = TOrdemPesquisa::Automatica);
// The order for a search on this database: without a text filter, or with a description prefix
// alone, the index; with a code or barcode, sorting (a handful of rows); otherwise the index when
// the first `amostra` products in description order hold a first page of matches, sorting when
// they do not.
TOrdemPesquisa EscolherOrdemPesquisa(db::Connection &c, const TFiltroPesquisa &f, bool porParte, bool somenteComEstoque,
                                     int amostra = 2500);
// The search as the screen runs it: the order chosen, then the statement.
TSqlPesquisa PesquisaDetalhada(db::Connection &c, const TFiltroPesquisa &f, bool porParte, bool somenteComEstoque);

// The company settings the search reads: PESQUISA_POR_PARTE 'S' and CHECA_ESTOQUE_FISCAL 'N'.
struct TAjustesPesquisa {
    bool PorParte = false;
    bool SomenteComEstoque = false;
};
TAjustesPesquisa LerAjustesPesquisa(db::Connection &c, int empresa);

// The price check's answer: "CODIGO - DESCRICAO" and the price as "R$ 1.234,50".
struct TPrecoEncontrado {
    int Codigo = 0;
    QString Produto, Preco;
};
// ",0.00": "1.234,50".
QString FormatarMilhar(const db::Decimal &v);
// The search text of the price check: the whole field followed by "%", or, for a scale label
// (first character = the scale prefix), its first 6 characters followed by "%". Empty for a
// blank field.
QString TextoBuscaPreco(const QString &campo, const QString &prefixoBalanca);
// The first product of the company whose barcode, description or reference is like the text.
std::optional<TPrecoEncontrado> BuscarPreco(db::Connection &c, int empresa, const QString &campo,
                                            const QString &prefixoBalanca);

} // namespace vuk
