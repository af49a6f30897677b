// Reading a stored document (NFe or nfeProc) back into the model, for printing and the operations.
#include "DmNFe.h"

#include "dfe/Assinador.h"
#include "dfe/ClienteSefaz.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// Looks at direct children only. A null parent or no match gives null, so lookups can be chained
// over missing groups. libxml2 keeps the namespace apart from the element name, so the document's
// default namespace does not disturb the comparison.
xmlNodePtr filho(xmlNodePtr pai, const char *nome)
{
    for (xmlNodePtr n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST nome))
            return n;
    return nullptr;
}

QString texto(xmlNodePtr pai, const char *nome)
{
    xmlNodePtr n = filho(pai, nome);
    if (!n)
        return {};
    // The content comes as a copy that the caller owns: it is turned into a QString first and
    // released afterwards.
    xmlChar *t = xmlNodeGetContent(n);
    const QString r = QString::fromUtf8(reinterpret_cast<const char *>(t));
    xmlFree(t);
    return r;
}

// A missing or unreadable number becomes a default Decimal; valorSe is for the fields where
// absence has to be noticed.
db::Decimal decimal(xmlNodePtr pai, const char *nome)
{
    return db::Decimal::parse(texto(pai, nome)).value_or(db::Decimal());
}

// Keeps an absent element apart from one that holds zero: "0.00" gives a value, no element gives
// none.
dfe::Valor valorSe(xmlNodePtr pai, const char *nome)
{
    const QString t = texto(pai, nome);
    if (t.isEmpty())
        return std::nullopt;
    return db::Decimal::parse(t);
}

} // namespace

