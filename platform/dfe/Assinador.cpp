#include "Assinador.h"

#include "Serializador.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/c14n.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <mutex>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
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

QString conteudoElemento(xmlNode *n)
{
    if (!n)
        return {};
    xmlChar *t = xmlNodeGetContent(n);
    const QString r = QString::fromUtf8(reinterpret_cast<const char *>(t));
    xmlFree(t);
    return r;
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

namespace {

// The root written as xmlNodeDump writes it (no declaration, no indentation, "<a/>" for an empty
// element, declarations before attributes), straight into the result. It knows what the
// documents of this system hold (elements, attributes, text, namespaces); anything else
// (comments, CDATA, entity references, a non-ASCII attribute, which libxml2 writes as character
// references) makes it give up and libxml2 writes the document instead.
class Escritor {
public:
    explicit Escritor(std::string &saida) : out_(saida) {}

    bool elemento(xmlNodePtr e)
    {
        out_ += '<';
        nome(e->ns, e->name);
        for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next) {
            if (ns->type != XML_NAMESPACE_DECL || !ns->href)
                return false;
            out_ += " xmlns";
            if (ns->prefix) {
                out_ += ':';
                out_ += reinterpret_cast<const char *>(ns->prefix);
            }
            out_ += "=\"";
            if (!atributo(ns->href))
                return false;
            out_ += '"';
        }
        for (xmlAttrPtr a = e->properties; a; a = a->next) {
            if (a->type != XML_ATTRIBUTE_NODE)
                return false;
            out_ += ' ';
            nome(a->ns, a->name);
            out_ += "=\"";
            if (a->children && (a->children->type != XML_TEXT_NODE || a->children->next || !atributo(a->children->content)))
                return false;
            out_ += '"';
        }
        if (!e->children) {
            out_ += "/>";
            return true;
        }
        out_ += '>';
        for (xmlNodePtr c = e->children; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) {
                if (!elemento(c))
                    return false;
            } else if (c->type == XML_TEXT_NODE && c->name != xmlStringTextNoenc) {
                texto(c->content);
            } else {
                return false;
            }
        }
        out_ += "</";
        nome(e->ns, e->name);
        out_ += '>';
        return true;
    }

private:
    void nome(xmlNsPtr ns, const xmlChar *local)
    {
        if (ns && ns->prefix) {
            out_ += reinterpret_cast<const char *>(ns->prefix);
            out_ += ':';
        }
        out_ += reinterpret_cast<const char *>(local);
    }

    // Runs of plain characters are appended at once.
    void texto(const xmlChar *t)
    {
        if (!t)
            return;
        const char *p = reinterpret_cast<const char *>(t);
        escapaTextoEscrito(out_, p, qsizetype(std::strlen(p)));
    }

    bool atributo(const xmlChar *t)
    {
        if (!t)
            return true;
        const char *p = reinterpret_cast<const char *>(t), *inicio = p;
        for (; *p; ++p) {
            const char *troca = trocaNoAtributo(*p);
            if (!troca) {
                if (static_cast<unsigned char>(*p) >= 0x80)
                    return false;
                continue;
            }
            out_.append(inicio, p - inicio);
            out_ += troca;
            inicio = p + 1;
        }
        out_.append(inicio, p - inicio);
        return true;
    }

    std::string &out_;
};

// Room for the largest text of its kind written so far, so that a document of a hundred items
// is not grown (and copied) several times on the way. Shared by the threads that write.
class Reserva {
public:
    std::size_t tamanho() const { return maior_.load(std::memory_order_relaxed); }
    void escrito(std::size_t n)
    {
        if (n > tamanho())
            maior_.store(n + n / 8, std::memory_order_relaxed);
    }

private:
    std::atomic<std::size_t> maior_{32 * 1024};
};

} // namespace

QByteArray escreveDocumento(xmlDoc *doc)
{
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    if (raiz) {
        static Reserva reserva;
        std::string r;
        r.reserve(reserva.tamanho());
        if (Escritor(r).elemento(raiz)) {
            reserva.escrito(r.size());
            return QByteArray(r.data(), qsizetype(r.size()));
        }
    }
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, doc, raiz, 0, 0);
    QByteArray r(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return r;
}

