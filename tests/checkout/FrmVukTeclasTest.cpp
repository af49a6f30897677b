// The sale screen's keyboard on the real window: which command each key runs in each state of
// the screen (cash, page, buttons, bar captions, focus), the options menu (F1) with its 22
// entries, and the companion screens that are not installed.
#include "tests/checkout/Apoio.h"

#include "checkout/ui/FrmVuk.h"
#include "checkout/ui/PaineisModoVuk.h"
#include "checkout/ui/TemaVuk.h"
#include "core/cash/ImpressoraTerminal.h"
#include "core/data/Dados.h"
#include "ui/MenuBS.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace vuk_teste;
using C = vuk::TComandoVuk;

namespace {

// Fixture that drives the real window with key presses. abrir() builds the screen and installs the
// recorders, focarEntrada() puts it in a known state, and tecla() sends a key. A test then
// compares rodados (commands) and ganchos (companion windows) with what it expects. A test that
// wants the real handlers sets OnComando to nullptr after abrir().
class TelaTeclas : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        produto(1, "25.00", "100", QStringLiteral("UN"), QStringLiteral("7890000000017"));
        // These flags are written before qryEmpresa is opened again on the next line, so the
        // dataset the screen works with carries them. Swapping the two steps would leave the old
        // values in memory.
        sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'S', TRAVAR_CAIXA_DEONTEM = 'N'"));
        dados->qryEmpresa.Abrir();
        dados->nometerminal = QStringLiteral("CAIXA01");
        dados->FTIpoVuk = QStringLiteral("VUK");
        terminal(QStringLiteral("S"));
        tillAberto();
        // Dates the opening to today, so the lock on a till left open from an earlier day has
        // nothing to act on. The "caixa de ontem travado" state moves this same date back by one
        // day.
        sql(QStringLiteral("UPDATE CONTAS SET DATA_ABERTURA = CURRENT_DATE WHERE CODIGO = 1"));
    }
    void TearDown() override
    {
        // These two hooks are static members of the window class and hold lambdas that capture
        // this fixture. Left in place, they would outlive it and a later test could call into a
        // destroyed object.
        vuk::TFrmVuk::OnDevolucaoRapida = nullptr;
        vuk::TFrmVuk::OnReceber = nullptr;
        // The window was built on *dados and *estoque, so it is destroyed before the base class
        // takes its own set-up down.
        tela.reset();
        BaseVuk::TearDown();
    }
    // ehCaixa is "S" for a counter that works the till and "N" for a pre-sale computer.
    // RESTAURANTE and DELIVERY stay on in both cases, so a test can choose the page through
    // FTIpoVuk alone.
    void terminal(const QString &ehCaixa)
    {
        terminalCaixa01({{QStringLiteral("EH_CAIXA"), ehCaixa}, {QStringLiteral("RESTAURANTE"), QStringLiteral("S")},
                         {QStringLiteral("DELIVERY"), QStringLiteral("S")}});
        c().commit();
    }

    // The screen shown and started; every command is recorded, and those whose handler only
    // opens a companion window run it, so the window's hook shows whether it opened.
    vuk::TFrmVuk &abrir()
    {
        tela = std::make_unique<vuk::TFrmVuk>(*dados, *estoque);
        // The return value decides whether the screen goes on to its own handler: true stops after
        // recording, false lets the handler run. F6 is therefore recorded and cancels no sale,
        // while Ctrl+L is recorded and then reaches the BuscaPreco hook below. A command added to
        // janelas runs for real, so it needs a hook that records it.
        tela->OnComando = [this](C cmd) {
            rodados << cmd;
            static const QSet<C> janelas{C::AbrirGaveta, C::Receber, C::BuscaPreco, C::ReimprimirNFCe, C::ReimprimirPedido, C::DevolucaoRapida};
            return !janelas.contains(cmd);
        };
        tela->AbrirGaveta = [this] { ganchos << QStringLiteral("gaveta"); };
        tela->BuscaPreco = [this] { ganchos << QStringLiteral("buscaPreco"); };
        tela->ReimprimirNFCe = [this] { ganchos << QStringLiteral("nfce"); };
        tela->ReimprimirPedido = [this] { ganchos << QStringLiteral("pedido"); };
        // Unlike the four hooks above, which belong to this window object, this one and the next
        // are set on the class and stay set after the window is gone. TearDown clears them.
        vuk::TFrmVuk::OnReceber = [this](TDados &, QWidget *) { ganchos << QStringLiteral("receber"); };
        vuk::TFrmVuk::OnDevolucaoRapida = [this](TDados &, QWidget *) { ganchos << QStringLiteral("devolucao"); };
        tela->resize(1280, 800);
        tela->show();
        // Keyboard focus belongs to the active window, and tecla() picks its target from the
        // focused widget, so the screen has to be active before a key is sent.
        EXPECT_TRUE(QTest::qWaitForWindowActive(tela.get()));
        tela->Iniciar();
        return *tela;
    }
    // A key as the operator presses it: to the focused control of the screen.
    void tecla(QKeyCombination k)
    {
        tela->activateWindow();
        QTest::qWaitForWindowActive(tela.get());
        // The focused widget can be null or belong to another window. In both cases the key goes
        // to the screen itself, so the test does not type into something unrelated.
        QWidget *alvo = QApplication::focusWidget();
        if (!alvo || !(alvo == tela.get() || tela->isAncestorOf(alvo)))
            alvo = tela.get();
        QTest::keyClick(alvo, k.key(), k.keyboardModifiers());
    }
    void focarEntrada(const QString &texto = QString())
    {
        tela->DBGridBuscaP->hide();
        tela->EdtProdutoP->setFocus();
        tela->EdtProdutoP->setText(texto);
        // Hidden a second time because changing the text can bring the product list up. A list
        // left visible changes the result of the next key: Esc then runs no command instead of
        // Fechar.
        tela->DBGridBuscaP->hide();
    }

    std::unique_ptr<vuk::TFrmVuk> tela;
    // Commands in the order they ran since the last clear(). Tests compare the whole vector, so a
    // key that runs its command twice, or a second one with it, fails.
    QVector<C> rodados;
    QStringList ganchos;
};

