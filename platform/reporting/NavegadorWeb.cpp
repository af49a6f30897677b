/*
 * Wraps a Qt WebEngine view in a widget: it loads local pages, passes their messages and load
 * results on as signals, and prints them to PDF or paper. A page talks to the program through an
 * injected script that writes prefixed console messages, which the page class filters and hands to
 * the widget. Loading, scripts and printing are asynchronous, so results come later through
 * signals or callbacks. The two paper printing paths share one QPrinter slot, which allows one job
 * at a time. Built without WebEngine, the same methods answer at once with a failure, an empty
 * result or the callback.
 */
#include "platform/reporting/NavegadorWeb.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QVBoxLayout>

#ifdef VAREJO_COM_WEBENGINE
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#endif

#include "base/dialogo/Dialogo.h"

#include <unistd.h>

namespace reporting {

namespace {

// Must stay equal to the text SCRIPT_PONTE puts before each message; otherwise the page's messages
// are ignored.
const QString PREFIXO_PONTE = QStringLiteral("varejo-ponte:");

// Defined in every page before its own scripts run: the page's way to the program.
const char *SCRIPT_PONTE = R"JS(
(function () {
  if (window.varejo) return;
  var ponte = { postMessage: function (m) { console.info('varejo-ponte:' + String(m)); } };
  Object.defineProperty(window, 'varejo', { value: Object.freeze(ponte), writable: false, configurable: false });
})();
)JS";

// Compares whole words, so adding a flag twice changes nothing, and a longer flag that merely
// contains this one does not count as present.
void acrescentarFlag(QByteArray &flags, const QByteArray &flag)
{
    if (flags.split(' ').contains(flag))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += flag;
}

} // namespace

// While empty, AbrirNoNavegadorPadrao uses the desktop's own opener.
std::function<bool(const QUrl &)> TNavegadorWeb::AbridorExterno;

#ifdef VAREJO_COM_WEBENGINE
// The page behind the view. It overrides the engine's hooks for console output, alerts and
// navigation, which is how a page's actions reach the program.
class PaginaComPonte : public QWebEnginePage {
public:
    PaginaComPonte(QWebEngineProfile *perfil, QObject *parent, std::function<void(const QString &)> aoReceber)
        : QWebEnginePage(perfil, parent), aoReceber_(std::move(aoReceber)) {}
    QString tituloAlertas;

protected:
    // Receives every console line of the page. Only an info line with the bridge prefix goes on,
    // with the prefix cut off: "varejo-ponte:termica80" arrives as "termica80". Other lines are
    // dropped, as the base class is not called.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel nivel, const QString &mensagem, int, const QString &) override
    {
        // Only pages the program itself wrote (local files) talk to it.
        if (nivel != InfoMessageLevel || !mensagem.startsWith(PREFIXO_PONTE) || url().scheme() != QLatin1String("file"))
            return;
        if (aoReceber_)
            aoReceber_(mensagem.mid(PREFIXO_PONTE.size()));
    }
    void javaScriptAlert(const QUrl &, const QString &mensagem) override
    {
        // The page's alerts are the program's dialogs: answered like any other.
        try {
            TDialogo::Avisar(tituloAlertas.isEmpty() ? TDialogo::NomeSistema() : tituloAlertas, mensagem);
        } catch (...) {
            // Nobody to answer (a program without windows): the alert is dropped.
        }
    }
    // Returning false cancels the navigation in this view. An http or https address is handed to
    // the desktop and then cancelled here; any other scheme, such as mailto, is just cancelled.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        // The viewer shows local files only; links elsewhere go to the default browser.
        if (url.scheme() == QLatin1String("file") || url.scheme() == QLatin1String("data") ||
            url.scheme() == QLatin1String("about"))
            return true;
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
        return false;
    }

private:
    std::function<void(const QString &)> aoReceber_;
};

