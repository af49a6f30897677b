#pragma once
// Photos of the registers (PESSOA.FOTO): kept as JPEG of a bounded size.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace db {
class DataSet;
}

class TFotoCadastro {
public:
    static constexpr int TAMANHO_MAXIMO_JPEG = 307200;
    static constexpr int LADO_MAXIMO = 1024;
    static constexpr int QUALIDADE_JPEG = 85;
    // Scales down in place so that neither side exceeds `maximo` (nothing when none does).
    static void Reduzir(QImage &imagem, int maximo);
    // The picture drawn on a white 24-bit image of its size (transparent parts white).
    static QImage SobreBranco(const QImage &origem);
    // A picture file of any format the platform reads, on white; false when missing or unreadable.
    static bool CarregarArquivo(const QString &arquivo, QImage &imagem);
    // The picture as the stored photo: at most 1024 pixels on the longer side, JPEG quality 85.
    static bool Gravar(const QImage &imagem, QByteArray &foto);
    // Normalises a photo in place: an empty one is left alone; a JPEG of at most 300 KB stays
    // as it is; any other picture is drawn on a white 24-bit image and stored back as Gravar
    // does. A picture that cannot be read is left alone. Never raises; true when the
    // photo was rewritten.
    static bool Normalizar(QByteArray &foto);
    // The same on a field of the current row of a dataset.
    static bool Normalizar(db::DataSet &ds, const QString &campo);
};
