#pragma once
// Binds the updater to the database: the update address from CONFIG.FTP_SERVIDOR (read on a
// connection of its own, since the updater asks from its background task too) and this
// terminal's program version into its row of VENDAS_TERMINAIS. Both programs call Ligar at
// start, before any form exists, and Desligar at the end.

#include "platform/db/Database.h"

#include <QString>

namespace atualizacao {

void LigarAtualizadorAoBanco();
void DesligarAtualizadorDoBanco();

// The two hooks over explicit connections (the bound ones use the data module's).
QString LerUrlDeAtualizacao(const db::ConnectionParams &aParametros);
void GravarVersaoDoTerminal(db::Connection &aConexao, const QString &aVersao, const QString &aComputador);

} // namespace atualizacao
