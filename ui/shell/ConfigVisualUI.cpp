#include "ConfigVisualUI.h"
#include "ConfigVisual.h"
#include "Icones.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "ui/Abas.h"
#include "ui/CampoData.h"
#include "ui/Dialogo.h"
#include "ui/Paineis.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

TPrincipalDoVisual PrincipalDoVisual;

namespace {
constexpr TCor COR_SEM_CARD = 0x6C757D;

struct TIdentidade {
    const char *Painel;
    ushort Glifo;
    TCor Cor;
};
constexpr TIdentidade IDENTIDADES[] = {
    {"pnl_os", 0xF7D9, 0xFD7E14},          {"pnl_vendas", 0xF290, 0x198754},
    {"pnl_ticket", 0xF201, 0x9553DB},      {"pnl_contatos", 0xF0C0, 0x795548},
    {"pnl_produtos", 0xF468, 0xD39E00},    {"pnl_vuk", 0xF788, 0x4682B4},
    {"pnl_orcamento", 0xF56C, 0x0D6EFD},   {"pnl_contas_pagar", 0xE097, 0xDC3545},
    {"pnl_contas_receber", 0xE098, 0x12827D}, {"pnl_nfse", 0xF1AD, 0x0BACCE},
    {"pnl_nfe", 0xF570, 0x6610F2},         {"pnl_nfce", 0xF543, 0xE83E8C},
};

const QString GL_MARCADO = QString(QChar(0xEC61)); // check mark of the chosen preview

QString NomeDaPrevia(int tipo) {
    return tipo == 1 ? QStringLiteral("Menu lateral") : QStringLiteral("Barra de atalhos");
}

// Colour of the i-th tile of a preview: the card colours, then grey.
TCor CorDoLadrilho(int i) {
    const auto cat = TConfigCards::Catalogo();
    QString g;
    TCor c = COR_SEM_CARD;
    if (i < int(cat.size())) IdentidadeDoCard(cat[size_t(i)].Painel, g, c);
    return Sombrear(c, -55);
}

void Cartaozinho(QPainter &p, const QRect &r, int raio) {
    PintarPastilha(p, r, raio, clWhite, BS_BORDA, 255, 1);
}
} // namespace

bool IdentidadeDoCard(const QString &painel, QString &glifo, TCor &cor) {
    for (const auto &i : IDENTIDADES)
        if (painel.compare(QLatin1String(i.Painel), Qt::CaseInsensitive) == 0) {
            glifo = QString(QChar(i.Glifo));
            cor = i.Cor;
            return true;
        }
    glifo.clear();
    cor = COR_SEM_CARD;
    return false;
}

QString TfrmConfigVisual::TextoDoSelo(int k, int n) {
    return k == 1 ? QStringLiteral("%1 de %2 card visível").arg(k).arg(n)
                  : QStringLiteral("%1 de %2 cards visíveis").arg(k).arg(n);
}

// ---------------------------------------------------------------- creation

