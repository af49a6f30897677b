/*
 * Carries a CT-e OS from plain values to the stored, authorised document. preparaChaveCTeOS comes
 * first because it fixes cCT, a part of the key; serializaCTeOS then recomputes the same key and
 * writes it into the Id. The resulting XML goes through validaCTeOS and assinaCTeOS, and its
 * signed bytes go to autorizaCTeOS, which shares the road CT-e's exchange but wraps the result
 * with montaCteOSProc. consultaCTeOS can rebuild that wrapper later from the same signed bytes.
 * Nothing is kept between calls, so the caller holds both the CTeOS and the signed XML.
 */
#include "CTeOS.h"

#include "Assinador.h"
#include "Chave.h"
#include "ClienteSefaz.h"
#include "CTeComum.h"
#include "Distribuicao.h"
#include "FusoHorario.h"
#include "Hash.h"
#include "QrCode.h"
#include "Serializador.h"
#include "ValidadorSchema.h"

#include <QDir>
#include <libxml/tree.h>
#include <stdexcept>

namespace dfe {

namespace {

bool soDigitosOS(const QString &s, int tamanho)
{
    // The length is checked first, so an empty field fails for the lengths 12 and 25 used below.
    if (s.size() != tamanho)
        return false;
    for (const QChar ch : s)
        if (!ch.isDigit())
            return false;
    return true;
}

void enderecoOS(EscritorXml &w, const char *tag, const EnderecoCTe &e, bool emitente)
{
    // Both addresses get the country name BRASIL; only the tag and the emitter flag differ between
    // emit and toma.
    enderecoCTe(w, tag, e, emitente, true, QStringLiteral("BRASIL"));
}

// Lets 2 and 9 through and turns every other value into 1, so an unset 0 is written as 1 instead
// of being refused.
QString indIEOS(int v) { return QString::number(v == 2 || v == 9 ? v : 1); }

} // namespace

QString chaveDoCTeOS(const CTeOS &c) { return chaveDocumentoCTe(c, kModeloCTeOS); }

QString preparaChaveCTeOS(CTeOS &c)
{
    // A cCT already present is kept, so calling this again on an unchanged document returns the
    // same key. A fresh draw would change the key and break the link with XML already written.
    if (c.cCT.isEmpty())
        c.cCT = sorteiaCNF(c.nCT);
    return chaveDoCTeOS(c);
}

// Elements are written in the order the schema demands, so a new one must go in at its exact
// place. The values that cause a throw are checked before the writer exists; several others are
// cut, replaced or left out silently.
QByteArray serializaCTeOS(const CTeOS &c)
{
    const QString chave = chaveDoCTeOS(c);
    if (c.tpServ < 6 || c.tpServ > 8)
        throw std::invalid_argument("tpServ do CT-e OS fora de 6 a 8");
    if (c.CRT < 1 || c.CRT > 4)
        throw std::invalid_argument("CRT do emitente fora de 1 a 4");
    // One valid registration is enough. If both are valid, TAF is the one written further down; a
    // TAF of 11 digits beside a registration of 25 still passes, and the registration is used.
    const bool taf = soDigitosOS(c.TAF, 12), registro = soDigitosOS(c.NroRegEstadual, 25);
    if (!taf && !registro)
        throw std::invalid_argument("rodoOS sem TAF de 12 dígitos nem registro estadual de 25");
    EscritorXml w;
    w.abre("CTeOS", {{"xmlns", QString::fromLatin1(kNamespaceCTe)}, {"versao", QStringLiteral("4.00")}});
    w.abre("infCte", {{"versao", QStringLiteral("4.00")}, {"Id", QStringLiteral("CTe") + chave}});

    w.abre("ide");
    w.texto("cUF", QString::number(c.cUF));
    w.texto("cCT", c.cCT);
    w.texto("CFOP", c.CFOP.trimmed());
    w.texto("natOp", cortaCTe(c.natOp, 60));
    w.texto("mod", QString::number(kModeloCTeOS));
    w.texto("serie", QString::number(c.serie));
    w.texto("nCT", QString::number(c.nCT));
    w.texto("dhEmi", formataDataHora(HoraNoCodigoUF(c.dhEmi, c.cUF)));
    w.texto("tpImp", QString::number(c.tpImp));
    w.texto("tpEmis", QString::number(c.tpEmis));
    // The check digit is the last character of the key that is also in the Id, so the two cannot
    // disagree.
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
    w.texto("indIEToma", indIEOS(c.indIEToma));
    w.textoSe("cMunIni", c.cMunIni);
    w.textoSe("xMunIni", cortaCTe(c.xMunIni, 60));
    w.textoSe("UFIni", c.UFIni);
    w.textoSe("cMunFim", c.cMunFim);
    w.textoSe("xMunFim", cortaCTe(c.xMunFim, 60));
    w.textoSe("UFFim", c.UFFim);
    w.fecha("ide");

    w.abre("emit");
    w.texto("CNPJ", c.emitCNPJ);
    w.texto("IE", c.emitIE);
    w.texto("xNome", cortaCTe(c.emitNome, 60));
    w.textoSe("xFant", cortaCTe(c.emitFant, 60));
    enderecoOS(w, "enderEmit", c.enderEmit, true);
    w.texto("CRT", QString::number(c.CRT));
    w.fecha("emit");

    // Without a taker the whole group is left out, not written empty.
    if (c.toma) {
        const ParteCTe &t = *c.toma;
        w.abre("toma");
        // Eleven characters mean a CPF; any other length, even zero, goes out as CNPJ.
        w.texto(t.CNPJCPF.size() == 11 ? "CPF" : "CNPJ", t.CNPJCPF);
        w.textoSe("IE", t.IE);
        w.texto("xNome", cortaCTe(t.xNome, 60));
        w.textoSe("xFant", cortaCTe(t.xFant, 60));
        w.textoSe("fone", t.fone);
        enderecoOS(w, "enderToma", t.ender, false);
        w.textoSe("email", cortaCTe(t.email, 60));
        w.fecha("toma");
    }

    w.abre("vPrest");
    w.dois("vTPrest", c.vTPrest);
    w.dois("vRec", c.vRec);
    w.fecha("vPrest");

    // Both ICMS groups are filled with this zero; icmsOutraUF changes the group's name and fields
    // but never brings in an amount.
    const db::Decimal zero;
    w.abre("imp");
    w.abre("ICMS");
    if (c.icmsOutraUF) {
        w.abre("ICMSOutraUF");
        w.texto("CST", QStringLiteral("90"));
        w.dois("vBCOutraUF", zero);
        w.dois("pICMSOutraUF", zero);
        w.dois("vICMSOutraUF", zero);
        w.fecha("ICMSOutraUF");
    } else {
        w.abre("ICMS90");
        w.texto("CST", QStringLiteral("90"));
        w.dois("vBC", zero);
        w.dois("pICMS", zero);
        w.dois("vICMS", zero);
        w.dois("vCred", zero);
        w.fecha("ICMS90");
    }
    w.fecha("ICMS");
    w.doisSe("vTotTrib", c.vTotTrib);
    w.textoSe("infAdFisco", cortaCTe(c.infAdFisco, 2000));
    // Written in every document, even when the five federal taxes are all zero.
    w.abre("infTribFed");
    w.dois("vPIS", c.vPIS);
    w.dois("vCOFINS", c.vCOFINS);
    w.dois("vIR", c.vIR);
    w.dois("vINSS", c.vINSS);
    w.dois("vCSLL", c.vCSLL);
    w.fecha("infTribFed");
    w.fecha("imp");

    w.abre("infCTeNorm");
    w.abre("infServico");
    w.texto("xDescServ", cortaCTe(c.xDescServ, 30));
    // qCarga is optional and is dereferenced only inside this test.
    if (c.qCarga) {
        w.abre("infQ");
        w.decimal("qCarga", *c.qCarga, 4, 4);
        w.fecha("infQ");
    }
    w.fecha("infServico");
    if (c.comSeguro) {
        w.abre("seg");
        w.texto("respSeg", QString::number(c.respSeg));
        w.textoSe("xSeg", cortaCTe(c.xSeg, 30));
        w.textoSe("nApol", cortaCTe(c.nApol, 20));
        w.fecha("seg");
    }
    w.abre("infModal", {{"versaoModal", QStringLiteral("4.00")}});
    w.abre("rodoOS");
    if (taf)
        w.texto("TAF", c.TAF);
    else
        w.texto("NroRegEstadual", c.NroRegEstadual);
    // The plate decides the whole group: with a blank one, RENAVAM and UFVeic are dropped too,
    // even if filled in.
    if (!c.placa.trimmed().isEmpty()) {
        w.abre("veic");
        w.texto("placa", c.placa.trimmed().toUpper());
        const QString renavam = c.RENAVAM.trimmed();
        // A length outside 9 to 11 leaves the element out without an error, so a RENAVAM of 8
        // characters simply does not appear.
        if (renavam.size() >= 9 && renavam.size() <= 11)
            w.texto("RENAVAM", renavam);
        w.textoSe("UF", c.UFVeic.trimmed().toUpper());
        w.fecha("veic");
    }
    w.abre("infFretamento");
    // Only 2 is kept; 0 or 3 becomes 1.
    w.texto("tpFretamento", QString::number(c.tpFretamento == 2 ? 2 : 1));
    // A default QDateTime is invalid, so an unset trip date leaves no element.
    if (c.dhViagem.isValid())
        w.texto("dhViagem", formataDataHora(HoraNoCodigoUF(c.dhViagem, c.cUF)));
    w.fecha("infFretamento");
    w.fecha("rodoOS");
    w.fecha("infModal");
    w.fecha("infCTeNorm");

    // infCte and the root are still open here; the root's name is passed along so that the shared
    // ending can close them after adding its own groups.
    fechaDocumentoCTe(w, c.infRespTec, chave, c.qrCodCTe, "CTeOS");
    return w.xml();
}

QStringList validaCTeOS(const QByteArray &xml)
{
    const QDir pasta(diretorioSchemasCTe());
    // The main schema and the modal's schema are taken from the same folder; the last argument is
    // the fault reported when the rodoOS group is absent.
    return validaCTeComModal(xml, pasta.absoluteFilePath(QStringLiteral("cteOS_v4.00.xsd")), "rodoOS",
                             pasta.absoluteFilePath(QStringLiteral("cteModalRodoviarioOS_v4.00.xsd")),
                             QStringLiteral("CT-e OS sem o grupo rodoOS"));
}

// The signature covers infCte, so every value must be final by now: changing a byte of its content
// afterwards invalidates it.
QByteArray assinaCTeOS(const Assinador &a, const QByteArray &xml) { return a.assina(xml, "infCte"); }

QByteArray montaCteOSProc(const QByteArray &cteOSAssinado, const QByteArray &protCTe)
{
    // The signed bytes are joined in untouched, since writing them anew could break the signature.
    // They must not start with an XML declaration, which is allowed only at the very beginning of
    // a document.
    return "<cteOSProc xmlns=\"" + QByteArray(kNamespaceCTe) + "\" versao=\"4.00\">" + cteOSAssinado + protCTe + "</cteOSProc>";
}


RespostaSefaz autorizaCTeOS(ClienteSefaz &cliente, const QByteArray &cteOSAssinado)
{
    // The wrapper function is passed in because the root must be cteOSProc; everything else in the
    // exchange is common to both models.
    return autorizaDocumentoCTe(cliente, cteOSAssinado, montaCteOSProc);
}

RespostaSefaz consultaCTeOS(ClienteSefaz &cliente, const QString &chave, const QByteArray &cteOSAssinado)
{
    // The signed document is deliberately not handed over, as consultaCTe would wrap it in the
    // road model's cteProc.
    RespostaSefaz r = consultaCTe(cliente, chave);
    // The situation of the key is the answer's own status (101 for a cancelled document whose
    // protCTe still reads 100).
    r.cStat = r.cStatLote;
    r.xMotivo = r.xMotivoLote;
    // Runs after cStat was replaced, so an answer of 101 with a protocol of 100 yields no
    // processado. The protocol, nProt and dhRecbto read from it stay filled in.
    if (r.cStat == 100 && !cteOSAssinado.isEmpty() && !r.protocolo.isEmpty())
        r.processado = montaCteOSProc(cteOSAssinado, r.protocolo);
    return r;
}

} // namespace dfe
