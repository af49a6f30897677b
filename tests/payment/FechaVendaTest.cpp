// The closing window offscreen on a migrated database: letters, arrows, F8, Enter and Esc on
// the real window; leaving it keeps or removes the sale's money as the operator decides; the
// caller's protocol.
#include "Apoio.h"

#include "checkout/ui/TemaVuk.h"
#include "base/log/Log.h"
#include "payment/ui/FechaVenda.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using namespace apoio_fpg;

namespace {

// Every test starts with an 80,00 sale and three methods, whose cards stand in FLinhas as 0 for
// cash, 1 for credit card and 2 for PIX. The last argument of forma is the letter the tests press
// to choose a card, C for method 11 and P for method 12.
class FechaVenda : public FixtureFechamento {
protected:
    void SetUp() override
    {
        FixtureFechamento::SetUp();
        forma(10, "DINHEIRO", "D", "D");
        forma(11, "CARTAO CREDITO", "C", "C");
        forma(12, "PIX", "I", "P");
        venda(1, "80.00");
    }
    void TearDown() override
    {
        // The callback is static and some tests leave in it a lambda that refers to their own
        // local counter. Clearing it here keeps the next window from calling a dead reference.
        TfrmFechaVenda::OnConcluir = nullptr;
        FixtureFechamento::TearDown();
    }
    // Reads the stored row of sale 1 and not the window, so a check on it proves what reached the
    // database.
    db::Decimal valor(int forma)
    {
        return dec(QStringLiteral("SELECT VALOR FROM VENDAS_FPG WHERE VENDAS_MASTER = 1 AND ID_FORMA = :F"), {{QStringLiteral("F"), forma}});
    }
    // Gives the position in FLinhas, not the method's code, and -1 when no card is current.
    int corrente(TfrmFechaVenda &f)
    {
        for (int i = 0; i < int(f.FLinhas.size()); ++i)
            if (f.FLinhas[i]->Corrente())
                return i;
        return -1;
    }
    QLineEdit *campo(TfrmFechaVenda &f) { return f.campoValor->Campo(); }
    // Keys go to the value field, where the operator's focus is. Letters, arrows and F-keys must
    // therefore work as commands from there while digits are typed as text.
    void tecla(TfrmFechaVenda &f, Qt::Key k) { QTest::keyClick(campo(f), k); }
    void digitar(TfrmFechaVenda &f, const char *texto) { QTest::keyClicks(campo(f), QString::fromLatin1(texto)); }
};

} // namespace

