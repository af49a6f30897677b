// What the panels share: the data literal, the presets, the page's messages, the first load
// on its timer, the failure panel and the browser unavailable, and closing (hidden or freed).
#include "reports/dashboards/PainelDados.h"
#include "reports/dashboards/ui/FrmDashboard.h"
#include "reports/dashboards/ui/PainelWeb.h"
#include "tests/reports/dashboards/Apoio.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "ui/shell/TDI.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>

using namespace paineis;

namespace {

// Goes from the shared helpers to the whole panel: text, number and date encoding, message
// parsing, period presets and the written page, then a panel with fixed figures. A panel takes its
// first period and writes its page in FormShow, and a timer starts the first load after the
// navigation. A message from the page can change the period and load at once, taking the first
// load's place. The tests tell these paths apart by counting how often the figures were built and
// by reading the scripts that were run.
TEST(DadosDoPainel, EncoderTable)
{
    EXPECT_EQ(TextoJson(QStringLiteral("a\"b\\c/d")), QStringLiteral("\"a\\\"b\\\\c\\/d\""));
    EXPECT_EQ(TextoJson(QStringLiteral("\b\t\n\f\r")), QStringLiteral("\"\\b\\t\\n\\f\\r\""));
    EXPECT_EQ(TextoJson(QStringLiteral("café")), QStringLiteral("\"caf\\u00E9\""));
    EXPECT_EQ(TextoJson(QString(QChar(0x01)) + QChar(0x7F) + QChar(0x20AC)), QStringLiteral("\"\\u0001\\u007F\\u20AC\""));
    // The escaped slash keeps a text in the data from closing the script element that holds it.
    EXPECT_EQ(TextoJson(QStringLiteral("</script>")), QStringLiteral("\"<\\/script>\""));
    struct {
        const char *valor;
        int casas;
        const char *esperado;
    } numeros[] = {{"12.50", 4, "12.5"}, {"1.23456", 4, "1.2346"}, {"1.23456", 2, "1.23"}, {"100.00", 2, "100"},
                   {"-0.001", 2, "0"}, {"-3.10", 2, "-3.1"}, {"1234567.891", 2, "1234567.89"}, {"0", 4, "0"}};
    for (const auto &n : numeros)
        EXPECT_EQ(NumeroJson(db::Decimal::fromString(QString::fromLatin1(n.valor)), n.casas), QString::fromLatin1(n.esperado)) << n.valor;
    EXPECT_EQ(NumeroJson(qint64(42)), QStringLiteral("42"));
    EXPECT_EQ(DataJson(QDate(2026, 3, 1)), QStringLiteral("\"2026-03-01\""));
    QJsonObject o{{"acao", "periodo"}, {"n", 3}, {"nulo", QJsonValue()}};
    // A number is read as its text, while a null and a missing field both give an empty string, so
    // callers need no separate case.
    EXPECT_EQ(LerCampo(o, QStringLiteral("acao")), QStringLiteral("periodo"));
    EXPECT_EQ(LerCampo(o, QStringLiteral("n")), QStringLiteral("3"));
    EXPECT_EQ(LerCampo(o, QStringLiteral("nulo")), QString());
    EXPECT_EQ(LerCampo(o, QStringLiteral("falta")), QString());
    // Valid JSON is not enough: an array or a bare string is refused, since the actions are read
    // from an object's fields.
    EXPECT_FALSE(LerMensagem(QStringLiteral("[object Object]")));
    EXPECT_FALSE(LerMensagem(QStringLiteral("[1,2]")));
    EXPECT_FALSE(LerMensagem(QStringLiteral("\"sair\"")));
    EXPECT_TRUE(LerMensagem(QStringLiteral("{\"acao\":\"sair\"}")));
    // Month and day need two digits and must exist in the calendar; text after the first ten
    // characters, such as "T10", is ignored.
    EXPECT_EQ(LerDataEstrita(QStringLiteral("2026-02-30")), QDate());
    EXPECT_EQ(LerDataEstrita(QStringLiteral("2026-3-1")), QDate());
    EXPECT_EQ(LerDataEstrita(QStringLiteral("2026-03-01T10")), QDate(2026, 3, 1));
    EXPECT_EQ(LerDataIso(QStringLiteral("2026-03-31")), QDate(2026, 3, 31));
}

TEST(DadosDoPainel, PresetsTable)
{
    const QStringList ticket = ConfigTicket().Presets;
    const QDate hoje(2026, 12, 16);
    struct {
        const char *preset;
        QDate ini, fim;
        const char *fica;
        // a and b are the expected period, aa and ab its comparison, which has as many days and
        // ends the day before. For "mes" on 16 December that is 1 to 16, 16 days, against 15 to 30
        // November. A preset not on the list, or "livre" with a date missing, falls back to "mes".
        QDate a, b, aa, ab;
    } casos[] = {
        {"mes", {}, {}, "mes", {2026, 12, 1}, {2026, 12, 16}, {2026, 11, 15}, {2026, 11, 30}},
        {"mesant", {}, {}, "mesant", {2026, 11, 1}, {2026, 11, 30}, {2026, 10, 2}, {2026, 10, 31}},
        {"7d", {}, {}, "7d", {2026, 12, 10}, {2026, 12, 16}, {2026, 12, 3}, {2026, 12, 9}},
        {"hoje", {}, {}, "hoje", hoje, hoje, {2026, 12, 15}, {2026, 12, 15}},
        {"ontem", {}, {}, "ontem", {2026, 12, 15}, {2026, 12, 15}, {2026, 12, 14}, {2026, 12, 14}},
        {"30d", {}, {}, "30d", {2026, 11, 17}, {2026, 12, 16}, {2026, 10, 18}, {2026, 11, 16}},
        {"trim", {}, {}, "mes", {2026, 12, 1}, {2026, 12, 16}, {2026, 11, 15}, {2026, 11, 30}}, // not offered here
        {"xyz", {}, {}, "mes", {2026, 12, 1}, {2026, 12, 16}, {2026, 11, 15}, {2026, 11, 30}},
        {"livre", {2026, 3, 31}, {2026, 3, 1}, "livre", {2026, 3, 1}, {2026, 3, 31}, {2026, 1, 29}, {2026, 2, 28}},
        {"livre", {2026, 3, 31}, {}, "mes", {2026, 12, 1}, {2026, 12, 16}, {2026, 11, 15}, {2026, 11, 30}},
    };
    for (const auto &c : casos) {
        const TPeriodoPainel p = AplicarPreset(ticket, QString::fromLatin1(c.preset), c.ini, c.fim, hoje);
        EXPECT_EQ(p.Preset, QString::fromLatin1(c.fica)) << c.preset;
        EXPECT_EQ(p.Ini, c.a) << c.preset;
        EXPECT_EQ(p.Fim, c.b) << c.preset;
        EXPECT_EQ(p.IniAnt, c.aa) << c.preset;
        EXPECT_EQ(p.FimAnt, c.ab) << c.preset;
    }
    const QStringList todos{"mes", "mesant", "trim", "sem", "ano", "anoant", "livre"};
    // These start at the first day of the current quarter, half-year and year: October, July and
    // January for a day in December.
    EXPECT_EQ(AplicarPreset(todos, QStringLiteral("trim"), {}, {}, hoje).Ini, QDate(2026, 10, 1));
    EXPECT_EQ(AplicarPreset(todos, QStringLiteral("sem"), {}, {}, hoje).Ini, QDate(2026, 7, 1));
    EXPECT_EQ(AplicarPreset(todos, QStringLiteral("ano"), {}, {}, hoje).Ini, QDate(2026, 1, 1));
    EXPECT_EQ(AplicarPreset(todos, QStringLiteral("anoant"), {}, {}, hoje).Fim, QDate(2025, 12, 31));
}

TEST(DadosDoPainel, PageIsSelfContainedWithBomAndDataSlot)
{
    const QString pasta = teste::PastaPrograma(QStringLiteral("painel_pagina"));
    const QString arq = GravarPagina(pasta, QStringLiteral("dashboard_ticket.html"),
                                     MontarPagina(QStringLiteral("ticket"), QStringLiteral("Ticket Médio"), QStringLiteral("{a:\"<\\/script>\"}")));
    EXPECT_EQ(QDir::cleanPath(arq), QDir::cleanPath(pasta + QStringLiteral("/Relatorio/html/dashboard_ticket.html")));
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // The byte order mark comes first, so the file is read as UTF-8 when opened straight from the
    // disk.
    EXPECT_TRUE(b.startsWith("\xEF\xBB\xBF<!DOCTYPE html>"));
    const QString t = QString::fromUtf8(b);
    EXPECT_TRUE(t.contains(QStringLiteral("window.__DADOS__ = {a:\"<\\/script>\"};")));
    EXPECT_TRUE(t.contains(QStringLiteral("<html lang=\"pt-BR\">")));
    EXPECT_TRUE(t.contains(QStringLiteral("localStorage.getItem('dashTema')")));
    // Nothing fetched: no address but the SVG namespace, no outside script, style or image.
    QString semNs = t;
    semNs.remove(QStringLiteral("http://www.w3.org/2000/svg"));
    for (const char *fora : {"http://", "https://", "src=", "href=", "@import", "url("})
        EXPECT_FALSE(semNs.contains(QString::fromLatin1(fora))) << fora;
    EXPECT_FALSE(t.contains(QStringLiteral("innerHTML")));
}

// A panel whose figures are a fixed literal (or a failure).
class TPainelTeste : public TfrmPainelWeb {
public:
    TPainelTeste(TConfigPainel c, const QString &pasta) : TfrmPainelWeb(std::move(c), pasta) {}
    QString MontarDados() override
    {
        // Counted before the throw, so failed attempts count as well.
        ++montagens;
        if (falhar)
            throw std::runtime_error("tabela travada");
        return literal;
    }
    int montagens = 0;
    bool falhar = false;
    QString literal = QStringLiteral("null");
};

class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        TfrmPainelWeb::Hoje = [] { return QDate(2026, 12, 16); };
        TfrmPainelWeb::MotivoIndisponivel = [] { return QString(); };
        TDialogo::ResponderEmOrdem({});
        TDialogo::LimparPedidos();
    }
    // The hooks are static, and the opener set by a test captures its local variables, so it must
    // not survive that test.
    void TearDown() override
    {
        TfrmPainelWeb::Hoje = [] { return QDate::currentDate(); };
        TfrmPainelWeb::MotivoIndisponivel = [] { return QString(); };
        reporting::TNavegadorWeb::AbridorExterno = nullptr;
        TDialogo::RemoverRespondedor();
    }
    QString pasta(const QString &nome)
    {
        const QString p = teste::PastaPrograma(nome);
        TLog::DefinirPastaPrograma(p);
        return p;
    }
    // Waits in steps of 25 ms, at most 1200 of them for the default 30 s, while qWait lets the
    // timer and the browser work. It returns silently on a timeout, so the caller must check the
    // condition afterwards.
    static void esperar(const std::function<bool()> &f, int ms = 30000)
    {
        for (int i = 0; i < ms / 25 && !f(); ++i)
            QTest::qWait(25);
    }
};

