// The counter page's item bar and entry row on the real sale screen (offscreen), and the grid
// cell that shows an item's note on a second line, checked pixel by pixel.
#include "tests/checkout/Apoio.h"

#include "checkout/ui/BarraItemVuk.h"
#include "checkout/ui/DialogosVendaVuk.h"
#include "checkout/ui/FrmVuk.h"
#include "checkout/ui/TemaVuk.h"
#include "core/data/Dados.h"
#include "tests/fakes/scale/SimuladorBalanca.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace vuk_teste;
using db::Decimal;

namespace {

// Whether a colour was drawn somewhere in an area of a picture.
bool temCor(const QImage &img, const QRect &area, QRgb cor)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (cor & 0xFFFFFF))
                return true;
    return false;
}

class TelaItem : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        produto(10, "25.00", "100", QStringLiteral("UN"), QStringLiteral("7890000000017"), QString(),
                {{QStringLiteral("DESCRICAO"), QStringLiteral("CAFE TORRADO")}});
        sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'N', DESCONTO_ITEM_VUK = 'S'"));
        dados->qryEmpresa.Abrir();
        dados->FTIpoVuk = QStringLiteral("VUK");
        terminalCaixa01();
        tillAberto();
        sql(QStringLiteral("UPDATE CONTAS SET DATA_ABERTURA = CURRENT_DATE WHERE CODIGO = 1"));
    }
    // An item of product 10 in the screen's sale.
    void item(vuk::TFrmVuk &tela, int codigo, int numero, const char *qtd, const char *desconto, const QVariantHash &extra = {})
    {
        const Decimal valor = D(qtd) * D("25.00");
        QVariantHash v{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKVENDA"), tela.Venda().Venda}, {QStringLiteral("ITEM"), numero},
                       {QStringLiteral("ID_PRODUTO"), 10}, {QStringLiteral("QTD"), V(qtd)}, {QStringLiteral("PRECO"), V("25.00")},
                       {QStringLiteral("UNIDADE"), QStringLiteral("UN")}, {QStringLiteral("SITUACAO"), QStringLiteral("X")},
                       {QStringLiteral("VALOR_ITEM"), QVariant::fromValue(valor)}, {QStringLiteral("VDESCONTO"), V(desconto)},
                       {QStringLiteral("ACRESCIMO"), V("0")}, {QStringLiteral("TOTAL"), QVariant::fromValue(valor - D(desconto))}};
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            v.insert(it.key(), it.value());
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"), v);
        c().commit();
    }
    static void clicar(TBotaoVuk *b)
    {
        QTest::mousePress(b, Qt::LeftButton);
        QTest::mouseRelease(b, Qt::LeftButton);
    }
};

