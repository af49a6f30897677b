// The sale screen's price field, the remove-by-barcode form and the reason picker as the
// operator meets them.
#include "tests/checkout/Apoio.h"

#include "checkout/CancelaVuk.h"
#include "checkout/ui/FormMotivo.h"
#include "checkout/ui/FrmRemoveProduto.h"
#include "checkout/ui/FrmVuk.h"
#include "core/data/Dados.h"
#include "ui/Campos.h"
#include "core/access/ui/Supervisor.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include "checkout/ui/PaineisModoVuk.h"
#include <QTest>

using namespace vuk_teste;

namespace {

// Gives the screen tests one known starting point: product 1 with a barcode, two company flags at
// N, the plain VUK mode and an open till on terminal CAIXA01. A test that needs another mode or
// setting changes it before it builds TFrmVuk.
class TelaCancela : public BaseVuk {
protected:
    void SetUp() override
    {
        // This override replaces the base's SetUp, so the base has to be called by name, and
        // first, because the lines below already work on its database and on dados.
        BaseVuk::SetUp();
        produto(1, "2.50", "100", QStringLiteral("UN"), QStringLiteral("7890000000017"));
        sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'N', EXCLUI_VUK = 'N'"));
        // Opened after the UPDATE, so the company row it reads has both flags at N.
        dados->qryEmpresa.Abrir();
        dados->FTIpoVuk = QStringLiteral("VUK");
        terminalCaixa01();
        tillAberto();
        // CURRENT_DATE is the database's own day, so the till counts as opened today whenever the
        // test runs.
        sql(QStringLiteral("UPDATE CONTAS SET DATA_ABERTURA = CURRENT_DATE WHERE CODIGO = 1"));
    }
};

} // namespace

// Both Enter and the loss of focus can end the price field, and Enter itself moves the focus away,
// so one item could be stored twice. The test follows the stored quantity through each way out: 1
// after Enter, 2 after a plain focus change, still 2 when the line is empty.
TEST_F(TelaCancela, LeavingThePriceFieldInsertsTheItemOnceAlsoAfterEnter)
{
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    tela.Iniciar();
    // Qt gives a widget the keyboard focus only in an active window. Without this wait the
    // hasFocus checks would fail and leaving a field would go unnoticed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    // Fills a line up to the price: product code 1, Enter to the quantity, Enter to the price. An
    // ASSERT inside a lambda returns from the lambda alone, so after a failure here the test body
    // still goes on.
    auto linha = [&] {
        tela.EdtProdutoP->setFocus();
        QTest::keyClicks(tela.EdtProdutoP, QStringLiteral("1"));
        QTest::keyClick(tela.EdtProdutoP, Qt::Key_Return);
        QTest::keyClick(tela.edtQtdP, Qt::Key_Return);
        ASSERT_TRUE(tela.edtPrecoP->hasFocus());
    };
    // Enter in the price leaves the field: one item
    linha();
    QTest::keyClicks(tela.edtPrecoP, QStringLiteral("x"));
    EXPECT_FALSE(tela.edtPrecoP->text().contains(QLatin1Char('x'))) << "a letter does not reach the price";
    // Sums the quantities instead of counting rows, so a second insert shows whether it adds a row
    // or raises the quantity of the first. COALESCE turns the NULL of an empty table into 0.
    auto qtd = [&] { return valor(QStringLiteral("SELECT COALESCE(SUM(QTD), 0) FROM VENDAS_DETALHE")).value<db::Decimal>().normalized(); };
    QTest::keyClick(tela.edtPrecoP, Qt::Key_Return);
    EXPECT_EQ(qtd(), D("1"));
    EXPECT_TRUE(tela.EdtProdutoP->hasFocus());
    // leaving it by the mouse or Tab inserts too, once
    linha();
    // No key is pressed here, so the insert can come only from the price field losing the focus.
    tela.edtQtdP->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(qtd(), D("2"));
    tela.edtPrecoP->setFocus();
    tela.EdtProdutoP->setFocus();
    EXPECT_EQ(qtd(), D("2")) << "an empty line inserts nothing";
}

