// "Lançamento OS" offscreen: closing a new order, keys, barcode entry, buttons by status, view
// mode and the masked password field.
#include "Apoio.h"
#include "services/orders/ui/FrmCadOS.h"
#include "ui/Botoes.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include "services/orders/ui/GradeTabelaOS.h"
#include <QTest>

using namespace apoio_os;
using namespace os;

class Janela : public FixtureOS {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the lines below already use dados and the
        // connection.
        FixtureOS::SetUp();
        Dados = dados.get();
        produto(10, "10");
        // The barcode tests depend on this code and price: two units at 25 make the R$ 50,00 they
        // expect.
        c().execute(QStringLiteral("UPDATE PRODUTO SET CODBARRA = '7890010', PR_VENDA = 25 WHERE CODIGO = 10"));
        c().commit();
    }
    void TearDown() override
    {
        // Cleared before the base tears down, so that Dados does not outlive the object it points
        // to.
        Dados = nullptr;
        FixtureOS::TearDown();
    }
    // Gives 0 while the order lives only in the window and 1 once its row is written.
    int linhas(int os) { return conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = :C"), {{"C", os}}); }
};

TEST_F(Janela, NovaFechadaSemMexerNaoDeixaLinhaEDeleteNoMemoNaoApaga)
{
    // Declared outside the block so the code is still known after the window is destroyed and the
    // table is checked again.
    int os = 0;
    {
        TfrmCadOS f(*dados, TModoOS::Novo, 0, nullptr);
        f.show();
        QApplication::processEvents();
        // The editor already has a positive code while the table has no row, so having a code does
        // not mean the order is stored.
        os = f.Editor().Codigo();
        EXPECT_GT(os, 0);
        EXPECT_EQ(linhas(os), 0); // nothing written by opening
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Lançamento OS"));
        EXPECT_EQ(f.size(), QSize(1280, 740));
        EXPECT_EQ(f.lblStatus->text(), QStringLiteral("EM ABERTO"));
        EXPECT_TRUE(f.lblTipo->text().startsWith(QStringLiteral("Tipo: ")));
        f.memProblema->setFocus();
        QTest::keyClicks(f.memProblema, QStringLiteral("TELA"));
        QTest::keyClick(f.memProblema, Qt::Key_Home);
        QTest::keyClick(f.memProblema, Qt::Key_Delete);
        // The cursor stands before the T, where Delete would normally remove it; the full text
        // shows that the key did not reach the memo's usual handling.
        EXPECT_EQ(f.memProblema->toPlainText(), QStringLiteral("TELA"));
        f.memProblema->clear();
        QTest::keyClick(&f, Qt::Key_Escape);
    }
    EXPECT_EQ(linhas(os), 0);
}

