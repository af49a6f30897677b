// The look-up windows driven by keys: the detailed search (typing filters, Enter chooses, Esc
// leaves nothing), the price check's two lines, the customer picker's answer and the
// new-product command through a stand-in product form.
#include "ui/pessoas/ConsCliForNFe.h"
#include "ui/shell/GradeBS.h"
#include "tests/checkout/Apoio.h"

#include "checkout/CadastrosVuk.h"
#include "checkout/ui/FrmPesquisaVuk.h"
#include "core/data/Dados.h"
#include "platform/db/QueryModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace vuk_teste;

namespace {

// Stores two products whose descriptions share no beginning, so a few typed letters tell them
// apart. The commit makes them visible to reads in another transaction as well.
class FrmPesquisa : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        produto(1, "4.50", "10", QStringLiteral("UN"), QStringLiteral("7891000100103"), QString(), {{QStringLiteral("DESCRICAO"), QStringLiteral("ARROZ TIPO 1")}});
        // The apostrophe is there on purpose: put raw into an SQL text it would end the string
        // early.
        produto(2, "8.00", "10", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("DESCRICAO"), QStringLiteral("COCO D'AGUA")}});
        c().commit();
    }
};

// Records the order of the calls and the values handed to Inserir. It owns neither pointer: both
// must be set before the first call and must outlive the object.
struct FormFalso : vuk::IFormProduto {
    QStringList *passos;
    QVariantHash *valores;
    void AbrirProduto(int codigo) override { *passos << QStringLiteral("abrir %1").arg(codigo); }
    void Editar() override { *passos << QStringLiteral("editar"); }
    void Inserir(const QVariantHash &v) override { *passos << QStringLiteral("inserir"); *valores = v; }
    void AjustarParaCaixa() override { *passos << QStringLiteral("ajustar"); }
    void MostrarModal() override { *passos << QStringLiteral("mostrar"); }
};

} // namespace

TEST_F(FrmPesquisa, TypingFiltersEnterChoosesEscLeavesNothing)
{
    TfrmPesquisa f(*dados);
    f.show();
    EXPECT_EQ(f.Modelo()->rowCount(), 2) << "searched when shown";
    // No Enter follows, so the list narrows from the typing alone. The field turns the letters
    // into capitals, and the apostrophe must reach the search as ordinary text.
    QTest::keyClicks(f.edtDescricao, QStringLiteral("coco d'"));
    EXPECT_EQ(f.edtDescricao->text(), QStringLiteral("COCO D'"));
    ASSERT_EQ(f.Modelo()->rowCount(), 1);
    f.grdProdutos->setFocus();
    QTest::keyClick(f.grdProdutos, Qt::Key_Return);
    EXPECT_EQ(f.vDescricao, QStringLiteral("COCO D'AGUA"));
    EXPECT_EQ(f.result(), QDialog::Accepted);

    // A second form is used because the first already holds an answer.
    TfrmPesquisa g(*dados);
    g.show();
    QTest::keyClick(&g, Qt::Key_Escape);
    EXPECT_TRUE(g.vDescricao.isEmpty());
    EXPECT_EQ(g.result(), QDialog::Rejected);
}

TEST_F(FrmPesquisa, PriceCheckShowsAndClearsItsLines)
{
    TFrmBuscaPreco f(*dados);
    f.show();
    EXPECT_TRUE(f.lblProduto->text().isEmpty());
    // The complete barcode finds product 1 without Enter. The lines show code and description, and
    // 4.50 is written with a decimal comma as R$ 4,50.
    QTest::keyClicks(f.edtBusca, QStringLiteral("7891000100103"));
    EXPECT_EQ(f.lblProduto->text(), QStringLiteral("1 - ARROZ TIPO 1"));
    EXPECT_EQ(f.lblPreco->text(), QStringLiteral("R$ 4,50"));
    // setText emits textChanged but not textEdited, so the lines must also follow a text that no
    // key produced.
    f.edtBusca->setText(QStringLiteral("NADA DISSO"));
    EXPECT_TRUE(f.lblProduto->text().isEmpty());
    EXPECT_TRUE(f.lblPreco->text().isEmpty());
}

TEST_F(FrmPesquisa, CustomerPickerAnswersTheChosenCode)
{
    // Frees the range that holds code 7001 and leaves the lower codes alone.
    sql(QStringLiteral("DELETE FROM PESSOA WHERE CODIGO >= 7000"));
    inserirMinimo(c(), QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 7001}, {QStringLiteral("RAZAO"), QStringLiteral("XAVIER ESCOLHIDO")}, {QStringLiteral("ATIVO"), QStringLiteral("S")}, {QStringLiteral("CLI"), QStringLiteral("S")}});
    c().commit();
    TfrmConsCliForNFe f(dados->Conexao);
    f.show();
    f.EscolherCampo(QStringLiteral("RAZAO"));
    QTest::keyClicks(f.edtBusca, QStringLiteral("xavier esc"));
    // The first Enter belongs to the search box; the second, sent to the grid, chooses the row and
    // fills iCodigo.
    QTest::keyClick(f.edtBusca, Qt::Key_Return);
    QTest::keyClick(f.grdClientes, Qt::Key_Return);
    EXPECT_EQ(f.iCodigo, 7001);

    TfrmConsCliForNFe g(dados->Conexao);
    g.show();
    QTest::keyClick(&g, Qt::Key_Escape);
    // 0 is the answer for no choice.
    EXPECT_EQ(g.iCodigo, 0);
}

TEST_F(FrmPesquisa, NewProductOpensTheFormOnANewRowWithTheCheckoutValues)
{
    QStringList passos;
    QVariantHash valores;
    // The factory is global but captures two locals by reference, so it must be emptied before
    // this test ends.
    vuk::FabricaFormProduto = [&] {
        auto f = std::make_unique<FormFalso>();
        f->passos = &passos;
        f->valores = &valores;
        return std::unique_ptr<vuk::IFormProduto>(std::move(f));
    };
    dados->eSupervisor = true;
    EXPECT_TRUE(vuk::CadastrarProdutoNovo(*dados));
    EXPECT_EQ(passos, (QStringList{QStringLiteral("abrir -1"), QStringLiteral("inserir"), QStringLiteral("ajustar"), QStringLiteral("mostrar")}));
    // The fixture used codes 1 and 2, so the new product is offered 3.
    EXPECT_EQ(valores.value(QStringLiteral("CODIGO")).toInt(), 3);
    // Removes the captured references and also sets up the last case: with no factory the command
    // answers false and tells the operator.
    vuk::FabricaFormProduto = nullptr;
    EXPECT_FALSE(vuk::CadastrarProdutoNovo(*dados));
    EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Cadastro de produto|")));
}