namespace {
// One named profile for the program: its storage (the panels' theme under "dashTema") lives in
// the user's data folder and survives a restart.
QWebEngineProfile *PerfilDoPrograma()
{
    // The application owns the profile, so it outlives the pages that use it. The QPointer turns
    // null when the application destroys it, and a later call then makes a new one instead of
    // using a dangling pointer.
    static QPointer<QWebEngineProfile> perfil;
    if (!perfil) {
        perfil = new QWebEngineProfile(QStringLiteral("varejo"), QCoreApplication::instance());
        perfil->setPersistentStoragePath(TNavegadorWeb::PastaDoPerfil());
        perfil->setCachePath(TNavegadorWeb::PastaDoPerfil() + QStringLiteral("/cache"));
        // Keeps the HTTP cache in memory only; persistent storage such as local storage still goes
        // to disk.
        perfil->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    }
    return perfil;
}
} // namespace
#endif

// Holds the engine's objects and the state of the print in progress, keeping WebEngine types out
// of the header.
struct TNavegadorWeb::Impl {
#ifdef VAREJO_COM_WEBENGINE
    QWebEngineView *view = nullptr;
    PaginaComPonte *page = nullptr;
#endif
    // Also the busy mark: while it is set, both paper printing methods refuse to start another
    // job.
    std::unique_ptr<QPrinter> impressora; // alive until the print finishes
    // Tells the printFinished handler how to report the end: true runs aoTerminarDialogo, false
    // emits ImpressaoConcluida.
    bool imprimindoComDialogo = false;
    std::function<void()> aoTerminarDialogo;
    QString endereco;
};

TNavegadorWeb::TNavegadorWeb(QWidget *parent) : QWidget(parent), d(new Impl)
{
    // Must come before the first view, because Chromium reads its flags from the environment when
    // the engine starts.
    PrepararAmbiente();
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
#ifdef VAREJO_COM_WEBENGINE
    d->view = new QWebEngineView(this);
    // The view is the page's parent, so the page is destroyed with this widget and the captured
    // pointer does not outlive it.
    d->page = new PaginaComPonte(PerfilDoPrograma(), d->view, [this](const QString &m) { emit MensagemDaPagina(m); });
    QWebEngineScript ponte;
    ponte.setName(QStringLiteral("varejo-ponte"));
    ponte.setSourceCode(QString::fromLatin1(SCRIPT_PONTE));
    // Runs before the page's own scripts, so they can use window.varejo at once. It has to be in
    // the main world, since objects defined in an isolated world are invisible to the page;
    // sub-frames do not get the bridge.
    ponte.setInjectionPoint(QWebEngineScript::DocumentCreation);
    ponte.setWorldId(QWebEngineScript::MainWorld);
    ponte.setRunsOnSubFrames(false);
    d->page->scripts().insert(ponte);
    // Without this, background colours and images would be left out of the printed page.
    d->page->settings()->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    // Keeps a page loaded from disk from fetching remote addresses.
    d->page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    d->view->setPage(d->page);
    lay->addWidget(d->view);

    // Only the final states are passed on; a load that starts or is stopped emits nothing.
    connect(d->page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            emit Navegou(true, 0);
        else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            emit Navegou(false, info.errorCode());
    });
    connect(d->page, &QWebEnginePage::pdfPrintingFinished, this,
            [this](const QString &arquivo, bool ok) { emit PdfConcluido(arquivo, ok); });
    connect(d->page, &QWebEnginePage::printRequested, this, [this] { emit PedidoDeImpressao(); });
    connect(d->page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int codigo) {
                if (status != QWebEnginePage::NormalTerminationStatus)
                    emit ProcessoEncerrado(codigo);
            });
    connect(d->view, &QWebEngineView::printFinished, this, [this](bool ok) {
        // The printer is released before anyone is told, so a slot or callback may start the next
        // print right away.
        d->impressora.reset();
        if (d->imprimindoComDialogo) {
            d->imprimindoComDialogo = false;
            // Moved out and cleared before the call, so the callback can open another dialog and
            // store a new callback without this one overwriting it. The print result is not passed
            // to it.
            auto f = std::move(d->aoTerminarDialogo);
            d->aoTerminarDialogo = nullptr;
            if (f)
                f();
            return;
        }
        emit ImpressaoConcluida(ok ? 0 : 2);
    });
