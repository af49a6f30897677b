/*
 * Computes SHA-1 digests with Qt and returns them raw, as hexadecimal or as Base64 text.
 */
#include "Hash.h"

#include <QCryptographicHash>

namespace dfe {

QByteArray sha1(const QByteArray &dados) { return QCryptographicHash::hash(dados, QCryptographicHash::Sha1); }

QString sha1Hex(const QByteArray &dados) { return QString::fromLatin1(sha1(dados).toHex().toUpper()); }

QString hashCSRT(const QString &csrt, const QString &chave)
{
    // The 20 digest bytes always give 28 Base64 characters.
    return QString::fromLatin1(sha1((csrt + chave).toUtf8()).toBase64());
}

} // namespace dfe