TEST_F(TelaItem, BarraMostraOItemESomaETiraUmaUnidade)
{
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    tela.Iniciar();
    vuk::TBarraItemVuk &barra = *tela.FBarraItem;
    // An empty sale: nothing to act on.
    EXPECT_EQ(barra.FItemNumero->text(), QStringLiteral("ITEM"));
    EXPECT_EQ(barra.FItemDescricao->text(), QStringLiteral("Nenhum item na venda"));
    for (TBotaoVuk *b : {barra.FBtMaisItem, barra.FBtMenosItem, barra.FBtExcluirItem, barra.FBtDescontoItem})
        EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();

    item(tela, 501, 1, "1", "0", {{QStringLiteral("FK_GRADE"), 9}});
    item(tela, 502, 2, "2", "1.00");
    tela.AtualizarTela();
    // The last item is under the cursor.
    EXPECT_EQ(barra.FItemNumero->text(), QStringLiteral("ITEM 2"));
    EXPECT_EQ(barra.FItemDescricao->text(), QStringLiteral("CAFE TORRADO"));
    EXPECT_EQ(barra.FItemConta->text(), QString::fromUtf8("2 UN  ×  R$ 25,00"));
    EXPECT_EQ(barra.FItemTotal->text(), QStringLiteral("R$ 49,00"));
    EXPECT_TRUE(barra.FBtMaisItem->isVisible());
    EXPECT_TRUE(barra.FBtMenosItem->isEnabled());
    EXPECT_TRUE(barra.FBtDescontoItem->isVisible());

    clicar(barra.FBtMaisItem);
    EXPECT_EQ(barra.FItemConta->text(), QString::fromUtf8("3 UN  ×  R$ 25,00"));
    EXPECT_EQ(barra.FItemTotal->text(), QStringLiteral("R$ 73,50"));
    EXPECT_EQ(tela.DBText1->text(), QStringLiteral("98,50"));
    EXPECT_EQ(tela.ItemCorrente(), 502);
    EXPECT_EQ(QApplication::focusWidget(), tela.EdtProdutoP);
    clicar(barra.FBtMenosItem);
    clicar(barra.FBtMenosItem);
    EXPECT_EQ(barra.FItemConta->text(), QString::fromUtf8("1 UN  ×  R$ 25,00"));
    EXPECT_EQ(barra.FItemTotal->text(), QStringLiteral("R$ 24,50"));
    EXPECT_EQ(saldo(10), D("101"));
    // At one unit the minus button shows but does not act.
    EXPECT_TRUE(barra.FBtMenosItem->isVisible());
    EXPECT_FALSE(barra.FBtMenosItem->isEnabled());
    tela.MenosUmaUnidadeClick();
    EXPECT_EQ(barra.FItemConta->text(), QString::fromUtf8("1 UN  ×  R$ 25,00"));

    // The item with a variant: delete and discount only; moving the cursor refreshes the bar.
    tela.DBGridP->setCurrentCell(0, 0);
    QTest::qWait(10);
    EXPECT_EQ(barra.FItemNumero->text(), QStringLiteral("ITEM 1"));
    EXPECT_TRUE(barra.FBtMaisItem->isHidden());
    EXPECT_TRUE(barra.FBtMenosItem->isHidden());
    EXPECT_TRUE(barra.FBtExcluirItem->isVisible());
    tela.MaisUmaUnidadeClick();
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD FROM VENDAS_DETALHE WHERE CODIGO = 501")).toString(), QStringLiteral("1.000"));

    // Without item discounts at the checkout the "%" button goes.
    sql(QStringLiteral("UPDATE EMPRESA SET DESCONTO_ITEM_VUK = 'N'"));
    dados->qryEmpresa.Abrir();
    tela.AtualizarBarraItem();
    EXPECT_TRUE(barra.FBtDescontoItem->isHidden());
}

// Up and Down in the entry line, with no search list shown, walk the sale's items and the item
// bar follows.
TEST_F(TelaItem, SetasNaLinhaDeEntradaAndamPelosItens)
{
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    tela.Iniciar();
    item(tela, 501, 1, "1", "0");
    item(tela, 502, 2, "2", "0");
    item(tela, 503, 3, "3", "0");
    tela.AtualizarTela();
    ASSERT_EQ(tela.ItemCorrente(), 503);
    tela.EdtProdutoP->setFocus();
    QTest::keyClick(tela.EdtProdutoP, Qt::Key_Up);
    QTest::qWait(10);
    EXPECT_EQ(tela.ItemCorrente(), 502);
    EXPECT_EQ(tela.FBarraItem->FItemNumero->text(), QStringLiteral("ITEM 2"));
    QTest::keyClick(tela.EdtProdutoP, Qt::Key_Up);
    QTest::keyClick(tela.EdtProdutoP, Qt::Key_Up);
    QTest::qWait(10);
    EXPECT_EQ(tela.ItemCorrente(), 501) << "stops at the first";
    QTest::keyClick(tela.EdtProdutoP, Qt::Key_Down);
    QTest::qWait(10);
    EXPECT_EQ(tela.FBarraItem->FItemNumero->text(), QStringLiteral("ITEM 2"));
    EXPECT_EQ(QApplication::focusWidget(), tela.EdtProdutoP) << "the caret stays in the entry line";
}

