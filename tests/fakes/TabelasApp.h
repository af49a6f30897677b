#pragma once
// The sales app's own tables (InnoDB), made on the test server as the app side would: the columns
// the back office reads and writes. Dropped first, so each test starts empty.

#include "fakes/ServidorMariaDB.h"
#include "registers/config/ConexaoApp.h"

namespace fakes {

bool CriarTabelasApp(ServidorMariaDB &s, QString *erro = nullptr);

// The one server of a test program, made at its first use.
inline ServidorMariaDB &ServidorDoTeste()
{
    static ServidorMariaDB s;
    return s;
}

// The connection parameters of the test database's user on that server.
inline config::TParametrosApp ParametrosApp(const ServidorMariaDB &s)
{
    config::TParametrosApp p;
    p.Servidor = s.Servidor();
    p.Banco = s.Banco();
    p.Usuario = s.Usuario();
    p.Senha = s.Senha();
    return p;
}

} // namespace fakes
