/*
 * Paints flat and card panels, builds title headers that grow with their subtitle, and lays out
 * rows of footer buttons. The footer functions keep no list of their own: they read the panel's
 * children afresh, and group, side and folded state live on the buttons. The same functions serve
 * a plain TPainelBS, where the group alone forms blocks, and a TRodapeBS, which also has a
 * right-hand side. ArrumarRodape places the row; TRodapeBS::Arrumar wraps it with measuring before
 * and, when responsive, with folding the overflow into a "Mais" button.
 */
#include "Paineis.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <climits>
#include <map>


// ---------------------------------------------------------------- TPainelBS

TPainelBS::TPainelBS(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

void TPainelBS::LarguraDeBotaoMudou() { ArrumarRodape(this); }
void TPainelBS::PorRaio(int v) { if (v != FRaio) { FRaio = v; update(); } }
void TPainelBS::PorCorFundo(TCor v) { if (v != FCorFundo) { FCorFundo = v; update(); } }
void TPainelBS::PorCorBorda(TCor v) { if (v != FCorBorda) { FCorBorda = v; update(); } }
void TPainelBS::PorCorAtras(TCor v) { if (v != FCorAtras) { FCorAtras = v; update(); } }
void TPainelBS::PorLinhaTopo(bool v) { if (v != FLinhaTopo) { FLinhaTopo = v; update(); } }
void TPainelBS::PorLinhaBase(bool v) { if (v != FLinhaBase) { FLinhaBase = v; update(); } }

void TPainelBS::ComoCartao(TCor corAtras) {
    FRaio = RAIO_CARD;
    FCorFundo = clWhite;
    FCorBorda = BS_BORDA;
    FCorAtras = corAtras;
}

// Turning the card on keeps a backdrop colour that was already chosen and falls back to BS_FUNDO
// only when there is none.
void TPainelBS::PorCartao(bool v) {
    if (v == FCartao) return;
    FCartao = v;
    if (v) {
        if (FCorAtras == clNone) FCorAtras = BS_FUNDO;
        ComoCartao(FCorAtras);
    } else {
        FRaio = 0;
        FCorBorda = clNone;
    }
    update();
}

void TPainelBS::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const int W = width(), H = height();
    // The top and bottom lines belong to the square form only; a rounded panel shows its border
    // instead.
    if (FRaio < 1) {
        p.fillRect(rect(), QCor(FCorFundo));
        const TCor linha = FCorBorda != clNone ? FCorBorda : BS_BORDA;
        if (FLinhaTopo) p.fillRect(QRect(0, 0, W, 1), QCor(linha));
        if (FLinhaBase) p.fillRect(QRect(0, H - 1, W, 1), QCor(linha));
    } else {
        if (FCorAtras != clNone) p.fillRect(rect(), QCor(FCorAtras));
        PintarPastilha(p, Retangulo(0, 0, W, H), FRaio, FCorFundo, FCorBorda, 255, 1);
    }
    if (OnPintar) OnPintar(this, p);
}

// ---------------------------------------------------------------- headers

int AlturaDoSubtitulo(QLabel *rotulo, int largura) {
    if (!rotulo) return 0;
    QFontMetrics fm(rotulo->font());
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(largura, 100), 10000), Qt::TextWordWrap,
                                    rotulo->text());
    return r.height() + 2;
}

static QLabel *NovoRotulo(QWidget *pai, const QFont &f, TCor cor, bool quebra) {
    auto *l = new QLabel(pai);
    l->setTextFormat(Qt::PlainText);
    l->setFont(f);
    l->setWordWrap(quebra);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QCor(cor));
    l->setPalette(pal);
    return l;
}

TCabecalhoBS::TCabecalhoBS(QWidget *parent) : TPainelBS(parent) {
    PorCorFundo(clWhite);
    PorLinhaBase(true);
    FFilete = new QWidget(this);
    FFilete->setAutoFillBackground(true);
    QPalette pal = FFilete->palette();
    pal.setColor(QPalette::Window, QCor(BS_PRIMARY));
    FFilete->setPalette(pal);
    FTitulo = NovoRotulo(this, FontePx(19, true), BS_BODY, false);
    FTitulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FSub = NovoRotulo(this, FontePx(11), BS_MUTED, true);
    FAlturaBase = 50;
    setFixedHeight(15 + FAlturaBase);
    Dispor();
}

