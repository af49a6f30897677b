#include "Botoes.h"

#include "Abas.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <map>


TBotaoBS::TBotaoBS(QWidget *parent) : QWidget(parent) {
    resize(126, ALT_BOTAO + 2 * FOLGA_ANEL);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(FontePx(13));
    setAttribute(Qt::WA_Hover, true);
}

void TBotaoBS::setText(const QString &t) {
    if (t == FLegenda) return;
    FLegenda = t;
    RemedirLargura();
    update();
    AvisarORodape();
}

void TBotaoBS::PorCor(TCorBS v) { if (v != FCor) { FCor = v; update(); } }
void TBotaoBS::PorEstilo(TEstiloBotao v) { if (v != FEstilo) { FEstilo = v; update(); } }
void TBotaoBS::PorLugar(TLugarNoBloco v) { if (v != FLugar) { FLugar = v; update(); } }
void TBotaoBS::PorFocoTraco(bool v) { if (v != FFocoTraco) { FFocoTraco = v; update(); } }
void TBotaoBS::PorTom(TTomBotao v) { if (v != FTom) { FTom = v; update(); } }
void TBotaoBS::PorCorFundo(TCor v) { if (v != FCorFundo) { FCorFundo = v; update(); } }
void TBotaoBS::PorVertical(bool v) { if (v != FVertical) { FVertical = v; update(); } }

void TBotaoBS::PorGrupo(int v) {
    if (v == FGrupo) return;
    FGrupo = v;
    update();
    AvisarORodape();
}

void TBotaoBS::PorFuncao(TFuncaoBotao v) {
    if (v == FFuncao) return;
    FFuncao = v;
    update();
    AvisarORodape();
}

void TBotaoBS::PorLado(TLadoNoRodape v) {
    if (v == FLado) return;
    FLado = v;
    AvisarORodape();
}

void TBotaoBS::PorLarguraExtra(int v) {
    if (v == FLarguraExtra) return;
    FLarguraExtra = v;
    RemedirLargura();
}

void TBotaoBS::PorLarguraAutomatica(bool v) {
    if (v == FLarguraAutomatica) return;
    FLarguraAutomatica = v;
    RemedirLargura();
}

void TBotaoBS::PorGlifo(const QString &v) {
    if (v == FGlifo) return;
    FGlifo = v;
    RemedirLargura();
    update();
    AvisarORodape();
}

void TBotaoBS::PorPadraoDaAcao(bool v) {
    if (v == FPadraoDaAcao) return;
    FPadraoDaAcao = v;
    if (v && AplicarCorDaAcao()) update();
}

void TBotaoBS::PorRecolhido(bool v) {
    if (v == FRecolhido) return;
    FRecolhido = v;
    FRecolhendo = true;
    QWidget::setVisible(v ? false : FVisivelPelaTela);
    FRecolhendo = false;
}

void TBotaoBS::setVisible(bool visible) {
    if (!FRecolhendo) {
        FVisivelPelaTela = visible;
        if (FRecolhido && visible) {  // a collapsed button stays hidden until the footer frees it
            if (parentWidget())
                for (QObject *o : parentWidget()->children())
                    if (auto *b = qobject_cast<TBotaoBS *>(o); b && b != this) b->update();
            return;
        }
    }
    QWidget::setVisible(visible);
    if (!FRecolhendo && parentWidget())
        for (QObject *o : parentWidget()->children())
            if (auto *b = qobject_cast<TBotaoBS *>(o); b && b != this) b->update();
}

void TBotaoBS::AvisarORodape() {
    if (auto *r = dynamic_cast<TBarraDeBotoes *>(parentWidget())) r->BotaoMudou();
}

bool TBotaoBS::AplicarCorDaAcao() {
    TEstiloBotao e;
    TTomBotao t;
    if (!CorDoBotaoDeBarra(FLegenda, toolTip(), e, t)) return false;
    FEstilo = e;
    FTom = t;
    return true;
}

void TBotaoBS::RemedirLargura() {
    if (!FLarguraAutomatica) return;
    const int w = LarguraDeBotao(this) + FLarguraExtra + 8;
    if (w != width()) {
        resize(w, height());
        if (auto *p = dynamic_cast<TBarraDeBotoes *>(parentWidget())) p->LarguraDeBotaoMudou();
    }
}

void TBotaoBS::PorCorpoEm(int esquerda, int topo, int largura) {
    setGeometry(esquerda - FOLGA_ANEL, topo - FOLGA_ANEL, largura + 8, ALT_BOTAO + 2 * FOLGA_ANEL);
}

