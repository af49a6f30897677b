#include "CTeOS.h"

#include "Assinador.h"
#include "Chave.h"
#include "ClienteSefaz.h"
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

QString cortaOS(const QString &s, int max) { return s.trimmed().left(max); }

bool soDigitosOS(const QString &s, int tamanho)
{
    if (s.size() != tamanho)
        return false;
    for (const QChar ch : s)
        if (!ch.isDigit())
            return false;
    return true;
}

void enderecoOS(EscritorXml &w, const char *tag, const EnderecoCTe &e, bool emitente)
{
    w.abre(tag);
    w.texto("xLgr", cortaOS(e.xLgr, 255));
    w.texto("nro", cortaOS(e.nro, 60));
    w.textoSe("xCpl", cortaOS(e.xCpl, 60));
    w.texto("xBairro", cortaOS(e.xBairro, 60));
    w.texto("cMun", e.cMun);
    w.texto("xMun", cortaOS(e.xMun, 60));
    w.textoSe("CEP", e.CEP);
    w.texto("UF", e.UF);
    if (emitente) {
        w.textoSe("fone", e.fone);
    } else {
        w.texto("cPais", QStringLiteral("1058"));
        w.texto("xPais", QStringLiteral("BRASIL"));
    }
    w.fecha(tag);
}

QString indIEOS(int v) { return QString::number(v == 2 || v == 9 ? v : 1); }

} // namespace

QString chaveDoCTeOS(const CTeOS &c)
{
    PartesChave p;
    p.cUF = c.cUF;
    p.ano = c.dhEmi.date().year() % 100;
    p.mes = c.dhEmi.date().month();
    p.cnpj = c.emitCNPJ;
    p.modelo = kModeloCTeOS;
    p.serie = c.serie;
    p.numero = c.nCT;
    p.tpEmis = c.tpEmis;
    p.cNF = c.cCT;
    return montaChave(p);
}

QString preparaChaveCTeOS(CTeOS &c)
{
    if (c.cCT.isEmpty())
        c.cCT = sorteiaCNF(c.nCT);
    return chaveDoCTeOS(c);
}