QString TCabecalhoBS::Titulo() const { return FTitulo->text(); }
void TCabecalhoBS::PorTitulo(const QString &t) { FTitulo->setText(t); }
QString TCabecalhoBS::Subtitulo() const { return FSub->text(); }

void TCabecalhoBS::PorSubtitulo(const QString &t) {
    if (t == FSub->text()) return;
    FSub->setText(t);
    RemedirSubtitulo();
}

void TCabecalhoBS::Dispor() {
    FFilete->setGeometry(0, 0, width(), 4);
    FTitulo->setGeometry(18, 14, std::max(0, width() - 28), 26);
    FSub->setGeometry(18, 40, std::max(0, width() - 36), FSub->height());
}

// Wrapping makes the height depend on the width, so this measures at the width Dispor gives the
// label. The subtitle starts at 40 and FAlturaBase is 50, so 10 pixels stay free below it: a text
// 28 high makes the header 78. setFixedHeight can bring a resizeEvent straight back here, and
// FRemedindo stops that loop.
void TCabecalhoBS::RemedirSubtitulo() {
    if (FRemedindo) return;
    FRemedindo = true;
    const int h = AlturaDoSubtitulo(FSub, width() - 18 - 18);
    if (h != FSub->height()) {
        FSub->resize(FSub->width(), h);
        setFixedHeight(FAlturaBase + h);
    }
    Dispor();
    FRemedindo = false;
}

// The second call matters when the guard made RemedirSubtitulo return early: the labels still get
// the new width.
void TCabecalhoBS::resizeEvent(QResizeEvent *) { RemedirSubtitulo(); Dispor(); }

TFaixaTituloBS::TFaixaTituloBS(QWidget *parent) : QWidget(parent) {
    FTitulo = NovoRotulo(this, FontePx(17, true), clWhite, false);
    FTitulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FSub = NovoRotulo(this, FontePx(12), clWhite, true);
    setFixedHeight(15 + FAlturaBase);
    Dispor();
}

QString TFaixaTituloBS::Titulo() const { return FTitulo->text(); }
void TFaixaTituloBS::PorTitulo(const QString &t) { FTitulo->setText(t); }
QString TFaixaTituloBS::Subtitulo() const { return FSub->text(); }

void TFaixaTituloBS::PorSubtitulo(const QString &t) {
    if (t == FSub->text()) return;
    FSub->setText(t);
    RemedirSubtitulo();
}

void TFaixaTituloBS::Dispor() {
    FTitulo->setGeometry(16, 9, std::max(0, width() - 32), 24);
    FSub->setGeometry(16, 34, std::max(0, width() - 32), FSub->height());
}

// Works as in TCabecalhoBS, with margins of 16, so the 32 here has to match the one in Dispor.
void TFaixaTituloBS::RemedirSubtitulo() {
    if (FRemedindo) return;
    FRemedindo = true;
    const int h = AlturaDoSubtitulo(FSub, width() - 32);
    if (h != FSub->height()) {
        FSub->resize(FSub->width(), h);
        setFixedHeight(FAlturaBase + h);
    }
    Dispor();
    FRemedindo = false;
}

void TFaixaTituloBS::resizeEvent(QResizeEvent *) { RemedirSubtitulo(); Dispor(); }

void TFaixaTituloBS::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QCor(COR_FAIXA));
}

// Without a box layout the widget is placed by hand at the parent's present width. It also needs
// show(), since a child added to a visible parent stays hidden until then.
static void PorNoTopo(QWidget *pai, QWidget *w) {
    if (auto *lay = qobject_cast<QBoxLayout *>(pai->layout())) {
        lay->insertWidget(0, w);
    } else {
        w->setGeometry(0, 0, pai->width(), w->height());
        w->show();
    }
}

