#pragma once
// The checks of an authorised NF-e (or NFC-e) that comes from outside, as a file: it must be an
// nfeProc whose protocol authorises this very document (cStat 100 or 150, its chNFe the
// document's key, its digVal the digest of the signature) and whose signature verifies.
// Who the issuer and the recipient must be is the caller's rule.

#include "Assinador.h"
#include "LeitorNFe.h"

#include <QByteArray>
#include <QString>

namespace dfe {

struct NFeConferida {
    NFeLida lida;
    AssinaturaConferida assinatura;   // cnpj of the certificate that signed, digest of infNFe
};

// Empty when the file is an authorised document as above, otherwise the reason in plain words
// (Portuguese, for the user's error list). `nota` receives what was read and verified.
QString conferirNFeAutorizada(const QByteArray &xml, const NFeLida &lida, NFeConferida &nota);

// The certificate that signed is of the CNPJ root (the first eight digits) of `cnpj`: a
// certificate can name any company, so the signer must at least be of the party's root.
bool assinadaPelaRaiz(const AssinaturaConferida &a, const QString &cnpj);

} // namespace dfe
