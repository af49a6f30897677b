// The quotation screens: the print-choice window (Esc and "Fechar" choose nothing, the sales
// version's address box reported also on close), F8 inert without the product right, and the
// list's cancel of a finished quotation asking the supervisor first.
#include "base/dialogo/Autorizacao.h"
#include "sales/quotes/ui/CadOrcamento.h"
#include "sales/quotes/ui/FrmOrcamento.h"
#include "sales/quotes/ui/JanelaImpressao.h"
#include "tests/sales/quotes/ApoioOrcamento.h"
#include "ui/Botoes.h"
#include "ui/Paineis.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace orcamento;
using orc_apoio::D;
using orc_apoio::inserir;

namespace {

class Telas : public orc_apoio::Base {
protected:
    // The hooks are static and would outlive the test, while the functions installed in them
    // capture its local variables by reference. They are cleared before the base fixture takes
    // down the rest.
    void TearDown() override
    {
        TfrmCadOrcamento::OnAbrirProduto = nullptr;
        TfrmCadOrcamento::PodeProdutos = nullptr;
        TAutorizacaoSupervisor::Instalar(nullptr);
        orc_apoio::Base::TearDown();
    }
};

} // namespace

TEST(JanelaImpressao, EscAndFecharChooseNothing)
{
    {
        TJanelaImpressao j(QStringLiteral("Escolha o formato do orçamento nº 0001."));
        // exec() blocks until the window closes, so the key press is queued first and runs once
        // the window's event loop is going. The other window tests use the same order.
        QTimer::singleShot(0, &j, [&j] { QTest::keyClick(&j, Qt::Key_Escape); });
        j.exec();
        EXPECT_EQ(j.FEscolha, 0);
        EXPECT_FALSE(j.VersaoVendas());
    }
    {
        TJanelaImpressao j(QStringLiteral("x"));
        // The button is looked up by its object name, which must therefore stay as it is.
        QTimer::singleShot(0, &j, [&j] { j.findChild<TBotaoBS *>(QStringLiteral("btFecharImp"))->clicked(); });
        j.exec();
        EXPECT_EQ(j.FEscolha, 0);
    }
    {
        TJanelaImpressao j(QStringLiteral("x"));
        QTimer::singleShot(0, &j, [&j] { QTest::mouseClick(j.Opcao(2), Qt::LeftButton); });
        j.exec();
        EXPECT_EQ(j.FEscolha, 2);
    }
}

TEST(JanelaImpressao, TheAddressBoxIsReportedAlsoOnClose)
{
    // The second argument makes this the sales version and gives the starting state of the address
    // box, unticked here and ticked for k below. Without it, as in the test above, VersaoVendas is
    // false.
    TJanelaImpressao j(QStringLiteral("Escolha o formato do pedido nº 0045."), false);
    ASSERT_TRUE(j.VersaoVendas());
    QTimer::singleShot(0, &j, [&j] {
        j.CaixaEndereco()->setChecked(true);
        QTest::keyClick(&j, Qt::Key_Escape);
    });
    j.exec();
    // Esc discards the choice but not the tick, so a caller has to look at FEscolha before acting
    // on ComEndereco.
    EXPECT_EQ(j.FEscolha, 0);
    EXPECT_TRUE(j.ComEndereco());
    TJanelaImpressao k(QStringLiteral("x"), true);
    QTimer::singleShot(0, &k, [&k] { k.EscolherOpcao(1); });
    k.exec();
    EXPECT_EQ(k.FEscolha, 1);
    EXPECT_TRUE(k.ComEndereco());
}

TEST_F(Telas, F8DoesNothingWithoutTheProductRight)
{
    int aberturas = 0;
    TfrmCadOrcamento::OnAbrirProduto = [&](TDados &, int, QWidget *) { ++aberturas; };
    // Set before the form is built, which hides its product button accordingly.
    TfrmCadOrcamento::PodeProdutos = [](TDados &) { return false; };
    TfrmCadOrcamento f(*dados, TfrmCadOrcamento::TModo::Novo, 0);
    f.show();
    EXPECT_FALSE(f.cxProdutos->isVisible());
    QTest::keyClick(&f, Qt::Key_F8);
    // Called directly as well, because hiding the button is not enough: the method itself must
    // check the right.
    f.Produtos();
    EXPECT_EQ(aberturas, 0);
    TfrmCadOrcamento::PodeProdutos = [](TDados &) { return true; };
    TfrmCadOrcamento g(*dados, TfrmCadOrcamento::TModo::Novo, 0);
    g.show();
    QTest::keyClick(&g, Qt::Key_F8);
    EXPECT_EQ(aberturas, 1);
    // leaving both new quotations without items deletes them
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(1)});
    f.Sair();
    g.Sair();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO")), 0);
}

TEST_F(Telas, CancellingAFinishedQuotationAsksTheSupervisor)
{
    const int codigo = orcamento({"10.00"});
    sql(QStringLiteral("UPDATE ORCAMENTO SET SITUACAO = 'F' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    // A supervisor would not need the authorisation that this test counts.
    dados->eSupervisor = false;
    QStringList motivos;
    bool libera = false;
    // Records the reason given and answers with libera, which is captured by reference, so
    // changing the variable later changes the reply.
    TAutorizacaoSupervisor::Instalar([&](const QString &m) {
        motivos << m;
        return libera;
    });
    TfrmOrcamento f(*dados);
    f.show();
    // this user may edit: the buttons are the screen's, shown here by hand
    f.FBtCancelar->setVisible(true);
    // Fatal, because cancelling acts on the current row and the rest is meaningless on another
    // one.
    ASSERT_EQ(f.CodigoAtual(), codigo);
    f.cxCancelarClick();
    EXPECT_EQ(motivos, QStringList{QStringLiteral("Cancelar um orçamento já fechado.")});
    EXPECT_EQ(situacao(codigo), QStringLiteral("F")) << "refused by the supervisor: nothing changes";
    libera = true;
    // Once the supervisor agrees the dialogs follow, and their answers have to be queued before
    // the click.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    f.cxCancelarClick();
    EXPECT_EQ(situacao(codigo), QStringLiteral("C"));
}