void TBotaoBS::PorCorpoNoRodape(int esquerda, int largura) {
    const int ch = parentWidget() ? parentWidget()->height() : 0;
    setGeometry(esquerda - FOLGA_ANEL, (ch - height()) / 2, largura + 8, height());
}

TCor TBotaoBS::GetCorFundo() const {
    return FCorFundo != clNone ? FCorFundo : CorAtrasDe(this, BS_SUPERFICIE);
}

TCor TBotaoBS::CorDoBotao() {
    if (FPadraoDaAcao) AplicarCorDaAcao();
    TCor c = CorDoEstilo(FEstilo);
    if (FPadraoDaAcao && FTom == tmCheio) c = CorNaBarra(this, c);
    return FCor != cbNenhuma ? CorDoCatalogo(FCor) : c;
}

void TBotaoBS::Click() { emit clicked(); }

int PintarComGlifo(QPainter &p, const QFont &fonte, const QString &glifo, const QString &legenda,
                   const QRect &r, TCor cor) {
    const int pxGlifo = fonte.pixelSize() + AUMENTO_GLIFO;
    const QFont fg = FonteIconePx(pxGlifo);
    const QString g = GlifoNaFonte(glifo);
    const int lg = QFontMetrics(fg).horizontalAdvance(g);
    const int lt = legenda.isEmpty() ? 0 : QFontMetrics(fonte).horizontalAdvance(legenda);
    const int total = lg + lt + (legenda.isEmpty() ? 0 : RESPIRO_GLIFO);
    const int x = r.left() + (r.width() - total) / 2;
    p.setPen(QCor(cor));
    p.setFont(fg);
    p.drawText(QRect(x, r.top(), lg, r.height()), Qt::AlignCenter | Qt::TextSingleLine, g);
    if (!legenda.isEmpty()) {
        p.setFont(fonte);
        p.drawText(QRect(x + lg + RESPIRO_GLIFO, r.top(), lt + 2, r.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, legenda);
    }
    return total;
}

void TBotaoBS::DesenharCorpo(QPainter &p, int W, int H) {
    const TCor fundoAtras = GetCorFundo();
    p.fillRect(QRect(0, 0, W, H), QCor(fundoAtras));
    int l = 4, t = 4, r = W - 4, b = H - 4;
    if (FLugar == lbMeio || FLugar == lbUltimo) l = 0;
    if (FLugar == lbPrimeiro || FLugar == lbMeio) r = W;
    const QRect corpo = Retangulo(l, t, r, b);

    const TCor base = CorDoBotao();
    const bool foco = hasFocus();
    const bool pressionado = FPressionado;
    const bool sobre = FSobre;
    TCor borda, fundo, texto;
    if (FTom == tmContorno || (FEstilo == ebSecundario && FCor == cbNenhuma && FTom != tmClaro)) {
        borda = base;
        if (pressionado) fundo = Sombrear(base, 20);
        else if (sobre) fundo = base;
        else fundo = clNone;
        texto = (pressionado || sobre) ? CorDoTextoSobre(base) : base;
    } else {
        const bool realce = sobre || foco;
        if (FTom == tmClaro && FCor == cbNenhuma) {
            borda = BS_BORDA;
            fundo = pressionado ? Sombrear(BS_BORDA, 12) : realce ? Sombrear(BS_BORDA, 6) : BS_BORDA;
            texto = BS_BODY;
        } else if (FTom == tmSuave) {
            borda = Sombrear(base, -45);
            fundo = pressionado ? Sombrear(base, -48) : realce ? Sombrear(base, -58) : Sombrear(base, -68);
            texto = Sombrear(base, 60);
        } else {
            borda = clNone;
            fundo = pressionado ? Sombrear(base, 20) : realce ? Sombrear(base, 12) : base;
            texto = CorDoTextoSobre(base);
        }
    }
    if (((FPadraoDaAcao || FCor != cbNenhuma) && FTom == tmCheio) || (FTom == tmClaro && FCor != cbNenhuma))
        texto = TextoPorContraste(base);
    if (!isEnabled()) {
        if (fundo != clNone) fundo = Misturar(fundo, fundoAtras, 65);
        if (borda != clNone) borda = Misturar(borda, fundoAtras, 65);
        texto = Misturar(texto, fundoAtras, 65);
    }
    if (FLugar == lbSozinho)
        PintarPastilha(p, corpo, RAIO_BOTAO, fundo, borda, 255, 1);
    else
        PintarPastilhaLado(p, corpo, RAIO_BOTAO, fundo, borda, FLugar == lbPrimeiro, FLugar == lbUltimo, 1);

    p.setFont(font());
    p.setPen(QCor(texto));
    int w;
    if (!FGlifo.isEmpty() && TemFonteIcone())
        w = PintarComGlifo(p, font(), FGlifo, FLegenda, corpo, texto);
    else
        w = TextoCentral(p, FLegenda, corpo);

    if (foco) {
        if (FFocoTraco) {
            const int centro = (corpo.left() + corpo.right() + 1) / 2;
            p.fillRect(Retangulo(centro - w / 2, b - 7, centro + w / 2, b - 6), QCor(texto));
        } else {
            const QRect anel = Retangulo(1, 1, W - 1, H - 1);
            if (FLugar == lbSozinho)
                PintarPastilha(p, anel, 9, clNone, base, 255, 3);
            else
                PintarPastilhaLado(p, anel, 9, clNone, base, FLugar == lbPrimeiro, FLugar == lbUltimo, 3);
        }
    }
}

void TBotaoBS::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (!FVertical) {
        DesenharCorpo(p, width(), height());
        return;
    }
    // drawn sideways, turned 90 degrees counter-clockwise: reads bottom to top
    p.translate(0, height());
    p.rotate(-90);
    DesenharCorpo(p, height(), width());
}

