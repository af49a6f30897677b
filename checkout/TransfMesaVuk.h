#pragma once
// Moving a restaurant table's open order to another table: the origin's lines go to the
// destination's open sale (a new one when it has none), the origin sale is left cancelled and
// empty, the origin table free and the destination occupied — all in one transaction.

#include "platform/db/Database.h"

#include <QString>
#include <functional>

class TDados;

namespace vuk {

class TTransfMesaVuk {
public:
    explicit TTransfMesaVuk(TDados &dados);

    // Runs inside the transaction after the lines moved (tests make it fail there).
    std::function<void(db::Transaction &)> AntesDeGravar;

    // Checks and moves; a refusal is thrown as TErroVuk before anything is written. Answers
    // the destination's sale code.
    int Transferir(const QString &origem, const QString &destino);

private:
    TDados &dados_;
};

} // namespace vuk
