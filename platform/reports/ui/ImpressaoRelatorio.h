#pragma once
// Reports on the system's printers and in the print preview dialog (Qt PrintSupport): only the
// programs and the screens link this library; the rules print through TRelatorio's hooks.

#include "platform/reports/Relatorio.h"

#include <functional>

class QPrinter;

namespace relatorio {

// The pages of the report on a printer already chosen.
void PintarNaImpressora(const TRelatorio &rel, QPrinter &impressora);
// The named printer (empty: the system's default), in the number of copies.
void ImprimirNaImpressora(const TRelatorio &rel, const QString &nome, int copias);
// The print preview dialog, modal; its print button prints CopiasNaVisualizacao copies.
void VisualizarImpressao(const TRelatorio &rel, QWidget *pai, const QString &titulo);
// The file an export of the preview is written to (title, proposed name, filter); empty: none.
// A save dialog starting in the program's folder; tests put their own.
extern std::function<QString(QWidget *, const QString &, const QString &, const QString &)> EscolherArquivoExportacao;
// Installs both as TRelatorio::Imprimir and TRelatorio::Visualizar.
void InstalarImpressaoDeRelatorios();

} // namespace relatorio
