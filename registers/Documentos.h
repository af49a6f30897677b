#pragma once
// The document validator of the registers: CPF, CNPJ (numeric or alphanumeric) and the state
// registration (IE) of each of the 27 states by its published check-digit rule. Each answer is
// empty when the document passes, or the refusal as the user reads it, naming the document
// (and, for the IE, the state).

#include <QString>

namespace documentos {

// Without blanks, parentheses, commas, hyphens, points and slashes.
QString SemPontuacao(const QString &texto);

QString ValidarCPF(const QString &cpf);
QString ValidarCNPJ(const QString &cnpj);
// Empty is accepted (a person without a registration).
QString ValidarIE(const QString &ie, const QString &uf);

// The CPF/CNPJ placeholders that skip validation in the register.
bool EhDocumentoZerado(const QString &doc);

} // namespace documentos