// One row of the key table. The command and the companion window are checked apart, because a
// command can run and still have its window refused by the handler.
struct TeclaEsperada {
    QKeyCombination tecla;
    C comando;             // C::Nenhum: no command ran
    const char *gancho;    // the companion window opened, "" none
};

// One state of the screen with the keys tried in it. Either function may be null when the default
// state needs no change at that point.
struct EstadoDaTela {
    const char *nome;
    std::function<void()> antes;                 // the database before the screen opens
    std::function<void(vuk::TFrmVuk &)> depois;  // the screen before each key
    QVector<TeclaEsperada> teclas;
};

class TelaTeclasTabela : public TelaTeclas {
public:
    // Restores the defaults, applies the state's database changes, opens one window and sends all
    // the state's keys to it. The keys share that window, so whatever the state needs on the
    // screen is set again by depois before each one.
    void rodar(const EstadoDaTela &e)
    {
        // Each state starts from a till open today on the counter.
        sql(QStringLiteral("UPDATE EMPRESA SET TRAVAR_CAIXA_DEONTEM = 'N'"));
        dados->qryEmpresa.Abrir();
        terminal(QStringLiteral("S"));
        tillAberto();
        sql(QStringLiteral("UPDATE CONTAS SET DATA_ABERTURA = CURRENT_DATE WHERE CODIGO = 1"));
        dados->FTIpoVuk = QStringLiteral("VUK");
        // Runs after the defaults and before the window exists. Earlier, the defaults would
        // overwrite the state's changes; later, the screen would already have started on the old
        // data.
        if (e.antes)
            e.antes();
        abrir();
        for (const TeclaEsperada &t : e.teclas) {
            // Comes before depois, which may type text, move the focus or show the list. In the
            // reverse order the "texto na entrada" state would have its "123" erased, and Delete
            // would run DeletarItem.
            focarEntrada();
            if (e.depois)
                e.depois(*tela);
            // Cleared after the state is prepared, so only what the key itself causes is compared.
            rodados.clear();
            ganchos.clear();
            tecla(t.tecla);
            const QString onde = QStringLiteral("%1, %2").arg(QString::fromUtf8(e.nome), QKeySequence(t.tecla).toString());
            // value(0) in the message gives a default command when the list is empty, where at(0)
            // would assert.
            if (t.comando == C::Nenhum)
                EXPECT_TRUE(rodados.isEmpty()) << onde.toStdString() << " ran " << int(rodados.value(0));
            else
                EXPECT_EQ(rodados, QVector<C>{t.comando}) << onde.toStdString();
            // Checked for keys without a command too, so a companion window that opens without its
            // command being recorded also fails.
            EXPECT_EQ(ganchos.join(QLatin1Char(',')), QString::fromUtf8(t.gancho)) << onde.toStdString();
        }
        tela.reset();
    }
};

