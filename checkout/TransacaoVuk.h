#pragma once
// Writes of the checkout that go in a transaction of their own instead of the connection's
// shared one: waiting up to 10 s for a locked row, committed once, rolled back on any failure.

#include "core/data/Dados.h"
#include "platform/db/Database.h"

#include <memory>

namespace vuk {

inline db::TxOptions OpcoesEscritaVuk()
{
    db::TxOptions o;
    o.wait = db::TxOptions::Wait::Timeout;
    o.lockTimeoutSeconds = 10;
    return o;
}

// Runs `corpo` in a transaction of its own, committed once; rolled back on any failure.
template <typename F>
void EmTransacaoVuk(TDados &dados, F &&corpo)
{
    std::unique_ptr<db::Transaction> tx = dados.Conexao.newTransaction(OpcoesEscritaVuk());
    tx->start();
    try {
        corpo(*tx);
        tx->commit();
    } catch (...) {
        if (tx->isActive())
            tx->rollback();
        throw;
    }
}

} // namespace vuk
