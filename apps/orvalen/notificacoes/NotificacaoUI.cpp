#include "NotificacaoUI.h"

#include "Novidades.h"
#include "base/log/Log.h"
#include "ui/Abas.h"
#include "ui/Botoes.h"
#include "ui/Dialogo.h"
#include "ui/Paineis.h"
#include "ui/Tema.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace notificacoes {

namespace {

const QString CTXNotificacaoUI = QStringLiteral("Notificacoes");
constexpr TCor FUNDO = 0xF4F6F9, BORDA = 0xDEE5E6, TEXTO = 0x212529, TEXTO2 = 0x6C757D, SOBRE = 0xE2E3E5;

struct EstadoUI {
    QPointer<QWidget> dono;
    QPointer<TSinoNotificacoes> sino;
    QList<QPointer<TFormToast>> toasts;
    QPointer<QTimer> animacao;
    QPointer<QTimer> entrada;
    QPointer<TFormCentralNotif> central;
    int paraEntrar = 0;
    int proximo = 0;
    int decorrido = 0;
    TCentralNotificacoes *centro = nullptr;
    std::function<QDateTime()> relogio;
    std::function<QRect()> areaLivre;
};

// The notice of the start-up toast standing for several: its action opens the centre window.
const QString ID_RESUMO = QStringLiteral("RESUMO_INICIO");
const QString ACAO_CENTRAL = QStringLiteral("#central");

TNotificacao ResumoDe(const QList<TNotificacao> &lista)
{
    TNivelNotificacao nivel = nvSucesso;
    QStringList titulos;
    for (const TNotificacao &n : lista) {
        nivel = std::max(nivel, n.Nivel);
        if (titulos.size() < 3)
            titulos << n.Titulo;
    }
    QString detalhe = titulos.join(QStringLiteral(" · "));
    if (lista.size() > titulos.size())
        detalhe += QStringLiteral(" e mais %1").arg(lista.size() - titulos.size());
    return TNotificacao(ID_RESUMO, nivel, QStringLiteral("%1 avisos").arg(lista.size()), detalhe, QStringLiteral("Ver os avisos"),
                        ACAO_CENTRAL, false);
}

EstadoUI &E()
{
    static EstadoUI e;
    return e;
}

template <class F>
void Protegido(const QString &operacao, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        TLog::Erro(CTXNotificacaoUI, operacao, QString::fromUtf8(e.what()));
    } catch (...) {
        TLog::Erro(CTXNotificacaoUI, operacao, QStringLiteral("falha desconhecida"));
    }
}

QFont Fonte(int px, bool negrito)
{
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(px);
    f.setBold(negrito);
    return f;
}

int LarguraTitulo(int w) { return std::max(80, w - 118); }
int LarguraDetalhe(int w) { return std::max(80, w - 78); }

int AlturaTexto(const QFont &f, const QString &t, int w)
{
    return QFontMetrics(f).boundingRect(QRect(0, 0, w, 100000), Qt::TextWordWrap, t).height();
}

void LimparFilhos(QWidget *w)
{
    const auto filhos = w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *c : filhos)
        delete c;
}

TEventoNotificacao PonteAgir()
{
    return [](QWidget *s, const TNotificacao &n) { TNotificacaoUI::Agir(s, n); };
}

TEventoNotificacao PonteFecharToast()
{
    return [](QWidget *s, const TNotificacao &) {
        for (QWidget *w = s; w; w = w->parentWidget())
            if (auto *t = qobject_cast<TFormToast *>(w)) {
                t->Sair();
                return;
            }
    };
}

} // namespace

TCoresNivel CoresDoNivel(TNivelNotificacao aNivel)
{
    switch (aNivel) {
    case nvInfo: return {0x0B7CA8, 0xCFF4FC, QString(QChar(0xE946)), QStringLiteral("i")};
    case nvAviso: return {0xB98900, 0xFFF3CD, QString(QChar(0xE814)), QStringLiteral("!")};
    case nvCritico: return {0xDC3545, 0xF8D7DA, QString(QChar(0xEA39)), QStringLiteral("!")};
    default: return {0x198754, 0xD1E7DD, QString(QChar(0xEC61)), QStringLiteral("v")};
    }
}

// --- card -------------------------------------------------------------------------------------

