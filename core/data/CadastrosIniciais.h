#pragma once
// What every shop needs before its first sale, made once per company at the back office's start:
// the chart-of-accounts items the company's settings point at (sales, transfers, card fees,
// returns, running account, withdrawal, till opening, purchases, slips), the general cash
// account, the payment method "DINHEIRO" and one till. A pointer that already names an existing
// row is kept; a missing item is looked up by its description before one is made, with codes
// from the tables' generators. Nothing shop-specific (address, taxes, products) is made.
//
// And what the checkout asks before it posts: a pointer of the company that names no row is
// refused with the setting to fill, never left to fail further on.

#include <QString>
#include <QVariant>

#include <vector>

class TDados;

namespace cadastros_iniciais {

// One pointer of EMPRESA: its column, the caption of the company register's field, and what the
// row it names must be (a chart item or an account).
struct Ponteiro {
    const char *coluna;
    const char *rotulo;
    bool conta;           // CONTAS (else PLANO)
    const char *descricao; // of the item made when it is missing
    const char *dc;        // chart items: 'C' or 'D'
    const char *grupoDre;  // chart items: income-statement group
    const char *subgrupo;  // chart items: its subgroup (DOP only) or null
};
const std::vector<Ponteiro> &Ponteiros();

// Once per company (a mark in SEMENTE_APLICADA): the pointers are filled, the general cash
// account, "DINHEIRO" (and COD_FPG_DINHEIRO) and a till made where missing. Every company
// without its mark is done; true when something was written. Logged; a failure is rolled back,
// logged and tried again at the next start.
bool PrepararEmpresas(TDados &d);
bool PrepararEmpresa(TDados &d, int empresa);

// The text that tells which setting to fill when `coluna` of the active company names no row.
QString TextoPonteiroAusente(const QString &coluna, const QVariant &valor);
// Empty when `coluna` of the active company names an existing row; the text above otherwise.
QString ConferirPonteiro(TDados &d, const QString &coluna);

} // namespace cadastros_iniciais
