#pragma once
// A consumer receipt of a shop in São Paulo with n items, for tests and benchmarks.

#include "dfe/Documento.h"

namespace fakes {

dfe::Documento amostraNFCe(int itens = 3, qint64 numero = 1);

} // namespace fakes