// Gives nothing when the bytes are blank, do not parse or hold no infNFe. Any other missing
// element only leaves its field empty or at its default, so a caller must check the fields it
// depends on.
std::optional<NFeLida> leNFe(const QByteArray &xml)
{
    if (xml.trimmed().isEmpty())
        return std::nullopt;
    // XML_PARSE_NONET keeps the parser off the network; the other two flags silence its messages,
    // so a failure shows only as a null document.
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return std::nullopt;
    NFeLida r;
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    // Searched from the root, because infNFe sits one level deeper when the NFe is wrapped in an
    // nfeProc.
    xmlNodePtr inf = dfe::procuraElemento(raiz, "infNFe");
    if (!inf) {
        xmlFreeDoc(doc);
        return std::nullopt;
    }
    xmlChar *id = xmlGetProp(inf, BAD_CAST "Id");
    // The Id is "NFe" followed by the 44 digits of the key, so the first three characters are
    // dropped.
    r.chave = QString::fromLatin1(reinterpret_cast<const char *>(id)).mid(3);
    xmlFree(id);
    dfe::Documento &d = r.documento;
    xmlNodePtr ide = filho(inf, "ide");
    d.ide.cUF = texto(ide, "cUF").toInt();
    d.ide.cNF = texto(ide, "cNF");
    d.ide.natOp = texto(ide, "natOp");
    // Only "55" gives NFe; any other text, even an empty one, is read as NFC-e.
    d.ide.mod = texto(ide, "mod") == u"55" ? dfe::Modelo::NFe : dfe::Modelo::NFCe;
    d.ide.serie = texto(ide, "serie").toInt();
    d.ide.nNF = texto(ide, "nNF").toLongLong();
    d.ide.dhEmi = QDateTime::fromString(texto(ide, "dhEmi"), Qt::ISODate);
    d.ide.tpEmis = texto(ide, "tpEmis").toInt();
    // Only "1" counts as production, so a document without tpAmb is read as a test one.
    d.ide.tpAmb = texto(ide, "tpAmb") == u"1" ? dfe::Ambiente::Producao : dfe::Ambiente::Homologacao;
    d.ide.dhCont = QDateTime::fromString(texto(ide, "dhCont"), Qt::ISODate);
    d.ide.xJust = texto(ide, "xJust");
    xmlNodePtr emitente = filho(inf, "emit");
    d.emitente.CNPJ = texto(emitente, "CNPJ");
    d.emitente.CPF = texto(emitente, "CPF");
    d.emitente.xNome = texto(emitente, "xNome");
    d.emitente.xFant = texto(emitente, "xFant");
    d.emitente.IE = texto(emitente, "IE");
    xmlNodePtr en = filho(emitente, "enderEmit");
    d.emitente.ender = {texto(en, "xLgr"), texto(en, "nro"), texto(en, "xCpl"), texto(en, "xBairro"), texto(en, "cMun"),
                        texto(en, "xMun"), texto(en, "UF"), texto(en, "CEP")};
    // Without a dest group the optional stays unset, which tells an unidentified consumer from one
    // with empty fields.
    if (xmlNodePtr dest = filho(inf, "dest")) {
        dfe::Destinatario ds;
        ds.CNPJ = texto(dest, "CNPJ");
        ds.CPF = texto(dest, "CPF");
        ds.xNome = texto(dest, "xNome");
        d.dest = ds;
    }
    // det repeats, so the siblings are walked instead of using filho, which would stop at the
    // first; the items keep the document's order.
    for (xmlNodePtr n = inf->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || !xmlStrEqual(n->name, BAD_CAST "det"))
            continue;
        dfe::Item it;
        xmlNodePtr p = filho(n, "prod");
        it.prod.cProd = texto(p, "cProd");
        it.prod.cEAN = texto(p, "cEAN");
        it.prod.xProd = texto(p, "xProd");
        it.prod.NCM = texto(p, "NCM");
        it.prod.CFOP = texto(p, "CFOP");
        it.prod.uCom = texto(p, "uCom");
        it.prod.qCom = decimal(p, "qCom");
        it.prod.vUnCom = decimal(p, "vUnCom");
        it.prod.vProd = decimal(p, "vProd");
        it.prod.vDesc = valorSe(p, "vDesc");
        it.prod.vOutro = valorSe(p, "vOutro");
        it.imposto.vTotTrib = valorSe(filho(n, "imposto"), "vTotTrib");
        d.det.push_back(it);
    }
    xmlNodePtr tot = filho(filho(inf, "total"), "ICMSTot");
    d.total.icms.vProd = decimal(tot, "vProd");
    d.total.icms.vDesc = decimal(tot, "vDesc");
    d.total.icms.vFrete = decimal(tot, "vFrete");
    d.total.icms.vSeg = decimal(tot, "vSeg");
    d.total.icms.vOutro = decimal(tot, "vOutro");
    d.total.icms.vNF = decimal(tot, "vNF");
    d.total.icms.vTotTrib = valorSe(tot, "vTotTrib");
    xmlNodePtr pag = filho(inf, "pag");
    for (xmlNodePtr n = pag ? pag->children : nullptr; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || !xmlStrEqual(n->name, BAD_CAST "detPag"))
            continue;
        dfe::Pagamento pg;
        pg.tPag = texto(n, "tPag");
        pg.xPag = texto(n, "xPag");
        pg.vPag = decimal(n, "vPag");
        d.pag.push_back(pg);
    }
    d.vTroco = valorSe(pag, "vTroco");
    d.infCpl = texto(filho(inf, "infAdic"), "infCpl");
    xmlNodePtr supl = dfe::procuraElemento(raiz, "infNFeSupl");
    d.qrCode = texto(supl, "qrCode");
    d.urlChave = texto(supl, "urlChave");
    // A bare NFe has no infProt: protocol, status and receipt time then stay as NFeLida starts
    // them.
    if (xmlNodePtr prot = dfe::procuraElemento(raiz, "infProt")) {
        r.protocolo = texto(prot, "nProt");
        r.cStat = texto(prot, "cStat");
        r.dhRecbto = QDateTime::fromString(texto(prot, "dhRecbto"), Qt::ISODate);
    }
    // The values above were copied out of the tree; from here on none of the node pointers may be
    // used.
    xmlFreeDoc(doc);
    r.nfe = dfe::elementoXml(xml, "NFe");
    return r;
}
