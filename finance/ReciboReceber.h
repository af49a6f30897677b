#pragma once
// The receipt of a settled receivable (template RelReciboBobina.xml of the Relatorio folder):
// datasets frxDBRecibo (the receipt with TSALDO and SALDO_C_JUROS), frxDBEmpresa (the company)
// and frxDBClientes (the customer with CIDADE); variables CAIXA ("CAIXA GERAL") and USUARIO
// (the login of the user).

#include "platform/reports/Relatorio.h"

class TDados;

namespace financeiro {

relatorio::TRelatorio MontaReciboReceber(TDados &dados, int recebimento, const QString &pastaRelatorios);
// Prints it on this terminal's receipt printer.
void ImprimirReciboReceber(TDados &dados, int recebimento, const QString &pastaRelatorios);

} // namespace financeiro
