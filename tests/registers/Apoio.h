#pragma once
// A data module over a migrated database for the people tests: company 1 in São Paulo, user 1,
// the person table emptied, and every dialog answered and kept.

#include "core/data/Dados.h"
#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "platform/db/DataSet.h"
#include "tests/support/BancoTeste.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace pessoas_teste {

struct Dialogos {
    Dialogos();
    ~Dialogos();
    QStringList textos;   // "title|text"
    QList<bool> respostas; // answers to the next questions, in order (then `confirmar`)
    bool confirmar = true;
    bool autorizar = true;
    QString ultimo() const { return textos.isEmpty() ? QString() : textos.last(); }
};

class BasePessoas : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    db::Connection &c() { return dados->Conexao; }
    void sql(const QString &s, const QVariantHash &p = {});
    QVariant valor(const QString &s, const QVariantHash &p = {});
    // A saved person of company 1 (required columns filled).
    void pessoa(int codigo, const QString &nome, const QVariantHash &extra = {});
    // qryPessoas in insert with a complete natural person (CPF 529.982.247-25).
    db::DataSet &novaPessoa();

    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<Dialogos> dialogos;
};

} // namespace pessoas_teste
