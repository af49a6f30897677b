#pragma once
// Turns one sale or invoice item into the item of a fiscal document (NFC-e, NF-e): product
// group, taxes, fuel and the tax reform's groups, and adds it to the document's totals.
// Amounts are exact decimals; the document receives ten-thousandths at most. Two roundings
// are used, each where said: half to even and half away from zero.
//
// The caller owns the document: it adds the item to the document's list, fills an entry and a
// context, calls MontarItemFiscal once per item and then copies the totals into the document.
// Refused data raises std::runtime_error with the message the caller shows.

#include "dfe/Documento.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class TDados;
namespace db {
class DataSet;
class Query;
}

namespace fiscal {

using db::Decimal;

enum class TModeloItem : std::uint8_t { miNFe55 = 0, miNFCe65 = 1, miCFe59 = 2 };
enum class TRegTribSAT { Normal = 0, SimplesNacional = 1 };

struct TItemFiscalEntrada {
    int Item = 0;
    int IdProduto = 0;
    QString Descricao;
    int FkGrade = 0;
    QString CodBarra, NCM, CEST, CFOP, Unidade;
    Decimal Qtd, Preco, ValorItem;
    Decimal Desconto, Outros, Frete, Seguro;
    int FkLote = 0;
    Decimal TotalItem;
    QString CST, CSOSN;
    int Origem = -1; // goods origin kept on the item (0 to 8); -1: the product's ORIGEM
    Decimal BaseICMS, AliqICMS, ValorICMS;
    Decimal BaseICMSST, ValorICMSST;
    Decimal PstRet, VIcmsSubstituto;
    bool MVAInformado = false;
    Decimal MVA, MVAVirtual;
    Decimal ReducaoBase;
    Decimal PIcmsDeferido;
    int ModBCST = 4;
    Decimal PRedBCST;
    Decimal VBCFCP, PFCP, VFCPProprio;
    Decimal VBCFCPST, PFCPST, VFCPST;
    Decimal VBCFCPSTRet, PFCPSTRet, VFCPSTRet;
    Decimal VBCUFDest, VFCP, PIcmsUFDest, PIcmsInter, PIcmsInterPart, VFCPUFDest, VIcmsUFDest, VIcmsUFRemet;
    QString CST_IPI;
    Decimal AliqIPI, BaseIPI, ValorIPI;
    QString CST_PIS, CST_COFINS;
    Decimal BasePIS, AliqPIS, ValorPIS, BaseCOFINS, AliqCOFINS, ValorCOFINS;
    Decimal TribFed, TribImp, TribEst, TribMun;
    QString NItemPed;
};

struct TLeiturasItens;

struct TContextoEmissao {
    TModeloItem Modelo = TModeloItem::miNFCe65;
    TDados *Dados = nullptr;       // its connection serves the product look-ups
    int CRT = 1;                   // 1 Simples Nacional, 2 over the limit, 3 normal, 4 MEI
    bool InformarGTIN = false;
    QString UFEmitente, UFDestino, UFClienteST;
    bool DestNaoContribuinte = false;
    bool AtivarReforma = false;
    QString AliqIBSTexto, AliqCBSTexto;
    QString Finalidade;
    QString XPed;
    bool InfAdProdAtivo = false;
    bool CompraGovernamental = false;
    int TipoEnteGov = 0;           // 2 state, 4 municipality
    Decimal RedutorGov;
    int AnoEmissao = 0;
    TRegTribSAT RegTribSAT = TRegTribSAT::Normal;
    // Optional: the product look-up kept prepared across the items of one document.
    std::shared_ptr<db::Query> ConsultaProduto;
    // What the items read, read beforehand for the whole document (see TLeiturasItens); without
    // it each item reads its product, grade, lot and ICMS rate on its own.
    std::shared_ptr<TLeiturasItens> Leituras;
};

struct TItemFiscalSaida {
    bool Combustivel = false;
    bool CombMono = false;
    QString CSTComb;               // 02, 15, 53 or 61
    Decimal QBaseMono;
    Decimal AdRemICMSRet;
    QString MsgCST20;
};

struct TProdutoFiscalInfo {
    bool Achou = false;
    QString CodBeneficio;
    int Origem = 0;
    int MotivoDesoneracao = 0;
    bool Combustivel = false;
    int ANP = 0;
    Decimal PBio, GLP, GNN, GNI, PesoLiq;
    QString Descricao;
    Decimal AdRemICMSRet;
    QString CSTICMS;
    bool Servico = false;
    Decimal FatorConvTributavel;
    QString UnidadeTributavel;
    Decimal PercDifMono;
};

// A lot as the item's trace group needs it.
struct TLoteFiscal {
    int Produto = 0;
    QString Numero;
    QDate Fabricacao, Validade;
};

struct TTotaisFiscais {
    Decimal QBCMono, VICMSMono, QBCMonoReten, VICMSMonoReten, QBCMonoRet, VICMSMonoRet;
    Decimal QTribComb, VICMSDeson, VTotTrib;
    Decimal VBCIBSCBS, VIBS, VIBSUF, VIBSMun, VCBS;
    Decimal VIBSMono, VCBSMono, VIBSMonoRet, VCBSMonoRet, VDifIBS, VDifCBS;
};

// One item of a SAT coupon (CF-e), as plain values: the SAT layer writes it.
struct TItemCFe {
    int nItem = 0;
    QString cProd, cEAN, xProd, NCM, CFOP, uCom, CEST, infAdProd;
    QString indRegra = QStringLiteral("T");   // the item's values are truncated, not rounded
    Decimal qCom, vUnCom, vProd;
    dfe::Valor vDesc, vOutro;
    QString Orig, CST, CSOSN;
    Decimal pICMS;
    QString CSTPIS, CSTCOFINS;
    Decimal vBCPIS, pPIS, qBCProdPIS, vAliqProdPIS;           // pPIS as a fraction (0.0165)
    Decimal vBCCOFINS, pCOFINS, qBCProdCOFINS, vAliqProdCOFINS;
    Decimal vItem12741;                                       // approximate tax burden
};

void InicializarItemFiscal(TItemFiscalEntrada &e);
void ZerarTotaisFiscais(TTotaisFiscais &t);
// The current row of the receipt's item query (NFCE_DETALHE with the product's description).
void PreencherEntradaNFCe(const db::DataSet &itens, TItemFiscalEntrada &e);
void MontarItemCFe(TItemCFe &item, const TItemFiscalEntrada &e, const TContextoEmissao &ctx);
void MontarItemFiscal(dfe::Item &det, const TItemFiscalEntrada &e, const TContextoEmissao &ctx, TItemFiscalSaida &saida,
                      TTotaisFiscais &totais);
// The decimal digits of an integer, as QString::number gives them, built in place.
QString TextoDoInteiro(qint64 n);
// (a1 + ... + a6) - (s1 + ... + s9) over four-decimal amounts, rounded half away to cents, 0 when negative.
Decimal SomarValoresFiscais(const Decimal (&soma)[6], const Decimal (&subtrai)[9]);
// The document's monophasic totals (each pair only when not zero, in cents) and, with the tax
// reform on, its IBS/CBS totals, from the accumulator of the items.
void CopiarTotaisFiscais(const TTotaisFiscais &totais, bool reforma, dfe::Totais &total);

TProdutoFiscalInfo LerProdutoFiscal(TDados &dados, int idProduto, db::Query *consulta = nullptr);
// The product columns LerProdutoFiscal reads, on the alias P, and the reading of them from a row
// of a query that selects them from column `primeira` on.
QString ColunasProdutoFiscal();
TProdutoFiscalInfo ProdutoFiscalDaLinha(const db::Query &q, int primeira);
// The same columns in two parts, for a document that reads its products in a set: those every
// item takes (the description is read beside them, given here), and those only a fuel takes (its
// ANP code, mixture, ad rem rate and taxable unit), read for the fuels alone. For a fuel both parts
// together give what ProdutoFiscalDaLinha gives; any other product keeps the defaults there, which
// only the fuel's group reads.
// The marks come as one number of these bits (each the column compared with 'S'; a null one is
// not set): the fuel's, the service's and the kit's to replace (EXPLODIR_NF and COMPOSICAO).
QString ColunasProdutoFiscalGerais();
enum : int { MarcaCombustivel = 1, MarcaServico = 2, MarcaKit = 4 };
TProdutoFiscalInfo ProdutoFiscalGeralDaLinha(const db::Query &q, int primeira, const QString &descricao);
int MarcasDaLinha(const db::Query &q, int primeira);
QString ColunasProdutoCombustivel();
void CombustivelDaLinha(const db::Query &q, int primeira, TProdutoFiscalInfo &p);
// The " - " suffix of a grade (or of the product's measures) from the texts already read.
QString SufixoDaGrade(const QString &tamanhoCor);

// Tax reform (IBS/CBS) ---------------------------------------------------------------------

enum class TCSTIBSCBS : std::uint8_t {
    Nenhum, cst000, cst010, cst011, cst200, cst220, cst221, cst222, cst400, cst410, cst510, cst515, cst550, cst620,
    cst800, cst810, cst811, cst820, cst830
};
TCSTIBSCBS CSTIBSCBSParaEnum(const QString &cst);   // Nenhum for a text that is not a reform CST
QString CSTIBSCBSTexto(TCSTIBSCBS cst);

struct TReformaInfo {
    QString cClassTrib;
    TCSTIBSCBS CST = TCSTIBSCBS::Nenhum;
    Decimal RedIBS, RedCBS;
    bool ExigeTribRegular = false;
};

// The rows the builder reads per item, read for a whole document in a few set queries. A
// product, grade or lot missing here is read by the item itself; the ICMS rates by state are
// kept as the first item asks for them.
struct TLeiturasItens {
    QHash<int, TProdutoFiscalInfo> Produtos;  // by product code
    QHash<int, QString> Medidas;              // the product's MEDIDAS, by product code
    QHash<int, QString> Grades;               // "TAMANHO COR" of the grade, by grade code
    QHash<int, TLoteFiscal> Lotes;            // by lot code
    QHash<QString, Decimal> IcmsPorUF;        // the internal rate of a state
    QHash<int, TReformaInfo> Reforma;        // the IBS/CBS classification, by product code
};

TReformaInfo LerReformaProduto(TDados &dados, int idProduto, bool documentoConsumidor);
// The classification from a row whose columns, from `primeira` on, are those LerReformaProduto
// reads (all null: the default classification, as for a product the procedure gives no row).
TReformaInfo ReformaDaLinha(const db::Query &q, int primeira);
// The same from the values of those columns (a null class: the default one).
TReformaInfo ReformaDosValores(const QString &classe, const QString &cst, const Decimal &redIBS, const Decimal &redCBS,
                               int exigeTribRegular);
Decimal CalcularBaseIBSCBS(const dfe::Item &det);
Decimal CalcularVItem(const dfe::Item &det);
void MontarCompraGovernamental(dfe::IBSCBS &g, const TContextoEmissao &ctx, bool cst200, const Decimal &redCBS,
                               const Decimal &redIBS, const Decimal &base);
void MontarIBSCBS(dfe::Item &det, const TItemFiscalEntrada &e, const TContextoEmissao &ctx, TTotaisFiscais &totais);

} // namespace fiscal
