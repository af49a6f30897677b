#pragma once
// Digests the layout asks for.

#include <QByteArray>
#include <QString>

namespace dfe {

QByteArray sha1(const QByteArray &dados);
QString sha1Hex(const QByteArray &dados);           // upper-case hexadecimal
// infRespTec/hashCSRT: Base64 of SHA-1 over CSRT followed by the access key.
QString hashCSRT(const QString &csrt, const QString &chave);

} // namespace dfe