TEST_F(Frame, LoadsFromAFolderWithHashPercentAndBlanksThenTheTimerLoadsOnce)
{
    // In a URL "#" begins a fragment and "%" an escape, so a path joined in without encoding would
    // point to another file.
    TPainelTeste p(ConfigTicket(), pasta(QStringLiteral("a #1 % b")));
    p.resize(800, 600);
    p.show();
    EXPECT_TRUE(p.FIniciado);
    EXPECT_EQ(p.FPreset, QStringLiteral("mes"));
    EXPECT_EQ(p.FIniAnt, QDate(2026, 11, 15));
    EXPECT_TRUE(p.FArquivo.contains(QStringLiteral("a #1 % b")));
    esperar([&] { return p.FCarregou; });
    EXPECT_TRUE(p.FPronta);
    EXPECT_EQ(p.montagens, 1);
    ASSERT_EQ(p.ScriptsExecutados.size(), 1);
    EXPECT_EQ(p.ScriptsExecutados.first(), QStringLiteral("aplicarDados(null)"));
    EXPECT_FALSE(p.FPainelFalha);
    // Without the guard a tab shown again would reset the period and load a second time.
    p.FormShow(); // a second showing does nothing
    EXPECT_EQ(p.montagens, 1);
}

TEST_F(Frame, MessagesThatAreNotObjectsOrUnknownChangeNothingAndPeriodCancelsTheFirstLoad)
{
    TPainelTeste p(ConfigTicket(), pasta(QStringLiteral("painel_msg")));
    p.FormShow();
    ASSERT_TRUE(p.FTimerDados);
    // In turn: not JSON, an array, plain text, an unknown action and an object without an action.
    for (const char *m : {"[object Object]", "[1,2]", "nada", "{\"acao\":\"desconhecida\"}", "{\"preset\":\"7d\"}"})
        p.TratarMensagem(QString::fromLatin1(m));
    EXPECT_EQ(p.montagens, 0);
    EXPECT_EQ(p.FPreset, QStringLiteral("mes"));
    EXPECT_FALSE(p.FCarregou);
    // Before the timer: the message's load takes the first load's place.
    p.TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"livre\",\"ini\":\"2026-03-31\",\"fim\":\"2026-03-01\"}"));
    EXPECT_EQ(p.montagens, 1);
    EXPECT_TRUE(p.FCarregou);
    EXPECT_EQ(p.FIni, QDate(2026, 3, 1));
    EXPECT_EQ(p.FFim, QDate(2026, 3, 31));
    p.NavegacaoConcluida(true, 0);
    // Gives a timer that was not cancelled the time to fire; it would raise the count to 2.
    QTest::qWait(400);
    EXPECT_EQ(p.montagens, 1);
    // A malformed date falls back to "mes" in this panel.
    p.TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"livre\",\"ini\":\"31/03/2026\",\"fim\":\"2026-03-01\"}"));
    // Here the bad date still causes a load, with the default period; under DatasEstritas the
    // whole message is dropped, as the next test shows.
    EXPECT_EQ(p.FPreset, QStringLiteral("mes"));
    EXPECT_EQ(p.montagens, 2);
}