TCabecalhoBS *CriarCabecalhoBS(QWidget *pai, const QString &titulo, const QString &subtitulo) {
    auto *c = new TCabecalhoBS(pai);
    c->PorTitulo(titulo);
    c->PorSubtitulo(subtitulo);
    if (pai) PorNoTopo(pai, c);
    return c;
}

TFaixaTituloBS *CriarFaixaTituloBS(QWidget *form, const QString &titulo, const QString &subtitulo) {
    auto *f = new TFaixaTituloBS(form);
    f->PorTitulo(titulo);
    f->PorSubtitulo(subtitulo);
    if (form) PorNoTopo(form, f);
    return f;
}

TPainelBS *CriarRodapeBS(QWidget *pai) {
    auto *r = new TPainelBS(pai);
    r->setFixedHeight(ALT_RODAPE_BS);
    r->PorCorFundo(BS_SUPERFICIE);
    r->PorLinhaTopo(true);
    if (pai) {
        if (auto *lay = qobject_cast<QBoxLayout *>(pai->layout())) {
            lay->addWidget(r);
        } else {
            r->setGeometry(0, pai->height() - ALT_RODAPE_BS, pai->width(), ALT_RODAPE_BS);
            r->show();
        }
    }
    return r;
}

TBotaoBS *BotaoNoRodape(TPainelBS *rodape, const QString &legenda, const QString &dica,
                        TEstiloBotao estilo, std::function<void()> aoClicar, TTomBotao tom) {
    auto *b = new TBotaoBS(rodape);
    b->setText(legenda);
    if (!dica.isEmpty()) b->setToolTip(dica);
    b->PorEstilo(estilo);
    b->PorTom(tom);
    b->PorFocoTraco(true);
    b->PorLarguraAutomatica(true);
    if (aoClicar) QObject::connect(b, &TBotaoBS::clicked, b, aoClicar);
    b->PorPadraoDaAcao(true);
    b->PorCorpoEm(12, 13, LarguraDeBotao(b));
    b->show();
    // Has to come after show(), because FilaDoRodape leaves hidden buttons out of the row.
    ArrumarRodape(rodape);
    return b;
}

TBotaoBS *BotaoNoRodape(TPainelBS *rodape, const QString &legenda, const QString &dica,
                        TFuncaoBotao funcao, std::function<void()> aoClicar) {
    TBotaoBS *b = BotaoNoRodape(rodape, legenda, dica, EstiloDaFuncao(funcao), std::move(aoClicar),
                                TomDaFuncao(funcao, false));
    b->PorFuncao(funcao);
    // The first pass ran before the button knew its function. An fnSair button may belong on the
    // right and takes its tone from the other buttons, so the row is laid out again.
    ArrumarRodape(rodape);
    return b;
}

// ---------------------------------------------------------------- footer keys

TLadoNoRodape LadoResolvido(const TBotaoBS *b) {
    if (qobject_cast<const TBotaoMais *>(b)) return ldEsquerda;
    if (b->Lado() != ldPelaFuncao) return b->Lado();
    return b->Funcao() == fnSair ? ldDireita : ldEsquerda;
}

// Sort key of the row: the group number, then "Mais" one below the maximum, then an exit button at
// the maximum. An exit button with an explicit side loses that special place and sorts by its
// group.
int ChaveDaFila(const TBotaoBS *b) {
    if (qobject_cast<const TBotaoMais *>(b)) return INT_MAX - 1;
    if (b->Funcao() == fnSair && b->Lado() == ldPelaFuncao) return INT_MAX;
    return b->Grupo();
}

int BlocoDe(const QWidget *painel, const TBotaoBS *b) {
    return qobject_cast<const TRodapeBS *>(painel) ? ChaveDaFila(b) : b->Grupo();
}

bool NaDireita(const QWidget *painel, const TBotaoBS *b) {
    if (qobject_cast<const TRodapeBS *>(painel)) return LadoResolvido(b) == ldDireita;
    return b->Funcao() == fnSair;
}