TfrmConfigVisual::TfrmConfigVisual(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmConfigVisual"));
    setWindowTitle(QStringLiteral("Configurações Visuais"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(760, 644);
    setFont(FontePx(12));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QCor(BS_FUNDO));
    setPalette(pal);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // 1. Header with the count pill.
    FCabecalho = CriarCabecalhoBS(this, QStringLiteral("Configurações Visuais"),
                                  QStringLiteral("Escolha o que aparece na tela inicial e como o menu do sistema se "
                                                 "apresenta — a escolha vale para esta empresa."));
    FCabecalho->OnPintar = [this](TPainelBS *c, QPainter &p) { PintarSelo(c, p); };

    // 3. Tab strip over a page control whose own tabs are hidden.
    FAbas = new TAbasBS(this);
    FAbas->setFixedHeight(ALT_ABAS);
    FAbas->PorRecuo(18);
    lay->addWidget(FAbas);

    pgcVisual = new QTabWidget(this);
    pgcVisual->setObjectName(QStringLiteral("pgcVisual"));
    pgcVisual->setDocumentMode(true);
    tsCards = new QWidget();
    tsCards->setObjectName(QStringLiteral("tsCards"));
    tsMenu = new QWidget();
    tsMenu->setObjectName(QStringLiteral("tsMenu"));
    pgcVisual->addTab(tsCards, QStringLiteral("Cards do Painel"));
    pgcVisual->addTab(tsMenu, QStringLiteral("Menu Lateral"));
    lay->addWidget(pgcVisual, 1);
    FAbas->PorPageControl(pgcVisual);
    FAbas->OnTrocar = [this](TAbasBS *) { FCabecalho->update(); };
    connect(pgcVisual, &QTabWidget::currentChanged, this, [this](int i) {
        FAbas->SetIndice(i);
        FCabecalho->update();
    });
    pgcVisual->setCurrentWidget(tsCards);

    // The pages' controls.
    lblAjuda = new QLabel(QStringLiteral("Marque os cards que aparecem na tela inicial desta empresa. Um card de uma "
                                         "tela que o usuário não pode abrir fica de fora de qualquer forma."));
    lblAjuda->setObjectName(QStringLiteral("lblAjuda"));
    sbCards = new QScrollArea();
    sbCards->setObjectName(QStringLiteral("sbCards"));
    sbCards->setFrameShape(QFrame::NoFrame);
    sbCards->setWidgetResizable(false);
    sbCards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FListaCards = new QWidget();
    FListaCards->setObjectName(QStringLiteral("listaCards"));
    sbCards->setWidget(FListaCards);
    lblAjudaMenu = new QLabel(QStringLiteral("Escolha como o menu do sistema se apresenta: a barra de atalhos de "
                                             "sempre ou o menu lateral, com busca, favoritos e o contador das "
                                             "pendências."));
    lblAjudaMenu->setObjectName(QStringLiteral("lblAjudaMenu"));
    pnlMenu = new QWidget();
    pnlMenu->setObjectName(QStringLiteral("pnlMenu"));

    // 5. White lists, help labels in small grey text.
    for (QWidget *w : {static_cast<QWidget *>(sbCards->viewport()), FListaCards, pnlMenu}) {
        w->setAutoFillBackground(true);
        QPalette pb = w->palette();
        pb.setColor(QPalette::Window, QCor(clWhite));
        w->setPalette(pb);
    }
    for (QLabel *l : {lblAjuda, lblAjudaMenu}) {
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setFont(FontePx(11));
        l->setStyleSheet(QStringLiteral("color:#6C757D; background:transparent"));
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setContentsMargins(12, 10, 8, 12);
    }

    // 4. Each page's controls in a card.
    EmCartao(tsCards, {lblAjuda, sbCards}, sbCards);
    EmCartao(tsMenu, {lblAjudaMenu, pnlMenu}, pnlMenu);
    sbCards->viewport()->installEventFilter(this);
    pnlMenu->installEventFilter(this);
    lblAjuda->parentWidget()->installEventFilter(this);
    lblAjudaMenu->parentWidget()->installEventFilter(this);

    // 2. Footer.
    pnlRodape = new TRodapeBS(this);
    pnlRodape->setObjectName(QStringLiteral("pnlRodape"));
    lay->addWidget(pnlRodape);
    auto botao = [this](const char *nome, const QString &legenda, const QString &dica, TCorBS cor, TFuncaoBotao funcao) {
        auto *b = new TBotaoBS(pnlRodape);
        b->setObjectName(QString::fromLatin1(nome));
        b->setText(legenda);
        b->PorDica(dica);
        b->PorFuncao(funcao);
        b->PorCor(cor);
        b->PorFocoTraco(true);
        b->PorLarguraAutomatica(true);
        b->PorCorpoEm(12, 13, LarguraDeBotao(b));
        return b;
    };
    btnGravar = botao("btnGravar", QStringLiteral("F2 · Gravar"), QStringLiteral("Grava e aplica na tela inicial agora"),
                      cbSuccess, fnGravar);
    btnSair = botao("btnSair", QStringLiteral("ESC · Sair"), QStringLiteral("Fecha sem gravar"), cbSecondary, fnSair);
    connect(btnGravar, &TBotaoBS::clicked, this, [this] { Gravar(); });
    connect(btnSair, &TBotaoBS::clicked, this, &QDialog::reject);
    ArrumarRodape(pnlRodape);
    btnSair->PorCorpoEm(pnlRodape->width() - btnSair->width() - 4, 13, btnSair->width() - 8);

    // 6. Focus underline.
    CriarFocoSublinhado(this);

    if (QScreen *s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

QWidget *TfrmConfigVisual::EmCartao(QWidget *pagina, const std::vector<QWidget *> &controles, QWidget *cresce) {
    auto *lp = new QVBoxLayout(pagina);
    lp->setContentsMargins(0, 0, 0, 0);
    auto *fundo = new TPainelBS(pagina);
    fundo->setObjectName(QStringLiteral("fundo") + pagina->objectName());
    fundo->PorCorFundo(BS_FUNDO);
    lp->addWidget(fundo);
    auto *lf = new QVBoxLayout(fundo);
    lf->setContentsMargins(12, 12, 12, 12);
    auto *cartao = new TPainelBS(fundo);
    cartao->setObjectName(QStringLiteral("cartao") + pagina->objectName());
    cartao->ComoCartao(BS_FUNDO);
    lf->addWidget(cartao);
    auto *lc = new QVBoxLayout(cartao);
    lc->setContentsMargins(8, 8, 8, 8);
    lc->setSpacing(0);
    for (QWidget *c : controles) {
        c->setParent(cartao);
        lc->addWidget(c, c == cresce ? 1 : 0);
    }
    return cartao;
}

// A help label as high as its text needs at its parent's width.
void TfrmConfigVisual::AjustarAjuda(QLabel *rotulo) {
    const int largura = std::max(80, rotulo->parentWidget()->width() - 24);
    rotulo->setFixedHeight(AlturaDoTexto(rotulo->font(), rotulo->text(), largura) + 2 + 10 + 12);
}

// ---------------------------------------------------------------- showing

void TfrmConfigVisual::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    Montar();
}

void TfrmConfigVisual::Montar() {
    TLog::Passo(QStringLiteral("Principal"), QStringLiteral("configurações visuais"), QStringLiteral("montando as abas"));
    ConfigCards().Recarregar();
    AjustarAjuda(lblAjuda);
    AjustarAjuda(lblAjudaMenu);
    for (QWidget *p : {tsCards, tsMenu})
        if (p->layout()) p->layout()->activate();
    for (QWidget *c : {lblAjuda->parentWidget(), lblAjudaMenu->parentWidget()})
        if (c->layout()) c->layout()->activate();
    MontarCards();
    MontarMenu();
    pnlRodape->Arrumar();
    btnSair->PorCorpoEm(pnlRodape->width() - btnSair->width() - 4, 13, btnSair->width() - 8);
}

bool TfrmConfigVisual::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::Resize) {
        if (o == sbCards->viewport()) DisporCards();
        else if (o == pnlMenu) DisporMenu();
        else if (o == lblAjuda->parentWidget()) AjustarAjuda(lblAjuda);
        else if (o == lblAjudaMenu->parentWidget()) AjustarAjuda(lblAjudaMenu);
    } else if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
        if (o == FPreviaBarra) ClicarPrevia(0);
        else if (o == FPreviaLateral) ClicarPrevia(1);
    }
    return QDialog::eventFilter(o, e);
}

