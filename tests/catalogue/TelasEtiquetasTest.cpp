// The label screens, the variant grid screen and the production screen over a migrated
// database, offscreen, the dialog service answered here and the label printer a network fake.
#include "catalogue/DMEstoque.h"
#include "catalogue/ui/FrmEtiquetas.h"
#include "catalogue/ui/FrmFabricar.h"
#include "fakes/FakeImpressoraRede.h"
#include "products/CadastroProduto.h"
#include "products/ui/FrmGradeAuto.h"
#include "registers/config/ui/PaginaEtiquetas.h"
#include "tests/catalogue/Apoio.h"
#include "ui/Dialogo.h"

#include "ui/Botoes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

using namespace catalogo_teste;

namespace {

// Fixture of the four screen tests. The data module hangs on the dados object of the base class,
// and the fake printer lives as long as one test, so its connection counts start from zero each
// time but add up within a test.
class TelasEtiquetas : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        // The tests count rows over whole tables, such as the five fields of ETIQUETA_CAMPOS, so
        // rows left by an earlier test would change the expected numbers.
        for (const char *t : {"ETIQUETA_IMPRESSAO", "ETIQUETA_MARCA", "ETIQUETA_CAMPOS", "ETIQUETAS", "ACERTA_ESTOQUE", "PRODUTO_FABRICADOS"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        // Made after the base SetUp, since it takes *dados; TearDown drops it before the base
        // class goes on to its own cleanup for the same reason.
        modulo = std::make_unique<TDMEstoque>(*dados);
        porta = rede.novaImpressora();
    }
    void TearDown() override
    {
        // The answers and the recorded requests are static state of TDialogo: left in place, they
        // would reach the next test.
        TDialogo::RemoverRespondedor();
        TDialogo::LimparPedidos();
        modulo.reset();
        BaseBanco::TearDown();
    }
    // Stored as the PORTA of a layout, this host:port text is what leads the printing code to the
    // fake printer instead of a device.
    QString endereco() const { return QStringLiteral("127.0.0.1:%1").arg(porta); }
    std::unique_ptr<TDMEstoque> modulo;
    fakes::FakeImpressoraRede rede;
    quint16 porta = 0;
};

} // namespace

TEST_F(TelasEtiquetas, LayoutTabFieldsPreviewAndTestSheet)
{
    TPaginaEtiquetas p(*dados);
    p.Abrir();
    p.Novo();
    p.edtDescricao->setText(QStringLiteral("GONDOLA"));
    p.edtLargura->setText(QStringLiteral("40"));
    p.edtAltura->setText(QStringLiteral("25"));
    p.edtColunas->setText(QStringLiteral("3"));
    p.edtBarraAltura->setText(QStringLiteral("10"));
    p.cbPorta->setCurrentText(endereco());
    p.cbModelo->setCurrentText(QStringLiteral("etqEpl2"));
    // Six attempts leave five rows, both in the table and on the screen.
    for (int i = 0; i < 6; ++i)
        p.AdicionarCampo();
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM ETIQUETA_CAMPOS")).toInt(), 5) << "a sixth field is refused";
    ASSERT_EQ(p.tbCampos->rowCount(), 5);
    // Column 0 of a field row holds a combo box. Changing it writes to the database at once, as
    // the query below finds CODBARRA in the second row with no save in between.
    static_cast<QComboBox *>(p.tbCampos->cellWidget(1, 0))->setCurrentText(QStringLiteral("CÓDIGO DE BARRA"));
    // LIST takes the rows as they come, so the order is set in the inner query.
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CAMPO) FROM (SELECT CAMPO FROM ETIQUETA_CAMPOS ORDER BY CODIGO)")).toString(),
              QStringLiteral("DESCRICAO,CODBARRA,DESCRICAO,DESCRICAO,DESCRICAO"));
    p.Visualizar();
    // One sheet is shown, one label for each of the 3 columns. The port read next shows that the
    // layout's header is already in the database by then.
    EXPECT_EQ(p.EtiquetasMostradas(), 3);
    EXPECT_EQ(valor(QStringLiteral("SELECT PORTA FROM ETIQUETAS")).toString(), endereco());

    // Cancelling the copies prints nothing; two copies print the sheet of three labels.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Sair()});
    p.Imprimir();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("2"))});
    p.Imprimir();
    const QByteArray b = rede.recebido(porta);
    // A single connection covers both calls to Imprimir, so the cancelled one never reached the
    // printer.
    EXPECT_EQ(rede.conexoes(porta), 1);
    // The barcode is there 3 times, once per column, and not 6: the second copy is asked of the
    // printer by the closing P2 and the sheet is not sent twice.
    EXPECT_EQ(b.count("9788543105932"), 3);
    EXPECT_TRUE(b.endsWith("P2\n"));
    p.GravarSeEditando();
    EXPECT_EQ(p.tbLista->rowCount(), 1);
}

