/*
 * Gives sale order tests a known database state and a ready order object. SetUp runs the checkout
 * fixture first, then replaces the customers and sellers, sets the default seller, registers the
 * terminal, commits and opens the till; only then does it build pedido over the shared dados and
 * estoque. Tests act through pedido or through order objects of their own, and read the stored
 * header back with cab and cabDec, so they check what reached the database and not just the
 * object's memory.
 */
#pragma once
// The checkout's fixture (company 1, users, tills, payment methods) with a sale order over it:
// a terminal row for this computer, customers and user 1's cash account open.

#include "sales/VendaPedido.h"
#include "tests/checkout/Apoio.h"

namespace pedido_teste {

using catalogo_teste::D;
using catalogo_teste::V;

class BasePedido : public vuk_teste::BaseVuk {
protected:
    static void SetUpTestSuite()
    {
        const QString nome = QStringLiteral("pedido_venda");
        banco = new teste::Banco(teste::BancoMigrado(nome));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(nome));
    }

    void SetUp() override
    {
        vuk_teste::BaseVuk::SetUp();
        // The rows below are inserted with fixed codes, so what an earlier test left under them
        // has to go first.
        sql(QStringLiteral("DELETE FROM PESSOA WHERE CODIGO IN (1, 2, 3)"));
        sql(QStringLiteral("DELETE FROM VENDEDORES"));
        for (const auto &[codigo, razao] : std::vector<std::pair<int, QString>>{
                 {1, QStringLiteral("CONSUMIDOR FINAL")}, {2, QStringLiteral("MARIA DAS DORES")}, {3, QStringLiteral("JOSE MARIA")}})
            catalogo_teste::inserirMinimo(c(), QStringLiteral("PESSOA"),
                                          {{QStringLiteral("CODIGO"), codigo},
                                           {QStringLiteral("RAZAO"), razao},
                                           {QStringLiteral("CLI"), QStringLiteral("S")},
                                           {QStringLiteral("CNPJ"), QStringLiteral("111.222.333-0%1").arg(codigo)},
                                           {QStringLiteral("ENDERECO"), QStringLiteral("RUA %1").arg(codigo)},
                                           {QStringLiteral("MUNICIPIO"), QStringLiteral("CAMPINAS")},
                                           {QStringLiteral("UF"), QStringLiteral("SP")}});
        for (int v : {3, 7})
            catalogo_teste::inserirMinimo(c(), QStringLiteral("VENDEDORES"),
                                          {{QStringLiteral("CODIGO"), v}, {QStringLiteral("NOME"), QStringLiteral("VENDEDOR %1").arg(v)}});
        sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET VENDEDOR_PADRAO = 3"));
        terminalCaixa01();
        c().commit();
        tillAberto();
        dados->tela = pedido::TelaPedido();
        pedido = std::make_unique<pedido::TVendaPedido>(*dados, *estoque);
    }

    void TearDown() override
    {
        // The order object was built over *dados and *estoque, so it is released before the base
        // fixture tears down.
        pedido.reset();
        vuk_teste::BaseVuk::TearDown();
    }

    // A venda of 0 means the order pedido holds now. The column name is put into the SQL as text
    // and must be a real column; only the order number is bound.
    QVariant cab(const QString &coluna, int venda = 0)
    {
        return valor(QStringLiteral("SELECT %1 FROM VENDAS_MASTER WHERE CODIGO = :C").arg(coluna),
                     {{QStringLiteral("C"), venda ? venda : pedido->Venda()}});
    }
    db::Decimal cabDec(const QString &coluna, int venda = 0) { return cab(coluna, venda).value<db::Decimal>().normalized(); }

    std::unique_ptr<pedido::TVendaPedido> pedido;
};

} // namespace pedido_teste
