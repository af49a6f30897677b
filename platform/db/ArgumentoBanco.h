#pragma once
// The database argument of the command-line tools.

#include "platform/db/Database.h"

namespace db {

// A database file (embedded engine) or host[/port]:path on a server; user and password from
// ISC_USER and ISC_PASSWORD. A Windows drive letter ("C:\\...") or a plain path is a file.
ConnectionParams paramsFromArgument(const QString &banco);

} // namespace db
