#include "Assinador.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <mutex>
#include <openssl/evp.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace dfe {

namespace {

void iniciaXmlsec()
{
    static std::once_flag uma;
    std::call_once(uma, [] {
        xmlInitParser();
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 ||
            xmlSecCryptoInit() < 0)
            throw ErroAssinatura("Não foi possível iniciar a biblioteca de assinatura XML");
        xmlSecErrorsDefaultCallbackEnableOutput(0);
    });
}

xmlAttrPtr registraId(xmlDocPtr doc, xmlNodePtr no)
{
    xmlAttrPtr attr = xmlHasProp(no, BAD_CAST "Id");
    if (!attr)
        return nullptr;
    xmlChar *valor = xmlNodeListGetString(doc, attr->children, 1);
    if (!xmlGetID(doc, valor))
        xmlAddID(nullptr, doc, valor, attr);
    xmlFree(valor);
    return attr;
}

} // namespace

xmlNode *procuraElemento(xmlNode *raiz, const char *nome)
{
    for (xmlNode *n = raiz; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrEqual(n->name, BAD_CAST nome))
            return n;
        if (xmlNode *f = procuraElemento(n->children, nome))
            return f;
    }
    return nullptr;
}

xmlDoc *leDocumento(const QByteArray &xml)
{
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        throw std::runtime_error("XML mal formado");
    return doc;
}

void liberaDocumento(xmlDoc *doc) { xmlFreeDoc(doc); }

QByteArray escreveDocumento(xmlDoc *doc)
{
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, doc, xmlDocGetRootElement(doc), 0, 0);
    QByteArray r(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return r;
}

QString digestValue(xmlDoc *doc)
{
    xmlNode *n = procuraElemento(xmlDocGetRootElement(doc), "DigestValue");
    if (!n)
        return {};
    xmlChar *t = xmlNodeGetContent(n);
    const QString r = QString::fromUtf8(reinterpret_cast<const char *>(t)).trimmed();
    xmlFree(t);
    return r;
}

QString digestValue(const QByteArray &xml)
{
    xmlDoc *doc = leDocumento(xml);
    const QString r = digestValue(doc);
    xmlFreeDoc(doc);
    return r;
}

Assinador::Assinador(Certificado cert) : cert_(std::move(cert))
{
    iniciaXmlsec();
    EVP_PKEY_up_ref(cert_->chave());
    xmlSecKeyDataPtr dados = xmlSecOpenSSLEvpKeyAdopt(cert_->chave());
    if (!dados) {
        EVP_PKEY_free(cert_->chave());
        throw ErroAssinatura("Chave do certificado não aceita para assinatura");
    }
    chave_ = xmlSecKeyCreate();
    if (!chave_ || xmlSecKeySetValue(chave_, dados) < 0) {
        xmlSecKeyDataDestroy(dados);
        throw ErroAssinatura("Chave do certificado não aceita para assinatura");
    }
    const QByteArray der = cert_->certificadoDer();
    if (xmlSecCryptoAppKeyCertLoadMemory(chave_, reinterpret_cast<const xmlSecByte *>(der.constData()),
                                         static_cast<xmlSecSize>(der.size()), xmlSecKeyDataFormatDer) < 0)
        throw ErroAssinatura("Certificado não aceito para assinatura");
}

Assinador::~Assinador()
{
    if (chave_)
        xmlSecKeyDestroy(chave_);
}

