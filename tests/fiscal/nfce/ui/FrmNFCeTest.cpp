// The NFC-e screen as a person uses it: keys, cards, order and rights.
#include "tests/fiscal/nfce/ApoioTelaNFCe.h"

#include "fiscal/nfce/ImportaXMLNFCe.h"
#include "fiscal/nfce/ReenvioNFCe.h"
#include "fiscal/nfce/ui/FrmImportaXML.h"
#include "fiscal/nfce/ui/FrmNFCe.h"
#include "ui/Botoes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTest>

using namespace nfce;

namespace {

// Sets up four receipts dated today: 1 to 3 transmitted with totals 10, 20 and 30, and number 4
// stored but not sent with total 40. Most checks below work on number 4, alone under its situation
// card.
class FrmNFCeTest : public apoio::TelaNFCe {
protected:
    // The base SetUp must run first, as it provides the module and database used here. The TELAS
    // and PEMISSOES rows together give user 1 the right to edit on this screen.
    void SetUp() override
    {
        TelaNFCe::SetUp();
        apoio::inserirMinimo(*m, QStringLiteral("TELAS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("TELA"), QStringLiteral("MnNFCe")}});
        apoio::inserirMinimo(*m, QStringLiteral("PEMISSOES"), {{QStringLiteral("FKUSUARIO"), 1}, {QStringLiteral("FKTELA"), 1},
                                                               {QStringLiteral("EDITAR"), QStringLiteral("S")}});
        const QDate hoje = QDate::currentDate();
        for (int i = 1; i <= 4; ++i)
            nota(i, {{QStringLiteral("SITUACAO"), i == 4 ? QStringLiteral("G") : QStringLiteral("T")}, {QStringLiteral("DATA_EMISSAO"), hoje},
                     {QStringLiteral("TOTAL"), i * 10}});
        // The menu name must match the TELA value inserted above, because it ties the screen to
        // its permission row.
        m->d().aMenu = QStringLiteral("MnNFCe");
    }
    // Builds and shows the screen with the sending action replaced by a recorder. The recorder
    // holds the fixture's pointer, so the form must not outlive the test.
    std::unique_ptr<TfrmNFCe> abrir()
    {
        // The answer is queued before the form exists, because the dialog may appear while it is
        // being built or shown, when the test has no chance to reply.
        TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});   // "Terminal não cadastrado!"
        auto f = std::make_unique<TfrmNFCe>(m->d(), *dm, *estoque);
        f->resize(1200, 700);
        f->show();
        // Key events and shortcuts depend on the active window, which a test run does not set
        // reliably by itself.
        QApplication::setActiveWindow(f.get());
        f->Acoes().Retransmitir = [this](const TLinhaListaNFCe &l) {
            enviados.push_back(l.Codigo);
            return true;
        };
        return f;
    }
    std::vector<int> numeros(const TfrmNFCe &f)
    {
        std::vector<int> r;
        for (const auto &l : f.Lista().Linhas)
            r.push_back(l.Numero);
        return r;
    }
    // Codes handed to the sending action, in order; empty means nothing was sent.
    std::vector<int> enviados;
};

// Follows one screen through sorting, situation cards and search. Each step starts from the state
// the previous one left, so the steps cannot be reordered.
TEST_F(FrmNFCeTest, ListaCartoesEOrdem)
{
    auto f = abrir();
    // the first showing lists series ascending and number descending
    EXPECT_EQ(numeros(*f), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(f->TextoContagem(), QStringLiteral("3 notas transmitidas no período"));
    f->ColunaClicada(clSerie);
    EXPECT_EQ(numeros(*f), (std::vector<int>{1, 2, 3}));
    f->CartaoSituacaoClicado(IndiceDaSituacao(QLatin1Char('G')));
    EXPECT_EQ(numeros(*f), (std::vector<int>{4}));
    EXPECT_EQ(f->TextoContagem(), QStringLiteral("1 nota gravada sem transmitir no período"));
    // The counters cover every situation, so the transmitted card still says 3 while only the
    // stored receipt is listed.
    EXPECT_EQ(f->Contadores()[IndiceDaSituacao(QLatin1Char('T'))], 3);

    // a Total that is not a number keeps the list and says why
    f->ColunaClicada(clTotal);
    // The search applies to the column last clicked, here the total.
    f->DefinirPesquisa(QStringLiteral("ABC"));
    EXPECT_EQ(numeros(*f), (std::vector<int>{4}));
    // 50 is a valid number, but the totals stop at 40, so the list empties instead of being kept.
    // The count text must use the plural for zero.
    f->DefinirPesquisa(QStringLiteral("50"));
    EXPECT_TRUE(numeros(*f).empty());
    EXPECT_EQ(f->TextoContagem(), QStringLiteral("0 notas gravadas sem transmitir no período"));
}

// First F5 with the right to edit, which sends the selected receipt, then the same screen without
// it, where neither the buttons nor the keys may do anything.
TEST_F(FrmNFCeTest, F5ComDireitoESemDireito)
{
    auto f = abrir();
    f->CartaoSituacaoClicado(IndiceDaSituacao(QLatin1Char('G')));
    ASSERT_EQ(f->Lista().Linhas.size(), 1u);
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});   // "Não": only the selected row
    QTest::keyClick(f.get(), Qt::Key_F5);
    EXPECT_EQ(enviados, (std::vector<int>{4}));

