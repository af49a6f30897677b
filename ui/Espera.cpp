/*
 * Paints and drives two wait windows and an opening picture, each kept moving or closed by its own
 * timer. A caller blocks the event loop while it works, so the methods that change a wait window
 * repaint at once or pump events. The status window is one shared instance that is hidden and
 * shown again, and its backdrop lives from show to hide. The loading window is built by
 * MostrarLoading and destroyed by FecharLoading, and its backdrop lives as long as it does. The
 * splash reaches its stored picture path through callbacks set by its owner.
 */
#include "Espera.h"

#include "Abas.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QScreen>
#include <cmath>

// Adding 8 keeps the remainder non-negative for i and fase in 0..7. With fase 2, dot 2 gives k 0
// and opacity 255, dot 3 gives k 1 and 226, and dot 1 gives k 7 and 50.
int OpacidadeDoPonto(int i, int fase) {
    const int k = (i - fase + 8) % 8;
    return 255 - int(std::lround(k * 29.2857));
}

void PintarSpinner(QPainter &p, int alturaCliente, int fase) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const double cx = 41, cy = alturaCliente / 2.0;
    for (int i = 0; i < 8; ++i) {
        // The quarter turn back puts dot 0 at the top; y grows downwards, so higher indexes run
        // clockwise.
        const double a = i * 2 * M_PI / 8 - M_PI / 2;
        p.setBrush(QCor(BS_PRIMARY, OpacidadeDoPonto(i, fase)));
        p.drawEllipse(QPointF(cx + 15 * std::cos(a), cy + 15 * std::sin(a)), 4, 4);
    }
    p.restore();
}

static void PintarCartao(QPainter &p, const QWidget *w) {
    p.fillRect(w->rect(), Qt::white);
    PintarPastilha(p, Retangulo(0, 0, w->width(), w->height()), RAIO_CARD, clNone, BS_BORDA, 255, 1);
}

// Centred over the active form, else the main form, else the screen's work area.
static void CentrarSobreAtiva(QWidget *janela) {
    // The window itself may be the active form, and centring on its own frame would leave it where
    // it is. With no usable area it is not moved.
    QWidget *ativa = FormAtivo();
    QRect area;
    if (ativa && ativa != janela && ativa->isVisible()) area = ativa->frameGeometry();
    else if (QScreen *s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
    if (!area.isEmpty()) janela->move(area.center() - QPoint(janela->width() / 2, janela->height() / 2));
}

static Qt::WindowFlags FlagsDeEspera() {
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
}

// ---------------------------------------------------------------- TfrmStatus

static QPointer<TfrmStatus> GStatus;

TfrmStatus *frmStatus() {
    // The QPointer turns null if the parent form destroys the window, so the next call builds a
    // new one instead of using a dangling pointer.
    if (!GStatus) GStatus = new TfrmStatus(FormAtivo());
    return GStatus;
}

void InstalarEspera() {
    // The first factory lends the shared window; the second hands over a separate, parentless one
    // that the receiver owns.
    InstalarJanelasDeEspera([]() -> TEsperaTela & { return *frmStatus(); },
                            []() -> std::unique_ptr<TEsperaTela> { return std::make_unique<TfrmStatus>(); });
}

TfrmStatus::TfrmStatus(QWidget *parent) : QDialog(parent, FlagsDeEspera()) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    resize(372, 108);
    FTimer.setInterval(90);
    // Eight phases of 90 ms make one turn of the spinner in 720 ms.
    connect(&FTimer, &QTimer::timeout, this, [this] {
        FFase = (FFase + 1) % 8;
        if (FUltimoTexto != FBaseMessage) AjustarLargura();
        update();
    });
    ArredondarJanela(this);
    FTimer.start();
}

TfrmStatus::~TfrmStatus() { LiberarBackdrop(FFundo); }

QString TfrmStatus::CleanDots(const QString &s) {
    QString r = s;
    while (r.endsWith(QLatin1Char('.'))) r.chop(1);
    return r;
}

void TfrmStatus::ShowStatus(const QString &mensagem, int maximo, bool modal) {
    FMaximo = std::max(0, maximo);
    FPosicao = 0;
    UpdateMessage(mensagem, maximo == 0);
    FIsModal = modal;
    // Qt applies a modality change when the window is next shown, so this comes before show().
    setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    show();
    // Lets the window appear before the caller starts its work. Other pending events run here too,
    // so handlers may execute before ShowStatus returns.
    QCoreApplication::processEvents();
}