QString digestValue(xmlDoc *doc)
{
    return conteudoElemento(procuraElemento(xmlDocGetRootElement(doc), "DigestValue")).trimmed();
}

QString digestValue(const QByteArray &xml)
{
    xmlDoc *doc = leDocumento(xml);
    const QString r = digestValue(doc);
    xmlFreeDoc(doc);
    return r;
}

namespace {

// SHA-1 as the provider gives it, looked up once (EVP_sha1() is looked up again by each use).
const EVP_MD *sha1Md()
{
    static EVP_MD *const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md ? md : EVP_sha1();
}

// RSA PKCS#1 v1.5 with SHA-1's DigestInfo, ready to sign; null when the key does not take it.
EVP_PKEY_CTX *preparaContexto(EVP_PKEY *chave)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(chave, nullptr);
    if (ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_CTX_set_signature_md(ctx, sha1Md()) == 1)
        return ctx;
    EVP_PKEY_CTX_free(ctx);
    return nullptr;
}

} // namespace

Assinador::Assinador(Certificado cert) : cert_(std::move(cert))
{
    iniciaXmlsec();
    if (!cert_ || !cert_->chave() || EVP_PKEY_get_base_id(cert_->chave()) != EVP_PKEY_RSA)
        throw ErroAssinatura("Chave do certificado não aceita para assinatura");
    certificadoBase64_ = cert_->certificadoDer().toBase64();
    if (certificadoBase64_.isEmpty())
        throw ErroAssinatura("Certificado não aceito para assinatura");
    preparo_ = {preparaContexto(cert_->chave()), EVP_PKEY_CTX_free};
}

Assinador::~Assinador() = default;

namespace {

constexpr const char *kDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char *kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

// Visible in the canonical form: the element `alvo` and everything inside it. Namespace nodes come
// with their element as `pai` (xmlNs and xmlNode keep `type` at the same place).
int dentroDoAlvo(void *alvo, xmlNodePtr no, xmlNodePtr pai)
{
    xmlNodePtr n = (no && no->type == XML_NAMESPACE_DECL) ? pai : no;
    for (; n; n = n->parent)
        if (n == static_cast<xmlNodePtr>(alvo))
            return 1;
    return 0;
}

QByteArray sha1(const QByteArray &dados)
{
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int tam = 0;
    if (EVP_Digest(dados.constData(), size_t(dados.size()), resumo, &tam, sha1Md(), nullptr) != 1)
        throw ErroAssinatura("Falha ao calcular o resumo da assinatura");
    return QByteArray(reinterpret_cast<const char *>(resumo), int(tam));
}

// Inclusive Canonical XML 1.0 without comments, written straight from the tree. It knows what the
// documents of this system hold (elements, attributes, text, namespaces); anything else (processing
// instructions, entity references, xml:* attributes an apex would inherit) makes it give up, and
// libxml2's general canonicalizer, which walks the whole document, does it instead.
class Canonizador {
public:
    explicit Canonizador(std::string &saida) : out_(saida) {}

    bool subarvore(xmlNodePtr apex)
    {
        // The apex carries every namespace in scope, the nearest declaration of each prefix.
        std::vector<std::pair<const xmlChar *, const xmlChar *>> escopo;
        for (xmlNodePtr n = apex; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
            for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
                bool visto = false;
                for (const auto &[prefixo, href] : escopo)
                    visto = visto || xmlStrEqual(prefixo, ns->prefix);
                if (!visto)
                    escopo.emplace_back(ns->prefix, ns->href);
            }
            if (n != apex)
                for (xmlAttrPtr a = n->properties; a; a = a->next)
                    if (a->ns && xmlStrEqual(a->ns->prefix, BAD_CAST "xml"))
                        return false;
        }
        std::vector<std::pair<const xmlChar *, const xmlChar *>> declarados;
        for (const auto &[prefixo, href] : escopo)
            if (prefixo || (href && *href))
                declarados.emplace_back(prefixo, href);
        return elemento(apex, declarados);
    }

private:
    using Nss = std::vector<std::pair<const xmlChar *, const xmlChar *>>;