    m->sql(QStringLiteral("UPDATE PEMISSOES SET EDITAR = 'N'"));
    enviados.clear();
    // A new form is opened after the permission changes, and its PodeEditar must reflect the new
    // value.
    auto semDireito = abrir();
    EXPECT_FALSE(semDireito->PodeEditar);
    for (const char *nome : {"btTransmitir", "btCancelar", "btInutilizar", "btRecuperar"}) {
        // Buttons are found by object name, so renaming one breaks this test. The null check must
        // stop the test, since the next line uses the pointer.
        auto *b = semDireito->findChild<TBotaoBS *>(QString::fromLatin1(nome));
        ASSERT_NE(b, nullptr) << nome;
        EXPECT_FALSE(b->isVisible()) << nome;
    }
    EXPECT_TRUE(semDireito->findChild<TBotaoBS *>(QStringLiteral("btImprimir"))->isVisible());
    semDireito->CartaoSituacaoClicado(IndiceDaSituacao(QLatin1Char('G')));
    // Opening the form may have recorded a dialog of its own; clearing here makes the later empty
    // check speak only of the keys.
    TDialogo::LimparPedidos();
    // Hiding a button does not disable its shortcut, so each key is tried as well.
    for (auto tecla : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5})
        QTest::keyClick(semDireito.get(), tecla);
    EXPECT_TRUE(enviados.empty());
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = 4")), QStringLiteral("G"));
}

// The import window shows the files waiting for the tax authority, and "Processar" with no file
// listed asks it again: a confirmed file goes into the receipts.
TEST_F(FrmNFCeTest, ImportacaoMostraAguardandoEProcessarConfirma)
{
    // The import needs a file that is already authorised: the signed note goes through the fake
    // first, and the processed XML is what gets written to disk.
    const dfe::NFeGerada g = assinada(780);
    const QString entrada = pasta + QStringLiteral("/importar");
    QDir().mkpath(entrada);
    QFile arquivo(entrada + QStringLiteral("/a.xml"));
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.write(autorizar(g).processado);
    arquivo.close();
    // Points the protocol query at a local port where no answer is expected, so the importer
    // cannot confirm the file and must leave it waiting.
    dfe::defineEnderecoServico(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao, dfe::Servico::ConsultaProtocolo,
                               QStringLiteral("https://127.0.0.1:1/NFeConsultaProtocolo4"));
    {
        TImportadorXMLNFCe imp(m->d(), *dm);
        ASSERT_EQ(imp.Processar(entrada, {QStringLiteral("a.xml")}).Aguardando.size(), 1);
    }
    // Puts the fake's own addresses back in place of the dead one, so that the next query gets an
    // answer.
    fake->atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);

    TfrmImportaXML f(m->d(), *dm);
    // The window fills the waiting list when it is built, from what the earlier importer left
    // behind.
    ASSERT_EQ(f.ListBoxAguardando->count(), 1);
    EXPECT_TRUE(f.ListBoxAguardando->item(0)->text().startsWith(QStringLiteral("a.xml|") + g.chave + QStringLiteral("|última tentativa ")));
    // A waiting file must not have become a receipt yet; the row appears only after the
    // confirmation below.
    EXPECT_EQ(coluna(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE NUMERO = 780")), QStringLiteral("0"));
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    f.Processar();
    EXPECT_EQ(f.ListBoxAguardando->count(), 0);
    EXPECT_EQ(f.ListBoxErro->count(), 0);
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE NUMERO = 780")), QStringLiteral("T"));
    const QList<TPedidoDialogo> pedidos = TDialogo::Pedidos();
    ASSERT_FALSE(pedidos.isEmpty());
    EXPECT_EQ(pedidos.last().Texto, QStringLiteral("NFC-e Importado com sucesso!"));
}

} // namespace

