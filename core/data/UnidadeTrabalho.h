#pragma once
// One unit of work of its own: a transaction that waits a while for a row another terminal
// holds, committed when the work returns and rolled back when it throws.

#include "core/data/Dados.h"
#include "platform/db/Database.h"

#include <memory>
#include <type_traits>

namespace dados {

// Started, waiting up to `esperaSegundos` for a held row before it reports the lock.
inline std::unique_ptr<db::Transaction> novaTransacao(TDados &d, int esperaSegundos = 15)
{
    db::TxOptions op;
    op.wait = db::TxOptions::Wait::Timeout;
    op.lockTimeoutSeconds = esperaSegundos;
    auto tx = d.Conexao.newTransaction(op);
    tx->start();
    return tx;
}

// Runs `trabalho(tx)` in a transaction of its own and answers what it answers.
template <class F>
auto emTransacao(TDados &d, F &&trabalho)
{
    auto tx = novaTransacao(d);
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F &, db::Transaction &>>) {
            trabalho(*tx);
            tx->commit();
        } else {
            auto r = trabalho(*tx);
            tx->commit();
            return r;
        }
    } catch (...) {
        if (tx->isActive())
            tx->rollback();
        throw;
    }
}

} // namespace dados