    static bool antes(const xmlChar *a, const xmlChar *b)   // default namespace first, then by prefix
    {
        if (!a || !b)
            return !a && b;
        return xmlStrcmp(a, b) < 0;
    }

    void nome(xmlNodePtr n)
    {
        if (n->ns && n->ns->prefix) {
            out_ += reinterpret_cast<const char *>(n->ns->prefix);
            out_ += ':';
        }
        out_ += reinterpret_cast<const char *>(n->name);
    }

    // Runs of characters that stay as they are are appended at once.
    void texto(const xmlChar *t, bool atributo)
    {
        if (!t)
            return;
        const char *p = reinterpret_cast<const char *>(t), *inicio = p;
        for (; *p; ++p) {
            const char *troca = nullptr;
            switch (*p) {
            case '&': troca = "&amp;"; break;
            case '<': troca = "&lt;"; break;
            case '>': troca = atributo ? nullptr : "&gt;"; break;
            case '"': troca = atributo ? "&quot;" : nullptr; break;
            case '\t': troca = atributo ? "&#x9;" : nullptr; break;
            case '\n': troca = atributo ? "&#xA;" : nullptr; break;
            case '\r': troca = "&#xD;"; break;
            default: break;
            }
            if (!troca)
                continue;
            out_.append(inicio, p - inicio);
            out_ += troca;
            inicio = p + 1;
        }
        out_.append(inicio, p - inicio);
    }

    // `novos`: the namespace declarations this element renders; `herdados`: what the output
    // already has in scope from the rendered ancestors.
    bool elemento(xmlNodePtr e, Nss &novos)
    {
        // What the output has in scope is a stack: this element's declarations go on top (the
        // nearest declaration of a prefix is the last one found) and come off at its end.
        const size_t base = escopo_.size();
        escopo_.insert(escopo_.end(), novos.begin(), novos.end());
        std::sort(novos.begin(), novos.end(), [](const auto &a, const auto &b) { return antes(a.first, b.first); });
        out_ += '<';
        nome(e);
        for (const auto &[prefixo, href] : novos) {
            out_ += " xmlns";
            if (prefixo) {
                out_ += ':';
                out_ += reinterpret_cast<const char *>(prefixo);
            }
            out_ += "=\"";
            texto(href, true);
            out_ += '"';
        }
        atributos_.clear();
        for (xmlAttrPtr a = e->properties; a; a = a->next)
            atributos_.push_back(a);
        std::vector<xmlAttrPtr> &atributos = atributos_;
        if (atributos.size() > 1)
            std::sort(atributos.begin(), atributos.end(), [](xmlAttrPtr a, xmlAttrPtr b) {
            const xmlChar *ua = a->ns ? a->ns->href : BAD_CAST "", *ub = b->ns ? b->ns->href : BAD_CAST "";
            const int c = xmlStrcmp(ua, ub);
            return c != 0 ? c < 0 : xmlStrcmp(a->name, b->name) < 0;
        });
        for (xmlAttrPtr a : atributos) {
            out_ += ' ';
            if (a->ns && a->ns->prefix) {
                out_ += reinterpret_cast<const char *>(a->ns->prefix);
                out_ += ':';
            }
            out_ += reinterpret_cast<const char *>(a->name);
            out_ += "=\"";
            for (xmlNodePtr t = a->children; t; t = t->next) {
                if (t->type != XML_TEXT_NODE)
                    return false;
                texto(t->content, true);
            }
            out_ += '"';
        }
        out_ += '>';
        for (xmlNodePtr c = e->children; c; c = c->next) {
            switch (c->type) {
            case XML_ELEMENT_NODE: {
                Nss decl;
                for (xmlNsPtr ns = c->nsDef; ns; ns = ns->next) {
                    const xmlChar *atual = nullptr;
                    bool temAtual = false;
                    for (const auto &h : escopo_)
                        if (xmlStrEqual(h.first, ns->prefix)) {
                            atual = h.second;
                            temAtual = true;
                        }
                    const bool vazio = !ns->href || !*ns->href;
                    if (!ns->prefix && vazio ? (temAtual && atual && *atual) : !(temAtual && xmlStrEqual(atual, ns->href)))
                        decl.emplace_back(ns->prefix, ns->href);
                }
                if (!elemento(c, decl))
                    return false;
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                texto(c->content, false);
                break;
            case XML_COMMENT_NODE:
                break;
            default:
                return false;
            }
        }
        out_ += "</";
        nome(e);
        out_ += '>';
        escopo_.resize(base);
        return true;
    }

    std::string &out_;
    Nss escopo_;
    std::vector<xmlAttrPtr> atributos_;
};

} // namespace