void TfrmStatus::UpdateProgress(int posicao) {
    // The raw position is kept; LarguraPreenchida clamps it to 0..FMaximo when painting.
    FPosicao = posicao;
    repaint();
}

void TfrmStatus::UpdateMessage(const QString &mensagem, bool animar) {
    QString t = mensagem.trimmed();
    if (t.isEmpty()) t = QStringLiteral("Aguarde");
    // Trimming comes first because a trailing blank would hide the dots: "Lendo... " becomes
    // "Lendo".
    FBaseMessage = CleanDots(t);
    FAnimate = animar;
    AjustarLargura();
    update();
}

void TfrmStatus::CloseStatus() {
    if (FIsModal) setResult(QDialog::Accepted);
    hide();
}

void TfrmStatus::AjustarLargura() {
    FUltimoTexto = FBaseMessage;
    // The 108 covers the 80 left of the text, the 18 right of it and 10 to spare. A text 300 wide
    // gives 408; one of 264 or less stays at 372, and very long ones stop at 640 and are elided in
    // paintEvent.
    const int w = std::clamp(LarguraDoTexto(FontePx(15, true), FBaseMessage) + 108, 372, 640);
    if (w != width()) {
        // The rounded shape and the centred position both depend on the size, so they are redone
        // after a resize.
        resize(w, 108);
        ArredondarJanela(this);
        Centralizar();
    }
}

void TfrmStatus::Centralizar() { CentrarSobreAtiva(this); }

QRect TfrmStatus::Trilho() const { return Retangulo(80, height() / 2 + 14, width() - 18, height() / 2 + 20); }

int TfrmStatus::LarguraPreenchida() const {
    if (FMaximo < 1) return 0;
    // The product is taken in 64 bits so a large position cannot overflow, and before the division
    // so the fraction survives: a track 200 wide at 30 of 120 fills 50.
    return int(qint64(Trilho().width()) * std::clamp(FPosicao, 0, FMaximo) / FMaximo);
}

void TfrmStatus::paintEvent(QPaintEvent *) {
    QPainter p(this);
    PintarCartao(p, this);
    PintarSpinner(p, height(), FFase);
    const int larg = width() - 98;
    // With progress the label takes y 26 to 52 of the 108 high window, leaving room for the track
    // that starts at 68; without it the text is centred over the full height.
    QRect rotulo = FMaximo > 0 ? QRect(80, height() / 2 - 2 - 26, larg, 26) : QRect(80, 0, larg, height());
    p.setFont(FontePx(15, true));
    p.setPen(QCor(BS_BODY));
    p.drawText(rotulo, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(FBaseMessage, Qt::ElideRight, larg));
    if (FMaximo > 0) {
        const QRect t = Trilho();
        PintarPastilha(p, t, 3, BS_BORDA, clNone, 255, 1);
        const int w = LarguraPreenchida();
        if (w >= 1) PintarPastilha(p, QRect(t.left(), t.top(), w, t.height()), 3, BS_PRIMARY, clNone, 255, 1);
    }
}

void TfrmStatus::showEvent(QShowEvent *) {
    AjustarLargura();
    Centralizar();
    if (!FFundo) FFundo = CriarBackdrop();
    // Comes after the backdrop is created, so that this window ends up above it.
    raise();
    FTimer.start();
}

void TfrmStatus::hideEvent(QHideEvent *) { LiberarBackdrop(FFundo); }

// ---------------------------------------------------------------- TFrmLoading

static QPointer<TFrmLoading> GLoading;

TFrmLoading::TFrmLoading(QWidget *parent) : QWidget(parent, FlagsDeEspera()) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(372, 108);
    FTimer.setInterval(90);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        FFase = (FFase + 1) % 8;
        update();
    });
    FTimer.start();
    ArredondarJanela(this);
    CentrarSobreAtiva(this);
    FFundo = CriarBackdrop();
}

TFrmLoading::~TFrmLoading() {
    // Clearing the backdrop belongs to destruction here, since hiding this window does not release
    // it.
    FTimer.stop();
    LiberarBackdrop(FFundo);
}

void TFrmLoading::Definir(const QString &titulo, const QString &detalhe) {
    FTitulo = titulo;
    FDetalhe = detalhe;
    CentrarSobreAtiva(this);
    repaint();
}

