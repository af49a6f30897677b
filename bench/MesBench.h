#pragma once
// The benchmarks' month of one shop: November 2026 of "MERCADO SÃO JOÃO LTDA" (company 1) with,
// at fraction 1, 20,000 products, 200 people, 50,000 NFC-e of 3 items of which 500 cancelled,
// 2,000 exit NF-e of 5 items, 100 entry NF-e of 5 items and 1,000 finished purchases of model 55
// with 10 items each. The tax files of the month (Sintegra, SPED) run over it.

#include "platform/db/Database.h"

namespace mes_bench {

struct TMes {
    int Produtos = 0, Pessoas = 0, Nfce = 0, NfceCanceladas = 0, NfeSaida = 0, NfeEntrada = 0, Compras = 0;
};

// Loads the month into an empty migrated database; committed.
TMes CarregarNovembro2026(db::Connection &c, double fracao);

} // namespace mes_bench
