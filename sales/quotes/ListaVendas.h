#pragma once
// The sales list: the current company's sales within a period (an open checkout sale without
// items never listed), narrowed by a state card, by whether a fiscal document exists and by a
// search on the sorted column (every typed value a bound parameter); the count and money total
// per card; the items and payment rows of one sale.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QVariantHash>

#include <array>
#include <vector>

namespace db { class Connection; }

namespace orcamento {

// Cards 0 TODAS, 1 ABERTAS, 2 GRAVADAS, 3 FECHADAS, 4 CANCELADAS.
constexpr int kCartoesVenda = 5;
QString CaptionDoCartaoVenda(int i);
QString DicaDoCartaoVenda(int i);
QString CondicaoDoCartaoVenda(int i);
QString CorDaSituacaoVenda(const QString &letra);   // F #198754, C #6C757D, G #B98900, else #0D6EFD
QString NomeDaSituacaoVenda(const QString &letra);  // "ABERTO", "FECHADO", "CANCELADO", "GRAVADO", "EM ABERTO", ""
// "1 venda fechada", "3 vendas fechadas"...
QString TextoDaContagemVenda(qint64 quantidade, int cartao);

// Sort and search columns: CODIGO, DATA_EMISSAO, RAZAO, VIRTUAL_VENDEDOR, TOTAL, OBS (the place).
struct TFiltroVendas {
    int Empresa = 0;
    QDate De, Ate;
    QString Campo = QStringLiteral("CODIGO");
    bool Descendente = true;
    QString Texto;
    int Cartao = 0;
    int Documento = 0;   // 0 Todos, 1 Sem nota, 2 Com nota
    bool operator==(const TFiltroVendas &) const = default;
};
// The counters do not depend on the state card nor on the order: two filters that differ only
// there count the same.
bool MesmasContagensVenda(const TFiltroVendas &a, const TFiltroVendas &b);

struct TConsultaVendas {
    QString Sql;
    QVariantHash Params;
};
TConsultaVendas ConsultaVendas(const TFiltroVendas &f, int primeira = 0, int linhas = 0);
TConsultaVendas ContagemVendas(const TFiltroVendas &f);
// The list grid's query (read through the paged model): CODIGO, VIRTUAL_SITUACAO, DATA_EMISSAO,
// RAZAO, VIRTUAL_VENDEDOR, TOTAL, VIRTUAL_TIPO, HORA, OBS and the state letter SITUACAO.
TConsultaVendas ConsultaGradeVendas(const TFiltroVendas &f);

struct TLinhaVenda {
    int Codigo = 0;
    QString Situacao, Tipo, Cliente, Vendedor, Local;
    QDate Data;
    QString Hora;
    db::Decimal Total;
};
std::vector<TLinhaVenda> ListarVendas(db::Connection &c, const TFiltroVendas &f, int primeira = 0, int linhas = 0);

struct TContagensVenda {
    std::array<qint64, kCartoesVenda> Quantidade{};
    std::array<db::Decimal, kCartoesVenda> Total{};
};
TContagensVenda LerContagensVenda(db::Connection &c, const TFiltroVendas &f);

struct TItemListaVenda {
    int Item = 0, Produto = 0;
    QString Descricao;
    db::Decimal Qtd, Preco, ValorItem, Desconto, Total;
};
std::vector<TItemListaVenda> ItensDaVenda(db::Connection &c, int venda);
struct TPagamentoListaVenda {
    db::Decimal Valor;
    QString Forma;
};
std::vector<TPagamentoListaVenda> PagamentosDaVenda(db::Connection &c, int venda);

} // namespace orcamento
