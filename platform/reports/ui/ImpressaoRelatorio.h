#pragma once
// Reports on the system's printers and in the print preview dialog (Qt PrintSupport): only the
// programs and the screens link this library; the rules print through TRelatorio's hooks.

#include "platform/reports/Relatorio.h"

class QPrinter;

namespace relatorio {

// The pages of the report on a printer already chosen.
void PintarNaImpressora(const TRelatorio &rel, QPrinter &impressora);
// The named printer (empty: the system's default), in the number of copies.
void ImprimirNaImpressora(const TRelatorio &rel, const QString &nome, int copias);
// The print preview dialog, modal; its print button prints CopiasNaVisualizacao copies.
void VisualizarImpressao(const TRelatorio &rel, QWidget *pai, const QString &titulo);
// Installs both as TRelatorio::Imprimir and TRelatorio::Visualizar.
void InstalarImpressaoDeRelatorios();

} // namespace relatorio