std::vector<TBotaoBS *> BotoesDe(const QWidget *painel) {
    std::vector<TBotaoBS *> r;
    if (!painel) return r;
    for (QObject *o : painel->children())
        if (auto *b = qobject_cast<TBotaoBS *>(o)) r.push_back(b);
    return r;
}

TBotaoMais *AcharMais(const QWidget *painel) {
    for (TBotaoBS *b : BotoesDe(painel))
        if (auto *m = qobject_cast<TBotaoMais *>(b)) return m;
    return nullptr;
}

std::vector<TBotaoBS *> FilaDoRodape(const QWidget *painel) {
    std::vector<TBotaoBS *> fila;
    for (TBotaoBS *b : BotoesDe(painel))
        if (!b->isHidden()) fila.push_back(b);
    if (qobject_cast<const TRodapeBS *>(painel)) {
        // Screens build their footers in code, so within one key the creation
        // (child) order is the order the screen meant.
        std::stable_sort(fila.begin(), fila.end(),
                         [](const TBotaoBS *a, const TBotaoBS *b) { return ChaveDaFila(a) < ChaveDaFila(b); });
    }
    return fila;
}

// Places the bodies from x onwards and returns the right edge of the last one, without a gap after
// it. A widget is 8 pixels wider than its body, so stepping by the full width leaves 8 between
// bodies, and a change of block adds 14. With widgets 100 wide from x = 0, the first body ends at
// 92 and the next starts at 100 in the same block or at 114 in another. Blocks 1, 1, 1, 2 become
// first, middle, last and alone.
static int Enfileirar(const QWidget *painel, const std::vector<TBotaoBS *> &botoes, int x,
                      bool temGrupos) {
    int fim = x;
    for (size_t i = 0; i < botoes.size(); ++i) {
        TBotaoBS *b = botoes[i];
        const int bloco = BlocoDe(painel, b);
        const bool antes = i > 0 && BlocoDe(painel, botoes[i - 1]) == bloco;
        const bool depois = i + 1 < botoes.size() && BlocoDe(painel, botoes[i + 1]) == bloco;
        if (temGrupos) {
            if (antes && depois) b->PorLugar(lbMeio);
            else if (depois) b->PorLugar(lbPrimeiro);
            else if (antes) b->PorLugar(lbUltimo);
            else b->PorLugar(lbSozinho);
        }
        b->PorCorpoNoRodape(x, b->width() - 8);
        fim = x + b->width() - 8;
        x += b->width();
        if (temGrupos && i + 1 < botoes.size() && !depois) x += 14;
    }
    return fim;
}

void ArrumarRodape(QWidget *painel) {
    if (!painel) return;
    const auto todos = BotoesDe(painel);
    bool outraAcao = false;
    for (TBotaoBS *b : todos)
        if (!b->isHidden() && b->Funcao() != fnSair && b->Estilo() != ebNeutro) outraAcao = true;
    // The tone of an exit button depends on whether a visible button with another function has a
    // style other than neutral. Buttons with a colour of their own, or whose action supplies one,
    // are left as they are.
    for (TBotaoBS *b : todos) {
        if (b->Funcao() != fnSair || b->Cor() != cbNenhuma) continue;
        if (b->PadraoDaAcao() && b->AplicarCorDaAcao()) continue;
        b->PorTom(TomDaFuncao(fnSair, outraAcao));
        b->update();
    }
    bool temGrupos = false;
    for (TBotaoBS *b : todos)
        if (b->Grupo() != 0) temGrupos = true;
    IgualarBlocos(painel);
    const auto fila = FilaDoRodape(painel);
    if (qobject_cast<TRodapeBS *>(painel)) {
        std::vector<TBotaoBS *> esquerda, direita;
        for (TBotaoBS *b : fila) (LadoResolvido(b) == ldDireita ? direita : esquerda).push_back(b);
        Enfileirar(painel, esquerda, MARGEM_RODAPE, temGrupos);
        if (!direita.empty()) {
            // The right side is laid out from 0 to learn its extent, then moved as a whole. In a
            // panel 800 wide with r = 192, each button moves by 608 less the margin.
            const int r = Enfileirar(painel, direita, 0, temGrupos);
            const int d = painel->width() - r - MARGEM_RODAPE;
            for (TBotaoBS *b : direita) b->move(b->x() + d, b->y());
        }
    } else {
        Enfileirar(painel, fila, MARGEM_RODAPE, temGrupos);
    }
}

