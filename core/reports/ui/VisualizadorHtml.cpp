/*
 * Shows an HTML file in a modal window around an embedded browser, or uses the same window to turn
 * the file into a PDF. Exibir and GerarPdf create the dialog, fill its fields and then call
 * exec(); the first showEvent puts up the wait cover and starts navigation, so the fields must be
 * set before that. From there the browser's signals drive the work: AoNavegar ends the wait or
 * starts the PDF, ReceberMensagem answers the page's buttons, and the completion slots finish the
 * job. FSoPdf selects between the two modes, and Desistir is the common exit for failures, leaving
 * the reason in FMotivo for the caller to read after exec().
 */
#include "core/reports/ui/VisualizadorHtml.h"

#include "base/dialogo/Relatorios.h"

#include "core/data/Dados.h"
#include "core/reports/MensagemZap.h"
#include "base/log/Log.h"
#include "platform/reporting/NavegadorWeb.h"
#include "base/dialogo/Dialogo.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QTimer>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using reporting::TNavegadorWeb;

// When set, it runs once per window, from the event loop, after the first show has started
// navigation.
std::function<void(TfrmVisualizadorHtml *)> TfrmVisualizadorHtml::AoMostrar;
// When set, it replaces the print dialog that the page's print request would open.
std::function<void(TfrmVisualizadorHtml *)> TfrmVisualizadorHtml::AoPedirDialogo;
// Read at the start of each GerarPdf wait and again for the timeout message, where 30000 becomes
// "30 s".
int TfrmVisualizadorHtml::TempoLimitePdfMs = 30000;

namespace {
const QString CTX = QStringLiteral("WebView");
const QString ZAP = QStringLiteral("Enviar por WhatsApp");

// Gives null when no window of the application is active; the dialog then has no parent.
QWidget *janelaPrincipal()
{
    QWidget *w = QApplication::activeWindow();
    return w ? w->window() : nullptr;
}
} // namespace

// Builds the bar and the browser and wires the signals, but loads nothing: the file and titles are
// assigned after construction, and showEvent starts the navigation.
TfrmVisualizadorHtml::TfrmVisualizadorHtml(QWidget *parent, bool soPdf) : QDialog(parent), FSoPdf(soPdf)
{
    setWindowTitle(QStringLiteral("Visualizar Relatório"));
    resize(1100, 720);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // A plain X server has no title bar to close the window with: the viewer carries its own
    // "Fechar", and Esc closes it wherever the focus is (the page keeps every other key).
    auto *barra = new QHBoxLayout;
    barra->setContentsMargins(8, 6, 8, 6);
    barra->addStretch();
    auto *fechar = new QPushButton(QStringLiteral("Esc · Fechar"), this);
    fechar->setObjectName(QStringLiteral("btnFecharVisualizador"));
    // Clicking the button must not take the keyboard focus away from the page.
    fechar->setFocusPolicy(Qt::NoFocus);
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    barra->addWidget(fechar);
    lay->addLayout(barra);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &QDialog::reject);
    FNavegador = new TNavegadorWeb(this);
    lay->addWidget(FNavegador);
    connect(FNavegador, &TNavegadorWeb::Navegou, this, &TfrmVisualizadorHtml::AoNavegar);
    connect(FNavegador, &TNavegadorWeb::MensagemDaPagina, this, &TfrmVisualizadorHtml::ReceberMensagem);
    connect(FNavegador, &TNavegadorWeb::PdfConcluido, this, &TfrmVisualizadorHtml::PdfConcluido);
    connect(FNavegador, &TNavegadorWeb::ImpressaoConcluida, this, &TfrmVisualizadorHtml::ImpressaoConcluida);
    connect(FNavegador, &TNavegadorWeb::PedidoDeImpressao, this, [this] {
        if (AoPedirDialogo) {
            AoPedirDialogo(this);
            return;
        }
        // Once the dialog is done, the page goes back to the A4 layout, since printing may have
        // followed a switch to the 80 mm one.
        FNavegador->DialogoImpressao([this] { Script(QStringLiteral("modo('a4')")); });
    });
}

TfrmVisualizadorHtml::~TfrmVisualizadorHtml() = default;

// An empty result means the browser can be used. A check that throws is logged and also counts as
// usable, so the window is still tried.
QString TfrmVisualizadorHtml::MotivoIndisponivel()
{
    try {
        return TNavegadorWeb::MotivoIndisponivel();
    } catch (const std::exception &e) {
        TLog::Aviso(CTX, QStringLiteral("pre-voo inconclusivo"), QString::fromLocal8Bit(e.what()));
        return QString();
    }
}