QByteArray canonicoC14N(xmlDoc *doc, xmlNode *apex)
{
    {
        static Reserva reserva;
        std::string direto;
        direto.reserve(reserva.tamanho());
        if (Canonizador(direto).subarvore(apex)) {
            reserva.escrito(direto.size());
            return QByteArray(direto.data(), qsizetype(direto.size()));
        }
    }
    // The general way: libxml2 walks the whole document and keeps the apex's subtree.
    QByteArray r;
    xmlBufferPtr buf = xmlBufferCreate();
    xmlOutputBufferPtr saida = xmlOutputBufferCreateBuffer(buf, nullptr);
    const int n = saida ? xmlC14NExecute(doc, dentroDoAlvo, apex, XML_C14N_1_0, nullptr, 0, saida) : -1;
    if (saida)
        xmlOutputBufferClose(saida);
    if (n >= 0)
        r = QByteArray(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    if (n < 0)
        throw ErroAssinatura("Falha ao canonizar o XML");
    return r;
}

namespace {

QByteArray sha1Canonico(xmlDocPtr doc, xmlNodePtr alvo) { return sha1(canonicoC14N(doc, alvo)); }

xmlNodePtr filho(xmlNodePtr pai, xmlNsPtr ns, const char *nome, const char *algoritmo = nullptr, const char *texto = nullptr)
{
    xmlNodePtr n = xmlNewChild(pai, ns, BAD_CAST nome, texto ? BAD_CAST texto : nullptr);
    if (algoritmo)
        xmlNewProp(n, BAD_CAST "Algorithm", BAD_CAST algoritmo);
    return n;
}

} // namespace

AssinaturaPendente Assinador::preparaAssinatura(xmlDoc *doc, const char *elemento) const
{
    // Nothing is signed with a certificate out of its validity.
    cert_->exigeValidade();
    xmlNodePtr alvo = procuraElemento(xmlDocGetRootElement(doc), elemento);
    if (!alvo)
        throw ErroAssinatura(std::string("Elemento a assinar não encontrado: ") + elemento);
    xmlChar *valorId = xmlGetProp(alvo, BAD_CAST "Id");
    if (!valorId)
        throw ErroAssinatura(std::string("Elemento a assinar sem Id: ") + elemento);
    const std::string uri = std::string("#") + reinterpret_cast<const char *>(valorId);
    xmlFree(valorId);

    // The signed element holds no Signature (it goes after it), so the enveloped-signature
    // transform removes nothing and the reference is the canonical form of the element itself.
    const QByteArray digest = sha1Canonico(doc, alvo).toBase64();

    xmlNodePtr assinatura = xmlNewDocNode(doc, nullptr, BAD_CAST "Signature", nullptr);
    xmlNsPtr ns = xmlNewNs(assinatura, BAD_CAST kDsig, nullptr);
    xmlSetNs(assinatura, ns);
    xmlAddChild(alvo->parent, assinatura);
    xmlNodePtr info = filho(assinatura, ns, "SignedInfo");
    filho(info, ns, "CanonicalizationMethod", kC14N);
    filho(info, ns, "SignatureMethod", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    xmlNodePtr ref = filho(info, ns, "Reference");
    xmlNewProp(ref, BAD_CAST "URI", BAD_CAST uri.c_str());
    xmlNodePtr transforms = filho(ref, ns, "Transforms");
    filho(transforms, ns, "Transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
    filho(transforms, ns, "Transform", kC14N);
    filho(ref, ns, "DigestMethod", "http://www.w3.org/2000/09/xmldsig#sha1");
    filho(ref, ns, "DigestValue", nullptr, digest.constData());

    AssinaturaPendente p;
    p.assinatura = assinatura;
    p.digestValue = QString::fromLatin1(digest);
    p.resumoInfo = sha1Canonico(doc, info);
    // The value's place holds as many characters as the value will have, so that the document
    // already has its final shape (and size) while the key works.
    p.valor = filho(assinatura, ns, "SignatureValue", nullptr, QByteArray(tamanhoValor(), 'A').constData());
    xmlNodePtr x509 = filho(filho(assinatura, ns, "KeyInfo"), ns, "X509Data");
    filho(x509, ns, "X509Certificate", nullptr, certificadoBase64_.constData());
    return p;
}

namespace {
constexpr const char *kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr const char *kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr const char *kEnvelopada = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

// The Id goes into an attribute written alike as text and canonically.
QByteArray uriDoId(QByteArrayView id)
{
    if (id.isEmpty() || !std::all_of(id.begin(), id.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
        }))
        throw ErroAssinatura("Elemento a assinar com Id não aceito");
    return '#' + id.toByteArray();
}
} // namespace

AssinaturaPendente Assinador::resumoCanonico(std::initializer_list<QByteArrayView> canonico, QByteArrayView id) const
{
    cert_->exigeValidade();
    const QByteArray uri = uriDoId(id);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int tam = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), sha1Md(), nullptr) == 1;
    for (QByteArrayView parte : canonico)
        ok = ok && EVP_DigestUpdate(ctx.get(), parte.data(), size_t(parte.size())) == 1;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), resumo, &tam) != 1)
        throw ErroAssinatura("Falha ao calcular o resumo da assinatura");
    const QByteArray digest = QByteArray(reinterpret_cast<const char *>(resumo), int(tam)).toBase64();
    AssinaturaPendente p;
    p.digestValue = QString::fromLatin1(digest);
    // SignedInfo's canonical form: the default namespace of Signature declared on it, every
    // element with its end tag.
    // (a block the thread keeps from one note to the next)
    static thread_local QByteArray info;
    info.resize(0);
    info.reserve(1024);
    info += "<SignedInfo xmlns=\"";
    info += kDsig;
    info += "\"><CanonicalizationMethod Algorithm=\"";
    info += kC14N;
    info += "\"></CanonicalizationMethod><SignatureMethod Algorithm=\"";
    info += kRsaSha1;
    info += "\"></SignatureMethod><Reference URI=\"";
    info += uri;
    info += "\"><Transforms><Transform Algorithm=\"";
    info += kEnvelopada;
    info += "\"></Transform><Transform Algorithm=\"";
    info += kC14N;
    info += "\"></Transform></Transforms><DigestMethod Algorithm=\"";
    info += kSha1;
    info += "\"></DigestMethod><DigestValue>";
    info += digest;
    info += "</DigestValue></Reference></SignedInfo>";
    if (EVP_Digest(info.constData(), size_t(info.size()), resumo, &tam, sha1Md(), nullptr) != 1)
        throw ErroAssinatura("Falha ao calcular o resumo da assinatura");
    p.resumoInfo = QByteArray(reinterpret_cast<const char *>(resumo), int(tam));
    return p;
}

