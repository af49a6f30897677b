/*
 * Turns a filled CTe into the unsigned XML of the layout, signs it and checks it against the
 * schemas. serializaCTe works out the key first, because the Id, cDV and the CSRT hash come from
 * it, then writes the groups in layout order through one EscritorXml and leaves the closing tags
 * to fechaDocumentoCTe. A document without cCT goes through preparaChaveCTe beforehand, since the
 * writer takes a const document and draws nothing. The address, text-cutting, closing and
 * modal-check helpers at the end also serve the CT-e OS. The schema folder is the only shared
 * state, and a mutex guards it.
 */
#include "CTe.h"

#include "Assinador.h"
#include "Chave.h"
#include "CTeComum.h"
#include "FusoHorario.h"
#include "Hash.h"
#include "Serializador.h"
#include "ValidadorSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <libxml/tree.h>
#include <stdexcept>

namespace dfe {

namespace {

// The country name is fixed here; enderecoCTe takes it as a parameter so that another caller can
// give its own.
void endereco(EscritorXml &w, const char *tag, const EnderecoCTe &e, bool emitente)
{
    enderecoCTe(w, tag, e, emitente, e.comPais, QStringLiteral("Brasil"));
}

void documento(EscritorXml &w, const QString &doc)
{
    // Only the length decides: 11 characters go out as CPF and anything else, an empty text
    // included, as CNPJ. The document is expected without punctuation.
    w.texto(doc.size() == 11 ? "CPF" : "CNPJ", doc);
}

// The CST picks the group, and a CST without one throws instead of producing an ICMS element the
// schema would refuse. An empty CST returns without writing; serializaCTe refuses that case before
// calling.
void icms(EscritorXml &w, const ICMSCTe &i)
{
    const QString &cst = i.CST;
    if (cst.isEmpty())
        return;
    // Base, rate and value keep this order in the three groups that carry them (00, 20 and 90).
    auto comuns = [&] {
        w.dois("vBC", i.vBC);
        w.dois("pICMS", i.pICMS);
        w.dois("vICMS", i.vICMS);
    };
    if (cst == u"00") {
        w.abre("ICMS00");
        w.texto("CST", cst);
        comuns();
        w.fecha("ICMS00");
    } else if (cst == u"20") {
        // A reduced base needs its percentage, so an absent, zero or negative pRedBC stops the
        // document here.
        if (!i.pRedBC || *i.pRedBC <= db::Decimal())
            throw std::invalid_argument("ICMS20 sem pRedBC");
        w.abre("ICMS20");
        w.texto("CST", cst);
        w.dois("pRedBC", *i.pRedBC);
        comuns();
        w.fecha("ICMS20");
    } else if (cst == u"40" || cst == u"41" || cst == u"51") {
        // These three CSTs share the group ICMS45, which carries the CST alone; amounts set in the
        // model are not written.
        w.abre("ICMS45");
        w.texto("CST", cst);
        w.fecha("ICMS45");
    } else if (cst == u"60") {
        w.abre("ICMS60");
        w.texto("CST", cst);
        // The retained amounts go out as zero whatever the model's vBC, pICMS and vICMS hold.
        w.dois("vBCSTRet", db::Decimal());
        w.dois("vICMSSTRet", db::Decimal());
        w.dois("pICMSSTRet", db::Decimal());
        w.fecha("ICMS60");
    } else if (cst == u"90") {
        w.abre("ICMS90");
        w.texto("CST", cst);
        // Here the reduction is optional: absent or zero leaves the element out, whereas vCred
        // below is written whenever it is set, even at zero.
        if (i.pRedBC && *i.pRedBC > db::Decimal())
            w.dois("pRedBC", *i.pRedBC);
        comuns();
        if (i.vCred)
            w.dois("vCred", *i.vCred);
        w.fecha("ICMS90");
    } else {
        throw std::invalid_argument("CST de ICMS sem grupo no CT-e");
    }
}

// Keeps 2 and 9 and turns every other value into 1, so an unset 0 goes out as 1.
QString indIE(int v) { return QString::number(v == 2 || v == 9 ? v : 1); }

} // namespace

QString chaveDoCTe(const CTe &c) { return chaveDocumentoCTe(c, kModeloCTe); }

// Changes the document: the drawn cCT stays in it, so a later serializaCTe builds the same key as
// long as the other key fields do not change. A cCT already present is kept.
QString preparaChaveCTe(CTe &c)
{
    if (c.cCT.isEmpty())
        c.cCT = sorteiaCNF(c.nCT);
    return chaveDoCTe(c);
}

QString qrCodeCTe(const QString &chave, Ambiente amb)
{
    return QStringLiteral("https://dfe-portal.svrs.rs.gov.br/cte/qrCode?chCTe=%1&tpAmb=%2").arg(chave).arg(int(amb));
}

QByteArray serializaCTe(const CTe &c)
{
    // The key is built again from the fields, not received, so the Id always agrees with the cUF,
    // serie, nCT and cCT written below.
    const QString chave = chaveDoCTe(c);
    EscritorXml w;
    w.abre("CTe", {{"xmlns", QString::fromLatin1(kNamespaceCTe)}});
    w.abre("infCte", {{"versao", QStringLiteral("4.00")}, {"Id", QStringLiteral("CTe") + chave}});

    w.abre("ide");
    w.texto("cUF", QString::number(c.cUF));
    w.texto("cCT", c.cCT);
    w.texto("CFOP", c.CFOP.trimmed());
    w.texto("natOp", cortaCTe(c.natOp, 60));
    w.texto("mod", QString::number(kModeloCTe));
    w.texto("serie", QString::number(c.serie));
    w.texto("nCT", QString::number(c.nCT));
    w.texto("dhEmi", formataDataHora(HoraNoCodigoUF(c.dhEmi, c.cUF)));
    w.texto("tpImp", QString::number(c.tpImp));
    w.texto("tpEmis", QString::number(c.tpEmis));
    // The check digit is the key's last character, taken from there so that the two cannot differ.
    w.texto("cDV", chave.right(1));
    w.texto("tpAmb", QString::number(int(c.tpAmb)));
    w.texto("tpCTe", QString::number(c.tpCTe));
    w.texto("procEmi", QString::number(c.procEmi));
    w.texto("verProc", cortaCTe(c.verProc, 20));
    w.texto("cMunEnv", c.cMunEnv);
    w.texto("xMunEnv", cortaCTe(c.xMunEnv, 60));
    w.texto("UFEnv", c.UFEnv);
    w.texto("modal", c.modal);
    w.texto("tpServ", QString::number(c.tpServ));
    w.texto("cMunIni", c.cMunIni);
    w.texto("xMunIni", cortaCTe(c.xMunIni, 60));
    w.texto("UFIni", c.UFIni);
    w.texto("cMunFim", c.cMunFim);
    w.texto("xMunFim", cortaCTe(c.xMunFim, 60));
    w.texto("UFFim", c.UFFim);
    w.texto("retira", QString::number(c.retira));
    w.texto("indIEToma", indIE(c.indIEToma));
    w.abre("toma3");
    w.texto("toma", QString::number(c.toma));
    w.fecha("toma3");
    w.fecha("ide");

    const QString fisco = c.obsFisco.trimmed();
    // Texts made only of blanks count as empty. The compl group opens only when at least one of
    // its parts has content, so it never goes out empty.
    const bool temFluxo = !c.fluxoOrig.trimmed().isEmpty() || !c.fluxoDest.trimmed().isEmpty();
    if (!fisco.isEmpty() || !c.xObs.trimmed().isEmpty() || temFluxo) {
        w.abre("compl");
        if (temFluxo) {
            w.abre("fluxo");
            w.textoSe("xOrig", cortaCTe(c.fluxoOrig, 15));
            w.textoSe("xDest", cortaCTe(c.fluxoDest, 15));
            w.fecha("fluxo");
        }
        w.textoSe("xObs", cortaCTe(c.xObs, 2000));
        if (!fisco.isEmpty()) {
            w.abre("ObsFisco", {{"xCampo", QStringLiteral("Fisco")}});
            w.texto("xTexto", cortaCTe(fisco, 60));
            w.fecha("ObsFisco");
        }
        w.fecha("compl");
    }

    w.abre("emit");
    w.texto("CNPJ", c.emitCNPJ);
    w.textoSe("IE", c.emitIE);
    w.texto("xNome", cortaCTe(c.emitNome, 60));
    w.textoSe("xFant", cortaCTe(c.emitFant, 60));
    endereco(w, "enderEmit", c.enderEmit, true);
    // CRT starts at 0 in the model, so a document whose CRT was never filled in stops here.
    if (c.CRT < 1 || c.CRT > 4)
        throw std::invalid_argument("CRT do emitente fora de 1 a 4");
    w.texto("CRT", QString::number(c.CRT));
    w.fecha("emit");

    // Sender and recipient are optional, and an absent one writes no element at all. Only the
    // sender's group carries xFant.
    if (c.rem) {
        const ParteCTe &r = *c.rem;
        w.abre("rem");
        documento(w, r.CNPJCPF);
        w.textoSe("IE", r.IE);
        w.texto("xNome", cortaCTe(r.xNome, 60));
        w.textoSe("xFant", cortaCTe(r.xFant, 60));
        w.textoSe("fone", r.fone);
        endereco(w, "enderReme", r.ender, false);
        w.textoSe("email", cortaCTe(r.email, 60));
        w.fecha("rem");
    }
    if (c.dest) {
        const ParteCTe &d = *c.dest;
        w.abre("dest");
        documento(w, d.CNPJCPF);
        w.textoSe("IE", d.IE);
        w.texto("xNome", cortaCTe(d.xNome, 60));
        w.textoSe("fone", d.fone);
        endereco(w, "enderDest", d.ender, false);
        w.textoSe("email", cortaCTe(d.email, 60));
        w.fecha("dest");
    }

    w.abre("vPrest");
    w.dois("vTPrest", c.vTPrest);
    w.dois("vRec", c.vRec);
    for (const ComponenteCTe &k : c.comp) {
        w.abre("Comp");
        // Component names hold 15 characters: "Frete peso adicional" goes out as "Frete peso
        // adic".
        w.texto("xNome", cortaCTe(k.xNome, 15));
        w.dois("vComp", k.vComp);
        w.fecha("Comp");
    }
    w.fecha("vPrest");

    w.abre("imp");
    w.abre("ICMS");
    // Without this test icms() would return silently and leave an empty ICMS element.
    if (c.icms.CST.isEmpty())
        throw std::invalid_argument("CT-e sem grupo de ICMS");
    icms(w, c.icms);
    w.fecha("ICMS");
    w.doisSe("vTotTrib", c.vTotTrib);
    w.fecha("imp");

    // A complementary document carries only the key it complements. Any other tpCTe, not just 0,
    // takes the branch with the cargo, the documents and the road modal.
    if (c.tpCTe == 1) {
        w.abre("infCteComp");
        w.texto("chCTe", c.chCTeComplementado.trimmed());
        w.fecha("infCteComp");
    } else {
        w.abre("infCTeNorm");
        w.abre("infCarga");
        w.doisSe("vCarga", c.vCarga);
        w.texto("proPred", cortaCTe(c.proPred, 60));
        for (const QuantidadeCarga &q : c.infQ) {
            w.abre("infQ");
            w.texto("cUnid", q.cUnid);
            w.texto("tpMed", cortaCTe(q.tpMed, 20));
            w.decimal("qCarga", q.qCarga, 4, 4);
            w.fecha("infQ");
        }
        w.fecha("infCarga");
        if (!c.chavesNFe.empty() || !c.outros.empty()) {
            w.abre("infDoc");
            // The two kinds of document are exclusive: when there are other documents, the NF-e
            // keys are not written. With both lists empty, infDoc is left out.
            if (!c.outros.empty()) {
                for (const OutroDocumento &o : c.outros) {
                    w.abre("infOutros");
                    w.texto("tpDoc", o.tpDoc);
                    w.textoSe("descOutros", cortaCTe(o.descOutros, 100));
                    w.textoSe("nDoc", cortaCTe(o.nDoc, 20));
                    if (o.vDocFisc && *o.vDocFisc > db::Decimal())
                        w.dois("vDocFisc", *o.vDocFisc);
                    w.fecha("infOutros");
                }
            } else {
                for (const QString &k : c.chavesNFe) {
                    w.abre("infNFe");
                    w.texto("chave", k.trimmed());
                    w.fecha("infNFe");
                }
            }
            w.fecha("infDoc");
        }
        w.abre("infModal", {{"versaoModal", QStringLiteral("4.00")}});
        w.abre("rodo");
        w.texto("RNTRC", c.RNTRC);
        w.fecha("rodo");
        w.fecha("infModal");
        w.fecha("infCTeNorm");
    }

    // infCte and CTe are still open at this point and are closed by this call, so nothing may be
    // written after it.
    fechaDocumentoCTe(w, c.infRespTec, chave, c.qrCodCTe, "CTe");
    return w.xml();
}

// ---------------------------------------------------------------- schemas

namespace {
QMutex g_mutexPasta;
// Empty means the default folder. Read and written only under g_mutexPasta.
QString g_pastaCTe;
} // namespace

QString pastaSchemasCTePadrao()
{
    // applicationDirPath needs an application object; without one the current directory takes its
    // place.
    const QString programas = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(programas).filePath(QStringLiteral("Schemas/CTe"));
}

void defineDiretorioSchemasCTe(const QString &pasta)
{
    QMutexLocker l(&g_mutexPasta);
    // A blank folder, or one without the main schema, clears the setting and brings back the
    // default; the folder named before is not kept.
    g_pastaCTe = !pasta.trimmed().isEmpty() && QFileInfo::exists(QDir(pasta).filePath(QStringLiteral("cte_v4.00.xsd"))) ? pasta : QString();
}

QString diretorioSchemasCTe()
{
    // The text is returned by value, so the caller's copy stays valid if another thread changes
    // the folder afterwards.
    QMutexLocker l(&g_mutexPasta);
    return g_pastaCTe.isEmpty() ? pastaSchemasCTePadrao() : g_pastaCTe;
}

QStringList validaCTe(const QByteArray &xml)
{
    const QDir pasta(diretorioSchemasCTe());
    // The empty last argument makes a missing rodo no fault, as a complementary document has no
    // infModal.
    return validaCTeComModal(xml, pasta.absoluteFilePath(QStringLiteral("cte_v4.00.xsd")), "rodo",
                             pasta.absoluteFilePath(QStringLiteral("cteModalRodoviario_v4.00.xsd")), QString());
}

// infCte is the element that carries the Id, which the signature refers to.
QByteArray assinaCTe(const Assinador &a, const QByteArray &xml) { return a.assina(xml, "infCte"); }

// ---------------------------------------------------------------- shared with the CT-e OS

QString cortaCTe(const QString &s, int max) { return s.trimmed().left(max); }

// For the emitter comPais and xPais have no effect: that address takes the phone in their place.
// Optional parts (xCpl, CEP, fone) are left out when empty.
void enderecoCTe(EscritorXml &w, const char *tag, const EnderecoCTe &e, bool emitente, bool comPais, const QString &xPais)
{
    w.abre(tag);
    w.texto("xLgr", cortaCTe(e.xLgr, 255));
    w.texto("nro", cortaCTe(e.nro, 60));
    w.textoSe("xCpl", cortaCTe(e.xCpl, 60));
    w.texto("xBairro", cortaCTe(e.xBairro, 60));
    w.texto("cMun", e.cMun);
    w.texto("xMun", cortaCTe(e.xMun, 60));
    w.textoSe("CEP", e.CEP);
    w.texto("UF", e.UF);
    if (emitente) {
        w.textoSe("fone", e.fone);
    } else if (comPais) {
        w.texto("cPais", QStringLiteral("1058"));
        w.texto("xPais", xPais);
    }
    w.fecha(tag);
}

void fechaDocumentoCTe(EscritorXml &w, const std::optional<ResponsavelTecnico> &respTec, const QString &chave,
                       const QString &qrCodCTe, const char *raiz)
{
    if (respTec) {
        const ResponsavelTecnico &r = *respTec;
        w.abre("infRespTec");
        w.texto("CNPJ", r.CNPJ);
        w.texto("xContato", cortaCTe(r.xContato, 60));
        w.texto("email", cortaCTe(r.email, 60));
        w.texto("fone", r.fone);
        // The id and the hash go together or not at all. The id is padded to three digits, so 7
        // becomes "007".
        if (r.idCSRT > 0 && !r.CSRT.isEmpty()) {
            w.texto("idCSRT", QStringLiteral("%1").arg(r.idCSRT, 3, 10, QChar(u'0')));
            // The hash covers the key, so `chave` must be the same one used in the document's Id.
            w.texto("hashCSRT", hashCSRT(r.CSRT, chave));
        }
        w.fecha("infRespTec");
    }
    // infRespTec above lies inside infCte and is covered by its signature; infCTeSupl below lies
    // outside and is not.
    w.fecha("infCte");
    if (!qrCodCTe.isEmpty()) {
        w.abre("infCTeSupl");
        w.texto("qrCodCTe", qrCodCTe);
        w.fecha("infCTeSupl");
    }
    w.fecha(raiz);
}

QStringList validaCTeComModal(const QByteArray &xml, const QString &schema, const char *modal, const QString &schemaModal,
                              const QString &semModal)
{
    QStringList r;
    for (const FalhaSchema &f : validaXml(xml, schema))
        r << f.texto();
    // Faults in the main schema end the check, so the modal group is looked at only in a document
    // that already passes.
    if (!r.isEmpty())
        return r;
    // The modal group is an xs:any of the main schema: checked against its own.
    xmlDoc *doc = leDocumento(xml);
    xmlNode *grupo = procuraElemento(xmlDocGetRootElement(doc), modal);
    if (grupo) {
        // The group is copied into a document of its own because a schema is checked from the root
        // element. The copy is deep, and libxml2 declares the inherited namespace again on it.
        xmlDoc *so = xmlNewDoc(BAD_CAST "1.0");
        xmlDocSetRootElement(so, xmlDocCopyNode(grupo, so, 1));
        const QByteArray t = escreveDocumento(so);
        // Frees the copied nodes too, which belong to `so`; the text in `t` is independent of
        // them.
        liberaDocumento(so);
        for (const FalhaSchema &f : validaXml(t, schemaModal))
            r << f.texto();
    } else if (!semModal.isEmpty()) {
        r << semModal;
    }
    liberaDocumento(doc);
    return r;
}

} // namespace dfe
