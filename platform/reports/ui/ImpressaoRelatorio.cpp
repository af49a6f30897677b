#include "platform/reports/ui/ImpressaoRelatorio.h"

#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace relatorio {

void PintarNaImpressora(const TRelatorio &rel, QPrinter &impressora)
{
    impressora.setFullPage(true);
    rel.pintarPaginas(impressora, QStringLiteral("Não foi possível iniciar a impressão em %1").arg(impressora.printerName()));
}

void ImprimirNaImpressora(const TRelatorio &rel, const QString &nome, int copias)
{
    QPrinter impressora(QPrinter::HighResolution);
    if (!nome.trimmed().isEmpty()) {
        if (!QPrinterInfo::availablePrinterNames().contains(nome.trimmed()))
            throw ERelatorio(QStringLiteral("Impressora não encontrada: %1").arg(nome.trimmed()));
        impressora.setPrinterName(nome.trimmed());
    } else if (QPrinterInfo::defaultPrinterName().isEmpty()) {
        throw ERelatorio(QStringLiteral("Nenhuma impressora padrão configurada"));
    }
    impressora.setCopyCount(std::max(copias, 1));
    PintarNaImpressora(rel, impressora);
}

void VisualizarImpressao(const TRelatorio &rel, QWidget *pai, const QString &titulo)
{
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setCopyCount(std::max(rel.CopiasNaVisualizacao, 1));
    QPrintPreviewDialog dlg(&impressora, pai);
    if (!titulo.isEmpty())
        dlg.setWindowTitle(titulo);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                     [&rel](QPrinter *p) { PintarNaImpressora(rel, *p); });
    dlg.exec();
}

void InstalarImpressaoDeRelatorios()
{
    TRelatorio::Imprimir = ImprimirNaImpressora;
    TRelatorio::Visualizar = VisualizarImpressao;
}

} // namespace relatorio