// ---------------------------------------------------------------- card list

void TfrmConfigVisual::MontarCards() {
    qDeleteAll(FListaCards->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    FCaixas.clear();
    FPermitidos.clear();
    FGlifos.clear();
    FCores.clear();
    const auto cat = TConfigCards::Catalogo();
    for (int i = 0; i < int(cat.size()); ++i) {
        const TCardPainel &c = cat[size_t(i)];
        // The card follows the user's right to its menu item, when the main window has one.
        bool permitido = true;
        if (PrincipalDoVisual.ItemDeMenu)
            if (QAction *a = PrincipalDoVisual.ItemDeMenu(c.Menu)) permitido = a->isEnabled();
        QString glifo;
        TCor cor;
        IdentidadeDoCard(c.Painel, glifo, cor);
        FPermitidos.push_back(permitido);
        FGlifos.push_back(glifo);
        FCores.push_back(cor);

        auto *linha = new TPainelBS(FListaCards);
        linha->setObjectName(QStringLiteral("linhaCard%1").arg(i));
        linha->PorCorFundo(clWhite);
        linha->OnPintar = [this, i](TPainelBS *l, QPainter &p) { PintarLinha(l, p, i); };
        auto *caixa = new QCheckBox(c.Nome, linha);
        caixa->setObjectName(QStringLiteral("caixaCard%1").arg(i));
        caixa->setFont(FontePx(12));
        caixa->setChecked(ConfigCards().Habilitado(c.Id));
        const QString dica = permitido ? QStringLiteral("Card ") + c.Nome + QStringLiteral(" na tela inicial")
                                       : QStringLiteral("Este usuário não tem permissão para o menu correspondente, "
                                                        "então o card não aparece de qualquer forma.");
        caixa->setToolTip(dica);
        caixa->setEnabled(permitido);
        linha->setToolTip(dica);
        connect(caixa, &QCheckBox::toggled, this, [this] { AtualizarSelo(); });
        FCaixas.push_back(caixa);
        linha->show();
    }
    DisporCards();
    AtualizarSelo();
}

void TfrmConfigVisual::DisporCards() {
    if (FCaixas.empty()) return;
    const int n = int(FCaixas.size());
    // Geometry: two columns of r rows.
    const QSize area = sbCards->viewport()->size();
    const int g = std::max(220, (area.width() - 8) / 2);
    const int r = (n + 1) / 2;
    const int a = std::clamp((area.height() - 8) / std::max(1, r), 34, 44);
    for (int i = 0; i < n; ++i) {
        QWidget *linha = FCaixas[size_t(i)]->parentWidget();
        const int col = i / r, lin = i % r;
        linha->setGeometry(g * col + 4, a * lin + 4, g - 8, a);
        const int lw = g - 8;
        FCaixas[size_t(i)]->setGeometry(38, (a - 19) / 2, std::max(40, lw - (FPermitidos[size_t(i)] ? 44 : 136)), 19);
    }
    FListaCards->resize(std::max(area.width(), 2 * g), std::max(area.height(), r * a + 8));
}

void TfrmConfigVisual::PintarLinha(TPainelBS *linha, QPainter &p, int i) {
    const int w = linha->width(), h = linha->height();
    const bool permitido = FPermitidos[size_t(i)];
    const TCor cor = FCores[size_t(i)];
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRect tile(6, (h - 24) / 2, 24, 24);
    PintarPastilha(p, tile, 6, Sombrear(cor, -84), clNone, 255, 1);
    PintarIcone(p, tile, FGlifos[size_t(i)], permitido ? cor : COR_SEM_CARD, 13, 217);
    if (!permitido) {
        p.setFont(FontePx(10));
        p.setPen(QCor(0x6C757D));
        p.drawText(QRect(w - 92, 0, 92, h), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("sem permissão"));
    }
    const int n = int(FCaixas.size()), r = (n + 1) / 2;
    const bool ultimaDaColuna = i % r == r - 1, ultimoCard = i == n - 1;
    if (!ultimaDaColuna && !ultimoCard) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRect(6, h - 1, w - 4 - 6, 1), QCor(BS_BORDA));
    }
}

