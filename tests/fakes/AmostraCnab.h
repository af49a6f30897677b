#pragma once
// Return files as a bank writes them, for the tests and the benchmark: Bradesco and Itaú CNAB 400
// and FEBRABAN CNAB 240 (segments T and U), one title per entry.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVector>

namespace fakes {

struct TituloAmostra {
    QString nossoNumero;      // digits as the bank writes them (check digit included where it has one)
    QString documento;        // the document number (our slip number)
    QString ocorrencia;       // the bank's two digits
    QString valor, pago, juros = QStringLiteral("0"), desconto = QStringLiteral("0");   // "150.75"
    QDate data = QDate(2025, 3, 12);
};

QByteArray RetornoCnab400(int banco, int numeroArquivo, const QDate &data, const QVector<TituloAmostra> &titulos);
QByteArray RetornoCnab240(int banco, int numeroArquivo, const QDate &data, const QVector<TituloAmostra> &titulos);

} // namespace fakes
