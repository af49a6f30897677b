/*
 * Reads notes and events out of XML into plain structs of text. Each reader parses the bytes into
 * a libxml2 tree, searches it by element name, copies out strings and releases the tree before
 * returning, so nothing in the result points into it. Parse failures do not leave as exceptions:
 * le turns them into null, and the flag lida or lido stays false.
 */
#include "Leitor.h"

#include "dfe/Assinador.h"

#include <QRegularExpression>
#include <libxml/tree.h>

namespace nfse {

namespace {

xmlNode *filho(xmlNode *pai, const char *nome)
{
    // Passes null on, so lookups can be chained without a test at each step, as for vServ inside
    // vServPrest.
    return pai ? dfe::procuraElemento(pai->children, nome) : nullptr;
}

QString texto(xmlNode *pai, const char *nome)
{
    return dfe::conteudoElemento(filho(pai, nome)).trimmed();
}

QString atributo(xmlNode *n, const char *nome)
{
    if (!n)
        return {};
    // xmlGetProp returns a copy the caller must free, and null when the attribute is absent, which
    // ends as an empty string.
    xmlChar *v = xmlGetProp(n, BAD_CAST nome);
    const QString r = QString::fromUtf8(reinterpret_cast<const char *>(v)).trimmed();
    xmlFree(v);
    return r;
}

// An element as a document of its own, with the namespaces it inherits declared on it.
QString escreveElemento(xmlNode *n)
{
    // The copy leaves the source tree untouched; as root it belongs to copia, so xmlFreeDoc
    // releases both, after the text is taken.
    xmlDocPtr copia = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr raiz = xmlDocCopyNode(n, copia, 1);
    xmlDocSetRootElement(copia, raiz);
    const QByteArray r = dfe::escreveDocumento(copia);
    xmlFreeDoc(copia);
    return QString::fromUtf8(r);
}

xmlDocPtr le(const QByteArray &xml)
{
    try {
        return dfe::leDocumento(xml);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

TNotaNacional LerNFSe(const QByteArray &xml)
{
    TNotaNacional n;
    QByteArray bloco = xml;
    xmlDocPtr doc = le(bloco);
    if (!doc) {
        // Only the note's block of a larger text (an answer's envelope that does not read as XML).
        static const QRegularExpression re(QStringLiteral("<(?:[\\w.-]+:)?NFSe[\\s>][\\s\\S]*?</(?:[\\w.-]+:)?NFSe>"));
        // The lazy pattern stops at the first closing tag, and the space or bracket it requires
        // after the name keeps longer names from matching.
        const auto m = re.match(QString::fromUtf8(xml));
        if (!m.hasMatch())
            return n;
        doc = le(m.captured(0).toUtf8());
        if (!doc)
            return n;
    }
    xmlNode *raiz = xmlDocGetRootElement(doc);
    xmlNode *inf = dfe::procuraElemento(raiz, "infNFSe");
    const QString id = atributo(inf, "Id");
    // Both are needed, the element and an Id starting with "NFS"; the three letters are cut off to
    // leave the key.
    if (inf && id.startsWith(QLatin1String("NFS"))) {
        n.lida = true;
        n.chave = id.mid(3);
        n.nNFSe = texto(inf, "nNFSe");
        n.cVerif = texto(inf, "nDFSe");
        if (n.cVerif.isEmpty())
            n.cVerif = texto(inf, "cVerif");
        n.dhProc = texto(inf, "dhProc");
        if (xmlNode *dps = filho(inf, "DPS")) {
            n.xmlDps = escreveElemento(dps);
            xmlNode *infDps = filho(dps, "infDPS");
            n.idDps = atributo(infDps, "Id");
            n.dhEmi = texto(infDps, "dhEmi");
            n.dCompet = texto(infDps, "dCompet");
            n.serie = texto(infDps, "serie");
            n.nDPS = texto(infDps, "nDPS");
            if (xmlNode *toma = filho(infDps, "toma")) {
                n.tomador = texto(toma, "CNPJ");
                if (n.tomador.isEmpty())
                    n.tomador = texto(toma, "CPF");
            }
            n.vServ = texto(filho(infDps, "vServPrest"), "vServ");
        }
    }
    dfe::liberaDocumento(doc);
    return n;
}

TEventoNacional LerEvento(const QByteArray &xml)
{
    TEventoNacional e;
    xmlDocPtr doc = le(xml);
    if (!doc)
        return e;
    xmlNode *raiz = xmlDocGetRootElement(doc);
    xmlNode *inf = dfe::procuraElemento(raiz, "infEvento");
    xmlNode *ped = dfe::procuraElemento(raiz, "infPedReg");
    // Either one is enough: a bare request has no infEvento, so dhProc then has nothing to come
    // from.
    if (inf || ped) {
        e.lido = true;
        e.dhProc = texto(inf, "dhProc");
        e.chNFSe = texto(ped, "chNFSe");
        e.dhEvento = texto(ped, "dhEvento");
        // Walks the direct children only and stops at the first e-code element: "e101101" gives
        // codigo "101101".
        for (xmlNode *c = ped ? ped->children : nullptr; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            const QString nome = QString::fromUtf8(reinterpret_cast<const char *>(c->name));
            static const QRegularExpression codigo(QStringLiteral("^e([0-9]{6})$"));
            if (const auto m = codigo.match(nome); m.hasMatch()) {
                e.codigo = m.captured(1);
                e.xMotivo = texto(c, "xMotivo");
                if (e.xMotivo.isEmpty())
                    e.xMotivo = texto(c, "xProcAdm");
                e.chSubstituta = texto(c, "chSubstituta");
                break;
            }
        }
    }
    dfe::liberaDocumento(doc);
    return e;
}

} // namespace nfse