TEST_F(FechaVenda, TecladoLancaRecusaDesfazECancela)
{
    TfrmFechaVenda f(*dados, 1);
    f.show();
    ASSERT_EQ(3u, f.FLinhas.size());
    EXPECT_EQ(QStringLiteral("A RECEBER"), f.campoValor->Rotulo());
    EXPECT_EQ(QStringLiteral("80,00"), campo(f)->text());
    EXPECT_EQ(0, corrente(f)) << "the cash card is current";
    EXPECT_EQ(QStringLiteral("Venda nº 1  ·  CONSUMIDOR  ·  F2 troca o cliente"), f.lblSubtitulo->text());
    EXPECT_TRUE(f.pnlCedulasFPG->isVisibleTo(&f));
    // The suggestions start above the missing amount: for 80,00 the first note shows 85, and the
    // second, pressed further down, stores 90.
    EXPECT_EQ(QStringLiteral("85"), f.FCedulas[0]->text());

    // 100 on the credit card with 80 missing: refused, the room is offered
    digitar(f, "100");
    tecla(f, Qt::Key_C);
    // The refusal still moves to the credit card, but it stores nothing and puts the missing
    // amount back in the field.
    EXPECT_EQ(1, corrente(f));
    EXPECT_EQ(QStringLiteral("80,00"), campo(f)->text());
    EXPECT_EQ(db::Decimal(0, 2), valor(11));
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(QStringLiteral("Valor acima do que falta"), TDialogo::Pedidos().last().Titulo);
    EXPECT_FALSE(f.pnlCedulasFPG->isVisibleTo(&f)) << "no banknotes on a card";

    // arrows move along the grid; F8 goes back to cash
    tecla(f, Qt::Key_Right);
    EXPECT_EQ(2, corrente(f));
    tecla(f, Qt::Key_Down);
    EXPECT_EQ(1, corrente(f)) << "two cards down wraps round";
    tecla(f, Qt::Key_Left);
    EXPECT_EQ(0, corrente(f));
    tecla(f, Qt::Key_Up);
    EXPECT_EQ(1, corrente(f));
    tecla(f, Qt::Key_F8);
    EXPECT_EQ(0, corrente(f));

    // 100 in cash: stored, the field shows the change
    digitar(f, "100");
    tecla(f, Qt::Key_Return);
    // The row keeps what was handed over, 100.00, and not the 80.00 owed. The change, 100 - 80 =
    // 20, is what the field shows next.
    EXPECT_EQ(D("100.00"), valor(10));
    EXPECT_EQ(QStringLiteral("TROCO"), f.campoValor->Rotulo());
    EXPECT_EQ(QStringLiteral("20,00"), campo(f)->text());
    EXPECT_EQ(QStringLiteral("100,00"), f.lblRecebido->text());
    // Enter on the change as shown concludes and stores nothing
    int conclusoes = 0;
    // With the callback set, the conclusion is counted here. Enter must tell an untouched field
    // from a typed amount, or the 20,00 of change would be stored as a payment.
    TfrmFechaVenda::OnConcluir = [&](TfrmFechaVenda &) { ++conclusoes; };
    tecla(f, Qt::Key_Return);
    EXPECT_EQ(1, conclusoes);
    EXPECT_EQ(D("100.00"), valor(10));
    TfrmFechaVenda::OnConcluir = nullptr;

    // Esc undoes it; a second Esc has nothing to undo and asks to leave: "Não" stays
    tecla(f, Qt::Key_Escape);
    EXPECT_EQ(D("0.00"), valor(10));
    EXPECT_EQ(QStringLiteral("A RECEBER"), f.campoValor->Rotulo());
    // The refusal of the credit card is still in the record of dialogs, so it is emptied for the
    // count of one below to hold. Answers are queued before the key, because the question is
    // answered as soon as it is asked; button 0 is "Não" and button 1 is "Sim".
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    tecla(f, Qt::Key_Escape);
    ASSERT_EQ(1, TDialogo::Pedidos().size());
    EXPECT_EQ(QStringLiteral("Tem certeza de que deseja sair da tela de forma de pagamento?"), TDialogo::Pedidos()[0].Texto);
    EXPECT_TRUE(f.isVisible());

    // a card's "x" and a banknote, by mouse
    tecla(f, Qt::Key_P);
    EXPECT_EQ(D("80.00"), valor(12)) << "a letter takes the missing amount the field shows";
    // The signal is emitted directly, so this checks the window's reaction to the mark and not
    // where the mouse has to hit. FLinhas[2] is method 12.
    emit f.FLinhas[2]->desfazer();
    EXPECT_EQ(D("0.00"), valor(12));
    // Back to cash first, since the banknotes are offered only there. The note of 90 against 80
    // leaves 10,00 of change.
    tecla(f, Qt::Key_F8);
    emit f.FCedulas[1]->clicked();
    EXPECT_EQ(D("90.00"), valor(10));
    EXPECT_EQ(QStringLiteral("TROCO"), f.campoValor->Rotulo());
    EXPECT_EQ(QStringLiteral("10,00"), campo(f)->text()) << "after a banknote the field shows the change, not the note";
}

