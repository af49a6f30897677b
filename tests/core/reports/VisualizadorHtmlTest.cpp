// The HTML viewer: a report built from a query opens in the embedded browser and prints to
// a PDF whose page shows it; the page's requests; the default-browser fallback.
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "core/reports/ui/VisualizadorHtml.h"
#include "base/dialogo/Relatorios.h"
#include "base/log/Log.h"
#include "platform/reporting/NavegadorWeb.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Fixture for the viewer tests. The viewer, the dialogs and the external opener are steered
// through static hooks, so each test changes state of the whole process; SetUp and TearDown
// bracket it so that no test inherits another's hooks, queued answers or time limit.
class Visualizador : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log folder follows the new program folder, so lerLog reads what this test wrote. The
        // dialog answers and the recorded requests are emptied too, because tests count on the
        // first request in the list being their own.
        pasta = teste::PastaPrograma(QStringLiteral("visualizador"));
        TLog::DefinirPastaPrograma(pasta);
        TDialogo::ResponderEmOrdem({});
        TDialogo::LimparPedidos();
        InstalarVisualizadorDeRelatorios();
    }
    void TearDown() override
    {
        // The hooks hold lambdas that capture a test's locals by reference. Left in place, they
        // would be called by the next test after those locals are gone.
        TfrmVisualizadorHtml::AoMostrar = nullptr;
        TfrmVisualizadorHtml::AoPedirDialogo = nullptr;
        // Put back here as well as in the test that lowers it to 0, so the limit returns to 30 s
        // even when that test stops early at a failed ASSERT.
        TfrmVisualizadorHtml::TempoLimitePdfMs = 30000;
        reporting::TNavegadorWeb::AbridorExterno = nullptr;
        TDialogo::RemoverRespondedor();
        TRelatorios::Instalar(nullptr);
        // An environment variable outlives the test; without this, later tests would still look
        // for the browser engine at the nonexistent path.
        qunsetenv("QTWEBENGINEPROCESS_PATH");
    }
    QString lerLog(const QString &ctx)
    {
        // A log that cannot be opened reads as an empty string, so a missing log shows up as a
        // failed contains() check.
        QFile f(TLog::Caminho(ctx));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Polls a condition while the event loop keeps running, which page loading and script messages
    // need in order to progress. The default 20000 ms gives up to 1000 rounds of 20 ms; a
    // condition already true returns without waiting.
    static bool esperar(const std::function<bool()> &cond, int ms = 20000)
    {
        for (int i = 0; i < ms / 20 && !cond(); ++i)
            QTest::qWait(20);
        // Asked once more after the last wait, so a condition met during that wait still counts.
        return cond();
    }
    QString pasta;
};

// Dark pixels in the upper part of a page image (text drawn there).
int pixelsEscuros(const QImage &img)
{
    int n = 0;
    // Only the top third is scanned: at 60 dpi an A4 page is about 496 x 702 pixels, so rows 0 to
    // 233. The limit of 100 leaves out light shading and the pale edges of smoothed letters.
    for (int y = 0; y < img.height() / 3; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 100)
                ++n;
    return n;
}

} // namespace