void TfrmConfigVisual::AtualizarSelo() {
    int k = 0;
    for (size_t i = 0; i < FCaixas.size(); ++i)
        if (FPermitidos[i] && FCaixas[i]->isChecked()) ++k;
    FTextoSelo = TextoDoSelo(k, int(TConfigCards::Catalogo().size()));
    FCabecalho->update();
}

void TfrmConfigVisual::PintarSelo(TPainelBS *c, QPainter &p) {
    if (pgcVisual->currentIndex() != 0 || FTextoSelo.isEmpty()) return;
    const QFont f = FontePx(12, true);
    const int lt = QFontMetrics(f).horizontalAdvance(FTextoSelo);
    const QRect r = Retangulo(c->width() - lt - 44, 14, c->width() - 18, 38);
    p.setRenderHint(QPainter::Antialiasing, true);
    PintarPastilha(p, r, 12, BS_PRIMARY_SB, clNone, 255, 1);
    p.setFont(f);
    p.setPen(QCor(BS_PRIMARY));
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, FTextoSelo);
}

// ---------------------------------------------------------------- side-menu tab

void TfrmConfigVisual::MontarMenu() {
    if (!FMenuLateral) {
        struct TLinha {
            QCheckBox **Caixa;
            const char *Nome, *Dica;
            QString Legenda, TextoDica;
            int X, Y, L, XDica, YDica, LDica;
        };
        const TLinha linhas[] = {
            {&FMenuLateral, "caixaMenuLateral", "dicaMenuLateral",
             QStringLiteral("Usar o menu lateral no lugar da barra de atalhos"),
             QStringLiteral("A troca acontece ao gravar, sem sair do sistema, e vale para todos os usuários desta "
                            "empresa."),
             8, 8, 460, 27, 29, 560},
            {&FAutoRecolher, "caixaAutoRecolher", "dicaAutoRecolher",
             QStringLiteral("Recolher sozinho e abrir quando o mouse chegar"),
             QStringLiteral("Fica só a tira de ícones e abre quando o ponteiro entra nela. Desligado, o menu fica "
                            "aberto e parado."),
             27, 52, 460, 46, 73, 640},
            {&FAtalhos, "caixaAtalhos", "dicaAtalhos", QStringLiteral("Mostrar os atalhos da barra no alto da tela"),
             QStringLiteral("Os mesmos botões da barra, só o ícone, na faixa do título. Clicar num deles abre a tela e "
                            "mostra onde ela mora no menu."),
             27, 96, 460, 46, 117, 640},
            {&FPastilhas, "caixaPastilhas", "dicaPastilhas", QStringLiteral("Mostrar o contador das notificações no menu"),
             QStringLiteral("O número ao lado do módulo, do submenu e da tela em que a pendência se resolve. É a mesma "
                            "lista do sino."),
             27, 140, 460, 46, 161, 640},
        };
        for (const TLinha &l : linhas) {
            auto *c = new QCheckBox(l.Legenda, pnlMenu);
            c->setObjectName(QString::fromLatin1(l.Nome));
            c->setFont(FontePx(12));
            c->setGeometry(l.X, l.Y, l.L, 19);
            connect(c, &QCheckBox::toggled, this, [this] { AtualizarMenu(); });
            *l.Caixa = c;
            auto *d = new QLabel(l.TextoDica, pnlMenu);
            d->setObjectName(QString::fromLatin1(l.Dica));
            d->setFont(FontePx(10));
            d->setStyleSheet(QStringLiteral("color:#6C757D; background:transparent"));
            d->setGeometry(l.XDica, l.YDica, l.LDica, 14);
        }
        for (int tipo = 0; tipo < 2; ++tipo) {
            auto *pv = new TPainelBS(pnlMenu);
            pv->setObjectName(QStringLiteral("previa%1").arg(tipo));
            pv->ComoCartao(clWhite);
            pv->setCursor(Qt::PointingHandCursor);
            pv->setToolTip(QStringLiteral("Clique para usar ") + NomeDaPrevia(tipo));
            pv->OnPintar = [this, tipo](TPainelBS *v, QPainter &p) { PintarPrevia(v, p, tipo); };
            pv->installEventFilter(this);
            (tipo == 0 ? FPreviaBarra : FPreviaLateral) = pv;
        }
    }
    {
        // The boxes follow the company's flags.
        const QSignalBlocker b1(FMenuLateral), b2(FAutoRecolher), b3(FAtalhos), b4(FPastilhas);
        FMenuLateral->setChecked(TConfigMenuLateral::Ligado());
        FAutoRecolher->setChecked(TConfigMenuLateral::AutoRecolher());
        FAtalhos->setChecked(TConfigMenuLateral::Atalhos());
        FPastilhas->setChecked(TConfigMenuLateral::Pastilhas());
    }
    DisporMenu();
    AtualizarMenu();
}