TEST_F(FechaVenda, LetraComValorSelecionadoGravaOQueFalta)
{
    TfrmFechaVenda f(*dados, 1);
    f.show();
    // A part payment: 30 on PIX leaves 80 - 30 = 50, and the next letter puts exactly that on the
    // credit card without typing.
    digitar(f, "30");
    tecla(f, Qt::Key_P);
    EXPECT_EQ(D("30.00"), valor(12));
    EXPECT_EQ(QStringLiteral("AINDA FALTA"), f.campoValor->Rotulo());
    EXPECT_EQ(QStringLiteral("50,00"), campo(f)->text());
    tecla(f, Qt::Key_C);
    EXPECT_EQ(D("50.00"), valor(11)) << "the missing amount shown is taken as typed";
    // covered: Enter on the unchanged field concludes and stores nothing
    int conclusoes = 0;
    TfrmFechaVenda::OnConcluir = [&](TfrmFechaVenda &) { ++conclusoes; };
    tecla(f, Qt::Key_Return);
    EXPECT_EQ(1, conclusoes);
    EXPECT_EQ(D("30.00"), valor(12));
    EXPECT_EQ(D("50.00"), valor(11));
}

TEST_F(FechaVenda, SairGuardaOuDesfazODinheiroDaVenda)
{
    // Gives the sale two money rows, as an earlier conclusion would have left them. They are the
    // measure of this test: they must survive each way of staying and disappear only with a
    // confirmed exit.
    financeiro(1);
    TfrmFechaVenda f(*dados, 1);
    f.show();

    // back from the outcome page: no question, nothing undone
    tecla(f, Qt::Key_F10);
    ASSERT_TRUE(f.NoDesfecho());
    EXPECT_EQ(QStringLiteral("Tipo de Impressão"), f.windowTitle());
    TDialogo::LimparPedidos();
    f.close();
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.NoDesfecho());
    EXPECT_EQ(QStringLiteral("Forma de Pagamento"), f.windowTitle());
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(2, linhasDeDinheiro(1));
    // and by Esc on the outcome page
    tecla(f, Qt::Key_F10);
    tecla(f, Qt::Key_Escape);
    EXPECT_FALSE(f.NoDesfecho());
    EXPECT_EQ(2, linhasDeDinheiro(1));

    // "Não": stays, the money stays
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    f.close();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(2, linhasDeDinheiro(1));

    // "Sim" with a slip pending at the bank: the form stays open with the bank's reason
    servicos::OnBaixarBoletosVenda = [](int, QString &m) {
        m = QStringLiteral("Boleto registrado aguardando baixa");
        return false;
    };
    TDialogo::LimparPedidos();
    // Two answers are needed, "Sim" to the question about leaving and one more to dismiss the
    // notice with the reason. That notice is the second dialog, checked as Pedidos()[1].
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    f.close();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(2, linhasDeDinheiro(1));
    ASSERT_EQ(2, TDialogo::Pedidos().size());
    EXPECT_TRUE(TDialogo::Pedidos()[1].Texto.startsWith(QStringLiteral("Boleto registrado aguardando baixa")));

    // "Sim": the money of the earlier conclusion goes with the form
    servicos::OnBaixarBoletosVenda = nullptr;
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(0, linhasDeDinheiro(1));
    // The window is gone but the sale was not concluded, and this flag is how that differs from a
    // finished closing.
    EXPECT_FALSE(f.vFinalizou);
}

