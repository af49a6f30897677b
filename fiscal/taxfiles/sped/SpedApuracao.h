#pragma once
// The monthly ICMS apportionment of registers E110 and E210 from a run's staged summaries (C190),
// its hand-kept adjustments (SPED_AJUSTES) and the credit carried from the previous month.
// No state: every method is static. Amounts have four places.

#include "fiscal/taxfiles/sped/SpedTipos.h"
#include "platform/db/Database.h"

#include <QDate>
#include <QString>

namespace sped {

class TSpedApuracao {
public:
    static TE110Totais ObterTotaisICMS(db::Connection &Conexao, int SpedID);
    // The credit the newest run of the month before carried (0 without one or on a failure).
    static db::Decimal ObterSaldoCredorAnterior(db::Connection &Conexao, int EmpresaID, const QDate &dtIni);
    static TE110Saldos CalcularE110(const TE110Totais &Totais);
    static TE210Totais ObterTotaisIcmsST(db::Connection &Conexao, int SpedID);
    // Per state: the company's own first (upper-cased, even without amounts), the others in the
    // order of their first row; an interstate row takes its participant's state.
    static TE210TotaisUFs ObterTotaisIcmsST_PorUF(db::Connection &Conexao, int SpedID, const QString &UfEmpresa);
    // The state of an IBGE code's first two digits ("35" -> "SP"); empty for none.
    static QString UFDoCodigoIBGE(const QString &codMun);
};

} // namespace sped