TEST_F(Frame, StrictDatesIgnoreAFreePeriodWithABadDate)
{
    TConfigPainel c = ConfigTicket();
    c.DatasEstritas = true;
    c.Presets << QStringLiteral("trim");
    TPainelTeste p(c, pasta(QStringLiteral("painel_estrito")));
    p.FormShow();
    p.TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"livre\",\"ini\":\"2026-3-1\",\"fim\":\"2026-03-31\"}"));
    EXPECT_EQ(p.montagens, 0);
    EXPECT_FALSE(p.FCarregou);
    p.TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"trim\"}"));
    EXPECT_EQ(p.FPreset, QStringLiteral("trim"));
    EXPECT_EQ(p.montagens, 1);
}

TEST_F(Frame, AFailedNavigationShowsOneFailurePanel)
{
    TPainelTeste p(ConfigTicket(), pasta(QStringLiteral("painel_nav")));
    p.FormShow();
    p.NavegacaoConcluida(false, 404);
    // The second failure neither adds a panel nor changes the text, so the first cause, 404, stays
    // on the screen.
    p.NavegacaoConcluida(false, 500);
    EXPECT_EQ(p.findChildren<QWidget *>(QStringLiteral("FPainelFalha")).size(), 1);
    auto *rotulo = p.findChild<QLabel *>(QStringLiteral("lblFalha"));
    ASSERT_TRUE(rotulo);
    EXPECT_TRUE(rotulo->text().contains(QStringLiteral("A página do painel não carregou (status 404).")));
    EXPECT_TRUE(rotulo->text().startsWith(QStringLiteral("O painel é uma página interna e precisa do navegador embutido")));
    EXPECT_FALSE(p.Navegador()->isVisible());
    p.ProcessoEncerrado(-5);
    EXPECT_EQ(p.findChildren<QWidget *>(QStringLiteral("FPainelFalha")).size(), 1);
}

