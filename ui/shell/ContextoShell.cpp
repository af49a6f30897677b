/*
 * Turns the bound functions into calls that do not throw: an unbound function or an exception
 * yields nullptr or 0, so callers test just the result.
 */
#include "ContextoShell.h"

TContextoShell ContextoShell;

db::Connection *ConexaoDoShell() {
    try {
        return ContextoShell.Conexao ? ContextoShell.Conexao() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

int EmpresaAtual() {
    try {
        return ContextoShell.Empresa ? ContextoShell.Empresa() : 0;
    } catch (...) {
        return 0;
    }
}

int UsuarioAtual() {
    try {
        return ContextoShell.Usuario ? ContextoShell.Usuario() : 0;
    } catch (...) {
        return 0;
    }
}
