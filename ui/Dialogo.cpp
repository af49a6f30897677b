#include "Dialogo.h"

#include "Abas.h"
#include "Botoes.h"
#include "base/util/Diagnostico.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <memory>

namespace {
constexpr int ALT_CABECALHO = 72, ALT_RODAPE = 72, ALT_ACENTO = 4, MARGEM = 24, ICONE_D = 46,
              LARGURA_MIN = 620, LARGURA_MAX = 940, ALT_MSG_MAX = 300, ALT_DET_MIN = 90,
              ALT_DET_MAX = 360, RAIO_CAIXA_DLG = 8;
constexpr double TAM_FONTE_DET = 9;

QHash<QString, TJanelaDialogo::TArranjo> &Arranjos() {
    static QHash<QString, TJanelaDialogo::TArranjo> a;
    return a;
}

QLabel *Rotulo(QWidget *pai, const QString &texto, const QFont &f, TCor cor, bool quebra) {
    auto *l = new QLabel(pai);
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    l->setText(texto);
    l->setFont(f);
    l->setWordWrap(quebra);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QCor(cor));
    l->setPalette(pal);
    return l;
}

// Word-wrapped height that also breaks words longer than the width.
int AlturaQuebrada(const QFont &f, const QString &texto, int largura) {
    if (texto.trimmed().isEmpty()) return 0;
    QTextDocument doc;
    doc.setDefaultFont(f);
    doc.setDocumentMargin(0);
    QTextOption o;
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(o);
    doc.setPlainText(texto);
    doc.setTextWidth(largura);
    return int(std::ceil(doc.size().height())) + QFontMetrics(f).height() / 2;
}

// Plain text, wrapped anywhere when needed; scrolls when taller than its box.
QTextEdit *TextoSimples(QWidget *pai, const QString &texto, const QFont &f, TCor cor, bool rolagem) {
    auto *t = new QTextEdit(pai);
    t->setReadOnly(true);
    t->setAcceptRichText(false);
    t->setFrameShape(QFrame::NoFrame);
    t->setFont(f);
    t->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    t->document()->setDocumentMargin(0);
    t->setPlainText(texto);
    t->setVerticalScrollBarPolicy(rolagem ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setTextInteractionFlags(rolagem ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       : Qt::NoTextInteraction);
    t->setFocusPolicy(rolagem ? Qt::ClickFocus : Qt::NoFocus);
    QPalette pal = t->palette();
    pal.setColor(QPalette::Text, QCor(cor));
    pal.setColor(QPalette::Base, rolagem ? QColor(Qt::white) : QColor(0, 0, 0, 0));
    t->setPalette(pal);
    if (!rolagem) t->viewport()->setAutoFillBackground(false);
    return t;
}
}  // namespace

bool TJanelaDialogo::Backdrop = true;

TCor CorDoTipo(TTipoDialogo t) {
    switch (t) {
    case tdInfo: return 0x0B7CA8;
    case tdAviso: return 0xB98900;
    case tdPergunta: return 0x0D6EFD;
    case tdErro: return 0xDC3545;
    case tdSucesso: return 0x198754;
    }
    return 0x0D6EFD;
}

TCor CorSuaveDoTipo(TTipoDialogo t) {
    switch (t) {
    case tdInfo: return 0xCFF4FC;
    case tdAviso: return 0xFFF3CD;
    case tdPergunta: return 0xCFE2FF;
    case tdErro: return 0xF8D7DA;
    case tdSucesso: return 0xD1E7DD;
    }
    return 0xCFE2FF;
}

QString GlifoDoTipo(TTipoDialogo t) {
    switch (t) {
    case tdInfo: return GL_INFO;
    case tdAviso: return GL_AVISO;
    case tdPergunta: return GL_PERGUNTA;
    case tdErro: return GL_ERRO;
    case tdSucesso: return GL_OK;
    }
    return GL_INFO;
}

