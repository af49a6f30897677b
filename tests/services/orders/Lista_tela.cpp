// The service-order list screen as a person uses it: rights on keys, buttons and the footer's
// menu, the editor not yet in the build, and cards dropped on the kanban board.
#include "Apoio.h"

#include "base/dialogo/Autorizacao.h"
#include "services/orders/ui/FrmConsOS.h"
#include "services/orders/ui/QuadroKanban.h"
#include "ui/Botoes.h"
#include "ui/Paineis.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

using namespace apoio_os;

namespace {

// Drives the service-order list form with key presses, button clicks and mouse events, then checks
// what reached the database, the dialogue log and the editor hook. SetUp seeds the screen row and
// installs canned answers; a test then sets rights with direitos(), adds orders and opens the form
// with abrir(). Editor openings are collected in aberturas and messages are read back from
// TDialogo::Pedidos(), so nothing waits for a person. Board moves go through arrastar(), and their
// effect shows after the test has pumped the event queue.
class Tela : public FixtureOS {
protected:
    void SetUp() override
    {
        FixtureOS::SetUp();
        // The code 1 given here is the FKTELA that direitos() writes, so the two must stay equal
        // for the rights to belong to this screen.
        teste::InserirMinimo(c(), QStringLiteral("TELAS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("TELA"), QStringLiteral("MnServicos")}},
                             QStringLiteral("X"));
        c().commit();
        // Questions are answered with button 1, which lets the action go on (the cancelling test
        // relies on it); text prompts and plain messages get button 0.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
            if (p.Especie == TPedidoDialogo::peTexto)
                return TRespostaDialogo::Botao(0);
            return TRespostaDialogo::Botao(p.Tipo == tdPergunta ? 1 : 0);
        });
        TAutorizacaoSupervisor::Instalar([](const QString &) { return true; });
        TfrmConsOS::EditorDisponivel = [] { return true; };
        // Records an opening as "mode:order". The tests pin 1 for F2, 2 for F3 and 3 for F11, with
        // order 0 when there is none yet, so a new order reads "1:0".
        TfrmConsOS::OnAbrirEditor = [this](TModoEditorOS m, int os, const QString &, QWidget *) { aberturas << QStringLiteral("%1:%2").arg(int(m)).arg(os); };
    }
    // The hooks are static and outlive the test, and OnAbrirEditor holds this fixture's pointer;
    // left in place, it would write into a destroyed aberturas.
    void TearDown() override
    {
        TfrmConsOS::EditorDisponivel = nullptr;
        TfrmConsOS::OnAbrirEditor = nullptr;
        TAutorizacaoSupervisor::Instalar(nullptr);
        FixtureOS::TearDown();
    }
    // Replaces the whole rights table with one row for user 7, "S" or "N" per right, so a second
    // call leaves no older row to compete. VISUALIZAR stays "S". Call it before abrir(), as the
    // tests do.
    void direitos(const char *incluir, const char *editar, const char *excluir)
    {
        c().execute(QStringLiteral("DELETE FROM PEMISSOES"));
        teste::InserirMinimo(c(), QStringLiteral("PEMISSOES"),
                             {{QStringLiteral("FKUSUARIO"), 7}, {QStringLiteral("FKTELA"), 1}, {QStringLiteral("VISUALIZAR"), QStringLiteral("S")},
                              {QStringLiteral("INCLUIR"), QString::fromLatin1(incluir)}, {QStringLiteral("EDITAR"), QString::fromLatin1(editar)},
                              {QStringLiteral("EXCLUIR"), QString::fromLatin1(excluir)}},
                             QStringLiteral("X"));
        c().commit();
    }
    std::unique_ptr<TfrmConsOS> abrir()
    {
        auto f = std::make_unique<TfrmConsOS>(*dados);
        // The unique_ptr owns the form. Were Qt to delete it on close as well, the Escape test
        // would read a dead object and the pointer would free it twice.
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->resize(1280, 720);
        f->show();
        QApplication::setActiveWindow(f.get());
        QApplication::processEvents();
        // Forgets what was asked while opening, so a test's counts cover its own actions alone.
        TDialogo::LimparPedidos();
        return f;
    }
    QString letra(int os) { return texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = :C"), {{"C", os}}); }
    // Flattens the log to "title|text" in the order asked, so one comparison checks the wording
    // and also that nothing else was asked.
    QStringList textos()
    {
        QStringList r;
        for (const TPedidoDialogo &p : TDialogo::Pedidos())
            r << p.Titulo + QStringLiteral("|") + p.Texto;
        return r;
    }
    // A drag on the board from the card's centre to a point of another column.
    void arrastar(TQuadroKanban *q, int os, const QString &chave, int xExtra = 20)
    {
        q->resize(1200, 500);
        q->Montado();
        const TKanbanCartao *cartao = nullptr;
        const TKanbanColuna *alvo = nullptr;
        for (const auto &col : q->Diagrama().Colunas()) {
            for (const auto &k : col->Cartoes)
                if (k->Codigo == os)
                    cartao = k.get();
            if (!alvo && col->Chave == chave)
                alvo = col.get();
        }
        // ASSERT macros need a function returning void, and a failure leaves only this helper, not
        // the calling test.
        ASSERT_NE(cartao, nullptr);
        ASSERT_NE(alvo, nullptr);
        // The points are copied out before any event is sent, so the drag no longer needs the card
        // or column pointers if handling it rebuilds the board. The drop lands xExtra pixels
        // inside the target's left edge, at the card's own height.
        const QPoint de = cartao->Retangulo.center(), para(alvo->Retangulo.left() + xExtra, de.y());
        auto enviar = [q](QEvent::Type t, const QPoint &p, Qt::MouseButtons bs) {
            QMouseEvent e(t, QPointF(p), q->mapToGlobal(QPointF(p)), Qt::LeftButton, bs, Qt::NoModifier);
            QApplication::sendEvent(q, &e);
        };
        enviar(QEvent::MouseButtonPress, de, Qt::LeftButton);
        enviar(QEvent::MouseMove, para, Qt::LeftButton);
        // On release Qt reports the buttons still held, hence NoButton here while the press and
        // the move carry the left one.
        enviar(QEvent::MouseButtonRelease, para, Qt::NoButton);
    }
    QStringList aberturas;
};

// Hiding the buttons is not enough: keys and Click() on a hidden button must meet the same check
// on rights, so each path is tried separately.
TEST_F(Tela, SemIncluirF2NaoFazNadaPorTeclaBotaoOuMenu)
{
    direitos("N", "S", "N");
    ordem(10, "A", "10");
    auto f = abrir();
    EXPECT_FALSE(f->Botao(QStringLiteral("btNovo"))->isVisible());
    EXPECT_FALSE(f->Botao(QStringLiteral("btExcluir"))->isVisible());
    QTest::keyClick(f->edtLoc, Qt::Key_F2);
    f->Botao(QStringLiteral("btNovo"))->Click(); // what the footer's "more" menu does
    EXPECT_TRUE(aberturas.isEmpty());
    // Without EXCLUIR neither F4 nor "Excluir" asks or changes anything.
    QTest::keyClick(f->edtLoc, Qt::Key_F4);
    f->Botao(QStringLiteral("btExcluir"))->Click();
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(letra(10), QStringLiteral("A"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER")), 1);
    // F3 (EDITAR) opens the order; F11 views it.
    QTest::keyClick(f->edtLoc, Qt::Key_F3);
    QTest::keyClick(f->edtLoc, Qt::Key_F11);
    // The exact list also shows that the F2 and F4 attempts above added no opening.
    EXPECT_EQ(aberturas, (QStringList{QStringLiteral("2:10"), QStringLiteral("3:10")}));
}

// The order is concluded on purpose: the missing editor must be reported before F3 changes the
// order's letter.
TEST_F(Tela, ComIncluirF2AbreOEditorESemEditorAvisaAntesDeMudar)
{
    direitos("S", "S", "S");
    ordem(10, "F", "10");
    auto f = abrir();
    QTest::keyClick(f->edtLoc, Qt::Key_F2);
    EXPECT_EQ(aberturas, QStringList{QStringLiteral("1:0")});
    TfrmConsOS::EditorDisponivel = nullptr;
    TDialogo::LimparPedidos();
    QTest::keyClick(f->edtLoc, Qt::Key_F3);
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Ordem de Serviço|Esta tela ainda não está disponível nesta versão.")});
    EXPECT_EQ(letra(10), QStringLiteral("F")); // nothing reopened
}

TEST_F(Tela, ContadoresAbasResumoEBusca)
{
    direitos("S", "S", "S");
    ordem(10, "A", "150.50");
    ordem(11, "", "20");
    ordem(12, "F", "30");
    auto f = abrir();
    EXPECT_EQ(f->Linhas(), 3);
    EXPECT_EQ(f->TextoResumo(), QStringLiteral("3 O.S no período"));
    // 150.50 + 20 + 30 = 200.50, so the concluded order counts in the total too.
    EXPECT_EQ(f->TextoTotal(), QStringLiteral("R$ 200,50"));
    // Two of the three orders: the one with an empty letter is counted together with the open one.
    EXPECT_EQ(f->Contadores.PorTag(1), 2);
    EXPECT_TRUE(f->FCaixasCartao[5]->isHidden());
    f->ContadorClick(2);
    EXPECT_EQ(f->AbaAtual(), 2);
    EXPECT_EQ(f->Linhas(), 1);
    // Back to the tab with all orders; on tab 2 the searches below would start from a single row.
    f->ContadorClick(0);
    // Sorting by the total, then typing a letter in it is refused and the comma taken.
    f->TituloClick(7);
    EXPECT_EQ(f->edtLoc->placeholderText(), QStringLiteral("Localizar por Total..."));
    QTest::keyClicks(f->edtLoc, QStringLiteral("1a0,5"));
    // The "a" is dropped and the rest kept. 10,50 is below all three totals, so no row goes;
    // 100,50 further down leaves just the 150,50 order.
    EXPECT_EQ(f->edtLoc->text(), QStringLiteral("10,5"));
    EXPECT_EQ(f->Linhas(), 3);
    f->edtLoc->clear();
    QTest::keyClicks(f->edtLoc, QStringLiteral("100,5"));
    EXPECT_EQ(f->Linhas(), 1); // >= 100,50
}

TEST_F(Tela, QuadroSoltarNaMesmaColunaNaCanceladaEProibida)
{
    direitos("S", "S", "S");
    ordem(10, "A", "10");
    ordem(11, "A", "20");
    c().execute(QStringLiteral("UPDATE OS_TIPO SET INICIA_ORCAMENTO = 'S' WHERE CODIGO = 1"));
    c().commit();
    auto f = abrir();
    QTest::keyClick(f->edtLoc, Qt::Key_F8);
    ASSERT_TRUE(f->QuadroVisivel());
    TQuadroKanban *q = f->Quadro();
    // Its own column: nothing.
    arrastar(q, 10, QStringLiteral("A"), 30);
    // Without pumping the queue the empty list would prove nothing, since a drop acts later, from
    // the event loop.
    QApplication::processEvents();
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    // The cancelled column: F4's questions, after the drop has returned.
    arrastar(q, 10, QStringLiteral("C"));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(letra(10), QStringLiteral("A"));
    QApplication::processEvents();
    // value(0) looks at the first question alone, and gives an empty string instead of crashing if
    // nothing was asked.
    EXPECT_EQ(textos().value(0), QStringLiteral("Confirmação|Tem certeza que CANCELAR OS?"));
    EXPECT_EQ(letra(10), QStringLiteral("C"));
    // A move the type forbids: its text, and the card is back in its column after the reload.
    TDialogo::LimparPedidos();
    arrastar(f->Quadro(), 11, QStringLiteral("O"));
    QApplication::processEvents();
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_TRUE(TDialogo::Pedidos()[0].Texto.contains(QStringLiteral("nao permitida"))) << TDialogo::Pedidos()[0].Texto.toStdString();
    EXPECT_EQ(letra(11), QStringLiteral("A"));
    // Starts false, so a card missing from the whole board fails as surely as one left in the
    // wrong column.
    bool naColunaA = false;
    for (const auto &col : f->Quadro()->Diagrama().Colunas())
        for (const auto &k : col->Cartoes)
            if (k->Codigo == 11)
                naColunaA = col->Chave == QLatin1String("A");
    EXPECT_TRUE(naColunaA);
    // "FATURADA" refuses; "CONCLUIDA" concludes.
    TDialogo::LimparPedidos();
    arrastar(f->Quadro(), 11, QStringLiteral("I"));
    QApplication::processEvents();
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Atenção|Para faturar a O.S use F9 · Faturar.")});
    arrastar(f->Quadro(), 11, QStringLiteral("F"));
    QApplication::processEvents();
    EXPECT_EQ(letra(11), QStringLiteral("F"));
}

// Dropping the sequence makes the commission posting fail while the order is being concluded. The
// conclusion must stand all the same, with one warning to tell of the failure.
TEST_F(Tela, AvisoDaComissaoDepoisDoRecarregarEEscFecha)
{
    direitos("S", "S", "S");
    ordem(10, "A", "100");
    item(10, "S", 0, "1", "100", 70);
    c().execute(QStringLiteral("DROP SEQUENCE GEN_CPAGAR_ID"));
    c().commit();
    auto f = abrir();
    QTest::keyClick(f->edtLoc, Qt::Key_F8);
    arrastar(f->Quadro(), 10, QStringLiteral("F"));
    QApplication::processEvents();
    EXPECT_EQ(letra(10), QStringLiteral("F"));
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Titulo, QStringLiteral("Atenção"));
    EXPECT_TRUE(TDialogo::Pedidos()[0].Texto.startsWith(QStringLiteral("Falha ao lancar comissao da OS 10")));
    // The card was moved by the reload that ran before the warning.
    EXPECT_EQ(f->Quadro()->Diagrama().Colunas()[1]->Chave, QStringLiteral("F"));
    EXPECT_EQ(f->Quadro()->Diagrama().Colunas()[1]->Cartoes.size(), 1u);
    QTest::keyClick(f->edtLoc, Qt::Key_Escape);
    EXPECT_FALSE(f->isVisible());
}

// Destroys the form between the drop and the event loop, while the action is still queued. Pumping
// the queue must then neither touch the dead form nor conclude the order.
TEST_F(Tela, AcaoNaFilaDepoisDeFecharAAbaNaoFazNada)
{
    direitos("S", "S", "S");
    ordem(10, "A", "10");
    auto f = abrir();
    QTest::keyClick(f->edtLoc, Qt::Key_F8);
    arrastar(f->Quadro(), 10, QStringLiteral("F"));
    f.reset();
    QApplication::processEvents();
    EXPECT_EQ(letra(10), QStringLiteral("A"));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
}

} // namespace
