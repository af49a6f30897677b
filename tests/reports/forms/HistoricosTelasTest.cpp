// The history forms on screen: the person preselected from the people list, the lists per vtipo
// and the issued documents' totals.
#include "reports/forms/ui/TelasHistoricos.h"
#include "tests/reports/forms/ApoioTelas.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

using namespace relatorios;
using namespace telas_relatorios;

namespace {

// Builds the history form and the issued documents form over a test database and reads back their
// widgets and the last dialog shown. Rows are inserted before a form is built, because its lists
// and grids are checked against them straight after show(), with no filter touched.
class HistoricosTelas : public BaseTelas {};

TEST_F(HistoricosTelas, CodigoInicialEListasPorTipo)
{
    ins(QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 5}, {QStringLiteral("RAZAO"), QStringLiteral("ANA")}, {QStringLiteral("CLI"), QStringLiteral("S")}});
    ins(QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 6}, {QStringLiteral("RAZAO"), QStringLiteral("BETO")}, {QStringLiteral("CLI"), QStringLiteral("N")},
                                   {QStringLiteral("PARC"), QStringLiteral("N")}, {QStringLiteral("FORN"), QStringLiteral("S")}});
    // The last argument is the person to preselect; ANA has CLI "S", so key 5 is found in the
    // customer list.
    TFrmParametros cliente(*dados, QStringLiteral("1"), 5);
    cliente.show();
    EXPECT_EQ(cliente.FCbCliente->Chave(), 5);
    EXPECT_TRUE(cliente.FCbVendedor->isHidden());
    EXPECT_EQ(cliente.windowTitle(), QStringLiteral("Vendas por Cliente"));
    TFrmParametros outro(*dados, QStringLiteral("1"), 6);
    outro.show();
    // BETO has CLI "N" and is missing from that list, so the pick falls back to key 0, the "all"
    // row.
    EXPECT_EQ(outro.FCbCliente->Chave(), 0);
    EXPECT_EQ(outro.FCbCliente->currentText(), QStringLiteral("<todos os clientes>"));
    // With vtipo "3" the same person 6 is found, as the supplier list goes by FORN.
    TFrmParametros compras(*dados, QStringLiteral("3"), 6);
    compras.show();
    EXPECT_EQ(compras.FCbFornecedor->Chave(), 6);
    EXPECT_EQ(compras.FCbOrdem->count(), 3);
    compras.Imprimir();
    EXPECT_EQ(ultimoDialogo(), QStringLiteral("Sem resultado | Nenhuma compra encontrada com esses filtros."));
    EXPECT_EQ(compras.FDtIni->date(), QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1));
}

TEST_F(HistoricosTelas, DocumentosEmitidos)
{
    int c = 0;
    // Two "T" documents give 10.01 + 0.02 = 10.03; the "C" one of 7 would make it 17.03.
    for (const auto &[sit, total] : {std::pair{"T", "10.01"}, std::pair{"T", "0.02"}, std::pair{"C", "7"}})
        ins(QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), ++c}, {QStringLiteral("NUMERO"), c}, {QStringLiteral("SITUACAO"), QString::fromLatin1(sit)},
                                            {QStringLiteral("MODELO"), QStringLiteral("65")}, {QStringLiteral("FKEMPRESA"), 1},
                                            {QStringLiteral("DATA_EMISSAO"), QDate::currentDate()}, {QStringLiteral("TOTAL"), V(total)}});
    TFrmdfe f(*dados);
    f.show();
    EXPECT_EQ(f.gradeNfce->rowCount(), 3);
    EXPECT_EQ(f.ttnfce->text(), QStringLiteral("10,03"));   // the cancelled one is listed, not totalled
    EXPECT_EQ(f.ttgeral->text(), QStringLiteral("10,03"));
    // February has no day 31, so filtering answers with a dialog that quotes the typed text.
    f.maskInicio->setText(QStringLiteral("31/02/2026"));
    f.btnFiltrarClick();
    EXPECT_TRUE(ultimoDialogo().contains(QStringLiteral("31/02/2026"))) << qPrintable(ultimoDialogo());
}

} // namespace