// Takes one report through both outputs, the window and the PDF. The title and the company name
// carry & and <>, which have a meaning in HTML, so the window title is compared with the plain
// text.
TEST_F(Visualizador, ReportFromAQueryOpensInTheViewerAndPrintsToPdf)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("relat_viewer"));
    TDados dados;
    dados.Conexao.open(banco.params());
    dados.vUsuario = QStringLiteral("MARIA");
    // MATCHING (CODIGO) updates company 1 if the migrated database already has it and inserts it
    // otherwise, so the report finds exactly one row either way.
    dados.Conexao.execute(QStringLiteral("UPDATE OR INSERT INTO EMPRESA (CODIGO, TIPO, RAZAO, FANTASIA, CNPJ, IE, CEP, ENDERECO, BAIRRO, CIDADE, UF, "
                                         "FONE, FUNDACAO) VALUES (1, 'MATRIZ', 'Loja <Modelo> Ltda', 'Loja', '12.345.678/0001-90', "
                                         "'ISENTO', '01001000', 'Rua A', 'Centro', 'Sao Paulo', 'SP', '1133334444', "
                                         "DATE '2020-01-01') MATCHING (CODIGO)"));
    dados.Conexao.commit();
    dados.qryEmpresa.DefinirSQL(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = 1"));
    dados.qryEmpresa.Abrir();

    TRelatorioHtml r(QStringLiteral("Empresas & filiais"), QStringLiteral("Cadastro"));
    r.AddInfo(QStringLiteral("Somente a empresa 1"));
    r.AddColuna(QStringLiteral("Código"), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    r.AddColuna(QStringLiteral("Razão social"), QStringLiteral("RAZAO"));
    r.AddColuna(QStringLiteral("CNPJ"), QStringLiteral("CNPJ"));
    r.ExecutarSQL(QStringLiteral("SELECT CODIGO, RAZAO, CNPJ FROM EMPRESA WHERE CODIGO = :C ORDER BY CODIGO"), {1});
    ASSERT_EQ(r.QtdLinhas(), 1);

    QString titulo;
    bool carregou = false;
    // The hook has to run before Abrir returns, since titulo and carregou are read right after it.
    // It closes the window itself because no user is there to do it.
    TfrmVisualizadorHtml::AoMostrar = [&](TfrmVisualizadorHtml *v) {
        titulo = v->windowTitle();
        carregou = esperar([v] { return v->Carregado(); });
        v->close();
    };
    r.Abrir();
    TfrmVisualizadorHtml::AoMostrar = nullptr;
    EXPECT_EQ(titulo, QStringLiteral("Empresas & filiais"));
    EXPECT_TRUE(carregou);
    EXPECT_TRUE(lerLog(QStringLiteral("WebView")).contains(QStringLiteral("exibido no navegador embutido")));

    // Abrir does not return the file name, so it is looked up in the reports folder. Exactly one
    // HTML file is required; a leftover from another run would make html[0] ambiguous.
    const QStringList html = QDir(TRelatorioHtml::PastaRelatorios()).entryList({QStringLiteral("*.html")});
    ASSERT_EQ(html.size(), 1);
    const QString arquivo = TRelatorioHtml::PastaRelatorios() + html[0];
    QString pdf, motivo;
    // An ASSERT, because the steps below work on the path left in pdf; motivo carries the reason
    // into the failure message.
    ASSERT_TRUE(TfrmVisualizadorHtml::GerarPdf(arquivo, r.Titulo(), pdf, motivo)) << motivo.toStdString();
    EXPECT_EQ(QFileInfo(pdf).completeBaseName(), QFileInfo(arquivo).completeBaseName());
    EXPECT_TRUE(lerLog(QStringLiteral("WebView")).contains(QStringLiteral("PDF gerado sem tela")));

    // The page as an image: the report is drawn on it.
    const QString base = QFileInfo(pdf).absolutePath() + QStringLiteral("/pagina");
    // pdftoppm adds the page number to the given prefix, hence the pagina*.png pattern below. At
    // 60 dpi the image stays small but still shows text as dark pixels.
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf, base});
    // waitForFinished also returns false when the program cannot be started, so a machine without
    // pdftoppm skips the image checks; the checks above have already run by then.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        GTEST_SKIP() << "pdftoppm not available";
    const QStringList pngs = QDir(QFileInfo(pdf).absolutePath()).entryList({QStringLiteral("pagina*.png")});
    ASSERT_EQ(pngs.size(), 1) << "one A4 page";
    const QImage img(QFileInfo(pdf).absolutePath() + QLatin1Char('/') + pngs[0]);
    ASSERT_FALSE(img.isNull());
    // 297 / 210 is about 1.414. The tolerance of 0.02 absorbs the rounding to whole pixels: 702 /
    // 496 gives 1.415.
    EXPECT_NEAR(double(img.height()) / img.width(), 297.0 / 210.0, 0.02) << "A4 portrait";
    EXPECT_GT(pixelsEscuros(img), 200) << "the header and the table are on the page";
}

