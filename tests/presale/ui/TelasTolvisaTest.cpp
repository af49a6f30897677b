// The counter's windows: the order list's search column and period, the refusal to re-open a
// finished order, the discount window's two boxes and Esc, F4 asking before cancelling, a failed
// finish told with the order kept open, the print settings read again after F4, and a typed item
// that could not be stored kept when the next product is chosen.
#include "presale/ui/TelasTolvisa.h"
#include "base/dialogo/Autorizacao.h"
#include "tests/core/cash/Apoio.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

using apoio::D;
using apoio::inserir;
using namespace presale;

namespace {

// Fixture for the window tests. Each test starts with company 1, a default customer and one
// committed order, number 5, issued today and already finished (SITUACAO 'F'), so it serves for
// the refusals. Tests that need an open order get their own by building TFrmCadTolvisa with 0.
class Telas : public apoio::Fixture {
protected:
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        dados->idUsuario = 0;
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 1}, {"RAZAO", "CONSUMIDOR"}});
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"CLIENTE_PADRAO", 1}});
        inserir(c(), QStringLiteral("TOLVISA_MASTER"), {{"CODIGO", 5}, {"FKEMPRESA", 1}, {"ID_CLIENTE", 1}, {"SITUACAO", "F"},
                                                       {"DATA_EMISSAO", QDate::currentDate()}});
        // Committed so that a rollback done later by a window under test cannot take the seeded
        // rows away.
        c().commit();
    }
    // Looks through the dialogs recorded so far and matches only the start of the text, so a test
    // can leave out a variable tail such as a database message. A test that must tie a dialog to
    // one action clears the record first.
    bool pediu(const QString &texto)
    {
        for (const TPedidoDialogo &p : TDialogo::Pedidos())
            if (p.Texto.startsWith(texto))
                return true;
        return false;
    }
};

} // namespace

TEST_F(Telas, TheListSwapsToThePeriodForTheIssueDateAndRefusesToReopenAFinishedOrder)
{
    TFrmListaTolvisa f(*dados);
    f.show();
    QLineEdit *busca = nullptr;
    // The search box is recognised by its limit of 35 characters. If that limit changes in the
    // window, the ASSERT below stops the test before the null pointer is used.
    for (QLineEdit *e : f.findChildren<QLineEdit *>())
        if (e->maxLength() == 35)
            busca = e;
    ASSERT_TRUE(busca);
    f.EscolherColuna(3);
    EXPECT_FALSE(busca->isVisible()) << "the period box takes the search box's place";
    QList<QLineEdit *> datas;
    // Only the two date boxes of the period carry an input mask. The count is checked before
    // datas[1] is touched.
    for (QLineEdit *e : f.findChildren<QLineEdit *>())
        if (!e->inputMask().isEmpty())
            datas << e;
    ASSERT_EQ(datas.size(), 2);
    // 31 February does not exist, so the search has to fail, and the failure must reach the user
    // as a dialog instead of leaving Localiza as an exception.
    datas[1]->setText(QStringLiteral("31/02/2026"));
    // The answer is queued before the action because the dialog is asked and answered while the
    // action is still running.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    f.Localiza();
    EXPECT_TRUE(pediu(QStringLiteral("Falha ao fazer consulta: \r\n")));

    f.EscolherColuna(0);
    EXPECT_TRUE(busca->isVisible());
    // The earlier search failure is dropped from the record, so what is found below can only come
    // from F3.
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    QTest::keyClick(&f, Qt::Key_F3);
    EXPECT_TRUE(pediu(QStringLiteral("Não é possivel Alterar.")));
}

TEST_F(Telas, CtrlDelOnAFinishedOrderRefusesBeforeAskingForASupervisor)
{
    int supervisor = 0;
    TAutorizacaoSupervisor::Instalar([&](const QString &) {
        ++supervisor;
        return true;
    });
    TFrmListaTolvisa f(*dados);
    f.show();
    QTableWidget *lista = nullptr;
    // Only a table with rows is taken, so the test stops here if the seeded order did not load
    // into the list.
    for (QTableWidget *g : f.findChildren<QTableWidget *>())
        if (!lista && g->rowCount() > 0)
            lista = g;
    ASSERT_TRUE(lista);
    lista->setCurrentCell(0, 0);
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    QTest::keyClick(lista, Qt::Key_Delete, Qt::ControlModifier);
    TAutorizacaoSupervisor::Instalar({});
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().first().Texto, QStringLiteral("Tolvisa FINALIZADA não pode ser excluída."));
    EXPECT_EQ(TDialogo::Pedidos().size(), 1) << "no question before the refusal";
    EXPECT_EQ(supervisor, 0);
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM TOLVISA_MASTER WHERE CODIGO = 5")).toInt(), 1);
}

