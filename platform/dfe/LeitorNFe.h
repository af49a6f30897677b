#pragma once
// The one reader of a whole NF-e or NFC-e (an NFe or nfeProc element) back into the model: the
// groups the serializer writes, for printing, the operations and checking a stored note.

#include "Documento.h"

typedef struct _xmlDoc xmlDoc;

#include <QByteArray>
#include <optional>

namespace dfe {

struct NFeLida {
    Documento documento;
    QString chave, protocolo, cStat;
    QDateTime dhRecbto;
    QByteArray nfe;                // the signed <NFe> element
};
// None when the text is not a document.
std::optional<NFeLida> leNFe(const QByteArray &xml);
// The same of a document already parsed (which stays the caller's).
std::optional<NFeLida> leNFe(xmlDoc *doc);

} // namespace dfe
