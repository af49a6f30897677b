/*
 * Turns logo files and QR code data into printer dots, and the dots into raster commands. A
 * picture goes from carregaImagem through decodificaImagem to a grey image, can be narrowed by
 * reduzParaLargura, and becomes dots in paraMono; a QR code starts directly as dots in
 * imagemQrCode. Narrowing has to come before paraMono because it averages grey levels, which are
 * gone once each pixel is only black or white. The functions share no mutable state, and failures
 * are raised as EImpressora.
 */
#include "ImagemRaster.h"

#include "ErroImpressora.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <qrencode.h>

#include <algorithm>

namespace impressao {

// The caller keeps x and y inside the image, since an x past the row's end would read a
// neighbouring row. Example: 20 dots wide means 3 bytes per row, so x = 10, y = 1 is byte 1 * 3 +
// 1 = 4, shifted right by 7 - 2 = 5.
bool ImagemMono::ponto(int x, int y) const
{
    const int i = y * bytesPorLinha() + x / 8;
    return (static_cast<quint8>(bits.at(i)) >> (7 - x % 8)) & 1;
}

// The bits must already be sized for the whole image. OR keeps the other seven dots of the byte,
// so marking a dot twice changes nothing; x = 10 sets 0x80 >> 2 = 0x20.
void ImagemMono::marca(int x, int y)
{
    const int i = y * bytesPorLinha() + x / 8;
    bits[i] = static_cast<char>(static_cast<quint8>(bits.at(i)) | (0x80 >> (x % 8)));
}

namespace {

constexpr qint64 kMaxPixels = 16 * 1024 * 1024;  // a receipt logo is far smaller

[[noreturn]] void falha(const QString &nome, const QString &motivo)
{
    throw EImpressora(QStringLiteral("Imagem \"%1\" não pode ser impressa: %2").arg(nome, motivo));
}

quint8 luminancia(int r, int g, int b, int a = 255)
{
    // The weights add up to 1000, so white stays exactly 255; pure red gives 255 * 299 / 1000 =
    // 76. A fully transparent pixel (a = 0) then becomes 255 whatever its colour, and prints
    // nothing.
    int y = (r * 299 + g * 587 + b * 114) / 1000;
    // laid over white paper
    y = (y * a + 255 * (255 - a)) / 255;
    return static_cast<quint8>(y);
}

// An uncompressed BMP holds every row its header promises (Qt's reader would take a short
// file and leave the missing rows blank). Compressed ones are left to the reader.
bool bmpCompleto(const QByteArray &d)
{
    // 54 bytes are the 14-byte file header plus the 40-byte information header, so the reads
    // below, up to byte 34, stay inside the data.
    if (d.size() < 54)
        return false;
    const auto le32 = [&](qsizetype p) { return qFromLittleEndian<quint32>(d.constData() + p); };
    const auto le16 = [&](qsizetype p) { return qFromLittleEndian<quint16>(d.constData() + p); };
    const quint32 inicio = le32(10);
    const quint32 cabecalho = le32(14);
    if (cabecalho < 40)
        return true; // the old OS/2 header: the reader checks it
    const qint64 largura = static_cast<qint32>(le32(18));
    // The height is signed, and widened to 64 bits before qAbs so that even the lowest 32-bit
    // value has a positive counterpart.
    const qint64 altura = qAbs(static_cast<qint64>(static_cast<qint32>(le32(22))));
    const qint64 bits = le16(28);
    const quint32 compressao = le32(30);
    if (compressao != 0 && compressao != 3)
        return true;
    // BMP rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31)
    // / 32 * 4 = 32 bytes.
    const qint64 linha = (largura * bits + 31) / 32 * 4;
    return largura > 0 && bits > 0 && static_cast<qint64>(inicio) + linha * altura <= d.size();
}

} // namespace

// The picture is read by Qt's image readers; only its turning into printer dots is ours.
ImagemCinza decodificaImagem(const QByteArray &dados, const QString &nome)
{
    QBuffer buffer;
    buffer.setData(dados);
    buffer.open(QIODevice::ReadOnly);
    QImageReader leitor(&buffer);
    leitor.setDecideFormatFromContent(true);
    const QByteArray formato = leitor.format().toLower();
    if (formato != "bmp" && formato != "png")
        falha(nome, QStringLiteral("formato não suportado (use BMP ou PNG)"));
    // the size as the header states it (negative height: a BMP stored top-down)
    const QSize tamanho = leitor.size();
    const qint64 largura = qAbs(static_cast<qint64>(tamanho.width()));
    const qint64 altura = qAbs(static_cast<qint64>(tamanho.height()));
    if (largura == 0 || altura == 0)
        falha(nome, QStringLiteral("tamanho inválido"));
    // Checked before the pixels are decoded, so a header promising a huge picture costs no memory.
    // 4096 x 4096 is exactly the limit and passes.
    if (largura * altura > kMaxPixels)
        falha(nome, QStringLiteral("imagem grande demais (%1 x %2 pontos)").arg(largura).arg(altura));
    if (formato == "bmp" && !bmpCompleto(dados))
        falha(nome, QStringLiteral("arquivo incompleto"));
    QImage lida;
    // The limit is applied again to the decoded picture: a reader that cannot tell the size
    // reports -1 x -1, which qAbs above turns into 1 x 1.
    if (!leitor.read(&lida) || lida.isNull() || static_cast<qint64>(lida.width()) * lida.height() > kMaxPixels)
        falha(nome, QStringLiteral("arquivo danificado ou incompleto (%1)").arg(leitor.errorString()));
    // One 32-bit value per pixel whatever the file's depth or palette, with colours not yet
    // multiplied by alpha, as luminancia expects.
    const QImage rgba = lida.convertToFormat(QImage::Format_ARGB32);
    ImagemCinza img;
    img.largura = rgba.width();
    img.altura = rgba.height();
    img.pixels.resize(static_cast<qsizetype>(img.largura) * img.altura);
    for (int y = 0; y < img.altura; ++y) {
        const QRgb *linha = reinterpret_cast<const QRgb *>(rgba.constScanLine(y));
        for (int x = 0; x < img.largura; ++x)
            img.pixels[static_cast<qsizetype>(y) * img.largura + x] = static_cast<char>(
                luminancia(qRed(linha[x]), qGreen(linha[x]), qBlue(linha[x]), qAlpha(linha[x])));
    }
    return img;
}

ImagemCinza carregaImagem(const QString &arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        falha(arquivo, f.errorString());
    return decodificaImagem(f.readAll(), arquivo);
}

ImagemCinza reduzParaLargura(const ImagemCinza &img, int larguraMaxima)
{
    // A limit of zero or less means no limit.
    if (larguraMaxima <= 0 || img.largura <= larguraMaxima)
        return img;
    ImagemCinza r;
    r.largura = larguraMaxima;
    r.altura = std::max(1, static_cast<int>(static_cast<qint64>(img.altura) * larguraMaxima / img.largura));
    r.pixels.resize(static_cast<qsizetype>(r.largura) * r.altura);
    for (int y = 0; y < r.altura; ++y) {
        // Each target dot averages a box of source pixels, and each box ends where the next
        // begins. Going from 1000 to 384 columns, column 0 takes source 0 to 1 and column 1 takes
        // 2 to 4. The max keeps a box from being empty, which would divide by zero.
        const int y0 = static_cast<int>(static_cast<qint64>(y) * img.altura / r.altura);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<qint64>(y + 1) * img.altura / r.altura));
        for (int x = 0; x < r.largura; ++x) {
            const int x0 = static_cast<int>(static_cast<qint64>(x) * img.largura / r.largura);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<qint64>(x + 1) * img.largura / r.largura));
            qint64 soma = 0;
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx)
                    soma += static_cast<quint8>(img.pixels[static_cast<qsizetype>(yy) * img.largura + xx]);
            r.pixels[static_cast<qsizetype>(y) * r.largura + x] =
                static_cast<char>(soma / ((y1 - y0) * (x1 - x0)));
        }
    }
    return r;
}

