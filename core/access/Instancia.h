#pragma once
// The single-instance lock of a program: an exclusive flock on a file of the user's runtime
// folder. The kernel frees it when the process ends in any way (also when it is killed), so a
// copy that died never keeps the next one from starting. The file holds the owner's pid, for
// whoever looks.

#include <QString>

class TTravaInstancia {
public:
    explicit TTravaInstancia(const QString &Arquivo);
    ~TTravaInstancia();
    TTravaInstancia(const TTravaInstancia &) = delete;
    TTravaInstancia &operator=(const TTravaInstancia &) = delete;

    // False when another process (or another lock of this one) holds it.
    bool Travar();
    void Liberar();
    bool Travada() const { return FDescritor >= 0; }
    QString Arquivo() const { return FArquivo; }

private:
    QString FArquivo;
    int FDescritor = -1;
};
