// The fiscal-stock check of the receipt road: items short of fiscal stock are listed before the
// receipt is refused, online and in contingency; mended meanwhile, the receipt goes on; with
// enough stock or with the fiscal stock not kept apart the list never shows.
#include "ApoioNFCeVenda.h"

#include "payment/EstoqueFiscalVenda.h"
#include "payment/saleorder/ui/DialogosDinheiro.h"
#include "payment/ui/DesfechoFechamento.h"

#include <QTableWidget>
#include <QTimer>
#include <QApplication>

using namespace apoio_nfce;
using fechamento::TDesfechoVenda;
using fechamento::TEstoqueFiscalVenda;

namespace {

// The list is replaced by a recorder: listas keeps the sale code of each call, so a test can tell
// one call from none or two. Both fields start afresh with every test, because the framework
// builds a new fixture object each time.
class EstoqueFiscalVenda : public FixtureNFCeVenda {
public:
    static void SetUpTestSuite()
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("estoque_fiscal_nfce")));
        amb_ = new apoio::Ambiente();
        banco_ = new teste::Banco(teste::BancoMigrado(QStringLiteral("estoque_fiscal_nfce")));
    }

protected:
    void SetUp() override
    {
        FixtureNFCeVenda::SetUp();
        // The hook is a static member and outlives the fixture object, while the lambda holds
        // this. TearDown therefore has to clear it, or a later check would call into a destroyed
        // fixture.
        TEstoqueFiscalVenda::OnListarItensSemSaldo = [this](TDados &, int venda) {
            listas << venda;
            // Plays the person who corrects the stock while the list is open. The update covers
            // the whole product table and is left uncommitted, and it runs on the sale's own
            // connection, so the check made after the list sees it.
            if (consertar)
                dados->Conexao.execute(QStringLiteral("UPDATE PRODUTO SET QTD_FISCAL = 50"));
        };
    }
    void TearDown() override
    {
        TEstoqueFiscalVenda::OnListarItensSemSaldo = nullptr;
        FixtureNFCeVenda::TearDown();
    }
    // Builds the outcome road on the fixture's data and component, with the component's setup
    // emptied and the money step answering true, so a refusal in these tests comes from what
    // follows the money.
    std::unique_ptr<TDesfechoVenda> desfecho(int v)
    {
        auto d = std::make_unique<TDesfechoVenda>(*dados, v, comp);
        d->ConfigurarComponente = [](nfce::TComponenteNFCe &) {};
        d->Dinheiro = [] { return true; };
        return d;
    }
    // Item 2 of the sale sold 1 with no fiscal stock left.
    void semSaldo(int v)
    {
        // The product code is derived from the sale: sale 70 gives 70 * 100 + 2 = 7002. The sale's
        // other products keep their stock.
        dados->Conexao.execute(QStringLiteral("UPDATE PRODUTO SET QTD_FISCAL = 0 WHERE CODIGO = :P"), {{QStringLiteral("P"), v * 100 + 2}});
        dados->Conexao.commit();
    }
    int receitas(int v) { return inteiro(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE FK_VENDA = :K"), v); }
    QList<int> listas;
    bool consertar = false;
};

TEST_F(EstoqueFiscalVenda, ItemSemSaldoFiscalMostraAListaERecusaSemEmitirNada)
{
    venda(70, 3, "5.00", "5.00");
    semSaldo(70);
    // The authority double is shared by the whole suite, so its count is compared with the value
    // from before the call and not with zero.
    const int antes = amb_->fake->autorizadas();
    auto d = desfecho(70);
    EXPECT_FALSE(d->Transmitir());
    EXPECT_EQ(listas, QList<int>{70});
    EXPECT_TRUE(dialogos.contains(QStringLiteral("Atenção | Existem produtos sem estoque fiscal!"))) << dialogos.join(u'\n').toStdString();
    EXPECT_EQ(receitas(70), 0) << "no receipt row before the stock is right";
    EXPECT_EQ(amb_->fake->autorizadas(), antes);
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = :K"), 70), QStringLiteral("X"));
}

TEST_F(EstoqueFiscalVenda, EstoqueAcertadoDuranteAListaDeixaANotaSair)
{
    venda(71, 2, "3.00", "3.00");
    semSaldo(71);
    // The list is still shown once, but the stock is read again after it returns: product 7102
    // then has 50, no warning appears and the receipt goes out.
    consertar = true;
    auto d = desfecho(71);
    EXPECT_TRUE(d->Transmitir()) << dialogos.join(u'\n').toStdString();
    EXPECT_EQ(listas, QList<int>{71});
    EXPECT_FALSE(dialogos.contains(QStringLiteral("Atenção | Existem produtos sem estoque fiscal!")));
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE FK_VENDA = :K"), 71), QStringLiteral("T"));
}

TEST_F(EstoqueFiscalVenda, ContingenciaTambemParaAntesDeCopiarAVenda)
{
    venda(72, 2, "3.00", "3.00");
    semSaldo(72);
    autoridadeFora();
    auto d = desfecho(72);
    EXPECT_FALSE(d->Transmitir());
    EXPECT_EQ(listas, QList<int>{72});
    EXPECT_TRUE(dialogos.contains(QStringLiteral("Atenção | Existem produtos sem estoque fiscal!")));
    EXPECT_EQ(receitas(72), 0);
    // Nothing may be printed either: a refused contingency leaves no receipt row, no paper and the
    // sale still open in X.
    EXPECT_TRUE(impresso().isEmpty());
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = :K"), 72), QStringLiteral("X"));
}

TEST_F(EstoqueFiscalVenda, ComSaldoOuSemEstoqueFiscalSeparadoAListaNuncaAparece)
{
    venda(73, 2, "3.00", "3.00");
    EXPECT_TRUE(TEstoqueFiscalVenda::Conferir(*dados, 73, 1));
    // Now the item is short, but with EXIBE_ESTOQUE_FISCAL at N the shortage is not judged, so the
    // second call answers true as well. The empty listas at the end covers both calls.
    semSaldo(73);
    dados->Conexao.execute(QStringLiteral("UPDATE EMPRESA SET EXIBE_ESTOQUE_FISCAL = 'N' WHERE CODIGO = 1"));
    dados->Conexao.commit();
    EXPECT_TRUE(TEstoqueFiscalVenda::Conferir(*dados, 73, 1));
    EXPECT_TRUE(listas.isEmpty());
}

// The program's list: modal only when some item is short, with the notice below the grid.
TEST_F(EstoqueFiscalVenda, AListaDoProgramaSoAbreComItemCurto)
{
    venda(74, 2, "3.00", "3.00");
    int abertas = 0;
    QString titulo;
    // Starts at -1 so that a list never inspected is told apart from an empty grid, which would
    // give 0.
    int linhas = -1;
    // Has to be armed before the list is asked for: a modal window blocks the caller in its own
    // event loop, and the zero timer fires inside that loop. It reads the window and rejects it,
    // which lets the blocked call return. With no such window active the cast gives null and
    // nothing is counted.
    auto espiar = [&] {
        QTimer::singleShot(0, [&] {
            if (auto *f = qobject_cast<TfrmEstoque_FI_Insuficiente *>(QApplication::activeModalWidget())) {
                ++abertas;
                titulo = f->windowTitle();
                linhas = f->grdItens->rowCount();
                f->reject();
            }
        });
    };
    espiar();
    fechamento::MostrarItensSemSaldoFiscal(*dados, 74);
    // Lets the first timer run now. Left queued, it would fire inside the second list and spoil
    // the count.
    QApplication::processEvents();
    EXPECT_EQ(abertas, 0);
    semSaldo(74);
    espiar();
    fechamento::MostrarItensSemSaldoFiscal(*dados, 74);
    EXPECT_EQ(abertas, 1);
    EXPECT_EQ(titulo, QStringLiteral("Lista de Produtos com Estoque Fiscal Insuficiente"));
    // Of the sale's products only 7402 was set to zero, so the grid holds one row.
    EXPECT_EQ(linhas, 1);

    // Installed by the closing's outcome road.
    fechamento::InstalarDesfechoNoFechamento(*dados);
    ASSERT_TRUE(TEstoqueFiscalVenda::OnListarItensSemSaldo);
}

} // namespace
