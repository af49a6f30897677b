#pragma once
// The package archive (zip) and the file moves of an installation.

#include <QString>

namespace atualizacao {

// Extracts a zip archive into aPasta keeping its subfolders and the Unix permissions it
// stores. An entry with "..", an absolute path or a symbolic link refuses the whole archive
// before anything is written. False with a reason in aErro when the file is not a valid
// package.
bool ExtrairPacote(const QString &aZip, const QString &aPasta, QString &aErro);

// File operations of an installation; tests put a layer that fails in place of this one.
class TArquivos {
public:
    virtual ~TArquivos() = default;
    // Copies aOrigem over aDestino (which must not exist), keeping its permissions.
    virtual bool Copiar(const QString &aOrigem, const QString &aDestino, QString &aErro);
    virtual bool Renomear(const QString &aDe, const QString &aPara);
    virtual bool Apagar(const QString &aArquivo);
};

} // namespace atualizacao