void Assinador::escreveAssinatura(EscritorXml &w, QByteArrayView id, const AssinaturaPendente &p) const
{
    const QByteArray uri = uriDoId(id);
    auto vazio = [&](const char *tag, const char *algoritmo) {
        w.abre(tag, {{"Algorithm", QString::fromLatin1(algoritmo)}});
        w.fecha(tag);
    };
    w.abre("Signature", {{"xmlns", QString::fromLatin1(kDsig)}});
    w.abre("SignedInfo");
    vazio("CanonicalizationMethod", kC14N);
    vazio("SignatureMethod", kRsaSha1);
    w.abre("Reference", {{"URI", QString::fromLatin1(uri)}});
    w.abre("Transforms");
    vazio("Transform", kEnvelopada);
    vazio("Transform", kC14N);
    w.fecha("Transforms");
    vazio("DigestMethod", kSha1);
    w.textoUtf8("DigestValue", p.digestValue.toLatin1());
    w.fecha("Reference");
    w.fecha("SignedInfo");
    w.textoUtf8("SignatureValue", QByteArray(tamanhoValor(), 'A'));
    w.abre("KeyInfo");
    w.abre("X509Data");
    w.textoUtf8("X509Certificate", certificadoBase64_);
    w.fecha("X509Data");
    w.fecha("KeyInfo");
    w.fecha("Signature");
}