// Blocks until the window is closed. The default browser opens the file instead when the embedded
// one is unavailable, or afterwards when the window ended through Desistir; a plain close by the
// user does not count as a failure.
void TfrmVisualizadorHtml::Exibir(const QString &aArquivo, const QString &aTitulo, std::function<void()> aAoTermica80,
                                  const QString &aFoneSugestao, const QString &aNomeCliente)
{
    const QString motivo = MotivoIndisponivel();
    if (!motivo.isEmpty()) {
        TLog::Aviso(CTX, QStringLiteral("nao disponivel"), motivo + QStringLiteral(" -- abrindo no navegador"));
        TNavegadorWeb::AbrirNoNavegadorPadrao(aArquivo);
        return;
    }
    auto *f = new TfrmVisualizadorHtml(janelaPrincipal(), false);
    f->FTique.start();
    // A negative value means "not measured yet"; AoNavegar stores the elapsed time on the first
    // navigation and leaves it alone after that.
    f->FMsCriacao = -1;
    f->FArquivo = aArquivo;
    if (!aTitulo.trimmed().isEmpty())
        f->setWindowTitle(aTitulo);
    // The title without any progress suffix; RestaurarTitulo returns to it.
    f->FTituloBase = f->windowTitle();
    f->FAoTermica80 = std::move(aAoTermica80);
    f->FFoneSugestao = aFoneSugestao;
    f->FNomeCliente = aNomeCliente;
    f->exec();
    // The results are copied out here because the dialog is deleted before they are used.
    const bool falhou = f->FFalhou;
    const QString razao = f->FMotivo;
    const qint64 ms = f->FMsCriacao;
    delete f;
    if (falhou) {
        TLog::Erro(CTX, QStringLiteral("caiu para o navegador"), razao);
        TNavegadorWeb::AbrirNoNavegadorPadrao(aArquivo);
    } else {
        TLog::Info(CTX, QStringLiteral("exibido no navegador embutido"),
                   QStringLiteral("criacao em %1 ms | %2").arg(ms).arg(QFileInfo(aArquivo).fileName()));
    }
}

// Runs the dialog as a small progress window and returns true when the browser reported success
// and the file is on disk. On success oArquivoPdf holds the path and oMotivo stays empty; on
// failure it is the reverse.
bool TfrmVisualizadorHtml::GerarPdf(const QString &aArquivoHtml, const QString &aTitulo, QString &oArquivoPdf,
                                    QString &oMotivo)
{
    oArquivoPdf.clear();
    oMotivo.clear();
    const QString motivo = MotivoIndisponivel();
    if (!motivo.isEmpty()) {
        oMotivo = motivo;
        TLog::Aviso(CTX, QStringLiteral("PDF sem tela indisponivel"), motivo);
        return false;
    }
    if (!QFileInfo::exists(aArquivoHtml)) {
        oMotivo = QStringLiteral("o HTML nao existe: ") + aArquivoHtml;
        return false;
    }
    QElapsedTimer inicio;
    inicio.start();
    auto *f = new TfrmVisualizadorHtml(janelaPrincipal(), true);
    f->FTique.start();
    f->FArquivo = aArquivoHtml;
    const QFileInfo fi(aArquivoHtml);
    // The PDF goes beside the HTML and drops just the last extension: "a.b.html" gives "a.b.pdf".
    f->FPdfDestino = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".pdf");
    // A PDF left from an earlier run would otherwise satisfy the existence checks that decide
    // success.
    QFile::remove(f->FPdfDestino);
    f->setWindowTitle(QStringLiteral("Gerando o PDF..."));
    f->FTituloBase = f->windowTitle();
    f->FTextoEspera = QStringLiteral("Gerando o PDF da ") + aTitulo + QStringLiteral("...");
    f->resize(460, 96);
    f->FTempoLimite = new QTimer(f);
    f->FTempoLimite->setSingleShot(true);
    connect(f->FTempoLimite, &QTimer::timeout, f, &TfrmVisualizadorHtml::TempoEsgotado);
    // Started before exec(), so the limit covers loading and printing together.
    f->FTempoLimite->start(TempoLimitePdfMs);
    f->exec();
    const bool ok = f->FPdfOk && QFileInfo::exists(f->FPdfDestino);
    const QString destino = f->FPdfDestino;
    const QString razao = f->FMotivo;
    delete f;
    if (ok) {
        oArquivoPdf = destino;
        TLog::Info(CTX, QStringLiteral("PDF gerado sem tela"),
                   QStringLiteral("%1 ms | %2").arg(inicio.elapsed()).arg(QFileInfo(destino).fileName()));
        return true;
    }
    // Desistir always leaves a reason, so an empty one means the window was closed by hand.
    oMotivo = razao.isEmpty() ? QStringLiteral("cancelado antes de o PDF ficar pronto") : razao;
    TLog::Aviso(CTX, QStringLiteral("PDF sem tela falhou"), oMotivo + QStringLiteral(" | ") + fi.fileName());
    return false;
}

