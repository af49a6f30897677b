#pragma once
// The receipt printer module of the programs over the database: printer settings read from
// this computer's VENDAS_TERMINAIS row and the company's logo from VENDAS_PARAMETROS, read
// again at every configuration.

#include "platform/db/Database.h"
#include "platform/printing/DMImpressao.h"

// The terminal's printer settings as stored (empty texts when the row does not exist).
impressao::TDadosImpressoraTerminal LerImpressoraTerminal(db::Connection &conexao, const QString &terminal, int empresa);

// The one printer module of the program, reading the data module's terminal and company.
impressao::TDMImpressao &DMImpressao();

// Prints the test page; a failure is shown to the user ("Falha na impressora") and
// answered false, never passed over in silence.
bool TestarImpressora(impressao::TDMImpressao &modulo);