// A product typed again is added to its line: the cursor and the item bar go to that line, not
// to the last one.
TEST_F(TelaItem, ItemSomadoFicaSobOCursor)
{
    produto(11, "4.00", "100", QStringLiteral("UN"), QStringLiteral("7890000000024"), QString(),
            {{QStringLiteral("DESCRICAO"), QStringLiteral("ACUCAR")}});
    sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'S'"));
    dados->qryEmpresa.Fechar();
    dados->qryEmpresa.Abrir();
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    tela.Iniciar();
    auto entrar = [&](const char *barra) {
        tela.EdtProdutoP->setFocus();
        QTest::keyClicks(tela.EdtProdutoP, QString::fromLatin1(barra));
        QTest::keyClick(tela.EdtProdutoP, Qt::Key_Return);
        QTest::qWait(10);
    };
    entrar("7890000000017");
    entrar("7890000000024");
    ASSERT_EQ(tela.DBGridP->rowCount(), 2);
    EXPECT_EQ(tela.FBarraItem->FItemDescricao->text(), QStringLiteral("ACUCAR"));
    entrar("7890000000017");
    ASSERT_EQ(tela.DBGridP->rowCount(), 2) << "added to its line";
    EXPECT_EQ(tela.DBGridP->currentRow(), 0);
    EXPECT_EQ(tela.FBarraItem->FItemDescricao->text(), QStringLiteral("CAFE TORRADO"));
    EXPECT_EQ(tela.FBarraItem->FItemConta->text(), QString::fromUtf8("2 UN  ×  R$ 25,00"));
}

// The counter's items grid dressed as a list: no row indicator, rows of 32 pixels under a title
// row of 30, the item on promotion drawn in green and the current row's bar at its left.
TEST_F(TelaItem, GradeDoBalcaoComoLista)
{
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.Venda().inserevenda();
    item(tela, 700, 1, "1", "0", {{QStringLiteral("EMPROMO"), true}});
    item(tela, 701, 2, "2", "0", {{QStringLiteral("EMPROMO"), false}});
    tela.AtualizarTela();
    QTableWidget &g = *tela.DBGridP;
    ASSERT_EQ(g.rowCount(), 2);
    EXPECT_TRUE(g.verticalHeader()->isHidden());
    EXPECT_EQ(g.rowHeight(0), 32);
    EXPECT_EQ(g.horizontalHeader()->height(), 30);
    EXPECT_EQ(g.horizontalHeaderItem(3)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QFont f = g.font();
    f.setStyleStrategy(QFont::NoAntialias);
    g.setFont(f);
    g.resize(900, 200);
    g.selectRow(1);
    const QImage img = g.viewport()->grab().toImage();
    auto tem = [&](const QRect &area, QRgb cor) { return temCor(img, area, cor); };
    const QRect linha0(0, g.rowViewportPosition(0), img.width(), 32), linha1(0, g.rowViewportPosition(1), img.width(), 32);
    EXPECT_TRUE(tem(linha0, 0x198754)) << "the item on promotion in green";
    EXPECT_FALSE(tem(linha1, 0x198754));
    EXPECT_TRUE(tem(QRect(0, linha1.top(), 4, 32), 0x0D6EFD)) << "the current row's bar";
    EXPECT_TRUE(tem(QRect(10, linha1.top(), 100, 32), 0xE7F1FF)) << "the current row's background";
}

TEST_F(TelaItem, ItemDeGradeNaGradeDaVendaComAVariacao)
{
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    tela.Iniciar();
    inserirMinimo(c(), QStringLiteral("PRODUTO_GRADE"), {{QStringLiteral("CODIGO"), 9}, {QStringLiteral("FK_PRODUTO"), 10},
                                                         {QStringLiteral("TAMANHO"), QStringLiteral("M")}, {QStringLiteral("COR"), QStringLiteral("AZUL")}});
    item(tela, 501, 1, "1", "0", {{QStringLiteral("FK_GRADE"), 9}});
    item(tela, 502, 2, "1", "0");
    tela.AtualizarTela();
    ASSERT_EQ(tela.DBGridP->rowCount(), 2);
    EXPECT_EQ(tela.DBGridP->item(0, 2)->text(), QStringLiteral("CAFE TORRADO - M AZUL"));
    EXPECT_EQ(tela.DBGridP->item(1, 2)->text(), QStringLiteral("CAFE TORRADO"));
}

TEST_F(TelaItem, NFCeEmitidaSoAvisa)
{
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    tela.Iniciar();
    item(tela, 502, 1, "2", "0");
    inserirMinimo(c(), QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NUMERO"), 40},
                                                        {QStringLiteral("FK_VENDA"), tela.Venda().Venda}, {QStringLiteral("SITUACAO"), QStringLiteral("T")}});
    c().commit();
    tela.AtualizarTela();
    clicar(tela.FBarraItem->FBtMenosItem);
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Atenção|Já existe uma NFC-e gerada para esta venda: a quantidade não pode mudar."));
    EXPECT_EQ(tela.FBarraItem->FItemConta->text(), QString::fromUtf8("2 UN  ×  R$ 25,00"));
    EXPECT_EQ(saldo(10), D("100"));
}