TCardNotificacao::TCardNotificacao(QWidget *parent)
    : QWidget(parent)
{
    resize(404, 74);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCardNotificacao::PorNotif(const TNotificacao &aNotif)
{
    FNotif = aNotif;
    FTemNotif = true;
    resize(width(), AlturaIdeal());
    update();
}

int TCardNotificacao::AlturaIdeal() const
{
    if (!FTemNotif)
        return 74;
    const int h = AlturaTexto(Fonte(14, true), FNotif.Titulo, LarguraTitulo(width()))
        + AlturaTexto(Fonte(12, false), FNotif.Detalhe, LarguraDetalhe(width())) + (TemAcao() ? 74 : 36);
    return std::max(74, h);
}

QRect TCardNotificacao::RetFechar() const
{
    return Retangulo(width() - 36, 9, width() - 10, 35);
}

QString TCardNotificacao::DicaEm(const QPoint &p) const
{
    if (!FTemNotif)
        return QString();
    if (RetFechar().contains(p))
        return FNaLista ? QStringLiteral("Dispensar até amanhã (não desliga o aviso)") : QStringLiteral("Fechar este aviso");
    if (TemAcao())
        return QStringLiteral("Abrir ") + FNotif.TextoAcao;
    return QString();
}

void TCardNotificacao::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QCor(parentWidget() ? DeQColor(parentWidget()->palette().window().color()) : FUNDO));
    if (!FTemNotif)
        return;
    const TCoresNivel c = CoresDoNivel(FNotif.Nivel);
    PintarPastilhaLado(p, Retangulo(0, 0, 15, height()), 10, c.Acento, c.Acento, true, false, 0);
    const bool realce = FSobreCard && TemAcao();
    PintarPastilhaLado(p, Retangulo(5, 0, width(), height()), 10, realce ? Sombrear(c.Tinta, -55) : clWhite,
                       realce ? c.Acento : BORDA, false, true, realce ? 1.6 : 1);
    PintarCirculo(p, Retangulo(17, 14, 51, 48), c.Tinta, 255);
    p.setPen(QCor(c.Acento));
    if (TemFonteIcone()) {
        PintarGlifo(p, c.Glifo, Retangulo(17, 14, 51, 48), 16, c.Acento);
    } else {
        p.setFont(Fonte(16, true));
        p.drawText(Retangulo(17, 14, 51, 48), Qt::AlignCenter, c.Letra);
    }
    const int lt = LarguraTitulo(width());
    const int ht = AlturaTexto(Fonte(14, true), FNotif.Titulo, lt);
    p.setFont(Fonte(14, true));
    p.setPen(QCor(TEXTO));
    p.drawText(QRect(62, 16, lt, ht), Qt::TextWordWrap, FNotif.Titulo);
    const int ld = LarguraDetalhe(width());
    const int hd = AlturaTexto(Fonte(12, false), FNotif.Detalhe, ld);
    p.setFont(Fonte(12, false));
    p.setPen(QCor(TEXTO2));
    p.drawText(QRect(62, 16 + ht + 4, ld, hd), Qt::TextWordWrap, FNotif.Detalhe);
    FRetAcao = QRect();
    if (TemAcao()) {
        const int topo = 16 + ht + 4 + hd + 10;
        FRetAcao = Retangulo(62, topo, QFontMetrics(Fonte(12, true)).horizontalAdvance(FNotif.TextoAcao) + 100, topo + 28);
        PintarPastilha(p, FRetAcao, 14, FSobreAcao ? c.Acento : c.Tinta, clNone, 255, 0);
        p.setFont(Fonte(12, true));
        p.setPen(QCor(FSobreAcao ? CorDoTextoSobre(c.Acento) : c.Acento));
        p.drawText(FRetAcao.adjusted(0, 0, -16, 0), Qt::AlignCenter, FNotif.TextoAcao);
        if (TemFonteIcone())
            PintarGlifo(p, QString(QChar(0xE76C)), QRect(FRetAcao.right() - 20, FRetAcao.top(), 14, 28), 10,
                        FSobreAcao ? CorDoTextoSobre(c.Acento) : c.Acento);
    }
    if (!FNotif.Lida)
        PintarCirculo(p, Retangulo(width() - 50, 18, width() - 42, 26), c.Acento, 255);
    if (FSobreFechar)
        PintarCirculo(p, RetFechar(), SOBRE, 255);
    const TCor cx = FSobreFechar ? TEXTO : TEXTO2;
    if (TemFonteIcone()) {
        PintarGlifo(p, QString(QChar(0xE711)), RetFechar(), 11, cx);
    } else {
        p.setFont(Fonte(13, true));
        p.setPen(QCor(cx));
        p.drawText(RetFechar(), Qt::AlignCenter, QStringLiteral("x"));
    }
}

void TCardNotificacao::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !FTemNotif)
        return;
    const TNotificacao n = FNotif; // the handler may free this card
    if (RetFechar().contains(e->position().toPoint())) {
        if (AoFechar)
            AoFechar(this, n);
    } else if (TemAcao() && AoAgir) {
        AoAgir(this, n);
    }
}

void TCardNotificacao::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    FSobreCard = true;
    FSobreFechar = RetFechar().contains(p);
    FSobreAcao = !FSobreFechar && FRetAcao.contains(p);
    setCursor(FSobreFechar || TemAcao() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const QString dica = DicaEm(p);
    if (!dica.isEmpty() && (!TDicaBS::Atual() || TDicaBS::Atual()->Texto() != dica || !TDicaBS::Atual()->isVisible()))
        TDicaBS::MostrarPara(this, dica, 6000);
    update();
}

void TCardNotificacao::leaveEvent(QEvent *)
{
    FSobreCard = FSobreFechar = FSobreAcao = false;
    unsetCursor();
    update();
}

void TCardNotificacao::wheelEvent(QWheelEvent *e)
{
    if (FNaLista && TNotificacaoUI::JanelaCentral() && TNotificacaoUI::JanelaCentral()->isVisible()) {
        TNotificacaoUI::JanelaCentral()->Rolar(e->angleDelta().y());
        e->accept();
        return;
    }
    QWidget::wheelEvent(e);
}

