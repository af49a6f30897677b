// The person photo as stored: bounded to 1024 pixels on the longer side, small JPEGs kept byte
// for byte, transparency on white, unreadable bytes left alone.
#include "core/data/FotoCadastro.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Encodes in memory: the buffer writes straight into b. A quality of -1 leaves the choice to Qt's
// default for the format.
QByteArray codificar(const QImage &img, const char *formato, int qualidade = -1)
{
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, formato, qualidade);
    return b;
}

// A noisy picture, so that JPEG sizes grow with the side.
QImage ruido(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    auto *g = QRandomGenerator::global();
    for (int y = 0; y < h; ++y) {
        // Each row is fetched by itself because QImage pads rows to four bytes: a width of 201
        // uses 603 bytes but takes up 604.
        uchar *l = img.scanLine(y);
        for (int x = 0; x < w * 3; ++x)
            l[x] = uchar(g->bounded(256));
    }
    return img;
}

// A JPEG of noise whose size is near `alvo` bytes.
QByteArray jpegDeTamanho(int alvo)
{
    // Grows the side by 20 pixels until the file reaches the target, so the result is never
    // smaller than `alvo` but may be larger.
    int lado = 200;
    QByteArray b = codificar(ruido(lado, lado), "JPEG", 90);
    while (b.size() < alvo) {
        lado += 20;
        b = codificar(ruido(lado, lado), "JPEG", 90);
    }
    return b;
}

} // namespace

TEST(Foto, LargePicturesAreBoundedKeepingTheirShape)
{
    struct Caso {
        int w, h, ew, eh;
    };
    // 4000x3000 shrinks by 1024/4000 to 1024x768, and the upright picture gives the mirror result.
    // 1024x500 is exactly at the limit and keeps its size.
    for (const Caso c : {Caso{4000, 3000, 1024, 768}, Caso{3000, 4000, 768, 1024}, Caso{1024, 500, 1024, 500}}) {
        QImage img(c.w, c.h, QImage::Format_RGB888);
        img.fill(Qt::red);
        QByteArray foto = codificar(img, "PNG");
        ASSERT_TRUE(TFotoCadastro::Normalizar(foto));
        QImage lida;
        ASSERT_TRUE(lida.loadFromData(foto));
        EXPECT_EQ(QSize(c.ew, c.eh), lida.size()) << c.w << "x" << c.h;
        // FF D8 opens every JPEG, so even the picture that needed no resizing was converted from
        // PNG.
        EXPECT_EQ(uchar(0xFF), uchar(foto[0]));
        EXPECT_EQ(uchar(0xD8), uchar(foto[1]));
    }
}

TEST(Foto, SmallJpegKeptLargeJpegReencodedTransparencyWhiteUnreadableKept)
{
    // The cut gives exactly 256000 bytes, since the helper only promises a minimum. It removes the
    // tail and leaves the JPEG header in place.
    const QByteArray pequeno = jpegDeTamanho(250 * 1024).left(250 * 1024);
    QByteArray f = pequeno;
    EXPECT_FALSE(TFotoCadastro::Normalizar(f));
    EXPECT_EQ(pequeno, f);

    QByteArray grande = jpegDeTamanho(400 * 1024);
    // If the picture were not over the limit, the re-encoding expected below would prove nothing.
    ASSERT_GT(grande.size(), TFotoCadastro::TAMANHO_MAXIMO_JPEG);
    const QByteArray antes = grande;
    EXPECT_TRUE(TFotoCadastro::Normalizar(grande));
    EXPECT_NE(antes, grande);

    QImage transparente(40, 40, QImage::Format_ARGB32);
    transparente.fill(Qt::transparent);
    QByteArray png = codificar(transparente, "PNG");
    ASSERT_TRUE(TFotoCadastro::Normalizar(png));
    QImage lida;
    ASSERT_TRUE(lida.loadFromData(png));
    const QColor cor = lida.pixelColor(20, 20);
    // The margin below 255 allows for JPEG loss. Qt::transparent has zero in its colour channels,
    // so merely dropping the alpha would give black.
    EXPECT_GT(cor.red(), 245);
    EXPECT_GT(cor.green(), 245);
    EXPECT_GT(cor.blue(), 245);

    QByteArray lixo("isto nao e uma imagem", 21);
    EXPECT_FALSE(TFotoCadastro::Normalizar(lixo));
    EXPECT_EQ(QByteArray("isto nao e uma imagem", 21), lixo);
}
