#pragma once
// The NF-e/NFC-e 4.00 document as plain values. Amounts are exact decimals; only the serializer turns it
// into XML, choosing the layout's groups and writing the tags in the layout's order.

#include "db/Decimal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace dfe {

using Valor = std::optional<db::Decimal>;

// verProc of a program version: "Kandrel " and the version ("1.0.0" when none), cut to the
// layout's 20 characters.
inline QString verProcDaVersao(const QString &versao)
{
    return (QStringLiteral("Kandrel ") + (versao.isEmpty() ? QStringLiteral("1.0.0") : versao)).left(20);
}

// The issuing program's name and version as the programs write them in verProc: the running
// program's version (set at its start).
inline QString verProcPadrao() { return verProcDaVersao(QCoreApplication::applicationVersion().trimmed()); }

enum class Modelo { NFe = 55, CTe = 57, NFCe = 65, CTeOS = 67 };
enum class Ambiente { Producao = 1, Homologacao = 2 };

struct Endereco {
    QString xLgr, nro, xCpl, xBairro, cMun, xMun, UF, CEP, cPais = QStringLiteral("1058"), xPais = QStringLiteral("BRASIL"), fone;
};

struct Identificacao {
    int cUF = 35;
    QString cNF;             // 8 digits; drawn by the builder when empty
    QString natOp = QStringLiteral("VENDA");
    Modelo mod = Modelo::NFCe;
    int serie = 1;
    qint64 nNF = 0;
    QDateTime dhEmi;
    QDateTime dhSaiEnt;      // NF-e only, optional
    int tpNF = 1;
    int idDest = 1;
    QString cMunFG;
    int tpImp = 4;           // 4 DANFE NFC-e, 1 portrait DANFE
    int tpEmis = 1;          // 1 normal, 9 offline NFC-e
    Ambiente tpAmb = Ambiente::Homologacao;
    int finNFe = 1;
    int indFinal = 1;
    int indPres = 1;
    std::optional<int> indIntermed;
    QString verProc = verProcPadrao();
    QDateTime dhCont;        // contingency start
    QString xJust;           // contingency reason, 15 to 256 characters
    QStringList refNFe;      // referenced documents by key
    QString cMunFGIBS;       // NF-e: municipality of the IBS event (government purchase)
    struct CompraGov {       // gCompraGov
        int tpEnteGov = 0;
        db::Decimal pRedutor;
        int tpOperGov = 1;   // 1 supply
    };
    std::optional<CompraGov> gCompraGov;
};

struct Emitente {
    QString CNPJ, CPF, xNome, xFant;
    Endereco ender;
    QString IE, IEST, IM, CNAE;
    int CRT = 1;             // 1 simples nacional, 2 excess, 3 normal, 4 MEI
};

struct Destinatario {
    QString CNPJ, CPF, idEstrangeiro, xNome;
    std::optional<Endereco> ender;
    int indIEDest = 9;
    QString IE, email;
};

struct Rastro {
    QString nLote;
    db::Decimal qLote;
    QDate dFab, dVal;
    QString cAgreg;
};

struct OrigemCombustivel {  // origComb
    int indImport = 0;       // 0 national, 1 imported
    QString cUFOrig;
    db::Decimal pOrig;
};

struct Combustivel {
    QString cProdANP, descANP;
    Valor pGLP, pGNn, pGNi, vPart;
    QString CODIF;
    QString UFCons;
    // encerrante (pump closing readings)
    QString nBico, nBomba, nTanque;
    Valor vEncIni, vEncFin;
    Valor pBio;
    std::vector<OrigemCombustivel> origComb;
};

struct Produto {
    QString cProd, cEAN = QStringLiteral("SEM GTIN"), xProd, NCM, CEST, cBenef, EXTIPI, CFOP, uCom;
    db::Decimal qCom, vUnCom, vProd;
    QString cEANTrib = QStringLiteral("SEM GTIN"), uTrib;
    db::Decimal qTrib, vUnTrib;
    Valor vFrete, vSeg, vDesc, vOutro;
    int indTot = 1;
    QString xPed, nItemPed;
    std::vector<Rastro> rastro;
    std::optional<Combustivel> comb;
};

