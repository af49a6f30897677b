/*
 * Packs an XML into gzip plus Base64 and turns such a field back into XML. The way back looks at
 * the decoded bytes to choose between inflating them and taking them as plain XML. Failures come
 * back as values: packing gives an empty array, unpacking gives nullopt.
 */
#include "Compactacao.h"

#include <zlib.h>

namespace nfse {

QByteArray gzip(const QByteArray &dados)
{
    z_stream z{};
    // The 16 added to the window size of 15 makes zlib write a gzip header and trailer.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound covers the worst case, so a single Z_FINISH call can end the stream.
    QByteArray saida(int(deflateBound(&z, uLong(dados.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.constData()));
    z.avail_in = uInt(dados.size());
    z.next_out = reinterpret_cast<Bytef *>(saida.data());
    z.avail_out = uInt(saida.size());
    const int r = deflate(&z, Z_FINISH);
    const auto tamanho = qsizetype(z.total_out);
    deflateEnd(&z);
    if (r != Z_STREAM_END)
        return {};
    saida.resize(tamanho);
    return saida;
}

std::optional<QByteArray> gunzip(const QByteArray &dados)
{
    if (dados.isEmpty())
        return std::nullopt;
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK)   // gzip or zlib header, found by itself
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.constData()));
    z.avail_in = uInt(dados.size());
    QByteArray saida;
    char bloco[16384];
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(bloco);
        z.avail_out = sizeof bloco;
        // A cut stream ends here with Z_BUF_ERROR once no progress is possible, so it leaves the
        // loop without Z_STREAM_END and gives nullopt.
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END)
            break;
        saida.append(bloco, qsizetype(sizeof bloco - z.avail_out));
        if (saida.size() > 64 * 1024 * 1024) {   // no note is that large
            r = Z_DATA_ERROR;
            break;
        }
    }
    inflateEnd(&z);
    if (r != Z_STREAM_END)
        return std::nullopt;
    return saida;
}

QByteArray paraGZipB64(const QByteArray &xml)
{
    return gzip(xml).toBase64();
}

std::optional<QByteArray> deGZipB64(const QByteArray &campo)
{
    const auto bytes = QByteArray::fromBase64Encoding(campo.trimmed());
    if (!bytes || bytes.decoded.isEmpty())
        return std::nullopt;
    if (bytes.decoded.startsWith("\x1f\x8b"))
        return gunzip(bytes.decoded);
    if (bytes.decoded.trimmed().startsWith('<'))
        return bytes.decoded;
    return std::nullopt;
}

} // namespace nfse