// --- bell -------------------------------------------------------------------------------------

TSinoNotificacoes::TSinoNotificacoes(QWidget *parent)
    : QWidget(parent)
{
    resize(46, 46);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Notificações do sistema"));
    if (parent)
        parent->installEventFilter(this);
}

void TSinoNotificacoes::Posicionar()
{
    if (QWidget *barra = parentWidget())
        setGeometry(barra->width() - 62, (barra->height() - 46) / 2, 46, 46);
}

bool TSinoNotificacoes::eventFilter(QObject *o, QEvent *e)
{
    if (o == parentWidget() && e->type() == QEvent::Resize)
        Posicionar();
    return QWidget::eventFilter(o, e);
}

bool TSinoNotificacoes::event(QEvent *e)
{
    if (e->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    else if (e->type() == QEvent::ParentChange && parentWidget())
        parentWidget()->installEventFilter(this);
    return QWidget::event(e);
}

QString TSinoNotificacoes::TextoContador() const
{
    const int n = TNotificacaoUI::Central().TotalNaoLidas();
    if (n <= 0)
        return QString();
    return n >= 100 ? QStringLiteral("99+") : QString::number(n);
}

bool TSinoNotificacoes::ContadorEmPastilha() const
{
    const QString t = TextoContador();
    if (t.isEmpty())
        return false;
    const int lt = QFontMetrics(Fonte(10, true)).horizontalAdvance(t);
    const int w = lt < 6 ? 16 : lt + 10;
    return w > 17;
}

void TSinoNotificacoes::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), parentWidget() ? parentWidget()->palette().window() : QBrush(QCor(FUNDO)));
    if (FSobre)
        PintarCirculo(p, rect().adjusted(4, 4, -4, -4), SOBRE, 255);
    TCentralNotificacoes &c = TNotificacaoUI::Central();
    const TCor cor = c.Total() == 0 ? TEXTO2 : CoresDoNivel(c.NivelMaximo()).Acento;
    if (TemFonteIcone()) {
        PintarGlifo(p, QString(QChar(0xE7E7)), rect(), 20, cor);
    } else {
        p.setFont(Fonte(18, true));
        p.setPen(QCor(cor));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("N"));
    }
    const QString t = TextoContador();
    if (t.isEmpty())
        return;
    const TCor acento = CoresDoNivel(c.NivelMaximo()).Acento;
    const int lt = QFontMetrics(Fonte(10, true)).horizontalAdvance(t);
    const int w = lt < 6 ? 16 : lt + 10;
    QRect r;
    if (w > 17) {
        r = Retangulo(width() - (w / 2) * 2 - 8, 4, width() - 8, 20);
        PintarPastilha(p, r, 8, acento, clNone, 255, 0);
    } else {
        r = Retangulo(width() - 24, 4, width() - 8, 20);
        PintarCirculo(p, r, acento, 255);
    }
    p.setFont(Fonte(10, true));
    p.setPen(QCor(CorDoTextoSobre(acento)));
    p.drawText(r, Qt::AlignCenter, t);
}

void TSinoNotificacoes::enterEvent(QEnterEvent *) { FSobre = true; update(); }
void TSinoNotificacoes::leaveEvent(QEvent *) { FSobre = false; update(); }

void TSinoNotificacoes::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

// --- toast ------------------------------------------------------------------------------------

TFormToast::TFormToast(QWidget *aDono)
    : QWidget(aDono, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setWindowOpacity(0);
}

TFormToast *TFormToast::CriarPara(const TNotificacao &aNotif, QWidget *aDono, TEventoNotificacao aAoAgir,
                                  TEventoNotificacao aAoFechar)
{
    auto *t = new TFormToast(aDono);
    t->FCard = new TCardNotificacao(t);
    t->FCard->setGeometry(0, 0, 404, 74);
    t->FCard->AoAgir = std::move(aAoAgir);
    t->FCard->AoFechar = std::move(aAoFechar);
    t->FCard->PorNotif(aNotif);
    t->resize(404, t->FCard->height());
    ArredondarJanela(t, 10);
    if (aNotif.Fixa || aNotif.Nivel == nvCritico)
        t->FExpira = QDateTime();
    else
        t->FExpira = TNotificacaoUI::Agora().addSecs(aNotif.Nivel == nvAviso ? 22 : 14);
    return t;
}

void TFormToast::Mostrar()
{
    show();
    raise();
}

void TFormToast::Sair()
{
    FSaindo = true;
    FEntrando = false;
}

void TFormToast::enterEvent(QEnterEvent *)
{
    FMouseDentro = true;
}

void TFormToast::leaveEvent(QEvent *)
{
    FMouseDentro = false;
    if (!FSaindo)
        FExpira = TNotificacaoUI::Agora().addSecs(6);
}

// --- centre window ----------------------------------------------------------------------------

