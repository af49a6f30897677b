#pragma once
// An amount in reais written in Portuguese words, as receipts and other documents print it:
// 1234.56 -> "um mil, duzentos e trinta e quatro reais e cinquenta e seis centavos".

#include "platform/db/Decimal.h"

#include <QString>

// Plain function without state. The amount is taken with two decimals (rounded half away from
// zero); a negative amount is written as its absolute value after "menos ". An integer part of
// more than 15 digits gives "Erro: valor superior a 999 trilhões.".
QString ValorPorExtenso(const db::Decimal &valor);
