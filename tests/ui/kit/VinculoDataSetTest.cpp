// Data-aware controls bound to a dataset of our database layer.
#include "platform/db/DataSet.h"
#include "tests/support/BancoTeste.h"
#include "ui/CampoData.h"
#include "ui/Campos.h"
#include "ui/VinculoDataSet.h"

#include <gtest/gtest.h>

namespace {

class VinculoDataSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        c = banco.conectar();
        c->execute(QStringLiteral("CREATE TABLE PEDIDO_TESTE (ID INTEGER NOT NULL PRIMARY KEY, ENTREGA DATE, TIPO CHAR(1))"));
        c->commit();
        c->execute(QStringLiteral("INSERT INTO PEDIDO_TESTE VALUES (1, '2026-01-10', 'B')"));
        c->execute(QStringLiteral("INSERT INTO PEDIDO_TESTE VALUES (2, '2026-02-20', 'R')"));
        c->commit();
        ds = std::make_unique<db::DataSet>(*c, QStringLiteral("PEDIDO_TESTE"));
        ds->definirSQL(QStringLiteral("SELECT * FROM PEDIDO_TESTE ORDER BY ID"));
    }
    teste::Banco banco = teste::BancoVazio(QStringLiteral("vinculo"));
    std::unique_ptr<db::Connection> c;
    std::unique_ptr<db::DataSet> ds;
};

TEST_F(VinculoDataSet, DateFieldFollowsTheRowsAndWritesBack)
{
    TVinculoDataSet vinculo(*ds, QStringLiteral("entrega"));
    TCampoDataDB campo;
    campo.PorCampo(&vinculo);
    EXPECT_FALSE(vinculo.Existe()) << "closed dataset";
    EXPECT_FALSE(vinculo.Gravar(QDate(2026, 3, 1)));

    ds->abrir();
    EXPECT_EQ(campo.Data(), QDate(2026, 1, 10));
    ds->proximo();
    EXPECT_EQ(campo.Data(), QDate(2026, 2, 20));

    campo.SetData(QDate(2026, 3, 15));
    EXPECT_TRUE(ds->editando()) << "writing from the control puts the row in edit";
    ds->gravar();
    ds->comitar();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT ENTREGA FROM PEDIDO_TESTE WHERE ID = 2")).toDate(), QDate(2026, 3, 15));

    ds->editar();
    ds->definir(QStringLiteral("ENTREGA"), QDate(2026, 4, 1));
    EXPECT_EQ(campo.Data(), QDate(2026, 4, 1)) << "a change made in the dataset shows at once";
    ds->cancelar();
    EXPECT_EQ(campo.Data(), QDate(2026, 3, 15)) << "cancel shows the row as it was";
}

TEST_F(VinculoDataSet, ListFieldStoresTheKeyAndReadOnlyRefuses)
{
    TVinculoDataSet vinculo(*ds, QStringLiteral("TIPO"));
    TCampoListaDB lista;
    lista.Definir({QStringLiteral("Balcão"), QStringLiteral("Retirada"), QStringLiteral("Entrega")},
                  {QStringLiteral("B"), QStringLiteral("R"), QStringLiteral("E")});
    lista.PorCampo(&vinculo);
    ds->abrir();
    EXPECT_EQ(lista.ItemIndex(), 0);
    lista.SetIndice(2);
    EXPECT_EQ(ds->texto(QStringLiteral("TIPO")), QStringLiteral("E"));
    ds->gravar();
    ds->comitar();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT TIPO FROM PEDIDO_TESTE WHERE ID = 1")).toString(), QStringLiteral("E"));

    vinculo.PorSomenteLeitura(true);
    EXPECT_FALSE(vinculo.Gravar(QStringLiteral("R")));
    EXPECT_FALSE(ds->emEdicao());

    ds->fechar();
    EXPECT_EQ(lista.ItemIndex(), -1) << "a closed dataset shows nothing";
}

TEST_F(VinculoDataSet, LinkLetGoBeforeTheDatasetHearsNothing)
{
    auto vinculo = std::make_unique<TVinculoDataSet>(*ds, QStringLiteral("TIPO"));
    int avisos = 0;
    QObject::connect(vinculo.get(), &TVinculoCampo::Mudou, [&avisos] { ++avisos; });
    ds->abrir();
    EXPECT_GT(avisos, 0);
    vinculo.reset();
    EXPECT_NO_THROW(ds->proximo()) << "a link that is gone is no longer told";
}

} // namespace
