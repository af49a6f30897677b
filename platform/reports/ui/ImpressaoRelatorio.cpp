/*
 * Connects reports to the system's printers and to Qt's preview dialog.
 * InstalarImpressaoDeRelatorios puts the two entry points into the static hooks of TRelatorio,
 * after which imprimir and visualizar arrive here. Both paths prepare a QPrinter and end in
 * PintarNaImpressora, which lets the report paint itself on it. The preview also offers PDF and
 * spreadsheet exports, which take their target from a replaceable file chooser.
 */
#include "platform/reports/ui/ImpressaoRelatorio.h"

#include "base/dialogo/Dialogo.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QToolBar>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace relatorio {

// Can be replaced by another function, for instance to answer without a dialog. An empty result
// means cancelled, and both exports then stop quietly.
std::function<QString(QWidget *, const QString &, const QString &, const QString &)> EscolherArquivoExportacao =
    [](QWidget *pai, const QString &titulo, const QString &proposto, const QString &filtro) {
        return QFileDialog::getSaveFileName(pai, titulo, QDir(QCoreApplication::applicationDirPath()).filePath(proposto), filtro);
    };

void PintarNaImpressora(const TRelatorio &rel, QPrinter &impressora)
{
    // Puts the origin at the paper's corner instead of the printable area, matching the items'
    // coordinates.
    impressora.setFullPage(true);
    rel.pintarPaginas(impressora, QStringLiteral("Não foi possível iniciar a impressão em %1").arg(impressora.printerName()));
}

void ImprimirNaImpressora(const TRelatorio &rel, const QString &nome, int copias)
{
    QPrinter impressora(QPrinter::HighResolution);
    // Names are compared trimmed but case-sensitive. A blank name leaves the QPrinter on the
    // system's default, which must exist.
    if (!nome.trimmed().isEmpty()) {
        if (!QPrinterInfo::availablePrinterNames().contains(nome.trimmed()))
            throw ERelatorio(QStringLiteral("Impressora não encontrada: %1").arg(nome.trimmed()));
        impressora.setPrinterName(nome.trimmed());
    } else if (QPrinterInfo::defaultPrinterName().isEmpty()) {
        throw ERelatorio(QStringLiteral("Nenhuma impressora padrão configurada"));
    }
    // A count of zero or less still prints one copy.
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
    // The dialog asks for painting whenever it needs the pages, and each request composes the
    // report again.
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                     [&rel](QPrinter *p) { PintarNaImpressora(rel, *p); });
    // The exports: the pages as PDF and the data bands' rows as a spreadsheet, to a file chosen
    // in a save dialog that starts in the program's folder.
    if (auto *barra = dlg.findChild<QToolBar *>()) {
        barra->addSeparator();
        // "RelVendas.xml" proposes "RelVendas"; a report loaded from text has no file name and
        // proposes "Relatorio".
        const QString base = QFileInfo(rel.arquivo()).completeBaseName().isEmpty() ? QStringLiteral("Relatorio")
                                                                                    : QFileInfo(rel.arquivo()).completeBaseName();
        QAction *pdf = barra->addAction(QStringLiteral("Salvar PDF"));
        QObject::connect(pdf, &QAction::triggered, &dlg, [&rel, &dlg, base] {
            const QString arquivo = EscolherArquivoExportacao(&dlg, QStringLiteral("Salvar PDF"), base + QStringLiteral(".pdf"),
                                                              QStringLiteral("PDF (*.pdf)"));
            if (arquivo.isEmpty())
                return;
            // Errors are shown here because an exception must not travel out of a slot through
            // Qt's event loop.
            try {
                rel.gerarPdf(arquivo);
            } catch (const std::exception &e) {
                TDialogo::Erro(QStringLiteral("Salvar PDF"), QString::fromStdString(e.what()));
            }
        });
        QAction *csv = barra->addAction(QStringLiteral("Salvar planilha"));
        QObject::connect(csv, &QAction::triggered, &dlg, [&rel, &dlg, base] {
            const QString arquivo = EscolherArquivoExportacao(&dlg, QStringLiteral("Salvar planilha"), base + QStringLiteral(".csv"),
                                                              QStringLiteral("Planilha (*.csv)"));
            if (arquivo.isEmpty())
                return;
            QFile f(arquivo);
            // Opened without text mode, so line ends stay as planilha wrote them. A report without
            // datasets writes 0 bytes, which is not an error; just a negative result is.
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                TDialogo::Erro(QStringLiteral("Salvar planilha"), QStringLiteral("Não foi possível gravar %1").arg(arquivo));
            else if (f.write(rel.planilha()) < 0)
                TDialogo::Erro(QStringLiteral("Salvar planilha"), QStringLiteral("Não foi possível gravar %1").arg(arquivo));
        });
    }
    // Blocks until the dialog closes, which keeps the printer and the report captured by reference
    // alive for the slots above.
    dlg.exec();
}

// Call it once at start-up, before the first print or preview; the hooks are static and so serve
// all reports.
void InstalarImpressaoDeRelatorios()
{
    TRelatorio::Imprimir = ImprimirNaImpressora;
    TRelatorio::Visualizar = VisualizarImpressao;
}

} // namespace relatorio