xmlNode *Assinador::assina(xmlDoc *doc, const char *elemento) const
{
    xmlNodePtr alvo = procuraElemento(xmlDocGetRootElement(doc), elemento);
    if (!alvo)
        throw ErroAssinatura(std::string("Elemento a assinar não encontrado: ") + elemento);
    xmlAttrPtr id = registraId(doc, alvo);
    if (!id)
        throw ErroAssinatura(std::string("Elemento a assinar sem Id: ") + elemento);
    xmlChar *valorId = xmlNodeListGetString(doc, id->children, 1);
    const std::string uri = std::string("#") + reinterpret_cast<const char *>(valorId);
    xmlFree(valorId);

    xmlNodePtr assinatura = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    if (!assinatura)
        throw ErroAssinatura("Falha ao montar a assinatura");
    xmlAddChild(alvo->parent, assinatura);
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(assinatura, xmlSecTransformSha1Id, nullptr,
                                                     BAD_CAST uri.c_str(), nullptr);
    if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId) ||
        !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId))
        throw ErroAssinatura("Falha ao montar a referência da assinatura");
    xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(assinatura, nullptr);
    xmlNodePtr x509 = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    if (!x509 || !xmlSecTmplX509DataAddCertificate(x509))
        throw ErroAssinatura("Falha ao montar o KeyInfo da assinatura");

    xmlSecDSigCtx ctx;
    if (xmlSecDSigCtxInitialize(&ctx, nullptr) < 0)
        throw ErroAssinatura("Falha ao iniciar a assinatura");
    // The key is lent, not copied: a copy of the RSA key would redo its precomputation on every
    // signature, which costs more than the signature itself.
    std::lock_guard trava(mutex_);
    ctx.signKey = chave_;
    const int r = xmlSecDSigCtxSign(&ctx, assinatura);
    ctx.signKey = nullptr;
    xmlSecDSigCtxFinalize(&ctx);
    if (r < 0)
        throw ErroAssinatura("Falha ao assinar o XML");
    return assinatura;
}

QByteArray Assinador::assina(const QByteArray &xml, const char *elemento) const
{
    xmlDoc *doc = leDocumento(xml);
    try {
        assina(doc, elemento);
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
    QByteArray r = escreveDocumento(doc);
    xmlFreeDoc(doc);
    return r;
}

QString verificaAssinatura(const QByteArray &xml, const char *elemento)
{
    iniciaXmlsec();
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return QStringLiteral("XML mal formado");
    QString motivo;
    xmlNodePtr alvo = procuraElemento(xmlDocGetRootElement(doc), elemento);
    xmlNodePtr assinatura = xmlSecFindNode(xmlDocGetRootElement(doc), xmlSecNodeSignature, xmlSecDSigNs);
    if (!alvo || !registraId(doc, alvo))
        motivo = QStringLiteral("Elemento assinado não encontrado");
    else if (!assinatura)
        motivo = QStringLiteral("Assinatura não encontrada");
    if (motivo.isEmpty()) {
        // The key comes from the certificate inside the signature.
        xmlSecKeysMngrPtr mngr = xmlSecKeysMngrCreate();
        xmlSecCryptoAppDefaultKeysMngrInit(mngr);
        xmlSecDSigCtx ctx;
        xmlSecDSigCtxInitialize(&ctx, mngr);
        ctx.keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
        if (xmlSecDSigCtxVerify(&ctx, assinatura) < 0)
            motivo = QStringLiteral("Falha ao verificar a assinatura");
        else if (ctx.status != xmlSecDSigStatusSucceeded)
            motivo = QStringLiteral("Assinatura não confere");
        else if (ctx.signedInfoReferences.use == 0)
            motivo = QStringLiteral("Assinatura sem referência");
        else {
            auto *ref = static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&ctx.signedInfoReferences, 0));
            xmlChar *id = xmlGetProp(alvo, BAD_CAST "Id");
            const std::string esperado = std::string("#") + reinterpret_cast<const char *>(id);
            xmlFree(id);
            if (!ref || !ref->uri || esperado != reinterpret_cast<const char *>(ref->uri))
                motivo = QStringLiteral("A assinatura não cobre o elemento %1").arg(QString::fromLatin1(elemento));
        }
        xmlSecDSigCtxFinalize(&ctx);
        xmlSecKeysMngrDestroy(mngr);
    }
    xmlFreeDoc(doc);
    return motivo;
}

} // namespace dfe
