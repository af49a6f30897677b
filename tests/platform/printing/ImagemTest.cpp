// Logo files into printer dots and the GS v 0 raster command.
#include "Bytes.h"

#include "ErroImpressora.h"
#include "ImagemRaster.h"

#include <QtEndian>

using namespace impressao;

namespace {

// BMP stores numbers with the low byte first, PNG with the high byte first, hence the two families
// of helpers. The explicit length in append matters because the bytes may contain zeros.
void le32(QByteArray &b, quint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); }
void le16(QByteArray &b, quint16 v) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); }
void be32(QByteArray &b, quint32 v) { char c[4]; qToBigEndian(v, c); b.append(c, 4); }

// 24-bit bottom-up BMP from rows given top to bottom as "#" (black) and "." (white)
QByteArray bmp24(const QStringList &linhas)
{
    // The width comes from the first row, so the list must not be empty and its rows must all have
    // the same length.
    const int w = static_cast<int>(linhas[0].size()), h = static_cast<int>(linhas.size());
    // BMP rows are padded to a multiple of 4 bytes: 10 dots take 30 bytes, so the row becomes 32
    // with 2 zeros at the end.
    const int passo = (w * 3 + 3) / 4 * 4;
    QByteArray b("BM");
    le32(b, 54 + passo * h); le32(b, 0); le32(b, 54);
    le32(b, 40); le32(b, w); le32(b, h); le16(b, 1); le16(b, 24); le32(b, 0);
    le32(b, passo * h); le32(b, 2835); le32(b, 2835); le32(b, 0); le32(b, 0);
    // A positive height means the bottom row is stored first, so the rows are written in reverse.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row;
        for (QChar c : linhas[y])
            row.append(QByteArray(3, c == QLatin1Char('#') ? '\0' : '\xFF'));
        row.append(QByteArray(passo - row.size(), '\0'));
        b.append(row);
    }
    return b;
}

// 1-bit top-down BMP with a palette whose index 0 is white (so bit 1 = black)
QByteArray bmp1TopDown(const QStringList &linhas)
{
    const int w = static_cast<int>(linhas[0].size()), h = static_cast<int>(linhas.size());
    // Rounds up to whole 32-bit groups: 10 dots give (10 + 31) / 32 * 4 = 4 bytes.
    const int passo = (w + 31) / 32 * 4;
    QByteArray b("BM");
    // The pixels start at 62: 54 bytes of headers plus two palette entries of 4 bytes.
    le32(b, 62 + passo * h); le32(b, 0); le32(b, 62);
    // The negative height marks the rows as stored top first, so they are appended in their given
    // order.
    le32(b, 40); le32(b, w); le32(b, static_cast<quint32>(-h)); le16(b, 1); le16(b, 1); le32(b, 0);
    le32(b, passo * h); le32(b, 0); le32(b, 0); le32(b, 2); le32(b, 0);
    b.append(hx("FFFFFF00 00000000"));
    for (const QString &l : linhas) {
        QByteArray row(passo, '\0');
        // The leftmost dot is the highest bit of its byte: x = 9 sets 0x40 in the second byte.
        for (int x = 0; x < w; ++x)
            if (l[x] == QLatin1Char('#'))
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        b.append(row);
    }
    return b;
}

