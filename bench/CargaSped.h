#pragma once
// The month the tax-file benchmarks work on: one company of São Paulo under Lucro Real with its
// SPED settings and accountant, 20,000 products, 5,000 persons, three card administrators and
// November 2026 of receipts (with their sales and payments), exit NF-e, purchases and the
// company's own entry NF-e, every count times the fraction.
#include "platform/db/Database.h"

#include <QDate>

namespace carga {

struct TMesSped {
    int nfce = 0, nfceCanceladas = 0, nfeSaida = 0, nfeSaidaCanceladas = 0, compras = 0, comprasCanceladas = 0, nfeEntrada = 0;
    int produtos = 0, pessoas = 0;
    int codSped = 1; // the month's SPED row
    QDate inicio{2026, 11, 1}, fim{2026, 11, 30};
    // Staged counts the month implies (C190: two per authorised receipt, one per other regular document).
    int c190() const
    {
        return (nfce - nfceCanceladas) * 2 + (nfeSaida - nfeSaidaCanceladas) + (compras - comprasCanceladas) + nfeEntrada;
    }
    int c100() const { return nfce + nfeSaida + compras + nfeEntrada; }
    int c170() const
    {
        return (nfce - nfceCanceladas) * 3 + (nfeSaida - nfeSaidaCanceladas) * 5 + (compras - comprasCanceladas) * 10 + nfeEntrada * 2;
    }
};

TMesSped CarregarMesSped(db::Connection &c, double fracao);

} // namespace carga
