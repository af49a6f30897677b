// The sale screen's commands through their keys: the hold (F12) and the item discount (Ctrl+D)
// with its dialog answered in place of the operator.
#include "tests/checkout/Apoio.h"

#include "checkout/ui/DialogosVendaVuk.h"
#include "checkout/ui/FrmVuk.h"
#include "core/data/Dados.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace vuk_teste;
using db::Decimal;

namespace {
// Sends key events to the sale screen and its dialogs over a test database, then compares what the
// widgets show with what the tables hold. The fixture prepares one product, the company's
// settings, the terminal and an open till; each test then builds its own screen or dialogs.
// Company settings are changed by SQL and reach the screen through qryEmpresa, which is opened
// again after each change. A screen has to be shown, active and started with Iniciar before it
// gets keys.
class TelaComandos : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        produto(1, "25.00", "100", QStringLiteral("UN"), QStringLiteral("7890000000017"));
        // CAIXA_RAPIDO 'S' lets a bar code and Enter add the item at once. DESCONTO_MAXIMO 0 does
        // not stop the 10 % discount given below.
        sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'S', DESCONTO_ITEM_VUK = 'N', DESCONTO_MAXIMO = 0"));
        dados->qryEmpresa.Abrir();
        dados->FTIpoVuk = QStringLiteral("VUK");
        terminalCaixa01();
        tillAberto();
        sql(QStringLiteral("UPDATE CONTAS SET DATA_ABERTURA = CURRENT_DATE WHERE CODIGO = 1"));
    }
};
} // namespace

TEST_F(TelaComandos, CtrlDDaDescontoNoItemEF12ColocaEmEspera)
{
    vuk::TFrmVuk tela(*dados, *estoque);
    int autorizacoes = 0;
    // The comma operator counts the request and then returns false, so a supervisor who is asked
    // always refuses.
    tela.Autorizar = [&](const QString &) { return ++autorizacoes, false; };
    tela.resize(1280, 800);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    tela.Iniciar();
    ASSERT_TRUE(tela.PanelVuk->isEnabled());
    QTest::keyClicks(tela.EdtProdutoP, QStringLiteral("7890000000017"));
    QTest::keyClick(tela.EdtProdutoP, Qt::Key_Return);
    ASSERT_EQ(tela.DBGridP->rowCount(), 1);
    // Ctrl+D acts on the line under the cursor, so the only item is made current first.
    tela.DBGridP->setCurrentCell(0, 0);
    // A key of the screen as the operator presses it, the screen active again after a dialog.
    // The dialog it opens is answered by `noDialogo`.
    int dialogosAbertos = 0;
    auto tecla = [&](Qt::Key k, Qt::KeyboardModifiers m, std::function<void(vuk::Tfrmdesconhecido &)> noDialogo = {}) {
        tela.activateWindow();
        QTest::qWaitForWindowActive(&tela);
        tela.EdtProdutoP->setFocus();
        // Queued before the key is sent: a modal dialog holds keyClick until it closes, so only a
        // timer running in the dialog's own event loop can answer it. The callback is captured by
        // copy because `noDialogo` ends with this call.
        if (noDialogo)
            QTimer::singleShot(0, [&, noDialogo] {
                // If another window or none is modal, nothing is answered or counted, and the
                // checks on dialogosAbertos show it.
                if (auto *d = dynamic_cast<vuk::Tfrmdesconhecido *>(QApplication::activeModalWidget())) {
                    ++dialogosAbertos;
                    noDialogo(*d);
                }
            });
        QTest::keyClick(tela.EdtProdutoP, k, m);
    };

    // 10 % of 25,00: the dialog shows 2,50 and R$ 22,50; the line keeps 25,00 with 2,50 off.
    QString final;
    tecla(Qt::Key_D, Qt::ControlModifier, [&](vuk::Tfrmdesconhecido &d) {
        d.edtpercen->setText(QStringLiteral("10"));
        // Copied out while the dialog is open, since it can be reached only inside this callback.
        final = d.FValorFinal->text();
        EXPECT_EQ(d.edtPreco->text(), QStringLiteral("2,50"));
        d.Aplicar();
    });
    EXPECT_EQ(dialogosAbertos, 1);
    EXPECT_EQ(final, QStringLiteral("R$ 22,50"));
    EXPECT_EQ(autorizacoes, 0) << "DESCONTO_ITEM_VUK 'N' asks nobody";
    // The sale has a single line, so no WHERE is needed. The database writes decimals with a
    // point, the screen with a comma.
    EXPECT_EQ(valor(QStringLiteral("SELECT PRECO || '/' || VDESCONTO || '/' || TOTAL FROM VENDAS_DETALHE")).toString(),
              QStringLiteral("25.00/2.50/22.50"));
    EXPECT_EQ(tela.DBText1->text(), QStringLiteral("22,50"));

    // Esc leaves the price as it was.
    tecla(Qt::Key_D, Qt::ControlModifier, [&](vuk::Tfrmdesconhecido &d) {
        d.edtpercen->setText(QStringLiteral("50"));
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    // Without this count the unchanged 2.50 below would also pass if the dialog had never opened.
    // Applied, 50 % would have given 12.50.
    EXPECT_EQ(dialogosAbertos, 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT VDESCONTO FROM VENDAS_DETALHE")).toString(), QStringLiteral("2.50"));

    // With DESCONTO_ITEM_VUK 'S' a refused supervisor ends it before the dialog.
    sql(QStringLiteral("UPDATE EMPRESA SET DESCONTO_ITEM_VUK = 'S'"));
    dados->qryEmpresa.Abrir();
    // No answer is queued here: a dialog opened by mistake would leave this key press waiting.
    tecla(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(autorizacoes, 1);

    // Kept before F12, because the screen moves on to a new sale once this one is on hold.
    const int parada = tela.Venda().Venda;
    QString sugestao;
    // The identification arrives by reference with the suggested text, the operator's text
    // replaces it, and true confirms the hold.
    tela.PedirEspera = [&](QString &id) {
        sugestao = id;
        id = QStringLiteral("MESA DO FUNDO");
        return true;
    };
    tecla(Qt::Key_F12, Qt::NoModifier);
    EXPECT_EQ(sugestao, QStringLiteral("CLIENTE BALCAO"));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), parada}}).toString(),
              QStringLiteral("G"));
    EXPECT_NE(tela.Venda().Venda, parada);
    EXPECT_EQ(tela.DBGridP->rowCount(), 0);
}

