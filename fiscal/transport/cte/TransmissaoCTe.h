#pragma once
// The road CT-e editor's rules without widgets: the ICMS value and the transmit steps (checks, the
// stored key queried first, build, sign, validate, send, the row's state and the authorised XML
// written to the CT-e folder). Dialogs go through TDialogo.

#include "fiscal/transport/cte/CTeRodoviario.h"

class TDados;
namespace dfe { class ClienteSefaz; class Assinador; }

namespace cte {

// VALOR_ICMS: CST "00", "20" and "90" give BASE x ALIQUOTA / 100 (two places, ABNT); any other 0.
db::Decimal CalcularICMS(const QString &cst, const db::Decimal &base, const db::Decimal &aliquota);

enum class TResultadoTransmissao { Autorizado, Duplicidade, Recusado, Falta };

// F3 on the CT-e row `codigo` (posted). The data module is configured here for model 57.
TResultadoTransmissao TransmitirCTe(TDados &dados, TdmCTe &dm, int codigo, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador);

// PATH_ENVIADAS_CTE/<CNPJ digits>/<yyyyMM>/<key>-cte.xml
QString ArquivoXmlAutorizado(const TConfigCTe &cfg, const QString &cnpj, const QDate &emissao, const QString &chave);

} // namespace cte
