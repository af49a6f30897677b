// The money dialogs driven offscreen.
#include "Apoio.h"

#include "payment/saleorder/ui/DialogosDinheiro.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

using namespace apoio_fpg;

namespace {
// Drives three money dialogs without a user: the instalment grid, the deposit account choice and
// the list of items short of fiscal stock. The tests type into cells or pick an entry, call the
// button's method directly and read back the state of the form. Message boxes raised on the way
// are answered by the responder set in SetUp and stay recorded in TDialogo::Pedidos(), where their
// texts are checked.
class DialogosDinheiro : public FixtureFechamento {
protected:
    void SetUp() override
    {
        FixtureFechamento::SetUp();
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
            // indexOf gives -1 when there is no "Sim" button; the first button is then pressed, so
            // plain messages get an answer too.
            const int sim = p.Opcoes.indexOf(QStringLiteral("Sim"));
            return TRespostaDialogo::Botao(sim >= 0 ? sim : 0);
        });
    }
};
} // namespace

TEST_F(DialogosDinheiro, ParcelasGeradasAoMostrarEEditadasNaGrade)
{
    // 100.00 in three gives 33.33 each, and the first instalment takes the missing cent.
    TfrmCRParcela f(*dados, 1234, 4, QLatin1Char('F'), 50, 3, D("100.00"), 3, 30);
    f.show();
    ASSERT_EQ(f.grdParcelas->rowCount(), 3);
    EXPECT_EQ(f.grdParcelas->item(0, 0)->text(), "1234/1");
    EXPECT_EQ(f.grdParcelas->item(0, 2)->text(), "33,34");
    EXPECT_EQ(f.lblTotalParcelas->text(), "100,00");
    // Lowering the first from 33.34 to 30.00 brings the sum to 96.66, and Concluir() refuses a
    // plan that misses the payment's 100.00. With 36.67 on the second, 30.00 + 36.67 + 33.33
    // closes it again.
    f.grdParcelas->item(0, 2)->setText(QStringLiteral("30,00"));
    EXPECT_EQ(f.lblTotalParcelas->text(), "96,66");
    f.Concluir();
    EXPECT_FALSE(f.Concluido());
    f.grdParcelas->item(1, 2)->setText(QStringLiteral("36,67"));
    f.Concluir();
    EXPECT_TRUE(f.Concluido());
    EXPECT_EQ(f.Plano().Conjunto().parcelas[1].valor.toString(2), "36.67");

    // Carnê and slips are asked for here and made after the conclusion, from the stored rows.
    TDialogo::LimparPedidos();
    f.Boleto();
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("O módulo de boletos não está instalado."));
    EXPECT_FALSE(f.Plano().Conjunto().gerarBoletos);
    f.Carne();
    EXPECT_TRUE(f.Plano().Conjunto().imprimirCarne);
    EXPECT_EQ(f.lblPedidos->text(), QStringLiteral("Ao concluir a venda: carnê"));

    TfrmCRParcela vazio(*dados, 1234, 4, QLatin1Char('F'), 50, 3, D("100.00"), 0, 30);
    TDialogo::LimparPedidos();
    vazio.show();
    EXPECT_EQ(vazio.grdParcelas->rowCount(), 0);
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Digite o numero de parcelas "));
}

TEST_F(DialogosDinheiro, ContaDoDepositoSoSaiPelosBotoes)
{
    inserir(c(), QStringLiteral("CONTAS"), {{"CODIGO", 21}, {"DESCRICAO", "BANCO DO BRASIL"}, {"TIPO", "B"}});
    // This account is not of type B, so the list must leave it out.
    inserir(c(), QStringLiteral("CONTAS"), {{"CODIGO", 22}, {"DESCRICAO", "CAIXA GERAL"}, {"TIPO", "X"}});
    c().commit();
    TFrmContaDeposito f(*dados, 1234, 7, D("150.00"));
    f.show();
    EXPECT_EQ(f.cbConta->count(), 2) << "blank and the one bank account";
    f.close();
    EXPECT_TRUE(f.isVisible()) << "the title-bar close does nothing before a button";
    // The blank entry is still selected, so the conclusion is refused with a message.
    f.Concluir();
    EXPECT_FALSE(f.Concluido());
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Informe a conta de destino!"));
    f.cbConta->setCurrentIndex(1);
    f.Concluir();
    EXPECT_TRUE(f.Concluido());
    EXPECT_EQ(f.Conta(), 21);
}

TEST_F(DialogosDinheiro, ItensSemSaldoFiscal)
{
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 1}, {"DESCRICAO", "ARROZ"}, {"QTD_FISCAL", D("1")}});
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 2}, {"DESCRICAO", "FEIJAO"}, {"QTD_FISCAL", D("10")}});
    inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 1}, {"SITUACAO", "X"}, {"FKEMPRESA", 1}});
    // Two units sold against a fiscal stock of 1 puts ARROZ on the list; FEIJAO has 10 for its two
    // and stays off. Abrir() returns how many items are short.
    inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 1}, {"FKVENDA", 1}, {"ITEM", 1}, {"ID_PRODUTO", 1}, {"QTD", D("2")}});
    inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 2}, {"FKVENDA", 1}, {"ITEM", 2}, {"ID_PRODUTO", 2}, {"QTD", D("2")}});
    c().commit();
    TfrmEstoque_FI_Insuficiente f(*dados);
    EXPECT_EQ(f.Abrir(1), 1);
    EXPECT_EQ(f.grdItens->item(0, 2)->text(), "ARROZ");
}
