#pragma once
// The EAN-13 check digit and the internal codes built with it: the product code ("777" + 9 digits),
// the variant code ("7898888" + 5 digits) and the scale labels read at the checkout. One rule,
// called by the checkout, the product form and the variant generator.

#include <QChar>
#include <QString>

namespace catalogo {

// The EAN-13 check digit of exactly 12 digits; the null character for anything else.
QChar DigitoVerificadorEAN13(const QString &texto);
// True for 13 digits whose last one is their check digit.
bool EAN13Valido(const QString &codigo);
// "777" + the product code in 9 digits + check digit (product 57: 7770000000579); empty when the
// code does not fit in 9 digits or is not above 0.
QString CodigoBarrasInterno(qint64 produto);
// "7898888" + the variant code in 5 digits + check digit (variant 12: 7898888000129); empty above
// 99,999 (the row then asks for a code).
QString CodigoBarrasGrade(qint64 grade);

} // namespace catalogo

namespace catalogo {

// The sample scale label of the product form for a scale code: its prefix (one digit), the
// 5-digit product code and the whole 13-digit label with the sample value 1,06 ("000106").
// Fewer than 6 digits: prefix "2" and the digits when they are exactly 5, else "12490".
struct TEtiquetaBalancaModelo {
    QString Prefixo, Codigo, Barras;
};
TEtiquetaBalancaModelo EtiquetaBalancaModelo(const QString &codigoBalanca);

} // namespace catalogo