// The CRC-32 that PNG prescribes, computed bit by bit: it starts with all ones, uses the reflected
// polynomial and inverts the result.
quint32 crc32(const QByteArray &b)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : b) {
        // char may be signed; without the cast a byte such as 0xFF would widen to 0xFFFFFFFF and
        // disturb the upper bits.
        c ^= static_cast<quint8>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void chunk(QByteArray &png, const char *tipo, const QByteArray &dados)
{
    // The length counts the data alone, whereas the CRC covers the four type letters as well.
    be32(png, static_cast<quint32>(dados.size()));
    const QByteArray corpo = QByteArray(tipo, 4) + dados;
    png.append(corpo);
    be32(png, crc32(corpo));
}

// 8-bit grey PNG using the "up" filter on every row after the first
QByteArray pngCinza(const QStringList &linhas)
{
    const int w = static_cast<int>(linhas[0].size()), h = static_cast<int>(linhas.size());
    QByteArray bruto;
    QByteArray anterior(w, '\0');
    for (int y = 0; y < h; ++y) {
        QByteArray row;
        for (QChar c : linhas[y])
            row.append(c == QLatin1Char('#') ? '\0' : '\xFF');
        // Each row starts with its filter number: 0 for none, 2 for "up".
        bruto.append(y == 0 ? '\0' : '\2');
        // The "up" filter stores the difference to the row above, modulo 256. Black under white is
        // 00 - FF = 01, and the reader adds FF back to reach 00.
        for (int x = 0; x < w; ++x)
            bruto.append(static_cast<char>(y == 0 ? row[x] : static_cast<char>(row[x] - anterior[x])));
        // Keeps the unfiltered row, since differences are taken between real pixel values.
        anterior = row;
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    be32(ihdr, w); be32(ihdr, h);
    // Bit depth 8 and colour type 0 (grey), then compression, filter and interlace methods, all 0.
    ihdr.append(hx("08 00 00 00 00"));
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", qCompress(bruto).mid(4));  // qCompress puts a length before the zlib stream
    chunk(png, "IEND", {});
    return png;
}

// A width of 10 is a multiple of neither 8 nor 4, so the row padding matters in both BMP forms and
// in the packed result.
const QStringList kDesenho = {
    "#........#",
    ".##....##.",
    "..........",
};

} // namespace

TEST(ImagemRaster, BmpEPngDaoOsMesmosPontos)
{
    // 10 dots -> 2 bytes a row: "#........#" = 10000000 01, ".##....##." = 01100001 10
    const QByteArray esperado = hx("80 40  61 80  00 00");
    for (const QByteArray &arquivo : {bmp24(kDesenho), bmp1TopDown(kDesenho), pngCinza(kDesenho)}) {
        const ImagemMono m = paraMono(decodificaImagem(arquivo, QStringLiteral("teste")));
        EXPECT_EQ(10, m.largura);
        EXPECT_EQ(3, m.altura);
        EXPECT_EQ(legivel(esperado), legivel(m.bits));
    }
}

TEST(ImagemRaster, ComandoGsV0)
{
    const ImagemMono m = paraMono(decodificaImagem(bmp24(kDesenho), QStringLiteral("t")));
    // Width in bytes (0200) and height in rows (0300) go low byte first, followed by the dots row
    // by row.
    EXPECT_EQ(legivel(hx("1D 76 30 00 02 00 03 00 80 40 61 80 00 00")), legivel(comandoRaster(m)));
}

TEST(ImagemRaster, ImagemAltaVaiEmFaixas)
{
    // One byte a row, filled by hand. A band holds at most 255 rows, so 300 split into 255 (FF)
    // and 45 (2D), and the second header begins at 8 + 255.
    ImagemMono m;
    m.largura = 8;
    m.altura = 300;
    m.bits = QByteArray(300, '\x01');
    const QByteArray b = comandoRaster(m);
    EXPECT_TRUE(b.startsWith(hx("1D7630 00 0100 FF00")));
    EXPECT_EQ(legivel(hx("1D7630 00 0100 2D00")), legivel(b.mid(8 + 255, 8)));
    EXPECT_EQ(8 + 255 + 8 + 45, b.size());
}

TEST(ImagemRaster, LogoLargoEReduzidoALarguraDoPapel)
{
    ImagemCinza g;
    g.largura = 1000;
    g.altura = 100;
    g.pixels = QByteArray(1000 * 100, '\0');
    const ImagemCinza r = reduzParaLargura(g, 576);
    EXPECT_EQ(576, r.largura);
    // The height keeps the proportion and is rounded down: 100 * 576 / 1000 = 57.6 becomes 57.
    EXPECT_EQ(57, r.altura);
    EXPECT_EQ(0, static_cast<quint8>(r.pixels[0]));
    EXPECT_EQ(1000, reduzParaLargura(g, 2000).largura);  // never enlarged
}

TEST(ImagemRaster, ArquivoDanificadoEhRecusadoSemLerForaDosDados)
{
    // a BMP whose header promises far more rows than the file holds
    QByteArray curto = bmp24(kDesenho);
    // Each case spoils its own copy; data() detaches the shared buffer, so curto stays intact for
    // the others.
    QByteArray alto = curto;
    qToLittleEndian<quint32>(3000, alto.data() + 22);  // height
    // a BMP whose pixels would start past the end of the file
    QByteArray longe = curto;
    // Offset 10 holds the start of the pixels. The value lies just below 2^31, so a bounds check
    // that adds to it in signed 32 bits would overflow.
    qToLittleEndian<quint32>(0x7FFFFFF0u, longe.data() + 10);
    // a PNG whose size overflows any buffer: 2^31-1 x 2^31-1 dots, then 65535 x 65535
    auto pngDeTamanho = [](quint32 w, quint32 h) {
        // Structure and CRCs are correct, so the size, or the data too short for it, is what has
        // to cause the refusal.
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        QByteArray ihdr;
        be32(ihdr, w);
        be32(ihdr, h);
        ihdr.append(hx("08 00 00 00 00"));
        chunk(png, "IHDR", ihdr);
        chunk(png, "IDAT", qCompress(QByteArray(64, '\0')).mid(4));
        chunk(png, "IEND", {});
        return png;
    };
    // Cutting the PNG to 40 bytes keeps the signature (8) and IHDR (25) and stops 7 bytes into the
    // IDAT chunk, before any of its data.
    const std::pair<const char *, QByteArray> casos[] = {
        {"bmp alto", alto},
        {"bmp com pixels fora do arquivo", longe},
        {"bmp cortado", curto.left(curto.size() - 4)},
        {"png enorme", pngDeTamanho(0x7FFFFFFFu, 0x7FFFFFFFu)},
        {"png 65535", pngDeTamanho(65535, 65535)},
        {"png sem dados", pngCinza(kDesenho).left(40)},
    };
    for (const auto &[nome, arquivo] : casos)
        EXPECT_THROW(decodificaImagem(arquivo, QString::fromLatin1(nome)), EImpressora) << nome;
}

TEST(ImagemRaster, ArquivoInvalidoOuAusenteDizPorque)
{
    EXPECT_THROW(decodificaImagem("GIF89a....", QStringLiteral("logo.gif")), EImpressora);
    // The whole file has 54 + 3 * 32 = 150 bytes; 60 keep the headers and only 6 bytes of pixels.
    EXPECT_THROW(decodificaImagem(bmp24(kDesenho).left(60), QStringLiteral("cortado.bmp")), EImpressora);
    try {
        carregaImagem(QStringLiteral("/nao/existe/logo.bmp"));
        FAIL() << "no error";
    } catch (const EImpressora &e) {
        // The path must be in the message, so the user can tell which file is missing.
        EXPECT_TRUE(e.mensagem().contains(QLatin1String("/nao/existe/logo.bmp")));
    }
}
