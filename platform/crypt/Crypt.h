#pragma once
// Reversible scrambling of the few stored secrets that must be read back (e-mail password,
// outside databases' credentials). Login passwords are not stored with it any more: they are
// kept as salted hashes.
//
// The key text and the start value are settings of the installation (Padroes.ini beside the
// program, section [Crypt], keys CHAVE and INICIO); values already stored can only be read
// back with the same ones.

#include <QString>

namespace cripto {

struct Chave {
    QString texto;     // letters and digits
    int inicio = 0;    // 0..255
    bool valida() const { return !texto.isEmpty() && inicio >= 0 && inicio <= 255; }
};

// Loads the key from <pasta>/Padroes.ini; an invalid key when the file or the keys are missing.
Chave lerChave(const QString &pastaPrograma);
// The key in use by the process (set once at start, or by tests).
void definirChave(const Chave &c);
const Chave &chaveAtual();

// Action "C" scrambles, "D" unscrambles; any other action, or an empty source, gives "".
// "D" on a text that is not pairs of hex digits, or of only two digits, throws std::invalid_argument.
// Without a valid key, throws std::runtime_error.
QString Crypt(const QString &Action, const QString &Src, const Chave &chave = chaveAtual());

} // namespace cripto
