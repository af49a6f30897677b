/*
 * Talks to the CT-e authorities: it works out a service's address, builds the request, sends it
 * through ClienteSefaz and turns the answer into a RespostaSefaz. Such an answer has two levels of
 * status: cStatLote and xMotivoLote belong to the answer itself, while cStat and xMotivo come from
 * its protCTe when there is one and otherwise repeat the first pair. An authorised document is
 * joined to its protocol in `processado`, which otherwise stays empty. leCTe goes the other way
 * and reads the main fields back from stored XML.
 */
#include "ClienteSefaz.h"
#include "CTe.h"
#include "CTeComum.h"
#include "Distribuicao.h"
#include "FusoHorario.h"
#include "QrCode.h"
#include "Serializador.h"

#include <QHash>
#include <libxml/tree.h>

namespace dfe {

namespace {

// States with an authority of their own for the CT-e; the others use the virtual one of RS
// (AP, PE and RR the one of SP).
struct AutorizadorCTe {
    // State code compared with the upper-cased argument; SVRS is no state but the name of the
    // shared entry.
    const char *uf;
    const char *producao, *homologacao;
    bool pastas;    // "<service>/<service>.asmx" under the base, else "<service>.asmx" or "<service>"
    // Put after the service name in both address forms; empty where the host uses the bare name.
    const char *sufixo;
};
// SVRS must stay first, because the lookup starts from element 0 as its default. Each base ends in
// a slash, since none is added when the address is joined.
const AutorizadorCTe kAutorizadoresCTe[] = {
    {"SVRS", "https://cte.svrs.rs.gov.br/ws/", "https://cte-homologacao.svrs.rs.gov.br/ws/", true, ".asmx"},
    {"SP", "https://nfe.fazenda.sp.gov.br/CTeWS/WS/", "https://homologacao.nfe.fazenda.sp.gov.br/CTeWS/WS/", false, ".asmx"},
    {"MG", "https://cte.fazenda.mg.gov.br/cte/services/", "https://hcte.fazenda.mg.gov.br/cte/services/", false, ""},
    {"MS", "https://producao.cte.ms.gov.br/ws/", "https://homologacao.cte.ms.gov.br/ws/", false, ""},
    {"MT", "https://cte.sefaz.mt.gov.br/ctews2/services/", "https://homologacao.sefaz.mt.gov.br/ctews2/services/", false, ""},
    {"PR", "https://cte.fazenda.pr.gov.br/cte4/", "https://homologacao.cte.fazenda.pr.gov.br/cte4/", false, ""},
};

// The OS model has its own name for reception only; its other services share the road CT-e's. A
// service not listed gives nullptr, which the caller must test.
const char *nomeServicoCTe(Servico s, bool os)
{
    if (os && s == Servico::Autorizacao)
        return "CTeRecepcaoOSV4";
    switch (s) {
    case Servico::Autorizacao: return "CTeRecepcaoSincV4";
    case Servico::ConsultaProtocolo: return "CTeConsultaV4";
    case Servico::StatusServico: return "CTeStatusServicoV4";
    case Servico::RecepcaoEvento: return "CTeRecepcaoEventoV4";
    case Servico::Inutilizacao: return "CTeInutilizacaoV4";
    default: return nullptr;
    }
}

// The enum's number is itself the tpAmb value sent in the messages.
QString ambienteTexto(Ambiente a) { return QString::number(int(a)); }

} // namespace

QString enderecoPublicadoCTe(const QString &uf, Ambiente amb, Servico s, bool os)
{
    const char *nome = nomeServicoCTe(s, os);
    // A service with no CT-e counterpart gives an empty address, not an error.
    if (!nome)
        return {};
    QString autorizador = uf.toUpper();
    // Done before the search, because these three have no entry and would otherwise fall to SVRS.
    if (autorizador == u"AP" || autorizador == u"PE" || autorizador == u"RR")
        autorizador = QStringLiteral("SP");
    // A state that matches nothing keeps this entry: "rj" becomes "RJ", is not found and uses
    // SVRS, while "pe" has already become "SP".
    const AutorizadorCTe *a = &kAutorizadoresCTe[0];
    for (const AutorizadorCTe &x : kAutorizadoresCTe)
        if (autorizador == QLatin1String(x.uf))
            a = &x;
    const QString base = QLatin1String(amb == Ambiente::Producao ? a->producao : a->homologacao);
    const QString n = QLatin1String(nome);
    // For StatusServico, SVRS gets CTeStatusServicoV4/CTeStatusServicoV4.asmx after the base, SP
    // gets CTeStatusServicoV4.asmx and MG just CTeStatusServicoV4.
    return a->pastas ? base + n + u'/' + n + QLatin1String(a->sufixo) : base + n + QLatin1String(a->sufixo);
}

QByteArray montaCteProc(const QByteArray &cteAssinado, const QByteArray &protCTe)
{
    // Has the signature autorizaDocumentoCTe expects of its wrapper argument, as montaCteOSProc
    // does, so the two must change together.
    return "<cteProc xmlns=\"" + QByteArray(kNamespaceCTe) + "\" versao=\"4.00\">" + cteAssinado + protCTe + "</cteProc>";
}

// Overwrites the document's status but leaves cStatLote and xMotivoLote alone, so the answer's own
// status can still be read afterwards.
void preencheProtCTe(RespostaSefaz &r, const QByteArray &prot)
{
    r.protocolo = prot;
    r.cStat = textoElemento(prot, "cStat").toInt();
    r.xMotivo = textoElemento(prot, "xMotivo");
    r.nProt = textoElemento(prot, "nProt");
    r.dhRecbto = textoElemento(prot, "dhRecbto");
    // A protocol without a key must not erase the one taken from the document or the query.
    const QString ch = textoElemento(prot, "chCTe");
    if (!ch.isEmpty())
        r.chave = ch;
}


RespostaSefaz autorizaDocumentoCTe(ClienteSefaz &cliente, const QByteArray &assinado,
                                   QByteArray (*montaProc)(const QByteArray &assinado, const QByteArray &protCTe))
{
    // The key is read from the document before sending, so the result can name the document even
    // if the answer brings no protocol.
    RespostaSefaz r;
    {
        const QByteArray inf = elementoXml(assinado, "infCte");
        // The searched text is 7 characters long, hence the 7 skipped to reach the 44 of the key.
        // If it is not found, the key stays empty.
        const qsizetype i = inf.indexOf("Id=\"CTe");
        if (i >= 0)
            r.chave = QString::fromLatin1(inf.mid(i + 7, 44));
    }
    // Only the message sent is compressed; the wrapper below needs the plain signed bytes.
    r.retorno = cliente.chama(Servico::Autorizacao, compactaDocZip(assinado));
    r.cStatLote = textoElemento(r.retorno, "cStat").toInt();
    r.xMotivoLote = textoElemento(r.retorno, "xMotivo");
    const QByteArray prot = elementoXml(r.retorno, "protCTe");
    if (!prot.isEmpty()) {
        preencheProtCTe(r, prot);
        // A refused document can have a protocol too, so having one is not enough to build the
        // wrapper.
        if (r.autorizada())
            r.processado = montaProc(assinado, prot);
    } else {
        // With no protocol the answer's own status is copied, so callers can look at cStat in
        // either case.
        r.cStat = r.cStatLote;
        r.xMotivo = r.xMotivoLote;
    }
    return r;
}

RespostaSefaz autorizaCTe(ClienteSefaz &cliente, const QByteArray &cteAssinado)
{
    return autorizaDocumentoCTe(cliente, cteAssinado, montaCteProc);
}

RespostaSefaz consultaCTe(ClienteSefaz &cliente, const QString &chave, const QByteArray &cteAssinado)
{
    RespostaSefaz r;
    r.chave = chave;
    const QByteArray msg = "<consSitCTe xmlns=\"" + QByteArray(kNamespaceCTe) + "\" versao=\"4.00\"><tpAmb>" +
                           ambienteTexto(cliente.config().ambiente).toLatin1() + "</tpAmb><xServ>CONSULTAR</xServ><chCTe>" +
                           chave.toLatin1() + "</chCTe></consSitCTe>";
    // The state comes from the first two digits of the key, not from the client's settings: a key
    // starting with 35 asks for SP.
    r.retorno = cliente.chama(Servico::ConsultaProtocolo, msg, siglaUF(chave.left(2).toInt()));
    r.cStatLote = textoElemento(r.retorno, "cStat").toInt();
    r.xMotivoLote = textoElemento(r.retorno, "xMotivo");
    const QByteArray prot = elementoXml(r.retorno, "protCTe");
    if (!prot.isEmpty()) {
        // From here cStat is the protocol's. It may still be 100 for a document cancelled since,
        // so a caller who wants the present situation must read cStatLote, as consultaCTeOS does.
        preencheProtCTe(r, prot);
        if (r.autorizada() && !cteAssinado.isEmpty())
            r.processado = montaCteProc(cteAssinado, prot);
    } else {
        r.cStat = r.cStatLote;
        r.xMotivo = r.xMotivoLote;
    }
    return r;
}

RespostaSefaz statusCTe(ClienteSefaz &cliente, int cUF)
{
    RespostaSefaz r;
    const QByteArray msg = "<consStatServCTe xmlns=\"" + QByteArray(kNamespaceCTe) + "\" versao=\"4.00\"><tpAmb>" +
                           ambienteTexto(cliente.config().ambiente).toLatin1() + "</tpAmb><cUF>" + QByteArray::number(cUF) +
                           "</cUF><xServ>STATUS</xServ></consStatServCTe>";
    r.retorno = cliente.chama(Servico::StatusServico, msg);
    // A status answer concerns no document, so both levels get the same value.
    r.cStat = r.cStatLote = textoElemento(r.retorno, "cStat").toInt();
    r.xMotivo = r.xMotivoLote = textoElemento(r.retorno, "xMotivo");
    return r;
}

// Takes either a bare signed CT-e or a cteProc; for the bare one the protocol fields keep their
// defaults.
CTeLido leCTe(const QByteArray &xml)
{
    CTeLido c;
    c.xml = xml;
    const QByteArray inf = elementoXml(xml, "infCte");
    const qsizetype i = inf.indexOf("Id=\"CTe");
    if (i >= 0)
        c.chave = QString::fromLatin1(inf.mid(i + 7, 44));
    c.serie = textoElemento(xml, "serie").toInt();
    c.nCT = textoElemento(xml, "nCT").toLongLong();
    // Text that is not an ISO date gives an invalid QDateTime, which the caller has to test.
    c.dhEmi = QDateTime::fromString(textoElemento(xml, "dhEmi"), Qt::ISODate);
    // The recipient is cut out first because the emitter also has a CNPJ and an xName; searching
    // the whole document could return the wrong party's.
    const QByteArray dest = elementoXml(xml, "dest");
    if (!dest.isEmpty()) {
        c.destCNPJCPF = textoElemento(dest, "CNPJ");
        if (c.destCNPJCPF.isEmpty())
            c.destCNPJCPF = textoElemento(dest, "CPF");
        c.destNome = textoElemento(dest, "xNome");
    }
    // Searched in its own fragment for the same reason; its absence means no authorisation is
    // stored with the document.
    const QByteArray prot = elementoXml(xml, "protCTe");
    if (!prot.isEmpty()) {
        c.nProt = textoElemento(prot, "nProt");
        c.dhRecbto = textoElemento(prot, "dhRecbto");
        c.cStat = textoElemento(prot, "cStat").toInt();
    }
    return c;
}

} // namespace dfe
