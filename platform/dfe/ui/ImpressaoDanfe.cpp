/*
 * Prints and previews the 80 mm receipt through one pair of helpers: the page is sized first, then
 * the receipt is painted on it. Code that prints through ImpressaoGraficaDanfe reaches the
 * printing path here once InstalarImpressaoDeDanfe has run.
 */
#include "platform/dfe/ui/ImpressaoDanfe.h"

#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace dfe {

namespace {

// The page of the roll (80 mm, as long as the receipt) or A4.
void ajustarPagina(QPrinter &printer, const DadosDanfe &d, bool a4)
{
    if (a4) {
        printer.setPageSize(QPageSize(QPageSize::A4));
    } else {
        // Six millimetres per item over a fixed 180: 10 items give 60 + 60 + 120 = 240 mm.
        const double altura = 60 + 6 * double(d.documento.det.size()) + 120;
        printer.setPageSize(QPageSize(QSizeF(80, altura), QPageSize::Millimeter));
    }
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

bool pintar(QPrinter &printer, const DadosDanfe &d, bool a4)
{
    QPainter p;
    if (!p.begin(&printer))
        return false;
    // Centres the 80 mm strip: 65 mm from the left, turned into device dots (about 1535 at 600
    // dpi).
    if (a4)
        p.translate((210 - 80) / 2.0 * printer.resolution() / 25.4, 0);
    pintaDanfeNFCe(p, d, 80);
    p.end();
    return true;
}

} // namespace

void ImprimirDanfeNaImpressora(const DadosDanfe &d, const QString &impressora, bool a4)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!impressora.isEmpty())
        printer.setPrinterName(impressora);
    ajustarPagina(printer, d, a4);
    if (!pintar(printer, d, a4))
        throw ErroDanfe(QStringLiteral("Impressora não disponível: %1").arg(impressora).toStdString());
}

void VisualizarDanfe(const DadosDanfe &d, QWidget *pai)
{
    QPrinter printer(QPrinter::HighResolution);
    ajustarPagina(printer, d, false);
    QPrintPreviewDialog dlg(&printer, pai);
    dlg.setWindowTitle(QStringLiteral("NFC-e %1").arg(d.chave));
    // Capturing d by reference holds because exec() blocks until the dialog closes.
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&d](QPrinter *pr) { pintar(*pr, d, false); });
    dlg.exec();
}

void InstalarImpressaoDeDanfe() { ImpressaoGraficaDanfe = ImprimirDanfeNaImpressora; }

} // namespace dfe