QString FallbackDoTipo(TTipoDialogo t) {
    switch (t) {
    case tdInfo: return QStringLiteral("i");
    case tdAviso: return QStringLiteral("!");
    case tdPergunta: return QStringLiteral("?");
    case tdErro: return QStringLiteral("X");
    case tdSucesso: return QStringLiteral("v");
    }
    return QStringLiteral("i");
}

TEstiloBotao EstiloDaOpcao(int indice, int padrao, TTipoDialogo tipo, bool perigo) {
    if (indice != padrao) return ebSecundario;
    if (perigo || tipo == tdErro) return ebPerigo;
    if (tipo == tdSucesso) return ebSucesso;
    return ebPrimario;
}

// ---------------------------------------------------------------- TFormDialogo

TFormDialogo::TFormDialogo(TTipoDialogo tipo) : QDialog(FormAtivo()), FTipo(tipo) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(TDialogo::NomeSistema());
    setModal(true);
    FGlifo = TemFonteIcone() ? GlifoDoTipo(tipo) : FallbackDoTipo(tipo);
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    setFont(FontePt(9));
}

void TFormDialogo::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const int W = width(), H = height();
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(0, 0, W, ALT_ACENTO), QCor(CorDoTipo(FTipo)));
    const QRect circulo = Retangulo(24, 15, 70, 61);
    PintarCirculo(p, circulo, CorSuaveDoTipo(FTipo), 255);
    if (TemFonteIcone() && FGlifo.size() == 1 && FGlifo[0].unicode() >= 0xE000) {
        PintarGlifo(p, FGlifo, circulo, PtParaPx(15) + 2, CorDoTipo(FTipo));
    } else {
        p.setFont(FontePt(16, true));
        p.setPen(QCor(CorDoTipo(FTipo)));
        TextoCentral(p, FGlifo, circulo);
    }
    p.fillRect(QRect(0, ALT_CABECALHO, W, 1), QCor(BS_BORDA));
    if (FAltDetalhe > 0)
        PintarPastilha(p, Retangulo(23, FTopoDetalhe - 1, W - 23, FTopoDetalhe + FAltDetalhe + 1), RAIO_CAIXA_DLG,
                       BS_SUPERFICIE, BS_BORDA, 255, 1);
    if (!FCaixaCampo.isEmpty()) PintarPastilha(p, FCaixaCampo, RAIO_CAIXA_DLG, clWhite, BS_BORDA, 255, 1);
    p.fillRect(QRect(0, H - ALT_RODAPE, W, ALT_RODAPE), QCor(BS_SUPERFICIE));
    p.fillRect(QRect(0, H - ALT_RODAPE, W, 1), QCor(BS_BORDA));
    PintarPastilha(p, Retangulo(0, 0, W, H), RAIO_CARD, clNone, BS_BORDA, 255, 1);
}

void TFormDialogo::Escolher(int opcao) {
    if (opcao >= 0 && FPodeConfirmar && opcao == 1 && FCampo && !FPodeConfirmar()) return;  // keeps asking
    FResultado = opcao;
    if (opcao >= 0) accept();
    else QDialog::reject();
}

void TFormDialogo::reject() { Escolher(-1); }

void TFormDialogo::MoverFoco(int passo) {
    auto *atual = qobject_cast<TBotaoBS *>(focusWidget());
    const int i = FBotoes.indexOf(atual);
    if (i < 0 || FBotoes.isEmpty()) return;
    // creation order runs right to left: "left" is the next one
    const int n = int(FBotoes.size());
    const int j = (i + passo + n) % n;
    if (FBotoes[j]->isEnabled()) FBotoes[j]->setFocus();
}

