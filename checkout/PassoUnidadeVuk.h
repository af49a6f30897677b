#pragma once
// One unit more or less on an item already in the sale (the + and - buttons of the item bar):
// which items may step, the discount kept per unit, the stock of the unit and the wholesale
// price band checked again. Tests drive it without a screen.

#include "platform/db/Database.h"

#include <QString>
#include <functional>
#include <memory>

class TDados;
class TDMEstoque;

namespace vuk {

class TVendaVuk;

// An item of the sale as the item bar shows it (VENDAS_DETALHE with its product's flags).
struct TItemVendaVuk {
    bool Valido = false;
    int Codigo = 0, Venda = 0, Item = 0, Produto = 0, Grade = 0, Lote = 0, Serial = 0;
    db::Decimal Qtd, Preco, VDesconto, Acrescimo, Total;
    QString Unidade;
    QString Descricao;        // the product's description with the variant's suffix
    QString Observacao;
    bool Balanca = false;     // the product has a scale prefix
    bool KitNaVenda = false;  // a kit assembled at the sale (COMPOSICAO 'S', FABRICADO not 'S')

    // The item bar's texts: "ITEM 3", "2 UN  ×  R$ 12,50", "R$ 25,00".
    QString TextoNumero() const;
    QString TextoConta() const;
    QString TextoTotal() const;
};

// "#,##0.###": thousands grouped, up to three decimals, none when whole.
QString FormatarQuantidadeVuk(const db::Decimal &q);

class TPassoUnidadeVuk {
public:
    TPassoUnidadeVuk(TDados &dados, TVendaVuk &venda, TDMEstoque &estoque);

    // The item by its code (VENDAS_DETALHE.CODIGO); not valid when there is none.
    TItemVendaVuk LerItem(int codigo);

    // Whether the item may change by one unit: no variant, batch, serial number or surcharge, a
    // price above 0, not a kit assembled at the sale and no scale prefix.
    static bool ItemAceitaPassoUnidade(const TItemVendaVuk &item);
    // The product has a wholesale quantity and price, both above 0.
    bool ProdutoTemAtacado(int produto);

    // One unit more (the discount per unit kept) / one unit less (the last unit goes only by
    // deleting the item). True when the item changed; a sale with an NFC-e is refused with a
    // warning and nothing changes. Database and stock failures undo the step and go on to the
    // caller.
    bool MaisUmaUnidade(const TItemVendaVuk &item);
    bool MenosUmaUnidade(const TItemVendaVuk &item);

    // Writes the item's quantity and values (TOTAL = value - discount) and returns one unit to
    // the stock of the product and of its components (none while the closing form holds the
    // sale). Joins `tx` when it is active, else runs in a transaction of its own, committed
    // here and rolled back on failure (the failure goes on).
    bool GravarQuantidadeItem(int codigo, int produto, const db::Decimal &desconto, const db::Decimal &valor,
                              const db::Decimal &quantidade, db::Transaction *tx = nullptr);

    // Runs inside GravarQuantidadeItem's transaction after the item was written and before the
    // stock moves (tests make it fail there).
    std::function<void(db::Transaction &)> AntesDeMoverEstoque;

private:
    bool nfceImpede(int venda);
    bool sobFechamento() const;
    void depoisDoPasso(const TItemVendaVuk &item);

    TDados &dados_;
    TVendaVuk &venda_;
    TDMEstoque &estoque_;
    // The item's read, kept prepared: the item bar reads it after every entry.
    std::unique_ptr<db::Query> leitura_;
};

} // namespace vuk