TEST_F(Telas, TheDiscountWindowFillsTheOtherBoxAndEscAppliesNothing)
{
    TfrmDescontoTolvisa f(D("250.00"));
    // 10 % of 250.00 is 25.00, which leaves 225.00. The result is already worked out on leaving
    // the box, while rValorDesconto must still be zero after Esc.
    f.EdPercentual->setText(QStringLiteral("10"));
    f.SairPercentual();
    EXPECT_EQ(f.EdValor->text(), QStringLiteral("25,00"));
    EXPECT_EQ(f.rResultadoDesconto, D("225.00"));
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_FALSE(f.Confirmado);
    EXPECT_TRUE(f.rValorDesconto.isZero()) << "Esc leaves the order's discount as it was";

    // A new window for the opposite direction: 30.00 over 250.00 gives 12 %.
    TfrmDescontoTolvisa g(D("250.00"));
    g.EdValor->setText(QStringLiteral("30,00"));
    g.SairValor();
    EXPECT_EQ(g.EdPercentual->text(), QStringLiteral("12,00"));
}

TEST_F(Telas, F4AsksBeforeCancellingTheOrder)
{
    TFrmCadTolvisa f(*dados, 0);
    // Opening the window with 0 already gives the order a number and a row in TOLVISA_MASTER,
    // before any item is typed. That row is what the queries below read.
    const int n = f.Pedido().Cabecalho().Codigo;
    ASSERT_GT(n, 0);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)}); // "Não"
    QTest::keyClick(&f, Qt::Key_F4);
    EXPECT_TRUE(pediu(QStringLiteral("Deseja cancelar este pedido?")));
    // 'X' is the state of an order still open and 'C' that of a cancelled one, so answering "Não"
    // must leave the row as it was.
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM TOLVISA_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), n}}).toString(),
              QStringLiteral("X"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)}); // "Sim"
    QTest::keyClick(&f, Qt::Key_F4);
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM TOLVISA_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), n}}).toString(),
              QStringLiteral("C"));
}

// A failure while finishing is told, and the window stays on the open order, whole, so F2
// finishes it afterwards.
TEST_F(Telas, AFailedFinishIsToldAndTheOrderStaysOpenToBeFinishedAgain)
{
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 10}, {"EMPRESA", 1}, {"DESCRICAO", "CAMISETA"}, {"UNIDADE", "UN"},
                                             {"PR_VENDA", D("20.00")}, {"ATIVO", "S"}});
    c().commit();
    TFrmCadTolvisa f(*dados, 0);
    f.show();
    TPedidoTolvisa &p = f.Pedido();
    const int n = p.Cabecalho().Codigo;
    TItemTolvisa i = p.NovoItem(10);
    p.GravarItem(i);
    // Joins the order's state to the distinct states of its lines. "XX" means that the order and
    // its lines are all open and "FF" that all are finished. A finish done by halves would show as
    // "FX", or as a longer text if the lines differ among themselves.
    const auto situacoes = [&] {
        return um(QStringLiteral("SELECT M.SITUACAO || (SELECT LIST(DISTINCT D.SITUACAO) FROM TOLVISA_DETALHE D WHERE D.FK_TOLVISA = M.CODIGO) "
                                 "FROM TOLVISA_MASTER M WHERE M.CODIGO = :C"),
                  {{QStringLiteral("C"), n}})
            .toString()
            .trimmed();
    };

    // The hook throws while F2 is finishing the order, as a lost connection would. Both the rows
    // and the items in memory have to come out of it unchanged.
    p.AntesDeConfirmar = [] { throw db::Error(db::ErrorKind::ConnectionLost, QStringLiteral("conexão perdida")); };
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    QTest::keyClick(&f, Qt::Key_F2);
    EXPECT_TRUE(pediu(QStringLiteral("Falha ao finalizar a Tolvisa:\r\nconexão perdida")));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(situacoes(), QStringLiteral("XX"));
    EXPECT_EQ(p.Itens().size(), 1u);

    // With the hook gone, the same window and the same order must finish, without the item being
    // typed again.
    p.AntesDeConfirmar = nullptr;
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0)});
    QTest::keyClick(&f, Qt::Key_F2);
    EXPECT_EQ(situacoes(), QStringLiteral("FF"));
}

