#include "BarraMenu.h"
#include "Icones.h"
#include "ItensDeMenu.h"

#include "base/log/Log.h"
#include "ui/Tema.h"

#include <QAction>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

namespace {
constexpr TCor MB_LINHA = 0xDEE5E6, MB_REALCE = 0xE9ECEF, MB_TEXTO = 0x212529, MB_ABERTO = 0x0D6EFD,
               MB_DESLIGADO = 0x6C757D;
}

void TBarraMenu::Executar(QAction *a) {
    if (!a) return;
    try {
        a->trigger();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("menu: ") + LegendaSemAtalho(a), QString::fromUtf8(e.what()));
    } catch (...) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("menu: ") + LegendaSemAtalho(a), QStringLiteral("falha desconhecida"));
    }
}

// ---------------------------------------------------------------- drop-down

TMenuSuspenso::TMenuSuspenso(TBarraMenu *aBarra, int aNivel)
    : QWidget(aBarra ? aBarra->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      FBarra(aBarra), FNivel(aNivel) {
    setMouseTracking(true);
    setFont(FontePx(12));
    setAttribute(Qt::WA_OpaquePaintEvent);
    FTimerVoo.setInterval(280);
    FTimerVoo.setSingleShot(true);
    connect(&FTimerVoo, &QTimer::timeout, this, [this] { AoVoo(); });
}

TMenuSuspenso::~TMenuSuspenso() { FFechando = true; if (FFilho) delete FFilho.data(); }

void TMenuSuspenso::Preparar(QAction *item, int idxBarra) {
    FIdxBarra = idxBarra;
    FLinhas.clear();
    FQuente = -1;
    FAbertoEm = -1;
    FDesloc = 0;
    int y = 6;
    int maior = 0;
    const QFontMetrics fm(FontePx(12));
    for (QAction *a : SubItens(item)) {
        if (!a->isVisible()) continue;
        if (EhSeparador(a)) {
            if (FLinhas.empty() || FLinhas.back().Menu == nullptr) continue;
            FLinhas.push_back({nullptr, y, 9});
            y += 9;
            continue;
        }
        FLinhas.push_back({a, y, 28});
        y += 28;
        maior = std::max(maior, fm.horizontalAdvance(LegendaSemAtalho(a)));
    }
    while (!FLinhas.empty() && FLinhas.back().Menu == nullptr) {
        y -= FLinhas.back().Altura;
        FLinhas.pop_back();
    }
    FTotal = y + 6;
    FLarg = std::clamp(maior + 46, 200, 430);
}

QRect TMenuSuspenso::Lugar(const QPoint &pt, int largura, int total, const QRect &area) {
    const int h = std::min(total, area.height() - 16);
    int x = pt.x(), y = pt.y();
    if (y + h > area.bottom() + 1 - 8) y = area.bottom() + 1 - 8 - h;
    if (x + largura > area.right() + 1 - 2) x = area.right() + 1 - 2 - largura;
    x = std::max(x, area.left() + 2);
    return QRect(x, y, largura, h);
}

void TMenuSuspenso::Posicionar(const QPoint &pt) {
    QScreen *s = QGuiApplication::screenAt(pt);
    if (!s) s = QGuiApplication::primaryScreen();
    const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
    setGeometry(Lugar(pt, FLarg, FTotal, area));
    FDesloc = 0;
    if (isVisible()) {
        update();
        return;
    }
    show();
    if (FNivel == 0) activateWindow();
}

int TMenuSuspenso::LinhaEm(int y) const {
    const int yy = y + FDesloc;
    for (int i = 0; i < int(FLinhas.size()); ++i)
        if (yy >= FLinhas[size_t(i)].Y && yy < FLinhas[size_t(i)].Y + FLinhas[size_t(i)].Altura) return i;
    return -1;
}

void TMenuSuspenso::AbrirSubmenu(int linha) {
    FecharSubmenu();
    if (linha < 0 || linha >= int(FLinhas.size()) || !FLinhas[size_t(linha)].Menu) return;
    auto *f = new TMenuSuspenso(FBarra, FNivel + 1);
    f->FPai = this;
    f->Preparar(FLinhas[size_t(linha)].Menu, -1);
    if (f->FLinhas.empty()) {
        delete f;
        return;
    }
    QPoint pt = mapToGlobal(QPoint(width() - 4, FLinhas[size_t(linha)].Y - FDesloc - 6));
    QScreen *s = QGuiApplication::screenAt(pt);
    const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
    if (pt.x() + f->FLarg > area.right() + 1) pt.setX(mapToGlobal(QPoint(0, 0)).x() - f->FLarg + 4);
    FFilho = f;
    FAbertoEm = linha;
    f->Posicionar(pt);
    update();
}

void TMenuSuspenso::FecharSubmenu() {
    FTimerVoo.stop();
    if (FFilho) {
        FFilho->Fechar();
    }
    FFilho = nullptr;
    FAbertoEm = -1;
    update();
}

void TMenuSuspenso::Fechar() {
    if (FFechando) return;
    FFechando = true;
    FTimerVoo.stop();
    if (FFilho) FFilho->Fechar();
    FFilho = nullptr;
    hide();
    deleteLater();
}

void TMenuSuspenso::AoVoo() {
    const int alvo = FVooPara;
    FVooPara = -2;
    if (alvo == -1) FecharSubmenu();
    else if (alvo >= 0 && alvo != FAbertoEm) AbrirSubmenu(alvo);
}

void TMenuSuspenso::ClicarLinha(int i) {
    if (i < 0 || i >= int(FLinhas.size())) return;
    QAction *a = FLinhas[size_t(i)].Menu;
    if (!a || !a->isEnabled()) return;
    if (!TemSubItens(a)) {
        if (FBarra) FBarra->FecharTudo();
        TBarraMenu::Executar(a);
        return;
    }
    FTimerVoo.stop();
    FVooPara = -2;
    if (FAbertoEm == i) FecharSubmenu();
    else AbrirSubmenu(i);
}

TMenuSuspenso *TMenuSuspenso::SuspensoEm(const QPoint &global) {
    for (TMenuSuspenso *m = this; m; m = m->FPai)
        if (m->isVisible() && m->geometry().contains(global)) return m;
    return nullptr;
}

void TMenuSuspenso::mouseMoveEvent(QMouseEvent *e) {
    // The open chain grabs the mouse: moves over an ancestor drop-down or the bar go to them.
    if (!rect().contains(e->position().toPoint())) {
        const QPoint g = e->globalPosition().toPoint();
        if (TMenuSuspenso *m = SuspensoEm(g); m && m != this) {
            QMouseEvent ev(QEvent::MouseMove, QPointF(m->mapFromGlobal(g)), e->globalPosition(), e->button(),
                           e->buttons(), e->modifiers());
            m->mouseMoveEvent(&ev);
        } else if (FBarra && FBarra->rect().contains(FBarra->mapFromGlobal(g))) {
            const int i = FBarra->ItemEm(FBarra->mapFromGlobal(g).x());
            if (i >= 0 && i != FBarra->Aberto() && FBarra->Itens()[size_t(i)].Menu->isEnabled()) FBarra->AbrirItem(i);
        }
        return;
    }
    int q = LinhaEm(int(e->position().y()));
    if (q >= 0 && !FLinhas[size_t(q)].Menu) q = -1;
    if (q != FQuente) {
        FQuente = q;
        update();
    }
    if (q >= 0) {
        QAction *a = FLinhas[size_t(q)].Menu;
        if (a->isEnabled() && TemSubItens(a) && q != FAbertoEm) {
            FVooPara = q;
            FTimerVoo.start();
        } else if (q == FAbertoEm) {
            FTimerVoo.stop();
            FVooPara = -2;
        } else if (FFilho) {
            FVooPara = -1;
            FTimerVoo.start();
        }
    } else if (FFilho) {
        FVooPara = -1;
        FTimerVoo.start();
    }
}

void TMenuSuspenso::mousePressEvent(QMouseEvent *e) {
    if (!rect().contains(e->position().toPoint())) {
        const QPoint g = e->globalPosition().toPoint();
        if (TMenuSuspenso *m = SuspensoEm(g); m && m != this) {
            if (e->button() == Qt::LeftButton) m->ClicarLinha(m->LinhaEm(m->mapFromGlobal(g).y()));
            return;
        }
        if (FBarra && FBarra->rect().contains(FBarra->mapFromGlobal(g))) {
            const int i = FBarra->ItemEm(FBarra->mapFromGlobal(g).x());
            if (i >= 0) {
                FBarra->ClicarItem(i); // the open item closes, another one opens
                return;
            }
        }
        if (FBarra) FBarra->PopupDesativou(FBarra->Aberto()); // a click outside closes the chain
        return;
    }
    if (e->button() == Qt::LeftButton) ClicarLinha(LinhaEm(int(e->position().y())));
}

void TMenuSuspenso::leaveEvent(QEvent *) {
    FTimerVoo.stop();
    FVooPara = -2;
    FQuente = -1;
    update();
}

void TMenuSuspenso::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Escape) {
        if (FBarra) FBarra->FecharTudo();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TMenuSuspenso::wheelEvent(QWheelEvent *e) {
    FDesloc = std::clamp(FDesloc - 56 * (e->angleDelta().y() / 120), 0, std::max(0, FTotal - height()));
    update();
}

bool TMenuSuspenso::event(QEvent *e) {
    if (FNivel == 0 && e->type() == QEvent::Hide && !FFechando && FBarra) FBarra->PopupDesativou(FIdxBarra);
    return QWidget::event(e);
}

void TMenuSuspenso::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const int W = width(), H = height();
    p.fillRect(rect(), QCor(clWhite));
    for (int i = 0; i < int(FLinhas.size()); ++i) {
        const Linha &l = FLinhas[size_t(i)];
        const int y = l.Y - FDesloc;
        if (y + l.Altura < 0) continue;
        if (y > H) break;
        if (!l.Menu) {
            p.setPen(QCor(MB_LINHA));
            p.drawLine(10, y + l.Altura / 2, W - 10, y + l.Altura / 2);
            continue;
        }
        const bool hab = l.Menu->isEnabled();
        if ((i == FQuente && hab) || i == FAbertoEm)
            PintarPastilha(p, Retangulo(5, y + 1, W - 5, y + l.Altura - 1), 5, MB_REALCE, clNone, 255, 1);
        if (l.Menu->isCheckable() && l.Menu->isChecked())
            PintarCirculo(p, Retangulo(6, y + l.Altura / 2 - 3, 12, y + l.Altura / 2 + 3), MB_ABERTO, 255);
        p.setFont(FontePx(12));
        p.setPen(QCor(hab ? MB_TEXTO : MB_DESLIGADO));
        const QRect rt = Retangulo(16, y, W - 22, y + l.Altura);
        p.drawText(rt, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(LegendaSemAtalho(l.Menu), Qt::ElideRight, rt.width()));
        if (TemSubItens(l.Menu)) PintarIcone(p, Retangulo(W - 22, y, W - 8, y + l.Altura), IC_CHEVRON_DIR, MB_DESLIGADO, 12);
    }
    p.setPen(QCor(MB_LINHA));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (FTotal > H && H > 0) {
        const int comp = std::max(30, H * H / FTotal);
        const int pos = (H - comp) * FDesloc / std::max(1, FTotal - H);
        PintarPastilha(p, Retangulo(W - 5, pos, W - 2, pos + comp), 1, MB_LINHA, clNone, 255, 1);
    }
}

