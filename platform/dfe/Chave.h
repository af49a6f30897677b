#pragma once
// The 44-character access key of a fiscal document and its check digit.

#include <QDate>
#include <QString>
#include <optional>

namespace dfe {

// Modulo 11 with weights 2..9 from the right; a letter (alphanumeric CNPJ) counts as its code minus 48.
// Remainders 0 and 1 give digit 0. Characters other than digits and capital letters give -1.
int digitoVerificador(const QString &semDigito);

struct PartesChave {
    int cUF = 0;
    int ano = 0, mes = 0;           // two-digit year, month of emission
    QString cnpj;                   // 14 characters, digits or capital letters (a CPF padded with zeros)
    int modelo = 0;
    int serie = 0;
    qint64 numero = 0;
    int tpEmis = 1;
    QString cNF;                    // 8 digits
};

// Composes the key (43 characters + digit). Throws std::invalid_argument on a field out of range.
QString montaChave(const PartesChave &p);
// Splits a key; nullopt when it is not 44 characters or the check digit does not match.
std::optional<PartesChave> leChave(const QString &chave);
bool chaveValida(const QString &chave);
// A random cNF (8 digits) for the number, never equal to the number's own 8 digits.
QString sorteiaCNF(qint64 numero);

} // namespace dfe