// Gives the visible captioned buttons of a block the width of the widest, so 80 and 110 both
// become 110; block 0 is left alone. It only widens, which is why Arrumar has each button
// remeasured first: otherwise a block could not shrink after a caption got shorter.
void IgualarBlocos(QWidget *painel) {
    std::map<int, int> maior;
    const auto todos = BotoesDe(painel);
    for (TBotaoBS *b : todos)
        if (!b->isHidden() && !b->text().trimmed().isEmpty() && BlocoDe(painel, b) != 0)
            maior[BlocoDe(painel, b)] = std::max(maior[BlocoDe(painel, b)], b->width());
    for (TBotaoBS *b : todos)
        if (!b->isHidden() && !b->text().trimmed().isEmpty() && BlocoDe(painel, b) != 0 &&
            b->width() < maior[BlocoDe(painel, b)])
            b->resize(maior[BlocoDe(painel, b)], b->height());
}

// Adds up bodies and gaps but skips folded buttons, so the folding loop sees the total fall as it
// goes.
static int LarguraDe(const QWidget *painel, const std::vector<TBotaoBS *> &lista) {
    int total = 0;
    const TBotaoBS *anterior = nullptr;
    for (TBotaoBS *b : lista) {
        if (b->Recolhido()) continue;
        if (anterior) total += BlocoDe(painel, anterior) == BlocoDe(painel, b) ? ESPACO_BOTAO : ESPACO_GRUPO;
        total += b->width() - 8;
        anterior = b;
    }
    return total;
}

// Folds buttons from the end of the row into "Mais" until the rest fits. It starts by unfolding
// them all, so a panel that has grown gets its buttons back. Anchored buttons, the right side of a
// TRodapeBS or the exit button of a plain panel, are not folded; their room is taken off the
// available width.
void RecolherOQueNaoCabe(QWidget *painel) {
    if (!painel) return;
    constexpr int VAO_BLOCO = 30;
    const bool ehRodape = qobject_cast<TRodapeBS *>(painel) != nullptr;
    const auto todos = BotoesDe(painel);
    for (TBotaoBS *b : todos) b->PorRecolhido(false);
    TBotaoMais *mais = AcharMais(painel);
    if (mais) mais->hide();

    std::vector<TBotaoBS *> ancorados;
    TBotaoBS *saida = nullptr;
    if (ehRodape) {
        for (TBotaoBS *b : FilaDoRodape(painel))
            if (LadoResolvido(b) == ldDireita) ancorados.push_back(b);
    } else {
        for (TBotaoBS *b : todos)
            if (!b->isHidden() && b->Funcao() == fnSair) saida = b;
        if (saida) ancorados.push_back(saida);
    }
    auto ancorado = [&](TBotaoBS *b) {
        return std::find(ancorados.begin(), ancorados.end(), b) != ancorados.end();
    };
    int menor = INT_MAX, maiorG = INT_MIN;
    for (TBotaoBS *b : todos)
        if (!b->isHidden() && !ancorado(b) && !qobject_cast<TBotaoMais *>(b)) {
            menor = std::min(menor, b->Grupo());
            maiorG = std::max(maiorG, b->Grupo());
        }
    if (menor == INT_MAX) return;

    std::vector<TBotaoBS *> candidatos;
    if (ehRodape) {
        for (TBotaoBS *b : FilaDoRodape(painel))
            if (!ancorado(b) && !qobject_cast<TBotaoMais *>(b)) candidatos.push_back(b);
    } else {
        // Puts the candidates in ascending group order, child order within a group, since the loop
        // below folds from the back.
        for (int g = menor; g <= maiorG; ++g)
            for (TBotaoBS *b : todos)
                if (!b->isHidden() && !ancorado(b) && !qobject_cast<TBotaoMais *>(b) && b->Grupo() == g)
                    candidatos.push_back(b);
    }
    int disponivel = painel->width();
    if (!ehRodape && saida) disponivel -= (saida->width() - 8) + 54;
    else disponivel -= 24;
    if (ehRodape && !ancorados.empty()) disponivel -= LarguraDe(painel, ancorados) + VAO_BLOCO;

    if (LarguraDe(painel, candidatos) <= disponivel) return;
    if (!mais) {
        mais = new TBotaoMais(painel);
        if (QObject *dono = painel->parent()) {
            bool existe = false;
            // The object name is given only if nothing under the panel's parent has it yet, so two
            // footers there do not share it.
            for (QObject *o : dono->findChildren<QObject *>(QStringLiteral("btMaisAcoes"))) existe = existe || o;
            if (!existe) mais->setObjectName(QStringLiteral("btMaisAcoes"));
        } else {
            mais->setObjectName(QStringLiteral("btMaisAcoes"));
        }
        mais->PorCorpoEm(12, 13, LarguraDeBotao(mais));
    }
    mais->show();
    bool recolheu = false;
    for (auto it = candidatos.rbegin(); it != candidatos.rend(); ++it) {
        // Room for "Mais" itself is kept free. With 500 available and a "Mais" widget 88 wide,
        // folding goes on until the rest takes at most 500 - 80 - 30 = 390.
        if (disponivel - (mais->width() - 8) - VAO_BLOCO >= LarguraDe(painel, candidatos)) break;
        TBotaoBS *b = *it;
        // The lowest group stays in the bar even if it does not fit; the order is ascending, so no
        // other group is left by now.
        if (b->Grupo() == menor) break;
        if (b->Funcao() == fnSair) continue;
        b->PorRecolhido(true);
        recolheu = true;
    }
    if (!recolheu) mais->hide();
}

