#pragma once
// A data module over a fresh migrated database, its log in a test folder.

#include "core/data/Dados.h"
#include "platform/crypt/Crypt.h"
#include "platform/crypt/Segredo.h"
#include "base/log/Log.h"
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
    teste::InserirMinimo(m.c(), tabela, valores, QStringLiteral("X"));
    m.c().commit();
}

} // namespace apoio