TEST_F(TelaItem, AlterarPrecoPedeSupervisorEPoeONovoPrecoSemDescontoNemAcrescimo)
{
    sql(QStringLiteral("UPDATE EMPRESA SET ALTERA_PRECO_ITEM_VUK = 'S'"));
    dados->qryEmpresa.Abrir();
    vuk::TFrmVuk tela(*dados, *estoque);
    QStringList motivos;
    tela.Autorizar = [&](const QString &m) { return motivos << m, true; };
    tela.resize(1280, 800);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    tela.Iniciar();
    item(tela, 502, 1, "2", "1.00", {{QStringLiteral("ACRESCIMO"), V("0.50")}});
    tela.AtualizarTela();
    QString tabela;
    QTimer::singleShot(0, [&] {
        if (auto *d = dynamic_cast<vuk::TfrmAlteraPrecoItem *>(QApplication::activeModalWidget())) {
            tabela = d->edtPreco->text();
            d->edtPreco->setText(QStringLiteral("19,90"));
            d->Concluir();
        }
    });
    // What Ctrl+U runs.
    tela.AlterarPrecoItem();
    EXPECT_EQ(motivos, QStringList{QString::fromUtf8("Alterar o preço do produto nesta venda.")});
    EXPECT_EQ(tabela, QStringLiteral("25,00"));
    EXPECT_EQ(valor(QStringLiteral("SELECT PRECO || '/' || VDESCONTO || '/' || ACRESCIMO || '/' || TOTAL FROM VENDAS_DETALHE WHERE CODIGO = 502"))
                  .toString(),
              QStringLiteral("19.90/0.00/0.00/39.80"));
    EXPECT_EQ(tela.lblTotalP->text(), QStringLiteral("39,80"));
    EXPECT_EQ(tela.FBarraItem->FItemTotal->text(), QStringLiteral("R$ 39,80"));
    EXPECT_EQ(saldo(10), D("100"));
}

TEST_F(TelaItem, LinhaDeEntradaEmCelulasEModoRapido)
{
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    tela.Iniciar();
    // The fields sit in their captioned cells, left to right: product, quantity, price, total.
    const struct {
        const char *celula, *legenda;
        QWidget *campo;
    } celulas[] = {{"pnlCelProduto", "Produto  ·  código, código de barras ou descrição", tela.EdtProdutoP},
                   {"pnlCelQtd", "Quantidade", tela.edtQtdP},
                   {"pnlCelPreco", "Preço unitário", tela.edtPrecoP},
                   {"pnlCelTotalItem", "Total do item", tela.lblTotalP}};
    int x = -1;
    for (const auto &k : celulas) {
        auto *cel = tela.findChild<QWidget *>(QString::fromLatin1(k.celula));
        ASSERT_TRUE(cel) << k.celula;
        EXPECT_TRUE(cel->isAncestorOf(k.campo)) << k.celula;
        EXPECT_TRUE(cel->isVisible()) << k.celula;
        EXPECT_EQ(vuk::LegendaDaCelula(cel)->toolTip().isEmpty() ? vuk::LegendaDaCelula(cel)->text() : vuk::LegendaDaCelula(cel)->toolTip(),
                  QString::fromUtf8(k.legenda));
        EXPECT_GT(cel->x(), x) << k.celula;
        x = cel->x();
    }
    EXPECT_FALSE(tela.FCampoCandidato->isVisible());
    // The product at hand names the product cell; a blank entry puts the hint back.
    QTest::keyClicks(tela.EdtProdutoP, QStringLiteral("7890000000017"));
    // the look-up follows the typing after its pause: wait for it rather than for a fixed time
    QTest::qWaitFor([&] { return tela.FRotProduto->toolTip() == QStringLiteral("CAFE TORRADO"); }, 5000);
    EXPECT_EQ(tela.FRotProduto->toolTip(), QStringLiteral("CAFE TORRADO"));
    tela.EdtProdutoP->clear();
    EXPECT_EQ(tela.FRotProduto->toolTip(), vuk::LegendaProdutoVazia);
    EXPECT_EQ(tela.lblTotalP->text(), QStringLiteral("0,00"));
}

