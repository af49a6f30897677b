#pragma once
// Enveloped XML signature of the layout: C14N 1.0, RSA-SHA1, SHA-1 digest, the certificate in KeyInfo.
// The signed element is the one with the Id attribute (infNFe, infEvento, infInut); Signature goes after it.

#include "Certificado.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <initializer_list>
#include <memory>
#include <stdexcept>

typedef struct _xmlDoc xmlDoc;
typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;
typedef struct _xmlNode xmlNode;

namespace dfe {

class EscritorXml;

class ErroAssinatura : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A Signature built whole but for its value (SignatureValue holds a stand-in of the value's
// length): the value is worked out from `resumoInfo` and written in afterwards.
struct AssinaturaPendente {
    xmlNode *assinatura = nullptr;
    xmlNode *valor = nullptr;   // SignatureValue
    QString digestValue;
    QByteArray resumoInfo;      // SHA-1 of the canonical SignedInfo
};

class Assinador {
public:
    explicit Assinador(Certificado cert);
    ~Assinador();
    Assinador(const Assinador &) = delete;
    Assinador &operator=(const Assinador &) = delete;

    const Certificado &certificado() const { return cert_; }

    // Signs the first element named `elemento` in the document; returns the Signature node.
    xmlNode *assina(xmlDoc *doc, const char *elemento) const;
    // Parses, signs and writes back (no XML declaration).
    QByteArray assina(const QByteArray &xml, const char *elemento) const;

    // assina() in its steps, for a caller that does other work while the key signs:
    // preparaAssinatura changes the document; valorAssinatura only uses the key (any thread);
    // completaAssinatura writes the value in.
    AssinaturaPendente preparaAssinatura(xmlDoc *doc, const char *elemento) const;
    QByteArray valorAssinatura(const QByteArray &resumoInfo) const;
    static void completaAssinatura(const AssinaturaPendente &p, const QByteArray &valor);
    int tamanhoValor() const;   // characters of the base64 SignatureValue

    // preparaAssinatura for an element the caller writes as text itself, in two steps:
    // resumoCanonico takes the pieces of the element's canonical form (C14N 1.0) and its Id, and
    // gives the digest and what valorAssinatura signs; escreveAssinatura writes the Signature
    // through the writer (after the element), whole but for its value. `assinatura` and `valor`
    // stay null.
    AssinaturaPendente resumoCanonico(std::initializer_list<QByteArrayView> canonico, QByteArrayView id) const;
    void escreveAssinatura(EscritorXml &w, QByteArrayView id, const AssinaturaPendente &p) const;

private:
    Certificado cert_;
    QByteArray certificadoBase64_;   // KeyInfo's X509Certificate
    // The key's signing set up once (padding, digest): each value signs with a copy of it.
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX *)> preparo_{nullptr, nullptr};
};

// Checks every Signature of the document against the certificate it carries (used by the fake tax
// authority and by the tests). Returns an empty text when valid, else the reason.
QString verificaAssinatura(const QByteArray &xml, const char *elemento);
// What the check below says of a valid signature.
struct AssinaturaConferida {
    QString cnpj;          // of the certificate whose key signed (as cnpjDoCertificado reads it; may be empty)
    QString digestValue;   // of the verified reference, which is the signed element's
};
// The same check for a document from outside: its references may only point inside the document
// and use the layout's transforms (enveloped signature, C14N 1.0, SHA-1), and the key that signed
// must be the one of a certificate in its KeyInfo, whose CNPJ it gives.
QString verificaAssinatura(const QByteArray &xml, const char *elemento, AssinaturaConferida &conferida);
// The same of a document already parsed (which stays the caller's).
QString verificaAssinatura(xmlDoc *doc, const char *elemento, AssinaturaConferida &conferida);

// Text of the first DigestValue of the document (the offline QR code uses it).
QString digestValue(xmlDoc *doc);
QString digestValue(const QByteArray &xml);

// Serialises a parsed document's root without an XML declaration.
QByteArray escreveDocumento(xmlDoc *doc);
// Parses with network access off; throws std::runtime_error on malformed XML.
xmlDoc *leDocumento(const QByteArray &xml);
void liberaDocumento(xmlDoc *doc);

// Inclusive Canonical XML 1.0 (no comments) of the subtree of `apex`, as the signature digests it.
QByteArray canonicoC14N(xmlDoc *doc, xmlNode *apex);

// The first element with this local name, depth first.
xmlNode *procuraElemento(xmlNode *raiz, const char *nome);
// The text of an element and of all its descendants (empty for no element).
QString conteudoElemento(xmlNode *n);

} // namespace dfe