TEST_F(TelaTeclasTabela, CadaTeclaPorEstadoDaTela)
{
    auto k = [](Qt::Key t, Qt::KeyboardModifiers m = Qt::NoModifier) { return QKeyCombination(m, t); };
    auto C_ = [](Qt::Key t) { return QKeyCombination(Qt::ControlModifier, t); };
    // A key can come to nothing in two ways. C::Nenhum means that no command was recorded. A
    // window command paired with "" was recorded, but its handler opened nothing: with the till
    // closed, Ctrl+L gives BuscaPreco and "", while Ctrl+A gives AbrirGaveta and "gaveta". Keep
    // the two apart when adding rows.
    const EstadoDaTela estados[] = {
        {"balcao, caixa aberto, entrada vazia",
         nullptr,
         nullptr,
         {{k(Qt::Key_F1), C::Opcoes, ""},
          {k(Qt::Key_F2), C::Caixa, ""},
          {k(Qt::Key_F3), C::Vendedor, ""},
          {k(Qt::Key_F4), C::BuscaAvancada, ""},
          {k(Qt::Key_F5), C::Importar, ""},
          {k(Qt::Key_F6), C::CancelarVenda, ""},
          {k(Qt::Key_F7), C::Finalizar, ""},
          {k(Qt::Key_F8), C::Resumo, ""},
          {k(Qt::Key_F9), C::Sangria, ""},
          {k(Qt::Key_F10), C::Suprimento, ""},
          {k(Qt::Key_F11), C::RemoverItens, ""},
          {k(Qt::Key_F12), C::Espera, ""},
          {k(Qt::Key_Delete), C::DeletarItem, ""},
          {k(Qt::Key_Escape), C::Fechar, ""},
          {k(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier), C::DevolucaoRapida, "devolucao"},
          {C_(Qt::Key_P), C::ReimprimirPedido, "pedido"},
          {C_(Qt::Key_U), C::AlterarPreco, ""},
          {C_(Qt::Key_A), C::AbrirGaveta, "gaveta"},
          {C_(Qt::Key_R), C::Receber, "receber"},
          {C_(Qt::Key_L), C::BuscaPreco, "buscaPreco"},
          {C_(Qt::Key_C), C::Cliente, ""},
          {C_(Qt::Key_I), C::ReimprimirNFCe, "nfce"},
          {C_(Qt::Key_T), C::Tef, ""},
          {C_(Qt::Key_D), C::Desconto, ""},
          {C_(Qt::Key_S), C::ImprimirPedido, ""},
          {C_(Qt::Key_E), C::ImprimirItem, ""},
          {C_(Qt::Key_B), C::TransferirMesa, ""},
          {C_(Qt::Key_M), C::AtualizarMesas, ""},
          {C_(Qt::Key_N), C::AbrirMesa, ""},
          {C_(Qt::Key_Z), C::Nenhum, ""},
          {k(Qt::Key_X), C::Nenhum, ""}}},
        {"texto na entrada", nullptr, [](vuk::TFrmVuk &t) { t.EdtProdutoP->setText(QStringLiteral("123")); t.DBGridBuscaP->hide(); },
         {{k(Qt::Key_Delete), C::Nenhum, ""}, {k(Qt::Key_F2), C::Caixa, ""}}},
        {"foco na grade de itens", nullptr, [](vuk::TFrmVuk &t) { t.DBGridP->setFocus(); }, {{k(Qt::Key_Delete), C::DeletarItem, ""}}},
        {"lista de produtos visivel", nullptr, [](vuk::TFrmVuk &t) { t.DBGridBuscaP->show(); },
         {{k(Qt::Key_Escape), C::Nenhum, ""}, {k(Qt::Key_F7), C::Finalizar, ""}}},
        {"acoes do caixa nao liberadas", nullptr, [](vuk::TFrmVuk &t) { t.FAcoesDoCaixaLiberadas = false; },
         {{k(Qt::Key_F3), C::Nenhum, ""}, {k(Qt::Key_F11), C::Nenhum, ""}, {k(Qt::Key_Delete), C::Nenhum, ""}, {k(Qt::Key_F2), C::Caixa, ""}}},
        {"rotulos da gaveta e da NFC-e ocultos", nullptr,
         [](vuk::TFrmVuk &t) {
             // Hiding a caption does not stop the key from issuing its command; it stops the
             // handler from opening the window. Ctrl+L, whose caption stays visible, shows that
             // the other windows still open.
             t.RotulosTeclas.value(int(vuk::TRotuloTeclaVuk::Gaveta))->hide();
             t.RotulosTeclas.value(int(vuk::TRotuloTeclaVuk::Reimprimir))->hide();
         },
         {{C_(Qt::Key_A), C::AbrirGaveta, ""}, {C_(Qt::Key_I), C::ReimprimirNFCe, ""}, {C_(Qt::Key_L), C::BuscaPreco, "buscaPreco"}}},
        {"caixa fechado", [this] { sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'F'")); }, nullptr,
         {{k(Qt::Key_F2), C::Caixa, ""},
          {k(Qt::Key_F4), C::Nenhum, ""},
          {k(Qt::Key_F5), C::Nenhum, ""},
          {k(Qt::Key_F6), C::Nenhum, ""},
          {k(Qt::Key_F7), C::Nenhum, ""},
          {k(Qt::Key_F8), C::Nenhum, ""},
          {k(Qt::Key_F9), C::Nenhum, ""},
          {k(Qt::Key_F10), C::Nenhum, ""},
          {C_(Qt::Key_L), C::BuscaPreco, ""},
          {C_(Qt::Key_R), C::Receber, ""},
          {C_(Qt::Key_A), C::AbrirGaveta, "gaveta"}}},
        {"caixa de ontem travado",
         [this] {
             // The lock needs both halves: the company flag, reread by Abrir(), and an opening
             // date before today. F2 has to keep working in this state, while the selling and cash
             // keys listed here run nothing.
             sql(QStringLiteral("UPDATE EMPRESA SET TRAVAR_CAIXA_DEONTEM = 'S'"));
             dados->qryEmpresa.Abrir();
             sql(QStringLiteral("UPDATE CONTAS SET DATA_ABERTURA = CURRENT_DATE - 1 WHERE CODIGO = 1"));
         },
         nullptr,
         {{k(Qt::Key_F2), C::Caixa, ""},
          {k(Qt::Key_F4), C::Nenhum, ""},
          {k(Qt::Key_F5), C::Nenhum, ""},
          {k(Qt::Key_F6), C::Nenhum, ""},
          {k(Qt::Key_F7), C::Nenhum, ""},
          {k(Qt::Key_F9), C::Nenhum, ""},
          {k(Qt::Key_F10), C::Nenhum, ""}}},
        {"pre-venda (computador que nao e caixa)", [this] { terminal(QStringLiteral("N")); }, nullptr,
         {{k(Qt::Key_F2), C::Nenhum, ""},
          {k(Qt::Key_F5), C::Nenhum, ""},
          {k(Qt::Key_F8), C::Nenhum, ""},
          {k(Qt::Key_F9), C::Nenhum, ""},
          {k(Qt::Key_F10), C::Nenhum, ""},
          {k(Qt::Key_F4), C::BuscaAvancada, ""},
          {k(Qt::Key_F6), C::CancelarVenda, ""},
          {k(Qt::Key_F7), C::Finalizar, ""}}},
        {"pagina de mesas", [this] { dados->FTIpoVuk = QStringLiteral("RESTAURANTE"); }, nullptr,
         {{k(Qt::Key_F12), C::InserirItem, ""},
          {k(Qt::Key_F4), C::Nenhum, ""},
          {k(Qt::Key_F5), C::Nenhum, ""},
          {k(Qt::Key_F7), C::Finalizar, ""},
          {C_(Qt::Key_N), C::AbrirMesa, ""}}},
        {"pagina de delivery", [this] { dados->FTIpoVuk = QStringLiteral("DELIVERY"); }, nullptr,
         {{k(Qt::Key_F12), C::InserirItem, ""}, {k(Qt::Key_F4), C::Nenhum, ""}, {k(Qt::Key_F6), C::CancelarVenda, ""}}},
    };
    for (const EstadoDaTela &e : estados) {
        SCOPED_TRACE(e.nome);
        // Dialog texts gathered in one state are dropped before the next begins.
        dialogos->textos.clear();
        rodar(e);
    }
}

TEST_F(TelaTeclas, DelNaEntradaComTextoApagaUmCaractereEEscPerguntaAntesDeFechar)
{
    abrir();
    // Without the recorder each command reaches its real handler, so this test sees the edited
    // text and the closing question instead of command codes.
    tela->OnComando = nullptr;
    focarEntrada(QStringLiteral("789"));
    // setText leaves the cursor at the end, where Delete has nothing to remove. From position 0 it
    // takes the "7" and leaves "89".
    tela->EdtProdutoP->setCursorPosition(0);
    tecla(QKeyCombination(Qt::Key_Delete));
    EXPECT_EQ(tela->EdtProdutoP->text(), QStringLiteral("89"));

    // Esc asks the closing question; staying keeps the screen open. With the product list
    // showing, Esc asks nothing.
    focarEntrada();
    // Makes the dialog recorder answer no to the question, so the close is refused and the screen
    // must still be visible afterwards.
    dialogos->confirmar = false;
    dialogos->textos.clear();
    tecla(QKeyCombination(Qt::Key_Escape));
    ASSERT_EQ(dialogos->textos.size(), 1);
    EXPECT_TRUE(dialogos->textos.first().startsWith(QStringLiteral("Sair do VUK|")));
    EXPECT_TRUE(tela->isVisible());
    tela->DBGridBuscaP->show();
    dialogos->textos.clear();
    tecla(QKeyCombination(Qt::Key_Escape));
    EXPECT_TRUE(dialogos->textos.isEmpty());
}

TEST_F(TelaTeclas, F12NaPaginaDeDeliveryVoltaAoCampoDoProdutoComOTextoSelecionado)
{
    dados->FTIpoVuk = QStringLiteral("DELIVERY");
    abrir();
    tela->OnComando = nullptr;
    tela->edtProdutoD->setText(QStringLiteral("ARROZ"));
    tela->DBGridBuscaD->hide();
    // Focus starts in the phone field, so the check proves that F12 moves it. Selecting the text
    // lets the next typed character replace "ARROZ".
    tela->pnDelivery->edtFone->setFocus();
    tecla(QKeyCombination(Qt::Key_F12));
    EXPECT_EQ(QApplication::focusWidget(), tela->edtProdutoD) << "the delivery page's own product field";
    EXPECT_EQ(tela->edtProdutoD->selectedText(), QStringLiteral("ARROZ"));
}

TEST_F(TelaTeclas, TelasNaoInstaladasAvisamEReceberDesmarcaOLancamentoMesmoComFalha)
{
    abrir();
    tela->OnComando = nullptr;
    // abrir() has just installed both hooks; they are emptied again to reproduce a system without
    // the two companion screens.
    vuk::TFrmVuk::OnDevolucaoRapida = nullptr;
    vuk::TFrmVuk::OnReceber = nullptr;
    const int venda = tela->Venda().Venda;
    dialogos->textos.clear();
    focarEntrada();
    tecla(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_D));
    tecla(QKeyCombination(Qt::ControlModifier, Qt::Key_R));
    EXPECT_EQ(dialogos->textos, (QStringList{QStringLiteral("Devolução rápida|A tela de devolução rápida não está instalada neste sistema."),
                                             QStringLiteral("Receber|A tela de contas a receber não está instalada neste sistema.")}));
    // The cash-entry mark must be off after a refused attempt as well, and the sale on the screen
    // must remain the same one.
    EXPECT_FALSE(dados->vLancamentoCaixa);
    EXPECT_EQ(tela->Venda().Venda, venda);

    // Installed, the receivables screen works on this cash batch; the mark goes when it fails.
    dados->Lote = 7;
    bool marcado = false;
    int lote = 0;
    // The hook copies what it sees while it runs, because the mark is already off again by the
    // time the key press returns. It expects the mark on and vidLote equal to the Lote of 7 set
    // above. The exception then has to end as a "Falha" dialog, with the mark removed on that path
    // too.
    vuk::TFrmVuk::OnReceber = [&](TDados &d, QWidget *) {
        marcado = d.vLancamentoCaixa;
        lote = d.vidLote;
        throw std::runtime_error("falhou");
    };
    dialogos->textos.clear();
    tecla(QKeyCombination(Qt::ControlModifier, Qt::Key_R));
    EXPECT_TRUE(marcado);
    EXPECT_EQ(lote, 7);
    EXPECT_FALSE(dados->vLancamentoCaixa);
    EXPECT_EQ(dialogos->textos, QStringList{QStringLiteral("Falha|falhou")});
}