// Qt can deliver this event again, for instance after a minimize, so FIniciado limits the start to
// the first one. Exceptions are turned into Desistir because they must not travel through Qt's
// event dispatch.
void TfrmVisualizadorHtml::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (FIniciado)
        return;
    FIniciado = true;
    try {
        MontarEspera();
        FNavegador->Navegar(TNavegadorWeb::EnderecoDoArquivo(FArquivo));
    } catch (const std::exception &ex) {
        Desistir(QStringLiteral("excecao ao iniciar: ") + QString::fromLocal8Bit(ex.what()));
        return;
    }
    if (AoMostrar) {
        auto f = AoMostrar;
        // The hook is copied, so it may be reassigned meanwhile; having this as context cancels
        // the call if the dialog is destroyed first.
        QTimer::singleShot(0, this, [this, f] { f(this); });
    }
}

// Covers the whole dialog with a white sheet and a centred box. The sheet is outside the layout,
// so its geometry is set by hand. The label prefers FTextoEspera, then the title, then a fixed
// text.
void TfrmVisualizadorHtml::MontarEspera()
{
    FEspera = new QWidget(this);
    FEspera->setAutoFillBackground(true);
    QPalette pal = FEspera->palette();
    pal.setColor(QPalette::Window, Qt::white);
    FEspera->setPalette(pal);
    FCaixaEspera = new QWidget(FEspera);
    FCaixaEspera->resize(420, 56);
    auto *lay = new QVBoxLayout(FCaixaEspera);
    lay->setContentsMargins(70, 8, 10, 0);
    auto *rotulo = new QLabel(FCaixaEspera);
    rotulo->setAlignment(Qt::AlignCenter);
    rotulo->setStyleSheet(QStringLiteral("font-family:'Segoe UI'; font-size:10pt; color:#5d6d7e;"));
    if (!FTextoEspera.isEmpty())
        rotulo->setText(FTextoEspera);
    else if (!FTituloBase.trimmed().isEmpty())
        rotulo->setText(QStringLiteral("Carregando ") + FTituloBase + QStringLiteral("..."));
    else
        rotulo->setText(QStringLiteral("Carregando o documento..."));
    auto *barra = new QProgressBar(FCaixaEspera);
    barra->setRange(0, 0); // marquee
    barra->setFixedHeight(6);
    barra->setTextVisible(false);
    lay->addWidget(rotulo);
    lay->addWidget(barra);
    FEspera->setGeometry(rect());
    // Centres the box: in the 460 x 96 PDF window, the 420 x 56 box lands at (20, 20).
    FCaixaEspera->move((width() - FCaixaEspera->width()) / 2, (height() - FCaixaEspera->height()) / 2);
    FEspera->raise();
    FEspera->show();
}

// No layout manages the wait cover, so it has to follow the window's size here for as long as it
// exists.
void TfrmVisualizadorHtml::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    if (FEspera) {
        FEspera->setGeometry(rect());
        FCaixaEspera->move((width() - FCaixaEspera->width()) / 2, (height() - FCaixaEspera->height()) / 2);
    }
}

// The box is a child of the cover and goes with it. Clearing both pointers keeps resizeEvent off
// the dying widgets and makes a second call harmless.
void TfrmVisualizadorHtml::TirarEspera()
{
    if (FEspera) {
        FEspera->deleteLater();
        FEspera = nullptr;
        FCaixaEspera = nullptr;
    }
}