int Assinador::tamanhoValor() const
{
    const int bytes = EVP_PKEY_get_size(cert_->chave());
    return (bytes + 2) / 3 * 4;
}

QByteArray Assinador::valorAssinatura(const QByteArray &resumoInfo) const
{
    // RSA PKCS#1 v1.5 over the SHA-1 of the canonical SignedInfo (the DigestInfo is built here).
    // A copy of the prepared context (one signing at a time on a context; several threads may sign).
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX *)> pctx(
        preparo_ ? EVP_PKEY_CTX_dup(preparo_.get()) : preparaContexto(cert_->chave()), EVP_PKEY_CTX_free);
    unsigned char sig[1024];
    size_t tamSig = sizeof sig;
    if (!pctx || EVP_PKEY_sign(pctx.get(), sig, &tamSig, reinterpret_cast<const unsigned char *>(resumoInfo.constData()),
                               size_t(resumoInfo.size())) != 1)
        throw ErroAssinatura("Falha ao assinar o XML");
    QByteArray valor = QByteArray(reinterpret_cast<const char *>(sig), int(tamSig)).toBase64();
    if (valor.size() != tamanhoValor())
        throw ErroAssinatura("Falha ao assinar o XML: tamanho inesperado da assinatura");
    return valor;
}

void Assinador::completaAssinatura(const AssinaturaPendente &p, const QByteArray &valor)
{
    xmlNodeSetContentLen(p.valor, BAD_CAST valor.constData(), int(valor.size()));
}