TEST_F(TelaTeclas, F11SemItensInformaEBotaoF2SegueOCaixa)
{
    abrir();
    tela->OnComando = nullptr;
    dialogos->textos.clear();
    focarEntrada();
    tecla(QKeyCombination(Qt::Key_F11));
    EXPECT_EQ(dialogos->textos, QStringList{QStringLiteral("Informação|Não exite item para remover.")});

    // Rodape is keyed by the command's integer value. The static_cast is unchecked, so this entry
    // has to really be a TBotaoVuk.
    auto *f2 = static_cast<TBotaoVuk *>(tela->Rodape.value(int(C::Caixa)));
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(f2->text(), QStringLiteral("Fechar caixa"));
    sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'F'"));
    // The till was closed straight in the database, so the screen is started again to pick up the
    // change. The button stays enabled because it is also the way to open the till.
    tela->Iniciar();
    EXPECT_EQ(f2->text(), QStringLiteral("Abrir caixa"));
    EXPECT_TRUE(f2->isEnabled());
}

TEST_F(TelaTeclas, CtrlAAbreAGavetaDaImpressoraDoCaixaSoComElaLigada)
{
    tela = std::make_unique<vuk::TFrmVuk>(*dados, *estoque);   // the drawer as the program opens it
    tela->resize(1280, 800);
    tela->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tela.get()));
    tela->Iniciar();
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("gaveta.prn"));
    // The "file:" port sends the printer's bytes to a file in the temporary folder, where the test
    // can read them.
    QString porta = QStringLiteral("file:") + arquivo;
    // The source captures porta by reference, so assigning another port later changes what the
    // next key press finds. It refers to a local, which is why the test installs an empty source
    // before it returns.
    DMImpressao().definirFonteDados([&] {
        impressao::TDadosImpressoraTerminal t;
        t.tipoImpressora = QStringLiteral("2");
        t.modelo = QStringLiteral("EPSON");
        t.porta = porta;
        return t;
    });
    dialogos->textos.clear();
    focarEntrada();
    tecla(QKeyCombination(Qt::ControlModifier, Qt::Key_A));
    // The printer is deactivated before the file is read, so the check does not depend on output
    // still held by an open port.
    DMImpressao().PosPrinter().Desativar();
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The length of 3 is needed because the last byte is zero: without it QByteArray would stop at
    // the terminator and compare only the first two bytes.
    EXPECT_TRUE(f.readAll().contains(QByteArray("\x1bp\x00", 3))) << "ESC p on the pin of drawer 1";
    f.close();

    // A printer that cannot be opened: nothing happens and nothing is asked.
    porta = QStringLiteral("/dev/nao-existe/lp9");
    // The field holds text on purpose. With an empty field the selection would be empty even if
    // Ctrl+A had selected everything, and the last check would prove nothing.
    focarEntrada(QStringLiteral("789"));
    tecla(QKeyCombination(Qt::ControlModifier, Qt::Key_A));
    EXPECT_TRUE(dialogos->textos.isEmpty()) << dialogos->ultimo().toStdString();
    EXPECT_EQ(tela->EdtProdutoP->selectedText(), QString()) << "Ctrl+A is the drawer's, not the field's select-all";
    DMImpressao().definirFonteDados([] { return impressao::TDadosImpressoraTerminal{}; });
}

