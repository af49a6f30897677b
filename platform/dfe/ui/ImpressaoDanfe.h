#pragma once
// The graphic DANFE NFC-e on the system's printers (Qt PrintSupport): only the programs and the
// screens link this library; the rules print through dfe::ImpressaoGraficaDanfe.

#include "platform/dfe/DanfeNFCe.h"

class QWidget;

namespace dfe {

// The graphic roll (80 mm) or A4 on the named printer (empty: the system's default).
void ImprimirDanfeNaImpressora(const DadosDanfe &d, const QString &impressora, bool a4);
// The same page in the program's own print preview (modal), from which it can be printed.
void VisualizarDanfe(const DadosDanfe &d, QWidget *pai);
// Installs it as dfe::ImpressaoGraficaDanfe.
void InstalarImpressaoDeDanfe();

} // namespace dfe
