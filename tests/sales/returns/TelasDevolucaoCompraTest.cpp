// The purchase-return screens offscreen, answered by the dialog service: the entry brought in,
// a quantity typed in the grid and finished with both answers "Não"; the list's guards.
#include "Apoio.h"

#include "sales/returns/ui/TelasDevolucaoCompra.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace apoio_dev;
using namespace devolucao;

namespace {

// Every test starts from purchase 70, marked F, with one item of 10 units at 10 and nothing
// returned yet, and from a product with 20 in stock. The amounts expected in the tests derive from
// these figures.
class TelasDevCompra : public FixtureDevolucao {
protected:
    void SetUp() override
    {
        FixtureDevolucao::SetUp();
        produto(1, "20");
        inserir(c(), QStringLiteral("COMPRA"), {{"ID", 70}, {"STATUS", "F"}, {"FORNECEDOR", 60}, {"EMPRESA", 1}});
        inserir(c(), QStringLiteral("COMPRA_ITENS"), {{"ID", 701}, {"FK_COMPRA", 70}, {"FK_PRODUTO", 1}, {"ITEM", 1}, {"QTD", D("10")},
                                                      {"QTD_DEVOLVIDA", D("0")}, {"VL_UNITARIO", D("10")}, {"CFOP", "1102"}});
        c().commit();
    }
    // Scans every request the dialog service has recorded and matches on the start of its text. It
    // says nothing of order or count, so a message shown earlier in the same test also satisfies
    // it.
    bool pediu(const QString &texto)
    {
        for (const auto &p : TDialogo::Pedidos())
            if (p.Texto.startsWith(texto))
                return true;
        return false;
    }
};

TEST_F(TelasDevCompra, EntryBringsInTypesAQuantityAndFinishesMovingStockOnly)
{
    TfrmCadDevolucaoCompra f(*dados);
    f.Abrir(0, TfrmCadDevolucaoCompra::TModo::Novo);
    f.edtCompra->setText(QStringLiteral("70"));
    f.Importar();
    ASSERT_EQ(f.DBGridEh1->rowCount(), 1);
    // 11 is above the 10 bought. Setting the cell's text runs the screen's own check: the warning
    // is recorded and the cell falls back to 0.
    f.DBGridEh1->item(0, 3)->setText(QStringLiteral("11"));
    EXPECT_TRUE(pediu(QStringLiteral("Quantidade Devolvida não pode ser maior que Quantidade")));
    EXPECT_EQ(f.DBGridEh1->item(0, 3)->text(), QStringLiteral("0"));
    // The cell takes a decimal comma, and the row's value follows at once: 2,5 x 10 = 25,00.
    f.DBGridEh1->item(0, 3)->setText(QStringLiteral("2,5"));
    EXPECT_EQ(f.DBGridEh1->item(0, 5)->text(), QStringLiteral("25,00"));
    // Confirm, no NF-e, no payables, the summary, no receipt.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0),
                                TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0)});
    // The answers are queued beforehand, in the order the dialogs come up; one dialog more or less
    // inside would shift each later answer.
    f.Finalizar();
    EXPECT_TRUE(pediu(QStringLiteral("Devolução finalizada com sucesso!")));
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM DEVOLUCA_COMPRA_M WHERE CODIGO = :D"), {{"D", f.Codigo()}}), QStringLiteral("F"));
    // 20 - 2.5 = 17.5, and no NFE_MASTER row exists because the NF-e question was declined.
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")), D("17.5"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")), 0);
}

TEST_F(TelasDevCompra, ListGuards)
{
    TEntradaDevolucaoCompra e(*dados);
    const int dev = e.NovoCodigo();
    ASSERT_TRUE(e.ImportarCompra(dev, QStringLiteral("70"), QDate::currentDate(), {}).first.isEmpty());
    // One unit is enough to make the return finishable; it is then finished without going through
    // the entry screen.
    e.GravarLinha(dev, e.Linhas(dev)[0].codigo, D("1"));
    TDevolucaoController(*dados).FinalizarDevolucaoCompra(dev, false, false);
    TfrmDevolucaoCompra f(*dados);
    f.resize(1200, 700);
    f.show();
    ASSERT_EQ(f.DBGrid1->rowCount(), 1);
    f.DBGrid1->selectRow(0);
    f.bbAlterar->setVisible(true);
    // Two answers, for the two refusals expected below: changing a finished return, and opening an
    // NF-e it does not have.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0)});
    f.Alterar();
    EXPECT_TRUE(pediu(QStringLiteral("Devolução FINALIZADA não pode ser alterada!")));
    f.AbrirNFe();
    EXPECT_TRUE(pediu(QStringLiteral("Esta devolução não possui NF-e vinculada.")));
}

} // namespace