bool TFormDialogo::AoTeclar(QKeyEvent *e) {
    auto *focado = qobject_cast<TBotaoBS *>(focusWidget());
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const int opcao = focado ? focado->Tag() : FTagPadrao;
        if (opcao >= 0) Escolher(opcao);
        return true;
    }
    case Qt::Key_Escape: Escolher(-1); return true;
    case Qt::Key_Space:
        if (focado) {
            Escolher(focado->Tag());
            return true;
        }
        return false;
    case Qt::Key_Left:
        if (focado) { MoverFoco(+1); return true; }
        return false;
    case Qt::Key_Right:
        if (focado) { MoverFoco(-1); return true; }
        return false;
    default: return false;
    }
}

void TFormDialogo::keyPressEvent(QKeyEvent *e) {
    if (!AoTeclar(e)) QDialog::keyPressEvent(e);
}

bool TFormDialogo::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::KeyPress && qobject_cast<QWidget *>(o) && static_cast<QWidget *>(o)->window() == this)
        return AoTeclar(static_cast<QKeyEvent *>(e));
    return QDialog::eventFilter(o, e);
}

void TFormDialogo::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && e->position().y() < ALT_CABECALHO) {
        FArrastando = true;
        FArrasto = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void TFormDialogo::mouseMoveEvent(QMouseEvent *e) {
    if (FArrastando && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - FArrasto);
    else FArrastando = false;
}

void TFormDialogo::AoMudarCampo() {
    if (!FValidar || !FCampo) return;
    const TEstadoCampo s = FValidar(FCampo->text());
    if (FEstado) {
        FEstado->setText(s.Texto);
        QPalette pal = FEstado->palette();
        pal.setColor(QPalette::WindowText, QCor(s.Nivel == tdInfo ? BS_MUTED : CorDoTipo(s.Nivel)));
        FEstado->setPalette(pal);
    }
    if (FBotaoOk) FBotaoOk->setEnabled(s.Libera);
    FTagPadrao = s.Libera ? 1 : -1;
}

// ---------------------------------------------------------------- TJanelaDialogo

QPoint TJanelaDialogo::PosicaoNaTela(const QRect &centro, const QSize &tamanho, const QRect &tela)
{
    QPoint p(centro.x() + (centro.width() - tamanho.width()) / 2, centro.y() + (centro.height() - tamanho.height()) / 2);
    if (!tela.isValid())
        return p;
    p.setX(std::max(tela.left(), std::min(p.x(), tela.right() + 1 - tamanho.width())));
    p.setY(std::max(tela.top(), std::min(p.y(), tela.bottom() + 1 - tamanho.height())));
    return p;
}

// Shows the window modally; answers the option chosen.
static int Executar(TFormDialogo *form) {
    for (QWidget *w : form->findChildren<QWidget *>()) w->installEventFilter(form);
    QWidget *fundo = nullptr;
    BackdropLigado = TJanelaDialogo::Backdrop;
    fundo = CriarBackdrop();
    // Centred on its owner's window when that is on screen, else on the screen; never past
    // the screen's edges (a small or hidden owner at a corner pushed it half off the screen).
    QScreen *s = QGuiApplication::primaryScreen();
    QWidget *dono = form->parentWidget() ? form->parentWidget()->window() : nullptr;
    if (dono && dono->isVisible() && dono->screen())
        s = dono->screen();
    const QRect tela = s ? s->availableGeometry() : QRect();
    const QRect centro = dono && dono->isVisible() ? dono->frameGeometry() : tela;
    if (centro.isValid())
        form->move(TJanelaDialogo::PosicaoNaTela(centro, form->size(), tela));
    ArredondarJanela(form, RAIO_CARD);
    struct Libera {
        QWidget *&f;
        ~Libera() { LiberarBackdrop(f); }
    } libera{fundo};
    QPointer<QWidget> antes = QApplication::activeWindow();
    form->exec();
    // With no window manager nobody gives the focus back when the dialog closes: the window
    // that was active before takes it again, so its keys keep working without a click.
    if (antes && antes != form && antes->isVisible() && QApplication::activeWindow() != antes)
        antes->activateWindow();
    return form->Resultado();
}

static void CriarCabecalho(TFormDialogo *form, const QString &titulo, int largura) {
    auto *l = Rotulo(form, QString(), FontePt(12, true), BS_BODY, false);
    l->setGeometry(86, 4, largura - 144, 68);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setText(QFontMetrics(l->font()).elidedText(titulo, Qt::ElideRight, largura - 144));
    auto *fechar = new TBotaoIcone(form);
    fechar->setGeometry(largura - 54, 23, 30, 30);
    fechar->setToolTip(QStringLiteral("Fechar (Esc)"));
    QObject::connect(fechar, &TBotaoIcone::clicked, form, [form] { form->reject(); });
}

static TBotaoBS *CriarBotoes(TFormDialogo *form, QList<TBotaoBS *> &botoes, const QStringList &opcoes,
                             const QList<TEstiloBotao> &estilos, int padrao, int direita, int altura) {
    int x = direita;
    TBotaoBS *botaoPadrao = nullptr;
    for (int i = int(opcoes.size()) - 1; i >= 0; --i) {
        auto *b = new TBotaoBS(form);
        b->setText(opcoes[i]);
        b->setFont(FontePt(10));
        b->PorCorFundo(BS_SUPERFICIE);
        b->PorEstilo(estilos[i]);
        const int corpo = std::max(LarguraDoTexto(FontePt(10), opcoes[i]) + 40, LARG_BOTAO_MIN);
        x -= corpo;
        b->setGeometry(x - 4, altura - 59, corpo + 8, 46);
        x -= 10;
        b->PorTag(i);
        QObject::connect(b, &TBotaoBS::clicked, form, [form, i] { form->Escolher(i); });
        botoes.append(b);
        if (i == padrao) botaoPadrao = b;
    }
    return botaoPadrao;
}

// The message window: message, details, note and one button per option.
TFormDialogo *TJanelaDialogo::MontarMensagem(const TPedidoDialogo &pedido) {
    const TTipoDialogo tipo = pedido.Tipo;
    const QStringList &opcoes = pedido.Opcoes;
    const QStringList &detalhes = pedido.Detalhes;
    auto *form = new TFormDialogo(tipo);
    int largura = LARGURA_MIN;
    const QFont fDet = FonteDetalhe(TAM_FONTE_DET);
    int maisLarga = 0;
    for (const QString &l : detalhes) maisLarga = std::max(maisLarga, LarguraDoTexto(fDet, l));
    if (!detalhes.isEmpty()) largura = std::clamp(maisLarga + 76, LARGURA_MIN, LARGURA_MAX);
    const int C = largura - 48;
    CriarCabecalho(form, pedido.Titulo, largura);

    int y = 92;
    const QFont fMsg = FontePt(10);
    int h = AlturaQuebrada(fMsg, pedido.Texto, C) + 6;
    const bool rola = h > ALT_MSG_MAX;
    if (rola) h = ALT_MSG_MAX;
    form->FMensagem = TextoSimples(form, pedido.Texto, fMsg, BS_BODY, rola);
    form->FMensagem->setGeometry(MARGEM, y, C, h);
    y += h + 14;

    if (!detalhes.isEmpty()) {
        auto *m = new QPlainTextEdit(form);
        m->setReadOnly(true);
        m->setFrameShape(QFrame::NoFrame);
        m->setFont(fDet);
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setPlainText(detalhes.join(QLatin1Char('\n')));
        QPalette pal = m->palette();
        pal.setColor(QPalette::Base, QCor(BS_SUPERFICIE));
        pal.setColor(QPalette::Text, QCor(BS_BODY));
        m->setPalette(pal);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        const bool horizontal = C - 28 < maisLarga;
        m->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        int caixa = (QFontMetrics(fDet).height() + 2) * int(detalhes.size()) + 10 + (horizontal ? 18 : 0);
        caixa = std::clamp(caixa, ALT_DET_MIN, ALT_DET_MAX);
        m->setGeometry(30, y + 5, C - 12, caixa - 10);
        form->FTopoDetalhe = y;
        form->FAltDetalhe = caixa;
        form->FDetalhe = m;
        y += caixa + 14;
    }
    if (!pedido.Nota.trimmed().isEmpty()) {
        const QFont fNota = FontePt(9, false, true);
        const int hn = AlturaQuebrada(fNota, pedido.Nota, C);
        auto *l = TextoSimples(form, pedido.Nota, fNota, BS_MUTED, false);
        l->setGeometry(MARGEM, y, C, hn + 6);
        y += hn + 14;
    }
    const int altura = y + 64;
    form->setFixedSize(largura, altura);
    QList<TEstiloBotao> estilos;
    for (int i = 0; i < opcoes.size(); ++i) estilos << EstiloDaOpcao(i, pedido.Padrao, tipo, pedido.Perigo);
    TBotaoBS *bp = CriarBotoes(form, form->FBotoes, opcoes, estilos, pedido.Padrao, largura - 24, altura);
    form->FTagPadrao = pedido.Padrao;
    if (bp) bp->setFocus();
    return form;
}

// Common part of the prompts: header, label, text and the input box; returns the edit.
static QLineEdit *MontarPergunta(TFormDialogo *form, const QString &titulo, const QString &rotulo,
                                 const QString &texto, int &y) {
    CriarCabecalho(form, titulo, 620);
    y = 92;
    if (!rotulo.isEmpty()) {
        const QFont f = FontePt(10, true);
        const int h = AlturaQuebrada(f, rotulo, 572);
        auto *l = TextoSimples(form, rotulo, f, BS_BODY, false);
        l->setGeometry(24, 92, 572, h + 4);
        y = h + 104;
    }
    const QFont f = FontePt(10);
    const int h = AlturaQuebrada(f, texto, 572);
    auto *l = TextoSimples(form, texto, f, BS_BODY, false);
    l->setGeometry(24, y, 572, h + 4);
    y += h + 4 + 14;
    auto *e = new QLineEdit(form);
    e->setFrame(false);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, QCor(BS_BODY));
    e->setPalette(pal);
    return e;
}

