// Data-aware controls bound to a dataset of our database layer.
#include "platform/db/DataSet.h"
#include "tests/support/BancoTeste.h"
#include "ui/CampoData.h"
#include "ui/Campos.h"
#include "ui/VinculoDataSet.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

class VinculoDataSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        c = banco.conectar();
        // Two stock movements: a date and an entry/exit letter to bind controls to.
        c->execute(QStringLiteral("INSERT INTO ACERTA_ESTOQUE (CODIGO, DATA, E_S) VALUES (1, '2026-01-10', 'E')"));
        c->execute(QStringLiteral("INSERT INTO ACERTA_ESTOQUE (CODIGO, DATA, E_S) VALUES (2, '2026-02-20', 'S')"));
        c->commit();
        ds = std::make_unique<db::DataSet>(*c, QStringLiteral("ACERTA_ESTOQUE"));
        ds->definirSQL(QStringLiteral("SELECT * FROM ACERTA_ESTOQUE ORDER BY CODIGO"));
    }
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("vinculo"));
    std::unique_ptr<db::Connection> c;
    std::unique_ptr<db::DataSet> ds;
};

TEST_F(VinculoDataSet, DateFieldFollowsTheRowsAndWritesBack)
{
    TVinculoDataSet vinculo(*ds, QStringLiteral("data"));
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
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT DATA FROM ACERTA_ESTOQUE WHERE CODIGO = 2")).toDate(), QDate(2026, 3, 15));

    ds->editar();
    ds->definir(QStringLiteral("DATA"), QDate(2026, 4, 1));
    EXPECT_EQ(campo.Data(), QDate(2026, 4, 1)) << "a change made in the dataset shows at once";
    ds->cancelar();
    EXPECT_EQ(campo.Data(), QDate(2026, 3, 15)) << "cancel shows the row as it was";
}

TEST_F(VinculoDataSet, ListFieldStoresTheKeyAndReadOnlyRefuses)
{
    TVinculoDataSet vinculo(*ds, QStringLiteral("E_S"));
    TCampoListaDB lista;
    lista.Definir({QStringLiteral("Entrada"), QStringLiteral("Saída")}, {QStringLiteral("E"), QStringLiteral("S")});
    lista.PorCampo(&vinculo);
    ds->abrir();
    EXPECT_EQ(lista.ItemIndex(), 0);
    lista.SetIndice(1);
    EXPECT_EQ(ds->texto(QStringLiteral("E_S")), QStringLiteral("S"));
    ds->gravar();
    ds->comitar();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT E_S FROM ACERTA_ESTOQUE WHERE CODIGO = 1")).toString(), QStringLiteral("S"));

    vinculo.PorSomenteLeitura(true);
    EXPECT_FALSE(vinculo.Gravar(QStringLiteral("E")));
    EXPECT_FALSE(ds->emEdicao());

    ds->fechar();
    EXPECT_EQ(lista.ItemIndex(), -1) << "a closed dataset shows nothing";
}

TEST_F(VinculoDataSet, LinkLetGoBeforeTheDatasetHearsNothing)
{
    auto vinculo = std::make_unique<TVinculoDataSet>(*ds, QStringLiteral("E_S"));
    int avisos = 0;
    QObject::connect(vinculo.get(), &TVinculoCampo::Mudou, [&avisos] { ++avisos; });
    ds->abrir();
    EXPECT_GT(avisos, 0);
    vinculo.reset();
    EXPECT_NO_THROW(ds->proximo()) << "a link that is gone is no longer told";
}

} // namespace

// The date given to the control reaches the table as given in any time zone, also on a day
// whose midnight a daylight-saving change skips (2018-11-04 in São Paulo, 2018-08-12 in Santiago).
TEST_F(VinculoDataSet, DateFieldStoresTheDayInAnyTimeZone)
{
    const QByteArray antes = qgetenv("TZ");
    const struct {
        const char *fuso;
        QDate data;
    } casos[] = {{"America/Sao_Paulo", QDate(2027, 1, 20)}, {"UTC", QDate(2027, 1, 20)},
                 {"America/Sao_Paulo", QDate(2018, 11, 4)}, {"America/Santiago", QDate(2018, 8, 12)}};
    TVinculoDataSet vinculo(*ds, QStringLiteral("data"));
    TCampoDataDB campo;
    campo.PorCampo(&vinculo);
    ds->abrir();
    for (const auto &k : casos) {
        qputenv("TZ", k.fuso);
        tzset();
        campo.SetData(k.data);
        EXPECT_EQ(vinculo.Ler().toDate(), k.data) << k.fuso;
        ds->gravar();
        ds->comitar();
        EXPECT_EQ(c->scalar(QStringLiteral("SELECT DATA FROM ACERTA_ESTOQUE WHERE CODIGO = 1")).toDate(), k.data)
            << k.fuso << " " << k.data.toString(Qt::ISODate).toStdString();
        c->commit();
        EXPECT_EQ(campo.Data(), k.data) << k.fuso;
        EXPECT_FALSE(campo.Vazio()) << k.fuso;
    }
    if (antes.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", antes);
    tzset();
}
