#include "BarraStatus.h"
#include "Icones.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {
constexpr TCor ST_FUNDO = 0x212529;
// the background lightened by 16, 45 and 70 per cent
TCor CorSeparador() { return 0x44474B; }
TCor CorRotulo() { return 0x848789; }
TCor CorTextoPadrao() { return 0xBCBDBE; }
} // namespace

TBarraStatus::TBarraStatus(QWidget *parent) : QWidget(parent) {
    setFixedHeight(26);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFont(FontePx(12));
}

TItemStatus *TBarraStatus::Achar(const QString &aId) {
    for (auto &i : FItens)
        if (i.Id.compare(aId, Qt::CaseInsensitive) == 0) return &i;
    return nullptr;
}

void TBarraStatus::Mudou() {
    FSujo = true;
    update();
}

int TBarraStatus::Adicionar(const QString &aId, const QString &aNome, const QString &aRotulo, int aPrioridade,
                            TLadoStatus aLado) {
    TItemStatus n;
    n.Id = aId;
    n.Nome = aNome;
    n.Rotulo = aRotulo;
    n.Prioridade = std::max(1, aPrioridade);
    n.Lado = aLado;
    int idx;
    if (TItemStatus *e = Achar(aId)) {
        *e = n;
        idx = int(e - FItens.data());
    } else {
        FItens.push_back(n);
        idx = int(FItens.size()) - 1;
    }
    Mudou();
    return idx;
}

void TBarraStatus::Definir(const QString &aId, const QString &aTexto, const QString &aDica) {
    TItemStatus *i = Achar(aId);
    if (!i || (i->Texto == aTexto && i->Dica == aDica)) return;
    i->Texto = aTexto;
    i->Dica = aDica;
    Mudou();
}

void TBarraStatus::DefinirGlifo(const QString &aId, const QString &aGlifo, TCor aCor) {
    TItemStatus *i = Achar(aId);
    if (!i || (i->Glifo == aGlifo && i->CorGlifo == aCor)) return;
    i->Glifo = aGlifo;
    i->CorGlifo = aCor;
    Mudou();
}

void TBarraStatus::DefinirPonto(const QString &aId, TCor aCor) {
    TItemStatus *i = Achar(aId);
    if (!i || i->Ponto == aCor) return;
    i->Ponto = aCor;
    Mudou();
}

void TBarraStatus::DefinirCorTexto(const QString &aId, TCor aCor) {
    TItemStatus *i = Achar(aId);
    if (!i || i->CorTexto == aCor) return;
    i->CorTexto = aCor;
    update(); // colour only: no new layout
}

void TBarraStatus::Destacar(const QString &aId) {
    TItemStatus *i = Achar(aId);
    if (!i || i->Destaque) return;
    i->Destaque = true;
    Mudou();
}

void TBarraStatus::Mostrar(const QString &aId, bool aVisivel) {
    TItemStatus *i = Achar(aId);
    if (!i || i->Visivel == aVisivel) return;
    i->Visivel = aVisivel;
    Mudou();
}

void TBarraStatus::Dispor() {
    if (width() != FLargDisposta) FSujo = true; // a resize before the bar is shown
    if (!FSujo) return;
    FLargDisposta = width();
    FSujo = false;
    const QFontMetrics fr(FontePx(12)), fb(FontePx(12, true));
    for (auto &i : FItens) {
        i.Cabe = i.Visivel && !i.Texto.isEmpty();
        i.Pede = 0;
        if (i.Cabe) {
            if (!i.Glifo.isEmpty()) i.Pede += 22;
            if (i.Ponto != clNone) i.Pede += 15;
            if (!i.Rotulo.isEmpty()) i.Pede += fr.horizontalAdvance(i.Rotulo) + 5;
            i.Pede += (i.Destaque ? fb : fr).horizontalAdvance(i.Texto);
        }
        i.Larg = i.Pede;
    }
    auto necessario = [this] {
        int soma = 0, ne = 0, nd = 0;
        for (auto &i : FItens)
            if (i.Cabe) {
                soma += i.Larg;
                (i.Lado == lsEsquerda ? ne : nd)++;
            }
        soma += 25 * (std::max(0, ne - 1) + std::max(0, nd - 1));
        if (ne > 0 && nd > 0) soma += 24;
        return soma;
    };
    const int disponivel = width() - 28;
    while (necessario() > disponivel) {
        TItemStatus *pior = nullptr;
        for (auto &i : FItens)
            if (i.Cabe && !i.Destaque && (!pior || i.Prioridade >= pior->Prioridade)) pior = &i;
        if (!pior) break;
        pior->Cabe = false;
        pior->Larg = 0;
    }
    const int excesso = necessario() - disponivel;
    if (excesso > 0)
        for (auto &i : FItens)
            if (i.Cabe && i.Destaque) i.Larg = std::max(90, i.Pede - excesso);
    int x = 14;
    for (auto &i : FItens)
        if (i.Cabe && i.Lado == lsEsquerda) {
            i.R = QRect(x, 0, i.Larg, height());
            x += i.Larg + 25;
        }
    x = width() - 14;
    for (auto it = FItens.rbegin(); it != FItens.rend(); ++it)
        if (it->Cabe && it->Lado == lsDireita) {
            it->R = QRect(x - it->Larg, 0, it->Larg, height());
            x -= it->Larg + 25;
        }
    QStringList esc;
    for (auto &i : FItens)
        if (i.Visivel && !i.Texto.isEmpty() && !i.Cabe) esc << i.Nome + QStringLiteral(": ") + i.Texto;
    FEscondidos = esc.join(QStringLiteral("\r\n"));
}