void TfrmVisualizadorHtml::AoNavegar(bool ok, int status)
{
    if (FMsCriacao < 0)
        FMsCriacao = FTique.elapsed();
    // On screen, the end of a navigation removes the cover whatever its result; ok and status
    // matter just to the PDF run.
    if (!FSoPdf) {
        TirarEspera();
        FCarregado = true;
        return;
    }
    if (!ok) {
        Desistir(QStringLiteral("a pagina nao carregou (erro %1)").arg(status));
        return;
    }
    FCarregado = true;
    // False here means the print did not start; the outcome of one that did start arrives in
    // PdfConcluido.
    if (!FNavegador->ImprimirPdf(FPdfDestino, reporting::TPaginaPdf{}))
        Desistir(QStringLiteral("a impressao em PDF foi recusada"));
}

// The first reason wins and later calls are ignored. The close is queued because this can run
// inside showEvent, before exec() has entered its event loop, or inside a browser signal that must
// return first.
void TfrmVisualizadorHtml::Desistir(const QString &aMotivo)
{
    if (FFalhou)
        return;
    FMotivo = aMotivo;
    FFalhou = true;
    TirarEspera();
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

void TfrmVisualizadorHtml::TempoEsgotado()
{
    if (!FPdfOk)
        Desistir(QStringLiteral("o navegador embutido nao devolveu o PDF em %1 s").arg(TempoLimitePdfMs / 1000));
}

// Keeps each script in FScripts, in the order sent, before running it; retorno may be empty when
// the result is not needed.
void TfrmVisualizadorHtml::Script(const QString &s, std::function<void(const QVariant &)> retorno)
{
    FScripts << s;
    FNavegador->ExecutarScript(s, std::move(retorno));
}

void TfrmVisualizadorHtml::RestaurarTitulo()
{
    setWindowTitle(FTituloBase);
}

// Handles the two words the page can send and ignores other text. For "termica80" the caller's own
// callback comes first, then silent printing on the terminal's printer, and the page's dialog when
// no such printer is found.
void TfrmVisualizadorHtml::ReceberMensagem(const QString &aMensagem)
{
    if (aMensagem == QLatin1String("whatsapp")) {
        GerarPdfEEnviar();
        return;
    }
    if (aMensagem != QLatin1String("termica80"))
        return;
    if (FAoTermica80) {
        FAoTermica80();
        return;
    }
    // A second click while the height is still being measured would print twice.
    if (FMedindo)
        return;
    const QString impressora = ImpressoraTermicaTerminal();
    if (impressora.isEmpty()) {
        Script(QStringLiteral("dialogo('80')"));
        return;
    }
    FImpressoraUsada = impressora;
    setWindowTitle(FTituloBase + QStringLiteral("  |  Imprimindo em ") + impressora + QStringLiteral("..."));
    FMedindo = true;
    // The layout must change before the height is read, as the roll's length depends on it; the
    // script's last expression is the value handed to the callback.
    Script(QStringLiteral("modo('80'); document.body.scrollHeight"), [this](const QVariant &r) {
        if (!FMedindo)
            return;
        FMedindo = false;
        DispararImpressaoSilenciosa(AlturaDaPagina(r));
    });
}

// Converts CSS pixels to inches at 96 per inch, plus a 0.6 margin, with a floor of 3. So 960 gives
// 10.6, 96 gives 1.6 and is raised to 3, and an unreadable or non-positive result counts as 1200,
// giving 13.1.
double TfrmVisualizadorHtml::AlturaDaPagina(const QVariant &resultadoScript)
{
    bool ok = false;
    qint64 px = resultadoScript.toString().trimmed().toLongLong(&ok);
    if (!ok || px <= 0)
        px = 1200;
    const double pol = double(px) / 96.0 + 0.6;
    return pol < 3.0 ? 3.0 : pol;
}

// Takes the paper width from the printer's driver, or LARGURA_80MM_POL when the driver gives none.
// If the print is refused at once, the page's own 80 mm dialog opens instead.
void TfrmVisualizadorHtml::DispararImpressaoSilenciosa(double alturaPol)
{
    double largura = TNavegadorWeb::LarguraFormularioDriver(FImpressoraUsada);
    if (largura <= 0)
        largura = LARGURA_80MM_POL;
    if (!FNavegador->ImprimirNaImpressora(FImpressoraUsada, largura, alturaPol)) {
        RestaurarTitulo();
        Script(QStringLiteral("dialogo('80')"));
    }
}

void TfrmVisualizadorHtml::ImpressaoConcluida(int status)
{
    // Measuring left the page in the 80 mm layout, so the screen returns to A4 whether or not the
    // print worked.
    Script(QStringLiteral("modo('a4')"));
    if (status == 0) {
        setWindowTitle(FTituloBase + QStringLiteral("  |  Enviado para ") + FImpressoraUsada);
        return;
    }
    RestaurarTitulo();
    if (status == 1) {
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Impressora \"") + FImpressoraUsada +
                             QStringLiteral("\" indisponível (desligada/offline?). Confira o cadastro em Configurações "
                                            "de Terminais ou imprima pelo diálogo."));
        return;
    }
    TDialogo::Erro(QStringLiteral("Falha"),
                   QStringLiteral("Falha na impressão (status %1, erro 0x%2).").arg(status).arg(0, 8, 16, QLatin1Char('0')));
}

