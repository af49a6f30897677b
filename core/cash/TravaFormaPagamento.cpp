#include "core/cash/TravaFormaPagamento.h"

#include "platform/db/Database.h"

void TravarFormaPagamento(db::Connection &c, db::Transaction *tx, int forma)
{
    if (forma <= 0)
        return;
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT CODIGO FROM FORMA_PAGAMENTO WHERE CODIGO = :F WITH LOCK"), {{QStringLiteral("F"), forma}});
    while (q.next()) {
        // the row is locked as it is fetched
    }
}
