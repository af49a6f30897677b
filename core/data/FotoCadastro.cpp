/*
 * Brings pictures to one stored form, a JPEG of bounded size without transparency, and reads them
 * from files or from bytes already stored. Both reading paths flatten the picture through
 * SobreBranco; Gravar then scales a copy with Reduzir and encodes it. The dataset form of
 * Normalizar hands the field's bytes to the other one and writes back only a changed photo.
 * Failures are reported by a false result, and the stored bytes are replaced only after encoding
 * has succeeded.
 */
#include "core/data/FotoCadastro.h"

#include "base/log/Log.h"
#include "platform/db/DataSet.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

void TFotoCadastro::Reduzir(QImage &imagem, int maximo)
{
    if (imagem.isNull() || maximo < 1)
        return;
    const int maior = std::max(imagem.width(), imagem.height());
    if (maior <= maximo)
        return;
    // One factor for both sides keeps the proportions: 4000 x 3000 with maximo 1024 gives 0.256,
    // so 1024 x 768.
    const double fator = double(maximo) / double(maior);
    const int largura = int(std::nearbyint(imagem.width() * fator));   // half to even
    const int altura = int(std::nearbyint(imagem.height() * fator));
    // A very thin picture can round to 0 on its short side (5000 x 1 at 1024), hence the minimum
    // of 1 pixel.
    imagem = imagem.scaled(std::max(1, largura), std::max(1, altura), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .convertToFormat(QImage::Format_RGB888);
}

QImage TFotoCadastro::SobreBranco(const QImage &origem)
{
    QImage branco(origem.size(), QImage::Format_RGB888);
    // JPEG has no transparency, so the background must be filled before drawing; new image memory
    // starts with undefined pixels.
    branco.fill(Qt::white);
    QPainter p(&branco);
    p.drawImage(0, 0, origem);
    return branco;
}

bool TFotoCadastro::CarregarArquivo(const QString &arquivo, QImage &imagem)
{
    if (!QFileInfo::exists(arquivo))
        return false;
    QImage lida;
    if (!lida.load(arquivo)) {
        TLog::Erro(QStringLiteral("Foto"), QStringLiteral("carregar arquivo"), arquivo + QStringLiteral(" | imagem ilegível"));
        return false;
    }
    imagem = SobreBranco(lida);
    return !imagem.isNull();
}

bool TFotoCadastro::Gravar(const QImage &imagem, QByteArray &foto)
{
    if (imagem.isNull())
        return false;
    // Scaling works in place, so it is done on this copy and the caller's picture keeps its size.
    QImage reduzida = imagem.convertToFormat(QImage::Format_RGB888);
    Reduzir(reduzida, LADO_MAXIMO);
    QByteArray saida;
    QBuffer buf(&saida);
    buf.open(QIODevice::WriteOnly);
    if (!reduzida.save(&buf, "JPEG", QUALIDADE_JPEG)) {
        TLog::Erro(QStringLiteral("Foto"), QStringLiteral("gravar foto"), QStringLiteral("falha ao codificar o JPEG"));
        return false;
    }
    foto = saida;
    TLog::Info(QStringLiteral("Foto"), QStringLiteral("foto gravada"),
               QStringLiteral("%1x%2, %3 bytes no blob").arg(reduzida.width()).arg(reduzida.height()).arg(saida.size()));
    return true;
}

bool TFotoCadastro::Normalizar(QByteArray &foto)
{
    try {
        if (foto.isEmpty())
            return false;
        // FF D8 is the marker that opens a JPEG. Only the byte count is tested, so a small JPEG
        // stays as it is even when a side exceeds LADO_MAXIMO.
        const bool jpeg = foto.size() >= 2 && uchar(foto[0]) == 0xFF && uchar(foto[1]) == 0xD8;
        if (jpeg && foto.size() <= TAMANHO_MAXIMO_JPEG)
            return false;
        QImage origem;
        if (!origem.loadFromData(foto)) {
            TLog::Erro(QStringLiteral("Foto"), QStringLiteral("normalizar foto"),
                       QStringLiteral("imagem ilegível (%1 bytes): mantida como estava").arg(foto.size()));
            return false;
        }
        QByteArray saida;
        if (!Gravar(SobreBranco(origem), saida))
            return false;
        // Logged before the assignment below, while foto still has its old size.
        TLog::Info(QStringLiteral("Foto"), QStringLiteral("foto normalizada"),
                   QStringLiteral("%1x%2, de %3 para %4 bytes").arg(origem.width()).arg(origem.height()).arg(foto.size()).arg(saida.size()));
        foto = saida;
        return true;
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Foto"), QStringLiteral("normalizar foto"), QString::fromUtf8(e.what()));
        return false;
    }
}

bool TFotoCadastro::Normalizar(db::DataSet &ds, const QString &campo)
{
    try {
        if (!ds.temCampo(campo))
            return false;
        QVariant v = ds.valor(campo);
        if (v.isNull())
            return false;
        QByteArray foto = v.toByteArray();
        // False also covers a photo that needed no change, so the field is not written in that
        // case.
        if (!Normalizar(foto))
            return false;
        ds.definir(campo, foto);
        return true;
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Foto"), QStringLiteral("normalizar foto"), QString::fromUtf8(e.what()));
        return false;
    }
}
