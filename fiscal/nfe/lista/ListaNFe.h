#pragma once
// The NF-e list: the seven situations with their cards, one company's notes of a period in one
// situation with its search column and order, the counters per situation, and the new open note
// the list writes before the editor opens it. Every typed value reaches the statement bound.

#include "platform/db/Database.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <array>
#include <memory>
#include <vector>

class TDados;

namespace nfe {

struct TSituacaoNFe {
    QChar Digito;   // NFE_MASTER.SITUACAO
    QString Nome;   // card label and VIRTUAL_SITUACAO
    QString Cor;    // "#RRGGBB"
};
// '1' ABERTA .. '7' CONTINGÊNCIA, the order of the cards (index 0..6).
const std::array<TSituacaoNFe, 7> &SituacoesNFe();
// The name of '1'..'7'; empty for anything else.
QString NomeDaSituacao(const QString &situacao);
// The card colour by index (#6C757D out of range).
QString CorDaSituacao(int indice);

// The grid's columns (idx 0..8).
enum TColunaNFe { cnNumero, cnSerie, cnEmissao, cnSaida, cnCliente, cnChave, cnProtocolo, cnTotal, cnPedido };
const std::array<QString, 9> &TitulosColunasNFe();

struct TFiltroListaNFe {
    int Empresa = 0;
    int Cliente = 0;              // 0: every customer
    QDate De, Ate;
    QString Pesquisa;
    int Idx = cnCliente;
    QString Ordem = QStringLiteral(" ASC");
    bool OrdemRecente = true;     // newest first until a title is clicked
    int Situacao = 0;             // card index 0..6
};

// The period presets of the filter ("Hoje" .. "Início do ano") and the dates each one gives.
const QStringList &PeriodosDaLista();
std::pair<QDate, QDate> PeriodoPredefinido(int indice, const QDate &hoje);

// A title click: the same column toggles " ASC"/" DESC", another starts " ASC"; the newest-first
// order ends.
void CliqueNoTitulo(TFiltroListaNFe &f, int coluna);

struct TConsultaListaNFe {
    QString Sql;
    QVariantHash Parametros;
};
// The list of the filter (display columns only; the stored XMLs are read by code when needed).
TConsultaListaNFe MontarConsultaLista(const TFiltroListaNFe &f);
// The list's HTML report: number, series, emission, customer, key and total of the rows the list
// shows, in its order.
TConsultaListaNFe MontarConsultaRelatorio(const TFiltroListaNFe &f);
// Count and TOTAL sum of the rows the list shows.
TConsultaListaNFe MontarConsultaTotal(const TFiltroListaNFe &f);
// The counters per situation: the period, company and customer only.
TConsultaListaNFe MontarConsultaContadores(const TFiltroListaNFe &f);

struct TLinhaNFe {
    int Codigo = 0;
    int Numero = 0;
    QString Serie, Modelo, Chave, Protocolo, Situacao, Movimento, Razao, Email, NPedido;
    QDate DataEmissao, DataSaida;
    db::Decimal Total, TribFed, TribEst, TribMun;
    int FkVenda = 0, IdCliente = 0, FkEmpresa = 0;
    int IndPag = 0;
};

// The notes' codes of the list in a title's order (the sort carries the code and the key
// only; the page's rows are read by code).
TConsultaListaNFe MontarConsultaCodigos(const TFiltroListaNFe &f);

// The list read page by page on a read-only transaction of its own: the first rows at once,
// the rest as the grid scrolls. Newest first, the rows come in the index's order; in a title's
// order, the codes come sorted first and each page reads its rows by code.
class TCursorListaNFe {
public:
    TCursorListaNFe();
    ~TCursorListaNFe();
    void Abrir(db::Connection &c, const TFiltroListaNFe &f);
    // Appends up to `quantos` rows (all with a negative count); the number appended.
    int Buscar(std::vector<TLinhaNFe> &linhas, int quantos);
    bool Fim() const { return fim_; }
    void Fechar();

private:
    std::unique_ptr<db::Transaction> tx_;
    std::unique_ptr<db::Query> q_;
    bool fim_ = true;
    bool porCodigos_ = false;
    std::vector<int> codigos_;
    std::size_t proximo_ = 0;
};

// The counters per situation (period, company and customer) and the list's count and TOTAL sum
// (also the card and the search) in one pass over the period's notes.
struct TContagemListaNFe {
    std::array<int, 7> Situacoes{};
    int Quantidade = 0;
    db::Decimal Total;
};
TConsultaListaNFe MontarConsultaContagem(const TFiltroListaNFe &f);
TContagemListaNFe ContarListaNFe(db::Connection &c, const TFiltroListaNFe &f);

// The count and the sum of TOTAL of the list.
void TotalizarListaNFe(db::Connection &c, const TFiltroListaNFe &f, int &quantidade, db::Decimal &total);
// Notes per situation (card order) of the period, company and customer.
std::array<int, 7> ContarSituacoesNFe(db::Connection &c, const TFiltroListaNFe &f);

// Reads one note of the company as a list row (false when it is not there).
bool LerLinhaNFe(db::Connection &c, int codigo, TLinhaNFe &linha);
// The stored XML of a note.
QString XmlDaNFe(db::Connection &c, int codigo);

struct TItemListaNFe {
    int Item = 0;
    QString CodBarra, Descricao, Unidade, NPedido;
    db::Decimal Quantidade, Preco, Total;
};
// The items of a note with their description (variant size and colour, or measures).
std::vector<TItemListaNFe> ItensDaNFe(db::Connection &c, int nota);

// "F2 · Novo": an open note of the active company with the list's defaults, stored and committed
// at once; its code.
int CriarNotaAberta(TDados &d);

// The customers of the filter: code 0 "<todas os clientes" first, then RAZAO | CNPJ.
std::vector<std::pair<int, QString>> ClientesDoFiltro(db::Connection &c);

} // namespace nfe
