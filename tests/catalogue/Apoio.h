#pragma once
// A data module over a migrated database for the stock and price tests, with small builders
// of products, variants, batches and kits.

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "tests/support/BancoTeste.h"

#include <QDate>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace db {
inline void PrintTo(const Decimal &d, std::ostream *os)
{
    *os << d.toString().toStdString();
}
} // namespace db
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace catalogo_teste {

db::Decimal D(const char *s);
QVariant V(const char *decimal);

// Inserts a row with the values given and a placeholder in every other required column without
// a default.
void inserirMinimo(db::Connection &c, const QString &tabela, const QVariantHash &valores);

struct Produto {
    int codigo;
    const char *qtd = "10";
    const char *servico = "N";
    const char *composicao = "N";
    const char *fabricado = "N";
    const char *controlaLote = "N";
    const char *fiscal = "10";
    const char *preco = "10.00";
};

// One migrated database per test program (on the test run's server when it has one), a data
// module on it with company 1 open, and the stock tables emptied before each test.
class BaseBanco : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    db::Connection &c() { return dados->Conexao; }
    void sql(const QString &s, const QVariantHash &p = {});
    QVariant valor(const QString &s, const QVariantHash &p = {});

    void produto(const Produto &p);
    void componente(int kit, int produto, const char *quantidade);
    void grade(int codigo, int produto, const QVariant &qtd, const char *preco = "0");
    void lote(int codigo, int produto, const char *qtd, const QDate &validade, const char *ativo = "S");
    // A row of an item table: its code (CODIGO or ID, where the table has one) is the largest
    // plus one.
    void item(const QString &tabela, QVariantHash valores);
    // Company settings of company 1.
    void empresa(const QString &coluna, const QString &valor);
    void parametro(const QString &coluna, const QString &valor);

    db::Decimal saldo(int produto, const char *coluna = "QTD_ATUAL");
    db::Decimal qtdGrade(int codigo);
    db::Decimal precoGrade(int codigo);
    db::Decimal qtdLote(int codigo);

    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
};

} // namespace catalogo_teste
