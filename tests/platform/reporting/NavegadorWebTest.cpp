// The embedded browser: local pages, the page-to-program bridge, scripts, PDF output,
// printing on a printer that is not installed, and the availability check.
#include "platform/reporting/NavegadorWeb.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using reporting::TNavegadorWeb;

namespace {

// Writes a page into the test folder and returns its path. The QFile closes when the function
// returns, so the content is on disk before the browser loads it. EXPECT is used because ASSERT
// does not compile in a function that returns a value.
QString escrever(const QTemporaryDir &dir, const QString &nome, const QByteArray &html)
{
    const QString caminho = dir.path() + QLatin1Char('/') + nome;
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(html);
    return caminho;
}

} // namespace

TEST(NavegadorWeb, FileAddressesEncodeWhatTheUrlNeeds)
{
    // The path holds a blank, a # and a %. Left as they are, the # would start the fragment of the
    // URL and the % an escape sequence.
    const QString caminho = QStringLiteral("/tmp/a #1 % b/Vendas por dia.html");
    const QString url = TNavegadorWeb::EnderecoDoArquivo(caminho);
    EXPECT_EQ(url, QStringLiteral("file:///tmp/a%20%231%20%25%20b/Vendas%20por%20dia.html"));
    // Decoding must give back the same path, so a % is escaped once and not twice.
    EXPECT_EQ(QUrl(url).toLocalFile(), caminho);
}

TEST(NavegadorWeb, AvailableHereAndNotWithoutItsHelperProcess)
{
    // An empty reason means the browser can be used.
    EXPECT_EQ(TNavegadorWeb::MotivoIndisponivel(), QString());
    // The variable is looked at on each call: the first one found the browser available, and this
    // one must name the path it could not find.
    qputenv("QTWEBENGINEPROCESS_PATH", "/nao/existe/QtWebEngineProcess");
    const QString motivo = TNavegadorWeb::MotivoIndisponivel();
    // Cleared before the check, so that the browser tests that follow in the same process find
    // their helper again.
    qunsetenv("QTWEBENGINEPROCESS_PATH");
    EXPECT_TRUE(motivo.contains(QStringLiteral("/nao/existe/QtWebEngineProcess"))) << motivo.toStdString();
}

TEST(NavegadorWeb, PageMessagesScriptsAndPdf)
{
    QTemporaryDir dir;
    // The file name has blanks, to send an encoded address through a real load. The page posts its
    // message after the load event, and only if the bridge object window.varejo exists.
    const QString html = escrever(dir, QStringLiteral("pagina com espaco.html"),
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><h1>Relat&oacute;rio</h1>"
        "<div style=\"height:500px\">corpo</div>"
        "<script>window.addEventListener('load', function(){ if (window.varejo) { window.varejo.postMessage('termica80'); } "
        "});</script></body></html>");
    TNavegadorWeb nav;
    nav.resize(800, 600);
    nav.show();
    // Both spies are connected before Navegar, so no signal can come before there is something to
    // record it.
    QSignalSpy navegou(&nav, &TNavegadorWeb::Navegou);
    QSignalSpy mensagens(&nav, &TNavegadorWeb::MensagemDaPagina);
    nav.Navegar(TNavegadorWeb::EnderecoDoArquivo(html));
    ASSERT_TRUE(navegou.wait(30000));
    EXPECT_TRUE(navegou.at(0).at(0).toBool());
    // The message may come before or after Navegou, so the count is checked before each wait.
    // Twenty waits of 250 ms allow about 5 seconds.
    for (int i = 0; i < 20 && mensagens.size() < 1; ++i)
        mensagens.wait(250);
    ASSERT_GE(mensagens.size(), 1);
    EXPECT_EQ(mensagens.at(0).at(0).toString(), QStringLiteral("termica80"));

    QVariant altura;
    bool veio = false;
    // The result comes later through the callback, which writes to these locals by reference. The
    // loop below keeps the event loop running, for at most 100 x 50 ms, until veio is set.
    nav.ExecutarScript(QStringLiteral("document.body.scrollHeight"), [&](const QVariant &r) { altura = r; veio = true; });
    for (int i = 0; i < 100 && !veio; ++i)
        QTest::qWait(50);
    ASSERT_TRUE(veio);
    // The div alone is 500 pixels high and the heading adds to it, so the exact height, which
    // depends on fonts, is not tested.
    EXPECT_GE(altura.toInt(), 500);

    const QString pdf = dir.path() + QStringLiteral("/saida.pdf");
    QSignalSpy pdfPronto(&nav, &TNavegadorWeb::PdfConcluido);
    // True means only that the export was started. The outcome comes with PdfConcluido, whose
    // second argument tells whether it succeeded.
    ASSERT_TRUE(nav.ImprimirPdf(pdf));
    ASSERT_TRUE(pdfPronto.wait(30000));
    EXPECT_TRUE(pdfPronto.at(0).at(1).toBool());
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
}

TEST(NavegadorWeb, PrinterNotInstalledIsReportedAsUnavailable)
{
    TNavegadorWeb nav;
    QSignalSpy fim(&nav, &TNavegadorWeb::ImpressaoConcluida);
    ASSERT_TRUE(nav.ImprimirNaImpressora(QStringLiteral("IMPRESSORA QUE NAO EXISTE"), 3.1496, 5.0));
    // There is no wait here: the signal has to be emitted before ImprimirNaImpressora returns. The
    // call itself returns true, and the status 1 in the signal carries the failure.
    ASSERT_EQ(fim.size(), 1);
    EXPECT_EQ(fim.at(0).at(0).toInt(), 1);
    EXPECT_FALSE(nav.ImprimirNaImpressora(QStringLiteral("X"), 0, 5.0)) << "a page without width is refused";
    EXPECT_EQ(TNavegadorWeb::LarguraFormularioDriver(QStringLiteral("IMPRESSORA QUE NAO EXISTE")), 0.0);
}

TEST(NavegadorWeb, DefaultBrowserFallbackGoesThroughTheOpener)
{
    QUrl aberto;
    // The replaceable opener records the address and reports success, so no real browser starts
    // during the test.
    TNavegadorWeb::AbridorExterno = [&](const QUrl &u) { aberto = u; return true; };
    EXPECT_TRUE(TNavegadorWeb::AbrirNoNavegadorPadrao(QStringLiteral("/tmp/r x.html")));
    // The function holds a reference to the local aberto, so it is removed before that variable
    // goes away.
    TNavegadorWeb::AbridorExterno = nullptr;
    EXPECT_EQ(aberto.toLocalFile(), QStringLiteral("/tmp/r x.html"));
}
