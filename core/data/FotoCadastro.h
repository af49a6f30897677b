#pragma once
// Photos of the registers (PESSOA.FOTO): kept as JPEG of a bounded size.

#include <QByteArray>
#include <QString>

namespace db {
class DataSet;
}

class TFotoCadastro {
public:
    static constexpr int TAMANHO_MAXIMO_JPEG = 307200;
    // Normalises a photo in place: an empty one is left alone; a JPEG of at most 300 KB stays
    // as it is; any other picture is drawn on a white 24-bit image of the same size and stored
    // back as JPEG. A picture that cannot be read is left alone. Never raises; true when the
    // photo was rewritten.
    static bool Normalizar(QByteArray &foto);
    // The same on a field of the current row of a dataset.
    static bool Normalizar(db::DataSet &ds, const QString &campo);
};