#endif
}

TNavegadorWeb::~TNavegadorWeb() = default;

// Checks from the cheapest condition on and returns the first reason found: a widget application,
// then the engine's helper process, then its resource file. For the last two, the environment
// variable wins over Qt's installed path.
QString TNavegadorWeb::MotivoIndisponivel()
{
#ifndef VAREJO_COM_WEBENGINE
    return QStringLiteral("Este sistema foi gerado sem o Qt WebEngine, o navegador embutido dos relatorios.");
#else
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return QStringLiteral("O navegador embutido precisa da aplicacao grafica do sistema em funcionamento.");
    QString processo = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (processo.isEmpty())
        processo = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
    const QFileInfo fp(processo);
    if (!fp.exists() || !fp.isExecutable())
        return QStringLiteral("O processo do navegador embutido nao esta neste computador (%1). Sem ele o Qt WebEngine "
                              "nao renderiza: instale o pacote do Qt WebEngine (libqt6webenginecore6-bin) pelo "
                              "gerenciador de pacotes do sistema.")
            .arg(processo);
    QString recursos = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
    if (recursos.isEmpty())
        recursos = QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/resources");
    if (!QFileInfo::exists(recursos + QStringLiteral("/qtwebengine_resources.pak")))
        return QStringLiteral("Os recursos do Qt WebEngine nao estao em %1 -- reinstale o pacote libqt6webengine6-data.")
            .arg(recursos);
    return QString();
#endif
}

// Adds to the flags already in the environment and keeps those set by the user. Does nothing for
// an ordinary user on a real display.
void TNavegadorWeb::PrepararAmbiente()
{
    const bool root = ::geteuid() == 0;
    // The platform name also covers a program started with "-platform offscreen", where the
    // variable is not set.
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen") ||
                           qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen");
    if (!root && !offscreen)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
    const QByteArray antes = flags;
    if (root) {
        // Chromium refuses to run its sandbox as root.
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        acrescentarFlag(flags, "--no-sandbox");
    }
    acrescentarFlag(flags, "--disable-gpu");
    // Written only when something was added, so repeated calls leave the environment as it is.
    if (flags != antes)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QString TNavegadorWeb::EnderecoDoArquivo(const QString &caminho)
{
    return QUrl::fromLocalFile(caminho).toString(QUrl::FullyEncoded);
}

// Creates the folder when it is missing, so asking for the path has an effect on disk. The home
// folder is the fallback when Qt reports no data location.
QString TNavegadorWeb::PastaDoPerfil()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share/varejo");
    const QString pasta = base + QStringLiteral("/navegador");
    QDir().mkpath(pasta);
    return pasta;
}

void TNavegadorWeb::DefinirTituloAlertas(const QString &titulo)
{
#ifdef VAREJO_COM_WEBENGINE
    d->page->tituloAlertas = titulo;
#else
    Q_UNUSED(titulo);
#endif
}

bool TNavegadorWeb::AbrirNoNavegadorPadrao(const QString &arquivo)
{
    const QUrl url = QUrl::fromLocalFile(arquivo);
    if (AbridorExterno)
        return AbridorExterno(url);
    return QDesktopServices::openUrl(url);
}

QStringList TNavegadorWeb::Impressoras()
{
    return QPrinterInfo::availablePrinterNames();
}

// Looks at the default page size of the printer's queue: a form 80 mm wide gives about 3.15. An
// unknown printer, an invalid size and a width of zero all give 0, so callers have one value to
// test.
double TNavegadorWeb::LarguraFormularioDriver(const QString &impressora)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(impressora);
    if (info.isNull())
        return 0.0;
    const QPageSize pagina = info.defaultPageSize();
    if (!pagina.isValid())
        return 0.0;
    const double largura = pagina.size(QPageSize::Inch).width();
    return largura > 0 ? largura : 0.0;
}

void TNavegadorWeb::Navegar(const QString &endereco)
{
    // Stored before loading, so Endereco returns the last address asked for, even if its load
    // fails.
    d->endereco = endereco;
#ifdef VAREJO_COM_WEBENGINE
    d->view->load(QUrl(endereco));
#else
    emit Navegou(false, 0);
#endif
}

