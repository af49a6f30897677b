#pragma once
// What the window shell needs of the running program: the data module's connection, the
// open company (CODIGO of its company row, 0 = none) and the logged-in user (0 = none).
// Each program binds these at start-up to its data module; tests bind them to a test database.

#include <functional>

namespace db { class Connection; }

struct TContextoShell {
    std::function<db::Connection *()> Conexao;
    std::function<int()> Empresa;
    std::function<int()> Usuario;
};

extern TContextoShell ContextoShell;

// The bound connection, or nullptr.
db::Connection *ConexaoDoShell();
// Current company (0 when unbound or on any failure).
int EmpresaAtual();
// Current user (0 when unbound or on any failure).
int UsuarioAtual();
