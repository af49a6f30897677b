#pragma once
// Login passwords kept as a salted slow hash (PBKDF2-HMAC-SHA256), in a self-describing text
// that fits USUARIOS.SENHA:
//     $pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>
// A user row may still hold an older form: the password scrambled with Crypt (ECAIXA = 'C') or
// in the clear. Conferir accepts those too and hands back the hash to store in their place, so
// each password moves to the hash at its first successful check.

#include <QString>

namespace db {
class Connection;
}

namespace senha {

constexpr int kIteracoes = 600000;
constexpr int kBytesSal = 16;

// Iterations of new hashes: kIteracoes unless a test set fewer (its own runs only; 0 or less
// goes back to kIteracoes). A stored hash with fewer than this is replaced at its next check.
int Iteracoes();
void DefinirIteracoes(int iteracoes);

// A new hash of `clara` with a fresh random salt; 0 iterations: Iteracoes().
QString Gerar(const QString &clara, int iteracoes = 0);
// The stored value is a hash of this format.
bool EhHash(const QString &guardada);
// `clara` matches the stored hash (false for any other stored form).
bool Verificar(const QString &clara, const QString &guardada);
// The stored value should be replaced: an older form, or a hash with fewer iterations than now.
bool PrecisaAtualizar(const QString &guardada);

struct Resultado {
    bool confere = false;
    QString novaGuardada; // not empty: store this hash in place of the old form
};

// Checks a typed password against a user's stored value.
//   embaralhada     the row's ECAIXA is 'C' (an old scrambled value, unless it is a hash)
//   sensivelAoCaso  the row's SENHA_CASO is 'S'; otherwise the upper-cased typed password is
//                   tried too (older passwords were stored upper-cased)
Resultado Conferir(const QString &digitada, const QString &guardada, bool embaralhada, bool sensivelAoCaso);

// Stores a new hash for a user (SENHA and ECAIXA = 'C') on the shared transaction and commits.
void Gravar(db::Connection &c, int codigoUsuario, const QString &hash);

} // namespace senha
