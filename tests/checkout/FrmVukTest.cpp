// The sale screen as the operator meets it: start-up on an open till, a scanned barcode with
// Enter to the stored line and the totals card, normal mode through the quantity field, and
// Enter on an empty line opening the closing form.
#include "tests/checkout/Apoio.h"

#include "checkout/ui/FrmGrade.h"
#include "checkout/ui/FrmVuk.h"
#include "core/data/Dados.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

using namespace vuk_teste;
using db::Decimal;

namespace {
class Tela : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        produto(1, "2.50", "100", QStringLiteral("UN"), QStringLiteral("7890000000017"), QString(),
                {{QStringLiteral("DESCRICAO"), QStringLiteral("SABAO EM BARRA")}});
        sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'S'"));
        dados->qryEmpresa.Abrir();
        dados->FTIpoVuk = QStringLiteral("VUK");
        terminalCaixa01();
    }
    void digitar(QWidget *w, const QString &t)
    {
        QTest::keyClicks(w, t);
        QTest::keyClick(w, Qt::Key_Return);
    }
};
} // namespace

TEST_F(Tela, ClosedTillDisablesTheEntryLine)
{
    sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'F'"));
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.Iniciar();
    EXPECT_EQ(tela.lbl_StatusCaixa->text(), QStringLiteral("CAIXA FECHADO"));
    EXPECT_EQ(tela.btnCaixa->text(), QStringLiteral("Abrir caixa"));
    EXPECT_FALSE(tela.PanelVuk->isEnabled());
    EXPECT_TRUE(tela.FStatusTexto.Texto[0].isEmpty()) << "no account without an open till";
    EXPECT_FALSE(tela.FCabSub->text().contains(QStringLiteral("Conta")));

    // Without a training address the "?" button is not there; with one it is.
    EXPECT_TRUE(tela.cxButton_ajuda->isHidden());
    sql(QStringLiteral("UPDATE CONFIG SET LINK_TREINAMENTO = 'https://treino.exemplo.com.br'"));
    dados->qryParametro.Abrir();
    tela.Iniciar();
    EXPECT_FALSE(tela.cxButton_ajuda->isHidden());

    // The training link opens only an http or https address.
    QList<QUrl> abertos;
    tela.AbrirEndereco = [&](const QUrl &u) { abertos << u; return true; };
    sql(QStringLiteral("UPDATE CONFIG SET LINK_TREINAMENTO = 'file:///usr/bin/xterm'"));
    dados->qryParametro.Abrir();
    tela.cxButton_ajuda->click();
    EXPECT_TRUE(abertos.isEmpty());
    sql(QStringLiteral("UPDATE CONFIG SET LINK_TREINAMENTO = 'https://treino.exemplo.com.br'"));
    dados->qryParametro.Abrir();
    tela.cxButton_ajuda->click();
    ASSERT_EQ(abertos.size(), 1);
    EXPECT_EQ(abertos.first().host(), QStringLiteral("treino.exemplo.com.br"));
}

TEST_F(Tela, ScannedBarcodeToTheStoredLineAndEmptyEnterCloses)
{
    tillAberto();
    sql(QStringLiteral("UPDATE CONTAS SET DATA_ABERTURA = CURRENT_DATE WHERE CODIGO = 1"));
    vuk::TFrmVuk tela(*dados, *estoque);
    int fechamentos = 0;
    tela.FecharVenda = [&](int venda) {
        ++fechamentos;
        EXPECT_EQ(venda, tela.Venda().Venda);
        return false;
    };
    tela.resize(1280, 800);
    tela.show();
    tela.Iniciar();
    ASSERT_EQ(tela.lbl_StatusCaixa->text(), QStringLiteral("CAIXA ABERTO"));
    ASSERT_TRUE(tela.PanelVuk->isEnabled());
    EXPECT_EQ(tela.pnlCartaoTotais->height(), 116);
    // The sale card: number, customer and, once the sale has one, its seller; the header names
    // the terminal, the operator and the account.
    EXPECT_EQ(tela.lb_CodVenda->text(), QStringLiteral("Venda nº %1").arg(tela.Venda().Venda));
    EXPECT_TRUE(tela.FVendedor->text().isEmpty());
    EXPECT_TRUE(tela.FCabSub->text().startsWith(QStringLiteral("Terminal "))) << qPrintable(tela.FCabSub->text());
    EXPECT_TRUE(tela.FStatusTexto.Texto[0].startsWith(QStringLiteral("Conta: "))) << qPrintable(tela.FStatusTexto.Texto[0]);
    EXPECT_TRUE(tela.FCabSub->text().endsWith(QStringLiteral("  ·  Conta ") + tela.FStatusTexto.Texto[0].mid(7)));
    inserirMinimo(c(), QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), 7}, {QStringLiteral("NOME"), QStringLiteral("JOAO")}});
    sql(QStringLiteral("UPDATE VENDAS_MASTER SET FK_VENDEDOR = 7 WHERE CODIGO = %1").arg(tela.Venda().Venda));
    tela.AtualizarTela();
    EXPECT_EQ(tela.FStatusTexto.Texto[2], QStringLiteral("Vendedor: JOAO"));
    EXPECT_EQ(tela.FVendedor->text(), QStringLiteral("Vendedor JOAO"));
    EXPECT_FALSE(tela.lb_cliente->text().isEmpty());
    int descricoes = 0;
    auto listou = tela.Busca().Listou;
    tela.Busca().Listou = [&](const auto &l) { ++descricoes; listou(l); };

    digitar(tela.EdtProdutoP, QStringLiteral("3*7890000000017"));
    EXPECT_EQ(descricoes, 0) << "a scanned code never runs the description search";
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE")), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD FROM VENDAS_DETALHE")).value<Decimal>().normalized(), D("3"));
    ASSERT_EQ(tela.DBGridP->rowCount(), 1);
    EXPECT_EQ(tela.DBGridP->item(0, 2)->text(), QStringLiteral("SABAO EM BARRA"));
    EXPECT_EQ(tela.DBText1->text(), QStringLiteral("7,50"));
    EXPECT_EQ(tela.FItensVenda->text(), QStringLiteral("1 ITEM"));
    EXPECT_TRUE(tela.EdtProdutoP->text().isEmpty());

    // Normal mode: Enter takes the operator to the quantity, then the price inserts.
    sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'N'"));
    dados->qryEmpresa.Abrir();
    digitar(tela.EdtProdutoP, QStringLiteral("1"));
    EXPECT_EQ(tela.EdtProdutoP->text(), QStringLiteral("SABAO EM BARRA"));
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE")), 1);
    tela.edtQtdP->selectAll();
    digitar(tela.edtQtdP, QStringLiteral("2"));
    QTest::keyClick(tela.edtPrecoP, Qt::Key_Return);
    EXPECT_EQ(tela.DBText1->text(), QStringLiteral("12,50"));
    EXPECT_EQ(valor(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = %1").arg(tela.Venda().Venda)).value<Decimal>().normalized(),
              D("12.5"));

    // A leading "*" refuses "0" and Enter does nothing; an empty line opens the closing form.
    tela.EdtProdutoP->clear();
    QTest::keyClicks(tela.EdtProdutoP, QStringLiteral("*0"));
    EXPECT_EQ(tela.EdtProdutoP->text(), QStringLiteral("*"));
    QTest::keyClick(tela.EdtProdutoP, Qt::Key_Return);
    EXPECT_EQ(fechamentos, 0);
    tela.EdtProdutoP->clear();
    QTest::keyClick(tela.EdtProdutoP, Qt::Key_Return);
    EXPECT_EQ(fechamentos, 1);

    // "Continuar no VUK" keeps the screen and the sale as they were.
    dialogos->confirmar = false;
    EXPECT_FALSE(tela.close());
    EXPECT_TRUE(tela.isVisible());
    EXPECT_EQ(valor(QStringLiteral("SELECT SUM(QTD) FROM VENDAS_DETALHE")).value<Decimal>().normalized(), D("5"));
}

