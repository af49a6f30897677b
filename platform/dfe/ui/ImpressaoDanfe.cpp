#include "platform/dfe/ui/ImpressaoDanfe.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>

namespace dfe {

void ImprimirDanfeNaImpressora(const DadosDanfe &d, const QString &impressora, bool a4)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!impressora.isEmpty())
        printer.setPrinterName(impressora);
    if (a4) {
        printer.setPageSize(QPageSize(QPageSize::A4));
    } else {
        const double altura = 60 + 6 * double(d.documento.det.size()) + 120;
        printer.setPageSize(QPageSize(QSizeF(80, altura), QPageSize::Millimeter));
    }
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&printer))
        throw ErroDanfe(QStringLiteral("Impressora não disponível: %1").arg(impressora).toStdString());
    if (a4)
        p.translate((210 - 80) / 2.0 * printer.resolution() / 25.4, 0);
    pintaDanfeNFCe(p, d, 80);
    p.end();
}

void InstalarImpressaoDeDanfe() { ImpressaoGraficaDanfe = ImprimirDanfeNaImpressora; }

} // namespace dfe
