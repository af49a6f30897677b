/*
 * Gives stock tests a clean start and end. SetUp builds the base fixture first, then the stock
 * module on its data module, then the movement object on both; TearDown goes the other way,
 * clearing the tables while the connection is still there.
 */
#pragma once
// The stock module and the movements by hand over the test database, with every movement table
// emptied before and after each test.

#include "catalogue/DMEstoque.h"
#include "catalogue/MovimentoEstoque.h"
#include "tests/catalogue/Apoio.h"

namespace catalogo_teste {

class BaseMovimentos : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        limpar();
        modulo = std::make_unique<TDMEstoque>(*dados);
        mov = std::make_unique<estoque::TMovimentoPorMao>(*dados, *modulo);
    }
    void TearDown() override
    {
        // mov was built on modulo, so it is released first.
        mov.reset();
        modulo.reset();
        limpar();
        BaseBanco::TearDown();
    }
    void limpar()
    {
        static const char *const tabelas[] = {"INVENTARIO", "ESTOQUE_LOTE", "LOG_DETALHE", "LOG_MASTER", "PROD_ULTIMOS_PRECOS",
                                              "ACERTA_ESTOQUE", "VENDAS_COMPOSICAO", "COMPRA_ITENS", "COMPRA", "NFE_DETALHE",
                                              "NFE_MASTER", "NFCE_DETALHE", "NFCE_MASTER", "DEVOLUCAO_DETALHE", "DEVOLUCAO_MASTER",
                                              "DEVOLUCAO_COMPRA_D", "DEVOLUCA_COMPRA_M", "OS_DETALHE", "OS_MASTER", "PEMISSOES", "TELAS"};
        // Drops whatever a test left pending, so the commit below covers the deletes alone.
        c().rollback();
        for (const char *t : tabelas)
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
    }

    std::unique_ptr<TDMEstoque> modulo;
    std::unique_ptr<estoque::TMovimentoPorMao> mov;
};

} // namespace catalogo_teste