// Drives the form with two sale lines that share one barcode. This shows that Enter takes one line
// per reading, which line it takes, and that the removal leaves one audit row.
TEST_F(TelaCancela, RemovingByBarcodeDeletesOnlyOnEnter)
{
    // Has to come before the inserts, which use venda->Venda as their FKVENDA.
    venda->VendaExiste();
    for (int i : {1, 2})
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                      {{QStringLiteral("CODIGO"), i}, {QStringLiteral("FKVENDA"), venda->Venda}, {QStringLiteral("ITEM"), i},
                       {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), V("1")}, {QStringLiteral("PRECO"), V("2.50")},
                       {QStringLiteral("VALOR_ITEM"), V("2.50")}, {QStringLiteral("TOTAL"), V("2.50")},
                       {QStringLiteral("COD_BARRA"), QStringLiteral("7890000000017")}});
    vuk::TCancelaVuk cancela(*venda, *dados, *estoque);
    // Answers the reason question in code, so no modal window stops the test. True means the
    // operator confirmed, with the reason left in m.
    cancela.PedirMotivo = [](const QString &, const QString &, QString &m) {
        m = QStringLiteral("Item ou produto trocado");
        return true;
    };
    vuk::TFrmRemoveProduto f(cancela);
    // Exists to take the focus away from edtCodigo. It is a child of f but lives on the stack.
    // Being declared after f, it is destroyed first and leaves its parent, so f does not delete it
    // again.
    QLineEdit outro(&f);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.edtCodigo->setFocus();
    QTest::keyClicks(f.edtCodigo, QStringLiteral("7890000000017"));
    outro.setFocus();
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE")), 2) << "leaving the field deletes nothing";
    // The barcode is not typed a second time: the field has to keep its text while the focus is
    // elsewhere, or Enter would have nothing to look up.
    f.edtCodigo->setFocus();
    QTest::keyClick(f.edtCodigo, Qt::Key_Return);
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CODIGO) FROM VENDAS_DETALHE")).toString(), QStringLiteral("2"));
    EXPECT_TRUE(f.edtCodigo->text().isEmpty());
    EXPECT_EQ(contar(QStringLiteral("AUDITORIA_VUK"), QStringLiteral("EVENTO = 'EXCLUI_ITEM'")), 1);
}

// Uses plain TEST because the form works from two texts alone, without the database fixture. The
// first half confirms one form several times; the second goes through PedirMotivoAuditoria, which
// waits for the answer.
TEST(FormMotivo, EscGivesNoReasonAndConfirmNeedsTheDetailOfOutro)
{
    vuk::TFormMotivo f(QStringLiteral("Cancelamento de cupom"), QStringLiteral("Informe o motivo do cancelamento desta venda:"));
    // show() returns at once, unlike exec(), so the test can call Confirmar and read the error
    // label between attempts.
    f.show();
    f.Confirmar();
    EXPECT_EQ(f.lblErro->text(), QStringLiteral("Escolha o motivo."));
    EXPECT_FALSE(f.result() == QDialog::Accepted);
    // Index 7 is the entry that demands a detail, as the text of Motivo() below shows. The three
    // spaces count as no detail, so the form stays unaccepted.
    f.cbMotivo->setItemIndex(7);
    f.edtDetalhe->setText(QStringLiteral("   "));
    f.Confirmar();
    EXPECT_EQ(f.lblErro->text(), QStringLiteral("Descreva o motivo no campo Detalhe."));
    f.edtDetalhe->setText(QStringLiteral("cliente brigou"));
    // Enter in the detail field confirms just as Confirmar does. The answer joins the chosen entry
    // and the detail with " - ".
    QTest::keyClick(f.edtDetalhe, Qt::Key_Return);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.Motivo(), QStringLiteral("Outro (especificar no detalhe) - cliente brigou"));

    // Esc after a choice: False and no reason
    QTimer::singleShot(0, [] {
        // Runs inside the event loop of the modal form. It has to be queued before
        // PedirMotivoAuditoria, which returns only when that form closes. If the cast failed, the
        // ASSERT would leave the lambda with the form still open and the test would hang.
        auto *m = dynamic_cast<vuk::TFormMotivo *>(QApplication::activeModalWidget());
        ASSERT_TRUE(m);
        m->cbMotivo->setItemIndex(0);
        QTest::keyClick(m->edtDetalhe, Qt::Key_Escape);
    });
    // Starts with a text so that the last check proves the call empties it on Esc, and does not
    // merely leave it untouched.
    QString motivo = QStringLiteral("anterior");
    EXPECT_FALSE(vuk::PedirMotivoAuditoria(QStringLiteral("Exclusão de item"), QStringLiteral("Informe o motivo da exclusão deste item:"), motivo));
    EXPECT_TRUE(motivo.isEmpty());
}