void TfrmConfigVisual::DisporMenu() {
    if (!FPreviaBarra) return;
    const int pw = pnlMenu->width(), ph = pnlMenu->height();
    const int w = std::max(200, (pw - 24) / 2);
    const int h = std::min(ph >= 300 ? ph - 192 : 108, 170);
    FPreviaBarra->setGeometry(8, 184, w, h);
    FPreviaLateral->setGeometry(w + 16, 184, w, h);
}

int TfrmConfigVisual::PreviaEscolhida() const { return FMenuLateral && FMenuLateral->isChecked() ? 1 : 0; }

void TfrmConfigVisual::ClicarPrevia(int tipo) {
    FMenuLateral->setChecked(tipo == 1);
    AtualizarMenu();
}

void TfrmConfigVisual::AtualizarMenu() {
    if (!FMenuLateral) return;
    const bool ligado = FMenuLateral->isChecked();
    for (QCheckBox *c : {FAutoRecolher, FAtalhos, FPastilhas}) c->setEnabled(ligado);
    const int escolhida = PreviaEscolhida();
    for (int tipo = 0; tipo < 2; ++tipo) {
        TPainelBS *pv = Previa(tipo);
        pv->PorCorBorda(tipo == escolhida ? BS_PRIMARY : BS_BORDA);
        pv->update();
    }
}