TFormCentralNotif::TFormCentralNotif(QWidget *aDono)
    : QWidget(aDono, Qt::Tool | Qt::FramelessWindowHint)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QCor(FUNDO));
    setPalette(pal);
    resize(438, 560);
    FMoldura = new TPainelBS(this);
    FMoldura->PorRaio(10);
    FMoldura->setGeometry(rect());
    FCabecalho = new QWidget(FMoldura);
    FCabecalho->setAutoFillBackground(true);
    FCabecalho->setGeometry(1, 1, width() - 2, 58);
    auto *titulo = new QLabel(QStringLiteral("Notificações"), FCabecalho);
    titulo->setGeometry(16, 10, 220, 20);
    titulo->setFont(Fonte(15, true));
    FResumo = new QLabel(FCabecalho);
    FResumo->setGeometry(16, 32, 240, 16);
    FResumo->setFont(Fonte(11, false));
    auto botao = [this](const QString &glifo, const QString &dica, int x) {
        auto *b = new TBotaoIcone(FCabecalho);
        b->PorGlifo(glifo);
        b->setToolTip(dica);
        b->setGeometry(x, 14, 30, 30);
        b->PorCorFundo(clWhite);
        return b;
    };
    auto *lidas = botao(QString(QChar(0xEC61)), QStringLiteral("Marcar todas como lidas"), width() - 108);
    auto *atualizar = botao(QString(QChar(0xE72C)), QStringLiteral("Atualizar agora"), width() - 74);
    FBotConfig = botao(QString(QChar(0xE713)), QStringLiteral("Escolher quais avisos aparecem"), width() - 40);
    connect(lidas, &TBotaoIcone::clicked, this, [this] { MarcarLidas(); });
    connect(atualizar, &TBotaoIcone::clicked, this, [this] { AtualizarAgora(); });
    connect(FBotConfig, &TBotaoIcone::clicked, this, [this] { AlternarConfig(); });
    FLista = new QWidget(FMoldura);
    FLista->setAutoFillBackground(true);
    FLista->setPalette(pal);
    FLista->setGeometry(1, 59, width() - 2, height() - 60);
    FLista->installEventFilter(this);
}

TFormCentralNotif *TFormCentralNotif::CriarPara(QWidget *aDono, TEventoNotificacao aAoAgir)
{
    auto *f = new TFormCentralNotif(aDono);
    f->FAoAgir = std::move(aAoAgir);
    return f;
}

QList<TCardNotificacao *> TFormCentralNotif::Cards() const
{
    return FLista->findChildren<TCardNotificacao *>(QString(), Qt::FindDirectChildrenOnly);
}

QList<QCheckBox *> TFormCentralNotif::Caixas() const
{
    return FLista->findChildren<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly);
}

void TFormCentralNotif::MontarLista()
{
    LimparFilhos(FLista);
    FDesloc = 0;
    FAlturaConteudo = 0;
    TCentralNotificacoes &c = TNotificacaoUI::Central();
    if (c.Total() == 0) {
        auto *l = new QLabel(QStringLiteral("Nada pendente por aqui.\nCertificado, notas, fila do WhatsApp e financeiro conferidos."), FLista);
        l->setGeometry(24, 56, FLista->width() - 48, 80);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        l->setFont(Fonte(13, false));
        l->show();
        FAlturaConteudo = 150;
        return;
    }
    int y = 10;
    for (const TNotificacao &n : c.Lista()) {
        auto *card = new TCardNotificacao(FLista);
        card->setGeometry(12, y, 404, 74);
        card->PorNaLista(true);
        card->PorNotif(n);
        card->AoAgir = [this](QWidget *s, const TNotificacao &nn) {
            hide();
            if (FAoAgir)
                FAoAgir(s, nn);
        };
        card->AoFechar = [this](QWidget *, const TNotificacao &nn) {
            const QString id = nn.Id;
            QTimer::singleShot(0, this, [this, id] { // the card that asked is freed by the rebuild
                TNotificacaoUI::Central().SilenciarAte(id, 1);
                Recarregar();
                TNotificacaoUI::Repintar();
            });
        };
        card->show();
        y = card->geometry().bottom() + 1 + 8;
    }
    FAlturaConteudo = y - 8 + 8 + 2;
}