QString TNavegadorWeb::Endereco() const
{
    return d->endereco;
}

void TNavegadorWeb::ExecutarScript(const QString &script, std::function<void(const QVariant &)> retorno)
{
#ifdef VAREJO_COM_WEBENGINE
    // The result arrives later, when this widget may be gone; the guarded pointer then keeps the
    // callback from running on behalf of a destroyed browser.
    QPointer<TNavegadorWeb> eu(this);
    d->page->runJavaScript(script, [eu, retorno](const QVariant &r) {
        if (eu && retorno)
            retorno(r);
    });
#else
    // Called at once with an invalid QVariant, so a caller waiting for the answer is not left
    // hanging.
    if (retorno)
        retorno(QVariant());
#endif
}

bool TNavegadorWeb::ImprimirPdf(const QString &arquivo, const TPaginaPdf &pagina)
{
#ifdef VAREJO_COM_WEBENGINE
    if (arquivo.isEmpty())
        return false;
    // ExactMatch keeps the given measures instead of snapping to a standard paper size close to
    // them.
    const QPageSize tamanho(QSizeF(pagina.LarguraPol, pagina.AlturaPol), QPageSize::Inch, QString(),
                            QPageSize::ExactMatch);
    // Inches to millimetres, the unit of the layout below: a margin of 0.5 becomes 12.7.
    const qreal m = pagina.MargemPol * 25.4;
    const QPageLayout layout(tamanho, pagina.Retrato ? QPageLayout::Portrait : QPageLayout::Landscape,
                             QMarginsF(m, m, m, m), QPageLayout::Millimeter);
    d->page->printToPdf(arquivo, layout);
    return true;
#else
    Q_UNUSED(arquivo);
    Q_UNUSED(pagina);
    return false;
#endif
}

bool TNavegadorWeb::ImprimirNaImpressora(const QString &impressora, double larguraPol, double alturaPol)
{
#ifdef VAREJO_COM_WEBENGINE
    // A job still running or a size that is not positive is refused with false, and no signal
    // follows.
    if (d->impressora || larguraPol <= 0 || alturaPol <= 0)
        return false;
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setPrinterName(impressora);
    // The name is compared as well, so the page cannot go to a printer other than the one asked
    // for. This failure is emitted before the method returns, so the caller must be connected to
    // ImpressaoConcluida beforehand.
    if (!p->isValid() || p->printerName().compare(impressora, Qt::CaseInsensitive) != 0) {
        emit ImpressaoConcluida(1);
        return true;
    }
    // Full-page mode comes before the margins: in standard mode, margins below the driver's
    // minimum are not accepted.
    p->setFullPage(true);
    p->setPageSize(QPageSize(QSizeF(larguraPol, alturaPol), QPageSize::Inch, QString(), QPageSize::ExactMatch));
    p->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // Ownership moves to the member because print returns before the job is done and the engine
    // still needs the printer.
    d->impressora = std::move(p);
    d->imprimindoComDialogo = false;
    d->view->print(d->impressora.get());
    return true;
#else
    Q_UNUSED(impressora);
    Q_UNUSED(larguraPol);
    Q_UNUSED(alturaPol);
    return false;
#endif
}

void TNavegadorWeb::DialogoImpressao(std::function<void()> aoTerminar)
{
#ifdef VAREJO_COM_WEBENGINE
    if (d->impressora)
        return;
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dlg(p.get(), this);
    // Cancelling runs the callback immediately, with nothing stored and no print started.
    if (dlg.exec() != QDialog::Accepted) {
        if (aoTerminar)
            aoTerminar();
        return;
    }
    // Only ownership moves; the QPrinter stays at the same address, so the dialog's pointer to it
    // remains valid until the dialog is destroyed.
    d->impressora = std::move(p);
    d->imprimindoComDialogo = true;
    d->aoTerminarDialogo = std::move(aoTerminar);
    d->view->print(d->impressora.get());
#else
    if (aoTerminar)
        aoTerminar();
#endif
}

} // namespace reporting