TEST_F(Frame, WithoutTheBrowserThePageOnDiskIsCompleteAndOpensInTheDefaultBrowser)
{
    // Set before the panel is built, so that no browser is created for it.
    TfrmPainelWeb::MotivoIndisponivel = [] { return QStringLiteral("sem o processo do navegador"); };
    TPainelTeste p(ConfigTicket(), pasta(QStringLiteral("painel_sem")));
    // Must come before FormShow, which without a browser writes the figures into the file itself;
    // no script can deliver them later.
    p.literal = QStringLiteral("{empresa:\"LOJA X\"}");
    p.FormShow();
    EXPECT_FALSE(p.Navegador());
    EXPECT_FALSE(p.FTimerDados);
    ASSERT_TRUE(p.FPainelFalha);
    EXPECT_TRUE(p.findChild<QLabel *>(QStringLiteral("lblFalha"))->text().contains(QStringLiteral("sem o processo do navegador")));
    QFile f(p.FArquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("window.__DADOS__ = {empresa:\"LOJA X\"};"));
    QUrl aberta;
    reporting::TNavegadorWeb::AbridorExterno = [&](const QUrl &u) { aberta = u; return true; };
    p.findChild<QPushButton *>(QStringLiteral("btAbrirNavegador"))->click();
    EXPECT_EQ(aberta.toLocalFile(), p.FArquivo);
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    auto *fechar = p.findChild<QPushButton *>(QStringLiteral("btFechar"));
    ASSERT_TRUE(fechar);
    // Below the whole text, however long the reason.
    EXPECT_GE(fechar->y(), p.findChild<QLabel *>(QStringLiteral("lblFalha"))->geometry().bottom());
    // No default browser: the user is told where the page is.
    reporting::TNavegadorWeb::AbridorExterno = [](const QUrl &) { return false; };
    p.findChild<QPushButton *>(QStringLiteral("btAbrirNavegador"))->click();
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_TRUE(TDialogo::Pedidos()[0].Texto.endsWith(p.FArquivo));
}