void TFormCentralNotif::MontarConfig()
{
    LimparFilhos(FLista);
    FDesloc = 0;
    auto *l = new QLabel(QStringLiteral("A caixa liga e desliga o aviso para esta empresa, de forma permanente. Fechar um card "
                                        "no X é outra coisa: dispensa só até o dia seguinte, e nesse caso aparece uma linha "
                                        "embaixo do aviso."), FLista);
    l->setGeometry(14, 10, FLista->width() - 34, 50);
    l->setWordWrap(true);
    l->setFont(Fonte(11, false));
    l->show();
    TCentralNotificacoes &c = TNotificacaoUI::Central();
    int y = 64;
    for (const TItemCatalogo &item : TCentralNotificacoes::Catalogo()) {
        auto *cb = new QCheckBox(item.Descricao, FLista);
        cb->setGeometry(14, y, FLista->width() - 34, 22);
        cb->setToolTip(item.Id);
        cb->setFont(Fonte(12, false));
        cb->setChecked(c.LigadaNaEmpresa(item.Id));
        const QString id = item.Id;
        connect(cb, &QCheckBox::clicked, this, [id](bool v) { TNotificacaoUI::Central().DefinirHabilitada(id, v); });
        cb->show();
        int altura = 22;
        QDate ate;
        if (c.SilenciadaAte(id, ate)) {
            auto *link = new QLabel(QStringLiteral("fechado no X, volta em %1 - mostrar de novo agora").arg(ate.toString(QStringLiteral("dd/MM"))), FLista);
            link->setGeometry(32, y + 22, FLista->width() - 52, 16);
            link->setStyleSheet(QStringLiteral("color:#0B7CA8; text-decoration:underline;"));
            link->setCursor(Qt::PointingHandCursor);
            link->setObjectName(QStringLiteral("reativar_") + id);
            link->setProperty("id", id);
            link->installEventFilter(this);
            link->show();
            altura = 40;
        }
        y += altura + 6;
    }
    FAlturaConteudo = y + 10;
}

void TFormCentralNotif::showEvent(QShowEvent *e)
{
    qApp->installEventFilter(this);
    QWidget::showEvent(e);
}

void TFormCentralNotif::hideEvent(QHideEvent *e)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(e);
}

bool TFormCentralNotif::eventFilter(QObject *o, QEvent *e)
{
    if (isVisible() && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress) && o->isWidgetType()) {
        auto *w = static_cast<QWidget *>(o);
        const bool dentro = w == this || isAncestorOf(w);
        if (e->type() == QEvent::KeyPress) {
            if (!dentro && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
                hide();
                return true;
            }
        } else if (!dentro) {
            // By where the press happened: an ignored press also reaches the bell's parents.
            const QPoint onde = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
            QWidget *sino = TNotificacaoUI::Sino();
            const bool noSino = sino && sino->isVisible() && QRect(sino->mapToGlobal(QPoint(0, 0)), sino->size()).contains(onde);
            if (!noSino && !frameGeometry().contains(onde))
                hide();
        }
    }
    if (e->type() == QEvent::MouseButtonRelease && o->property("id").isValid()) {
        const QString id = o->property("id").toString();
        QTimer::singleShot(0, this, [this, id] {
            TNotificacaoUI::Central().ReativarAgora(id);
            TNotificacaoUI::Reavaliar();
            Recarregar();
            TNotificacaoUI::Repintar();
        });
        return true;
    }
    if (o == FLista && e->type() == QEvent::Paint) {
        const int maior = MaiorDesloc();
        if (maior > 0) {
            QPainter p(FLista);
            p.setRenderHint(QPainter::Antialiasing);
            const int h = FLista->height();
            const int polegar = std::max(28, int(std::lround(double(h) * h / FAlturaConteudo)));
            const int topo = int(std::lround(double(h - polegar) * FDesloc / maior));
            PintarPastilha(p, Retangulo(FLista->width() - 9, topo + 3, FLista->width() - 5, topo + polegar - 3), 2,
                           Sombrear(BORDA, 18), clNone, 255, 0);
        }
    }
    return QWidget::eventFilter(o, e);
}

QString TFormCentralNotif::Resumo() const
{
    return FResumo->text();
}

void TFormCentralNotif::Recarregar()
{
    if (FModoConfig)
        MontarConfig();
    else
        MontarLista();
    TCentralNotificacoes &c = TNotificacaoUI::Central();
    QString r;
    if (FModoConfig)
        r = QStringLiteral("Escolha o que aparece nesta empresa");
    else if (c.Total() == 0)
        r = QStringLiteral("Nada pendente");
    else {
        r = c.Total() == 1 ? QStringLiteral("1 aviso") : QStringLiteral("%1 avisos").arg(c.Total());
        const int nl = c.TotalNaoLidas();
        r += nl == 0 ? QStringLiteral(", todos vistos")
                     : (nl == 1 ? QStringLiteral(", 1 não lido") : QStringLiteral(", %1 não lidos").arg(nl));
    }
    FResumo->setText(r);
    if (isVisible() && TNotificacaoUI::Sino())
        PosicionarSob(TNotificacaoUI::Sino());
}

void TFormCentralNotif::PosicionarSob(QWidget *aControle)
{
    const int altura = std::clamp(FAlturaConteudo + 58, 200, 560);
    resize(438, altura);
    FMoldura->setGeometry(rect());
    FLista->setGeometry(1, 59, width() - 2, height() - 60);
    if (aControle) {
        const QPoint canto = aControle->mapToGlobal(QPoint(aControle->width(), aControle->height()));
        int x = std::max(8, canto.x() - width());
        int y = canto.y() + 6;
        const QScreen *tela = aControle->screen() ? aControle->screen() : QGuiApplication::primaryScreen();
        const QRect area = tela ? tela->availableGeometry() : QRect(0, 0, 1920, 1080);
        if (y + height() > area.bottom()) {
            y = area.height() - height() - 8;
            if (y < 8)
                y = 8;
        }
        move(x, y);
    }
    ArredondarJanela(this, 10);
}

