#pragma once
// Writes a document, event or voiding request as the layout's XML (UTF-8, no blanks between tags).

#include "Documento.h"

#include <QByteArray>

#include <QByteArrayView>
#include <cstring>
#include <deque>
#include <memory>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;
typedef struct _xmlNs xmlNs;
typedef struct _xmlAttr xmlAttr;

namespace dfe {

inline constexpr const char *kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";

// Draws cNF (8 digits, never equal to nNF) when empty and returns the access key of the document.
QString preparaChave(Documento &doc);
QString chaveDe(const Documento &doc);

// The unsigned <NFe> element; infNFeSupl is written when qrCode is set. Throws std::invalid_argument
// for a value the layout cannot carry (an ICMS CST without group, a missing required field).
QByteArray serializaNFe(const Documento &doc);
// The same element built straight as a parsed document (what leDocumento(serializaNFe(doc)) gives,
// without writing and reading the text). The caller frees it with liberaDocumento.
xmlDoc *montaNFe(const Documento &doc);

class EscritorXml;
class VerificacaoEmFluxo;
// <NFe> in steps, for the caller that signs it as it is written: abreNFe makes serializaNFe's checks
// and writes the root's and infNFe's start tags (it gives the key); corpoInfNFe the rest of infNFe,
// its end tag included.
QString abreNFe(EscritorXml &w, const Documento &doc);
void corpoInfNFe(EscritorXml &w, const Documento &doc, const QString &chave);

// Exact decimals in the layout's forms: fixed decimals, or between min and max decimals.
QString formataDecimal(const db::Decimal &v, int minCasas, int maxCasas);
QString formataDataHora(const QDateTime &dt);   // 2026-12-17T10:20:30-03:00

// An element's name as the writer takes it: a literal's length is known as it is compiled.
struct Tag {
    template<std::size_t N>
    consteval Tag(const char (&literal)[N]) : s(literal), n(0)
    {
        while (n < N && literal[n])
            ++n;
    }
    template<typename T, typename = std::enable_if_t<std::is_same_v<T, const char *> || std::is_same_v<T, char *>>>
    Tag(T p) : s(p), n(std::strlen(p))
    {
    }
    const char *s;
    std::size_t n;
};

// Small text writer shared by the serializers: escapes text and attributes.
// Given a document, it builds that document's nodes instead of text ("xmlns" becomes the
// namespace of the element and of everything inside it).
// Given a check by events, it writes the text as escreveDocumento writes the parsed document
// (values as the parser hands them back, escaped as Canonical XML escapes them) and hands each
// node to the check as it goes. divergencias() counts what the text writes otherwise than the
// canonical form would (an empty element, an attribute out of order or with a character the two
// escape apart, a namespace declared below the root): a stretch of text without one is, but for
// its first start tag, its own canonical form.
class EscritorXml {
public:
    EscritorXml() = default;
    explicit EscritorXml(xmlDoc *arvore) : arvore_(arvore) {}
    // Its text as escreveDocumento writes the parsed document, each node handed to the schema
    // check as it is written.
    explicit EscritorXml(VerificacaoEmFluxo &fluxo, qsizetype reserva = 0);
    void abre(Tag tag)
    {
        if (arvore_)
            return abreNo(tag.s, {});
        if (direto_)
            return abreDireto(tag, {});
        buf_ += '<'; buf_.append(tag.s, qsizetype(tag.n)); buf_ += '>';
    }
    void abre(Tag tag, std::initializer_list<std::pair<const char *, QString>> atributos);
    void fecha(Tag tag)
    {
        if (arvore_)
            return fechaNo();
        if (direto_)
            return fechaDireto(tag);
        buf_ += "</"; buf_.append(tag.s, qsizetype(tag.n)); buf_ += '>';
    }
    void texto(Tag tag, const QString &valor);
    // A value already in UTF-8 with nothing for the parser to change (no control character).
    void textoUtf8(Tag tag, QByteArrayView valor);
    void textoSe(Tag tag, const QString &valor) { if (!valor.isEmpty()) texto(tag, valor); }
    // Numbers are written from their digits, without a text in between.
    void decimal(Tag tag, const db::Decimal &v, int minCasas, int maxCasas);
    void inteiro(Tag tag, qint64 v);
    void decimalSe(Tag tag, const Valor &v, int minCasas, int maxCasas)
    { if (v) decimal(tag, *v, minCasas, maxCasas); }
    void dois(Tag tag, const db::Decimal &v) { decimal(tag, v, 2, 2); }
    void doisSe(Tag tag, const Valor &v) { decimalSe(tag, v, 2, 2); }
    void bruto(const QByteArray &xml) { buf_ += xml; }
    const QByteArray &xml() const { return buf_; }
    // What was written so far, in any mode; the text taken out.
    QByteArrayView escrito() const { return direto_ ? QByteArrayView(base_, qsizetype(escritos_)) : QByteArrayView(buf_); }
    QByteArray tomaXml()
    {
        if (!direto_)
            return std::move(buf_);
        texto_.resize(qsizetype(escritos_));
        base_ = nullptr;
        escritos_ = capacidade_ = 0;
        return std::move(texto_);
    }
    int divergencias() const { return divergencias_; }
    // False when an attribute beyond ASCII was written, which libxml2 writes otherwise.
    bool textoConfere() const { return textoConfere_; }

private:
    void abreDireto(Tag tag, std::initializer_list<std::pair<const char *, QString>> atributos);
    void fechaDireto(Tag tag);
    void textoDireto(Tag tag, const char *valor, int n);
    // Direct writing of an element with text: abreFolha writes the start tag with room after it
    // for a value of up to n bytes (and its escaping and end tag) and says where the value goes;
    // fechaFolha takes the n bytes written there as they are (to the check), escapes them in
    // place and writes the end tag.
    char *abreFolha(Tag tag, std::size_t n);
    // `escapes` false: the caller knows the value holds nothing to escape (digits, a text it looked at).
    void fechaFolha(Tag tag, char *valor, std::size_t n, bool escapes = true);
    void abreNo(const char *tag, std::initializer_list<std::pair<const char *, QString>> atributos);
    void fechaNo();
    // An element of the tree and its text (plain ASCII of n bytes, nothing to escape).
    xmlNode *novoNo(const char *tag);
    void textoAscii(Tag tag, const char *valor, int n);
    // Tree only: the element with its text (n bytes of UTF-8, unescaped as the tree keeps it) under the current one.
    void noComTexto(const char *tag, const char *valor, int n);
    QByteArray buf_;
    xmlDoc *arvore_ = nullptr;
    xmlNode *atual_ = nullptr;
    xmlNs *ns_ = nullptr;
    VerificacaoEmFluxo *fluxo_ = nullptr;
    bool direto_ = false;   // the text written as escreveDocumento writes it (for the check by events)
    // With the check by events: the namespace of each open element, a view of its text in hrefs_
    // (empty for none).
    std::deque<std::string> hrefs_;   // (the check keeps a view of the text)
    std::vector<std::string_view> pilhaNs_;
    std::string_view nsAtual() const { return pilhaNs_.empty() ? std::string_view() : pilhaNs_.back(); }
    // The text when writing it directly: `escritos_` bytes of a block of `capacidade_`.
    QByteArray texto_;
    char *base_ = nullptr;   // texto_'s bytes
    std::size_t escritos_ = 0, capacidade_ = 0;
    // Room for n more bytes; where they go.
    char *espaco(std::size_t n)
    {
        if (capacidade_ - escritos_ < n)
            cresce(n);
        return base_ + escritos_;
    }
    void cresce(std::size_t n);
    void poe(char c) { *espaco(1) = c; ++escritos_; }
    void poe(const char *p, std::size_t n)
    {
        std::memcpy(espaco(n), p, n);
        escritos_ += n;
    }
    bool vazio_ = false;   // nothing written since the last start tag
    int divergencias_ = 0;
    bool textoConfere_ = true;
    // The element names already in the document's dictionary, by the address of the caller's
    // name (checked against the text: an address may be reused for another name).
    struct NomeNoDicionario {
        const char *tag = nullptr;
        const unsigned char *nome = nullptr;
    };
    NomeNoDicionario nomes_[256];
};

// A decimal as formataDecimal writes it, into `saida` (room for 48 characters); its length.
int escreveDecimal(char *saida, const db::Decimal &v, int minCasas, int maxCasas);

QByteArray escapaXml(const QString &s);
// Text as escreveDocumento writes it (& < > escaped, CR as &#13;), appended to `out`. Canonical
// XML escapes the same characters, CR as &#xD;.
void escapaTextoEscrito(std::string &out, const char *p, qsizetype n);
// What that text writes in place of the byte; null for a byte written as it is.
constexpr const char *trocaNoTexto(char c)
{
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '\r': return "&#13;";
    default: return nullptr;
    }
}
// What an attribute's value writes in place of the byte (< > & " and the three blanks that are
// not spaces, as the written and the canonical form share them); null for a byte written as it is.
constexpr const char *trocaNoAtributo(char c)
{
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    case '\t': return "&#9;";
    default: return nullptr;
    }
}

} // namespace dfe