// ---------------------------------------------------------------- bar

TBarraMenu::TBarraMenu(QWidget *parent) : QWidget(parent) {
    setFixedHeight(30);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFont(FontePx(12));
}

TBarraMenu::~TBarraMenu() {
    if (FRaiz) delete FRaiz.data();
}

void TBarraMenu::Montar(QWidget *aMenu) {
    FecharTudo();
    FMenu = aMenu;
    FQuente = -1;
    Medir();
    update();
}

void TBarraMenu::Medir() {
    FItens.clear();
    const QFontMetrics fm(FontePx(12));
    int x = 6;
    for (QAction *a : ItensDoTopo(FMenu)) {
        if (!a->isVisible()) {
            FItens.push_back({a, x, 0});
            continue;
        }
        const int w = fm.horizontalAdvance(LegendaSemAtalho(a)) + 22;
        FItens.push_back({a, x, w});
        x += w + 2;
    }
}

const std::vector<TBarraMenu::Item> &TBarraMenu::Itens() {
    Medir();
    return FItens;
}

int TBarraMenu::ItemEm(int x) {
    Medir();
    for (int i = 0; i < int(FItens.size()); ++i)
        if (FItens[size_t(i)].Larg > 0 && x >= FItens[size_t(i)].Esq && x < FItens[size_t(i)].Esq + FItens[size_t(i)].Larg)
            return i;
    return -1;
}

