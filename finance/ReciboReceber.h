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

// The receipt of a batch settlement (template RelReciboBobinaLote.xml): frxDBRecibo is the
// batch row (CRRECEBIMENTO_LOTE), frxDBEmpresa and frxDBClientes as above, with the same
// variables.
relatorio::TRelatorio MontaReciboLote(TDados &dados, int lote, int cliente, const QString &pastaRelatorios);
void ImprimirReciboLote(TDados &dados, int lote, int cliente, const QString &pastaRelatorios);

} // namespace financeiro
