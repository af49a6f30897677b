#pragma once
// The product list's rules, without a screen: how a typed search reads for each column kind,
// the statement of the list (company, search, situation, order, the 500-row cut) with every
// typed value as a bound parameter, the one aggregate count and the texts of the count line.
// The fragments filtro, filtro1, filtro2 and ordem carry their parameters, so the printed list
// and the other actions reuse them as they stand.

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <QVariantHash>
#include <optional>

class TDados;

namespace lista_produtos {

// The row limit of the list without a search text.
constexpr int LimiteSemBusca = 500;

enum class TTipoColuna { Acao, Codigo, Numero, Data, Prefixo, Livre };

TTipoColuna TipoDaColuna(const QString &campo);
// The SQL expression of a column ("pro.CAMPO", "gr.descricao", "mr.descricao"); empty for an
// action column or a field the list does not select.
QString ExpressaoDaColuna(const QString &campo);
// "código exato", "a partir do valor digitado", ...
QString DescricaoDaBusca(TTipoColuna tipo, bool porParte);
// Whether a typed character passes the search field's filter for the column kind.
bool TeclaAceita(TTipoColuna tipo, QChar c);

// A typed number: the last "." or "," is the decimal separator, the others are dropped
// ("1.234,50" and "1,234.5" read 1234.5). Nothing when it is not a number.
std::optional<db::Decimal> LerNumero(const QString &texto);
// A typed date dd/mm/aaaa (or d/m/aa). Invalid date: nothing.
std::optional<QDate> LerData(const QString &texto);

// A search condition: " and E = :B" with its parameter; Entendida false when the text does
// not fit the column kind (the condition is then empty).
struct TCondicao {
    bool Entendida = true;
    QString Sql;
    QVariantHash Parametros;
};
TCondicao CondicaoDaBusca(const QString &campo, const QString &texto, bool porParte);

// The list's choices.
struct TFiltroLista {
    int Empresa = 0;
    QString CampoOrdem = QStringLiteral("DESCRICAO");
    bool Decrescente = false;
    int Situacao = 0; // 0 active, 1 inactive, 2 all
    QString Busca;
    bool PorParte = false;
};

// The statement of a refresh, as fragments with their parameters.
struct TComandoLista {
    QString filtro;   // company restriction
    QString filtro1;  // search condition
    QString filtro2;  // situation
    QString ordem;    // " order by ..." in the list's direction
    QString ordemInversa; // the exact reverse of ordem (for the tail of the list)
    QVariantHash Parametros;
    bool Limitado = false;
    bool Entendida = true;
    // The columns and joins of the list (select ... from ... where pro.empresa = :ID).
    static QString Colunas();
    // The product's own columns only.
    static QString ColunasProduto();
    static QString Origem();
    // The whole select, in order (without the 500-row cut).
    QString Select() const;
    // The count of the rows the list shows (situation included).
    QString ContagemDaLista() const;
    // The aggregate count of the cards: company and search, not the situation.
    QString ContagemDosCartoes() const;
};
TComandoLista MontarLista(const TFiltroLista &f);
// Whether the statement needs the group and brand under its conditions or order.
bool ComJuncoes(const TComandoLista &c);

// The three cards' figures.
struct TContagem {
    qint64 Ativos = 0, Inativos = 0, Total = 0;
};
TContagem Contar(db::Connection &c, const TComandoLista &cmd);

// "1.234" (pattern #,##0).
QString Milhares(qint64 n);
// The count line for the situation's figure.
QString TextoContagem(qint64 quantidade, int situacao, bool limitado);
// "ordenado por Descrição, crescente"
QString TextoOrdem(const QString &titulo, bool decrescente);

// The star of the promotion column: filled while the wholesale quantity is above 0 or the
// promotion has not ended (the checkout's own test of a running promotion).
bool EstrelaCheia(const db::Decimal &qtdAtacado, const QDate &fimPromocao, const QDate &hoje = QDate::currentDate());

// The grid's factory default columns, the weights of the description columns, and the
// captions of the product grid by field.
extern const QString ColunasPadrao;
extern const QString PesosColunas;
QString TituloDaColuna(const QString &campo);

} // namespace lista_produtos