void TBarraMenu::FecharTudo() {
    if (FRaiz) FRaiz->Fechar();
    FRaiz = nullptr;
    FAberto = -1;
    update();
}

void TBarraMenu::PopupDesativou(int aIdx) {
    FTickFechou = QDateTime::currentMSecsSinceEpoch();
    FIdxFechou = aIdx;
    FecharTudo();
}

void TBarraMenu::AbrirItem(int i) {
    Medir();
    if (i < 0 || i >= int(FItens.size())) return;
    if (FRaiz) {
        FRaiz->FecharSubmenu();
    } else {
        FRaiz = new TMenuSuspenso(this, 0);
    }
    FRaiz->Preparar(FItens[size_t(i)].Menu, i);
    if (FRaiz->Linhas().empty()) {
        FecharTudo();
        return;
    }
    FAberto = i;
    FRaiz->Posicionar(mapToGlobal(QPoint(FItens[size_t(i)].Esq, height())));
    update();
}

void TBarraMenu::ClicarItem(int i) {
    Medir();
    if (i < 0 || i >= int(FItens.size())) return;
    QAction *a = FItens[size_t(i)].Menu;
    if (!a->isEnabled()) return;
    if (FAberto >= 0) {
        if (FAberto == i) FecharTudo();
        else AbrirItem(i);
        return;
    }
    if (FIdxFechou == i && QDateTime::currentMSecsSinceEpoch() - FTickFechou < 300) {
        FIdxFechou = -1; // the click that closed this item's drop-down does not reopen it
        return;
    }
    FIdxFechou = -1;
    if (TemSubItens(a)) AbrirItem(i);
    else Executar(a);
}

