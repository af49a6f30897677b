// The sale order screen offscreen: opening without terminal or cash, entering items by the
// keyboard (quantity and barcode, description), the totals card, finishing off a till.

#include "sales/ui/FrmCadvenda.h"
#include "tests/sales/pedido/ApoioPedido.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include "sales/quotes/ui/FrmPedidoVenda.h"
#include "ui/shell/GradeBS.h"

using db::Decimal;
using namespace pedido_teste;

namespace {

// The form's hooks are static and outlive a test, and the tests fill them with lambdas that
// capture locals by reference. SetUp clears them so that no test calls into the dead locals of an
// earlier one.
class TelaPedido : public BasePedido {
protected:
    void SetUp() override
    {
        BasePedido::SetUp();
        TfrmCadvenda::OnAbrirCaixa = nullptr;
        TfrmCadvenda::OnFechamento = nullptr;
    }
    static void enter(QWidget *w) { QTest::keyClick(w, Qt::Key_Return); }
    // Selecting everything first makes the typed keys replace the old text. No Enter is sent and
    // focus does not move, so the caller decides how the entry ends.
    static void digitar(QLineEdit *e, const QString &texto)
    {
        e->selectAll();
        QTest::keyClicks(e, texto);
    }
};

TEST_F(TelaPedido, SemTerminalOuSemCaixaNaoAbreNemCriaPedido)
{
    // With the cash account closed, Preparar asks whether to open it. The answer here is no, so
    // the hook is not called, Preparar returns false and no order header is written.
    sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'F'"));
    bool abriu = false;
    TfrmCadvenda::OnAbrirCaixa = [&](TDados &, QWidget *) { return abriu = true; };
    {
        TfrmCadvenda f(*dados, *estoque);
        EXPECT_FALSE(f.Preparar()); // "Agora não"
    }
    EXPECT_FALSE(abriu);
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Caixa fechado|O caixa desta estação está fechado. Deseja abrir agora?"));
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER")), 0);

    // The cash account is still closed at this point, yet the last message is about the terminal:
    // a missing terminal row is what stops the form here, and again no order is created.
    sql(QStringLiteral("DELETE FROM VENDAS_TERMINAIS WHERE NOME = 'CAIXA01'"));
    TfrmCadvenda f(*dados, *estoque);
    EXPECT_FALSE(f.Preparar());
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|Terminal não cadastrado!"));
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER")), 0);
}

TEST_F(TelaPedido, ItensPeloTecladoEDescontoNosTotais)
{
    produto(20, "9.00", "50", QStringLiteral("UN"), QStringLiteral("1234567890128"));
    produto(30, "4.00", "50", QStringLiteral("KG"), QString(), QString(), {{QStringLiteral("DESCRICAO"), QStringLiteral("ARROZ BRANCO")}});
    TfrmCadvenda f(*dados, *estoque);
    ASSERT_TRUE(f.Preparar());
    ASSERT_GT(f.Pedido().Venda(), 0);
    EXPECT_EQ(dados->tela, QStringLiteral("TOLVEX"));

    // Quantity and barcode come in one text. Enter splits them and fills the fields: 3 x 9,00 =
    // 27,00. Nothing is in the items grid until Enter has also been pressed on the quantity and on
    // the price; then the entry field is emptied and stock goes from 50 to 47.
    digitar(f.edtProduto, QStringLiteral("3*1234567890128"));
    enter(f.edtProduto);
    EXPECT_EQ(f.edtQtd->text(), QStringLiteral("3"));
    EXPECT_EQ(f.edtPreco->text(), QStringLiteral("9,00"));
    EXPECT_EQ(f.edtTotalItem->text(), QStringLiteral("27,00"));
    enter(f.edtQtd);
    enter(f.edtPreco);
    ASSERT_EQ(f.grdItens->rowCount(), 1);
    EXPECT_EQ(f.edtProduto->text(), QString());
    EXPECT_EQ(saldo(20), D("47"));

    // Typing a description switches the stack to the search grid before any Enter. Enter then
    // takes the single match and writes its full description after the quantity, keeping the "2*"
    // in front.
    digitar(f.edtProduto, QStringLiteral("2*arroz"));
    EXPECT_EQ(f.pilhaItens->currentWidget(), f.grdPesquisa);
    EXPECT_EQ(f.grdPesquisa->rowCount(), 1);
    enter(f.edtProduto);
    EXPECT_EQ(f.edtProduto->text(), QStringLiteral("2*ARROZ BRANCO"));
    EXPECT_EQ(f.edtPreco->text(), QStringLiteral("4,00"));
    // Enter on the price is enough to write this item. It adds 2 x 4,00 = 8,00 to the 27,00
    // already there, which gives the subtotal of 35.
    enter(f.edtPreco);
    ASSERT_EQ(f.grdItens->rowCount(), 2);
    EXPECT_EQ(f.grdItens->item(0, 2)->text(), QStringLiteral("ARROZ BRANCO")); // newest first
    EXPECT_EQ(cabDec(QStringLiteral("SUBTOTAL"), f.Pedido().Venda()), D("35"));

    // 10 % of 35,00 is 3,50, which leaves 31,50. The signal is emitted by hand because digitar
    // neither presses Enter nor leaves the field, so the line edit would not send it.
    digitar(f.edtPercDesc, QStringLiteral("10"));
    emit f.edtPercDesc->editingFinished();
    EXPECT_EQ(f.edtDesconto->text(), QStringLiteral("3,50"));
    EXPECT_EQ(f.edtTotal->text(), QStringLiteral("31,50"));
    // Leaving the value field untouched does not turn 3,50 back into a percentage of 10,00 again.
    emit f.edtDesconto->editingFinished();
    EXPECT_EQ(f.edtPercDesc->text(), QStringLiteral("10,00"));

    // A text that matches no product gives the message and empties the field, so the next entry
    // starts clean.
    digitar(f.edtProduto, QStringLiteral("999999"));
    enter(f.edtProduto);
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|PRODUTO NÃO ENCONTRADO"));
    EXPECT_EQ(f.edtProduto->text(), QString());
}

TEST_F(TelaPedido, FinalizarForaDoCaixaGravaG)
{
    // The terminal is registered again, now as one that is not a till, and committed before the
    // form reads it. Preparar then leaves TerminalCaixa false and the new order has no TIPO.
    terminalCaixa01({{QStringLiteral("EH_CAIXA"), QStringLiteral("N")}});
    c().commit();
    produto(20, "9.00", "50");
    int fechada = 0;
    // This lambda stands in for the closing form: it notes which order it was given and returns
    // true, as a concluded closing would.
    TfrmCadvenda::OnFechamento = [&](TDados &, int venda, QWidget *) {
        fechada = venda;
        return true;
    };
    TfrmCadvenda f(*dados, *estoque);
    ASSERT_TRUE(f.Preparar());
    EXPECT_FALSE(dados->TerminalCaixa);
    // The number is kept before Finalizar so that the checks below stay on this order, whatever
    // order the form holds afterwards.
    const int venda = f.Pedido().Venda();
    EXPECT_TRUE(cab(QStringLiteral("TIPO"), venda).isNull());
    f.Pedido().InserirItem(*f.Pedido().PesquisaCodigo(QStringLiteral("20"), D("1")), D("1"), D("9.00"));
    f.Finalizar();
    EXPECT_EQ(fechada, venda);
    EXPECT_EQ(cab(QStringLiteral("SITUACAO"), venda).toString().trimmed(), QStringLiteral("G"));
    EXPECT_TRUE(dialogos->textos.contains(QStringLiteral("Pronto|Venda Gravada com Sucesso!!")));
    EXPECT_EQ(dados->tela, QStringLiteral("TOLVEX"));
}

TEST_F(TelaPedido, NovaDaListaSoComODireitoDeIncluir)
{
    int aberturas = 0;
    TfrmPedidoVenda::OnNovaVenda = [&](TDados &, QWidget *) { ++aberturas; };
    // User 2 is no supervisor and has no right to include yet, so neither the F2 key nor a direct
    // call to NovaVenda may reach the hook. Testing both shows that the check does not depend on
    // the key handler.
    dados->idUsuario = 2;
    dados->eSupervisor = false;
    {
        TfrmPedidoVenda lista(*dados);
        QTest::keyClick(&lista, Qt::Key_F2);
        lista.NovaVenda();
    }
    EXPECT_EQ(aberturas, 0);
    // The permission row needs the code of the list's screen. If the database has no such screen,
    // one is added under the next free code.
    int tela = valor(QStringLiteral("SELECT CODIGO FROM TELAS WHERE TELA = 'MnListadeVendas'")).toInt();
    if (tela == 0) {
        tela = valor(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM TELAS")).toInt();
        sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, FLAG) VALUES (:C, 'MnListadeVendas', 'Lista de Vendas', 'S')"), {{QStringLiteral("C"), tela}});
    }
    // Any permission this user already has on the screen is removed first, so the row inserted
    // below is the only one that can decide the result.
    sql(QStringLiteral("DELETE FROM PEMISSOES WHERE FKTELA = :T AND FKUSUARIO = 2"), {{QStringLiteral("T"), tela}});
    catalogo_teste::inserirMinimo(c(), QStringLiteral("PEMISSOES"),
                                  {{QStringLiteral("FKTELA"), tela}, {QStringLiteral("FKUSUARIO"), 2}, {QStringLiteral("VISUALIZAR"), QStringLiteral("S")},
                                   {QStringLiteral("INCLUIR"), QStringLiteral("S")}});
    c().commit();
    TfrmPedidoVenda lista(*dados);
    QTest::keyClick(&lista, Qt::Key_F2);
    EXPECT_EQ(aberturas, 1);
    // TelaPedido::SetUp does not clear this form's hooks, and the lambda refers to the local
    // aberturas, so it is removed here.
    TfrmPedidoVenda::OnNovaVenda = nullptr;
}

TEST_F(TelaPedido, AlterarDaListaSoAbreVendaAbertaOuGravada)
{
    produto(20, "9.00", "50");
    std::vector<int> vendas;
    // One order ends up saved (G) and one finished (F), both for customer 2. The status is written
    // by SQL after the item is in, so no closing has to be run.
    for (const char *situacao : {"G", "F"}) {
        pedido::TVendaPedido p(*dados, *estoque);
        p.inserevenda();
        p.InserirItem(*p.PesquisaCodigo(QStringLiteral("20"), D("1")), D("1"), D("9.00"));
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = :S, ID_CLIENTE = 2 WHERE CODIGO = :C"),
            {{QStringLiteral("S"), QString::fromLatin1(situacao)}, {QStringLiteral("C"), p.Venda()}});
        vendas.push_back(p.Venda());
    }
    dados->eSupervisor = true;
    // F3 is the right to edit the list's sales.
    int tela = valor(QStringLiteral("SELECT CODIGO FROM TELAS WHERE TELA = 'MnListadeVendas'")).toInt();
    if (tela == 0) {
        tela = valor(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM TELAS")).toInt();
        sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, FLAG) VALUES (:C, 'MnListadeVendas', 'Lista de Vendas', 'S')"), {{QStringLiteral("C"), tela}});
    }
    sql(QStringLiteral("DELETE FROM PEMISSOES WHERE FKTELA = :T AND FKUSUARIO = :U"), {{QStringLiteral("T"), tela}, {QStringLiteral("U"), dados->idUsuario}});
    catalogo_teste::inserirMinimo(c(), QStringLiteral("PEMISSOES"),
                                  {{QStringLiteral("FKTELA"), tela}, {QStringLiteral("FKUSUARIO"), dados->idUsuario},
                                   {QStringLiteral("VISUALIZAR"), QStringLiteral("S")}, {QStringLiteral("EDITAR"), QStringLiteral("S")}});
    c().commit();
    std::vector<std::pair<int, QString>> abertas;
    TfrmPedidoVenda::OnAlterarVenda = [&](TDados &, int venda, const QString &cliente, QWidget *) { abertas.emplace_back(venda, cliente); };
    TfrmPedidoVenda lista(*dados);
    ASSERT_EQ(lista.DBGrid1->model()->rowCount(), 2);
    // Both rows are tried, so the test does not depend on the grid's order. Only the G order
    // reaches the hook, with the name of customer 2; the F order gives the refusal, which is the
    // last message whichever row came first.
    for (int r = 0; r < 2; ++r) {
        lista.DBGrid1->selectRow(r);
        lista.AlterarVenda();
    }
    ASSERT_EQ(abertas.size(), 1u);
    EXPECT_EQ(abertas.front().first, vendas.front());
    EXPECT_EQ(abertas.front().second, QStringLiteral("MARIA DAS DORES"));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|Não é possível Alterar."));
    TfrmPedidoVenda::OnAlterarVenda = nullptr;
}

} // namespace