// The options menu: its entries in order with their texts and commands, enabled by the cash
// and the page.
TEST_F(TelaTeclas, MenuDeOpcoesVinteEDoisItensHabilitadosPorCaixaEPagina)
{
    // The position in this table is the key to the whole test: textos, ligados and indices are
    // read with the same i. Texts are compared exactly, including the space that ends the Ctrl+C
    // entry. The heading, at index 16, carries C::Nenhum.
    const struct {
        const char *texto;
        C comando;
    } itens[] = {{"F2 - Abrir/Fechar Caixa", C::Caixa},
                 {"F3 - Vendedor", C::Vendedor},
                 {"F4 - Busca Avançada", C::BuscaAvancada},
                 {"F11 - Remover Itens", C::RemoverItens},
                 {"DEL - Deleta Item", C::DeletarItem},
                 {"Ctrl+D - Desconto Item", C::Desconto},
                 {"Ctrl+A - Abrir Gaveta", C::AbrirGaveta},
                 {"Ctrl + R | Receber", C::Receber},
                 {"Ctrl+L - Busca Preço", C::BuscaPreco},
                 {"Ctrl+T - Administrativo TEF", C::Tef},
                 {"Ctrl+I - Reimprimir NFCe", C::ReimprimirNFCe},
                 {"Ctrl+C - Selecionar Cliente ", C::IdentificarCliente},
                 {"Ctrl+P - Reimprimir Pedido", C::ReimprimirPedido},
                 {"Ctrl+Shift+D - Devolução Rápida", C::DevolucaoRapida},
                 {"Cadastrar produto", C::CadastrarProduto},
                 {"Cadastrar cliente", C::Cliente},
                 {"Atalhos p/ Módulo Mesas", C::Nenhum},
                 {"Ctrl+S - Imprimir Pedido", C::ImprimirPedido},
                 {"Ctrl+N - Abrir Mesa", C::AbrirMesa},
                 {"Ctrl+E - Imprimir Item", C::ImprimirItem},
                 {"Ctrl+B - Transferir Mesa", C::TransferirMesa},
                 {"Ctrl+M - Atualiza Mesas", C::AtualizarMesas}};
    // Enabled per page and cash: "1" enabled, "0" disabled, in the order above.
    const struct {
        const char *modo;
        bool caixaAberto;
        // Two adjacent literals form one string: 16 entries before the separator and 6 from the
        // heading on. With the till closed, "1000001111111111" keeps F2, turns off the five
        // entries from F3 to Ctrl+D, and keeps everything from Ctrl+A on. On the tables page
        // "011111" leaves only the heading off.
        const char *ligados;
    } casos[] = {{"VUK", true, "1111111111111111" "000000"},
                 {"RESTAURANTE", true, "1111111111111111" "011111"},
                 {"DELIVERY", true, "1111111111111111" "000000"},
                 {"VUK", false, "1000001111111111" "000000"}};
    for (const auto &caso : casos) {
        SCOPED_TRACE(std::string(caso.modo) + (caso.caixaAberto ? " aberto" : " fechado"));
        sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = :S WHERE CODIGO = 1"), {{QStringLiteral("S"), caso.caixaAberto ? "A" : "F"}});
        dados->FTIpoVuk = QString::fromUtf8(caso.modo);
        abrir();
        focarEntrada();
        tecla(QKeyCombination(Qt::Key_F1));
        ASSERT_EQ(rodados, QVector<C>{C::Opcoes});
        rodados.clear();
        // The recorder returned true for Opcoes, so F1 was recorded but opened no menu. The click
        // handler is called directly to open it.
        tela->OpcoesClick();
        ASSERT_NE(tela->MenuOpcoes, nullptr);
        EXPECT_EQ(tela->FAcoesDoCaixaLiberadas, caso.caixaAberto);
        QStringList textos;
        QString ligados;
        QVector<int> indices;
        const auto &lista = tela->MenuOpcoes->Itens();
        for (int i = 0; i < int(lista.size()); ++i) {
            // The separator takes a place in Itens() but not in textos, so the two counts part
            // from here. The heading is entry 16 of the table and item 17 of the menu; indices
            // keeps the menu's own number for Escolher().
            if (lista[i].Separador) {
                EXPECT_EQ(textos.size(), 16) << "the separator stands before the tables heading";
                continue;
            }
            textos << lista[i].Texto;
            ligados += lista[i].Ligado ? QLatin1Char('1') : QLatin1Char('0');
            indices << i;
        }
        // An ASSERT, because the loops below index textos and indices up to 21 and a shorter menu
        // would read past their end.
        ASSERT_EQ(textos.size(), 22);
        for (int i = 0; i < 22; ++i)
            EXPECT_EQ(textos[i], QString::fromUtf8(itens[i].texto)) << i + 1;
        EXPECT_EQ(ligados, QString::fromUtf8(caso.ligados));
        // Choices are tried on the tables page alone, since it is the case where the five table
        // entries are enabled along with the first 16.
        if (std::string(caso.modo) == "RESTAURANTE") {
            // Each enabled entry runs its command; the heading runs nothing.
            for (int i = 0; i < 22; ++i) {
                // The menu is built afresh for each entry, so one choice cannot affect the next.
                // The numbers in indices remain good because the page and the till do not change
                // in between.
                tela->MontarMenuOpcoes();
                rodados.clear();
                tela->MenuOpcoes->Escolher(indices[i]);
                // Lets work queued by the choice run before the recorded commands are compared.
                QCoreApplication::processEvents();
                if (itens[i].comando == C::Nenhum)
                    EXPECT_TRUE(rodados.isEmpty());
                else
                    EXPECT_EQ(rodados, QVector<C>{itens[i].comando}) << itens[i].texto;
            }
        }
        tela->MenuOpcoes->Fechar();
        tela.reset();
        rodados.clear();
    }
}

TEST_F(TelaTeclas, MenuNaoReabreEmMenosDe300msDoFechamento)
{
    abrir();
    qint64 agora = 10000;
    // The screen reads the time from this variable, so the test sets the exact distance from the
    // closing without waiting.
    tela->RelogioMs = [&] { return agora; };
    tela->OnComando = nullptr;
    tela->OpcoesClick();
    ASSERT_TRUE(tela->MenuOpcoes->Aberto());
    tela->MenuOpcoes->Fechar();
    // Closed at 10000, the menu refuses to open at 10299 and opens at 10300, so the limit itself
    // already counts as enough time.
    agora += 299;
    tela->OpcoesClick();
    EXPECT_FALSE(tela->MenuOpcoes->Aberto()) << "the click that closed the menu does not open it again";
    agora += 1;
    // The last opening goes through the F1 key instead of the click handler, which works because
    // OnComando was emptied above.
    focarEntrada();
    tecla(QKeyCombination(Qt::Key_F1));
    EXPECT_TRUE(tela->MenuOpcoes->Aberto());
    tela->MenuOpcoes->Fechar();
}

} // namespace
