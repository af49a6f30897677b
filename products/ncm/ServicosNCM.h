#pragma once
// The NCM services as the programs set them up from the settings: the suggestion service's address
// (VENDAS_PARAMETROS.NCM_SUGESTAO_URL, a CA of its own in EnderecosNCM.ini [NCM] CAConfiavel) and
// the official nomenclature in the working folder, refreshed from NCM_NOMENCLATURA_URL.

#include "products/ncm/NomenclaturaNCM.h"
#include "products/ncm/SugestaoNCM.h"

namespace db {
class Connection;
}

namespace ncm {

// The program's nomenclature (empty until `PrepararNCM` finds the file).
TNomenclaturaNCM &Nomenclatura();

// Reads the settings, refreshes the nomenclature file when old (a failure is logged and the old
// file kept), loads it and points the suggestion service at both. Without a fetched file the
// list shipped beside the programs (Tabelas/Tabela_NCM_Vigente.csv) is loaded; without either
// the service makes no validity check and the product validator asks the IBPT table only.
void PrepararNCM(db::Connection &c, const QString &pastaPrograma, bool atualizarArquivo = true);

// The shipped list's path for a program folder.
QString CaminhoTabelaNCM(const QString &pastaPrograma);

// Is this NCM known: a row of the IBPT table, or an 8-digit code in force in the program's
// nomenclature. What the product validator and the supplier-XML imports ask.
bool NCMConhecido(db::Connection &c, const QString &ncm);

// The message for an NCM known nowhere, with where the IBPT table is imported.
QString TextoNCMDesconhecido(const QString &ncm);

} // namespace ncm