void TBotaoBS::keyPressEvent(QKeyEvent *e) {
    const bool tecla = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space;
    const bool mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (tecla && !mods) {
        if (isEnabled()) {
            e->accept();
            Click();
        }
        return;
    }
    QWidget::keyPressEvent(e);
}

void TBotaoBS::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton) {
        if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
        FPressionado = true;
        update();
    }
}

void TBotaoBS::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return;
    const bool estava = FPressionado;
    FPressionado = false;
    update();
    if (estava && rect().contains(e->position().toPoint()) && isEnabled()) Click();
}

void TBotaoBS::enterEvent(QEnterEvent *) { FSobre = true; update(); }
void TBotaoBS::leaveEvent(QEvent *) { FSobre = false; FPressionado = false; update(); }
void TBotaoBS::focusInEvent(QFocusEvent *) { update(); }
void TBotaoBS::focusOutEvent(QFocusEvent *) { update(); }

void TBotaoBS::changeEvent(QEvent *e) {
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::FontChange) {
        if (e->type() == QEvent::FontChange) RemedirLargura();
        update();
    }
    QWidget::changeEvent(e);
}

bool TBotaoBS::event(QEvent *e) {
    if (e->type() == QEvent::ToolTip) {
        if (FLegenda.trimmed().isEmpty() && !toolTip().trimmed().isEmpty()) {
            TDicaBS::MostrarPara(this, toolTip(), 8000);
            return true;
        }
    }
    return QWidget::event(e);
}

int LarguraDeBotao(const TBotaoBS *botao) {
    if (!botao || botao->text().trimmed().isEmpty()) return 38;
    const QFont f = botao->font();
    const int lt = QFontMetrics(f).horizontalAdvance(botao->text());
    if (!botao->Glifo().isEmpty() && TemFonteIcone()) {
        const QFont fg = FonteIconePx(f.pixelSize() + AUMENTO_GLIFO);
        const int lg = QFontMetrics(fg).horizontalAdvance(GlifoNaFonte(botao->Glifo()));
        return lt + lg + 2 * PADDING_BOTAO + RESPIRO_GLIFO;
    }
    return lt + 2 * PADDING_BOTAO;
}

QString RotuloRecolhido(const TBotaoBS *botao) {
    QString t = botao->text().trimmed();
    if (t.isEmpty()) {
        t = botao->toolTip().trimmed();
        int i = t.indexOf(QStringLiteral(" -- "));
        if (i >= 0) t = t.left(i);
        t = t.trimmed();
    }
    return t;
}

// ---------------------------------------------------------------- TBotaoIcone

TBotaoIcone::TBotaoIcone(QWidget *parent) : QWidget(parent) {
    FGlifo = GL_FECHAR;
    FGlifoAlt = QStringLiteral("X");
    resize(30, 30);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void TBotaoIcone::PorGlifo(const QString &g) { if (g != FGlifo) { FGlifo = g; update(); } }
void TBotaoIcone::PorGlifoAlt(const QString &g) { if (g != FGlifoAlt) { FGlifoAlt = g; update(); } }
TCor TBotaoIcone::GetCorFundo() const { return FCorFundo != clNone ? FCorFundo : CorAtrasDe(this, clWhite); }
void TBotaoIcone::PorCorFundo(TCor c) { if (c != FCorFundo) { FCorFundo = c; update(); } }

void TBotaoIcone::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const TCor fundo = GetCorFundo();
    p.fillRect(rect(), QCor(fundo));
    const bool claro = CorDoTextoSobre(fundo) != clWhite;
    if (FSobre) {
        if (claro) PintarCirculo(p, rect(), BS_SECOND_SB, 255);
        else PintarCirculo(p, rect(), clWhite, 70);
    }
    const TCor cor = claro ? (FSobre ? BS_BODY : BS_MUTED) : clWhite;
    // A glyph the icon font lacks would come out as an empty box: its alternative is drawn.
    if (GlifoExiste(FGlifo) || (FGlifoAlt.isEmpty() && TemFonteIcone())) {
        PintarGlifo(p, FGlifo, rect(), 12, cor);
    } else {
        p.setFont(FontePx(15));
        p.setPen(QCor(cor));
        TextoCentral(p, FGlifoAlt, rect());
    }
}