// A code of exactly `digitos` decimal digits (a CST, a CSOSN) as its number; -1 for any other
// text: the choices by code compare numbers instead of texts.
inline int numeroDoCodigo(QStringView s, qsizetype digitos)
{
    if (s.size() != digitos)
        return -1;
    int n = 0;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

// Every ICMS field of every group; the group is chosen by CST/CSOSN (and the two flags), and only the
// fields of that group that are set are written.
struct ICMS {
    QString orig = QStringLiteral("0"), CST, CSOSN;
    bool partilha = false;   // CST 10/90 shared between states (ICMSPart)
    bool repasse = false;    // CST 41/60 with ST passed on (ICMSST)
    QString modBC, modBCST, motDesICMSST, motRedAdRem, motDesICMS, indDeduzDeson, cBenefRBC, UFST;
    Valor vBC, pICMS, vICMS, pFCP, vFCP, qBCMono, adRemICMS, vICMSMono, vBCFCP, pMVAST, pRedBCST, vBCST, pICMSST,
        vICMSST, vBCFCPST, pFCPST, vFCPST, vICMSSTDeson, qBCMonoReten, adRemICMSReten, vICMSMonoReten, pRedAdRem,
        pRedBC, vICMSDeson, vICMSOp, pDif, vICMSDif, pFCPDif, vFCPDif, vFCPEfet, vICMSMonoOp, vICMSMonoDif,
        qBCMonoDif, adRemICMSDif, vBCSTRet, pST, vICMSSubstituto, vICMSSTRet, vBCFCPSTRet, pFCPSTRet, vFCPSTRet,
        pRedBCEfet, vBCEfet, pICMSEfet, vICMSEfet, qBCMonoRet, adRemICMSRet, vICMSMonoRet, pBCOp, vBCSTDest,
        vICMSSTDest, pCredSN, vCredICMSSN;
};

struct IPI {
    QString cEnq = QStringLiteral("999"), CST;
    Valor vBC, pIPI, qUnid, vUnid, vIPI;
};

// PIS and COFINS share one shape: group Aliq (CST 01, 02), Qtde (03), NT (04 to 09), Outr (the rest).
struct ContribuicaoSocial {
    QString CST = QStringLiteral("49");
    Valor vBC, aliquota, qBCProd, vAliqProd, valor;
};

struct IBSCBSParcela {       // gIBSUF, gIBSMun or gCBS
    db::Decimal aliquota;    // pIBSUF / pIBSMun / pCBS
    Valor pDif, vDif;
    Valor vDevTrib;
    Valor pRedAliq, pAliqEfet;
    db::Decimal valor;       // vIBSUF / vIBSMun / vCBS
};

struct IBSCBSRegular {
    QString CSTReg, cClassTribReg;
    db::Decimal pAliqEfetRegIBSUF, vTribRegIBSUF, pAliqEfetRegIBSMun, vTribRegIBSMun, pAliqEfetRegCBS, vTribRegCBS;
};

struct IBSCBSMono {
    Valor qBCMono, adRemIBS, adRemCBS, vIBSMono, vCBSMono;                                   // gMonoPadrao
    Valor qBCMonoReten, adRemIBSReten, vIBSMonoReten, adRemCBSReten, vCBSMonoReten;         // gMonoReten
    Valor qBCMonoRet, adRemIBSRet, vIBSMonoRet, adRemCBSRet, vCBSMonoRet;                   // gMonoRet
    Valor pDifIBS, vIBSMonoDif, pDifCBS, vCBSMonoDif;                                       // gMonoDif
    db::Decimal vTotIBSMonoItem, vTotCBSMonoItem;
};

struct IBSCBSCompraGov {     // gTribCompraGov
    db::Decimal pAliqIBSUF, vTribIBSUF, pAliqIBSMun, vTribIBSMun, pAliqCBS, vTribCBS;
};

struct IBSCBS {
    QString CST, cClassTrib;
    std::optional<int> indDoacao;
    bool temGrupo = false;   // gIBSCBS present
    db::Decimal vBC;
    IBSCBSParcela uf, mun, cbs;
    db::Decimal vIBS;
    std::optional<IBSCBSRegular> regular;
    std::optional<IBSCBSCompraGov> compraGov;
    std::optional<IBSCBSMono> mono;   // instead of gIBSCBS
    // gEstornoCred
    Valor vIBSEstCred, vCBSEstCred;
    // gCredPresOper
    Valor vBCCredPres;
    QString cCredPres;
    Valor pCredPresIBS, vCredPresIBS, pCredPresCBS, vCredPresCBS;
};

struct ICMSUFDest {          // interstate sale to a non-taxpayer
    db::Decimal vBCUFDest;
    Valor vBCFCPUFDest, pFCPUFDest;
    db::Decimal pICMSUFDest, pICMSInter, pICMSInterPart;
    Valor vFCPUFDest;
    db::Decimal vICMSUFDest, vICMSUFRemet;
};

struct Imposto {
    Valor vTotTrib;
    ICMS icms;
    std::optional<IPI> ipi;
    ContribuicaoSocial pis, cofins;
    std::optional<ICMSUFDest> icmsUFDest;
    std::optional<IBSCBS> ibscbs;
};

// The document item this item comes from (a return naming the returned note's item).
struct DFeReferenciado {
    QString chaveAcesso;
    int nItem = 0;           // 0: not written
};

struct Item {
    // Each member as its own initializer leaves it, without zeroing the item's few kilobytes first
    // (what a vector's emplace_back() of an aggregate would do).
    Item() {}
    Produto prod;
    Imposto imposto;
    QString infAdProd;
    Valor vItem;             // item total with the reform's taxes
    std::optional<DFeReferenciado> dfeReferenciado;
};

struct TotaisICMS {
    db::Decimal vBC, vICMS, vICMSDeson, vFCP, vBCST, vST, vFCPST, vFCPSTRet;
    Valor qBCMono, vICMSMono, qBCMonoReten, vICMSMonoReten, qBCMonoRet, vICMSMonoRet;
    db::Decimal vProd, vFrete, vSeg, vDesc, vII, vIPI, vIPIDevol, vPIS, vCOFINS, vOutro, vNF;
    Valor vTotTrib;
};

struct TotaisIBSCBS {
    db::Decimal vBCIBSCBS;
    db::Decimal vDifUF, vDevTribUF, vIBSUF, vDifMun, vDevTribMun, vIBSMun, vIBS, vCredPresIBS, vCredPresCondSusIBS;
    db::Decimal vDifCBS, vDevTribCBS, vCBS, vCredPresCBS, vCredPresCondSusCBS;
    bool temMono = false;
    db::Decimal vIBSMono, vCBSMono, vIBSMonoReten, vCBSMonoReten, vIBSMonoRet, vCBSMonoRet;
    Valor vIBSEstCred, vCBSEstCred;
};

struct Totais {
    TotaisICMS icms;
    std::optional<TotaisIBSCBS> ibscbs;
    Valor vNFTot;
};

struct Cartao {
    int tpIntegra = 2;
    QString CNPJ, tBand, cAut;
};

struct Pagamento {
    std::optional<int> indPag;
    QString tPag;            // "01" cash, "03" credit card, "17" PIX...
    QString xPag;
    db::Decimal vPag;
    std::optional<Cartao> card;
};

struct Transportador {       // transp/transporta
    QString CNPJ, CPF, xNome, IE, xEnder, xMun, UF;
};

struct Volume {              // transp/vol: every field optional
    std::optional<qint64> qVol;
    QString esp, marca, nVol;
    std::optional<db::Decimal> pesoL, pesoB;
};

struct Duplicata {
    QString nDup;
    QDate dVenc;
    db::Decimal vDup;
};

struct Cobranca {            // cobr: the invoice and its instalments
    QString nFat;
    Valor vOrig, vDesc, vLiq;
    std::vector<Duplicata> dup;
};

struct ResponsavelTecnico {
    QString CNPJ, xContato, email, fone;
    int idCSRT = 0;
    QString CSRT;            // secret: only its hash with the key is written
};

struct Documento {
    Identificacao ide;
    Emitente emitente;
    std::optional<Destinatario> dest;
    std::vector<Item> det;
    Totais total;
    QStringList autXML;      // CNPJ (14 digits) or CPF (11) allowed to download the XML
    int modFrete = 9;
    std::optional<Transportador> transporta;
    std::vector<Volume> vol;
    std::optional<Cobranca> cobr;
    std::vector<Pagamento> pag;
    Valor vTroco;
    QString infAdFisco, infCpl;
    std::optional<ResponsavelTecnico> infRespTec;
    // NFC-e supplementary data; filled by the signer from the signed document
    QString qrCode, urlChave;
};

} // namespace dfe
