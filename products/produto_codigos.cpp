// produto_codigos: reads lines "produto N" or "grade N" on standard input and prints, per line, the
// barcode the product form generates for that product or variant row, or "-" when none is made.
#include "catalogue/CodigosBarras.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::string linha;
    while (std::getline(std::cin, linha)) {
        const QStringList p = QString::fromStdString(linha).simplified().split(QLatin1Char(' '));
        QString codigo;
        bool ok = p.size() == 2;
        const qint64 n = ok ? p[1].toLongLong(&ok) : 0;
        if (ok && p[0] == QLatin1String("produto"))
            codigo = catalogo::CodigoBarrasInterno(n);
        else if (ok && p[0] == QLatin1String("grade"))
            codigo = catalogo::CodigoBarrasGrade(n);
        std::printf("%s\n", codigo.isEmpty() ? "-" : qPrintable(codigo));
    }
    return 0;
}
