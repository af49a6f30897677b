#include "ImagemRaster.h"

#include "ErroImpressora.h"

#include <QFile>
#include <QtEndian>

#include <qrencode.h>

#include <algorithm>

namespace impressao {

bool ImagemMono::ponto(int x, int y) const
{
    const int i = y * bytesPorLinha() + x / 8;
    return (static_cast<quint8>(bits.at(i)) >> (7 - x % 8)) & 1;
}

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
    int y = (r * 299 + g * 587 + b * 114) / 1000;
    // laid over white paper
    y = (y * a + 255 * (255 - a)) / 255;
    return static_cast<quint8>(y);
}

quint32 le32(const QByteArray &d, qsizetype p) { return qFromLittleEndian<quint32>(d.constData() + p); }
quint16 le16(const QByteArray &d, qsizetype p) { return qFromLittleEndian<quint16>(d.constData() + p); }
quint32 be32(const QByteArray &d, qsizetype p) { return qFromBigEndian<quint32>(d.constData() + p); }

ImagemCinza decodificaBmp(const QByteArray &d, const QString &nome)
{
    if (d.size() < 54)
        falha(nome, QStringLiteral("arquivo BMP incompleto"));
    const quint32 inicioPixels = le32(d, 10);
    const quint32 tamCabecalho = le32(d, 14);
    if (tamCabecalho < 40)
        falha(nome, QStringLiteral("cabeçalho BMP não suportado"));
    const qint32 largura = static_cast<qint32>(le32(d, 18));
    const qint32 alturaBruta = static_cast<qint32>(le32(d, 22));
    const int bpp = le16(d, 28);
    const quint32 compressao = le32(d, 30);
    quint32 coresUsadas = le32(d, 46);
    const bool deCimaParaBaixo = alturaBruta < 0;
    const qint64 altura = deCimaParaBaixo ? -static_cast<qint64>(alturaBruta) : alturaBruta;
    if (largura <= 0 || altura <= 0 || static_cast<qint64>(largura) * altura > kMaxPixels)
        falha(nome, QStringLiteral("dimensões inválidas"));
    if (!(compressao == 0 || (compressao == 3 && (bpp == 32 || bpp == 16))))
        falha(nome, QStringLiteral("BMP comprimido não suportado"));
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        falha(nome, QStringLiteral("BMP de %1 bits não suportado").arg(bpp));

    // Channel masks of 32-bit images (BI_BITFIELDS); plain 32-bit images are BGRA/BGRX.
    quint32 mR = 0x00FF0000, mG = 0x0000FF00, mB = 0x000000FF, mA = 0;
    if (compressao == 3) {
        const qsizetype pm = tamCabecalho >= 52 ? 54 : 14 + tamCabecalho;
        if (d.size() < pm + 12)
            falha(nome, QStringLiteral("arquivo BMP incompleto"));
        mR = le32(d, pm); mG = le32(d, pm + 4); mB = le32(d, pm + 8);
        if (tamCabecalho >= 56 && d.size() >= pm + 16)
            mA = le32(d, pm + 12);
    } else if (bpp == 32 && tamCabecalho >= 56) {
        mA = le32(d, 54 + 12);  // V4/V5 headers carry an alpha mask
    }
    auto canal = [](quint32 v, quint32 mascara) -> int {
        if (!mascara) return 255;
        int desloc = 0;
        while (!((mascara >> desloc) & 1)) ++desloc;
        const quint32 max = mascara >> desloc;
        return static_cast<int>(((v & mascara) >> desloc) * 255 / max);
    };

    QList<quint8> paleta;
    if (bpp <= 8) {
        if (coresUsadas == 0 || coresUsadas > (1u << bpp))
            coresUsadas = 1u << bpp;
        const qsizetype p0 = 14 + tamCabecalho;
        if (d.size() < p0 + static_cast<qsizetype>(coresUsadas) * 4)
            falha(nome, QStringLiteral("paleta BMP incompleta"));
        for (quint32 i = 0; i < coresUsadas; ++i) {
            const qsizetype p = p0 + i * 4;
            paleta.append(luminancia(static_cast<quint8>(d[p + 2]), static_cast<quint8>(d[p + 1]),
                                     static_cast<quint8>(d[p])));
        }
    }

    const qsizetype passo = ((static_cast<qsizetype>(largura) * bpp + 31) / 32) * 4;
    if (d.size() < static_cast<qsizetype>(inicioPixels) + passo * altura)
        falha(nome, QStringLiteral("dados BMP incompletos"));

    ImagemCinza img;
    img.largura = largura;
    img.altura = static_cast<int>(altura);
    img.pixels.resize(static_cast<qsizetype>(largura) * altura);
    for (int y = 0; y < img.altura; ++y) {
        const int linhaArquivo = deCimaParaBaixo ? y : img.altura - 1 - y;
        const auto *l = reinterpret_cast<const quint8 *>(d.constData() + inicioPixels + linhaArquivo * passo);
        for (int x = 0; x < largura; ++x) {
            quint8 v = 255;
            switch (bpp) {
            case 1: case 4: case 8: {
                const int porByte = 8 / bpp;
                const int byte = l[x / porByte];
                const int desloc = 8 - bpp * (x % porByte + 1);
                const int indice = (byte >> desloc) & ((1 << bpp) - 1);
                v = indice < paleta.size() ? paleta[indice] : 255;
                break;
            }
            case 24:
                v = luminancia(l[x * 3 + 2], l[x * 3 + 1], l[x * 3]);
                break;
            case 32: {
                const quint32 px = qFromLittleEndian<quint32>(l + x * 4);
                v = luminancia(canal(px, mR), canal(px, mG), canal(px, mB), mA ? canal(px, mA) : 255);
                break;
            }
            }
            img.pixels[static_cast<qsizetype>(y) * largura + x] = static_cast<char>(v);
        }
    }
    return img;
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

ImagemCinza decodificaPng(const QByteArray &d, const QString &nome)
{
    qsizetype p = 8;
    quint32 largura = 0, altura = 0;
    int profundidade = 0, tipoCor = -1, entrelacado = 0;
    QByteArray paleta, alfaPaleta, comprimido;
    bool fim = false;
    while (!fim) {
        if (p + 12 > d.size())
            falha(nome, QStringLiteral("arquivo PNG incompleto"));
        const quint32 tam = be32(d, p);
        const QByteArray tipo = d.mid(p + 4, 4);
        if (tam > static_cast<quint32>(d.size()) || p + 12 + static_cast<qsizetype>(tam) > d.size())
            falha(nome, QStringLiteral("arquivo PNG incompleto"));
        const QByteArray dados = d.mid(p + 8, tam);
        if (tipo == "IHDR" && tam >= 13) {
            largura = be32(dados, 0);
            altura = be32(dados, 4);
            profundidade = static_cast<quint8>(dados[8]);
            tipoCor = static_cast<quint8>(dados[9]);
            entrelacado = static_cast<quint8>(dados[12]);
        } else if (tipo == "PLTE") {
            paleta = dados;
        } else if (tipo == "tRNS") {
            alfaPaleta = dados;
        } else if (tipo == "IDAT") {
            comprimido.append(dados);
        } else if (tipo == "IEND") {
            fim = true;
        }
        p += 12 + tam;
    }
    if (largura == 0 || altura == 0 || static_cast<qint64>(largura) * altura > kMaxPixels)
        falha(nome, QStringLiteral("dimensões inválidas"));
    if (entrelacado)
        falha(nome, QStringLiteral("PNG entrelaçado não suportado"));
    int canais = 0;
    switch (tipoCor) {
    case 0: canais = 1; break;
    case 2: canais = 3; break;
    case 3: canais = 1; break;
    case 4: canais = 2; break;
    case 6: canais = 4; break;
    default: falha(nome, QStringLiteral("tipo de cor PNG inválido"));
    }
    const bool profundidadeValida = profundidade == 8 || profundidade == 16
        || ((tipoCor == 0 || tipoCor == 3) && (profundidade == 1 || profundidade == 2 || profundidade == 4));
    if (!profundidadeValida || (tipoCor == 3 && profundidade == 16))
        falha(nome, QStringLiteral("profundidade de cor PNG não suportada"));

    const qsizetype bytesLinha = (static_cast<qsizetype>(largura) * canais * profundidade + 7) / 8;
    const qsizetype esperado = (bytesLinha + 1) * altura;
    // qUncompress takes the zlib stream behind a big-endian length of the result.
    QByteArray entrada(4, Qt::Uninitialized);
    qToBigEndian<quint32>(static_cast<quint32>(esperado), entrada.data());
    entrada.append(comprimido);
    QByteArray bruto = qUncompress(entrada);
    if (bruto.size() < esperado)
        falha(nome, QStringLiteral("dados PNG corrompidos"));

    // tRNS of grey and colour images names one transparent value (16-bit fields)
    int chaveCinza = -1;
    int chaveCor[3] = {-1, -1, -1};
    auto campoTrns = [&](int i) {
        const int v = qFromBigEndian<quint16>(alfaPaleta.constData() + i * 2);
        return profundidade == 16 ? v >> 8 : v;
    };
    if (tipoCor == 0 && alfaPaleta.size() >= 2)
        chaveCinza = campoTrns(0);
    if (tipoCor == 2 && alfaPaleta.size() >= 6)
        for (int i = 0; i < 3; ++i)
            chaveCor[i] = campoTrns(i);

    const int bppFiltro = std::max(1, canais * profundidade / 8);
    QByteArray anterior(bytesLinha, '\0');
    ImagemCinza img;
    img.largura = static_cast<int>(largura);
    img.altura = static_cast<int>(altura);
    img.pixels.resize(static_cast<qsizetype>(largura) * altura);
    const int maxValor = (1 << std::min(profundidade, 8)) - 1;
    for (quint32 y = 0; y < altura; ++y) {
        auto *linha = reinterpret_cast<quint8 *>(bruto.data() + y * (bytesLinha + 1));
        const int filtro = linha[0];
        quint8 *l = linha + 1;
        const auto *a = reinterpret_cast<const quint8 *>(anterior.constData());
        for (qsizetype i = 0; i < bytesLinha; ++i) {
            const int esq = i >= bppFiltro ? l[i - bppFiltro] : 0;
            const int cima = a[i];
            const int diag = i >= bppFiltro ? a[i - bppFiltro] : 0;
            switch (filtro) {
            case 0: break;
            case 1: l[i] = static_cast<quint8>(l[i] + esq); break;
            case 2: l[i] = static_cast<quint8>(l[i] + cima); break;
            case 3: l[i] = static_cast<quint8>(l[i] + (esq + cima) / 2); break;
            case 4: l[i] = static_cast<quint8>(l[i] + paeth(esq, cima, diag)); break;
            default: falha(nome, QStringLiteral("filtro PNG inválido"));
            }
        }
        anterior = QByteArray(reinterpret_cast<const char *>(l), bytesLinha);
        // sample c of pixel x, scaled to 0..255 (16-bit samples keep their high byte)
        auto amostra = [&](quint32 x, int c) -> int {
            if (profundidade >= 8) {
                const int passoBytes = profundidade / 8;
                return l[(x * canais + c) * passoBytes];
            }
            const qsizetype bit = static_cast<qsizetype>(x) * profundidade;
            const int v = (l[bit / 8] >> (8 - profundidade - bit % 8)) & maxValor;
            return v;
        };
        for (quint32 x = 0; x < largura; ++x) {
            quint8 v = 255;
            switch (tipoCor) {
            case 0:
                v = static_cast<quint8>(amostra(x, 0) * 255 / maxValor);
                if (chaveCinza >= 0 && amostra(x, 0) == chaveCinza)
                    v = 255;  // the transparent grey of tRNS
                break;
            case 4: v = luminancia(amostra(x, 0), amostra(x, 0), amostra(x, 0), amostra(x, 1)); break;
            case 2:
                v = luminancia(amostra(x, 0), amostra(x, 1), amostra(x, 2));
                if (chaveCor[0] >= 0 && amostra(x, 0) == chaveCor[0] && amostra(x, 1) == chaveCor[1]
                    && amostra(x, 2) == chaveCor[2])
                    v = 255;  // the transparent colour of tRNS
                break;
            case 6: v = luminancia(amostra(x, 0), amostra(x, 1), amostra(x, 2), amostra(x, 3)); break;
            case 3: {
                const int i = amostra(x, 0);
                if (i * 3 + 2 < paleta.size()) {
                    const int alfa = i < alfaPaleta.size() ? static_cast<quint8>(alfaPaleta[i]) : 255;
                    v = luminancia(static_cast<quint8>(paleta[i * 3]), static_cast<quint8>(paleta[i * 3 + 1]),
                                   static_cast<quint8>(paleta[i * 3 + 2]), alfa);
                }
                break;
            }
            }
            img.pixels[static_cast<qsizetype>(y) * largura + x] = static_cast<char>(v);
        }
    }
    return img;
}

} // namespace

