#pragma once
// The CPF/CNPJ typed for a sale's receipt, checked before the money records of a conclusion,
// against the state's limit for an NFC-e without identification.

#include "registers/ChecagemCliente.h"

namespace checagem {

// Outcome of the receipt document check: empty erro passes.
struct ResultadoDocumento {
    QString erro;
    bool focarCpf = false;  // the form moves the focus to its CPF edit
    bool identificado = false;
};
// The document is validated by its own length (11 CPF, 14 CNPJ), whatever the company's type.
ResultadoDocumento ConferirCpfCnpjNota(const QString &cpfNota, const QString &ufEmpresa, const Decimal &totalVenda);

} // namespace checagem