QByteArray serializaCTeOS(const CTeOS &c)
{
    const QString chave = chaveDoCTeOS(c);
    if (c.tpServ < 6 || c.tpServ > 8)
        throw std::invalid_argument("tpServ do CT-e OS fora de 6 a 8");
    if (c.CRT < 1 || c.CRT > 4)
        throw std::invalid_argument("CRT do emitente fora de 1 a 4");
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
    w.texto("natOp", cortaOS(c.natOp, 60));
    w.texto("mod", QString::number(kModeloCTeOS));
    w.texto("serie", QString::number(c.serie));
    w.texto("nCT", QString::number(c.nCT));
    w.texto("dhEmi", formataDataHora(HoraNoCodigoUF(c.dhEmi, c.cUF)));
    w.texto("tpImp", QString::number(c.tpImp));
    w.texto("tpEmis", QString::number(c.tpEmis));
    w.texto("cDV", chave.right(1));
    w.texto("tpAmb", QString::number(int(c.tpAmb)));
    w.texto("tpCTe", QString::number(c.tpCTe));
    w.texto("procEmi", QString::number(c.procEmi));
    w.texto("verProc", cortaOS(c.verProc, 20));
    w.texto("cMunEnv", c.cMunEnv);
    w.texto("xMunEnv", cortaOS(c.xMunEnv, 60));
    w.texto("UFEnv", c.UFEnv);
    w.texto("modal", c.modal);
    w.texto("tpServ", QString::number(c.tpServ));
    w.texto("indIEToma", indIEOS(c.indIEToma));
    w.textoSe("cMunIni", c.cMunIni);
    w.textoSe("xMunIni", cortaOS(c.xMunIni, 60));
    w.textoSe("UFIni", c.UFIni);
    w.textoSe("cMunFim", c.cMunFim);
    w.textoSe("xMunFim", cortaOS(c.xMunFim, 60));
    w.textoSe("UFFim", c.UFFim);
    w.fecha("ide");

    w.abre("emit");
    w.texto("CNPJ", c.emitCNPJ);
    w.texto("IE", c.emitIE);
    w.texto("xNome", cortaOS(c.emitNome, 60));
    w.textoSe("xFant", cortaOS(c.emitFant, 60));
    enderecoOS(w, "enderEmit", c.enderEmit, true);
    w.texto("CRT", QString::number(c.CRT));
    w.fecha("emit");

    if (c.toma) {
        const ParteCTe &t = *c.toma;
        w.abre("toma");
        w.texto(t.CNPJCPF.size() == 11 ? "CPF" : "CNPJ", t.CNPJCPF);
        w.textoSe("IE", t.IE);
        w.texto("xNome", cortaOS(t.xNome, 60));
        w.textoSe("xFant", cortaOS(t.xFant, 60));
        w.textoSe("fone", t.fone);
        enderecoOS(w, "enderToma", t.ender, false);
        w.textoSe("email", cortaOS(t.email, 60));
        w.fecha("toma");
    }

    w.abre("vPrest");
    w.dois("vTPrest", c.vTPrest);
    w.dois("vRec", c.vRec);
    w.fecha("vPrest");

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
    w.textoSe("infAdFisco", cortaOS(c.infAdFisco, 2000));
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
    w.texto("xDescServ", cortaOS(c.xDescServ, 30));
    if (c.qCarga) {
        w.abre("infQ");
        w.decimal("qCarga", *c.qCarga, 4, 4);
        w.fecha("infQ");
    }
    w.fecha("infServico");
    if (c.comSeguro) {
        w.abre("seg");
        w.texto("respSeg", QString::number(c.respSeg));
        w.textoSe("xSeg", cortaOS(c.xSeg, 30));
        w.textoSe("nApol", cortaOS(c.nApol, 20));
        w.fecha("seg");
    }
    w.abre("infModal", {{"versaoModal", QStringLiteral("4.00")}});
    w.abre("rodoOS");
    if (taf)
        w.texto("TAF", c.TAF);
    else
        w.texto("NroRegEstadual", c.NroRegEstadual);
    if (!c.placa.trimmed().isEmpty()) {
        w.abre("veic");
        w.texto("placa", c.placa.trimmed().toUpper());
        const QString renavam = c.RENAVAM.trimmed();
        if (renavam.size() >= 9 && renavam.size() <= 11)
            w.texto("RENAVAM", renavam);
        w.textoSe("UF", c.UFVeic.trimmed().toUpper());
        w.fecha("veic");
    }
    w.abre("infFretamento");
    w.texto("tpFretamento", QString::number(c.tpFretamento == 2 ? 2 : 1));
    if (c.dhViagem.isValid())
        w.texto("dhViagem", formataDataHora(HoraNoCodigoUF(c.dhViagem, c.cUF)));
    w.fecha("infFretamento");
    w.fecha("rodoOS");
    w.fecha("infModal");
    w.fecha("infCTeNorm");

    if (c.infRespTec) {
        const ResponsavelTecnico &r = *c.infRespTec;
        w.abre("infRespTec");
        w.texto("CNPJ", r.CNPJ);
        w.texto("xContato", cortaOS(r.xContato, 60));
        w.texto("email", cortaOS(r.email, 60));
        w.texto("fone", r.fone);
        if (r.idCSRT > 0 && !r.CSRT.isEmpty()) {
            w.texto("idCSRT", QStringLiteral("%1").arg(r.idCSRT, 3, 10, QChar(u'0')));
            w.texto("hashCSRT", hashCSRT(r.CSRT, chave));
        }
        w.fecha("infRespTec");
    }
    w.fecha("infCte");
    if (!c.qrCodCTe.isEmpty()) {
        w.abre("infCTeSupl");
        w.texto("qrCodCTe", c.qrCodCTe);
        w.fecha("infCTeSupl");
    }
    w.fecha("CTeOS");
    return w.xml();
}