// Bottom of the text and password prompts: the optional note under the input (which ends at
// d) and the Cancel / OK buttons, added to botoes; sizes the form.
static void MontarRodapePergunta(TFormDialogo *form, QList<TBotaoBS *> &botoes, int d, const QString &nota,
                                 const QStringList &opcoes) {
    int fundo = d + 14;
    if (!nota.trimmed().isEmpty()) {
        const QFont fn = FontePt(9, false, true);
        const int n = AlturaQuebrada(fn, nota, 572);
        auto *l = TextoSimples(form, nota, fn, BS_MUTED, false);
        l->setGeometry(24, d + 14, 572, n + 4);
        fundo = d + n + 4 + 22;
    }
    const int altura = fundo + 64;
    form->setFixedSize(620, altura);
    CriarBotoes(form, botoes, opcoes, {ebSecundario, ebPrimario}, 1, 596, altura);
}

// The text prompt (hidden text for a password).
TFormDialogo *TJanelaDialogo::MontarTexto(const TPedidoDialogo &pedido) {
    auto *form = new TFormDialogo(tdPergunta);
    if (pedido.Senha && TemFonteIcone()) form->FGlifo = GL_CADEADO;
    int y;
    QLineEdit *e = MontarPergunta(form, pedido.Titulo, pedido.Rotulo, pedido.Texto, y);
    form->FCaixaCampo = Retangulo(24, y, 596, y + 44);
    e->setGeometry(34, y + 10, 552, 24);
    e->setFont(FontePt(11));
    int d = y + 44;
    if (pedido.Senha) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(64);
    } else {
        if (pedido.Tamanho > 0) e->setMaxLength(pedido.Tamanho);
        if (pedido.SoNumeros)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
        e->setText(pedido.Atual);
        if (pedido.Validar) {
            form->FEstado = Rotulo(form, QString(), FontePt(9), BS_MUTED, true);
            form->FEstado->setGeometry(26, d + 8, 568, 32);
            form->FValidar = pedido.Validar;
            form->FCampo = e;
            QObject::connect(e, &QLineEdit::textChanged, form, [form] { form->AoMudarCampo(); });
            d += 40;
        }
    }
    form->FCampo = e;
    MontarRodapePergunta(form, form->FBotoes, d, pedido.Nota, pedido.Opcoes);
    form->FBotaoOk = form->FBotoes.first();
    form->FTagPadrao = 1;
    form->AoMudarCampo();
    e->setFocus();
    return form;
}

