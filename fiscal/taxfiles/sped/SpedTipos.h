#pragma once
// What both EFD files and their pre-validator share about a company's tax set-up: the tax
// regime, the PIS/COFINS rates and the totals and balances of the ICMS apportionment. Amounts
// and rates are exact decimals with four places; a rate is a percentage (1.65 means 1.65 %).

#include "platform/db/Decimal.h"

#include <QString>
#include <vector>

namespace sped {

enum class TSpedRegime {
    srSimplesNacional,
    srLucroPresumidoCaixa,
    srLucroPresumidoCompetencia,
    srLucroReal,
    srLucroArbitrado,
    srProdutorRural,
    srMEI,
    srRegimeMisto,
    srDesconhecido,
};

// Four places: every amount of the apportionment records is kept at this scale.
inline db::Decimal Valor4(std::int64_t milesimos) { return db::Decimal(milesimos, 4); }

struct TSpedAliquotas {
    db::Decimal AliqPisNaoCumulativo{0, 4};
    db::Decimal AliqCofinsNaoCumulativo{0, 4};
    db::Decimal AliqPisCumulativo{0, 4};
    db::Decimal AliqCofinsCumulativo{0, 4};

    // 1.65, 7.60, 0.65 and 3.00.
    static TSpedAliquotas Padrao();
    bool ParaCstNaoCumulativo() const { return AliqPisNaoCumulativo > db::Decimal(0, 4); }
};

// Inputs of the ICMS apportionment.
struct TE110Totais {
    db::Decimal Debitos{0, 4}, Creditos{0, 4}, AjusteDocDeb{0, 4}, AjusteDocCred{0, 4}, AjusteOutrosDeb{0, 4},
        AjusteOutrosCred{0, 4}, EstornoCred{0, 4}, EstornoDeb{0, 4}, TotDeducoes{0, 4}, DebitoEspecial{0, 4},
        SaldoCredorAnt{0, 4};
};

// The amount fields of register E110, VL_TOT_DEBITOS to DEB_ESP, in the register's order.
struct TE110Saldos {
    db::Decimal VlTotDebitos{0, 4}, VlAjDebitos{0, 4}, VlTotAjDebitos{0, 4}, VlEstornosCred{0, 4}, VlTotCreditos{0, 4},
        VlAjCreditos{0, 4}, VlTotAjCreditos{0, 4}, VlEstornosDeb{0, 4}, VlSldCredorAnt{0, 4}, VlSldApurado{0, 4},
        VlTotDed{0, 4}, VlIcmsRecolher{0, 4}, VlSldCredorTransportar{0, 4}, DebEsp{0, 4};
};

// ICMS-ST totals.
struct TE210Totais {
    db::Decimal VlRetencaoST{0, 4}, VlOutCredST{0, 4}, VlBcIcmsSt{0, 4}, SaldoCredorAnt{0, 4};
};
struct TE210TotaisUF {
    QString UF;
    TE210Totais Totais;
};
using TE210TotaisUFs = std::vector<TE210TotaisUF>;

// True for the document models a C100 may carry: "01", "1B", "04", "09", "21", "22", "55",
// "65", "99" (blanks trimmed, exact and case-sensitive).
bool ModeloDocumentoValido(const QString &modelo);

// The regime of a numeric regime code ("1" to "5") and the PIS/COFINS incidence.
TSpedRegime RegimePorCodigo(const QString &codigo, const QString &incidencia);

} // namespace sped
