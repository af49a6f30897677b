#pragma once
// Small pieces the return screens' rules share: one user action in its own transaction, a
// statement on it, and a typed code read as a number.

#include "core/data/Dados.h"
#include "core/data/UnidadeTrabalho.h"
#include "platform/db/Database.h"
#include "platform/db/Decimal.h"

#include <QVariant>

#include <optional>

namespace devolucao::apoio {

inline QVariant dv(const db::Decimal &v) { return QVariant::fromValue(v); }

// One user action: its own transaction, committed at the end, rolled back on a failure.
using dados::emTransacao;

inline int exec(TDados &d, db::Transaction &tx, const QString &sql, const QVariantHash &p = {})
{
    db::Query q(d.Conexao, &tx);
    return q.exec(sql, p);
}

// A code of up to nine digits, nothing else.
inline std::optional<int> inteiro(const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty() || t.size() > 9)
        return std::nullopt;
    for (QChar c : t)
        if (!c.isDigit())
            return std::nullopt;
    return t.toInt();
}

} // namespace devolucao::apoio