// F4 of the main window: the settings saved in the settings window are the ones the next
// print uses, without restarting the program.
TEST_F(Telas, TheMainWindowReadsThePrintSettingsAgainAfterF4)
{
    QTemporaryDir pasta;
    // Set before the main window is built, so its first settings come from an empty folder: type 0
    // and no preview.
    dados->Sispath = pasta.path();
    TFrmPrincipalTolvisa f(*dados);
    EXPECT_EQ(f.Config().Tipo, 0);
    EXPECT_FALSE(f.Config().Preview);
    // F4 opens a modal window, and keyClick does not return until it closes. The callback is
    // therefore queued beforehand and runs inside the modal window's own event loop.
    QTimer::singleShot(0, [&] {
        auto *janela = qobject_cast<TfrmConfigImpTolvisa *>(QApplication::activeModalWidget());
        ASSERT_TRUE(janela);
        TConfigImpTolvisa c;
        c.Tipo = 1;
        c.Preview = true;
        c.Impressora = QStringLiteral("BALCAO");
        // The settings are written straight to the folder and the window is closed with reject, so
        // the main window has to read them again whatever result the settings window gives.
        GravarConfigImpTolvisa(pasta.path(), c);
        janela->reject();
    });
    QTest::keyClick(&f, Qt::Key_F4);
    EXPECT_EQ(f.Config().Tipo, 1);
    EXPECT_TRUE(f.Config().Preview);
    EXPECT_EQ(f.Config().Impressora, QStringLiteral("BALCAO"));
}

// The item being typed is stored before the next product comes in; when that fails and the
// clerk does not discard it, it stays in the entry line instead of the new product.
TEST_F(Telas, AnItemThatCouldNotBeStoredIsKeptWhenTheNextProductIsChosen)
{
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 10}, {"EMPRESA", 1}, {"DESCRICAO", "CAMISETA"}, {"UNIDADE", "UN"},
                                             {"PR_VENDA", D("20.00")}, {"ATIVO", "S"}});
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 11}, {"EMPRESA", 1}, {"DESCRICAO", "BERMUDA"}, {"UNIDADE", "UN"},
                                             {"PR_VENDA", D("30.00")}, {"ATIVO", "S"}});
    c().commit();
    TFrmCadTolvisa f(*dados, 0);
    f.show();
    QLineEdit *busca = nullptr;
    for (QLineEdit *e : f.findChildren<QLineEdit *>())
        if (e->placeholderText() == u"Buscar Produto")
            busca = e;
    ASSERT_TRUE(busca);
    // Chooses a product as the clerk does, by typing its description and pressing Return.
    const auto escolher = [&](const QString &descricao) {
        busca->setText(descricao);
        QTest::keyClick(busca, Qt::Key_Return);
    };
    // Lists the products stored in the order: "10" is the shirt alone, "11" would mean that the
    // new product took its place, and both codes that neither was held back.
    const auto produtos = [&] {
        return um(QStringLiteral("SELECT LIST(ID_PRODUTO) FROM TOLVISA_DETALHE WHERE FK_TOLVISA = :T"),
                  {{QStringLiteral("T"), f.Pedido().Cabecalho().Codigo}})
            .toString();
    };

    escolher(QStringLiteral("CAMISETA"));
    // Installed after the first choice, so the failure falls on storing CAMISETA, which the choice
    // of BERMUDA sets off.
    f.Pedido().AntesDeConfirmar = [] { throw db::Error(db::ErrorKind::ConnectionLost, QStringLiteral("conexão perdida")); };
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)}); // "Descartar o item?" "Não"
    escolher(QStringLiteral("BERMUDA"));
    EXPECT_TRUE(pediu(QStringLiteral("O item não pôde ser gravado:")));
    f.Pedido().AntesDeConfirmar = nullptr;
    // F12 stores what is in the entry line now that the hook is gone, which shows which of the two
    // products stayed there.
    QTest::keyClick(&f, Qt::Key_F12);
    EXPECT_EQ(produtos(), QStringLiteral("10")) << "the typed item is the one stored";
}
