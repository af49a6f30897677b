#pragma once
// Writes a document, event or voiding request as the layout's XML (UTF-8, no blanks between tags).

#include "Documento.h"

#include <QByteArray>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;
typedef struct _xmlNs xmlNs;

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

// Exact decimals in the layout's forms: fixed decimals, or between min and max decimals.
QString formataDecimal(const db::Decimal &v, int minCasas, int maxCasas);
QString formataDataHora(const QDateTime &dt);   // 2026-12-17T10:20:30-03:00

// Small text writer shared by the serializers: escapes text and attributes.
// Given a document, it builds that document's nodes instead of text ("xmlns" becomes the
// namespace of the element and of everything inside it).
class EscritorXml {
public:
    EscritorXml() = default;
    explicit EscritorXml(xmlDoc *arvore) : arvore_(arvore) {}
    void abre(const char *tag)
    {
        if (arvore_)
            return abreNo(tag, {});
        buf_ += '<'; buf_ += tag; buf_ += '>';
    }
    void abre(const char *tag, std::initializer_list<std::pair<const char *, QString>> atributos);
    void fecha(const char *tag)
    {
        if (arvore_)
            return fechaNo();
        buf_ += "</"; buf_ += tag; buf_ += '>';
    }
    void texto(const char *tag, const QString &valor);
    void textoSe(const char *tag, const QString &valor) { if (!valor.isEmpty()) texto(tag, valor); }
    // Numbers are written from their digits, without a text in between.
    void decimal(const char *tag, const db::Decimal &v, int minCasas, int maxCasas);
    void inteiro(const char *tag, qint64 v);
    void decimalSe(const char *tag, const Valor &v, int minCasas, int maxCasas)
    { if (v) decimal(tag, *v, minCasas, maxCasas); }
    void dois(const char *tag, const db::Decimal &v) { decimal(tag, v, 2, 2); }
    void doisSe(const char *tag, const Valor &v) { decimalSe(tag, v, 2, 2); }
    void bruto(const QByteArray &xml) { buf_ += xml; }
    const QByteArray &xml() const { return buf_; }

private:
    void abreNo(const char *tag, std::initializer_list<std::pair<const char *, QString>> atributos);
    void fechaNo();
    // An element of the tree and its text (plain ASCII of n bytes, nothing to escape).
    xmlNode *novoNo(const char *tag);
    void textoAscii(const char *tag, const char *valor, int n);
    // Tree only: the element with its text (n bytes of UTF-8, unescaped as the tree keeps it) under the current one.
    void noComTexto(const char *tag, const char *valor, int n);
    QByteArray buf_;
    xmlDoc *arvore_ = nullptr;
    xmlNode *atual_ = nullptr;
    xmlNs *ns_ = nullptr;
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

} // namespace dfe