ImagemMono paraMono(const ImagemCinza &img)
{
    ImagemMono m;
    m.largura = img.largura;
    m.altura = img.altura;
    // All dots start white, so only dark pixels need marking and the padding bits at the end of a
    // row stay 0. Grey 127 prints, 128 does not.
    m.bits = QByteArray(static_cast<qsizetype>(m.bytesPorLinha()) * m.altura, '\0');
    for (int y = 0; y < img.altura; ++y)
        for (int x = 0; x < img.largura; ++x)
            if (static_cast<quint8>(img.pixels[static_cast<qsizetype>(y) * img.largura + x]) < 128)
                m.marca(x, y);
    return m;
}

ImagemMono imagemQrCode(const QByteArray &dados, int modulo, int nivelErro)
{
    static const QRecLevel niveis[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    const QRecLevel nivel = niveis[std::clamp(nivelErro, 0, 3)];
    modulo = std::clamp(modulo, 1, 16);
    // Version 0 lets the library pick the smallest symbol that holds the data. The length is
    // passed along, so zero bytes in the data are kept.
    QRcode *qr = QRcode_encodeData(static_cast<int>(dados.size()),
                                   reinterpret_cast<const unsigned char *>(dados.constData()), 0, nivel);
    if (!qr)
        throw EImpressora(QStringLiteral("QR Code não pode ser gerado (dados longos demais ou inválidos)."));
    ImagemMono m;
    // No white margin is added: a symbol of 25 modules at 4 dots each gives 100 x 100 dots.
    m.largura = qr->width * modulo;
    m.altura = qr->width * modulo;
    m.bits = QByteArray(static_cast<qsizetype>(m.bytesPorLinha()) * m.altura, '\0');
    // The low bit of each module byte tells black from white; the other bits are the library's own
    // flags.
    for (int y = 0; y < qr->width; ++y)
        for (int x = 0; x < qr->width; ++x)
            if (qr->data[y * qr->width + x] & 1)
                for (int dy = 0; dy < modulo; ++dy)
                    for (int dx = 0; dx < modulo; ++dx)
                        m.marca(x * modulo + dx, y * modulo + dy);
    QRcode_free(qr);
    return m;
}

QByteArray comandoRaster(const ImagemMono &img)
{
    QByteArray saida;
    const int bpl = img.bytesPorLinha();
    // An image of 600 rows goes out as bands of 255, 255 and 90; one without rows gives no bytes.
    for (int y0 = 0; y0 < img.altura; y0 += 255) {
        const int linhas = std::min(255, img.altura - y0);
        // The explicit length keeps the final zero byte, which would otherwise end the string
        // early.
        saida.append("\x1d\x76\x30\x00", 4);  // GS v 0, m = 0 (normal size)
        // Sizes go low byte first: 384 dots are 48 bytes per row, sent as 0x30 0x00.
        saida.append(static_cast<char>(bpl & 0xFF));
        saida.append(static_cast<char>((bpl >> 8) & 0xFF));
        saida.append(static_cast<char>(linhas & 0xFF));
        saida.append(static_cast<char>((linhas >> 8) & 0xFF));
        saida.append(img.bits.mid(static_cast<qsizetype>(y0) * bpl, static_cast<qsizetype>(linhas) * bpl));
    }
    return saida;
}

} // namespace impressao