// Follows a table from free to occupied, puts an item on its sale through the R fields, then
// returns to the first tab. There the mode goes back to VUK and the counter shows a sale without
// that item.
TEST_F(TelaCancela, ATableIsOpenedFromItsTileAndTheTabsStayWhenTheModeChanges)
{
    sql(QStringLiteral("UPDATE VENDAS_TERMINAIS SET RESTAURANTE = 'S', SEGUNDOS_ATUALIZA_MESAS = 2 WHERE NOME = 'CAIXA01'"));
    // Both tables start free, with state L and sale 0. Opening table 2 must turn these into O and
    // the number of the sale on screen.
    for (int m : {1, 2})
        inserirMinimo(c(), QStringLiteral("MESAS"), {{QStringLiteral("CODIGO"), m}, {QStringLiteral("DESCRICAO"), QStringLiteral("MESA %1").arg(m)},
                                                    {QStringLiteral("SITUACAO"), QStringLiteral("L")}, {QStringLiteral("FK_VENDA"), 0}});
    // Replaces the fixture's mode, and does so before the screen is built and started.
    dados->FTIpoVuk = QStringLiteral("RESTAURANTE");
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    tela.Iniciar();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    ASSERT_TRUE(tela.PageControl2->isVisible());
    EXPECT_EQ(tela.PageControl2->count(), 2);
    // The terminal asks for 2 seconds, yet 5000 ms are expected, so so short a setting is not
    // taken as it stands.
    EXPECT_EQ(tela.pnRestaurante->Timer_Mesas->interval(), 5000);
    EXPECT_TRUE(tela.pnRestaurante->Timer_Mesas->isActive());
    EXPECT_FALSE(tela.PanelVuk->isEnabled()) << "a free table takes no items";
    // Tiles are looked up by the table's code. The check stops the test before a null tile could
    // reach mouseDClick.
    ASSERT_TRUE(tela.pnRestaurante->Tile(1) && tela.pnRestaurante->Tile(2));
    QTest::mouseDClick(tela.pnRestaurante->Tile(2), Qt::LeftButton);
    // Lets the events still queued after the double click run, so the checks below see the screen
    // once it has settled.
    QCoreApplication::processEvents();
    EXPECT_TRUE(tela.PanelVuk->isEnabled());
    // Joining the columns tests state and sale in one comparison: if the open sale is number 5,
    // the text must be O|5.
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO || '|' || FK_VENDA FROM MESAS WHERE CODIGO = 2")).toString(),
              QStringLiteral("O|%1").arg(tela.Venda().Venda));
    // the table's item goes in with its note, on the tables page's own row
    ASSERT_TRUE(tela.edtOBSR->isVisible());
    EXPECT_FALSE(tela.EdtProdutoP->isVisible());
    tela.edtProdutoR->setFocus();
    QTest::keyClicks(tela.edtProdutoR, QStringLiteral("1"));
    // Enter walks the row in the order product, note, quantity, price. The item is stored only
    // when the price is left, and the note is then saved with it and its field emptied for the
    // next item.
    QTest::keyClick(tela.edtProdutoR, Qt::Key_Return);
    tela.edtOBSR->setText(QStringLiteral("sem cebola"));
    QTest::keyClick(tela.edtOBSR, Qt::Key_Return);
    EXPECT_TRUE(tela.edtQtdR->hasFocus()) << "without a quick counter the note goes on to the quantity";
    QTest::keyClick(tela.edtQtdR, Qt::Key_Return);
    QTest::keyClick(tela.edtPrecoR, Qt::Key_Return);
    EXPECT_EQ(valor(QStringLiteral("SELECT OBSERVACAO FROM VENDAS_DETALHE")).toString(), QStringLiteral("sem cebola"));
    EXPECT_TRUE(tela.edtOBSR->text().isEmpty());
    // the counter's tab keeps both tabs
    tela.PageControl2->setCurrentIndex(0);
    // Changing the page also changes the mode held in dados, so other code that reads FTIpoVuk
    // sees VUK again.
    EXPECT_EQ(tela.PageControl2->count(), 2);
    EXPECT_EQ(dados->FTIpoVuk, QStringLiteral("VUK"));
    EXPECT_TRUE(tela.PanelVuk->isEnabled());
    EXPECT_FALSE(tela.pnRestaurante->isVisible());
    EXPECT_FALSE(tela.edtObs->isVisible());
    EXPECT_TRUE(tela.EdtProdutoP->isVisible());
    // The item is still stored on the table's sale; the empty grid shows that the counter is now
    // on a different one.
    EXPECT_EQ(tela.DBGridP->rowCount(), 0) << "the table's item is not on the counter";
}