// Just starts the PDF; the title is restored and the sending happens in PdfConcluido.
void TfrmVisualizadorHtml::GerarPdfEEnviar()
{
    setWindowTitle(FTituloBase + QStringLiteral("  -  gerando PDF..."));
    const QFileInfo fi(FArquivo);
    const QString pdf = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".pdf");
    QFile::remove(pdf);
    if (!FNavegador->ImprimirPdf(pdf, reporting::TPaginaPdf{})) {
        RestaurarTitulo();
        TDialogo::Avisar(ZAP, QStringLiteral("Nao foi possivel gerar o PDF do relatorio."));
    }
}

// Serves both modes: in the PDF run it closes the dialog with the result, on screen it goes on to
// the WhatsApp step. In both, ok is not enough and the file must exist.
void TfrmVisualizadorHtml::PdfConcluido(const QString &arquivo, bool ok)
{
    if (FSoPdf) {
        const bool sucesso = ok && QFileInfo::exists(arquivo);
        FPdfOk = sucesso;
        if (sucesso) {
            if (FTempoLimite)
                FTempoLimite->stop();
            QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
        } else {
            Desistir(QStringLiteral("a impressao em PDF terminou sem o arquivo (ok=%1)")
                         .arg(ok ? QStringLiteral("True") : QStringLiteral("False")));
        }
        return;
    }
    // Must come before the send below, which passes windowTitle() along; otherwise the "gerando
    // PDF..." suffix would go with it.
    RestaurarTitulo();
    if (ok && QFileInfo::exists(arquivo)) {
        QString razao;
        // The company name is optional: without the data module, an active query or the field, it
        // stays empty.
        if (Dados && Dados->qryEmpresa.Ativa() && Dados->qryEmpresa.TemCampo(QStringLiteral("RAZAO")))
            razao = Dados->qryEmpresa.Texto(QStringLiteral("RAZAO"));
        TWhatsApp::PerguntarEEnviar(ZAP, FFoneSugestao, windowTitle(), arquivo, QStringLiteral("RELATORIO"), FNomeCliente,
                                    razao);
    } else {
        TDialogo::Avisar(ZAP, QStringLiteral("Nao foi possivel gerar o PDF do relatorio."));
    }
}

// Finds the printer registered for this computer and returns it spelled as the system lists it. No
// connection, no record, a name that is not installed or an exception all give an empty string,
// which sends the caller to the page's dialog.
QString TfrmVisualizadorHtml::ImpressoraTermicaTerminal()
{
    try {
        if (!Dados || !Dados->Conexao.isOpen())
            return QString();
        const QVariant porta = Dados->Conexao.scalar(
            QStringLiteral("SELECT FIRST 1 PORTA FROM VENDAS_TERMINAIS WHERE UPPER(TRIM(NOME)) = :NOME"),
            {{QStringLiteral("NOME"), TDados::Getcomputer().trimmed().toUpper()}});
        QString nome = porta.toString().trimmed();
        // The prefix is dropped in any letter case: "raw: Balcao" becomes "Balcao".
        if (nome.startsWith(QLatin1String("RAW:"), Qt::CaseInsensitive))
            nome = nome.mid(4).trimmed();
        if (nome.isEmpty())
            return QString();
        for (const QString &instalada : TNavegadorWeb::Impressoras())
            if (instalada.compare(nome, Qt::CaseInsensitive) == 0)
                return instalada;
    } catch (...) {
    }
    return QString();
}

// Makes this viewer the one TRelatorios uses. With no thermal callback given, the 80 mm button
// follows the viewer's own printing path, and no phone or client name is suggested.
void InstalarVisualizadorDeRelatorios()
{
    TRelatorios::Instalar([](const QString &arquivo, const QString &titulo) {
        TfrmVisualizadorHtml::Exibir(arquivo, titulo, nullptr, QString(), QString());
    });
}