void TBotaoIcone::enterEvent(QEnterEvent *) { FSobre = true; update(); }
void TBotaoIcone::leaveEvent(QEvent *) { FSobre = false; update(); }

void TBotaoIcone::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && isEnabled())
        emit clicked();
}

void TBotaoIcone::changeEvent(QEvent *e) {
    if (e->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(e);
}

// ---------------------------------------------------------------- bar colours

bool CorBaseNaBarra(const TBotaoBS *botao, TCor &cor) {
    cor = clNone;
    if (!botao || !botao->PadraoDaAcao()) return false;
    TEstiloBotao e;
    TTomBotao t;
    if (!CorDoBotaoDeBarra(botao->text(), botao->toolTip(), e, t)) return false;
    if (t != tmCheio || e == ebSecundario || e == ebNeutro) return false;
    cor = CorDoEstilo(e);
    return true;
}

TCor CorNaBarra(const TBotaoBS *botao, TCor padrao) {
    TCor minha;
    if (!botao || !botao->parentWidget() || !CorBaseNaBarra(botao, minha)) return padrao;
    struct Entrada {
        const TBotaoBS *b;
        TCor base;
    };
    std::vector<Entrada> lista;
    for (QObject *o : botao->parentWidget()->children()) {
        auto *b = qobject_cast<TBotaoBS *>(o);
        TCor c;
        if (b && !b->isHidden() && CorBaseNaBarra(b, c)) {
            // insertion sort by Left then Top: equal positions keep child order
            Entrada e{b, c};
            auto antes = [](const Entrada &x, const Entrada &y) {
                return x.b->x() < y.b->x() || (x.b->x() == y.b->x() && x.b->y() < y.b->y());
            };
            auto it = lista.end();
            while (it != lista.begin() && antes(e, *(it - 1))) --it;
            lista.insert(it, e);
        }
    }
    constexpr int PASSOS = 8, PERTO_DEMAIS = 22, LONGE_DO_VIZINHO = 40;
    std::vector<TCor> usadas;
    auto usada = [&](TCor c) { return std::find(usadas.begin(), usadas.end(), c) != usadas.end(); };
    auto parecida = [&](TCor c) {
        if (!CorDaPaleta(c)) return false;
        for (const auto &e : lista)
            if (CorDaPaleta(e.base) && DistanciaDeMatiz(c, e.base) < PERTO_DEMAIS) return true;
        for (TCor u : usadas)
            if (CorDaPaleta(u) && DistanciaDeMatiz(c, u) < PERTO_DEMAIS) return true;
        return false;
    };
    for (size_t i = 0; i < lista.size(); ++i) {
        const TCor base = lista[i].base;
        bool repetida = false;
        for (size_t j = 0; j < i; ++j)
            if (lista[j].base == base) repetida = true;
        TCor cor = base;
        if (repetida) {
            auto colaNoVizinho = [&](TCor c) {
                if (!CorDaPaleta(c)) return false;
                if (i > 0 && !usadas.empty() && CorDaPaleta(usadas[i - 1]) &&
                    DistanciaDeMatiz(c, usadas[i - 1]) < LONGE_DO_VIZINHO)
                    return true;
                if (i + 1 < lista.size() && DistanciaDeMatiz(c, lista[i + 1].base) < LONGE_DO_VIZINHO)
                    return true;
                return false;
            };
            bool achou = false;
            for (int passe = 1; passe <= 2 && !achou; ++passe)
                for (int k = 0; k < PASSOS && !achou; ++k) {
                    TCor c = PassoDaCadeia(base, k);
                    if (usada(c) || parecida(c) || (passe == 1 && colaNoVizinho(c))) continue;
                    cor = c;
                    achou = true;
                }
            for (int k = 0; k < PASSOS && !achou; ++k) {
                TCor c = PassoDaCadeia(base, k);
                if (usada(c)) continue;
                cor = c;
                achou = true;
            }
            if (!achou) cor = Sombrear(base, 60);
        }
        usadas.push_back(cor);
        if (lista[i].b == botao) return cor;
    }
    return padrao;
}