// The program ended by a signal while a new order is open rolls back and leaves at once (the
// window is never closed): nothing of the order may have been committed until it is used. Its
// first save writes it with "OS criada" at the start of the timeline.
TEST_F(Janela, NovaAbertaSoEGravadaAoSerUsada)
{
    TfrmCadOS f(*dados, TModoOS::Novo, 0, nullptr);
    f.show();
    QApplication::processEvents();
    const int os = f.Editor().Codigo();
    f.edtCliente->setFocus();
    // Typed as key events rather than set with setText, so the window sees the input as it would
    // from a user.
    QTest::keyClicks(f.edtCliente, QStringLiteral("CLIENTE AVULSO"));
    f.memProblema->setFocus();
    QTest::keyClicks(f.memProblema, QStringLiteral("NAO LIGA"));
    f.TrocarPagina(2);
    QApplication::processEvents();
    c().rollback(); // what the ending by signal does before it leaves
    EXPECT_EQ(linhas(os), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_EVENTO WHERE FK_OS = :C"), {{"C", os}}), 0);
    // Answers are queued before the call that may ask, since the dialog takes them from the queue
    // instead of waiting for a person.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    f.Gravar();
    EXPECT_EQ(linhas(os), 1);
    const auto ev = f.Editor().Eventos();
    ASSERT_FALSE(ev.empty());
    // The creation entry is expected at the end of the list, which holds even if the save adds
    // other events in front of it.
    EXPECT_EQ(ev.back().Descricao, QStringLiteral("OS criada"));
}

// A new order first written by its first item shows "OS criada" on its timeline at once.
TEST_F(Janela, PrimeiroItemMostraACriacaoNaLinhaDoTempo)
{
    TfrmCadOS f(*dados, TModoOS::Novo, 0, nullptr);
    f.show();
    QApplication::processEvents();
    EXPECT_EQ(f.grdEventos->rowCount(), 0);
    f.TrocarAba(1);
    f.edtProduto->setText(QStringLiteral("7890010"));
    f.AdicionarPorBarras();
    // ASSERT is needed because item(0, 2) returns null on an empty grid and the next line
    // dereferences it.
    ASSERT_EQ(f.grdEventos->rowCount(), 1);
    EXPECT_EQ(f.grdEventos->item(0, 2)->text(), QStringLiteral("OS criada"));
}

// Delete in the hours grid removes the current clock row after the question; "Não" keeps it, a
// row not stored yet just leaves the grid.
TEST_F(Janela, DeleteNaGradeDeHorasExcluiOApontamento)
{
    const int os = ordem(970, "A");
    inserir(c(), QStringLiteral("OS_TECNICO"), {{"CODIGO", 9701}, {"FK_OS", os}, {"FK_PESSOA", 70}, {"HORAS", D("1.5")}});
    inserir(c(), QStringLiteral("OS_TECNICO"), {{"CODIGO", 9702}, {"FK_OS", os}, {"FK_PESSOA", 71}, {"HORAS", D("2")}});
    c().commit();
    // Counts the stored rows, so each step can compare the table with what the grid shows.
    auto horas = [&] { return conta(QStringLiteral("SELECT COUNT(*) FROM OS_TECNICO WHERE FK_OS = :C"), {{"C", os}}); };
    TfrmCadOS f(*dados, TModoOS::Alterar, os, nullptr);
    f.show();
    QApplication::processEvents();
    f.TrocarPagina(2);
    ASSERT_EQ(f.grdHoras->rowCount(), 2);
    f.grdHoras->setFocus();
    // Delete acts on the current cell's row. Row 0 is clock row 9701, as the check by code further
    // down confirms.
    f.grdHoras->setCurrentCell(0, 1);
    // Earlier requests are dropped so that last() below can only be a question raised by this key
    // press.
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)}); // Não
    QTest::keyClick(f.grdHoras, Qt::Key_Delete);
    EXPECT_EQ(horas(), 2);
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Deseja Excluir o Registro de Horas?"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)}); // Sim
    // Refusing left the current cell in place, so the same key now removes row 0 and the count
    // goes from 2 to 1.
    QTest::keyClick(f.grdHoras, Qt::Key_Delete);
    EXPECT_EQ(horas(), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_TECNICO WHERE CODIGO = 9701")), 0);
    EXPECT_EQ(f.grdHoras->rowCount(), 1);
    // Insert adds an empty row; Delete takes it away without asking or writing
    QTest::keyClick(f.grdHoras, Qt::Key_Insert);
    ASSERT_EQ(f.grdHoras->rowCount(), 2);
    // Row 0 is now the stored 9702 and row 1 the empty one. The current cell must be on row 1, or
    // the key would ask about the stored row.
    f.grdHoras->setCurrentCell(1, 1);
    TDialogo::LimparPedidos();
    QTest::keyClick(f.grdHoras, Qt::Key_Delete);
    EXPECT_EQ(f.grdHoras->rowCount(), 1);
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(horas(), 1);
    // view mode deletes nothing
    TfrmCadOS v(*dados, TModoOS::Visualizar, os, nullptr);
    v.show();
    QApplication::processEvents();
    v.TrocarPagina(2);
    v.grdHoras->setFocus();
    v.grdHoras->setCurrentCell(0, 1);
    // A "Sim" is queued on purpose: if view mode did ask, the deletion would go through and the
    // count below would fall to 0.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    QTest::keyClick(v.grdHoras, Qt::Key_Delete);
    EXPECT_EQ(horas(), 1);
}

TEST_F(Janela, CodigoDeBarrasNaAbaPecasEGravar)
{
    TfrmCadOS f(*dados, TModoOS::Novo, 0, nullptr);
    f.show();
    QApplication::processEvents();
    f.TrocarAba(1);
    // The number before the asterisk is the quantity, so this adds 2 units of product 7890010 and
    // the total becomes 2 x 25 = 50.
    f.edtProduto->setText(QStringLiteral("2*7890010"));
    f.edtProduto->setFocus();
    QTest::keyClick(f.edtProduto, Qt::Key_Return);
    // The field is emptied after a successful entry, ready for the next code.
    EXPECT_TRUE(f.edtProduto->text().isEmpty());
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD FROM OS_DETALHE WHERE FK_OS_MASTER = :C"), {{"C", f.Editor().Codigo()}}), D("2"));
    EXPECT_EQ(f.lblTotalGeral->text(), QStringLiteral("R$ 50,00"));
    // Delete in the item grid asks and removes the line
    f.grdItens->setFocus();
    f.grdItens->setCurrentCell(0, 1);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    QTest::keyClick(f.grdItens, Qt::Key_Delete);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = :C"), {{"C", f.Editor().Codigo()}}), 0);
    TDialogo::LimparPedidos();
    // No answer is prepared for this save, and only the last request is compared, so other
    // messages before the success notice would not fail the test.
    TDialogo::ResponderEmOrdem({});
    f.Gravar();
    const auto pedidos = TDialogo::Pedidos();
    ASSERT_FALSE(pedidos.isEmpty());
    EXPECT_EQ(pedidos.last().Texto, QStringLiteral("OS salva com sucesso!"));
}