TEST(FrmGrade, EnterTakesTheRowEscLeavesWithZero)
{
    vuk::TVariacaoVuk a, b;
    a.Codigo = 11;
    a.Produto = 5;
    a.Tamanho = QStringLiteral("P");
    a.Qtd = Decimal(0, 0);
    b.Codigo = 12;
    b.Produto = 5;
    b.Tamanho = QStringLiteral("M");
    b.Qtd = Decimal(25, 1);
    {
        vuk::TFrmGrade f({a, b});
        f.DBGrid1->selectRow(1);
        QTest::keyClick(&f, Qt::Key_Return);
        EXPECT_EQ(f.idGrade, 12);
        EXPECT_EQ(f.DBGrid1->item(0, 3)->text(), QStringLiteral("Esgotado"));
        EXPECT_TRUE(f.FSub->text().endsWith(QStringLiteral("  ·  1 esgotada")));
    }
    {
        vuk::TFrmGrade f({a, b});
        QTest::keyClick(&f, Qt::Key_Escape);
        EXPECT_EQ(f.idGrade, 0);
    }
    {
        // named variations in colours: the list spans the window's width
        a.Descricao = QStringLiteral("CAMISETA P AZUL");
        a.Cor = QStringLiteral("AZUL");
        b.Descricao = QStringLiteral("CAMISETA M AZUL");
        b.Cor = QStringLiteral("AZUL");
        vuk::TFrmGrade f({a, b});
        f.show();
        QTest::qWait(10);
        const QHeaderView *h = f.DBGrid1->horizontalHeader();
        EXPECT_GE(h->length(), f.DBGrid1->viewport()->width() - 4);
        EXPECT_GT(f.DBGrid1->columnWidth(0), 200);
    }
    {
        vuk::TFrmGrade f({});
        QTest::keyClick(&f, Qt::Key_Return);
        EXPECT_EQ(f.idGrade, 0);
        EXPECT_FALSE(f.FBtEscolher->isEnabled());
        EXPECT_TRUE(f.FVazio->isVisibleTo(&f));
    }
}

// A barcode scanned into the quantity or the price field stops at the largest value the sale
// holds (99.999,999 units, 9.999.999,99): the line is refused or inserted, never an overflow.
TEST_F(Tela, TheQuantityAndPriceFieldsTakeNoAmountTheSaleCannotHold)
{
    tillAberto();
    sql(QStringLiteral("UPDATE CONTAS SET DATA_ABERTURA = CURRENT_DATE WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'N'"));
    dados->qryEmpresa.Abrir();
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    tela.Iniciar();
    digitar(tela.EdtProdutoP, QStringLiteral("1"));
    tela.edtQtdP->selectAll();
    QTest::keyClicks(tela.edtQtdP, QStringLiteral("7890000000017"));
    EXPECT_EQ(tela.edtQtdP->text(), QStringLiteral("78900"));
    QTest::keyClick(tela.edtQtdP, Qt::Key_Return);
    tela.edtPrecoP->selectAll();
    QTest::keyClicks(tela.edtPrecoP, QStringLiteral("7890000000017"));
    EXPECT_EQ(tela.edtPrecoP->text(), QStringLiteral("7890000"));
    QTest::keyClick(tela.edtPrecoP, Qt::Key_Return); // no overflow escapes
}
