#pragma once
// Changing a sale without finishing it: parking it (hold), the item discount dialog's
// arithmetic, the price-change dialog's reading and the line-price routine that writes the
// charged price of a line with its discount. Tests drive them without a screen.

#include "platform/db/Database.h"

#include <QString>
#include <functional>

class TDados;

namespace vuk {

class TVendaVuk;

// The fields of the item discount dialog, recomputed as the operator types.
struct TDescontoItem {
    db::Decimal PrecoAtual;          // the line's unit price
    db::Decimal LimitePercentual;    // the company's largest discount percentage (0: no limit)
    QString Percentual = QStringLiteral("0,00");
    QString Valor = QStringLiteral("0,00");
    // Shown texts: "Preço atual  R$ ...", "R$ ..." (the final price) and the warning line.
    QString RotAtual, ValorFinal, Aviso;

    void DoPercentual();   // the percentage field changed
    void DoValor();        // the value field changed
    // The discount value the caller reads (0 when the field does not parse).
    db::Decimal Desconto() const;

    static db::Decimal Ler(const QString &texto);                 // trimmed; 0 when it does not parse
    static QString Formatar(const db::Decimal &v);                // ",0.00"

private:
    void finais(const db::Decimal &percentual, const db::Decimal &valor);
};

// The price-change dialog's field: every "." removed, the comma as decimal point; 0 when it
// does not parse.
db::Decimal LerNovoPreco(const QString &texto);

// The two ways the unit price of an item already in the sale changes, both written straight to
// the item (no stock moves) with the sale's totals: the item discount's price, bounded by the
// product's maximum discount and the company's, and the free price change (Ctrl+U).
class TPrecoItemVuk {
public:
    TPrecoItemVuk(TDados &dados, TVendaVuk &venda);

    // The supervisor's authorisation for a discount above the company's maximum (sets the data
    // module's idSupervisorAutorizou). Without it such a discount is refused.
    std::function<bool(const QString &motivo)> Autorizar;
    // Runs inside the transaction after the line was written (tests make it fail there).
    std::function<void(db::Transaction &)> AntesDeGravar;

    struct TResultado {
        db::Decimal Preco, ValorItem, VDesconto, PDesconto, Total, TabelaPreco;
    };
    // Applies the price the item discount obtained to the item (VENDAS_DETALHE.CODIGO): below
    // the table price the item keeps the table price with the difference as its discount; at or
    // above it the price is charged as it is. Refusals (the product's minimum price, the
    // company's maximum discount) are thrown as TErroVuk and leave the item as it was.
    TResultado AplicarPrecoItem(int item, const db::Decimal &novo);

    // The free price change (Ctrl+U): only when the company turns it on (ALTERA_PRECO_ITEM_VUK
    // 'S') and not under the closing form, never on a sale with an NFC-e already issued (only a
    // warning), with a supervisor unless the user's register says he is one. Pedir shows the
    // price dialog with the item's description and table price and answers the new price (0:
    // no change). The new price replaces PRECO and clears the item's discount and surcharge.
    // True when it was applied (Ultimo then holds the item's values); failures are shown as
    // "Falha".
    bool AlterarPrecoItem(int item, const QString &descricao,
                          const std::function<db::Decimal(const QString &descricao, const db::Decimal &tabela)> &pedir);
    TResultado Ultimo;
    static db::Decimal PrecoDeTabela(const db::Decimal &prVenda, const db::Decimal &precoAtacado, const db::Decimal &qtdAtacado,
                                     const db::Decimal &qtd);

private:
    TDados &dados_;
    TVendaVuk &venda_;
};

// Header totals of a sale from its lines, inside the caller's transaction.
void AtualizarTotaisNa(db::Connection &c, db::Transaction &tx, int venda);

// The hold of the counter's sale (F12). Pedir asks the identification with the suggestion
// prefilled (false: cancelled). True when the sale was parked.
bool ColocarVendaEmEspera(TDados &dados, TVendaVuk &venda, const std::function<bool(QString &identificacao)> &pedir);
// The identification the hold suggests: the last hold marker, else the sale's name, else
// "CLIENTE BALCAO".
QString SugestaoEspera(const QString &observacoes, const QString &nome);

} // namespace vuk
