#pragma once
// Banco.ini beside the program, section [BD]: the database connection. Only read.
//
// USER  -> user name      (default "SYSDBA")
// PASS  -> password       (default: the installation's default database password, a setting
//                          of Padroes.ini [BD] SENHA_PADRAO; never logged or shown)
// PORT  -> port           (default "3050"; a value that is not a port number counts as missing)
// IP    -> server address (default empty: the embedded engine, no server)
// Path  -> database file  (default empty)

#include "platform/db/Database.h"

db::ConnectionParams LerBancoIni(const QString &pastaPrograma);
QString SenhaPadraoDoBanco(const QString &pastaPrograma);
