#pragma once
// Secrets kept in the database (e-mail password, certificate password, CSC, CSRT, proxy password):
// AES-256-GCM under a key of the installation kept in the file Segredos.key beside Banco.ini on each
// computer, never in the database. Values stored before (scrambled by Crypt, or plain) are still
// read, and are stored encrypted at the next save.

#include "Crypt.h"

#include <QString>
#include <stdexcept>

namespace cripto {

class ErroSegredo : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char *kArquivoChaveSegredos = "Segredos.key";

// The folder of Banco.ini used by the process (the program folder); set at start and by tests.
void definirPastaSegredos(const QString &pasta);
QString pastaSegredos();
QString arquivoChaveSegredos();

// "GCM1:" + Base64(nonce | cipher text | tag). An empty text stays empty. Creates the key file when
// the installation has none yet. Throws ErroSegredo naming the file when it cannot be read or made.
QString protegerSegredo(const QString &texto);
// The plain text of a stored value: encrypted, scrambled by Crypt or plain. Throws ErroSegredo
// naming the key file when an encrypted value cannot be opened with it.
QString revelarSegredo(const QString &armazenado, const Chave &antiga = chaveAtual());
bool segredoProtegido(const QString &armazenado);

} // namespace cripto
