#pragma once
// The FEBRABAN collection barcode (44 digits) and its digitable line (47 digits):
//   barcode  BBB M D FFFF VVVVVVVVVV LLLLLLLLLLLLLLLLLLLLLLLLL
//            bank, currency 9, general check digit, due-date factor, value in cents, free field
//   line     BBBMLLLLL X  LLLLLLLLLL Y  LLLLLLLLLL Z  D  FFFFVVVVVVVVVV
// and the interleaved 2 of 5 bars that print the barcode.
#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QVector>
#include <stdexcept>

namespace boleto {

class ErroBoleto : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Modulo 10, weights 2,1,2,1... from the right (products' digits summed); 10 - rest, 10 → 0.
int Modulo10(const QString &digitos);
// Sum of digits times weights 2..pesoMax (cycling) from the right.
int SomaPesos(const QString &digitos, int pesoMax);
// The barcode's general check digit: modulo 11, weights 2 to 9, results 0, 10 and 11 give 1.
int DigitoGeral(const QString &codigo43);

// Due-date factor: days since 07/10/1997 up to 9999 on 21/02/2025; from 22/02/2025 it starts
// again at 1000 and runs in cycles of 9000. No date (null) is 0.
int FatorVencimento(const QDate &vencimento);
// The date of a factor, in the cycle nearest the reference date; factor 0 gives a null date.
QDate DataDoFator(int fator, const QDate &referencia);

// Builds the 44-digit barcode. The free field must hold 25 digits; a value needing more than
// 10 digits of cents or a negative value is refused.
QString MontaCodigoBarras(int banco, const QDate &vencimento, const db::Decimal &valor, const QString &campoLivre);
// The digitable line of a barcode, formatted "AAAAA.AAAAA BBBBB.BBBBBB CCCCC.CCCCCC D EEEEEEEEEEEEEE".
QString LinhaDigitavel(const QString &codigoBarras);
// The barcode a digitable line stands for (any punctuation ignored); empty when the line is not
// 47 digits or any of its four check digits is wrong.
QString CodigoDaLinha(const QString &linha);
inline bool LinhaValida(const QString &linha) { return !CodigoDaLinha(linha).isEmpty(); }

// Interleaved 2 of 5 with start and stop guards: the widths of alternating bars and spaces
// (starting with a bar) in narrow units; wide elements are `largo` units (FEBRABAN: 3).
QVector<int> BarrasI25(const QString &digitos, int largo = 3);

QString SoDigitos(const QString &t);
QString Zeros(const QString &digitos, int tamanho); // left-padded with zeros, cut from the left

} // namespace boleto