// Feeds the viewer the messages its page would send, first without a print callback and then with
// one, and compares which scripts ran in the page.
TEST_F(Visualizador, PageRequestsThermalAndWhatsApp)
{
    TRelatorioHtml r(QStringLiteral("Pedidos"), QString());
    r.AddColuna(QStringLiteral("Item"), QStringLiteral("ITEM"));
    TTabelaMemoria t({QStringLiteral("ITEM")});
    t.Adicionar({QStringLiteral("Um")});
    r.CarregarDataset(t);
    const QString arquivo = r.GerarArquivo();
    // The PDF is expected beside the HTML under the same base name, so its path is known before
    // the viewer makes it.
    const QString pdfZap = QFileInfo(arquivo).absolutePath() + QLatin1Char('/') + QFileInfo(arquivo).completeBaseName() +
                           QStringLiteral(".pdf");

    // No terminal printer: the page's print dialog in the 80 mm layout; a request of the
    // caller's own runs instead when given.
    QStringList scripts;
    bool pediuDialogo = false;
    TfrmVisualizadorHtml::AoPedirDialogo = [&](TfrmVisualizadorHtml *) { pediuDialogo = true; };
    TfrmVisualizadorHtml::AoMostrar = [&](TfrmVisualizadorHtml *v) {
        esperar([v] { return v->Carregado(); });
        // An unknown message goes first on purpose: scripts.value(0) being the thermal script
        // further down shows that this one ran nothing.
        v->ReceberMensagem(QStringLiteral("qualquer outra coisa"));
        v->ReceberMensagem(QStringLiteral("termica80"));
        // The script runs in the page and its print request comes back later through the event
        // loop, so the flag is waited for, up to 5 s.
        esperar([&] { return pediuDialogo; }, 5000);
        v->ReceberMensagem(QStringLiteral("whatsapp"));
        // Waits for both the PDF and the dialog, as one can appear before the other; closing at
        // the first sign could cut off the second.
        esperar([&] { return QFile::exists(pdfZap) && !TDialogo::Pedidos().isEmpty(); });
        scripts = v->ScriptsExecutados();
        v->close();
    };
    TfrmVisualizadorHtml::Exibir(arquivo, QStringLiteral("Pedidos"), nullptr, QStringLiteral("11999999999"), QStringLiteral("Ana"));
    // value(0) gives an empty string for an empty list, so a script that never ran fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(scripts.value(0), QStringLiteral("dialogo('80')"));
    EXPECT_TRUE(pediuDialogo) << "window.print() reached the program";
    EXPECT_TRUE(QFile::exists(pdfZap));
    const QList<TPedidoDialogo> pedidos = TDialogo::Pedidos();
    ASSERT_FALSE(pedidos.isEmpty());
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Enviar por WhatsApp"));

    int chamadas = 0;
    // With a callback no page script is involved, so the hook does not wait for loading. The
    // message is sent twice to show that each one calls the callback, not just the first.
    TfrmVisualizadorHtml::AoMostrar = [&](TfrmVisualizadorHtml *v) {
        v->ReceberMensagem(QStringLiteral("termica80"));
        v->ReceberMensagem(QStringLiteral("termica80"));
        scripts = v->ScriptsExecutados();
        v->close();
    };
    TfrmVisualizadorHtml::Exibir(arquivo, QString(), [&] { ++chamadas; }, QString(), QString());
    EXPECT_EQ(chamadas, 2);
    EXPECT_TRUE(scripts.isEmpty());
}

TEST_F(Visualizador, ThermalPageHeight)
{
    // Zero, text and negative heights share one fallback: 1200 px at 96 px per inch is 12.5
    // inches, plus 0.6 makes 13.1.
    EXPECT_DOUBLE_EQ(TfrmVisualizadorHtml::AlturaDaPagina(QVariant(0)), 1200.0 / 96 + 0.6);
    EXPECT_DOUBLE_EQ(TfrmVisualizadorHtml::AlturaDaPagina(QVariant(QStringLiteral("abc"))), 1200.0 / 96 + 0.6);
    EXPECT_DOUBLE_EQ(TfrmVisualizadorHtml::AlturaDaPagina(QVariant(-5)), 1200.0 / 96 + 0.6);
    // 50 / 96 + 0.6 is about 1.12 inches, below the minimum, so 3.0 is returned.
    EXPECT_DOUBLE_EQ(TfrmVisualizadorHtml::AlturaDaPagina(QVariant(50)), 3.0) << "a very short page still gets 3 inches";
    // The plain case: 960 / 96 is 10 inches, plus 0.6.
    EXPECT_DOUBLE_EQ(TfrmVisualizadorHtml::AlturaDaPagina(QVariant(960)), 10.6);
}

TEST_F(Visualizador, TerminalPrinterMustBeInstalled)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("relat_termica"));
    TDados dados;
    dados.Conexao.open(banco.params());
    // The terminal name is stored in lower case behind two blanks, a variant of what Getcomputer
    // returns. The port names a printer that is not installed, so the expected result is an empty
    // name.
    dados.Conexao.execute(QStringLiteral("INSERT INTO VENDAS_TERMINAIS (NOME, PORTA) VALUES (:N, 'RAW: Impressora Que Nao Existe')"),
                          {{QStringLiteral("N"), QStringLiteral("  ") + TDados::Getcomputer().toLower()}});
    dados.Conexao.commit();
    EXPECT_EQ(TfrmVisualizadorHtml::ImpressoraTermicaTerminal(), QString());
}

