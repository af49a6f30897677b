#pragma once
// The database state report: every migration of the script built into the program with its
// ledger state, the counts, the tables near Firebird's limit of format versions and the
// ledger rows the script no longer has, as an HTML report. It changes nothing.

#include "core/maintenance/ManutencaoBanco.h"
#include "core/reports/RelatorioHtml.h"

#include <QByteArray>
#include <memory>

namespace db {
class Connection;
}

// Builds the report for the database of the connection against the script; null (after a
// warning) when the script has no migration at all.
std::unique_ptr<TRelatorioHtml> MontarEstadoBanco(db::Connection &Conexao, const QByteArray &Fonte);
// The information line on tables with many format versions (most first); empty for none.
QString TextoFormatos(const QVector<TTabelaFormato> &Formatos);
// Shows the report of the data module's database in the HTML viewer.
void MostrarEstadoBanco();