// The dialogs are opened with show(), which returns at once, so the test can send keys and read
// fields without a timer.
TEST_F(TelaComandos, ListaDeVendedoresEscMantemOPresetEPrecoIgnoraPontos)
{
    // Clears the table so that codes and rows are known: ANA 1, BRUNO 2, CARLA 3.
    c().execute(QStringLiteral("DELETE FROM VENDEDORES"));
    int cod = 0;
    for (const char *n : {"ANA", "BRUNO", "CARLA"})
        inserirMinimo(c(), QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), ++cod}, {QStringLiteral("NOME"), QString::fromUtf8(n)}});
    c().commit();
    {
        vuk::TFrmConsPessoaVuk f(*dados, vuk::TFrmConsPessoaVuk::Vendedor);
        f.idPessoa = 2;
        f.vNome = QStringLiteral("BRUNO");
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        // Rows count from zero, so code 2 is on row 1.
        EXPECT_EQ(f.grid->currentRow(), 1) << "the cursor starts on the current seller";
        // Moves off BRUNO before Esc, so the checks below prove that the move is not taken as a
        // choice.
        QTest::keyClick(f.edtLoc, Qt::Key_Down);
        QTest::keyClick(f.edtLoc, Qt::Key_Escape);
        EXPECT_EQ(f.idPessoa, 2);
        EXPECT_EQ(f.vNome, QStringLiteral("BRUNO"));
    }
    {
        vuk::TFrmConsPessoaVuk f(*dados, vuk::TFrmConsPessoaVuk::Vendedor);
        f.idPessoa = 2;
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        QTest::keyClicks(f.edtLoc, QStringLiteral("CA"));
        QTest::keyClick(f.edtLoc, Qt::Key_Return);
        // Enter replaces the preset 2 with the seller found by "CA".
        EXPECT_EQ(f.idPessoa, 3);
        EXPECT_EQ(f.vNome, QStringLiteral("CARLA"));
        EXPECT_EQ(f.result(), QDialog::Accepted);
    }
    {
        vuk::TfrmAlteraPrecoItem f;
        f.preco_padrao = D("1250.00");
        f.show();
        EXPECT_EQ(f.edtPreco->text(), QStringLiteral("1.250,00"));
        EXPECT_EQ(f.lblPrecoTabela->text(), QStringLiteral("Preco de Tabela: R$ 1.250,00"));
        // The untouched text "1.250,00" is read back: the point only separates thousands, so the
        // result is 1250.00 and not 1.25.
        f.Concluir();
        EXPECT_EQ(f.novo_preco, D("1250.00"));
        f.show();
        f.edtPreco->setText(QStringLiteral("0"));
        f.Concluir();
        // The first pass left 1250.00 here; a refused price must not leave that value behind.
        EXPECT_TRUE(f.novo_preco.isZero());
        EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|Informe um preco valido."));
        EXPECT_FALSE(f.fecha);
    }
}

TEST_F(TelaComandos, F2ComDuasVendasEmEsperaENaoMantemOCaixaAberto)
{
    // Both sales are on hold ('G') at till 1, the one this screen works with.
    for (int codigo : {90, 91})
        inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QStringLiteral("G")}, {QStringLiteral("FKEMPRESA"), 1},
                       {QStringLiteral("FK_CAIXA"), 1}, {QStringLiteral("OBSERVACOES"), QStringLiteral("ESPERA VUK: X%1").arg(codigo)}});
    c().commit();
    vuk::TFrmVuk tela(*dados, *estoque);
    tela.resize(1280, 800);
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    tela.Iniciar();
    // Answers no to the question F2 raises. The texts are cleared next so that only messages from
    // F2 are counted.
    dialogos->confirmar = false;
    dialogos->textos.clear();
    QTest::keyClick(tela.EdtProdutoP, Qt::Key_F2);
    // Stops the test on an empty list, where first() below would not be valid.
    ASSERT_EQ(dialogos->textos.size(), 1);
    EXPECT_TRUE(dialogos->textos.first().contains(QStringLiteral("Existem 2 venda(s) em ESPERA neste caixa:\n90, 91\n\n")));
    // After the refusal the account is still open ('A') in the database, and the screen stays up
    // and says so.
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM CONTAS WHERE CODIGO = 1")).toString(), QStringLiteral("A"));
    EXPECT_TRUE(tela.isVisible());
    EXPECT_EQ(tela.lbl_StatusCaixa->text(), QStringLiteral("CAIXA ABERTO"));
}