int TFormCentralNotif::MaiorDesloc() const
{
    return std::max(0, FAlturaConteudo - FLista->height());
}

void TFormCentralNotif::DefinirDesloc(int v)
{
    v = std::clamp(v, 0, MaiorDesloc());
    if (v == FDesloc)
        return;
    FLista->scroll(0, FDesloc - v);
    FDesloc = v;
    FLista->update();
}

void TFormCentralNotif::Rolar(int aDelta)
{
    DefinirDesloc(FDesloc - int(std::lround(aDelta / 120.0 * 60)));
}

void TFormCentralNotif::AlternarConfig()
{
    FModoConfig = !FModoConfig;
    if (!FModoConfig) {
        TNotificacaoUI::Reavaliar();
        TNotificacaoUI::Repintar();
    }
    FBotConfig->PorGlifo(FModoConfig ? QString(QChar(0xE76B)) : QString(QChar(0xE713)));
    FBotConfig->setToolTip(FModoConfig ? QStringLiteral("Voltar para os avisos") : QStringLiteral("Escolher quais avisos aparecem"));
    Recarregar();
}

void TFormCentralNotif::MarcarLidas()
{
    TNotificacaoUI::Central().MarcarTodasLidas();
    Recarregar();
    TNotificacaoUI::Repintar();
}

void TFormCentralNotif::AtualizarAgora()
{
    TNotificacaoUI::Reavaliar();
    Recarregar();
    TNotificacaoUI::Repintar();
}

void TFormCentralNotif::keyPressEvent(QKeyEvent *e)
{
    const int pagina = FLista->height() - 40;
    switch (e->key()) {
    case Qt::Key_Escape:
        if (FModoConfig)
            AlternarConfig();
        else
            hide();
        break;
    case Qt::Key_PageUp: DefinirDesloc(FDesloc - pagina); break;
    case Qt::Key_PageDown: DefinirDesloc(FDesloc + pagina); break;
    case Qt::Key_Home: DefinirDesloc(0); break;
    case Qt::Key_End: DefinirDesloc(MaiorDesloc()); break;
    case Qt::Key_Up:
        if (FModoConfig)
            return QWidget::keyPressEvent(e);
        DefinirDesloc(FDesloc - 40);
        break;
    case Qt::Key_Down:
        if (FModoConfig)
            return QWidget::keyPressEvent(e);
        DefinirDesloc(FDesloc + 40);
        break;
    default: return QWidget::keyPressEvent(e);
    }
    e->accept();
}

void TFormCentralNotif::wheelEvent(QWheelEvent *e)
{
    if (e->angleDelta().y() != 0)
        Rolar(e->angleDelta().y());
    e->accept();
}

bool TFormCentralNotif::event(QEvent *e)
{
    if (e->type() == QEvent::WindowDeactivate && isVisible())
        hide();
    return QWidget::event(e);
}

// --- entry point ------------------------------------------------------------------------------

TCentralNotificacoes &TNotificacaoUI::Central()
{
    return E().centro ? *E().centro : Notificacoes();
}

void TNotificacaoUI::DefinirCentral(TCentralNotificacoes *aCentral) { E().centro = aCentral; }

QDateTime TNotificacaoUI::Agora()
{
    return E().relogio ? E().relogio() : QDateTime::currentDateTime();
}

void TNotificacaoUI::DefinirRelogio(std::function<QDateTime()> aRelogio) { E().relogio = std::move(aRelogio); }
void TNotificacaoUI::DefinirAreaLivre(std::function<QRect()> aArea) { E().areaLivre = std::move(aArea); }

QRect AreaLivreADireita(const QRect &aArea, const QList<QRect> &aOcupados, int aMargem)
{
    int esquerda = aArea.left() + aMargem;
    for (const QRect &r : aOcupados)
        if (r.isValid() && r.intersects(aArea))
            esquerda = std::max(esquerda, r.right() + 1 + aMargem);
    const QRect livre(QPoint(esquerda, aArea.top() + aMargem), QPoint(aArea.right() - aMargem, aArea.bottom() - aMargem));
    return livre.width() >= LarguraMinimaToast ? livre : QRect();
}

bool TNotificacaoUI::Instalada() { return !E().sino.isNull(); }
TSinoNotificacoes *TNotificacaoUI::Sino() { return E().sino.data(); }
QWidget *TNotificacaoUI::Dono() { return E().dono.data(); }
QTimer *TNotificacaoUI::TimerAnimacao() { return E().animacao.data(); }
QTimer *TNotificacaoUI::TimerEntrada() { return E().entrada.data(); }
TFormCentralNotif *TNotificacaoUI::JanelaCentral() { return E().central.data(); }
int TNotificacaoUI::ParaEntrar() { return E().paraEntrar; }

QList<TFormToast *> TNotificacaoUI::Toasts()
{
    QList<TFormToast *> r;
    for (const auto &t : E().toasts)
        if (t)
            r << t.data();
    return r;
}

int TNotificacaoUI::Passo(int aAtual, int aAlvo)
{
    const int d = aAlvo - aAtual;
    if (std::abs(d) <= 2)
        return aAlvo;
    return aAtual + (d > 0 ? 1 : -1) + int(std::lround(d * 0.28));
}