// The value prompt: a short right-aligned input and its unit.
TFormDialogo *TJanelaDialogo::MontarValor(const TPedidoDialogo &pedido) {
    auto *form = new TFormDialogo(tdPergunta);
    if (TemFonteIcone()) form->FGlifo = GL_NUMERO;
    int y;
    QLineEdit *e = MontarPergunta(form, pedido.Titulo, pedido.Rotulo, pedido.Texto, y);
    const int d0 = y;
    form->FCaixaCampo = Retangulo(24, d0, 174, d0 + 44);
    e->setGeometry(34, d0 + 10, 130, 24);
    e->setFont(FontePt(14, true));
    e->setAlignment(Qt::AlignRight);
    e->setMaxLength(9);
    if (!pedido.Unidade.isEmpty()) {
        auto *u = Rotulo(form, pedido.Unidade, FontePt(14, true), BS_MUTED, false);
        u->setGeometry(188, d0 + 12, 70, 26);
    }
    // A text that is not a number is refused: the status line says so and the prompt stays.
    form->FEstado = Rotulo(form, QString(), FontePt(9), BS_DANGER, true);
    form->FEstado->setGeometry(270, d0 + 6, 326, 36);
    form->FCampo = e;
    form->FPodeConfirmar = [form, e]() {
        if (TDialogo::LerValor(e->text())) return true;
        form->FEstado->setText(TDialogo::ValorInvalido());
        e->selectAll();
        return false;
    };
    QObject::connect(e, &QLineEdit::textEdited, form, [form] { form->FEstado->clear(); });
    int d = d0 + 58;
    int fundo = d;
    if (!pedido.Nota.trimmed().isEmpty()) {
        const QFont fn = FontePt(9, false, true);
        const int n = AlturaQuebrada(fn, pedido.Nota, 572);
        auto *l = TextoSimples(form, pedido.Nota, fn, BS_MUTED, false);
        l->setGeometry(24, d, 572, n + 4);
        fundo = d + n + 4 + 14;
    }
    const int altura = fundo + 64;
    form->setFixedSize(620, altura);
    CriarBotoes(form, form->FBotoes, pedido.Opcoes, {ebSecundario, ebPrimario}, 1, 596, altura);
    form->FBotaoOk = form->FBotoes.first();
    form->FTagPadrao = 1;
    e->setFocus();
    return form;
}