ImagemCinza decodificaImagem(const QByteArray &dados, const QString &nome)
{
    if (dados.startsWith("BM"))
        return decodificaBmp(dados, nome);
    if (dados.startsWith("\x89PNG\r\n\x1a\n"))
        return decodificaPng(dados, nome);
    falha(nome, QStringLiteral("formato não suportado (use BMP ou PNG)"));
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
    if (larguraMaxima <= 0 || img.largura <= larguraMaxima)
        return img;
    ImagemCinza r;
    r.largura = larguraMaxima;
    r.altura = std::max(1, static_cast<int>(static_cast<qint64>(img.altura) * larguraMaxima / img.largura));
    r.pixels.resize(static_cast<qsizetype>(r.largura) * r.altura);
    for (int y = 0; y < r.altura; ++y) {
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
    QRcode *qr = QRcode_encodeData(static_cast<int>(dados.size()),
                                   reinterpret_cast<const unsigned char *>(dados.constData()), 0, nivel);
    if (!qr)
        throw EImpressora(QStringLiteral("QR Code não pode ser gerado (dados longos demais ou inválidos)."));
    ImagemMono m;
    m.largura = qr->width * modulo;
    m.altura = qr->width * modulo;
    m.bits = QByteArray(static_cast<qsizetype>(m.bytesPorLinha()) * m.altura, '\0');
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
    for (int y0 = 0; y0 < img.altura; y0 += 255) {
        const int linhas = std::min(255, img.altura - y0);
        saida.append("\x1d\x76\x30\x00", 4);  // GS v 0, m = 0 (normal size)
        saida.append(static_cast<char>(bpl & 0xFF));
        saida.append(static_cast<char>((bpl >> 8) & 0xFF));
        saida.append(static_cast<char>(linhas & 0xFF));
        saida.append(static_cast<char>((linhas >> 8) & 0xFF));
        saida.append(img.bits.mid(static_cast<qsizetype>(y0) * bpl, static_cast<qsizetype>(linhas) * bpl));
    }
    return saida;
}

} // namespace impressao
