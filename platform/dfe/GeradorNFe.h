#pragma once
// From the document model to the signed, checked XML ready to send, print or keep (offline NFC-e too).

#include "Assinador.h"
#include "Documento.h"
#include "QrCode.h"
#include "ValidadorSchema.h"

#include <stdexcept>
#include <vector>

namespace dfe {

class ErroSchema : public std::runtime_error {
public:
    explicit ErroSchema(std::vector<FalhaSchema> falhas);
    const std::vector<FalhaSchema> &falhas() const { return falhas_; }

private:
    std::vector<FalhaSchema> falhas_;
};

struct NFeGerada {
    QString chave;
    QByteArray xml;          // <NFe> signed, with infNFeSupl for the NFC-e
    QString digestValue;
    QString qrCode, urlChave;
};

// Builds the key, writes, signs, adds the QR code (NFC-e) and validates against nfe_v4.00.xsd.
// Throws ErroSchema with every fault when the layout refuses the document.
NFeGerada geraNFe(Documento &doc, const Assinador &assinador, const Csc &csc);
// The same through a libxml2 tree of the note (built, canonicalised, checked and written): the way
// geraNFe takes for what it does not write itself or the schema model does not pass. The same bytes.
NFeGerada geraNFePelaArvore(Documento &doc, const Assinador &assinador, const Csc &csc);

} // namespace dfe
