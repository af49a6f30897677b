#include "services/orders/ui/QuadroKanban.h"

#include "ui/Tema.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

using namespace os::kanban;

namespace {
constexpr TCor COR_BORDA = 0xDEE5E6, COR_TEXTO = 0x212529, COR_MUDO = 0x6C757D, COR_FUNDO = 0xF4F6F9;

void textoLinha(QPainter &p, const QRect &r, const QString &t, const QFont &f, TCor cor, Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(f);
    p.setPen(QCor(cor));
    p.drawText(r, int(a) | Qt::TextSingleLine, p.fontMetrics().elidedText(t, Qt::ElideRight, r.width()));
}
} // namespace

TQuadroKanban::TQuadroKanban(QWidget *AOwner) : QWidget(AOwner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setAutoFillBackground(false);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(12);
    setFont(f);
}

TQuadroKanban::~TQuadroKanban()
{
    if (FCursorArrasto)
        QApplication::restoreOverrideCursor();
}

void TQuadroKanban::Limpar() { FDiagrama.Limpar(); }

TKanbanColuna *TQuadroKanban::AddColuna(const QString &aChave, const QString &aTitulo, unsigned aCor)
{
    return FDiagrama.AddColuna(aChave, aTitulo, aCor);
}

bool TQuadroKanban::AddCartao(const QString &aChave, int aCodigo, const QString &aTitulo, const QString &aTexto, const QString &aRodape)
{
    return FDiagrama.AddCartao(aChave, aCodigo, aTitulo, aTexto, aRodape);
}

bool TQuadroKanban::TemColuna(const QString &aChave) const { return FDiagrama.TemColuna(aChave); }

void TQuadroKanban::Montado()
{
    FDiagrama.PorRolagem(0);
    Diagramar();
    update();
}

void TQuadroKanban::Diagramar() { FDiagrama.Diagramar(width(), height()); }

void TQuadroKanban::resizeEvent(QResizeEvent *)
{
    Diagramar();
}

void TQuadroKanban::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QCor(COR_FUNDO));
    p.setRenderHint(QPainter::Antialiasing);
    if (FDiagrama.Colunas().empty()) {
        QFont f(QStringLiteral("Segoe UI"));
        f.setPixelSize(13);
        textoLinha(p, rect(), TextoVazio, f, COR_MUDO, Qt::AlignCenter);
        return;
    }
    for (const auto &c : FDiagrama.Colunas())
        PintarColuna(p, *c);
    if (const TKanbanCartao *k = FDiagrama.Arrastando()) {
        const QPoint d = FDiagrama.PontoMouse() - FDiagrama.PontoDesceu();
        QRect r = k->Retangulo.translated(d.x(), d.y() - FDiagrama.Rolagem());
        const unsigned cor = FDiagrama.Alvo() ? FDiagrama.Alvo()->Cor : FDiagrama.Origem() ? FDiagrama.Origem()->Cor : COR_MUDO;
        PintarCartao(p, r, *k, true, cor);
    }
}

void TQuadroKanban::PintarColuna(QPainter &p, const TKanbanColuna &c)
{
    const int rol = FDiagrama.Rolagem();
    const QRect r = c.Retangulo.translated(0, -rol);
    const bool alvo = FDiagrama.Arrastando() && FDiagrama.Alvo() == &c;
    PintarPastilha(p, r, RAIO_COLUNA, Sombrear(c.Cor, -92), alvo ? c.Cor : COR_BORDA, 255, alvo ? 2 : 1);
    QString titulo = c.Titulo;
    if (!c.Cartoes.empty())
        titulo += QStringLiteral("   ") + QString::number(c.Cartoes.size());
    QFont fb = font();
    fb.setBold(true);
    textoLinha(p, QRect(r.left() + 12, r.top(), r.width() - 24, ALTURA_TITULO), titulo, fb, c.Cor);
    if (c.Cartoes.empty()) {
        textoLinha(p, QRect(r.left(), r.top() + ALTURA_TITULO, r.width(), r.height() - ALTURA_TITULO), TextoVazio, font(), COR_MUDO,
                   Qt::AlignCenter);
        return;
    }
    for (const auto &k : c.Cartoes) {
        if (k.get() == FDiagrama.Arrastando())
            continue;
        const QRect kr = k->Retangulo.translated(0, -rol);
        if (kr.bottom() < 0 || kr.top() > height())
            continue;
        PintarCartao(p, kr, *k, false, c.Cor);
        if (k.get() == FDiagrama.Sobre())
            PintarPastilha(p, kr, RAIO_CARTAO, clNone, c.Cor, 0, 2);
    }
}

void TQuadroKanban::PintarCartao(QPainter &p, const QRect &r, const TKanbanCartao &k, bool aRealce, unsigned aCor)
{
    if (aRealce)
        PintarPastilha(p, r.adjusted(-3, -3, 3, 3), 9, clNone, Sombrear(aCor, -60), 0, 3);
    PintarPastilha(p, r, RAIO_CARTAO, clWhite, COR_BORDA, 255, 1);
    p.fillRect(QRect(QPoint(r.left() + 1, r.top() + 6), QPoint(r.left() + 4, r.bottom() - 6)), QCor(aCor));
    const int l = r.left() + 16, w = r.width() - 16 - 12;
    QFont fb = font();
    fb.setBold(true);
    textoLinha(p, QRect(l, r.top() + 8, w, 18), k.Titulo, fb, COR_TEXTO);
    textoLinha(p, QRect(l, r.top() + 28, w, 20), k.Texto, font(), COR_MUDO);
    textoLinha(p, QRect(l, r.bottom() + 1 - 26, w, 18), k.Rodape, fb, COR_TEXTO);
}

void TQuadroKanban::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        FDiagrama.Pressionar(e->position().toPoint());
    QWidget::mousePressEvent(e);
}

void TQuadroKanban::mouseMoveEvent(QMouseEvent *e)
{
    bool comecou = false;
    TKanbanCartao *antes = FDiagrama.Sobre();
    const bool repintar = FDiagrama.Mover(e->position().toPoint(), e->buttons() & Qt::LeftButton, &comecou);
    if (comecou && !FCursorArrasto) {
        QApplication::setOverrideCursor(Qt::DragMoveCursor);
        FCursorArrasto = true;
    }
    if (!FDiagrama.Arrastando() && antes != FDiagrama.Sobre())
        setCursor(FDiagrama.Sobre() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (repintar)
        update();
}

void TQuadroKanban::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    const os::TAcaoKanban a = FDiagrama.Soltar(e->position().toPoint());
    if (FCursorArrasto) {
        QApplication::restoreOverrideCursor();
        FCursorArrasto = false;
    }
    update();
    if (a.Tipo == os::TAcaoKanban::Abrir && OnAbrirCartao)
        OnAbrirCartao(this, a.Codigo);
    else if (a.Tipo == os::TAcaoKanban::Soltar && OnSoltarCartao)
        OnSoltarCartao(this, a.Codigo, a.Chave);
}

void TQuadroKanban::wheelEvent(QWheelEvent *e)
{
    FDiagrama.Rolar(e->angleDelta().y());
    update();
    e->accept();
}

void TQuadroKanban::leaveEvent(QEvent *e)
{
    if (FDiagrama.Sair())
        update();
    QWidget::leaveEvent(e);
}
