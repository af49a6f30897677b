#pragma once
// Default outgoing taxation of a product registered from a supplier note's line (company defaults,
// refined by the NCM's rule, overridden to tax substitution when the supplier's line shows ICMS-ST
// already borne), and the bonus goods rules (entries without payment, and how they enter cost).

#include "platform/db/Decimal.h"

#include <QString>
#include <QVariantHash>

namespace db {
class Connection;
}

struct TContextoFiscalEntrada {
    QString NCM, CEST, CFOPFornecedor, CSTFornecedor, CSOSNFornecedor, UFFornecedor;
    int Origem = -1;
    bool FornecedorSimples = false;
    void LimparContexto() { *this = TContextoFiscalEntrada(); }
};

struct TTributacaoResolvida {
    QString CFOP, CSTICMS, CSOSN, CFOPExterno, CSTExterno, CSOSNExterno, CSTEntrada, CSTSaida, CSTIPI;
    db::Decimal AliqICMS, AliqICMSExterno, AliqPIS, AliqCOFINS, AliqIPI, ReducaoBase, MVA, FCP;
    int Origem = 0;
    QString CClassTrib, CSTIbsCbs;
    QString Fonte;
};

// The last two characters of the trimmed text, or the whole trimmed text when shorter than 3.
QString UltimosDoisCaracteres(const QString &texto);
bool VemComST(const TContextoFiscalEntrada &ctx);
// The company's EMPRESA row (empty hash when none), read once by the caller.
QVariantHash LerEmpresaFiscal(db::Connection &c, int empresa);
// Four layers: built-in, company (when `empresa` is not empty), the NCM's rule, the note's ST.
TTributacaoResolvida ResolverTributacao(db::Connection *c, const QVariantHash &empresa, const TContextoFiscalEntrada &ctx);
// Writes the result into a product record: texts only when not empty, rates and origin always,
// base reduction, MVA and FCP only above 0.
void GravarTributacaoNoProduto(QVariantHash &produto, const TTributacaoResolvida &t);
TTributacaoResolvida AplicarTributacaoPadrao(db::Connection *c, QVariantHash &produto, const QVariantHash &empresa,
                                             const TContextoFiscalEntrada &ctx);

// Bonus goods.
enum class TModoCusteioBonificacao { mcDocumento, mcIgnora, mcRateio };

struct TLoteBonificado {
    db::Decimal QtdPaga, ValorPago, ExtrasPagos, QtdRecebida, ExtrasTotais;
    bool TemBonificacao = false;
};

TModoCusteioBonificacao ModoCusteioBonificacao(db::Connection *c, int empresa);
QString DescricaoModoCusteio(TModoCusteioBonificacao m);
// The bundle's unit cost (4 decimals, never negative), or -1 when it has none.
db::Decimal CustoDoLote(const TLoteBonificado &lote, TModoCusteioBonificacao m);
bool LoteSoDeBrinde(const TLoteBonificado &lote);
