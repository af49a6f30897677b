#pragma once
// The sales app's own tables (InnoDB), made on the test server as the app side would: the columns
// the back office reads and writes. Dropped first, so each test starts empty.

#include "fakes/ServidorMariaDB.h"

namespace fakes {

bool CriarTabelasApp(ServidorMariaDB &s, QString *erro = nullptr);

} // namespace fakes
