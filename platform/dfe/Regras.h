#pragma once
// The tax authority's business rules that can be checked before sending, one line per fault in the
// authority's own form: "cStat-text", with " [nItem:n]" for a rule of an item.

#include "Documento.h"

#include <QStringList>

namespace dfe {

QStringList verificaRegras(const Documento &doc);

} // namespace dfe