void TBarraMenu::mousePressEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return;
    const int i = ItemEm(int(e->position().x()));
    if (i >= 0) ClicarItem(i);
}

void TBarraMenu::mouseMoveEvent(QMouseEvent *e) {
    const int i = ItemEm(int(e->position().x()));
    if (i != FQuente) {
        FQuente = i;
        update();
    }
    if (FAberto >= 0 && i >= 0 && i != FAberto && FItens[size_t(i)].Menu->isEnabled()) AbrirItem(i);
}

void TBarraMenu::leaveEvent(QEvent *) {
    FQuente = -1;
    update();
}

void TBarraMenu::paintEvent(QPaintEvent *) {
    Medir();
    QPainter p(this);
    p.fillRect(rect(), QCor(clWhite));
    p.setPen(QCor(MB_LINHA));
    p.drawLine(0, height() - 1, width(), height() - 1);
    p.setFont(FontePx(12));
    for (int i = 0; i < int(FItens.size()); ++i) {
        const Item &it = FItens[size_t(i)];
        if (it.Larg <= 0) continue;
        const QRect r = Retangulo(it.Esq, 3, it.Esq + it.Larg, height() - 4);
        const bool hab = it.Menu->isEnabled();
        if (i == FAberto || (i == FQuente && hab)) PintarPastilha(p, r, 5, MB_REALCE, clNone, 255, 1);
        p.setPen(QCor(!hab ? MB_DESLIGADO : i == FAberto ? MB_ABERTO : MB_TEXTO));
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, LegendaSemAtalho(it.Menu));
    }
}