// Puts "Mais" one group gap after the rightmost body on the left side, or after the left margin if
// there is none. It reads final positions, so it must run after ArrumarRodape; the 4 is half of
// the 8 pixels by which a widget exceeds its body.
void EncostarMais(QWidget *painel) {
    TBotaoMais *mais = AcharMais(painel);
    if (!mais || mais->isHidden()) return;
    mais->PorLugar(lbSozinho);
    int fim = MARGEM_RODAPE;
    for (TBotaoBS *b : BotoesDe(painel))
        if (b != mais && !b->isHidden() && !NaDireita(painel, b))
            fim = std::max(fim, b->x() + b->width() - 4);
    mais->PorCorpoNoRodape(fim + ESPACO_GRUPO, std::max(mais->width() - 8, LarguraDeBotao(mais)));
}

// ---------------------------------------------------------------- TRodapeBS

TRodapeBS::TRodapeBS(QWidget *parent) : TPainelBS(parent) {
    setFixedHeight(ALT_RODAPE_BS);
    PorCorFundo(BS_SUPERFICIE);
    PorLinhaTopo(true);
}

void TRodapeBS::PorResponsivo(bool v) {
    if (v == FResponsivo) return;
    FResponsivo = v;
    Arrumar();
}

// The order matters: natural widths first, then equal widths within blocks, then folding, which
// needs those final widths, then placing, and "Mais" last. The flag makes a call that arrives
// during this work, such as from a resize, return at once.
void TRodapeBS::Arrumar() {
    if (FArrumando) return;
    FArrumando = true;
    for (TBotaoBS *b : BotoesDe(this)) b->RemedirLargura();
    if (FResponsivo) {
        IgualarBlocos(this);
        RecolherOQueNaoCabe(this);
    }
    ArrumarRodape(this);
    if (FResponsivo) EncostarMais(this);
    FArrumando = false;
}

void TRodapeBS::resizeEvent(QResizeEvent *) { Arrumar(); }
// Buttons may have been added or changed since the last resize, so the row is laid out again when
// it appears.
void TRodapeBS::showEvent(QShowEvent *) { Arrumar(); }

