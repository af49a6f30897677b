#include "Sidebar.h"
#include "Icones.h"
#include "ItensDeMenu.h"

#include "base/log/Log.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

namespace {
constexpr TCor SB_PAINEL = 0x343A40, SB_LINHA = 0x4B545C, SB_BUSCA = 0x2B3035, SB_QUENTE = 0x484E53,
               SB_ATIVO = 0x0D6EFD, SB_TEXTO = 0xC2C7D0, SB_DESLIGADO = 0x6C757D, SB_SECUNDARIO = 0x8B9199,
               SB_SUB_ATIVO = 0xCFE2FF, SB_ESTRELA = 0xB98900;
constexpr int LARG_ABERTA = 260, LARG_RECOLHIDA = 56, ALT_CONTA = 62;
} // namespace

QString SemAcentos(const QString &texto) {
    static const QString de = QStringLiteral("ÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜàáâãäåçèéêëìíîïñòóôõöùúûü");
    static const QString para = QStringLiteral("AAAAAACEEEEIIIINOOOOOUUUUaaaaaaceeeeiiiinooooouuuu");
    QString r = texto;
    for (QChar &c : r) {
        const int i = de.indexOf(c);
        if (i >= 0) c = para[i];
    }
    return r.toUpper();
}

void PintarEstrela(QPainter &p, const QRect &r, TCor cor, bool cheia) {
    const double cx = r.left() + r.width() / 2.0, cy = r.top() + r.height() / 2.0 + 1;
    const double ext = std::min(r.width(), r.height()) / 2.0 - 1, in = 0.42 * ext;
    QPolygonF pts;
    for (int k = 0; k < 10; ++k) {
        const double ang = (-90 + 36 * k) * M_PI / 180.0;
        const double rad = (k % 2 == 0) ? ext : in;
        pts << QPointF(cx + rad * std::cos(ang), cy + rad * std::sin(ang));
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    if (cheia) {
        p.setPen(Qt::NoPen);
        p.setBrush(QCor(cor));
    } else {
        p.setPen(QPen(QCor(cor), 1.3));
        p.setBrush(Qt::NoBrush);
    }
    p.drawPolygon(pts);
    p.restore();
}

TSidebar::TSidebar(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFixedWidth(LARG_ABERTA);
    FTitulo = QApplication::applicationDisplayName().isEmpty() ? QApplication::applicationName()
                                                              : QApplication::applicationDisplayName();
    FBusca = new QLineEdit(this);
    FBusca->setObjectName(QStringLiteral("sbBusca"));
    FBusca->setFrame(false);
    FBusca->setFont(FontePx(13));
    FBusca->setPlaceholderText(QStringLiteral("Buscar tela  (Ctrl+F)"));
    FBusca->setStyleSheet(QStringLiteral("QLineEdit{background:#2B3035;color:white;border:none;}"));
    QPalette pal = FBusca->palette();
    pal.setColor(QPalette::PlaceholderText, QCor(SB_SECUNDARIO));
    FBusca->setPalette(pal);
    FBusca->hide();
    FBusca->installEventFilter(this);
    connect(FBusca, &QLineEdit::textChanged, this, [this] { Buscar(); });
}

QRect TSidebar::BotaoSanduiche() const {
    if (FAutomatica) return QRect();
    if (FRecolhida) return QRect(0, 0, width(), 56);
    return Retangulo(width() - 46, 10, width() - 10, 46);
}

QRect TSidebar::BlocoConta() const {
    if (FUsuario.isEmpty()) return QRect();
    return Retangulo(0, height() - ALT_CONTA, width(), height());
}

QRect TSidebar::CaixaBusca() const { return Retangulo(12, 64, width() - 12, 94); }

int TSidebar::TopoLista() const { return FRecolhida ? 56 : 102; }

int TSidebar::AlturaLista() const {
    const int fim = FUsuario.isEmpty() ? height() : height() - ALT_CONTA;
    return std::max(0, fim - TopoLista());
}

void TSidebar::DefinirIcone(const QString &aNome, const QString &aGlifo, TCor aCor) {
    FIcones.push_back({aNome, aGlifo, aCor});
}

const TIconeMenu *TSidebar::IconeDe(QAction *a) const {
    if (!a) return nullptr;
    for (const auto &i : FIcones)
        if (i.Nome.compare(a->objectName(), Qt::CaseInsensitive) == 0) return &i;
    return nullptr;
}

const TPastilhaMenu *TSidebar::PastilhaDe(QAction *a) const {
    if (!a || a->objectName().isEmpty()) return nullptr;
    for (const auto &p : FPastilhas)
        if (p.Nome.compare(a->objectName(), Qt::CaseInsensitive) == 0 && !p.Texto.isEmpty()) return &p;
    return nullptr;
}

void TSidebar::Montar(QWidget *aMenu) {
    FMenu = aMenu;
    FAtivo = nullptr;
    LimparBuscaSemBuscar();
    Construir();
    Dispor();
    update();
}

void TSidebar::LimparBuscaSemBuscar() {
    const QSignalBlocker b(FBusca);
    FBusca->clear();
}

void TSidebar::Construir() {
    FLinhas.clear();
    FFiltrando = false;
    FQuente = -1;
    FDesloc = 0;
    if (!FMenu) return;
    // 1. favourites
    if (!FFavoritos.isEmpty()) {
        TLinhaMenu h;
        h.Tipo = tlCategoria;
        h.TemFilhos = true;
        h.Cor = SB_ESTRELA;
        h.Rotulo = QStringLiteral("Favoritos");
        h.Fav = true;
        h.Aberto = FFavAberto;
        FLinhas.push_back(h);
        const int cab = 0;
        int n = 0;
        for (const QString &nome : FFavoritos) {
            QAction *a = ItemPorNome(FMenu, nome);
            if (!a || !a->isVisible()) continue;
            TLinhaMenu l;
            l.Tipo = tlItem;
            l.Menu = a;
            l.Nivel = 1;
            l.Pai = cab;
            l.Fav = true;
            if (const TIconeMenu *ic = IconeDe(MenuDoTopo(FMenu, a))) {
                l.Glifo = ic->Glifo;
                l.Cor = ic->Cor;
            }
            FLinhas.push_back(l);
            ++n;
        }
        if (n == 0) {
            FLinhas.clear();
        } else {
            TLinhaMenu s;
            s.Tipo = tlSeparador;
            s.Fav = true;
            FLinhas.push_back(s);
        }
    }
    // 2. the menu, depth first
    std::function<void(const QList<QAction *> &, int, int)> descer = [&](const QList<QAction *> &itens, int nivel,
                                                                          int pai) {
        for (QAction *a : itens) {
            if (!a->isVisible()) continue;
            TLinhaMenu l;
            l.Menu = a;
            l.Nivel = nivel;
            l.Pai = pai;
            if (EhSeparador(a)) {
                l.Tipo = tlSeparador;
                FLinhas.push_back(l);
                continue;
            }
            l.Tipo = nivel == 0 ? tlCategoria : tlItem;
            l.TemFilhos = TemSubItens(a);
            FLinhas.push_back(l);
            const int eu = int(FLinhas.size()) - 1;
            if (l.TemFilhos) descer(SubItens(a), nivel + 1, eu);
        }
    };
    descer(ItensDoTopo(FMenu), 0, -1);
    // 3. category icons
    for (auto &l : FLinhas)
        if (l.Tipo == tlCategoria && l.Menu)
            if (const TIconeMenu *ic = IconeDe(l.Menu)) {
                l.Glifo = ic->Glifo;
                l.Cor = ic->Cor;
            }
}

void TSidebar::Dispor() {
    int y = 0;
    for (size_t i = 0; i < FLinhas.size(); ++i) {
        TLinhaMenu &l = FLinhas[i];
        l.Visivel = l.Pai < 0 || (FLinhas[size_t(l.Pai)].Visivel && FLinhas[size_t(l.Pai)].Aberto);
        if (FRecolhida && l.Tipo != tlCategoria) l.Visivel = false;
        if (!l.Visivel) {
            l.Altura = 0;
            continue;
        }
        if (FFiltrando && l.Tipo == tlItem) l.Altura = 36;
        else if (l.Tipo == tlCategoria) l.Altura = 36;
        else if (l.Tipo == tlSeparador) l.Altura = 9;
        else l.Altura = 30;
        l.Y = y;
        y += l.Altura;
    }
    FTotal = y;
    FDesloc = std::clamp(FDesloc, 0, std::max(0, FTotal - AlturaLista()));
}

void TSidebar::Buscar() {
    const QString t = FBusca->text().trimmed();
    if (!t.isEmpty()) {
        FLinhas.clear();
        FFiltrando = true;
        FQuente = -1;
        FDesloc = 0;
        const QString q = SemAcentos(t);
        std::vector<QAction *> folhas;
        std::function<void(const QList<QAction *> &)> juntar = [&](const QList<QAction *> &itens) {
            for (QAction *a : itens) {
                if (!a->isVisible() || EhSeparador(a)) continue;
                if (TemSubItens(a)) juntar(SubItens(a));
                else folhas.push_back(a);
            }
        };
        juntar(ItensDoTopo(FMenu));
        for (int passo = 0; passo < 2; ++passo)
            for (QAction *a : folhas) {
                const int pos = SemAcentos(LegendaSemAtalho(a)).indexOf(q);
                if ((passo == 0 && pos == 0) || (passo == 1 && pos > 0)) {
                    TLinhaMenu l;
                    l.Tipo = tlItem;
                    l.Menu = a;
                    l.Nivel = 1;
                    l.Sub = GrupoDoItem(FMenu, a);
                    FLinhas.push_back(l);
                }
            }
    } else {
        Construir();
        if (FAtivo) {
            Dispor();
            Revelar(FAtivo);
        }
    }
    Dispor();
    update();
}

void TSidebar::DefinirFavoritos(const QStringList &aNomes) {
    FFavoritos = aNomes;
    if (!FMenu) return;
    if (FFiltrando) {
        update();
        return;
    }
    QList<QAction *> abertos;
    for (const auto &l : FLinhas)
        if (l.Tipo == tlCategoria && l.Menu && l.Aberto && !l.Fav) abertos << l.Menu;
    const int desloc = FDesloc;
    Construir();
    for (auto &l : FLinhas)
        if (l.Tipo == tlCategoria && l.Menu && !l.Fav && abertos.contains(l.Menu)) l.Aberto = true;
    FDesloc = desloc;
    Dispor();
    update();
}

void TSidebar::DefinirConta(const QString &aUsuario, const QString &aSubtitulo) {
    if (aUsuario == FUsuario && aSubtitulo == FSubtitulo) return;
    FUsuario = aUsuario;
    FSubtitulo = aSubtitulo;
    Dispor();
    update();
}

void TSidebar::FocarBusca() {
    if (FRecolhida) {
        RecolherInterno(false);
        if (!FAutomatica && AoRecolher) AoRecolher(this);
    }
    if (FBusca->isVisible() && FBusca->isEnabled()) {
        FBusca->setFocus();
        FBusca->selectAll();
    }
}

void TSidebar::MarcarAtivo(QAction *aMenu) {
    if (FAtivo == aMenu) return;
    FAtivo = aMenu;
    update();
}

void TSidebar::Revelar(QAction *aMenu) {
    FAtivo = aMenu;
    int alvo = -1;
    for (size_t i = 0; i < FLinhas.size(); ++i)
        if (FLinhas[i].Menu == aMenu && FLinhas[i].Tipo == tlItem && !FLinhas[i].Fav && FLinhas[i].Pai >= 0) {
            alvo = int(i);
            break;
        }
    if (alvo < 0) {
        Dispor();
        update();
        return;
    }
    int cat = alvo;
    for (int p = FLinhas[size_t(alvo)].Pai; p >= 0; p = FLinhas[size_t(p)].Pai) {
        FLinhas[size_t(p)].Aberto = true;
        cat = p;
    }
    for (size_t i = 0; i < FLinhas.size(); ++i)
        if (int(i) != cat && FLinhas[i].Tipo == tlCategoria && !FLinhas[i].Fav && FLinhas[i].Nivel == 0)
            FLinhas[i].Aberto = false;
    Dispor();
    if (!FRecolhida) MostrarLinha(alvo);
    update();
}

void TSidebar::MostrarLinha(int i) {
    const TLinhaMenu &l = FLinhas[size_t(i)];
    const int H = AlturaLista();
    if (l.Y < FDesloc) FDesloc = l.Y;
    else if (l.Y + l.Altura > FDesloc + H) FDesloc = l.Y + l.Altura - H;
    FDesloc = std::clamp(FDesloc, 0, std::max(0, FTotal - H));
}

void TSidebar::DefinirPastilha(const QString &aNome, const QString &aTexto, TCor aCor) {
    for (auto &p : FPastilhas)
        if (p.Nome.compare(aNome, Qt::CaseInsensitive) == 0) {
            if (p.Texto == aTexto && p.Cor == aCor) return;
            p.Texto = aTexto;
            p.Cor = aCor;
            update();
            return;
        }
    if (aTexto.isEmpty()) return;
    FPastilhas.push_back({aNome, aTexto, aCor});
    update();
}

void TSidebar::AplicarPastilhas(const std::vector<TPastilhaMenu> &aItens) {
    bool igual = aItens.size() == FPastilhas.size();
    for (size_t i = 0; igual && i < aItens.size(); ++i)
        igual = aItens[i].Nome.compare(FPastilhas[i].Nome, Qt::CaseInsensitive) == 0 &&
                aItens[i].Texto == FPastilhas[i].Texto && aItens[i].Cor == FPastilhas[i].Cor;
    if (igual) return;
    FPastilhas = aItens;
    update();
}

void TSidebar::RecolherInterno(bool v) {
    if (FRecolhida == v) return;
    FRecolhida = v;
    FQuente = -1;
    FDesloc = 0;
    if (v && FFiltrando) {
        LimparBuscaSemBuscar();
        Construir();
    }
    setFixedWidth(v ? LARG_RECOLHIDA : LARG_ABERTA);
    PosicionarBusca();
    Dispor();
    update();
}

void TSidebar::PorRecolhida(bool v) {
    if (FRecolhida == v) return;
    RecolherInterno(v);
    if (AoRecolher) AoRecolher(this);
}

void TSidebar::PorAutomatica(bool v) {
    FAutomatica = v;
    if (v) RecolherInterno(true);
    update();
}

void TSidebar::PorTitulo(const QString &t) {
    if (FTitulo == t) return;
    FTitulo = t;
    update();
}

void TSidebar::PosicionarBusca() {
    if (FRecolhida || !FDesenhou) {
        FBusca->hide();
        return;
    }
    const QRect cx = CaixaBusca();
    FBusca->setGeometry(cx.left() + 30, cx.top() + 7, cx.width() - 38, 16);
    FBusca->show();
}

void TSidebar::resizeEvent(QResizeEvent *) {
    PosicionarBusca();
    Dispor();
}

bool TSidebar::EhFavorito(QAction *a) const {
    if (!a) return false;
    for (const QString &n : FFavoritos)
        if (n.compare(a->objectName(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool TSidebar::PodeSerFavorito(int i) const {
    if (i < 0 || i >= int(FLinhas.size())) return false;
    const TLinhaMenu &l = FLinhas[size_t(i)];
    return l.Tipo == tlItem && !l.TemFilhos && !FFiltrando && l.Menu;
}

int TSidebar::LinhaEm(const QPoint &pt) const {
    const int topo = TopoLista();
    if (pt.y() < topo || pt.y() >= topo + AlturaLista()) return -1;
    const int y = pt.y() - topo + FDesloc;
    for (size_t i = 0; i < FLinhas.size(); ++i) {
        const TLinhaMenu &l = FLinhas[i];
        if (l.Visivel && y >= l.Y && y < l.Y + l.Altura) return int(i);
    }
    return -1;
}

QPoint TSidebar::CentroDaLinha(int i) const {
    const TLinhaMenu &l = FLinhas[size_t(i)];
    return QPoint(width() / 2, TopoLista() + l.Y - FDesloc + l.Altura / 2);
}

QRect TSidebar::EstrelaDaLinha(int i) const {
    const TLinhaMenu &l = FLinhas[size_t(i)];
    const int y = TopoLista() + l.Y - FDesloc;
    return QRect(width() - 15 - 18, y + (l.Altura - 18) / 2, 18, 18);
}

void TSidebar::ClicarEm(const QPoint &pt) {
    if (BotaoSanduiche().contains(pt)) {
        PorRecolhida(!FRecolhida);
        return;
    }
    if (BlocoConta().contains(pt)) {
        if (AoConta) AoConta(this);
        return;
    }
    if (!FRecolhida && CaixaBusca().contains(pt)) {
        FocarBusca();
        return;
    }
    const int i = LinhaEm(pt);
    if (i < 0 || FLinhas[size_t(i)].Tipo == tlSeparador) return;
    if (!FRecolhida && PodeSerFavorito(i) && EstrelaDaLinha(i).contains(pt)) {
        if (AoFavoritar) AoFavoritar(this, FLinhas[size_t(i)].Menu, !EhFavorito(FLinhas[size_t(i)].Menu));
        return;
    }
    if (FRecolhida) {
        PorRecolhida(false);
        if (!FLinhas[size_t(i)].TemFilhos) return;
    }
    TLinhaMenu &l = FLinhas[size_t(i)];
    if (l.TemFilhos) {
        const int antesNaTela = l.Y - FDesloc;
        const bool abrir = !l.Aberto;
        if (abrir && l.Nivel == 0 && !l.Fav)
            for (auto &o : FLinhas)
                if (o.Nivel == 0 && !o.Fav && o.Tipo == tlCategoria) o.Aberto = false;
        l.Aberto = abrir;
        if (l.Fav && l.Menu == nullptr) FFavAberto = abrir;
        Dispor();
        FDesloc = std::clamp(FLinhas[size_t(i)].Y - antesNaTela, 0, std::max(0, FTotal - AlturaLista()));
        update();
        return;
    }
    AbrirLinha(i);
}

void TSidebar::AbrirLinha(int i) {
    if (i < 0 || i >= int(FLinhas.size())) return;
    QAction *a = FLinhas[size_t(i)].Menu;
    const bool fav = FLinhas[size_t(i)].Fav;
    if (!a || !a->isEnabled()) return;
    if (FFiltrando) {
        LimparBuscaSemBuscar();
        Construir();
        Dispor();
    }
    if (fav) MarcarAtivo(a);
    else Revelar(a);
    FMenuAcionado = a;
    try {
        a->trigger();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("menu lateral: ") + LegendaSemAtalho(a),
                   QString::fromUtf8(e.what()));
    } catch (...) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("menu lateral: ") + LegendaSemAtalho(a),
                   QStringLiteral("falha desconhecida"));
    }
    FMenuAcionado = nullptr;
    if (FAutomatica) RecolherInterno(true);
}

void TSidebar::mousePressEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return;
    ClicarEm(e->position().toPoint());
}

void TSidebar::mouseMoveEvent(QMouseEvent *e) {
    const QPoint pt = e->position().toPoint();
    const bool sand = BotaoSanduiche().contains(pt);
    const bool conta = BlocoConta().contains(pt);
    int q = (sand || conta) ? -1 : LinhaEm(pt);
    if (q >= 0 && FLinhas[size_t(q)].Tipo == tlSeparador) q = -1;
    if (q != FQuente || sand != FSanduicheQuente || conta != FContaQuente) {
        FQuente = q;
        FSanduicheQuente = sand;
        FContaQuente = conta;
        update();
    }
    QString dica;
    if (q >= 0 && !FRecolhida && PodeSerFavorito(q) && EstrelaDaLinha(q).contains(pt))
        dica = EhFavorito(FLinhas[size_t(q)].Menu) ? QStringLiteral("Tirar dos favoritos")
                                                   : QStringLiteral("Fixar nos favoritos");
    else if (conta) dica = QStringLiteral("Conta de ") + FUsuario + QStringLiteral(": trocar usuario, alterar senha, sair");
    else if (sand) dica = QStringLiteral("Recolher ou abrir o menu");
    else if (FRecolhida && q >= 0)
        dica = FLinhas[size_t(q)].Menu ? LegendaSemAtalho(FLinhas[size_t(q)].Menu) : FLinhas[size_t(q)].Rotulo;
    if (dica != toolTip()) {
        QToolTip::hideText();
        setToolTip(dica);
    }
}

void TSidebar::enterEvent(QEnterEvent *) {
    if (FAutomatica) RecolherInterno(false);
}

void TSidebar::SairAutomatico() {
    if (!FAutomatica) return;
    if (!rect().contains(mapFromGlobal(QCursor::pos())) && !FBusca->hasFocus()) RecolherInterno(true);
}

void TSidebar::leaveEvent(QEvent *) {
    FQuente = -1;
    FContaQuente = false;
    FSanduicheQuente = false;
    SairAutomatico();
    update();
}

void TSidebar::wheelEvent(QWheelEvent *e) {
    const int notches = e->angleDelta().y() / 120;
    FDesloc = std::clamp(FDesloc - 60 * notches, 0, std::max(0, FTotal - AlturaLista()));
    update();
    e->accept();
}

bool TSidebar::eventFilter(QObject *o, QEvent *e) {
    if (o == FBusca) {
        if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                int alvo = FQuente;
                if (alvo < 0)
                    for (size_t i = 0; i < FLinhas.size(); ++i)
                        if (FLinhas[i].Visivel && FLinhas[i].Tipo == tlItem) {
                            alvo = int(i);
                            break;
                        }
                if (alvo >= 0) AbrirLinha(alvo);
                return true;
            }
            if (k->key() == Qt::Key_Escape) {
                if (!FBusca->text().isEmpty()) FBusca->clear();
                else if (FAutomatica) {
                    setFocus();
                    if (!rect().contains(mapFromGlobal(QCursor::pos()))) RecolherInterno(true);
                }
                return true;
            }
            if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
                if (!FLinhas.empty()) {
                    int n = FQuente + (k->key() == Qt::Key_Down ? 1 : -1);
                    n = std::clamp(n, 0, int(FLinhas.size()) - 1);
                    if (FLinhas[size_t(n)].Visivel) {
                        FQuente = n;
                        MostrarLinha(n);
                        update();
                    }
                }
                return true;
            }
        } else if (e->type() == QEvent::FocusOut || e->type() == QEvent::Leave) {
            SairAutomatico();
        }
    }
    return QWidget::eventFilter(o, e);
}