QString TBarraStatus::Escondidos() {
    Dispor();
    return FEscondidos;
}

const std::vector<TItemStatus> &TBarraStatus::Itens() {
    Dispor();
    return FItens;
}

void TBarraStatus::resizeEvent(QResizeEvent *) { Mudou(); }

void TBarraStatus::paintEvent(QPaintEvent *) {
    Dispor();
    QPainter p(this);
    p.fillRect(rect(), QCor(ST_FUNDO));
    bool primeiro[2] = {true, true};
    // a separator left of every fitting item that is not the first of its side
    for (auto &i : FItens) {
        if (!i.Cabe) continue;
        if (!primeiro[i.Lado]) {
            p.setPen(QCor(CorSeparador()));
            p.drawLine(i.R.left() - 13, (height() - 12) / 2, i.R.left() - 13, (height() - 12) / 2 + 11);
        }
        primeiro[i.Lado] = false;
    }
    for (auto &i : FItens) {
        if (!i.Cabe) continue;
        int x = i.R.left();
        const int fim = i.R.right() + 1;
        if (!i.Glifo.isEmpty()) {
            PintarIcone(p, QRect(x, 0, 16, height()), i.Glifo, i.CorGlifo, 12, 217);
            x += 22;
        }
        if (i.Ponto != clNone) {
            PintarCirculo(p, QRect(x, (height() - 8) / 2, 8, 8), i.Ponto, 255);
            x += 15;
        }
        if (!i.Rotulo.isEmpty()) {
            p.setFont(FontePx(12));
            p.setPen(QCor(CorRotulo()));
            const int w = p.fontMetrics().horizontalAdvance(i.Rotulo);
            p.drawText(QRect(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, i.Rotulo);
            x += w + 5;
        }
        p.setFont(FontePx(12, i.Destaque));
        p.setPen(QCor(i.Destaque ? clWhite : (i.CorTexto != clNone ? i.CorTexto : CorTextoPadrao())));
        const QRect rt(x, 0, std::max(0, fim - x), height());
        // an item given its natural width is never cut (metrics may round differently on paint)
        const QString t = i.Larg >= i.Pede ? i.Texto : p.fontMetrics().elidedText(i.Texto, Qt::ElideRight, rt.width());
        p.drawText(i.Larg >= i.Pede ? rt.adjusted(0, 0, 40, 0) : rt, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, t);
    }
}

QString TBarraStatus::DicaEm(const QPoint &pt) {
    Dispor();
    QString d = FEscondidos;
    for (auto &i : FItens) {
        if (!i.Cabe || !i.R.contains(pt)) continue;
        d = i.Dica;
        if (i.Larg < i.Pede) d = d.isEmpty() ? i.Texto : i.Texto + QLatin1Char('\n') + d;
        if (d.isEmpty()) d = i.Nome + QStringLiteral(": ") + i.Texto;
        break;
    }
    return d;
}

void TBarraStatus::mouseMoveEvent(QMouseEvent *e) {
    const QString d = DicaEm(e->position().toPoint());
    if (d != toolTip()) {
        QToolTip::hideText();
        setToolTip(d);
    }
}