xmlNode *Assinador::assina(xmlDoc *doc, const char *elemento) const
{
    const AssinaturaPendente p = preparaAssinatura(doc, elemento);
    completaAssinatura(p, valorAssinatura(p.resumoInfo));
    return p.assinatura;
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

namespace {

xmlSecKeysMngrPtr gerenciadorDeChaves()
{
    struct Gerenciador {
        xmlSecKeysMngrPtr m = xmlSecKeysMngrCreate();
        Gerenciador()
        {
            if (m && xmlSecCryptoAppDefaultKeysMngrInit(m) < 0) {
                xmlSecKeysMngrDestroy(m);
                m = nullptr;
            }
        }
        ~Gerenciador()
        {
            if (m)
                xmlSecKeysMngrDestroy(m);
        }
    };
    thread_local Gerenciador g;
    return g.m;
}

// The CNPJ of the certificate of the signature's KeyInfo whose public key is the key that made
// the signature; nullopt when none of them holds that key.
std::optional<QString> cnpjDaChave(xmlNodePtr assinatura, xmlSecKeyPtr chave)
{
    xmlSecKeyDataPtr valor = chave ? xmlSecKeyGetValue(chave) : nullptr;
    EVP_PKEY *publica = valor ? xmlSecOpenSSLEvpKeyDataGetEvp(valor) : nullptr;
    if (!publica)
        return std::nullopt;
    std::vector<xmlNodePtr> pilha{assinatura->children};
    while (!pilha.empty()) {
        xmlNodePtr n = pilha.back();
        pilha.pop_back();
        for (; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE)
                continue;
            if (!xmlStrEqual(n->name, BAD_CAST "X509Certificate")) {
                pilha.push_back(n->children);
                continue;
            }
            xmlChar *t = xmlNodeGetContent(n);
            const QByteArray der = QByteArray::fromBase64(QByteArray(reinterpret_cast<const char *>(t)).simplified().replace(' ', ""));
            xmlFree(t);
            const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
            X509 *cert = d2i_X509(nullptr, &p, long(der.size()));
            if (!cert)
                continue;
            std::optional<QString> cnpj;
            if (EVP_PKEY_eq(X509_get0_pubkey(cert), publica) == 1)
                cnpj = cnpjDoCertificado(cert);
            X509_free(cert);
            if (cnpj)
                return cnpj;
        }
    }
    return std::nullopt;
}

// The DigestValue of the first Reference of the Signature, read from its own children.
QString digestDaReferencia(xmlNodePtr assinatura)
{
    xmlNodePtr info = xmlSecFindChild(assinatura, xmlSecNodeSignedInfo, xmlSecDSigNs);
    xmlNodePtr ref = info ? xmlSecFindChild(info, xmlSecNodeReference, xmlSecDSigNs) : nullptr;
    xmlNodePtr valor = ref ? xmlSecFindChild(ref, xmlSecNodeDigestValue, xmlSecDSigNs) : nullptr;
    return conteudoElemento(valor).trimmed();
}

QString verificaNoDocumento(xmlDocPtr doc, const char *elemento, AssinaturaConferida *conferida);

QString verifica(const QByteArray &xml, const char *elemento, AssinaturaConferida *conferida)
{
    iniciaXmlsec();
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return QStringLiteral("XML mal formado");
    const QString motivo = verificaNoDocumento(doc, elemento, conferida);
    xmlFreeDoc(doc);
    return motivo;
}

QString verificaNoDocumento(xmlDocPtr doc, const char *elemento, AssinaturaConferida *conferida)
{
    iniciaXmlsec();
    QString motivo;
    xmlNodePtr alvo = procuraElemento(xmlDocGetRootElement(doc), elemento);
    // The Signature beside the signed element (a document may carry others inside it, as a
    // national NFS-e carries its signed DPS); else the first one.
    xmlNodePtr assinatura = nullptr;
    for (xmlNodePtr n = alvo && alvo->parent ? alvo->parent->children : nullptr; n && !assinatura; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlSecCheckNodeName(n, xmlSecNodeSignature, xmlSecDSigNs))
            assinatura = n;
    if (!assinatura)
        assinatura = xmlSecFindNode(xmlDocGetRootElement(doc), xmlSecNodeSignature, xmlSecDSigNs);
    if (!alvo || !registraId(doc, alvo))
        motivo = QStringLiteral("Elemento assinado não encontrado");
    else if (!assinatura)
        motivo = QStringLiteral("Assinatura não encontrada");
    if (motivo.isEmpty()) {
        // The key comes from the certificate inside the signature; the manager only lends its
        // empty stores, so each thread makes it once (making it loads the system's CA list).
        xmlSecKeysMngrPtr mngr = gerenciadorDeChaves();
        if (!mngr)
            return QStringLiteral("Não foi possível iniciar a verificação da assinatura");
        xmlSecDSigCtx ctx;
        xmlSecDSigCtxInitialize(&ctx, mngr);
        ctx.keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
        // A document from outside: its references stay inside it and digest with the layout's
        // transforms only, so what the DigestValue covers is the signed element as it stands.
        // (The context owns the list: xmlSecDSigCtxFinalize destroys it.)
        if (conferida) {
            ctx.enabledReferenceTransforms = xmlSecPtrListCreate(xmlSecTransformIdListId);
            for (xmlSecTransformId id : {xmlSecTransformEnvelopedId, xmlSecTransformInclC14NId, xmlSecTransformSha1Id})
                xmlSecPtrListAdd(ctx.enabledReferenceTransforms, const_cast<void *>(static_cast<const void *>(id)));
            ctx.enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
        }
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
            else if (conferida) {
                const std::optional<QString> cnpj = cnpjDaChave(assinatura, ctx.signKey);
                if (!cnpj)
                    motivo = QStringLiteral("O certificado da assinatura não é o da chave que assinou");
                else {
                    conferida->cnpj = *cnpj;
                    conferida->digestValue = digestDaReferencia(assinatura);
                }
            }
        }
        xmlSecDSigCtxFinalize(&ctx);
    }
    return motivo;
}

} // namespace

QString verificaAssinatura(const QByteArray &xml, const char *elemento) { return verifica(xml, elemento, nullptr); }

QString verificaAssinatura(const QByteArray &xml, const char *elemento, AssinaturaConferida &conferida)
{
    conferida = {};
    return verifica(xml, elemento, &conferida);
}

QString verificaAssinatura(xmlDoc *doc, const char *elemento, AssinaturaConferida &conferida)
{
    conferida = {};
    if (!doc)
        return QStringLiteral("XML mal formado");
    return verificaNoDocumento(doc, elemento, &conferida);
}

} // namespace dfe
