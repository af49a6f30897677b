#pragma once
// The one password comparison of the programs: the login window and the supervisor
// authorisation both check a typed password through TSenhaUsuario::Confere.
//
// A stored password is either the salted hash (core/SenhaProtegida.h), compared exactly as
// typed, or an older form (scrambled, or upper-cased before passwords were case-sensitive),
// which is accepted as it always was and replaced by the hash of the typed password at its
// first successful check; from then on the password is case-sensitive. A hash made with fewer
// iterations than now is made again at its next successful check.

#include <QString>

namespace db {
class Connection;
}

class TSenhaUsuario {
public:
    TSenhaUsuario() = delete;

    // The typed password matches the user's stored value (on the data module's connection).
    static bool Confere(int Codigo, const QString &Guardada, const QString &Digitada);
    static bool Confere(db::Connection &Conexao, int Codigo, const QString &Guardada, const QString &Digitada);

    // Marks the user's stored password as case-sensitive (SENHA_CASO = 'S'); never raises.
    static void MarcarSensivelAoCaso(int Codigo);
    static void MarcarSensivelAoCaso(db::Connection &Conexao, int Codigo);

    // Stores a new password for the user: its salted hash, marked case-sensitive.
    static void Gravar(db::Connection &Conexao, int Codigo, const QString &Clara);
};
