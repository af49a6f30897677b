// etiqueta_embalagem <pdf> <code> <description> <price>: the default packaging label to a PDF.
#include "platform/reports/Relatorio.h"
#include "products/EtiquetaEmbalagem.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    // Qt reads this variable while QGuiApplication is built, so it must be set first; offscreen
    // drawing needs no display, and a value already given wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 5) {
        std::fprintf(stderr, "uso: etiqueta_embalagem <pdf> <codigo> <descricao> <preco>\n");
        return 2;
    }
    // Every comma becomes a point, so "12,50" is parsed as "12.50"; thousands marks are not
    // removed.
    const auto preco = db::Decimal::parse(QString(a[4]).replace(QLatin1Char(','), QLatin1Char('.')));
    if (!preco) {
        std::fprintf(stderr, "preco invalido: %s\n", qPrintable(a[4]));
        return 2;
    }
    // A report failure exits with 1, bad arguments with 2.
    try {
        produtos::TEtiquetaEmbalagem::GerarPdf({}, produtos::TEtiquetaEmbalagem::Dados(a[2], a[3], *preco), a[1]);
    } catch (const relatorio::ERelatorio &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.mensagem()));
        return 1;
    }
    return 0;
}
