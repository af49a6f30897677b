#pragma once
// The road CT-e (model 57) of layout 4.00 as plain values with exact decimals, and its writer in
// the layout's order. What the layout no longer carries (payment form, insurance, the road modal's
// vehicles, drivers, forecast date and full-load flag) stays in the model for the DACTE and is not
// written. Texts are cut at the layout's maximum; empty optional texts are left out.

#include "Documento.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

typedef struct _xmlDoc xmlDoc;

namespace dfe {

inline constexpr const char *kNamespaceCTe = "http://www.portalfiscal.inf.br/cte";
inline constexpr int kModeloCTe = 57;

struct EnderecoCTe {
    QString xLgr, nro, xCpl, xBairro, cMun, xMun, CEP, UF, fone;
    bool comPais = false;     // cPais 1058 / xPais "Brasil"
};

struct ParteCTe {             // rem, dest
    QString CNPJCPF, IE, xNome, xFant, fone, email;
    EnderecoCTe ender;
};

struct ComponenteCTe {
    QString xNome;
    db::Decimal vComp;
};

struct ICMSCTe {
    QString CST;              // "00", "20", "40", "41", "51", "60", "90"; empty: no group
    db::Decimal vBC, pICMS, vICMS;
    Valor pRedBC;             // ICMS20 (required), ICMS90 (left out at 0)
    Valor vCred;              // ICMS90
};

struct QuantidadeCarga {      // infQ
    QString cUnid, tpMed;
    db::Decimal qCarga;
};

struct OutroDocumento {       // infOutros
    QString tpDoc = QStringLiteral("00"), descOutros, nDoc;
    Valor vDocFisc;           // left out at 0
};

struct SeguroCTe {            // kept for the DACTE
    int respSeg = 0;
    QString xSeg, nApol, nAver;
    db::Decimal vCarga;
};

struct VeiculoCTe {           // kept for the DACTE
    QString cInt, placa, RENAVAM, UF;
    qint64 tara = 0, capKG = 0, capM3 = 0;
    int tpRod = -1, tpCar = -1;
    bool reboque = false;
};

struct MotoristaCTe {
    QString xNome, CPF;
};

struct CTe {
    // ide
    int cUF = 0;
    QString cCT, CFOP, natOp;
    int forPag = 1;           // 0 paid, 1 to be paid (DACTE only)
    int serie = 1;
    qint64 nCT = 0;
    QDateTime dhEmi;
    int tpImp = 1, tpEmis = 1;
    Ambiente tpAmb = Ambiente::Homologacao;
    int tpCTe = 0;            // 0 normal, 1 complementary
    int procEmi = 0;
    QString verProc = QStringLiteral("4.0");
    QString cMunEnv, xMunEnv, UFEnv;
    QString modal = QStringLiteral("01");
    int tpServ = 0;
    QString cMunIni, xMunIni, UFIni, cMunFim, xMunFim, UFFim;
    int retira = 0;
    int indIEToma = 1;        // 1 contributor, 2 exempt, 9 non-contributor
    int toma = 0;             // toma3: 0 sender, 3 recipient
    // compl
    QString obsFisco;         // one ObsFisco with xCampo "Fisco" when not empty
    QString xObs, fluxoOrig, fluxoDest;
    // emit
    QString emitCNPJ, emitIE, emitNome, emitFant;
    EnderecoCTe enderEmit;
    int CRT = 0;
    std::optional<ParteCTe> rem, dest;
    // vPrest
    db::Decimal vTPrest, vRec;
    std::vector<ComponenteCTe> comp;
    // imp
    ICMSCTe icms;
    Valor vTotTrib;
    db::Decimal vPIS, vCOFINS;  // infTribFed: DACTE only
    // infCTeNorm (tpCTe 0)
    Valor vCarga;
    QString proPred;
    std::vector<QuantidadeCarga> infQ;
    std::vector<QString> chavesNFe;
    std::vector<OutroDocumento> outros;
    QString RNTRC = QStringLiteral("00000000");
    std::vector<SeguroCTe> seguros;
    std::vector<VeiculoCTe> veiculos;
    std::vector<MotoristaCTe> motoristas;
    QDate dPrev;
    // infCteComp (tpCTe 1)
    QString chCTeComplementado;
    std::optional<ResponsavelTecnico> infRespTec;
    QString qrCodCTe;         // infCTeSupl
};

// Draws cCT (8 digits, never nCT's own) when empty and returns the key (model 57).
QString preparaChaveCTe(CTe &c);
QString chaveDoCTe(const CTe &c);
// The authority's published QR address with chCTe and tpAmb.
QString qrCodeCTe(const QString &chave, Ambiente amb);
// The unsigned <CTe> element. Throws std::invalid_argument for a value the layout cannot carry.
QByteArray serializaCTe(const CTe &c);

// The schema folder of the CT-e package: "Schemas/CTe" beside the programs unless another one holding
// cte_v4.00.xsd is named (the company's PATH_SCHEMA_CTE).
QString pastaSchemasCTePadrao();
void defineDiretorioSchemasCTe(const QString &pasta);
QString diretorioSchemasCTe();
// Faults of a signed or unsigned CTe against cte_v4.00.xsd and its rodo against
// cteModalRodoviario_v4.00.xsd, as texts (empty when valid).
QStringList validaCTe(const QByteArray &xml);
// Signs infCte and returns the signed document.
class Assinador;
QByteArray assinaCTe(const Assinador &a, const QByteArray &xml);

// ---------------------------------------------------------------- web services

enum class Servico;
struct RespostaSefaz;
class ClienteSefaz;

// The published CT-e 4.00 address of a state's authority (its own or the virtual one it uses);
// `os`: the CT-e OS's reception (CTeRecepcaoOSV4) in the place of CTeRecepcaoSincV4.
QString enderecoPublicadoCTe(const QString &uf, Ambiente amb, Servico s, bool os = false);
// The signed CTe to CTeRecepcaoSincV4 (gzip in base64): the answer retCTe with its protCTe; an
// authorised document gives the cteProc in `processado`. The client's model must be CTe.
RespostaSefaz autorizaCTe(ClienteSefaz &cliente, const QByteArray &cteAssinado);
// The key's situation (consSitCTe); with the signed document an authorised answer gives the cteProc.
RespostaSefaz consultaCTe(ClienteSefaz &cliente, const QString &chave, const QByteArray &cteAssinado = {});
RespostaSefaz statusCTe(ClienteSefaz &cliente, int cUF);
// <cteProc versao="4.00"> with the signed CTe and its protCTe.
QByteArray montaCteProc(const QByteArray &cteAssinado, const QByteArray &protCTe);

// What the screens read of a CT-e or cteProc (network off).
struct CTeLido {
    QString chave, nProt, dhRecbto;
    int cStat = 0;
    int serie = 0;
    qint64 nCT = 0;
    QDateTime dhEmi;
    QString destCNPJCPF, destNome;
    QByteArray xml;              // as read
};
CTeLido leCTe(const QByteArray &xml);

} // namespace dfe