TEST_F(FechaVenda, ProtocoloDoChamadorFinalizaSemNota)
{
    // The last argument marks the row as approved at the terminal. Opening the window resets row
    // 900 from 25.00 to zero and keeps the 40.00 of row 901, so 40.00 is still missing.
    pagamento(900, 1, 10, "D", "25.00");
    pagamento(901, 1, 11, "C", "40.00", "S");
    dados->tela = QStringLiteral("VUK");
    bool viuFpg = false;
    // FecharVenda blocks until the window closes, so the keys are posted from the callback that
    // receives the form and run once its event loop turns. They choose cash, type 40, store it,
    // open the outcome page and finish without a receipt by F6. The form is the timer's context,
    // so the keys are dropped if it dies first.
    const bool finalizou = FecharVenda(*dados, 1, false, nullptr, [&](TfrmFechaVenda &f) {
        viuFpg = dados->tela == QStringLiteral("FPG");
        QTimer::singleShot(0, &f, [&f]() {
            QTest::keyClick(f.campoValor->Campo(), Qt::Key_F8);
            QTest::keyClicks(f.campoValor->Campo(), QStringLiteral("40"));
            QTest::keyClick(f.campoValor->Campo(), Qt::Key_Return);
            QTest::keyClick(f.campoValor->Campo(), Qt::Key_F10);
            QTest::keyClick(&f, Qt::Key_F6);
        });
    });
    EXPECT_TRUE(viuFpg);
    EXPECT_TRUE(finalizou);
    // The screen name is lent to the closing, FPG while it is open, and must be given back to the
    // caller afterwards.
    EXPECT_EQ(QStringLiteral("VUK"), dados->tela);
    EXPECT_EQ(QStringLiteral("F"), c().scalar(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = 1")).toString());
    EXPECT_EQ(D("40.00"), valor(10)) << "the unapproved row started at 0 again";
    EXPECT_EQ(D("40.00"), valor(11)) << "the approved card kept its value";
    // PIX had a row too, created at zero when the window opened; finishing removes it and leaves
    // the two rows of 40.00.
    EXPECT_EQ(0, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE VENDAS_MASTER = 1 AND VALOR = 0")));
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM CONTAS_MOVIMENTO WHERE FKVENDA = 1")));
}

TEST_F(FechaVenda, ForaDoCaixaSemGradeNemValor)
{
    TfrmFechaVenda f(*dados, 1);
    // The first argument governs whether the grid is shown and the second whether the payments can
    // be changed.
    f.PrepararTela(false, true);
    f.show();
    EXPECT_FALSE(f.pnlGradeFPG->isVisible());
    EXPECT_FALSE(f.campoValor->isVisible());
    EXPECT_FALSE(f.pnlCedulasFPG->isVisible());
    // a sale whose receipt number is out: shown, not changeable
    TfrmFechaVenda g(*dados, 1);
    g.PrepararTela(true, false);
    g.show();
    EXPECT_TRUE(g.pnlGradeFPG->isVisible());
    EXPECT_FALSE(g.pnlPrincipal->isEnabled());
    QTest::keyClick(&g, Qt::Key_F8);
    // Emitting the signal goes round the disabled panel, which would swallow a real click, so the
    // handler itself has to refuse the change.
    emit g.FLinhas[1]->clicked();
    EXPECT_EQ(D("0.00"), valor(11));
    EXPECT_FALSE(g.pnlCedulasFPG->isVisible());
}

TEST_F(FechaVenda, TrezeCartoesEmSeteLinhas)
{
    // Ten methods join the three of the fixture. Thirteen cards in two columns need seven rows,
    // the last with a single card.
    for (int i = 0; i < 10; ++i)
        forma(20 + i, qPrintable(QStringLiteral("FORMA %1").arg(i)), "Q");
    TfrmFechaVenda f(*dados, 1);
    f.resize(1000, 520);
    f.show();
    ASSERT_EQ(13u, f.FLinhas.size());
    QSet<int> topos;
    for (auto *c : f.FLinhas) {
        // Cards of one row share the same y, so the number of distinct values is the number of
        // rows. In a window of 520 pixels the heights must also stay between 42 and 72.
        topos.insert(c->y());
        EXPECT_GE(c->height(), 42);
        EXPECT_LE(c->height(), 72);
    }
    EXPECT_EQ(7, topos.size());
    EXPECT_EQ(f.FLinhas[0]->y(), f.FLinhas[1]->y()) << "two columns";
    EXPECT_LT(f.FLinhas[0]->x(), f.FLinhas[1]->x());
}

TEST_F(FechaVenda, DivisaoDaContaSoQuandoAEmpresaMostra)
{
    {
        TfrmFechaVenda f(*dados, 1);
        f.show();
        EXPECT_FALSE(f.PnDivisao->isVisible());
    }
    c().execute(QStringLiteral("UPDATE EMPRESA SET MOSTRA_RATEIO = 'S' WHERE CODIGO = 1"));
    c().commit();
    TfrmFechaVenda f(*dados, 1);
    f.show();
    EXPECT_TRUE(f.PnDivisao->isVisible());
    EXPECT_EQ(QStringLiteral("80.00"), f.lblPorPessoa->text());
    // 80.00 / 3 = 26.666..., shown rounded to 26.67. The shares are rounded one by one, so three
    // of them make 80.01.
    f.edtPessoas->setValue(3);
    EXPECT_EQ(QStringLiteral("26.67"), f.lblPorPessoa->text());
}

TEST_F(FechaVenda, ComNumeroFiscalEmitidoMostraSemDeixarMudar)
{
    inserir(c(), QStringLiteral("NFCE_MASTER"), {{"CODIGO", 1}, {"FK_VENDA", 1}, {"NUMERO", 321}, {"SITUACAO", "T"}});
    c().commit();
    // Both start at the opposite of what is expected, so the checks fail if the timer never ran.
    bool editavel = true, comGrade = false;
    // Esc asks whether to leave even when nothing can be changed; the "Sim" must be queued
    // beforehand, since FecharVenda blocks.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    const bool finalizou = FecharVenda(*dados, 1, false, nullptr, [&](TfrmFechaVenda &f) {
        QTimer::singleShot(0, &f, [&]() {
            editavel = f.pnlPrincipal->isEnabled();
            comGrade = f.pnlGradeFPG->isVisible();
            QTest::keyClick(&f, Qt::Key_Escape);
        });
    });
    EXPECT_FALSE(finalizou);
    EXPECT_FALSE(editavel);
    EXPECT_TRUE(comGrade);
    EXPECT_EQ(QStringLiteral("X"), c().scalar(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = 1")).toString());
    // the abandoned closing is the caller's to log (once, by the sale screen)
    QFile log(TLog::Caminho(QStringLiteral("VUK")));
    // A log that does not exist reads as an empty text, which also means that the line was not
    // written.
    const QString linhas = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    EXPECT_FALSE(linhas.contains(QStringLiteral("fechamento abandonado"))) << qPrintable(linhas);
}

// A card approved at a terminal shows as approved, without the undo mark: neither its mark nor a
// click on it changes the amount charged.
TEST_F(FechaVenda, CartaoAprovadoNoTerminalAparecePagoESemDesfazer)
{
    pagamento(2, 1, 11, "C", "30.00", "S");
    TfrmFechaVenda f(*dados, 1);
    f.show();
    // The card is found by its object name, which ends in the method's code.
    auto *cartao = f.findChild<TCartaoFormaPgto *>(QStringLiteral("cartaoFpg11"));
    ASSERT_NE(cartao, nullptr);
    EXPECT_TRUE(cartao->Aprovado());
    // Clicks the place where the undo mark would be; an approved card must ignore it.
    QTest::mouseClick(cartao, Qt::LeftButton, {}, cartao->AreaDoX().center());
    EXPECT_EQ(valor(11), D("30.00"));
    digitar(f, "10");
    // This click lands on the body of the card, far from the mark, with 10 typed. It would
    // normally store the amount, so it is refused with a dialog and the 30.00 stays.
    QTest::mouseClick(cartao, Qt::LeftButton, {}, QPoint(20, cartao->height() / 2));
    EXPECT_EQ(valor(11), D("30.00"));
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().last().Titulo, QStringLiteral("Cartão já aprovado"));
}