// Tries to finish a delivery sale twice over in effect: first with the default customer, which
// must be refused, then by finding customer 10 through the phone field, which must write that code
// on the sale.
TEST_F(TelaCancela, ADeliveryCustomerIsFoundByPhoneAndFinishingNeedsOne)
{
    sql(QStringLiteral("UPDATE VENDAS_TERMINAIS SET DELIVERY = 'S' WHERE NOME = 'CAIXA01'"));
    // Clears the table so that codes 1 and 10 are free and a single row holds the phone number.
    sql(QStringLiteral("DELETE FROM PESSOA"));
    inserirMinimo(c(), QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("CONSUMIDOR FINAL")}});
    inserirMinimo(c(), QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 10}, {QStringLiteral("RAZAO"), QStringLiteral("ANA")},
                                                 {QStringLiteral("FANTASIA"), QStringLiteral("ANA ENTREGA")}, {QStringLiteral("CELULAR1"), QStringLiteral("19987654321")}});
    dados->FTIpoVuk = QStringLiteral("DELIVERY");
    vuk::TFrmVuk tela(*dados, *estoque);
    int fechamentos = 0;
    // Takes the place of the closing step. The comma expression adds one to the counter and then
    // answers false, meaning the sale was not closed.
    tela.FecharVenda = [&](int) { return ++fechamentos, false; };
    tela.resize(1280, 800);
    tela.show();
    tela.Iniciar();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    ASSERT_TRUE(tela.pnDelivery->isVisible());
    // finishing with the default customer sends the operator to the phone
    inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                  {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKVENDA"), tela.Venda().Venda}, {QStringLiteral("ITEM"), 1},
                   {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), V("1")}, {QStringLiteral("VALOR_ITEM"), V("2.50")},
                   {QStringLiteral("TOTAL"), V("2.50")}});
    // The sale already has an item, so an empty sale cannot be the cause of the refusal. A counter
    // still at 0 shows that the customer is checked before FecharVenda is called.
    tela.btnFinalizaClick();
    EXPECT_EQ(fechamentos, 0);
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|Informe o Cliente!"));
    EXPECT_TRUE(tela.pnDelivery->edtFone->hasFocus());
    // the number typed with its area code finds the customer and opens their order
    QTest::keyClicks(tela.pnDelivery->edtFone, QStringLiteral("19987654321"));
    QTest::keyClick(tela.pnDelivery->edtFone, Qt::Key_Return);
    // Row 10 has ANA as RAZAO and ANA ENTREGA as FANTASIA; the panel shows the second.
    EXPECT_EQ(tela.pnDelivery->edtCliente->text(), QStringLiteral("ANA ENTREGA"));
    // Reads the sale number again here, because finding the customer can put another sale on the
    // screen.
    EXPECT_EQ(valor(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = %1").arg(tela.Venda().Venda)).toInt(), 10);
    EXPECT_TRUE(tela.edtProdutoD->hasFocus());
}

// Calls the idle tick directly and looks into the login it opens. Both users are active and both
// have an open till, so the list of names shows whether the lock looks at the logged operator or
// at open tills.
TEST_F(TelaCancela, TheIdleLockAsksOnlyTheLoggedOperatorToTakeTheTillBack)
{
    sql(QStringLiteral("UPDATE USUARIOS SET ATIVO = 'S'"));
    sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'A', ID_USUARIO = 2, LOTE = 3 WHERE CODIGO = 2"));
    // With a limit of 0 minutes the time is already up, so the single call to
    // TimerInatividadeTimer locks without any waiting.
    sql(QStringLiteral("UPDATE EMPRESA SET BLOQUEIO_INATIVIDADE = 'S', MINUTOS_INATIVIDADE_VUK = 0"));
    dados->qryEmpresa.Abrir();
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.show();
    tela.Iniciar();
    EXPECT_TRUE(tela.TimerInatividade->isActive());
    EXPECT_TRUE(tela.lblTempoOcioso->isVisibleTo(&tela));
    QStringList operadores;
    bool timerParado = false;
    // Queued first because TimerInatividadeTimer stays inside the modal login until it closes. The
    // lambda copies what it sees to outer variables, since the dialog is not there to ask
    // afterwards, and Cancelar then lets the call return.
    QTimer::singleShot(0, [&] {
        auto *login = dynamic_cast<TFrmSupervisor *>(QApplication::activeModalWidget());
        ASSERT_TRUE(login);
        operadores = login->FCombo->Itens();
        timerParado = !tela.TimerInatividade->isActive();
        login->Cancelar();
    });
    tela.TimerInatividadeTimer();
    EXPECT_EQ(operadores, QStringList{QStringLiteral("ANA")}) << "BETO's open till does not make him able to unlock ANA's";
    EXPECT_TRUE(timerParado);
    EXPECT_TRUE(tela.TimerInatividade->isActive()) << "the ticks start again after the login";
    EXPECT_TRUE(dialogos->textos.contains(QStringLiteral("Falta preencher|VUK bloqueado por inatividade. Informe login e senha do operador para liberar")));
}
