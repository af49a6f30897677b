#pragma once
// Images for the receipt printer: the logo file and the QR code drawn as dots, and the
// ESC/POS raster command (GS v 0) that prints them.
#include <QByteArray>
#include <QString>

namespace impressao {

// Grey image, one byte per pixel, 0 = black, 255 = white (transparency already laid on white).
struct ImagemCinza
{
    int largura = 0;
    int altura = 0;
    QByteArray pixels;
};

// Black-and-white image as the printer takes it: rows of (largura + 7) / 8 bytes,
// leftmost dot in the high bit, bit set = dot printed (black).
struct ImagemMono
{
    int largura = 0;
    int altura = 0;
    QByteArray bits;

    int bytesPorLinha() const { return (largura + 7) / 8; }
    bool ponto(int x, int y) const;
    void marca(int x, int y);
};

// Reads a BMP or PNG file (with Qt's image readers), transparency laid on white. Raises
// EImpressora naming the file when it cannot be read, is damaged, is larger than a receipt
// logo could be (16 million dots) or is of another format.
ImagemCinza carregaImagem(const QString &arquivo);
ImagemCinza decodificaImagem(const QByteArray &dados, const QString &nomeParaErro);

// Shrinks (box average) to at most larguraMaxima dots wide, keeping the proportion;
// never enlarges.
ImagemCinza reduzParaLargura(const ImagemCinza &imagem, int larguraMaxima);

// Dots darker than the middle grey are printed.
ImagemMono paraMono(const ImagemCinza &imagem);

// The QR code of the data as dots, each module `modulo` dots wide, error level 0..3 (L, M, Q, H).
ImagemMono imagemQrCode(const QByteArray &dados, int modulo, int nivelErro);

// GS v 0 commands printing the image, in bands of at most 255 rows.
QByteArray comandoRaster(const ImagemMono &imagem);

} // namespace impressao