TEST_F(Janela, BotoesPorSituacaoEModoConsulta)
{
    // Each row gives a status with its badge, its F3 caption and whether receiving is offered.
    // Only "O" changes the caption to approval; "C" keeps the finishing caption but hides
    // receiving, as "O" does.
    const struct {
        const char *sit, *badge, *f3;
        bool receber;
    } casos[] = {{"O", "ORÇAMENTO", "F3 · Aprovar", false},  {"A", "EM ABERTO", "F3 · Finalizar OS", true},
                 {"F", "CONCLUÍDA", "F3 · Finalizar OS", true}, {"I", "FATURADA", "F3 · Finalizar OS", true},
                 {"C", "CANCELADA", "F3 · Finalizar OS", false}};
    int cod = 950;
    // Inside the loop c is the table row and hides the fixture's c(), so the connection cannot be
    // reached by that name here.
    for (const auto &c : casos) {
        ordem(cod, c.sit, "10");
        TfrmCadOS f(*dados, TModoOS::Alterar, cod, nullptr);
        EXPECT_EQ(f.lblStatus->text(), QString::fromUtf8(c.badge)) << c.sit;
        EXPECT_EQ(f.cxFinalizar->text(), QString::fromUtf8(c.f3)) << c.sit;
        // isVisibleTo is used because this window is never shown; isVisible would be false for
        // every button whatever the status.
        EXPECT_EQ(f.cxReceber->isVisibleTo(&f), c.receber) << c.sit;
        EXPECT_FALSE(f.cxFaturar->isVisibleTo(&f)) << c.sit; // nothing to bill
        ++cod;
    }
    // Codes run from 950 in table order, so 953 is the "I" order; reordering the table changes
    // which order is tested. COALESCE keeps a null SUBTOTAL from turning the whole text null, and
    // -1 keeps null distinct from a written 0.
    const QString antes = texto(QStringLiteral("SELECT TOTAL_GERAL || '|' || COALESCE(SUBTOTAL, -1) FROM OS_MASTER WHERE CODIGO = 953"));
    TfrmCadOS v(*dados, TModoOS::Visualizar, 953, nullptr);
    v.show();
    QApplication::processEvents();
    EXPECT_FALSE(v.cxFinalizar->isEnabled());
    EXPECT_TRUE(v.cxSair->isEnabled());
    EXPECT_FALSE(v.edtCliente->isEnabled());
    EXPECT_FALSE(v.edtProduto->isEnabled());
    EXPECT_FALSE(v.pnlObjeto->isEnabled());
    EXPECT_TRUE(v.memObs->isReadOnly());
    v.close();
    // Opening and closing in view mode must not recalculate the order, so both totals are compared
    // with their text from before.
    EXPECT_EQ(texto(QStringLiteral("SELECT TOTAL_GERAL || '|' || COALESCE(SUBTOTAL, -1) FROM OS_MASTER WHERE CODIGO = 953")), antes);
}

TEST_F(Janela, CampoSenhaMascaradoEObrigatorio)
{
    const int t = tipo("GERAL");
    // Any fields the type already has are removed, so the window builds exactly one and index 0
    // below is certain to be it.
    c().execute(QStringLiteral("DELETE FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = :T"), {{"T", t}});
    inserir(c(), QStringLiteral("OS_TIPO_CAMPO"), {{"CODIGO", 811}, {"FK_OS_TIPO", t}, {"NOME", "SENHA_WINDOWS"}, {"ROTULO", "Senha do Windows"},
                                                   {"TIPO_DADO", "C"}, {"ORDEM", 1}, {"OBRIGATORIO", "S"}});
    c().commit();
    ordem(960, "A");
    // The type is set before the window is created, because the extra fields are already there
    // right after construction.
    c().execute(QStringLiteral("UPDATE OS_MASTER SET FK_OS_TIPO = :T WHERE CODIGO = 960"), {{"T", t}});
    c().commit();
    TfrmCadOS f(*dados, TModoOS::Alterar, 960, nullptr);
    ASSERT_EQ(f.FCamposEAV.size(), 1u);
    // qobject_cast gives null if the control is not a line edit, so the pointer is checked before
    // use.
    auto *e = qobject_cast<QLineEdit *>(f.FCamposEAV[0].Ctrl);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    // The message names the field by ROTULO, not by NOME. An empty result means that no required
    // field is missing.
    EXPECT_EQ(f.ConferirCamposObrigatorios(), QStringLiteral("Preencha o campo \"Senha do Windows\" (aba Campos Extras) antes de finalizar!"));
    e->setText(QStringLiteral("abc"));
    // Nothing is saved between setText and this call, so the check goes by what the control holds
    // now.
    EXPECT_TRUE(f.ConferirCamposObrigatorios().isEmpty());
}
