#pragma once
// The national API's XML fields: gzip, then Base64 ("...XmlGZipB64").

#include <QByteArray>
#include <optional>

namespace nfse {

QByteArray gzip(const QByteArray &dados);
// nullopt when the bytes are not a whole gzip (or zlib) stream.
std::optional<QByteArray> gunzip(const QByteArray &dados);

// gzip + Base64 of an XML.
QByteArray paraGZipB64(const QByteArray &xml);
// Base64 then gunzip; a Base64 that holds the plain XML is taken as it is. nullopt when it reads
// as neither.
std::optional<QByteArray> deGZipB64(const QByteArray &campo);

} // namespace nfse