void TfrmConfigVisual::PintarPrevia(TPainelBS *v, QPainter &p, int tipo) {
    const int W = v->width(), H = v->height();
    const bool escolhida = tipo == PreviaEscolhida();
    p.setRenderHint(QPainter::Antialiasing, true);

    // 1. Name and, on the chosen one, a check mark.
    p.setFont(FontePx(12, true));
    p.setPen(QCor(escolhida ? BS_PRIMARY : BS_BODY));
    p.drawText(QRect(14, 10, W - 14 - 36, 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, NomeDaPrevia(tipo));
    if (escolhida && TemIcones()) PintarIcone(p, QRect(W - 32, 10, 18, 18), GL_MARCADO, BS_PRIMARY, 15);

    // 2. The mock screen.
    const QRect M = Retangulo(14, 34, W - 14, H - 14);
    const int mL = M.left(), mT = M.top(), mR = M.right() + 1, mB = M.bottom() + 1; // right/bottom exclusive
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(M, QCor(BS_FUNDO));
    p.setPen(QCor(BS_BORDA));
    p.setBrush(Qt::NoBrush);
    p.drawRect(M.adjusted(0, 0, -1, -1));
    p.setRenderHint(QPainter::Antialiasing, true);

    if (tipo == 1) {
        // 3. Dark strip, menu bars, counters, title-strip shortcuts and content cards.
        const bool auto_ = FAutoRecolher->isChecked();
        const int faixa = auto_ ? 26 : 76, recuo = auto_ ? 7 : 12;
        p.fillRect(Retangulo(mL, mT, mL + faixa, mB), QCor(0x343A40));
        const TCor barra = Sombrear(0x343A40, -55);
        for (int i = 0; i < 5; ++i) {
            const int y = mT + 14 + 17 * i;
            if (y + 5 > mB - 6) break;
            const int x0 = mL + recuo, x1 = mL + faixa - recuo;
            const bool contador = FPastilhas->isChecked() && (i == 1 || i == 3);
            p.fillRect(Retangulo(x0, y, contador ? x1 - 6 : x1, y + 5), QCor(barra));
            if (contador) PintarCirculo(p, Retangulo(x1 - 4, y, x1, y + 4), 0xDC3545, 255);
        }
        int desloc = 0;
        if (FAtalhos->isChecked()) {
            p.fillRect(Retangulo(mL + faixa, mT + 17, mR, mT + 18), QCor(BS_BORDA));
            for (int i = 0; i < 8; ++i) {
                const int x = mL + faixa + 8 + 11 * i;
                if (x + 8 > mR - 6) break;
                PintarPastilha(p, Retangulo(x, mT + 5, x + 8, mT + 13), 2, CorDoLadrilho(i), clNone, 255, 1);
            }
            desloc = 20;
        }
        const int cw = (M.width() - faixa - 30) / 2;
        for (int lin = 0; lin < 2; ++lin)
            for (int col = 0; col < 2; ++col) {
                const int x = mL + faixa + 10 + col * (cw + 10), y = mT + 10 + desloc + lin * (44 + 10);
                if (x + cw <= mR - 4 && y + 44 <= mB - 4) Cartaozinho(p, Retangulo(x, y, x + cw, y + 44), 5);
            }
    } else {
        // 4. Shortcut bar with its tiles, content cards below.
        p.fillRect(Retangulo(mL + 1, mT + 1, mR - 1, mT + 28), QCor(clWhite));
        p.fillRect(Retangulo(mL, mT + 28, mR, mT + 29), QCor(BS_BORDA));
        for (int i = 0; i < 9; ++i) {
            const int x = mL + 10 + 32 * i;
            if (x + 16 > mR - 8) break;
            PintarPastilha(p, Retangulo(x, mT + 7, x + 16, mT + 23), 4, CorDoLadrilho(i), clNone, 255, 1);
        }
        for (int lin = 0; lin < 2; ++lin)
            for (int col = 0; col < 3; ++col) {
                const int x = mL + 8 + 104 * col, y = mT + 36 + 38 * lin;
                if (x + 96 <= mR - 4 && y + 32 <= mB - 4) Cartaozinho(p, Retangulo(x, y, x + 96, y + 32), 5);
            }
    }

    // 5. Chosen: a blue rounded border just inside the card.
    if (escolhida) PintarPastilha(p, Retangulo(1, 1, W - 1, H - 1), 9, clNone, BS_PRIMARY, 255, 1);
}

// ---------------------------------------------------------------- saving

bool TfrmConfigVisual::Gravar() {
    int marcados = 0;
    for (QCheckBox *c : FCaixas) marcados += c->isChecked() ? 1 : 0;
    if (marcados == 0 &&
        !TDialogo::Confirmar(QStringLiteral("Cards do Painel"), QStringLiteral("Nenhum card vai aparecer na tela inicial. Confirma?"),
                             {}, QString(), QStringLiteral("Sim"), QStringLiteral("Não")))
        return false;

    const auto cat = TConfigCards::Catalogo();
    for (size_t i = 0; i < cat.size() && i < FCaixas.size(); ++i) {
        try {
            ConfigCards().Definir(cat[i].Id, FCaixas[i]->isChecked());
        } catch (const std::exception &e) {
            const auto *de = dynamic_cast<const db::Error *>(&e);
            TDialogo::Erro(QStringLiteral("Configurações Visuais"),
                           QStringLiteral("Não foi possível gravar: ") + (de ? de->message() : QString::fromUtf8(e.what())));
            return false;
        }
    }
    int k = 0;
    for (size_t i = 0; i < FCaixas.size(); ++i)
        if (FPermitidos[i] && FCaixas[i]->isChecked()) ++k;
    TLog::Info(QStringLiteral("Principal"), QStringLiteral("cards do painel"),
               QStringLiteral("%1 de %2 visiveis").arg(k).arg(int(cat.size())));

    if (FMenuLateral) {
        TConfigMenuLateral::DefinirLigado(FMenuLateral->isChecked());
        TConfigMenuLateral::DefinirAutoRecolher(FAutoRecolher->isChecked());
        TConfigMenuLateral::DefinirAtalhos(FAtalhos->isChecked());
        TConfigMenuLateral::DefinirPastilhas(FPastilhas->isChecked());
    }
    if (PrincipalDoVisual.AplicarConfigCards) PrincipalDoVisual.AplicarConfigCards();
    if (PrincipalDoVisual.MontarMenuLateral) PrincipalDoVisual.MontarMenuLateral();
    accept();
    return true;
}

void TfrmConfigVisual::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_F2 && e->modifiers() == Qt::NoModifier) {
        e->accept();
        Gravar();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmConfigVisual::Executar() {
    TfrmConfigVisual f(nullptr);
    f.exec();
}