TEST_F(TelasEtiquetas, QueueScreenAddsAndPrintsInTwoColumns)
{
    produto({1});
    produto({2});
    produto({3});
    // Only products 1 and 2 get a barcode that can be printed; product 3 stays without a valid one
    // for the last part of the test.
    sql(QStringLiteral("UPDATE PRODUTO SET CODBARRA = '7891000100103' WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE PRODUTO SET CODBARRA = '7891000200209' WHERE CODIGO = 2"));
    sql(QStringLiteral("INSERT INTO ETIQUETAS (CODIGO, DESCRICAO, LARGURA, COLUNAS, BARRA_ALTURA, BARRA_LARGURA, BARRA_FINA, PORTA, MODELO) "
                       "VALUES (1, 'DUAS', 40, 2, 10, 3, 2, '%1', 'etqZPLI')").arg(endereco()));
    sql(QStringLiteral("INSERT INTO ETIQUETA_CAMPOS (CODIGO, FK_ETIQUETAS, DESCRICAO, CAMPO, COLUNA, LINHA, FONTES, CARACTERES) "
                       "VALUES (1, 1, 'PREÇO', 'PR_VENDA', 2, 2, 2, 15)"));
    sql(QStringLiteral("INSERT INTO ETIQUETA_CAMPOS (CODIGO, FK_ETIQUETAS, DESCRICAO, CAMPO, COLUNA, LINHA, FONTES, CARACTERES) "
                       "VALUES (2, 1, 'CÓDIGO DE BARRA', 'CODBARRA', 2, 6, 0, 13)"));
    TfrmEtiquetas f(*dados);
    f.MostrarProdutos();
    ASSERT_EQ(f.tbProdutos->rowCount(), 3);
    f.AlternarMarca(0);
    f.AlternarMarca(1);
    // The refusal must not lose the marks: the second Adicionar works on the same two products
    // without marking them again.
    f.edtQuantidade->setText(QString());
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    f.Adicionar();
    EXPECT_EQ(TDialogo::Pedidos().value(0).Texto, QStringLiteral("Informe a quantidade"));
    f.edtQuantidade->setText(QStringLiteral("2"));
    f.Adicionar();
    // The queue holds one row per label: 2 marked products with 2 labels each give 4.
    EXPECT_EQ(f.tbFila->rowCount(), 4);
    f.edtBuscaFila->setText(QStringLiteral("abc")); // a code search with no number lists nothing
    EXPECT_EQ(f.tbFila->rowCount(), 0);
    f.edtBuscaFila->clear();
    f.AbrirImpressao();
    ASSERT_EQ(f.cbEtiqueta->count(), 1);
    f.Confirmar();
    const QByteArray b = rede.recebido(porta);
    EXPECT_EQ(rede.conexoes(porta), 2);
    // 4 labels over 2 columns make 2 rows of labels, and each row is one ^XA format.
    EXPECT_EQ(b.count("^XA"), 2);
    EXPECT_TRUE(b.contains("R$ 10,00"));
    // The third product has no valid EAN-13: nothing is sent and the product is named.
    f.MostrarProdutos();
    f.AlternarMarca(2);
    f.edtQuantidade->setText(QStringLiteral("1"));
    f.Adicionar();
    // Emptied so that value(0) below is the request raised by this Confirmar and not an earlier
    // one.
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    f.Confirmar();
    EXPECT_TRUE(TDialogo::Pedidos().value(0).Texto.contains(QStringLiteral("3 - PRODUTO 3")));
    // The count adds up from the start of the test, so staying at 2 means that the refused print
    // opened no connection.
    EXPECT_EQ(rede.conexoes(porta), 2);
}