std::unique_ptr<TFormDialogo> TJanelaDialogo::Construir(const TPedidoDialogo &pedido) {
    std::unique_ptr<TFormDialogo> form(pedido.Especie == TPedidoDialogo::peTexto  ? MontarTexto(pedido)
                                       : pedido.Especie == TPedidoDialogo::peValor ? MontarValor(pedido)
                                                                                   : MontarMensagem(pedido));
    if (pedido.Especie == TPedidoDialogo::peMensagem && !pedido.Arranjo.isEmpty())
        if (const TArranjo arranjo = Arranjos().value(pedido.Arranjo)) arranjo(form.get(), pedido);
    return form;
}

TRespostaDialogo TJanelaDialogo::Mostrar(const TPedidoDialogo &pedido) {
    std::unique_ptr<TFormDialogo> form = Construir(pedido);
    if (pedido.Especie == TPedidoDialogo::peMensagem && pedido.EsperaMs >= 1 && !form->Botoes().isEmpty())
        ContarAteFechar(form.get(), pedido.EsperaMs);
    const int r = Executar(form.get());
    return {r, form->FCampo ? form->FCampo->text() : QString()};
}

void TJanelaDialogo::RegistrarArranjo(const QString &nome, TArranjo arranjo) { Arranjos().insert(nome, std::move(arranjo)); }