void TFrmLoading::paintEvent(QPaintEvent *) {
    QPainter p(this);
    PintarCartao(p, this);
    PintarSpinner(p, height(), FFase);
    const int larg = width() - 18 - 80;
    const int meio = height() / 2;
    auto linha = [&](const QString &t, const QFont &f, TCor cor, const QRect &r) {
        p.setFont(f);
        p.setPen(QCor(cor));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(t, Qt::ElideRight, larg));
    };
    if (FDetalhe.trimmed().isEmpty()) {
        linha(FTitulo, FontePt(11, true), BS_BODY, QRect(80, 0, larg, height()));
    } else {
        // Title and detail meet at the middle: 34 to 54 and 54 to 74 in a window 108 high.
        linha(FTitulo, FontePt(11, true), BS_BODY, QRect(80, meio - 20, larg, 20));
        linha(FDetalhe, FontePt(9), BS_MUTED, QRect(80, meio, larg, 20));
    }
}

void MostrarLoading(const QString &titulo, const QString &detalhe) {
    if (!GLoading) GLoading = new TFrmLoading(FormAtivo());
    GLoading->Definir(titulo, detalhe);
    GLoading->show();
    // The repaint inside Definir has no effect on a window still hidden, so a first call needs
    // this one after show().
    GLoading->repaint();
}

void AtualizarLoading(const QString &titulo, const QString &detalhe) {
    if (!GLoading) return;
    GLoading->Definir(titulo, detalhe);
    // Keeps the spinner turning between updates. GLoading is not touched afterwards, so an event
    // handler may close the window meanwhile.
    QCoreApplication::processEvents();
}

void FecharLoading() {
    if (!GLoading) return;
    GLoading->hide();
    // Deleted at once rather than through deleteLater, so the backdrop is released before the
    // caller goes on.
    delete GLoading.data();
    GLoading = nullptr;
}

TFrmLoading *LoadingAtual() { return GLoading; }

// ---------------------------------------------------------------- TfrmSplash

TfrmSplash::TfrmSplash(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setFixedSize(511, 484);
    FTimer.setSingleShot(true);
    FTimer.setInterval(3000);
    connect(&FTimer, &QTimer::timeout, this, &QDialog::accept);
    EscolherArquivo = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("Imagens (*.png *.jpg *.jpeg *.bmp)"));
    };
}

void TfrmSplash::CarregaImagem() {
    const QString caminho = LerCaminho ? LerCaminho().trimmed() : QString();
    if (!caminho.isEmpty() && QFileInfo::exists(caminho)) {
        QImage img(caminho);
        // A path that is blank, missing or unreadable leaves the earlier picture in place; with
        // none loaded, paintEvent draws the built-in one.
        if (!img.isNull()) FImagem = img;
    }
    update();
}

void TfrmSplash::showEvent(QShowEvent *) {
    CarregaImagem();
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // The countdown starts at showing, so time between construction and display does not shorten
    // it.
    FTimer.start();
}

void TfrmSplash::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (!FImagem.isNull()) {
        p.fillRect(rect(), Qt::white);
        const QImage img = FImagem.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawImage((width() - img.width()) / 2, (height() - img.height()) / 2, img);
        return;
    }
    // the built-in picture
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QCor(COR_FAIXA));
    g.setColorAt(1, QCor(0x1D2D4C));
    p.fillRect(rect(), g);
    p.setPen(Qt::white);
    p.setFont(FontePx(44, true));
    p.drawText(rect().adjusted(0, -30, 0, -30), Qt::AlignCenter, QCoreApplication::applicationName());
    p.setFont(FontePx(15));
    p.drawText(rect().adjusted(0, 50, 0, 50), Qt::AlignCenter, QStringLiteral("Aguarde"));
}

void TfrmSplash::mouseDoubleClickEvent(QMouseEvent *) {
    if (PersonalizacaoBloqueada && PersonalizacaoBloqueada()) return;
    // Stopped while the person picks a file, or the splash would accept itself under the open file
    // dialog. The restart below gives a full interval again, even after a cancelled choice.
    FTimer.stop();
    const QString arquivo = EscolherArquivo ? EscolherArquivo().trimmed() : QString();
    if (!arquivo.isEmpty()) {
        if (GravarCaminho) GravarCaminho(arquivo);
        if (LerCaminho) CarregaImagem();
    }
    FTimer.start();
}
