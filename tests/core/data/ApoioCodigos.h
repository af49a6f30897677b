#pragma once
// A data module over a fresh migrated database, its log in a test folder.

#include "core/data/Dados.h"
#include "core/crypt/Crypt.h"
#include "core/crypt/Segredo.h"
#include "core/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QFile>
#include <gtest/gtest.h>

namespace apoio {

struct Modulo {
    explicit Modulo(const QString &nome, bool servidor = false)
        : banco(servidor ? teste::BancoServidor(nome, true) : teste::BancoMigrado(nome))
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(nome));
        cripto::definirPastaSegredos(TLog::PastaPrograma());
        cripto::definirChave({QStringLiteral("Q7w3E9r1T5y8U2i6O4p0AsDfGhJkLzXcVbNm1234567890ab"), 83});
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco.params());
    }
    TDados &d() { return *dados; }
    db::Connection &c() { return dados->Conexao; }
    void sql(const QString &s, const QVariantHash &p = {})
    {
        dados->Conexao.execute(s, p);
        dados->Conexao.commit();
    }
    QVariant valor(const QString &s, const QVariantHash &p = {})
    {
        const QVariant v = dados->Conexao.scalar(s, p);
        dados->Conexao.commit();
        return v;
    }
    teste::Banco banco;
    std::unique_ptr<TDados> dados;
};

inline QString lerLog(const QString &categoria)
{
    QFile f(TLog::Caminho(categoria));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

} // namespace apoio

namespace apoio {

// Inserts a row giving the values asked and a placeholder for every other required column
// without a default (the tests care only about some columns of wide tables).
inline void inserirMinimo(Modulo &m, const QString &tabela, const QVariantHash &valores)
{
    db::Query q(m.c());
    q.exec(QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS RF "
                          "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = :T "
                          "AND COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0) = 1 AND RF.RDB$DEFAULT_SOURCE IS NULL "
                          "AND F.RDB$DEFAULT_SOURCE IS NULL AND F.RDB$COMPUTED_BLR IS NULL"),
           {{QStringLiteral("T"), tabela}});
    QVariantHash v = valores;
    while (q.next()) {
        const QString c = q.field(0).asString();
        if (v.contains(c))
            continue;
        switch (q.field(1).asInt()) {
        case 12: v.insert(c, QDate::currentDate()); break;
        case 13: v.insert(c, QTime(0, 0)); break;
        case 35: v.insert(c, QDateTime::currentDateTime()); break;
        case 23: v.insert(c, false); break;
        case 14: case 37: case 261: v.insert(c, QStringLiteral("X")); break;
        default: v.insert(c, 0); break;
        }
    }
    q.close();
    QStringList cols, params;
    for (auto it = v.constBegin(); it != v.constEnd(); ++it) {
        cols << it.key();
        params << QStringLiteral(":") + it.key();
    }
    m.sql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(tabela, cols.join(QLatin1Char(',')), params.join(QLatin1Char(','))), v);
}

} // namespace apoio