void TNotificacaoUI::Instalar(QWidget *aDono, QWidget *aBarra)
{
    Protegido(QStringLiteral("instalar ui"), [&] {
        if (Instalada() || !aDono || !aBarra)
            return;
        EstadoUI &e = E();
        e.dono = aDono;
        auto *sino = new TSinoNotificacoes(aBarra);
        sino->Posicionar();
        sino->show();
        QObject::connect(sino, &TSinoNotificacoes::clicked, sino, [] { AbrirCentral(); });
        e.sino = sino;
        auto *t = new QTimer(aDono);
        t->setInterval(15);
        QObject::connect(t, &QTimer::timeout, t, [] { Tique(); });
        e.animacao = t;
        TLog::Info(CTXNotificacaoUI, QStringLiteral("ui instalada"), QStringLiteral("sino na barra"));
    });
}

void TNotificacaoUI::MoverPara(QWidget *aNovaCasa)
{
    if (!Instalada() || !aNovaCasa)
        return;
    Protegido(QStringLiteral("mover o sino de casa"), [&] {
        TSinoNotificacoes *s = Sino();
        if (s->parentWidget() == aNovaCasa)
            return;
        s->setParent(aNovaCasa);
        s->Posicionar();
        s->show();
    });
}

namespace {

void IniciarFila()
{
    EstadoUI &e = E();
    TCentralNotificacoes &c = TNotificacaoUI::Central();
    if (!e.sino || c.Total() == 0)
        return;
    e.sino->Pulsar();
    // The notices of the start-up fold into one toast (the centre window lists them).
    e.paraEntrar = 1;
    e.proximo = 0;
    e.decorrido = 0;
    if (e.animacao)
        e.animacao->start();
    TLog::Info(CTXNotificacaoUI, QStringLiteral("toasts"), QStringLiteral("%1 de %2 na fila de entrada").arg(e.paraEntrar).arg(c.Total()));
}

void EntrarProximo()
{
    EstadoUI &e = E();
    const QList<TNotificacao> &lista = TNotificacaoUI::Central().Lista();
    if (e.proximo < lista.size()) {
        const TNotificacao n = lista.size() > 1 ? ResumoDe(lista) : lista[e.proximo];
        TFormToast *t = TFormToast::CriarPara(n, e.dono, PonteAgir(), PonteFecharToast());
        e.toasts.append(t);
        t->Mostrar();
        ++e.proximo;
    }
    --e.paraEntrar;
}

} // namespace

void TNotificacaoUI::Apresentar()
{
    if (!Instalada())
        return;
    Protegido(QStringLiteral("apresentar"), [] {
        Central().Avaliar();
        Repintar();
        IniciarFila();
    });
}

void TNotificacaoUI::ApresentarDepois()
{
    if (!Instalada())
        return;
    Protegido(QStringLiteral("apresentar depois"), [] {
        Central().Avaliar();
        Repintar();
        EstadoUI &e = E();
        if (!e.entrada) {
            e.entrada = new QTimer(e.dono);
            QObject::connect(e.entrada, &QTimer::timeout, e.entrada, [] { AoEntrar(); });
        }
        e.entrada->setInterval(4000);
        e.entrada->stop();
        e.entrada->start();
    });
}

void TNotificacaoUI::AoEntrar()
{
    if (E().entrada)
        E().entrada->stop();
    IniciarFila();
}

void TNotificacaoUI::Reavaliar()
{
    Protegido(QStringLiteral("reavaliar"), [] { Central().Avaliar(); });
}

void TNotificacaoUI::RecontarNFCe()
{
    Protegido(QStringLiteral("recontar nfce"), [] {
        TCentralNotificacoes &c = Central();
        c.RecontarNFCe();
        if (!Instalada())
            return;
        EstadoUI &e = E();
        for (const auto &t : e.toasts) {
            if (!t || t->Saindo())
                continue;
            const QString id = t->Card()->Notif().Id;
            if (id == ID_RESUMO)
                continue;
            const TNotificacao *atual = nullptr;
            for (const TNotificacao &n : c.Lista())
                if (n.Id.compare(id, Qt::CaseInsensitive) == 0)
                    atual = &n;
            if (!atual) {
                t->Sair();
                if (e.animacao)
                    e.animacao->start();
            } else if (atual->Titulo != t->Card()->Notif().Titulo) {
                t->Card()->PorNotif(*atual);
                t->Card()->update();
            }
        }
        if (e.central && e.central->isVisible())
            e.central->Recarregar();
        Repintar();
    });
}

void TNotificacaoUI::Destacar(const QString &aId)
{
    if (!Instalada())
        return;
    Protegido(QStringLiteral("destacar ") + aId, [&] {
        Repintar();
        EstadoUI &e = E();
        for (const TNotificacao &n : Central().Lista()) {
            if (n.Id.compare(aId, Qt::CaseInsensitive) != 0)
                continue;
            e.sino->Pulsar();
            TFormToast *t = TFormToast::CriarPara(n, e.dono, PonteAgir(), PonteFecharToast());
            e.toasts.append(t);
            t->Mostrar();
            if (e.animacao)
                e.animacao->start();
            return;
        }
    });
}