void TJanelaDialogo::Instalar() { TDialogo::InstalarJanela([](const TPedidoDialogo &p) { return Mostrar(p); }); }

// ---------------------------------------------------------------- exception hook

void InstalarGanchoDeErro() {
    if (!TemaAoRegistrar && !TemaAoFalhar) LigarTemaAoLog();
    TJanelaDialogo::Instalar();
    TAplicacao::DefinirAoFalhar([](QObject *s, const std::exception &e) { TGanchoErro::AoFalhar(s, e); });
    TAplicacao::InstalarTerminar();
}

void LigarTemaAoLog() {
    LigarRegistroAoLog();
    TDiagnostico::DefinirContextoDeTela([]() {
        QString r = QStringLiteral("tela=");
        QWidget *ativa = QApplication::activeWindow();
        r += ativa ? QString::fromLatin1(ativa->metaObject()->className()) : QStringLiteral("-");
        r += QStringLiteral(" campo=");
        QWidget *f = QApplication::focusWidget();
        if (f)
            r += f->objectName() + QStringLiteral(" (") + QString::fromLatin1(f->metaObject()->className()) +
                 QStringLiteral(")");
        else
            r += QStringLiteral("-");
        return r;
    });
}

// ---------------------------------------------------------------- the message that closes itself
// A countdown on the "OK" button of a dialog of the service.

int TJanelaDialogo::MsPorSegundoDaContagem = 1000;

namespace {

// Counts the whole seconds left on the button and closes the dialog with it at zero; stops at
// a click on the window or the message, or a key on the button.
class TContagemDialogo : public QObject {
public:
    TContagemDialogo(TFormDialogo *form, TBotaoBS *botao, int esperaMs) : QObject(form), FForm(form), FBotao(botao)
    {
        const int ms = std::max(1, TJanelaDialogo::MsPorSegundoDaContagem);
        FRestam = (esperaMs + 999) / 1000;
        FTimer.setInterval(ms);
        connect(&FTimer, &QTimer::timeout, this, [this] { passo(); });
        form->installEventFilter(this);
        if (QWidget *m = form->Mensagem()) {
            m->installEventFilter(this);
            for (QWidget *w : m->findChildren<QWidget *>())
                w->installEventFilter(this);
        }
        botao->installEventFilter(this);
        mostrar();
        FTimer.start();
    }

    void Abortar()
    {
        if (!FTimer.isActive())
            return;
        FTimer.stop();
        FBotao->setText(QStringLiteral("OK"));
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        const bool clique = e->type() == QEvent::MouseButtonPress && o != FBotao;
        const bool tecla = e->type() == QEvent::KeyPress && o == FBotao;
        if (clique || tecla)
            Abortar();
        return QObject::eventFilter(o, e);
    }

private:
    void mostrar() { FBotao->setText(QStringLiteral("OK (%1)").arg(FRestam)); }
    void passo()
    {
        --FRestam;
        if (FRestam > 0) {
            mostrar();
            return;
        }
        FTimer.stop();
        FBotao->setText(QStringLiteral("OK"));
        FForm->Escolher(0);
    }

    TFormDialogo *FForm;
    TBotaoBS *FBotao;
    QTimer FTimer;
    int FRestam = 0;
};

} // namespace

void ContarAteFechar(TFormDialogo *form, int esperaMs)
{
    new TContagemDialogo(form, form->Botoes().first(), esperaMs);
}
