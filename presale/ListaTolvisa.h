#pragma once
// The order list of the pre-sale counter: the current company's orders by state tab, searched
// and ordered by one column (code, customer, salesperson, issue date, amounts, state), every
// typed value a query parameter; the rows and the items of one order; whether an order may be
// re-opened, and its deletion with its items (open or cancelled orders only, with the right).

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <optional>

#include <stdexcept>
#include <vector>

namespace db { class Connection; }

namespace presale {

// The state tabs: Todas, Aberta ('X'), Finalizada ('F'), Cancelada ('C'), Importada ('I').
enum class TAbaTolvisa { Todas = 0, Aberta, Finalizada, Cancelada, Importada };

// The columns (also the search column `idx`): 0 Código, 1 Cliente, 2 Vendedor, 3 Dt. Emissão,
// 4 Sub Total, 5 Desconto, 6 Total, 7 Status.
struct TFiltroTolvisa {
    int Empresa = 0;
    TAbaTolvisa Aba = TAbaTolvisa::Todas;
    int Coluna = 0;
    QString Texto;          // the search box, as typed
    QString DataInicial, DataFinal;   // the period box (dd/MM/yyyy), used with column 3
};

struct TLinhaTolvisa {
    int Codigo = 0;
    QString Cliente, Vendedor;
    QDate Emissao;
    db::Decimal Subtotal, Desconto, Total;
    QString Situacao, Status;
};

struct TItemListaTolvisa {
    int Item = 0, Produto = 0;
    QString Descricao, Unidade;
    db::Decimal Qtd, Preco, ValorItem, VDesconto, Total;
};

// The state as a word: "ABERTA", "FINALIZADA", "CANCELADA", "IMPORTADA", else "NÃO IDENTIFICADO".
QString StatusTolvisa(const QString &situacao);

// Raises std::runtime_error with the reason (an unreadable date or amount, the database's
// message); the screen shows "Falha ao fazer consulta: \r\n" and it.
std::vector<TLinhaTolvisa> ConsultarTolvisas(db::Connection &c, const TFiltroTolvisa &f);
std::vector<TItemListaTolvisa> ItensTolvisa(db::Connection &c, int codigo);

// Only open orders are re-opened for editing.
bool PodeAlterar(const QString &situacao);

// Deletes an open or cancelled order with its items in one transaction; refused (with the
// reason) for a finished or imported one and without the right.
void ExcluirTolvisa(db::Connection &c, int codigo, bool temDireito);
// Why an order in this state cannot be deleted ("Tolvisa FINALIZADA não pode ser excluída.");
// nothing when it can (open or cancelled). The screen says it before any question or right.
std::optional<QString> RecusaExcluirTolvisa(const QString &situacao);
QString SituacaoTolvisa(db::Connection &c, int codigo);

} // namespace presale
