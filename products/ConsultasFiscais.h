#pragma once
// The look-ups of the small code pickers of the tax-rule screens: NCM (IBPT), state, CFOP,
// ICMS CST or CSOSN, PIS/COFINS and IPI situations. Texts go as parameters; a code search text
// that is not a whole number finds nothing.

#include "platform/db/Database.h"

#include <QVector>

namespace produtos {

struct CodigoDescricao {
    QString codigo, descricao;
};

// Empty: every row. A whole number: the codes containing it; otherwise the descriptions
// containing the text, shown in capitals.
QVector<CodigoDescricao> BuscarNCM(db::Connection &c, const QString &texto);
// Empty: every state; under 3 characters: by abbreviation; longer: the names containing it.
// The code is the abbreviation.
QVector<CodigoDescricao> BuscarEstado(db::Connection &c, const QString &texto);
// Active CFOPs. `tipo` "" (any), "ES" (any direction, `operacao` applies to the opening list
// only) or the direction "E"/"S" with `operacao` "I"/"E". `codigo` empty: the opening list.
QVector<CodigoDescricao> BuscarCFOPAtivo(db::Connection &c, const QString &tipo, const QString &operacao,
                                         const QString &codigo);
QVector<CodigoDescricao> ListarCSTouCSOSN(db::Connection &c, bool cst);
// `tipo` "E" entry or "S" output.
QVector<CodigoDescricao> ListarPisCofins(db::Connection &c, const QString &tipo);
QVector<CodigoDescricao> ListarIPI(db::Connection &c, const QString &tipo);

} // namespace produtos
