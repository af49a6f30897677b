#pragma once
// What a purchased item costs, and the sale price and percentages derived from that cost.
// Class-level functions only: no state, no database. Every value is an exact decimal; unit
// costs come out with 4 decimals, prices and percentages with 2, halves away from zero.

#include "platform/db/Decimal.h"

// The money of one purchase item, in the currency unit.
struct TItemEntrada {
    db::Decimal ValorProdutos;   // quantity x unit price of the invoice
    db::Decimal ValorDesconto;
    db::Decimal ValorIPI;
    db::Decimal ValorST;         // ICMS substitution
    db::Decimal ValorFrete;
    db::Decimal ValorSeguro;
    db::Decimal ValorDespesas;   // other expenses
    db::Decimal ValorICMS;       // own ICMS
    db::Decimal ValorPIS;
    db::Decimal ValorCOFINS;
    db::Decimal QuantidadeVenda; // invoice quantity x packaging factor, in sale units
};

// The taxes the buyer recovers as credit, which therefore leave the cost.
struct TCreditosEntrada {
    bool CreditaICMS = false;
    bool CreditaPisCofins = false;
    bool CreditaIPI = false;
};

class TCustoEntrada {
public:
    TCustoEntrada() = delete;

    static TCreditosEntrada SemCreditos() { return {}; }
    // Purchase cost per sale unit (value less discount; a discount above the value is ignored).
    static db::Decimal CustoUnitario(const TItemEntrada &item);
    // Real cost per sale unit: with ST, freight, insurance, expenses and the IPI not credited,
    // without the credited taxes.
    static db::Decimal CustoAquisicao(const TItemEntrada &item, const TCreditosEntrada &creditos);
    // Charges over the base cost, in percent.
    static db::Decimal PercentualEncargos(const db::Decimal &base, const db::Decimal &comEncargos);
    // Sale price of a cost with a markup in percent.
    static db::Decimal PrecoVenda(const db::Decimal &custo, const db::Decimal &markup);
    // Markup of a price over a cost, in percent (over the cost, not a margin over the price).
    static db::Decimal MargemPercentual(const db::Decimal &custo, const db::Decimal &preco);
    // To cents in two steps: first to 4 decimals, ties to even, then to cents, halves away
    // from zero (2.675 -> 2.68, -0.005 -> -0.01).
    static db::Decimal ArredondaCentavo(const db::Decimal &valor);
    // The item's share of an invoice-level amount, in proportion to its value.
    static db::Decimal RatearPorValor(const db::Decimal &valorItem, const db::Decimal &valorTotal,
                                      const db::Decimal &valorRatear);
};