TEST_F(Frame, FailedLoadsAreDialogsOrPageAlerts)
{
    TPainelTeste p(ConfigTicket(), pasta(QStringLiteral("painel_falha")));
    p.falhar = true;
    p.FormShow();
    p.FPronta = true;
    // Called directly in place of the timer: a failed first load is a dialog under the panel's own
    // title.
    p.CarregarDados();
    auto pedidos = TDialogo::Pedidos();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Ticket Médio"));
    EXPECT_EQ(pedidos[0].Texto, QStringLiteral("Não foi possível montar o painel:\n\ntabela travada"));
    p.TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"7d\"}"));
    // After a failed reload the page's loading state must be removed too, or the old figures would
    // stay covered.
    EXPECT_EQ(p.ScriptsExecutados.last(), QStringLiteral("document.body.classList.remove('carregando')"));
    EXPECT_EQ(TDialogo::Pedidos().size(), 2);

    TConfigPainel c = ConfigTicket();
    c.FalhaComoDialogo = false;
    c.TextoFalhaRecarga = QStringLiteral("Não foi possível recalcular: ");
    TPainelTeste q(c, pasta(QStringLiteral("painel_falha2")));
    q.falhar = true;
    q.FormShow();
    q.FPronta = true;
    q.TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"7d\"}"));
    ASSERT_GE(q.ScriptsExecutados.size(), 2);
    EXPECT_EQ(q.ScriptsExecutados.at(q.ScriptsExecutados.size() - 2), QStringLiteral("esconderCarregando()"));
    EXPECT_EQ(q.ScriptsExecutados.last(), QStringLiteral("alert(\"N\\u00E3o foi poss\\u00EDvel recalcular: tabela travada\")"));
    // Still the two dialogs of the first panel: this one reports through the page alone.
    EXPECT_EQ(TDialogo::Pedidos().size(), 2);
}

TEST_F(Frame, ClosingHidesOrFrees)
{
    QPointer<TPainelTeste> p = new TPainelTeste(ConfigTicket(), pasta(QStringLiteral("painel_fecha")));
    p->show();
    p->TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"7d\"}"));
    p->close();
    // Carries out any pending deferred delete, so that finding the panel alive afterwards proves
    // it was only hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(p->FPreset, QStringLiteral("7d"));
    // A hidden panel stays with its owner, here the test, which has to free it.
    delete p.data();

    TConfigPainel c = ConfigTicket();
    c.OcultarAoFechar = false;
    QPointer<TPainelTeste> q = new TPainelTeste(c, pasta(QStringLiteral("painel_fecha2")));
    q->show();
    q->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(q);
}

TEST_F(Frame, ClosingItsTabOnlyHidesThePanelAndTheNextOpeningShowsItAsItWas)
{
    QWidget janela;
    janela.resize(900, 600);
    TTDI area(&janela);
    janela.show();
    QPointer<TPainelTeste> p = new TPainelTeste(ConfigTicket(), pasta(QStringLiteral("painel_aba")));
    area.MostrarInstancia(p.data());
    ASSERT_EQ(area.PageControl()->count(), 1);
    p->TratarMensagem(QStringLiteral("{\"acao\":\"periodo\",\"preset\":\"30d\"}"));
    // Closing the tab removes the page from the control, but the panel object must survive, or the
    // next showing would use a freed pointer.
    area.FecharPagina(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(p);
    EXPECT_EQ(area.PageControl()->count(), 0);
    EXPECT_FALSE(p->isVisible());
    area.MostrarInstancia(p.data());
    EXPECT_EQ(area.PageControl()->count(), 1);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->FPreset, QStringLiteral("30d"));
    // The one load is that of the message; showing the panel again reuses its figures and period.
    EXPECT_EQ(p->montagens, 1);
}

} // namespace