void TNotificacaoUI::AbrirCentral()
{
    if (!Instalada())
        return;
    Protegido(QStringLiteral("abrir central"), [] {
        EstadoUI &e = E();
        if (!e.central)
            e.central = TFormCentralNotif::CriarPara(e.dono, PonteAgir());
        if (e.central->isVisible()) {
            e.central->hide();
            return;
        }
        e.central->Recarregar();
        e.central->PosicionarSob(e.sino);
        e.central->show();
        Repintar();
    });
}

void TNotificacaoUI::Repintar()
{
    if (Instalada())
        E().sino->update();
}

void TNotificacaoUI::Tique()
{
    EstadoUI &e = E();
    if (!e.dono || !e.dono->window()->windowHandle())
        return;
    e.toasts.removeAll(QPointer<TFormToast>());
    // The column the toasts stand in: given by the window (where they cover none of its
    // controls), else the owner's right end below its bars.
    QRect area;
    if (e.areaLivre) {
        area = e.areaLivre();
    } else {
        const QPoint ancora = e.dono->mapToGlobal(QPoint(e.dono->width() - 428, 96));
        area = QRect(ancora, QSize(404, std::max(0, e.dono->height() - 96)));
    }
    const bool semLugar = !area.isValid() || area.width() < LarguraMinimaToast;
    if (semLugar)
        e.paraEntrar = 0;
    if (e.paraEntrar > 0) {
        e.decorrido += 15;
        if (e.toasts.isEmpty() || e.decorrido > 549) {
            e.decorrido = 0;
            EntrarProximo();
        }
    }
    const int largura = semLugar ? 404 : std::min(404, area.width());
    const int X = semLugar ? e.dono->mapToGlobal(QPoint(e.dono->width() - 428, 0)).x() : area.right() + 1 - largura;
    int slot = area.top();
    bool removido = false;
    const QDateTime agora = Agora();
    for (int i = int(e.toasts.size()) - 1; i >= 0; --i) {
        TFormToast *t = e.toasts[i];
        if (!t->FSaindo && t->FExpira.isValid() && !t->FMouseDentro && agora >= t->FExpira)
            t->Sair();
        if (!t->FSaindo && t->width() != largura) {
            t->FCard->resize(largura, t->FCard->height());
            t->FCard->resize(largura, t->FCard->AlturaIdeal());
            t->resize(largura, t->FCard->height());
            ArredondarJanela(t, 10);
        }
        // No room (or none left below the others): it leaves; the bell keeps the notice.
        if (!t->FSaindo && (semLugar || slot + t->height() > area.bottom() + 1))
            t->Sair();
        if (t->FSaindo) {
            const int esq = Passo(t->x(), X + 444);
            t->FOpacidade = std::max(0.0, t->FOpacidade - 20);
            t->move(esq, t->y());
            t->setWindowOpacity(t->FOpacidade / 255.0);
            if (esq >= X + 440 || t->FOpacidade <= 0) {
                e.toasts.removeAt(i);
                delete t;
                removido = true;
            }
            continue;
        }
        t->FAlvoTop = slot;
        if (t->FEntrando) {
            if (!t->FPosicionado) {
                t->move(X + 444, slot);
                t->FPosicionado = true;
            }
            const int esq = Passo(t->x(), X);
            t->move(esq, t->y());
            t->FOpacidade = t->FOpacidade + 22 > 234 ? 255 : t->FOpacidade + 22;
            t->setWindowOpacity(t->FOpacidade / 255.0);
            if (esq == X)
                t->FEntrando = false;
        } else {
            t->move(Passo(t->x(), X), Passo(t->y(), t->FAlvoTop));
        }
        slot = slot + t->height() + 10;
    }
    if (removido)
        Repintar();
    if (e.toasts.isEmpty() && e.paraEntrar <= 0 && e.animacao)
        e.animacao->stop();
}

void TNotificacaoUI::Agir(QWidget *, const TNotificacao &aNotif)
{
    EstadoUI &e = E();
    if (!e.dono || aNotif.AcaoMenu.isEmpty())
        return;
    if (aNotif.AcaoMenu == ACAO_CENTRAL) {
        if (!e.central || !e.central->isVisible())
            AbrirCentral();
        return;
    }
    if (AbrirItemDoMenu(e.dono, aNotif.AcaoMenu, CTXNotificacaoUI, aNotif.Id) == raSemPermissao)
        TDialogo::Informar(QStringLiteral("Notificações"), QStringLiteral("Seu usuário não tem permissão para abrir esta tela."));
}

void TNotificacaoUI::Encerrar()
{
    try {
        EstadoUI &e = E();
        if (e.animacao)
            e.animacao->stop();
        delete e.central.data();
        for (const auto &t : e.toasts)
            delete t.data();
        e.toasts.clear();
        e.paraEntrar = e.proximo = e.decorrido = 0;
        e.sino.clear();
        e.dono.clear();
        e.areaLivre = nullptr;
        e.central.clear();
    } catch (...) {
    }
}

} // namespace notificacoes
