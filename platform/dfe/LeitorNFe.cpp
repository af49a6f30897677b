// Reading a stored document (NFe or nfeProc) back into the model, for printing and the operations.
#include "LeitorNFe.h"

#include "Assinador.h"
#include "ClienteSefaz.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// Looks at direct children only and compares the name without its prefix. A null parent gives
// null, so lookups can be chained, as in filho(filho(inf, "total"), "ICMSTot"), without testing
// each level.
xmlNodePtr filho(xmlNodePtr pai, const char *nome)
{
    for (xmlNodePtr n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST nome))
            return n;
    return nullptr;
}

QString texto(xmlNodePtr pai, const char *nome)
{
    return dfe::conteudoElemento(filho(pai, nome));
}

// A missing or unreadable number becomes a default Decimal, so the caller cannot tell it from a
// written one; valorSe is for fields where absence matters.
db::Decimal decimal(xmlNodePtr pai, const char *nome)
{
    return db::Decimal::parse(texto(pai, nome)).value_or(db::Decimal());
}

// Keeps an absent field apart from a written zero: no text gives an empty value, "0.00" gives a
// number.
dfe::Valor valorSe(xmlNodePtr pai, const char *nome)
{
    const QString t = texto(pai, nome);
    if (t.isEmpty())
        return std::nullopt;
    return db::Decimal::parse(t);
}

// Text that is not an ISO date, an empty one included, gives an invalid QDate.
QDate data(xmlNodePtr pai, const char *nome) { return QDate::fromString(texto(pai, nome), Qt::ISODate); }

// The first element child (the group chosen by CST inside ICMS, PIS, COFINS).
xmlNodePtr primeiroGrupo(xmlNodePtr pai)
{
    for (xmlNodePtr n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

// ICMS (every group's common fields and the retained ST), IPI, PIS and COFINS of an item, for the
// readers of a supplier's note.
void lerImpostos(xmlNodePtr imp, dfe::Imposto &t)
{
    if (!imp)
        return;
    // The group's element name varies with the tax situation (ICMS00, ICMS60, ICMSSN102...), so it
    // is taken by position instead of by name. Fields the group does not have stay empty, which is
    // why CST and CSOSN can both be read without knowing the issuer's regime.
    if (xmlNodePtr g = primeiroGrupo(filho(imp, "ICMS"))) {
        dfe::ICMS &i = t.icms;
        i.orig = texto(g, "orig");
        i.CST = texto(g, "CST");
        i.CSOSN = texto(g, "CSOSN");
        i.modBC = texto(g, "modBC");
        i.modBCST = texto(g, "modBCST");
        i.vBC = valorSe(g, "vBC");
        i.pRedBC = valorSe(g, "pRedBC");
        i.pICMS = valorSe(g, "pICMS");
        i.vICMS = valorSe(g, "vICMS");
        i.pMVAST = valorSe(g, "pMVAST");
        i.vBCST = valorSe(g, "vBCST");
        i.pICMSST = valorSe(g, "pICMSST");
        i.vICMSST = valorSe(g, "vICMSST");
        i.pFCP = valorSe(g, "pFCP");
        i.vFCP = valorSe(g, "vFCP");
        i.vBCSTRet = valorSe(g, "vBCSTRet");
        i.pST = valorSe(g, "pST");
        i.vICMSSubstituto = valorSe(g, "vICMSSubstituto");
        i.vICMSSTRet = valorSe(g, "vICMSSTRet");
        i.pCredSN = valorSe(g, "pCredSN");
        i.vCredICMSSN = valorSe(g, "vCredICMSSN");
    }
    if (xmlNodePtr ipi = filho(imp, "IPI")) {
        dfe::IPI v;
        v.cEnq = texto(ipi, "cEnq");
        // IPI keeps cEnq beside its group, so the first child is not the group and it must be
        // found by name. IPINT, the untaxed form, carries just a CST, which leaves vBC, pIPI and
        // vIPI empty.
        xmlNodePtr g = filho(ipi, "IPITrib");
        if (!g)
            g = filho(ipi, "IPINT");
        v.CST = texto(g, "CST");
        v.vBC = valorSe(g, "vBC");
        v.pIPI = valorSe(g, "pIPI");
        v.vIPI = valorSe(g, "vIPI");
        t.ipi = v;
    }
    if (xmlNodePtr g = primeiroGrupo(filho(imp, "PIS"))) {
        t.pis.CST = texto(g, "CST");
        t.pis.vBC = valorSe(g, "vBC");
        // A group charged by quantity has no percentage, so aliquota stays empty while valor is
        // still read. COFINS below works the same way.
        t.pis.aliquota = valorSe(g, "pPIS");
        t.pis.valor = valorSe(g, "vPIS");
    }
    if (xmlNodePtr g = primeiroGrupo(filho(imp, "COFINS"))) {
        t.cofins.CST = texto(g, "CST");
        t.cofins.vBC = valorSe(g, "vBC");
        t.cofins.aliquota = valorSe(g, "pCOFINS");
        t.cofins.valor = valorSe(g, "vCOFINS");
    }
}

// Every element child of `pai` named `nome`.
std::vector<xmlNodePtr> filhos(xmlNodePtr pai, const char *nome)
{
    // Kept in document order. The nodes still belong to the tree and are valid only until it is
    // freed.
    std::vector<xmlNodePtr> r;
    for (xmlNodePtr n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST nome))
            r.push_back(n);
    return r;
}

dfe::Endereco endereco(xmlNodePtr en)
{
    // Filled by position, so the order here must follow the order of the fields in Endereco.
    dfe::Endereco e{texto(en, "xLgr"), texto(en, "nro"), texto(en, "xCpl"), texto(en, "xBairro"), texto(en, "cMun"),
                    texto(en, "xMun"), texto(en, "UF"), texto(en, "CEP")};
    // The country fields may be left out of a note; assigning only when the element exists keeps
    // whatever Endereco starts with instead of overwriting it with empty text.
    if (filho(en, "cPais"))
        e.cPais = texto(en, "cPais");
    if (filho(en, "xPais"))
        e.xPais = texto(en, "xPais");
    e.fone = texto(en, "fone");
    return e;
}

} // namespace

