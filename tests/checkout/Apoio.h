#pragma once
// A data module over a migrated database for the checkout tests: company 1 open, a user, a
// till, payment methods, a chart-of-accounts entry and small builders of products and sales.

#include "catalogue/DMEstoque.h"
#include "checkout/VendaVuk.h"
#include "tests/catalogue/Apoio.h"
#include "base/dialogo/Dialogo.h"

#include <QHash>
#include <QStringList>

namespace vuk_teste {

using catalogo_teste::D;
using catalogo_teste::V;
using catalogo_teste::inserirMinimo;

// Dialogs answered in place of the operator; every text asked is kept.
struct Dialogos {
    Dialogos();
    ~Dialogos();
    QStringList textos;   // "title|text"
    QStringList detalhes; // the detail lines of the last one
    bool confirmar = false;
    QHash<QString, int> escolhas; // the option chosen in the dialogs of that title, over `confirmar`
    QString ultimo() const { return textos.isEmpty() ? QString() : textos.last(); }
};

class BaseVuk : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // For suites of the multi-terminal tests: the database on the Firebird server of the run,
    // or none (banco stays null and the suite's SetUp skips) when there is no server.
    static void SetUpTestSuiteNoServidor(const QString &nome);
    void SetUp() override;
    void TearDown() override;

    db::Connection &c() { return dados->Conexao; }
    void sql(const QString &s, const QVariantHash &p = {});
    QVariant valor(const QString &s, const QVariantHash &p = {});
    int contar(const QString &tabela, const QString &onde = QStringLiteral("1=1"));

    // A product of company 1 (price, stock, unit, barcode, scale prefix).
    void produto(int codigo, const char *preco, const char *qtd = "100", const QString &unidade = QStringLiteral("UN"),
                 const QString &barra = QString(), const QString &prefixo = QString(), const QVariantHash &extra = {});
    // The product's balance once the open sales conclude (QTD_ATUAL less the lines still to move).
    db::Decimal saldo(int produto);
    // Opens till 1 for user 1 with the batch given, without the dialog.
    void tillAberto(int lote = 7);
    // This computer as the till terminal CAIXA01 (a counter that does not weigh), its row written
    // again with the values given over those; not committed.
    void terminalCaixa01(const QVariantHash &extra = {});

    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<TDMEstoque> estoque;
    std::unique_ptr<vuk::TVendaVuk> venda;
    std::unique_ptr<Dialogos> dialogos;
};

// A data module of its own over the same database (a second terminal).
std::unique_ptr<TDados> outroTerminal(const db::ConnectionParams &p, int usuario);

} // namespace vuk_teste
