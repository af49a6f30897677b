#pragma once
// The small formulas of a fiscal item's taxes, shared by every fiscal document: item values,
// ICMS-ST base and value, own ICMS, monophasic fuels and their ad-rem ICMS, the IBS/CBS rates
// of the tax reform, and the translation of codes into the document's enumerations.
// Pure functions on exact decimals: no database, no state; safe from any thread.
//
// Two roundings, never mixed up: money amounts round half away from zero; quantities and
// rates round half to even where said.

#include "platform/db/Decimal.h"

#include <QString>

namespace fiscal {

using db::Decimal;

enum class TCSTIcms { cstVazio, cst00, cst10, cst20, cst30, cst40, cst41, cst45, cst50, cst51, cst60, cst61, cst70, cst80, cst81, cst90 };
enum class TCSOSNIcms { csosnVazio, csosn101, csosn102, csosn103, csosn201, csosn202, csosn203, csosn300, csosn400, csosn500, csosn900 };
// Goods origins 0 (national) to 8, in their official order.
enum class TOrigemMercadoria { oeNacional, oeEstrangeiraImportacaoDireta, oeEstrangeiraAdquiridaBrasil, oeNacionalConteudoImportacaoSuperior40,
                               oeNacionalProcessosBasicos, oeNacionalConteudoImportacaoInferiorIgual40, oeEstrangeiraImportacaoDiretaSemSimilar,
                               oeEstrangeiraAdquiridaBrasilSemSimilar, oeNacionalConteudoImportacaoSuperior70 };

// Item values -------------------------------------------------------------------------------

struct TValoresItem {
    Decimal Total;        // the item value rounded to cents, never negative
    Decimal ValorUnitario; // total / quantity at the given decimals, never negative
};
// `decimais`: 4 for NF-e and NFC-e items, 2 for SAT items.
TValoresItem CalcularValoresItem(int decimais, const Decimal &quantidade, const Decimal &precoUnitario, const Decimal &valorItem);
// "SEM GTIN" unless asked to inform it and the code is a real one; then at least 13 digits.
QString GTINOuSemGTIN(const QString &codigo, bool informarGTIN);

TCSTIcms CSTICMSParaEnum(const QString &cst, bool estendido);
TCSOSNIcms CSOSNParaEnum(const QString &csosn);
TOrigemMercadoria OrigemParaEnum(int origem);
QString CSTDoisDigitos(const QString &codigo);
// Transfers, returns, shipments and other operations without a sale.
bool CFOPNaoOneroso(const QString &cfop);

// ICMS and ICMS-ST ---------------------------------------------------------------------------

bool TemICMSST(const QString &cst, const QString &csosn, bool incluir90);
bool STRetidaAnteriormente(const QString &cst, const QString &csosn);
bool TemICMSProprio(const QString &cst);
int ModalidadeBCST(int modalidade);
Decimal CalcularBaseST(int modalidade, const Decimal &quantidade, const Decimal &precoPautaST, const Decimal &percReducao,
                       const Decimal &percMVA, const Decimal &valorOperacao);
Decimal CalcularValorST(const Decimal &icmsProprio, const Decimal &aliquota, const Decimal &baseST);
Decimal CalcularValorImposto(const Decimal &aliquota, const Decimal &base);

// Monophasic fuels ---------------------------------------------------------------------------

struct TCombustivelMonofasico {
    int ANP = 0;
    bool PBio = false;
    bool OrigComb = false;
    QString UTrib;
};
constexpr int ANP_GLP = 210203001; // liquefied petroleum gas
bool CSTMonofasico(const QString &cst);
bool BuscarCombustivelMonofasico(int anp, TCombustivelMonofasico &linha);
QString UnidadeTributavelCombustivel(int anp);
bool CombustivelExigeOrigem(int anp);
bool OrigemEstrangeira(int origem);
Decimal QuantidadeTributavel(const Decimal &fator, const Decimal &quantidade);
Decimal AliquotaAdRemCombustivel(int anp, const Decimal &aliquota);
Decimal ValorAdRem(const Decimal &aliquota, const Decimal &quantidade);

// Tax reform (IBS and CBS) -------------------------------------------------------------------

struct TAliquotasIBSCBS {
    Decimal IBS;
    Decimal CBS;
};
// Rate texts with "," or "." as the point; a text that does not read gives the test year's
// rates (IBS 0.1, CBS 0.9 per cent).
TAliquotasIBSCBS LerAliquotasIBSCBS(const QString &ibs, const QString &cbs);
Decimal AliquotaEfetiva(const Decimal &reducaoA, const Decimal &reducaoB, const Decimal &aliquota);
struct TTransicaoReforma {
    bool ZerarIBSUF = false;
    bool ZerarIBSMun = false;
};
TTransicaoReforma RegraTransicaoReforma(int ano, int tipoGoverno);
// The government-purchase reducer known for a year (always 0 today); true only for 2026.
bool EhAnoTesteReforma(int ano, Decimal &redutor);

} // namespace fiscal
