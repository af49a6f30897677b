#pragma once
// Discount and surcharge of the whole sale on the closing form: conversion between value and
// percentage of the subtotal, and the spread of the header's amount over the item rows.
// Pure: the closing form reads the rows, asks here, and writes the answers.

#include "platform/db/Decimal.h"

#include <QString>
#include <optional>
#include <vector>

namespace rateio {

using db::Decimal;

// Two decimals, halves away from zero (value <-> percentage, instalments).
Decimal round2(const Decimal &v);
// Two decimals by the ABNT NBR 5891 rule (spread shares and their rest).
Decimal roundABNT(const Decimal &v);

// round2(percentual x subtotal / 100)
Decimal ValorDoPercentual(const Decimal &percentual, const Decimal &subtotal);
// round2(valor / subtotal x 100); no percentage for a subtotal of 0 or less.
std::optional<Decimal> PercentualDoValor(const Decimal &valor, const Decimal &subtotal);

struct ItemRateio {
    qint64 codigo = 0;
    Decimal valorItem;   // VALOR_ITEM
    Decimal acrescimo;   // ACRESCIMO (item share of the surcharge)
    Decimal total;       // TOTAL as stored now
};

// Adds a rounding rest to shares, in the order of preference given: the first takes it whole when
// it can carry it; otherwise each takes what keeps it between its floor and its ceiling (no
// ceiling when `tetos` is empty) and passes on the remainder. Returns what no share could carry
// (0 whenever the shares' room allows it).
Decimal DistribuirResto(std::vector<Decimal> &partes, Decimal resto, const std::vector<std::size_t> &ordem,
                        const Decimal &piso, const std::vector<Decimal> &tetos = {});

// Each item's share, in the order given (ITEM order). Empty when nothing is spread
// (subtotal at most 0 or amount 0). The rounding rest goes to the item with the largest
// TOTAL: for a discount the TOTAL after its share, for a surcharge the stored TOTAL (the
// surcharge spread does not change it); the first such item on a tie. A share never goes below
// zero (nor a discount above its item's value): what that item cannot carry goes on to the
// next largest TOTAL.
std::vector<Decimal> RatearDesconto(const Decimal &subtotal, const Decimal &desconto,
                                    const std::vector<ItemRateio> &itens);
std::vector<Decimal> RatearAcrescimo(const Decimal &subtotal, const Decimal &acrescimo,
                                     const std::vector<ItemRateio> &itens);

// Only these item columns may be cleared of an older spread; anything else is refused
// (the name goes into an SQL statement).
bool ColunaRateioValida(const QString &coluna);

} // namespace rateio