TEST_F(TelaItem, CaixaRapidoMostraAPreviaDesdeOInicio)
{
    // A quick counter (the company's setting): the preview takes the place of quantity, price and
    // total as soon as the screen starts, not only once a product was found.
    sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'S'"));
    dados->qryEmpresa.Fechar();
    dados->qryEmpresa.Abrir();
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    tela.Iniciar();
    EXPECT_EQ(tela.Venda().ehCaixaRapido, QStringLiteral("S"));
    EXPECT_TRUE(tela.FCampoCandidato->isVisible());
    EXPECT_FALSE(tela.FCampoQtd->isVisible());
    EXPECT_FALSE(tela.FCampoTotalItem->isVisible());

    // The unit and stock of the product at hand fit their strip whole, on two lines when needed.
    QTest::keyClicks(tela.EdtProdutoP, QStringLiteral("7890000000017"));
    QTest::qWaitFor([&] { return tela.FCandidatoInfo->text().contains(QStringLiteral("em estoque")); }, 5000);
    const QLabel *info = tela.FCandidatoInfo;
    const QFontMetrics fm(info->font());
    const QRect area = info->contentsRect();
    const bool inteiro = info->wordWrap()
        ? fm.boundingRect(QRect(0, 0, area.width(), 1000), Qt::TextWordWrap, info->text()).height() <= area.height()
        : fm.horizontalAdvance(info->text()) <= area.width();
    EXPECT_TRUE(inteiro) << info->text().toStdString();
}

TEST_F(TelaItem, TerminalQuePesaLigaABalancaAoIniciarEOPesoVaiParaAQuantidade)
{
    // A terminal with a scale: the screen switches it on at its start, and a weighed product typed
    // by its code takes the scale's reading as its quantity.
    fakes::SimuladorBalanca sim;
    sim.Definir(fakes::SimuladorBalanca::Peso, 1250);
    produto(11, "39.90", "50", QStringLiteral("KG"), QString(), QString(),
            {{QStringLiteral("DESCRICAO"), QStringLiteral("QUEIJO")}, {QStringLiteral("PRODUTO_PESADO"), QStringLiteral("S")}});
    terminalCaixa01({{QStringLiteral("LER_PESO"), QStringLiteral("S")}, {QStringLiteral("BALANCA_PORTA"), sim.Porta()},
                     {QStringLiteral("BALANCA_MARCA"), QStringLiteral("1")}});
    c().commit();
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    tela.Iniciar();
    EXPECT_TRUE(dialogos->textos.isEmpty()) << dialogos->ultimo().toStdString();
    QTest::keyClicks(tela.EdtProdutoP, QStringLiteral("11"));
    QTest::keyClick(tela.EdtProdutoP, Qt::Key_Return);
    EXPECT_EQ(tela.edtQtdP->text(), QStringLiteral("1,25"));
    EXPECT_EQ(sim.Pedidos(), 1);
    EXPECT_TRUE(dialogos->textos.isEmpty()) << dialogos->ultimo().toStdString();
}

