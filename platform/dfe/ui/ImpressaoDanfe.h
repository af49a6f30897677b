#pragma once
// The graphic DANFE NFC-e on the system's printers (Qt PrintSupport): only the programs and the
// screens link this library; the rules print through dfe::ImpressaoGraficaDanfe.

#include "platform/dfe/DanfeNFCe.h"

namespace dfe {

// The graphic roll (80 mm) or A4 on the named printer (empty: the system's default).
void ImprimirDanfeNaImpressora(const DadosDanfe &d, const QString &impressora, bool a4);
// Installs it as dfe::ImpressaoGraficaDanfe.
void InstalarImpressaoDeDanfe();

} // namespace dfe