namespace dfe {

// Owns the tree it parses: the other overload reads everything from it before it is freed. Blank
// or malformed input gives nullopt.
std::optional<NFeLida> leNFe(const QByteArray &xml)
{
    if (xml.trimmed().isEmpty())
        return std::nullopt;
    // The parser is kept off the network and silent, so a bad document shows only as a null tree.
    // The given encoding takes precedence over the one declared in the XML.
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return std::nullopt;
    std::optional<NFeLida> r = leNFe(doc);
    xmlFreeDoc(doc);
    return r;
}

// The tree stays the caller's and is not freed here. A missing infNFe is the one content fault
// that stops the reading; other missing fields come out empty or at their defaults.
std::optional<NFeLida> leNFe(xmlDoc *doc)
{
    if (!doc)
        return std::nullopt;
    NFeLida r;
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    // Searched from the root, so a bare NFe and one wrapped in nfeProc are read alike.
    xmlNodePtr inf = dfe::procuraElemento(raiz, "infNFe");
    if (!inf)
        return std::nullopt;
    xmlChar *id = xmlGetProp(inf, BAD_CAST "Id");
    // The Id is "NFe" followed by the 44 digits of the key; mid(3) drops the prefix. Without an Id
    // the key is empty.
    r.chave = QString::fromLatin1(reinterpret_cast<const char *>(id)).mid(3);
    xmlFree(id);
    dfe::Documento &d = r.documento;
    xmlNodePtr ide = filho(inf, "ide");
    d.ide.cUF = texto(ide, "cUF").toInt();
    d.ide.cNF = texto(ide, "cNF");
    d.ide.natOp = texto(ide, "natOp");
    // Whatever is not exactly 55, a missing mod included, is read as NFC-e.
    d.ide.mod = texto(ide, "mod") == u"55" ? dfe::Modelo::NFe : dfe::Modelo::NFCe;
    d.ide.serie = texto(ide, "serie").toInt();
    d.ide.nNF = texto(ide, "nNF").toLongLong();
    // The text carries its offset, as in 2024-05-10T14:30:00-03:00, and the result keeps it. An
    // absent dhSaiEnt or dhCont becomes an invalid time, which HorasNaUFDoEmitente skips.
    d.ide.dhEmi = QDateTime::fromString(texto(ide, "dhEmi"), Qt::ISODate);
    d.ide.dhSaiEnt = QDateTime::fromString(texto(ide, "dhSaiEnt"), Qt::ISODate);
    d.ide.tpNF = texto(ide, "tpNF").toInt();
    d.ide.idDest = texto(ide, "idDest").toInt();
    d.ide.cMunFG = texto(ide, "cMunFG");
    d.ide.cMunFGIBS = texto(ide, "cMunFGIBS");
    if (xmlNodePtr gov = filho(ide, "gCompraGov"))
        d.ide.gCompraGov = dfe::Identificacao::CompraGov{texto(gov, "tpEnteGov").toInt(), decimal(gov, "pRedutor"),
                                                         texto(gov, "tpOperGov").toInt()};
    d.ide.tpImp = texto(ide, "tpImp").toInt();
    d.ide.finNFe = texto(ide, "finNFe").toInt();
    d.ide.indFinal = texto(ide, "indFinal").toInt();
    d.ide.indPres = texto(ide, "indPres").toInt();
    d.ide.verProc = texto(ide, "verProc");
    // NFref can also hold references to other kinds of document; those groups have no refNFe and
    // are left out.
    for (xmlNodePtr ref : filhos(ide, "NFref"))
        if (filho(ref, "refNFe"))
            d.ide.refNFe << texto(ref, "refNFe");
    d.ide.tpEmis = texto(ide, "tpEmis").toInt();
    // Production needs an explicit 1, so a note without tpAmb is not taken for a production one.
    d.ide.tpAmb = texto(ide, "tpAmb") == u"1" ? dfe::Ambiente::Producao : dfe::Ambiente::Homologacao;
    d.ide.dhCont = QDateTime::fromString(texto(ide, "dhCont"), Qt::ISODate);
    d.ide.xJust = texto(ide, "xJust");
    xmlNodePtr emitente = filho(inf, "emit");
    d.emitente.CNPJ = texto(emitente, "CNPJ");
    d.emitente.CPF = texto(emitente, "CPF");
    d.emitente.xNome = texto(emitente, "xNome");
    d.emitente.xFant = texto(emitente, "xFant");
    d.emitente.IE = texto(emitente, "IE");
    d.emitente.IM = texto(emitente, "IM");
    d.emitente.CNAE = texto(emitente, "CNAE");
    d.emitente.CRT = texto(emitente, "CRT").toInt();
    d.emitente.ender = endereco(filho(emitente, "enderEmit"));
    // A consumer receipt may have no recipient; d.dest is then left untouched instead of being set
    // to an empty one.
    if (xmlNodePtr dest = filho(inf, "dest")) {
        dfe::Destinatario ds;
        ds.CNPJ = texto(dest, "CNPJ");
        ds.CPF = texto(dest, "CPF");
        ds.idEstrangeiro = texto(dest, "idEstrangeiro");
        ds.xNome = texto(dest, "xNome");
        if (xmlNodePtr en = filho(dest, "enderDest"))
            ds.ender = endereco(en);
        ds.indIEDest = texto(dest, "indIEDest").toInt();
        ds.IE = texto(dest, "IE");
        ds.email = texto(dest, "email");
        d.dest = ds;
    }
    // Each autXML names a company or a person, and both kinds end up in the same list of numbers.
    for (xmlNodePtr aut : filhos(inf, "autXML"))
        d.autXML << (filho(aut, "CNPJ") ? texto(aut, "CNPJ") : texto(aut, "CPF"));
    // Items are stored in document order and the nItem attribute is not read, so an item's number
    // is known only from its place in det.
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
        it.prod.uTrib = texto(p, "uTrib");
        it.prod.qTrib = decimal(p, "qTrib");
        it.prod.vUnTrib = decimal(p, "vUnTrib");
        it.prod.vFrete = valorSe(p, "vFrete");
        it.prod.vSeg = valorSe(p, "vSeg");
        it.prod.vDesc = valorSe(p, "vDesc");
        it.prod.vOutro = valorSe(p, "vOutro");
        it.prod.xPed = texto(p, "xPed");
        it.prod.nItemPed = texto(p, "nItemPed");
        // This total sits directly under imposto, outside the tax groups that lerImpostos reads.
        it.imposto.vTotTrib = valorSe(filho(n, "imposto"), "vTotTrib");
        lerImpostos(filho(n, "imposto"), it.imposto);
        it.infAdProd = texto(n, "infAdProd");
        if (xmlNodePtr ref = filho(n, "DFeReferenciado"))
            it.dfeReferenciado = dfe::DFeReferenciado{texto(ref, "chaveAcesso"), texto(ref, "nItem").toInt()};
        d.det.push_back(it);
    }
    xmlNodePtr tot = filho(filho(inf, "total"), "ICMSTot");
    d.total.icms.vProd = decimal(tot, "vProd");
    d.total.icms.vDesc = decimal(tot, "vDesc");
    d.total.icms.vFrete = decimal(tot, "vFrete");
    d.total.icms.vSeg = decimal(tot, "vSeg");
    d.total.icms.vOutro = decimal(tot, "vOutro");
    d.total.icms.vNF = decimal(tot, "vNF");
    d.total.icms.vBC = decimal(tot, "vBC");
    d.total.icms.vICMS = decimal(tot, "vICMS");
    d.total.icms.vICMSDeson = decimal(tot, "vICMSDeson");
    d.total.icms.vBCST = decimal(tot, "vBCST");
    d.total.icms.vST = decimal(tot, "vST");
    d.total.icms.vIPI = decimal(tot, "vIPI");
    xmlNodePtr transp = filho(inf, "transp");
    d.modFrete = texto(transp, "modFrete").toInt();
    if (xmlNodePtr t = filho(transp, "transporta"))
        d.transporta = dfe::Transportador{texto(t, "CNPJ"), texto(t, "CPF"),  texto(t, "xNome"), texto(t, "IE"),
                                          texto(t, "xEnder"), texto(t, "xMun"), texto(t, "UF")};
    for (xmlNodePtr v : filhos(transp, "vol")) {
        dfe::Volume vol;
        // Converting missing text would give 0, so the count is set only when the element is
        // there.
        if (filho(v, "qVol"))
            vol.qVol = texto(v, "qVol").toLongLong();
        vol.esp = texto(v, "esp");
        vol.marca = texto(v, "marca");
        vol.nVol = texto(v, "nVol");
        vol.pesoL = valorSe(v, "pesoL");
        vol.pesoB = valorSe(v, "pesoB");
        d.vol.push_back(vol);
    }
    if (xmlNodePtr cobr = filho(inf, "cobr")) {
        dfe::Cobranca c;
        // A charge may list instalments without an invoice; fat is then null, its fields stay
        // empty and the dup entries are still read.
        xmlNodePtr fat = filho(cobr, "fat");
        c.nFat = texto(fat, "nFat");
        c.vOrig = valorSe(fat, "vOrig");
        c.vDesc = valorSe(fat, "vDesc");
        c.vLiq = valorSe(fat, "vLiq");
        for (xmlNodePtr dup : filhos(cobr, "dup"))
            c.dup.push_back({texto(dup, "nDup"), data(dup, "dVenc"), decimal(dup, "vDup")});
        d.cobr = c;
    }
    d.total.icms.vTotTrib = valorSe(tot, "vTotTrib");
    xmlNodePtr pag = filho(inf, "pag");
    for (xmlNodePtr n = pag ? pag->children : nullptr; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || !xmlStrEqual(n->name, BAD_CAST "detPag"))
            continue;
        dfe::Pagamento pg;
        // Zero is a real indPag (payment at sight), so an absent one must not be turned into 0.
        if (filho(n, "indPag"))
            pg.indPag = texto(n, "indPag").toInt();
        pg.tPag = texto(n, "tPag");
        pg.xPag = texto(n, "xPag");
        pg.vPag = decimal(n, "vPag");
        d.pag.push_back(pg);
    }
    // The change is given once for the whole note, beside the detPag groups and not inside them.
    d.vTroco = valorSe(pag, "vTroco");
    d.infCpl = texto(filho(inf, "infAdic"), "infCpl");
    d.infAdFisco = texto(filho(inf, "infAdic"), "infAdFisco");
    if (xmlNodePtr resp = filho(inf, "infRespTec")) {
        dfe::ResponsavelTecnico t;
        t.CNPJ = texto(resp, "CNPJ");
        t.xContato = texto(resp, "xContato");
        t.email = texto(resp, "email");
        t.fone = texto(resp, "fone");
        t.idCSRT = texto(resp, "idCSRT").toInt();
        d.infRespTec = t;   // the CSRT itself is never in the document
    }
    // infNFeSupl is a sibling of infNFe, outside the signed part, so it is searched from the root
    // and not among the children of inf.
    xmlNodePtr supl = dfe::procuraElemento(raiz, "infNFeSupl");
    d.qrCode = texto(supl, "qrCode");
    d.urlChave = texto(supl, "urlChave");
    // The protocol exists only once the authority has answered, in nfeProc; for a bare NFe these
    // three fields keep their initial values.
    if (xmlNodePtr prot = dfe::procuraElemento(raiz, "infProt")) {
        r.protocolo = texto(prot, "nProt");
        r.cStat = texto(prot, "cStat");
        r.dhRecbto = QDateTime::fromString(texto(prot, "dhRecbto"), Qt::ISODate);
    }
    // Asked for by name, so that an nfeProc yields the note itself without the protocol around it.
    r.nfe = dfe::elementoXml(raiz, "NFe");
    return r;
}

} // namespace dfe