TEST_F(TelaItem, ListaEItensSemColunaIndicadoraEComOCodigoDeBarrasInteiro)
{
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    tela.Iniciar();
    QTest::keyClicks(tela.EdtProdutoP, QStringLiteral("CAFE"));
    QTest::qWaitFor([&] { return tela.DBGridBuscaP->rowCount() == 1; }, 5000);
    ASSERT_EQ(tela.DBGridBuscaP->rowCount(), 1);
    const QFontMetrics fm(tela.DBGridBuscaP->font());
    EXPECT_GT(tela.DBGridBuscaP->columnWidth(0), fm.horizontalAdvance(QStringLiteral("7890000000017")) + 8);
    for (QTableWidget *g : {tela.DBGridBuscaP, tela.DBGridP})
        EXPECT_FALSE(g->verticalHeader()->isVisibleTo(&tela)) << g->objectName().toStdString();
    // The "Item" title and the entry line's placeholder are shown whole.
    const QFontMetrics titulo(tela.DBGridP->horizontalHeader()->font());
    EXPECT_GE(tela.DBGridP->columnWidth(0), titulo.horizontalAdvance(QStringLiteral("Item")) + 12);
    const QFontMetrics entrada(tela.EdtProdutoP->font());
    EXPECT_LE(entrada.horizontalAdvance(tela.EdtProdutoP->placeholderText()) + 16, tela.EdtProdutoP->width());
}

// On a 1024 x 768 screen every title of the items grid is whole, the description's too, and a
// bar code fits its column.
TEST_F(TelaItem, TitulosDaGradeInteirosEm1024)
{
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1024, 768);
    tela.show();
    tela.Iniciar();
    QApplication::processEvents();
    const QFontMetrics titulo(tela.DBGridP->horizontalHeader()->font());
    for (int i = 0; i < tela.DBGridP->columnCount(); ++i) {
        const QString texto = tela.DBGridP->horizontalHeaderItem(i)->text();
        EXPECT_GE(tela.DBGridP->columnWidth(i), titulo.horizontalAdvance(texto) + 12) << texto.toStdString();
    }
    const QFontMetrics corpo(tela.DBGridP->font());
    EXPECT_GE(tela.DBGridP->columnWidth(1), corpo.horizontalAdvance(QStringLiteral("7890000000017")) + 8);
}

TEST(PreviaEntrada, TextosDoProdutoAMao)
{
    const struct {
        const char *entrada;
        bool produto, estoque;
        const char *legenda, *info, *preco;
    } casos[] = {
        {"789", true, true, "CAFE", "UN  ·  1.234,5 em estoque", "R$ 12,90"},
        {"789", true, false, "CAFE", "UN", "R$ 12,90"},
        {"   ", true, true, "Produto  ·  código, código de barras ou descrição", "", "—"},
        {"xyz", false, true, "Produto  ·  código, código de barras ou descrição", "", "—"},
    };
    for (const auto &k : casos) {
        const auto t = vuk::TextoDoCandidato(QString::fromLatin1(k.entrada), k.produto, QStringLiteral(" CAFE "), QStringLiteral("UN "),
                                             D("1234.500"), D("12.9"), k.estoque);
        EXPECT_EQ(t.Legenda, QString::fromUtf8(k.legenda)) << k.entrada;
        EXPECT_EQ(t.Info, QString::fromUtf8(k.info)) << k.entrada;
        EXPECT_EQ(t.Preco, QString::fromUtf8(k.preco)) << k.entrada;
        EXPECT_EQ(t.CorLegenda, k.produto && QString::fromLatin1(k.entrada).trimmed().size() ? 0x212529u : 0x6C757Du);
        EXPECT_EQ(t.ZerarTotal, QString::fromLatin1(k.entrada).trimmed().isEmpty());
    }
}

