#pragma once
// Billing the services of a concluded order as service invoices (TOSController::FaturarServicosOS):
// what each invoice group is handed to the NFS-e service object, and the seams the tests and
// tools use (the service object of this thread, a look at each note before it is sent, a pause
// between reserving a group and writing its rows).

#include "services/orders/OSController.h"
#include "nfse/Dps.h"

#include <functional>

class TDmNFSe;

namespace os {

// One invoice group as it is sent: the DPS, and what the national DPS does not carry (the
// service line, the batch and the place where the IBS/CBS fall), kept here and written to the
// step's log line.
struct TNotaServicoOS {
    QString CodigoLC116;           // the group's code as the items have it
    int Rps = 0;
    QString Lote;
    nfse::TDps Dps;
    // The one service line of the note.
    QString DescricaoLinha;        // distinct item descriptions joined by "; " (250)
    int TipoUnidade = 0;           // 1..7 the unit types in order, 0 "quantity"
    Decimal Quantidade, ValorUnitario;
    // IBS/CBS incidence (only when the group carries the block).
    int IncidenciaTipo = 0;
    int IncidenciaMunicipio = 0;
    QString IncidenciaNome;
};

// While alive, the service-invoice billing of this thread uses `servico` (tests, tools);
// the program's DmNFSe() otherwise.
class TUsarServicoNFSe {
public:
    explicit TUsarServicoNFSe(TDmNFSe &servico);
    ~TUsarServicoNFSe();
    TUsarServicoNFSe(const TUsarServicoNFSe &) = delete;
    TUsarServicoNFSe &operator=(const TUsarServicoNFSe &) = delete;
private:
    TDmNFSe *anterior_;
};

// Called with each note just before it is sent (tests: the model of a group).
extern std::function<void(const TNotaServicoOS &)> AoTransmitirNFSeOS;
// Called for each group after its RPS and code were taken and before its rows are written
// (tests: a second station changing a refused row meanwhile).
extern std::function<void(const QString &aCodigoLC116, int aRps)> AntesDeGravarGrupoNFSeOS;

// The 6-digit national service code of an LC 116 code: its digits, a leading "0" when their
// count is odd, "01" appended when that gives 4 digits ("14.01" -> "140101", "701" -> "070101").
QString CodigoTributacaoNacional(const QString &aLC116);

} // namespace os
