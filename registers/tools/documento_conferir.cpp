// Reads lines "CPF doc", "CNPJ doc" or "IE UF doc" on standard input and prints, per line,
// "valido" or "invalido: <the refusal>".
#include "registers/Documentos.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::string linha;
    while (std::getline(std::cin, linha)) {
        // The line is trimmed before the test, so lines holding only spaces are skipped without an
        // answer.
        const QString l = QString::fromStdString(linha).trimmed();
        if (l.isEmpty())
            continue;
        const QStringList p = l.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString tipo = p.value(0).toUpper();
        QString erro;
        // The words after the type are joined without spaces, so "CPF 123 456" is checked as
        // 123456. For IE the second word is the state and the document starts at the third, which
        // is why it needs three words.
        if (tipo == QLatin1String("CPF") && p.size() >= 2)
            erro = documentos::ValidarCPF(p.mid(1).join(QString()));
        else if (tipo == QLatin1String("CNPJ") && p.size() >= 2)
            erro = documentos::ValidarCNPJ(p.mid(1).join(QString()));
        else if (tipo == QLatin1String("IE") && p.size() >= 3)
            erro = documentos::ValidarIE(p.mid(2).join(QString()), p.at(1));
        else
            erro = QStringLiteral("linha não reconhecida (use \"CPF doc\", \"CNPJ doc\" ou \"IE UF doc\")");
        const QByteArray saida = (erro.isEmpty() ? QStringLiteral("valido") : QStringLiteral("invalido: ") + erro).toUtf8();
        std::fwrite(saida.constData(), 1, std::size_t(saida.size()), stdout);
        std::fputc('\n', stdout);
        // The flush after each answer lets a program that talks to this one through a pipe read a
        // result before it sends the next line.
        std::fflush(stdout);
    }
    return 0;
}