// One cell of a tables grid drawn on a white picture without antialiasing: the colours drawn in
// the upper line and in the 16-pixel strip below it.
struct Pintura {
    QImage img{300, 40, QImage::Format_RGB32};
    QRect celula{0, 0, 300, 40};
    bool temCor(const QRect &area, QRgb cor) const { return ::temCor(img, area, cor); }
    void desenhar(const QString &texto, bool zerado, const QString &nota, bool descricao, bool corrente)
    {
        img.fill(Qt::white);
        QPainter p(&img);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(14);
        f.setStyleStrategy(QFont::NoAntialias);
        p.setFont(f);
        vuk::DesenharItemComObservacao(p, celula, texto, Qt::AlignLeft, zerado, nota, descricao, corrente, QColor(0x21, 0x25, 0x29));
    }
};

TEST(ItemComObservacao, NotaNaSegundaLinhaEmCinza)
{
    Pintura pt;
    const QRect cima(0, 0, 300, 23), baixo(0, 24, 300, 16);
    const QRgb texto = 0x212529, cinza = 0x6C757D, zero = 0xB4B4B4;
    pt.desenhar(QStringLiteral("PIZZA GRANDE"), false, QStringLiteral("sem cebola"), true, false);
    EXPECT_TRUE(pt.temCor(cima, texto));
    EXPECT_FALSE(pt.temCor(cima, cinza));
    EXPECT_TRUE(pt.temCor(baixo, cinza));
    EXPECT_FALSE(pt.temCor(baixo, texto));
    // On the current row the note takes the row's text colour.
    pt.desenhar(QStringLiteral("PIZZA GRANDE"), false, QStringLiteral("sem cebola"), true, true);
    EXPECT_TRUE(pt.temCor(baixo, texto));
    EXPECT_FALSE(pt.temCor(baixo, cinza));
    // Another column stays on one line in the upper part; a zero value is drawn in light grey.
    pt.desenhar(QStringLiteral("0,00"), true, QStringLiteral("sem cebola"), false, false);
    EXPECT_TRUE(pt.temCor(cima, zero));
    EXPECT_FALSE(pt.temCor(baixo, zero));
    EXPECT_FALSE(pt.temCor(baixo, cinza));
    // Without a note the text is centred in the whole cell.
    pt.desenhar(QStringLiteral("PIZZA GRANDE"), false, QString(), true, false);
    EXPECT_TRUE(pt.temCor(QRect(0, 14, 300, 12), texto));
    EXPECT_FALSE(pt.temCor(QRect(0, 0, 300, 40), cinza));
}

} // namespace

namespace {

// The delegate on a grid: the note comes from the row's first column, the grey second line goes
// only to the description column, and a zero value column is light grey.
TEST(ItemComObservacao, DelegadoNaGrade)
{
    QTableWidget g(1, 3);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(14);
    f.setStyleStrategy(QFont::NoAntialias);
    g.setFont(f);
    g.verticalHeader()->hide();
    g.horizontalHeader()->hide();
    g.setShowGrid(false);
    g.setRowHeight(0, 40);
    for (int c = 0; c < 3; ++c)
        g.setColumnWidth(c, 150);
    g.resize(470, 60);
    auto *num = new QTableWidgetItem(QStringLiteral("1"));
    num->setData(vuk::TDelegadoItemObservacao::PapelNota, QStringLiteral("  bem passado "));
    g.setItem(0, 0, num);
    g.setItem(0, 1, new QTableWidgetItem(QStringLiteral("PICANHA")));
    g.setItem(0, 2, new QTableWidgetItem(QStringLiteral("0,00")));
    g.setItemDelegate(new vuk::TDelegadoItemObservacao(1, {2}, &g));
    g.clearSelection();
    g.setCurrentItem(nullptr);
    const QImage img = g.viewport()->grab().toImage();
    auto tem = [&](const QRect &area, QRgb cor) { return temCor(img, area, cor); };
    EXPECT_TRUE(tem(QRect(150, 24, 150, 15), 0x6C757D));   // the note under the description
    EXPECT_FALSE(tem(QRect(0, 24, 150, 15), 0x6C757D));    // not under the item number
    EXPECT_TRUE(tem(QRect(300, 0, 150, 23), 0xB4B4B4));    // the zero total, upper line
}

} // namespace