QStringList validaCTeOS(const QByteArray &xml)
{
    QStringList r;
    const QString pasta = diretorioSchemasCTe();
    for (const FalhaSchema &f : validaXml(xml, QDir(pasta).absoluteFilePath(QStringLiteral("cteOS_v4.00.xsd"))))
        r << f.texto();
    if (!r.isEmpty())
        return r;
    // The modal group is an xs:any of the main schema: checked against its own.
    xmlDoc *doc = leDocumento(xml);
    xmlNode *rodo = procuraElemento(xmlDocGetRootElement(doc), "rodoOS");
    if (!rodo) {
        r << QStringLiteral("CT-e OS sem o grupo rodoOS");
    } else {
        xmlDoc *so = xmlNewDoc(BAD_CAST "1.0");
        xmlDocSetRootElement(so, xmlDocCopyNode(rodo, so, 1));
        const QByteArray t = escreveDocumento(so);
        liberaDocumento(so);
        for (const FalhaSchema &f : validaXml(t, QDir(pasta).absoluteFilePath(QStringLiteral("cteModalRodoviarioOS_v4.00.xsd"))))
            r << f.texto();
    }
    liberaDocumento(doc);
    return r;
}

QByteArray assinaCTeOS(const Assinador &a, const QByteArray &xml) { return a.assina(xml, "infCte"); }

QByteArray montaCteOSProc(const QByteArray &cteOSAssinado, const QByteArray &protCTe)
{
    return "<cteOSProc xmlns=\"" + QByteArray(kNamespaceCTe) + "\" versao=\"4.00\">" + cteOSAssinado + protCTe + "</cteOSProc>";
}

namespace {
void preencheProtOS(RespostaSefaz &r, const QByteArray &prot)
{
    r.protocolo = prot;
    r.cStat = textoElemento(prot, "cStat").toInt();
    r.xMotivo = textoElemento(prot, "xMotivo");
    r.nProt = textoElemento(prot, "nProt");
    r.dhRecbto = textoElemento(prot, "dhRecbto");
    const QString ch = textoElemento(prot, "chCTe");
    if (!ch.isEmpty())
        r.chave = ch;
}
} // namespace

RespostaSefaz autorizaCTeOS(ClienteSefaz &cliente, const QByteArray &cteOSAssinado)
{
    RespostaSefaz r;
    {
        const QByteArray inf = elementoXml(cteOSAssinado, "infCte");
        const qsizetype i = inf.indexOf("Id=\"CTe");
        if (i >= 0)
            r.chave = QString::fromLatin1(inf.mid(i + 7, 44));
    }
    r.retorno = cliente.chama(Servico::Autorizacao, compactaDocZip(cteOSAssinado));
    r.cStatLote = textoElemento(r.retorno, "cStat").toInt();
    r.xMotivoLote = textoElemento(r.retorno, "xMotivo");
    const QByteArray prot = elementoXml(r.retorno, "protCTe");
    if (!prot.isEmpty()) {
        preencheProtOS(r, prot);
        if (r.autorizada())
            r.processado = montaCteOSProc(cteOSAssinado, prot);
    } else {
        r.cStat = r.cStatLote;
        r.xMotivo = r.xMotivoLote;
    }
    return r;
}

RespostaSefaz consultaCTeOS(ClienteSefaz &cliente, const QString &chave, const QByteArray &cteOSAssinado)
{
    RespostaSefaz r = consultaCTe(cliente, chave);
    // The situation of the key is the answer's own status (101 for a cancelled document whose
    // protCTe still reads 100).
    r.cStat = r.cStatLote;
    r.xMotivo = r.xMotivoLote;
    if (r.cStat == 100 && !cteOSAssinado.isEmpty() && !r.protocolo.isEmpty())
        r.processado = montaCteOSProc(cteOSAssinado, r.protocolo);
    return r;
}

} // namespace dfe