TEST_F(TelasEtiquetas, VariantGridScreenGroupedWithTheParentBalance)
{
    produto({1, "10"});
    produtos::TCadastroProduto cad(*dados, *modulo);
    ASSERT_TRUE(cad.Abrir(1));
    Tfrmgradeauto f(*dados, *modulo, cad);
    f.edtDe->setText(QStringLiteral("38"));
    f.edtAte->setText(QStringLiteral("39"));
    f.edtCor->setText(QStringLiteral("AZUL"));
    f.edtSaldo->setText(QStringLiteral("5"));
    EXPECT_EQ(f.lbPrevia->text(), QStringLiteral("2 tamanhos na grade deste produto"));
    // A range that runs backwards, 38 to 30, disables the button; the valid end is put back before
    // generating.
    f.edtAte->setText(QStringLiteral("30"));
    EXPECT_FALSE(f.btnGerar->isEnabled());
    f.edtAte->setText(QStringLiteral("39"));
    // Gerar asks twice and the answers are used in this order: button 1 for the first dialog,
    // button 0 for the second.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    ASSERT_TRUE(f.Gerar());
    // Sizes 38 and 39 with 5 each add 10 to the 10 the parent already had. The open record has to
    // show the same 20, or saving it later could carry an old balance.
    EXPECT_EQ(saldo(1), D("20"));
    EXPECT_EQ(cad.Grade.size(), 2);
    EXPECT_EQ(cad.Texto(QStringLiteral("GRADE")), QStringLiteral("S"));
    EXPECT_EQ(cad.Numero(QStringLiteral("QTD_ATUAL")), D("20"));
}

TEST_F(TelasEtiquetas, ProductionScreenRecordsAndDeletes)
{
    produto({1, "0", "N", "N", "S"});
    produto({2, "10"});
    // Each unit of product 1 takes 2 units of product 2.
    componente(1, 2, "2");
    TfrmFabricar f(*dados, *modulo, QString());
    ASSERT_TRUE(f.PodeEditar());
    f.edtProduto->setText(QStringLiteral("1 - PRODUTO 1"));
    f.edtQuantidade->setText(QStringLiteral("0"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    f.Incluir();
    EXPECT_EQ(TDialogo::Pedidos().value(0).Texto, QStringLiteral("Informe a quantidade do produto!"));
    // Typed with a decimal comma. Producing 1.5 raises product 1 from 0 to 1.5 and takes 1.5 x 2 =
    // 3 from product 2, which goes from 10 to 7.
    f.edtQuantidade->setText(QStringLiteral("1,5"));
    f.Incluir();
    ASSERT_EQ(f.tbLista->rowCount(), 1);
    EXPECT_EQ(saldo(1), D("1.5"));
    EXPECT_EQ(saldo(2), D("7"));
    f.tbLista->selectRow(0);
    // Button 1 confirms the deletion, which gives both balances back as they were before the
    // production.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    f.ExcluirSelecionada();
    EXPECT_EQ(f.tbLista->rowCount(), 0);
    EXPECT_EQ(saldo(1), D("0"));
    EXPECT_EQ(saldo(2), D("10"));
}
