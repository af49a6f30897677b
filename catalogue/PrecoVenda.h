#pragma once
// The unit price at which a product enters a sale: the customer's price table, then the
// quantity bands (promotion and wholesale), and the re-pricing of an open sale's lines when
// its customer or a product's quantity changes.
//
// Class-level routines over the program's data module (Dados). One price table and one
// customer are cached for the life of the program; Invalidar empties the cache (the price
// table screens call it after every change).
//
// Precedence used by every screen that enters an item: PrecoParaCliente with the sale's
// customer and the product's list price; when it answers true its price is final. Otherwise
// PrecoPorFaixa with the line quantity and the product's promotion and wholesale fields.

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <memory>
#include <unordered_map>

// One product's row of a price table.
struct TItemDaTabela {
    db::Decimal Valor;  // fixed price
    db::Decimal Fator;  // multiplier over the list price
};

// A price table's answer for one product.
struct TPrecoDaTabela {
    bool Encontrado = false;
    db::Decimal Preco;
};

class TPrecoVenda {
public:
    TPrecoVenda() = delete;

    // Price tables are switched on for the open company (EMPRESA.TABELA_PRECO 'S').
    static bool Habilitado();
    // The customer's active table of the open company, 0 when none.
    static int TabelaDoCliente(int aCliente);
    static void CarregarTabela(int aTabela);
    static TPrecoDaTabela PrecoDoProduto(int aTabela, int aProduto, const db::Decimal &aPrecoLista);
    // True and the table's price when the customer's table prices the product; false and the
    // list price otherwise.
    static bool PrecoParaCliente(int aCliente, int aProduto, const db::Decimal &aPrecoLista, db::Decimal &aPreco);
    // The unit price for a quantity: inside the promotion (start <= today <= end; a missing
    // date counts as the earliest) its retail price, or its wholesale price from the wholesale
    // quantity; outside it the list price, or the wholesale price from the wholesale quantity.
    static db::Decimal PrecoPorFaixa(const db::Decimal &aQuantidade, const QDate &aFimPromocao,
                                     const QDate &aInicioPromocao, const db::Decimal &aPrecoPromoAtacado,
                                     const db::Decimal &aPrecoPromoVarejo, const db::Decimal &aQtdAtacado,
                                     const db::Decimal &aPrecoAtacado, const db::Decimal &aPrecoLista,
                                     const QDate &aHoje = QDate::currentDate());
    // Re-prices the lines of an open sale by its customer's table; the number of lines changed.
    // With aTransacao the writes join it (the caller commits); without, they run in a
    // transaction of their own, committed here. A caller whose sale lines are still pending
    // in its transaction passes that transaction.
    static int ReprecificarVenda(int aVenda, int aCliente, db::Transaction *aTransacao = nullptr);
    // After a line of the product was added or changed: every undiscounted line of the product
    // moves to the price of the sale's total quantity of it; the number of lines changed.
    static int ReconferirFaixa(int aVenda, int aProduto, int aCliente, const QString &aCategoria,
                               db::Transaction *aTransacao = nullptr);
    static void Invalidar();
    // The rounding of every table price: to cents, halves away from zero. The price a factor
    // row gives over a list price, and the price a table's rate gives.
    static db::Decimal Centavos(const db::Decimal &aValor);
    static db::Decimal PrecoDoFator(const db::Decimal &aPrecoLista, const db::Decimal &aFator);
    static db::Decimal PrecoDaTaxa(const db::Decimal &aPrecoLista, const db::Decimal &aTaxa);

private:
    static int FTabelaEmCache;
    static QString FModoTabela;
    static db::Decimal FTaxaTabela;
    static std::unique_ptr<std::unordered_map<int, TItemDaTabela>> FItens;
    static int FClienteEmCache;
    static int FTabelaDoCliente;
};

namespace vuk {

// A product is on promotion when both its promotion dates are set and `hoje` lies between them,
// both days included.
bool PromocaoVigente(const QDate &inicio, const QDate &fim, const QDate &hoje = QDate::currentDate());

} // namespace vuk
