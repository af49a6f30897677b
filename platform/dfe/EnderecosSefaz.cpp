/*
 * Finds the web service and consultation addresses of the Brazilian tax authorities for NF-e and
 * NFC-e from constant tables, with no network access and no changing state. A lookup runs in two
 * steps: a state's sigla gives the name of the authority that serves it, and that name, with the
 * model and environment, gives a base folder to which the service's file name is appended. The
 * contingency lookup takes the same second step with another authority's name, while the
 * consultation addresses come straight from the state's row. Whatever has no row comes back as an
 * empty string, not as an error, so callers must test for it.
 */
#include "EnderecosSefaz.h"

#include <array>
#include <cstring>

namespace dfe {

namespace {

// The service file names an authority's server uses, in the order of Servico: authorisation,
// authorisation return, protocol query, service status, events, voiding of numbers.
using Nomes = std::array<const char *, 6>;

// Each service sits in a folder of its own whose name does not follow a single pattern, so the
// folder is part of the entry. The list serves RS and SVRS for both models, and SVC-RS. An
// initializer with fewer than six entries would still compile and leave null pointers, and the
// lookup would then return the bare base folder.
const Nomes kPastasRS = {"NfeAutorizacao/NFeAutorizacao4.asmx", "NfeRetAutorizacao/NFeRetAutorizacao4.asmx",
                         "NfeConsulta/NfeConsulta4.asmx", "NfeStatusServico/NfeStatusServico4.asmx",
                         "recepcaoevento/recepcaoevento4.asmx", "nfeinutilizacao/nfeinutilizacao4.asmx"};
// Used only by SP for NF-e. It differs from kAsmx, which SP uses for NFC-e, in letter case alone;
// the two stay apart because the path of a URL may be case-sensitive.
const Nomes kAsmxSPNFe = {"nfeautorizacao4.asmx", "nferetautorizacao4.asmx", "nfeconsultaprotocolo4.asmx",
                          "nfestatusservico4.asmx", "nferecepcaoevento4.asmx", "nfeinutilizacao4.asmx"};
// Used only by SP for NFC-e.
const Nomes kAsmx = {"NFeAutorizacao4.asmx", "NFeRetAutorizacao4.asmx", "NFeConsultaProtocolo4.asmx",
                     "NFeStatusServico4.asmx", "NFeRecepcaoEvento4.asmx", "NFeInutilizacao4.asmx"};
// Each file lies in a folder of the same name without the extension. BA, SVAN and SVC-AN use this
// form.
const Nomes kPastasAsmx = {"NFeAutorizacao4/NFeAutorizacao4.asmx", "NFeRetAutorizacao4/NFeRetAutorizacao4.asmx",
                           "NFeConsultaProtocolo4/NFeConsultaProtocolo4.asmx", "NFeStatusServico4/NFeStatusServico4.asmx",
                           "NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx", "NFeInutilizacao4/NFeInutilizacao4.asmx"};
// Bare service names without an extension, for CE, GO, MG, MS and PR in both models and for PE in
// NF-e.
const Nomes kServicos = {"NFeAutorizacao4", "NFeRetAutorizacao4", "NFeConsultaProtocolo4",
                         "NFeStatusServico4", "NFeRecepcaoEvento4", "NFeInutilizacao4"};
// Also without an extension, but spelt differently from kServicos: "Nfe" instead of "NFe", a
// shorter query name, and an event service with no prefix at all. AM and MT use it for both
// models.
const Nomes kServicosNfe = {"NfeAutorizacao4", "NfeRetAutorizacao4", "NfeConsulta4",
                            "NfeStatusServico4", "RecepcaoEvento4", "NfeInutilizacao4"};

// One authority for one model. The name and the model together are the key, so an authority
// serving both models has two rows, which may differ in server and in file names.
struct Autorizador {
    const char *nome;
    Modelo modelo;
    // Both base folders must end in a slash, because the file name is appended with nothing in
    // between.
    const char *producao;      // base folder; the service's file name follows
    const char *homologacao;
    const Nomes *nomes;
    // Rows that omit this last value keep true; only SVC-AN and SVC-RS set it to false.
    bool inutiliza = true;     // the contingency authorities void no numbers
};

// Every authority named in kUFs needs a row here under the matching model, and the svc names need
// one under NF-e; otherwise the address is silently empty. SVC-RS has the same folders as the NF-e
// row of SVRS, yet needs its own row because its name selects contingency and its flag rules out
// voiding.
const Autorizador kAutorizadores[] = {
    // NF-e, model 55
    {"AM", Modelo::NFe, "https://nfe.sefaz.am.gov.br/services2/services/", "https://homnfe.sefaz.am.gov.br/services2/services/", &kServicosNfe},
    {"BA", Modelo::NFe, "https://nfe.sefaz.ba.gov.br/webservices/", "https://hnfe.sefaz.ba.gov.br/webservices/", &kPastasAsmx},
    {"CE", Modelo::NFe, "https://nfe.sefaz.ce.gov.br/nfe4/services/", "https://nfeh.sefaz.ce.gov.br/nfe4/services/", &kServicos},
    {"GO", Modelo::NFe, "https://nfe.sefaz.go.gov.br/nfe/services/", "https://homolog.sefaz.go.gov.br/nfe/services/", &kServicos},
    {"MG", Modelo::NFe, "https://nfe.fazenda.mg.gov.br/nfe2/services/", "https://hnfe.fazenda.mg.gov.br/nfe2/services/", &kServicos},
    {"MS", Modelo::NFe, "https://nfe.sefaz.ms.gov.br/ws/", "https://hom.nfe.sefaz.ms.gov.br/ws/", &kServicos},
    {"MT", Modelo::NFe, "https://nfe.sefaz.mt.gov.br/nfews/v2/services/", "https://homologacao.sefaz.mt.gov.br/nfews/v2/services/", &kServicosNfe},
    {"PE", Modelo::NFe, "https://nfe.sefaz.pe.gov.br/nfe-service/services/", "https://nfehomolog.sefaz.pe.gov.br/nfe-service/services/", &kServicos},
    {"PR", Modelo::NFe, "https://nfe.sefa.pr.gov.br/nfe/", "https://homologacao.nfe.sefa.pr.gov.br/nfe/", &kServicos},
    {"RS", Modelo::NFe, "https://nfe.sefazrs.rs.gov.br/ws/", "https://nfe-homologacao.sefazrs.rs.gov.br/ws/", &kPastasRS},
    {"SP", Modelo::NFe, "https://nfe.fazenda.sp.gov.br/ws/", "https://homologacao.nfe.fazenda.sp.gov.br/ws/", &kAsmxSPNFe},
    {"SVAN", Modelo::NFe, "https://www.sefazvirtual.fazenda.gov.br/", "https://hom.sefazvirtual.fazenda.gov.br/", &kPastasAsmx},
    {"SVRS", Modelo::NFe, "https://nfe.svrs.rs.gov.br/ws/", "https://nfe-homologacao.svrs.rs.gov.br/ws/", &kPastasRS},
    {"SVC-AN", Modelo::NFe, "https://www.svc.fazenda.gov.br/", "https://hom.svc.fazenda.gov.br/", &kPastasAsmx, false},
    {"SVC-RS", Modelo::NFe, "https://nfe.svrs.rs.gov.br/ws/", "https://nfe-homologacao.svrs.rs.gov.br/ws/", &kPastasRS, false},
    // NFC-e, model 65
    {"AM", Modelo::NFCe, "https://nfce.sefaz.am.gov.br/nfce-services/services/", "https://homnfce.sefaz.am.gov.br/nfce-services/services/", &kServicosNfe},
    {"CE", Modelo::NFCe, "https://nfce.sefaz.ce.gov.br/nfce4/services/", "https://nfceh.sefaz.ce.gov.br/nfce4/services/", &kServicos},
    {"GO", Modelo::NFCe, "https://nfe.sefaz.go.gov.br/nfe/services/", "https://homolog.sefaz.go.gov.br/nfe/services/", &kServicos},
    {"MG", Modelo::NFCe, "https://nfce.fazenda.mg.gov.br/nfce/services/", "https://hnfce.fazenda.mg.gov.br/nfce/services/", &kServicos},
    {"MS", Modelo::NFCe, "https://nfce.sefaz.ms.gov.br/ws/", "https://hom.nfce.sefaz.ms.gov.br/ws/", &kServicos},
    {"MT", Modelo::NFCe, "https://nfce.sefaz.mt.gov.br/nfcews/services/", "https://homologacao.sefaz.mt.gov.br/nfcews/services/", &kServicosNfe},
    {"PR", Modelo::NFCe, "https://nfce.sefa.pr.gov.br/nfce/", "https://homologacao.nfce.sefa.pr.gov.br/nfce/", &kServicos},
    {"RS", Modelo::NFCe, "https://nfce.sefazrs.rs.gov.br/ws/", "https://nfce-homologacao.sefazrs.rs.gov.br/ws/", &kPastasRS},
    {"SP", Modelo::NFCe, "https://nfce.fazenda.sp.gov.br/ws/", "https://homologacao.nfce.fazenda.sp.gov.br/ws/", &kAsmx},
    {"SVRS", Modelo::NFCe, "https://nfce.svrs.rs.gov.br/ws/", "https://nfce-homologacao.svrs.rs.gov.br/ws/", &kPastasRS},
};

// The register query (CadConsultaCadastro4) exists only for NF-e and only at some authorities.
struct Cadastro {
    // Unlike in Autorizador, these are complete addresses with the service name included, so
    // nothing is appended to them.
    const char *nome, *producao, *homologacao;
};
// Keyed by the name of the NF-e authority, not by the state: the SVRS row answers for every state
// whose nfe column says SVRS. AM, CE and SVAN have no row, so the register query yields an empty
// address for AM, CE and MA.
const Cadastro kCadastros[] = {
    {"BA", "https://nfe.sefaz.ba.gov.br/webservices/CadConsultaCadastro4/CadConsultaCadastro4.asmx",
     "https://hnfe.sefaz.ba.gov.br/webservices/CadConsultaCadastro4/CadConsultaCadastro4.asmx"},
    {"GO", "https://nfe.sefaz.go.gov.br/nfe/services/CadConsultaCadastro4", "https://homolog.sefaz.go.gov.br/nfe/services/CadConsultaCadastro4"},
    {"MG", "https://nfe.fazenda.mg.gov.br/nfe2/services/CadConsultaCadastro4", "https://hnfe.fazenda.mg.gov.br/nfe2/services/CadConsultaCadastro4"},
    {"MS", "https://nfe.sefaz.ms.gov.br/ws/CadConsultaCadastro4", "https://hom.nfe.sefaz.ms.gov.br/ws/CadConsultaCadastro4"},
    {"MT", "https://nfe.sefaz.mt.gov.br/nfews/v2/services/CadConsultaCadastro4",
     "https://homologacao.sefaz.mt.gov.br/nfews/v2/services/CadConsultaCadastro4"},
    {"PE", "https://nfe.sefaz.pe.gov.br/nfe-service/services/CadConsultaCadastro4",
     "https://nfehomolog.sefaz.pe.gov.br/nfe-service/services/CadConsultaCadastro4"},
    {"PR", "https://nfe.sefa.pr.gov.br/nfe/CadConsultaCadastro4", "https://homologacao.nfe.sefa.pr.gov.br/nfe/CadConsultaCadastro4"},
    {"RS", "https://cad.sefazrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro4.asmx",
     "https://cad.sefazrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro4.asmx"},
    {"SP", "https://nfe.fazenda.sp.gov.br/ws/cadconsultacadastro4.asmx", "https://homologacao.nfe.fazenda.sp.gov.br/ws/cadconsultacadastro4.asmx"},
    {"SVRS", "https://cad.svrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro4.asmx",
     "https://cad-homologacao.svrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro4.asmx"},
};

// One row per state, joining the sigla to authority names that are looked up in the tables above.
// The two models can have different authorities: MA uses SVAN for NF-e and SVRS for NFC-e, and PE
// uses its own server for NF-e but SVRS for NFC-e.
struct UF {
    const char *sigla;
    const char *nfe, *nfce;   // the authorities of the two models
    const char *svc;          // NF-e contingency
    // NFC-e: QR code address and key consultation address, production then homologation.
    const char *qrProducao, *qrHomologacao, *chaveProducao, *chaveHomologacao;
};

// The 26 states and DF, in the order of their IBGE codes; siglasUF() hands this order on to its
// callers. The sigla must be in capitals, since uf() compares it with upper-cased input. Some key
// consultation addresses carry a scheme and others do not, and they are returned exactly as
// written here.
const UF kUFs[] = {
    {"RO", "SVRS", "SVRS", "SVC-AN", "http://www.nfce.sefin.ro.gov.br/consultanfce/consulta.jsp",
     "http://www.nfce.sefin.ro.gov.br/consultanfce/consulta.jsp", "www.sefin.ro.gov.br/nfce/consulta", "www.sefin.ro.gov.br/nfce/consulta"},
    {"AC", "SVRS", "SVRS", "SVC-AN", "http://www.sefaznet.ac.gov.br/nfce/qrcode", "http://www.hml.sefaznet.ac.gov.br/nfce/qrcode",
     "www.sefaznet.ac.gov.br/nfce/consulta", "www.hml.sefaznet.ac.gov.br/nfce/consulta"},
    {"AM", "AM", "AM", "SVC-RS", "https://sistemas.sefaz.am.gov.br/nfceweb/consultarNFCe.jsp",
     "https://sistemas.sefaz.am.gov.br/nfceweb-hom/consultarNFCe.jsp", "www.sefaz.am.gov.br/nfce/consulta", "www.sefaz.am.gov.br/nfce/consulta"},
    {"RR", "SVRS", "SVRS", "SVC-AN", "https://www.sefaz.rr.gov.br/nfce/servlet/qrcode", "http://200.174.88.103:8080/nfce/servlet/qrcode",
     "www.sefaz.rr.gov.br/nfce/consulta", "www.sefaz.rr.gov.br/nfce/consulta"},
    {"PA", "SVRS", "SVRS", "SVC-AN", "https://appnfc.sefa.pa.gov.br/portal/view/consultas/nfce/nfceForm.seam",
     "https://appnfc.sefa.pa.gov.br/portal-homologacao/view/consultas/nfce/nfceForm.seam", "www.sefa.pa.gov.br/nfce/consulta",
     "www.sefa.pa.gov.br/nfce/consulta"},
    {"AP", "SVRS", "SVRS", "SVC-AN", "https://www.sefaz.ap.gov.br/nfce/nfcep.php", "https://www.sefaz.ap.gov.br/nfcehml/nfce.php",
     "www.sefaz.ap.gov.br/nfce/consulta", "www.sefaz.ap.gov.br/nfce/consulta"},
    {"TO", "SVRS", "SVRS", "SVC-AN", "http://www.sefaz.to.gov.br/nfce/qrcode", "http://homologacao.sefaz.to.gov.br/nfce/qrcode.jsf",
     "www.sefaz.to.gov.br/nfce/consulta", "www.sefaz.to.gov.br/nfce/consulta"},
    {"MA", "SVAN", "SVRS", "SVC-RS", "http://www.nfce.sefaz.ma.gov.br/portal/consultarNFCe.jsp",
     "http://www.hom.nfce.sefaz.ma.gov.br/portal/consultarNFCe.jsp", "www.sefaz.ma.gov.br/nfce/consulta", "www.sefaz.ma.gov.br/nfce/consulta"},
    {"PI", "SVRS", "SVRS", "SVC-RS", "http://www.sefaz.pi.gov.br/nfce/qrcode", "http://www.sefaz.pi.gov.br/nfce/qrcode",
     "www.sefaz.pi.gov.br/nfce/consulta", "www.sefaz.pi.gov.br/nfce/consulta"},
    {"CE", "CE", "CE", "SVC-RS", "http://nfce.sefaz.ce.gov.br/pages/ShowNFCe.html", "http://nfceh.sefaz.ce.gov.br/pages/ShowNFCe.html",
     "www.sefaz.ce.gov.br/nfce/consulta", "www.sefaz.ce.gov.br/nfce/consulta"},
    {"RN", "SVRS", "SVRS", "SVC-AN", "http://nfce.set.rn.gov.br/consultarNFCe.aspx", "http://hom.nfce.set.rn.gov.br/consultarNFCe.aspx",
     "www.set.rn.gov.br/nfce/consulta", "www.set.rn.gov.br/nfce/consulta"},
    {"PB", "SVRS", "SVRS", "SVC-AN", "http://www.sefaz.pb.gov.br/nfce", "http://www.sefaz.pb.gov.br/nfcehom",
     "www.sefaz.pb.gov.br/nfce/consulta", "www.sefaz.pb.gov.br/nfce/consulta"},
    {"PE", "PE", "SVRS", "SVC-RS", "http://nfce.sefaz.pe.gov.br/nfce/consulta", "http://nfcehomolog.sefaz.pe.gov.br/nfce/consulta",
     "nfce.sefaz.pe.gov.br/nfce/consulta", "nfce.sefaz.pe.gov.br/nfce/consulta"},
    {"AL", "SVRS", "SVRS", "SVC-AN", "http://nfce.sefaz.al.gov.br/QRCode/consultarNFCe.jsp",
     "http://nfce.sefaz.al.gov.br/QRCode/consultarNFCe.jsp", "www.sefaz.al.gov.br/nfce/consulta", "www.sefaz.al.gov.br/nfce/consulta"},
    {"SE", "SVRS", "SVRS", "SVC-AN", "http://www.nfce.se.gov.br/nfce/qrcode", "http://www.hom.nfe.se.gov.br/nfce/qrcode",
     "http://www.nfce.se.gov.br/nfce/consulta", "http://www.hom.nfe.se.gov.br/nfce/consulta"},
    {"BA", "BA", "SVRS", "SVC-RS", "http://nfe.sefaz.ba.gov.br/servicos/nfce/qrcode.aspx",
     "http://hnfe.sefaz.ba.gov.br/servicos/nfce/qrcode.aspx", "http://www.sefaz.ba.gov.br/nfce/consulta",
     "http://www.sefaz.ba.gov.br/nfce/consulta"},
    {"MG", "MG", "MG", "SVC-AN", "https://portalsped.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml",
     "https://portalsped.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml", "https://portalsped.fazenda.mg.gov.br/portalnfce",
     "https://hportalsped.fazenda.mg.gov.br/portalnfce"},
    {"ES", "SVRS", "SVRS", "SVC-AN", "http://app.sefaz.es.gov.br/ConsultaNFCe/qrcode.aspx",
     "http://homologacao.sefaz.es.gov.br/ConsultaNFCe/qrcode.aspx", "www.sefaz.es.gov.br/nfce/consulta", "www.sefaz.es.gov.br/nfce/consulta"},
    {"RJ", "SVRS", "SVRS", "SVC-AN", "http://www4.fazenda.rj.gov.br/consultaNFCe/QRCode", "http://www4.fazenda.rj.gov.br/consultaNFCe/QRCode",
     "www.fazenda.rj.gov.br/nfce/consulta", "www.fazenda.rj.gov.br/nfce/consulta"},
    {"SP", "SP", "SP", "SVC-AN", "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx",
     "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx",
     "https://www.nfce.fazenda.sp.gov.br/consulta", "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta"},
    {"PR", "PR", "PR", "SVC-RS", "http://www.fazenda.pr.gov.br/nfce/qrcode", "http://www.fazenda.pr.gov.br/nfce/qrcode",
     "http://www.fazenda.pr.gov.br/nfce/consulta", "http://www.fazenda.pr.gov.br/nfce/consulta"},
    {"SC", "SVRS", "SVRS", "SVC-AN", "https://sat.sef.sc.gov.br/nfce/consulta", "https://hom.sat.sef.sc.gov.br/nfce/consulta",
     "https://sat.sef.sc.gov.br/nfce/consulta", "https://hom.sat.sef.sc.gov.br/nfce/consulta"},
    {"RS", "RS", "RS", "SVC-AN", "https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx", "https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx",
     "www.sefaz.rs.gov.br/nfce/consulta", "www.sefaz.rs.gov.br/nfce/consulta"},
    {"MS", "MS", "MS", "SVC-RS", "http://www.dfe.ms.gov.br/nfce/qrcode", "http://www.dfe.ms.gov.br/nfce/qrcode",
     "www.dfe.ms.gov.br/nfce/consulta", "www.dfe.ms.gov.br/nfce/consulta"},
    {"MT", "MT", "MT", "SVC-RS", "http://www.sefaz.mt.gov.br/nfce/consultanfce", "http://homologacao.sefaz.mt.gov.br/nfce/consultanfce",
     "www.sefaz.mt.gov.br/nfce/consulta", "www.sefaz.mt.gov.br/nfce/consulta"},
    {"GO", "GO", "GO", "SVC-RS", "https://nfe.sefaz.go.gov.br/nfeweb/sites/nfce/danfeNFCe",
     "https://nfewebhomolog.sefaz.go.gov.br/nfeweb/sites/nfce/danfeNFCe", "www.sefaz.go.gov.br/nfce/consulta",
     "www.sefaz.go.gov.br/nfce/consulta"},
    {"DF", "SVRS", "SVRS", "SVC-AN", "http://www.fazenda.df.gov.br/nfce/qrcode", "http://www.fazenda.df.gov.br/nfce/qrcode",
     "www.fazenda.df.gov.br/nfce/consulta", "www.fazenda.df.gov.br/nfce/consulta"},
};

// Finds a state's row by a linear search, or gives nullptr for an unknown or empty sigla. The
// pointer refers to the constant table, so it stays valid for the whole run and must not be
// deleted.
const UF *uf(const QString &sigla)
{
    // Makes the search indifferent to case and surrounding spaces: " sp " becomes "SP".
    const QByteArray s = sigla.trimmed().toUpper().toLatin1();
    for (const UF &u : kUFs)
        if (s == u.sigla)
            return &u;
    return nullptr;
}

} // namespace

// The siglas come from the same table that uf() searches, so each one returned here is sure to be
// found by the other functions.
QStringList siglasUF()
{
    QStringList r;
    for (const UF &u : kUFs)
        r << QString::fromLatin1(u.sigla);
    return r;
}

// Any model other than NF-e reads the NFC-e column. The result is a name such as "SVRS", to be
// passed on to enderecoDoAutorizador(), and is empty for an unknown state.
QString autorizadorDaUF(const QString &sigla, Modelo modelo)
{
    const UF *u = uf(sigla);
    return u ? QString::fromLatin1(modelo == Modelo::NFe ? u->nfe : u->nfce) : QString();
}

// The contingency authority belongs to NF-e only, so there is no model to choose.
QString contingenciaDaUF(const QString &sigla)
{
    const UF *u = uf(sigla);
    return u ? QString::fromLatin1(u->svc) : QString();
}

// Derives the emission type from the contingency authority, so that the tpEmis written in the note
// agrees with the server enderecoContingencia() picks. SP has SVC-AN and gives 6, PR has SVC-RS
// and gives 7; an unknown state gives 0, which callers must not write as an emission type.
int tpEmisContingencia(const QString &sigla)
{
    const QString svc = contingenciaDaUF(sigla);
    return svc == QLatin1String("SVC-AN") ? 6 : svc == QLatin1String("SVC-RS") ? 7 : 0;
}

// The common second step of the lookups. The name must be spelt exactly as in the tables, since it
// is neither trimmed nor upper-cased here: "SVRS" is found, "svrs" is not.
QString enderecoDoAutorizador(const QString &autorizador, Modelo modelo, Ambiente amb, Servico s)
{
    const QByteArray nome = autorizador.toLatin1();
    // Every value other than Producao selects the homologation address.
    const bool producao = amb == Ambiente::Producao;
    // This service and the register query have no entry in Nomes, so both must return before the
    // index further down.
    if (s == Servico::DistribuicaoDFe)
        return {};   // national environment only, never a state's authority
    // The register query has its own table and never falls through to kAutorizadores. A
    // contingency name finds no row in it and gives an empty address.
    if (s == Servico::ConsultaCadastro) {
        if (modelo != Modelo::NFe)
            return {};
        for (const Cadastro &c : kCadastros)
            if (nome == c.nome)
                return QString::fromLatin1(producao ? c.producao : c.homologacao);
        return {};
    }
    // For "SP", NFe, Homologacao and the authorisation service, the row with SP and NFe matches,
    // its homologation folder is taken, and entry 0 of kAsmxSPNFe adds "nfeautorizacao4.asmx".
    for (const Autorizador &a : kAutorizadores) {
        if (nome != a.nome || a.modelo != modelo)
            continue;
        // Voiding at a contingency authority ends here with an empty result, although its name
        // list does hold a file name for that service.
        if (s == Servico::Inutilizacao && !a.inutiliza)
            return {};
        // The service's numeric value is the index, without a bounds check. The enumerators that
        // get this far must therefore run from 0 to 5 in the order of Nomes; a service added to
        // Servico needs either an entry in every list or an early return above.
        return QString::fromLatin1(producao ? a.producao : a.homologacao) + QString::fromLatin1((*a.nomes)[size_t(s)]);
    }
    // Reached when the authority does not serve the model, for example BA with NFC-e.
    return {};
}

// Chains the two steps for normal emission. The state's sigla may be in any case, because uf()
// normalises it before the authority's name is taken from the table.
QString enderecoOficial(const QString &sigla, Modelo modelo, Ambiente amb, Servico s)
{
    const QString a = autorizadorDaUF(sigla, modelo);
    return a.isEmpty() ? QString() : enderecoDoAutorizador(a, modelo, amb, s);
}

// Always searches as NF-e, the only model under which the contingency authorities have rows. The
// result is empty for an unknown state, and also for voiding, the register query and the
// distribution service.
QString enderecoContingencia(const QString &sigla, Ambiente amb, Servico s)
{
    const QString a = contingenciaDaUF(sigla);
    return a.isEmpty() ? QString() : enderecoDoAutorizador(a, Modelo::NFe, amb, s);
}

// The pair is filled by position: the QR code address first, then the key consultation address. An
// unknown state gives a default EnderecosConsulta.
EnderecosConsulta consultaOficial(const QString &sigla, Ambiente amb)
{
    const UF *u = uf(sigla);
    if (!u)
        return {};
    const bool producao = amb == Ambiente::Producao;
    return {QString::fromLatin1(producao ? u->qrProducao : u->qrHomologacao),
            QString::fromLatin1(producao ? u->chaveProducao : u->chaveHomologacao)};
}

} // namespace dfe