// "Visualizar" shows the receipt in the program's own preview; nothing is left for an outside
// viewer that may not be there.
TEST_F(FrmNFCeTest, VisualizarMostraANotaNaPreviaDoPrograma)
{
    // Receipt 4 gets the XML and key of a signed note, because the preview is drawn from the
    // stored XML.
    const dfe::NFeGerada g = assinada(77);
    m->sql(QStringLiteral("UPDATE NFCE_MASTER SET XML = :X, CHAVE = :K WHERE CODIGO = 4"),
           {{QStringLiteral("X"), QString::fromUtf8(g.xml)}, {QStringLiteral("K"), g.chave}});
    QString mostrada;
    // The hook is static and captures a local variable by reference. It has to be cleared before
    // the test returns, or a later preview would write to a dead variable.
    TfrmNFCe::OnVisualizarDanfe = [&](const dfe::DadosDanfe &d, QWidget *) { mostrada = d.chave; };
    auto f = abrir();
    f->CartaoSituacaoClicado(IndiceDaSituacao(QLatin1Char('G')));
    ASSERT_EQ(f->Lista().Linhas.size(), 1u);
    f->SelecionarLinha(0);
    TDialogo::LimparPedidos();
    f->Visualizar();
    TfrmNFCe::OnVisualizarDanfe = nullptr;
    EXPECT_EQ(mostrada, g.chave);
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    // No PDF for this key may be left in the temporary folder.
    EXPECT_FALSE(QDir(QDir::tempPath() + QStringLiteral("/nfce_visualizar")).exists(dfe::nomeArquivoPdf(g.chave)));
}

// A long message of the tax authority does not widen the screen: the screen needs no more room
// than with a short one, its message cut to the room and whole in its hint.
TEST_F(FrmNFCeTest, MensagemLongaNaoAlargaATela)
{
    // Takes the minimum width of the same receipt without a message. The inner block destroys that
    // form before the second one is opened.
    int semMensagem = 0;
    {
        auto curta = abrir();
        curta->CartaoSituacaoClicado(IndiceDaSituacao(QLatin1Char('G')));
        curta->SelecionarLinha(0);
        // Lets the pending layout work finish, as the size hint could otherwise still be the one
        // from before the selection.
        QApplication::processEvents();
        semMensagem = curta->minimumSizeHint().width();
    }
    // 10 characters plus 30 times 27 make 820, so the cut to 1000 below keeps the text whole. The
    // hint is compared trimmed because the repeated phrase ends in a space.
    const QString longa = QStringLiteral("Rejeicao: ") + QStringLiteral("texto muito longo da Sefaz ").repeated(30);
    m->sql(QStringLiteral("UPDATE NFCE_MASTER SET ULTIMO_XMOTIVO = :M, ULTIMO_CSTAT = 999 WHERE CODIGO = 4"),
           {{QStringLiteral("M"), longa.left(1000)}});
    auto f = abrir();
    f->CartaoSituacaoClicado(IndiceDaSituacao(QLatin1Char('G')));
    f->SelecionarLinha(0);
    f->resize(1280, 700);
    QApplication::processEvents();
    EXPECT_LE(f->minimumSizeHint().width(), semMensagem);
    EXPECT_LE(f->width(), 1280);
    auto *msg = f->findChild<QLabel *>(QStringLiteral("lbMensagem"));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->toolTip(), longa.left(1000).trimmed());
    // Maps the label's right edge to the form's coordinates, which catches a label running past
    // the window even when the window itself has not grown.
    EXPECT_LE(msg->mapTo(f.get(), QPoint(msg->width(), 0)).x(), f->width());
}

// The screen fits a 1024 x 768 screen: laid out at the room of its tab there, every button of
// the footer and every situation card stands inside it.
TEST_F(FrmNFCeTest, CabeEm1024x768)
{
    auto f = abrir();
    f->CartaoSituacaoClicado(IndiceDaSituacao(QLatin1Char('G')));
    f->SelecionarLinha(0);
    QApplication::processEvents();
    // Names each widget that asks for too much width; the form's total checked next would not say
    // which one is to blame.
    for (QWidget *w : f->findChildren<QWidget *>())
        if (w->isVisible() && w->minimumSizeHint().width() > 1000)
            ADD_FAILURE() << w->metaObject()->className() << " " << w->objectName().toStdString() << " " << w->minimumSizeHint().width();
    EXPECT_LE(f->minimumSizeHint().width(), 1000);
    EXPECT_LE(f->minimumSizeHint().height(), 620);
    f->resize(1000, 620);
    QApplication::processEvents();
    for (QWidget *w : f->findChildren<QWidget *>()) {
        // Hidden widgets have no meaningful place, so only visible buttons and situation cards are
        // measured.
        if (!w->isVisible() || !(qobject_cast<TBotaoBS *>(w) || w->objectName().startsWith(QLatin1String("cartaoSit"))))
            continue;
        // A widget's position is relative to its parent, so it is mapped to the form before the
        // comparison.
        const QRect r(w->mapTo(f.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(f->rect().contains(r)) << w->objectName().toStdString() << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
}