TEST_F(Visualizador, UnavailableBrowserFallsBackAndPdfFailures)
{
    TRelatorioHtml r(QStringLiteral("Fallback"), QString());
    // A report without columns or rows still yields a file, which is enough for the failure paths
    // here.
    const QString arquivo = r.GerarArquivo();

    QString pdf, motivo;
    EXPECT_FALSE(TfrmVisualizadorHtml::GerarPdf(pasta + QStringLiteral("/nao existe.html"), QStringLiteral("X"), pdf, motivo));
    EXPECT_EQ(motivo, QStringLiteral("o HTML nao existe: ") + pasta + QStringLiteral("/nao existe.html"));

    // With a limit of 0 the PDF cannot arrive in time. Only the start of the reason is compared,
    // and pdf must stay empty so that a caller cannot pick up a path to nothing.
    TfrmVisualizadorHtml::TempoLimitePdfMs = 0;
    EXPECT_FALSE(TfrmVisualizadorHtml::GerarPdf(arquivo, QStringLiteral("X"), pdf, motivo));
    EXPECT_TRUE(motivo.startsWith(QStringLiteral("o navegador embutido nao devolveu o PDF em"))) << motivo.toStdString();
    EXPECT_TRUE(pdf.isEmpty());
    // Back to the normal limit, so the last GerarPdf below fails because of the missing engine and
    // not because of the time.
    TfrmVisualizadorHtml::TempoLimitePdfMs = 30000;

    qputenv("QTWEBENGINEPROCESS_PATH", "/nao/existe/QtWebEngineProcess");
    QUrl aberto;
    // Stands in for the default browser: it keeps the address and reports success, so no real
    // browser opens during the test.
    reporting::TNavegadorWeb::AbridorExterno = [&](const QUrl &u) { aberto = u; return true; };
    bool mostrou = false;
    TfrmVisualizadorHtml::AoMostrar = [&](TfrmVisualizadorHtml *v) { mostrou = true; v->close(); };
    TfrmVisualizadorHtml::Exibir(arquivo, QStringLiteral("Fallback"), nullptr, QString(), QString());
    // The fallback must not build the viewer window, so the show hook stays uncalled and only the
    // opener receives the file.
    EXPECT_FALSE(mostrou);
    EXPECT_EQ(aberto.toLocalFile(), arquivo);
    EXPECT_TRUE(lerLog(QStringLiteral("WebView")).contains(QStringLiteral("nao disponivel")));
    EXPECT_FALSE(TfrmVisualizadorHtml::GerarPdf(arquivo, QStringLiteral("X"), pdf, motivo));
    EXPECT_TRUE(motivo.contains(QStringLiteral("/nao/existe/QtWebEngineProcess")));
}

TEST_F(Visualizador, ClosesWithEscOrItsOwnButtonWithoutATitleBar)
{
    TRelatorioHtml r(QStringLiteral("Pedidos"), QString());
    r.AddColuna(QStringLiteral("Item"), QStringLiteral("ITEM"));
    TTabelaMemoria t({QStringLiteral("ITEM")});
    t.Adicionar({QStringLiteral("Um")});
    r.CarregarDataset(t);
    const QString arquivo = r.GerarArquivo();

    // Esc with the focus inside the page, then the "Fechar" button: each closes the window.
    for (int modo = 0; modo < 2; ++modo) {
        // Starts as true, so the check after Exibir also fails if the hook never ran.
        bool aberta = true;
        TfrmVisualizadorHtml::AoMostrar = [&](TfrmVisualizadorHtml *v) {
            esperar([v] { return v->Carregado(); });
            if (modo == 0) {
                // focusWidget() is null when nothing inside the window has the focus; the key then
                // goes to the window itself.
                QWidget *alvo = v->focusWidget() ? v->focusWidget() : v;
                QTest::keyClick(alvo, Qt::Key_Escape);
            } else {
                auto *b = v->findChild<QPushButton *>(QStringLiteral("btnFecharVisualizador"));
                // EXPECT and not ASSERT: an ASSERT would leave the lambda at once, skipping the
                // close() below and leaving the window open.
                EXPECT_NE(b, nullptr) << "the viewer has its own close button";
                if (b)
                    b->click();
            }
            // The state is read before the fallback close(), which only serves to let Exibir
            // return when Esc or the button did not work.
            aberta = v->isVisible();
            if (aberta)
                v->close();
        };
        TfrmVisualizadorHtml::Exibir(arquivo, QStringLiteral("Pedidos"), nullptr, QString(), QString());
        EXPECT_FALSE(aberta) << (modo == 0 ? "Esc" : "Fechar");
    }
    TfrmVisualizadorHtml::AoMostrar = nullptr;
}