void TSidebar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const int W = width(), H = height();
    p.fillRect(rect(), QCor(SB_PAINEL));
    // header band
    if (!FRecolhida) {
        p.setFont(FontePx(17, true));
        p.setPen(QCor(clWhite));
        const QRect rt = Retangulo(16, 0, W - 52, 56);
        p.drawText(rt, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(FTitulo, Qt::ElideRight, rt.width()));
    }
    if (!FAutomatica)
        PintarIcone(p, BotaoSanduiche(), IC_BARRAS, FSanduicheQuente ? clWhite : SB_TEXTO, 18);
    p.setPen(QCor(SB_LINHA));
    p.drawLine(0, 55, W, 55);
    // search box
    if (!FRecolhida) {
        const QRect cx = CaixaBusca();
        PintarPastilha(p, cx, 5, SB_BUSCA, SB_LINHA, 255, 1);
        PintarGlifo(p, GL_LUPA, Retangulo(cx.left() + 8, cx.top(), cx.left() + 28, cx.bottom() + 1), 13, SB_SECUNDARIO);
    }
    // list
    const int topo = TopoLista(), HL = AlturaLista();
    p.save();
    p.setClipRect(QRect(0, topo, W, HL));
    if (FFiltrando && FLinhas.empty()) {
        p.setFont(FontePx(12));
        p.setPen(QCor(SB_SECUNDARIO));
        p.drawText(QRect(20, topo + 12, W - 40, 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   QStringLiteral("Nenhuma tela com esse nome"));
    } else {
        for (size_t i = 0; i < FLinhas.size(); ++i) {
            const TLinhaMenu &l = FLinhas[i];
            if (!l.Visivel) continue;
            const int y = topo + l.Y - FDesloc, h = l.Altura;
            if (y + h < topo) continue;
            if (y > H) break;
            if (l.Tipo == tlSeparador) {
                p.setPen(QCor(SB_LINHA));
                p.drawLine(16, y + h / 2, W - 16, y + h / 2);
                continue;
            }
            const bool habilitado = !l.Menu || l.Menu->isEnabled();
            const bool ativo = l.Tipo == tlItem && l.Menu && l.Menu == FAtivo;
            const bool quente = int(i) == FQuente && habilitado;
            if (ativo) PintarPastilha(p, Retangulo(8, y + 1, W - 8, y + h - 1), 6, SB_ATIVO, clNone, 255, 1);
            else if (quente) PintarPastilha(p, Retangulo(8, y + 1, W - 8, y + h - 1), 6, SB_QUENTE, clNone, 255, 1);
            const QRect ri = FRecolhida ? QRect(0, y, W, h) : Retangulo(14, y, 44, y + h);
            if (l.Fav && !l.Menu) PintarEstrela(p, QRect(ri.center().x() - 9, y + (h - 18) / 2, 18, 18), SB_ESTRELA, true);
            else if (!l.Glifo.isEmpty()) PintarIcone(p, ri, l.Glifo, l.Cor, l.Tipo == tlCategoria ? 17 : 14, 217);
            const TPastilhaMenu *past = (!FFiltrando) ? PastilhaDe(l.Menu) : nullptr;
            if (FRecolhida) {
                if (past) PintarCirculo(p, Retangulo(W - 17, y + 7, W - 9, y + 15), past->Cor, 255);
                continue;
            }
            const TCor corTexto = !habilitado ? SB_DESLIGADO : (quente || ativo || l.Aberto) ? clWhite : SB_TEXTO;
            const QString cap = l.Menu ? LegendaSemAtalho(l.Menu) : l.Rotulo;
            const bool resultado = FFiltrando;
            int esq = resultado ? 20 : (l.Nivel <= 1 ? 52 : 68);
            int dir = resultado ? W - 16 : W - 36;
            QFont fb = FontePx(11, true);
            if (past) {
                const int lt = QFontMetrics(fb).horizontalAdvance(past->Texto);
                const QRect rp = Retangulo(W - (lt + 54), y + (h - 16) / 2, W - 40, y + (h - 16) / 2 + 16);
                PintarPastilha(p, rp, 8, past->Cor, clNone, 255, 1);
                p.setFont(fb);
                p.setPen(QCor(clWhite));
                p.drawText(rp, Qt::AlignCenter | Qt::TextSingleLine, past->Texto);
                dir = rp.left() - 6;
            }
            p.setFont(l.Tipo == tlCategoria ? FontePx(13, true) : FontePx(12));
            p.setPen(QCor(corTexto));
            if (resultado) {
                const QRect r1 = Retangulo(esq, y + 3, dir, y + 20);
                p.drawText(r1, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           p.fontMetrics().elidedText(cap, Qt::ElideRight, r1.width()));
                p.setFont(FontePx(11));
                p.setPen(QCor((quente || ativo) ? SB_SUB_ATIVO : SB_SECUNDARIO));
                const QRect r2 = Retangulo(esq, y + 18, dir, y + h - 2);
                p.drawText(r2, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           p.fontMetrics().elidedText(l.Sub, Qt::ElideRight, r2.width()));
            } else {
                const QRect r1 = Retangulo(esq, y, dir, y + h);
                p.drawText(r1, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           p.fontMetrics().elidedText(cap, Qt::ElideRight, r1.width()));
            }
            if (l.TemFilhos)
                PintarIcone(p, Retangulo(W - 34, y, W - 14, y + h), l.Aberto ? IC_CHEVRON_BAIXO : IC_CHEVRON_DIR,
                            corTexto, 13);
            if (PodeSerFavorito(int(i))) {
                if (EhFavorito(l.Menu)) PintarEstrela(p, EstrelaDaLinha(int(i)), SB_ESTRELA, true);
                else if (int(i) == FQuente) PintarEstrela(p, EstrelaDaLinha(int(i)), SB_SECUNDARIO, false);
            }
        }
    }
    p.restore();
    // scroll thumb
    if (FTotal > HL && HL > 0) {
        const int comp = std::max(30, HL * HL / FTotal);
        const int off = (HL - comp) * FDesloc / std::max(1, FTotal - HL);
        PintarPastilha(p, Retangulo(W - 5, topo + off, W - 2, topo + off + comp), 1, SB_LINHA, clNone, 255, 1);
    }
    // account block
    if (!FUsuario.isEmpty()) {
        const QRect b = BlocoConta();
        p.fillRect(b, QCor(SB_PAINEL));
        p.setPen(QCor(SB_LINHA));
        p.drawLine(0, b.top(), W, b.top());
        if (FContaQuente) PintarPastilha(p, b.adjusted(8, 8, -8, -8), 6, SB_QUENTE, clNone, 255, 1);
        const QRect circ = FRecolhida ? QRect((W - 30) / 2, b.top() + 16, 30, 30) : QRect(14, b.top() + 16, 30, 30);
        PintarCirculo(p, circ, SB_ATIVO, 255);
        p.setFont(FontePx(14, true));
        p.setPen(QCor(clWhite));
        p.drawText(circ, Qt::AlignCenter, FUsuario.trimmed().left(1).toUpper());
        if (!FRecolhida) {
            p.setFont(FontePx(13, true));
            const QRect r1 = Retangulo(52, b.top() + 12, W - 34, b.top() + 30);
            p.drawText(r1, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       p.fontMetrics().elidedText(FUsuario, Qt::ElideRight, r1.width()));
            p.setFont(FontePx(11));
            p.setPen(QCor(SB_SECUNDARIO));
            const QRect r2 = Retangulo(52, b.top() + 30, W - 34, b.top() + 48);
            p.drawText(r2, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       p.fontMetrics().elidedText(FSubtitulo, Qt::ElideRight, r2.width()));
            PintarIcone(p, Retangulo(W - 32, b.top(), W - 12, b.bottom() + 1), IC_CHEVRON_BAIXO,
                        FContaQuente ? clWhite : SB_SECUNDARIO, 13);
        }
    }
    if (!FDesenhou) {
        FDesenhou = true;
        PosicionarBusca();
    }
}
