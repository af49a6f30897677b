/*
 * Decides which menu entries count as new for the installed version, badges them in the menu and
 * opens them on request. A catalogue pairs each action's object name with its debut version, and a
 * version-distance test picks the new ones for both the badges and the dialog of cards. Badges
 * live in the action's own caption, after a tab, so applying, refreshing and clearing them all
 * rest on cutting the text at that tab. Choosing a card closes the dialog first and then triggers
 * the same action the menu would, so a screen has one way in. The catalogue override is shared by
 * the whole program.
 */
#include "Novidades.h"

#include "apps/orvalen/atualizacao/Versao.h"
#include "base/log/Log.h"
#include "ui/Dialogo.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace notificacoes {

namespace {

// Replacement catalogue, used in place of the built-in list only while g_catalogoDefinido is true.
QList<TNovidadeMenu> g_catalogo;
bool g_catalogoDefinido = false;

const QString MENU = QStringLiteral("Menu");

QList<QAction *> Itens(QWidget *menu)
{
    return menu ? menu->actions() : QList<QAction *>();
}

// Depth-first search through submenus, ignoring case; the first match in menu order wins. An
// action is compared before its submenu is entered, so a submenu's own entry can be found too.
QAction *Procurar(const QList<QAction *> &itens, const QString &nome)
{
    for (QAction *a : itens) {
        if (a->objectName().compare(nome, Qt::CaseInsensitive) == 0)
            return a;
        if (a->menu())
            if (QAction *achado = Procurar(a->menu()->actions(), nome))
                return achado;
    }
    return nullptr;
}

} // namespace

// This version's catalogue: the screens that made their debut in recent versions.
QList<TNovidadeMenu> TMenuNovidades::Catalogo()
{
    if (g_catalogoDefinido)
        return g_catalogo;
    // Fields run in the order Item, Titulo, Resumo, Onde, Versao, Feitio. Item has to equal the
    // object name of the menu action: badges and the Abrir button both find the screen by it.
    return {
        {QStringLiteral("MnRelDRE"), QStringLiteral("DRE - Demonstração do Resultado"),
         QStringLiteral("O resultado do período no formato da Lei 6.404/76: receita bruta, deduções, custo da mercadoria, "
                        "despesas por natureza e o lucro no fim. Compara com o período anterior e aponta o que está "
                        "distorcendo a conta."),
         QStringLiteral("Relatórios > Financeiro"), QStringLiteral("1.0.0"), frPainel},
        {QStringLiteral("MnAuditoriaDRE"), QStringLiteral("DRE - Auditoria dos Dados"),
         QStringLiteral("Conserta os três defeitos de lançamento que a DRE denuncia: devolução gravada em conta de despesa, "
                        "título sem natureza e produto vendido sem custo. Entra, arruma e sai -- a DRE seguinte já sai certa."),
         QStringLiteral("Relatórios > Financeiro"), QStringLiteral("1.0.0"), frLista},
        {QStringLiteral("MnCurvaABCPainel"), QStringLiteral("Curva ABC - Giro, Margem e Estoque"),
         QStringLiteral("Cruza giro, margem e estoque parado para decidir o que repor e o que liquidar. Não substitui a "
                        "Curva ABC impressa, que continua no mesmo lugar: aquela é lista para conferir, esta é painel para decidir."),
         QStringLiteral("Relatórios > Produtos"), QStringLiteral("1.0.0"), frPainel},
        {QStringLiteral("NovoDashboard1"), QStringLiteral("Ticket Médio c/ Horários"),
         QStringLiteral("Gráficos por hora e por dia da semana, filtro de período e comparação -- para enxergar em que "
                        "horário a loja vende e em qual só abre a porta."),
         QStringLiteral("Relatórios > Vendas"), QStringLiteral("1.0.0"), frPainel},
    };
}

// An empty list does not mean "no news": it drops the replacement and brings the built-in
// catalogue back.
void TMenuNovidades::DefinirCatalogo(const QList<TNovidadeMenu> &aCatalogo)
{
    g_catalogo = aCatalogo;
    g_catalogoDefinido = !aCatalogo.isEmpty();
}

QString TMenuNovidades::VersaoInstalada()
{
    return atualizacao::TVersao::DoPrograma().Texto();
}

// An entry is new only within the major version it debuted in, and an empty version on either side
// makes it not new.
bool TMenuNovidades::EhNova(const QString &aVersaoEstreia)
{
    const atualizacao::TVersao estreia = atualizacao::TVersao::DoTexto(aVersaoEstreia);
    if (estreia.Vazia())
        return false;
    const atualizacao::TVersao instalada = atualizacao::TVersao::DoPrograma();
    if (instalada.Vazia() || instalada.Maior != estreia.Maior)
        return false;
    // Minor counts ten and correction one. For a debut in 1.0.0, an installed 1.0.2 gives 2 and is
    // still new, 1.0.3 gives 3 and is not, and 1.1.0 gives 10 and is not.
    const int distancia = (int(instalada.Menor) * 10 + instalada.Correcao) - (int(estreia.Menor) * 10 + estreia.Correcao);
    return distancia < 3;
}

QList<TNovidadeMenu> TMenuNovidades::Novas()
{
    QList<TNovidadeMenu> r;
    for (const TNovidadeMenu &n : Catalogo())
        if (EhNova(n.Versao))
            r << n;
    return r;
}

int TMenuNovidades::TotalNovas()
{
    return int(Novas().size());
}

QAction *TMenuNovidades::AcharItem(QWidget *aMenu, const QString &aNome)
{
    return Procurar(Itens(aMenu), aNome);
}

// Cuts at the first tab, so whatever follows it is taken as the badge. Text without a tab comes
// back unchanged, which lets callers strip before adding without checking.
QString TMenuNovidades::SemSelo(const QString &aTexto)
{
    const int tab = aTexto.indexOf(QLatin1Char('\t'));
    return tab < 0 ? aTexto : aTexto.left(tab);
}

// Can be called repeatedly: each pass rebuilds the caption from its bare text, so a badge is
// replaced, not appended twice. An std::exception is logged as a warning and goes no further;
// items handled before it keep their new text.
void TMenuNovidades::Aplicar(QWidget *aMenu)
{
    if (!aMenu)
        return;
    try {
        int novos = 0;
        for (const TNovidadeMenu &n : Catalogo()) {
            QAction *a = AcharItem(aMenu, n.Item);
            if (!a)
                continue;
            QString selo;
            // NOVO takes precedence over Painel. A panel entry therefore falls back to Painel once
            // its version is no longer recent, while a list entry loses its badge altogether.
            if (EhNova(n.Versao))
                selo = QStringLiteral("NOVO");
            else if (n.Feitio == frPainel)
                selo = QStringLiteral("Painel");
            // Qt menus draw the text after a tab in the shortcut column, which puts the badge at
            // the right edge.
            const QString texto = selo.isEmpty() ? SemSelo(a->text()) : SemSelo(a->text()) + QLatin1Char('\t') + selo;
            // Only a caption that really changes is counted, so a second pass over an already
            // badged menu logs nothing.
            if (texto != a->text()) {
                a->setText(texto);
                if (selo == QLatin1String("NOVO"))
                    ++novos;
            }
        }
        if (novos > 0)
            TLog::Info(MENU, QStringLiteral("selo de novidade"),
                       QStringLiteral("%1 item(ns) marcado(s) na versao ").arg(novos) + VersaoInstalada());
    } catch (const std::exception &e) {
        TLog::Aviso(MENU, QStringLiteral("selo de novidade"), QString::fromUtf8(e.what()));
    }
}

// Walks the current catalogue, so clear before DefinirCatalogo swaps it; badges on entries missing
// from the new list would stay.
void TMenuNovidades::LimparSelos(QWidget *aMenu)
{
    if (!aMenu)
        return;
    for (const TNovidadeMenu &n : Catalogo()) {
        QAction *a = AcharItem(aMenu, n.Item);
        if (a && a->text().contains(QLatin1Char('\t')))
            a->setText(SemSelo(a->text()));
    }
}

// Shows the entry with its count, for example "\t(4)", or hides it when nothing is new. The
// caption is left alone while hidden.
void TMenuNovidades::AjustarItemDeNovidades(QAction *aItem)
{
    if (!aItem)
        return;
    const int n = TotalNovas();
    aItem->setVisible(n > 0);
    // An action can sit in several widgets. In each one, the separator directly above follows the
    // entry's visibility, so no stray line is left behind; i > 0 also covers an entry that is
    // first or not found.
    for (QObject *o : aItem->associatedObjects()) {
        auto *pai = qobject_cast<QWidget *>(o);
        if (!pai)
            continue;
        const QList<QAction *> irmaos = pai->actions();
        const int i = int(irmaos.indexOf(aItem));
        if (i > 0 && irmaos[i - 1]->isSeparator())
            irmaos[i - 1]->setVisible(n > 0);
    }
    if (n > 0) {
        const QString texto = SemSelo(aItem->text()) + QStringLiteral("\t(%1)").arg(n);
        if (texto != aItem->text())
            aItem->setText(texto);
    }
}

TFormNovidades::TFormNovidades(const QList<TNovidadeMenu> &aNovas, QWidget *parent)
    : QDialog(parent)
    , FNovas(aNovas)
{
    setWindowTitle(QStringLiteral("Novidades desta versão"));
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    const int n = int(FNovas.size());
    // The 122 is the 66 header plus the 56 footer. Three cards give 432 + 122 = 554; four give 564
    // + 122 = 686, which is capped at 660, and the rest scrolls.
    setFixedSize(780, std::min(660, std::max(n * 132 + 36, 120) + 122));
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    auto *cab = new QFrame(this);
    cab->setFixedHeight(66);
    // With no selector, the style also reaches the child labels, which is what makes their text
    // white.
    cab->setStyleSheet(QStringLiteral("background:#2C5AA0; color:white;"));
    auto *titulo = new QLabel(QStringLiteral("Novidades da versão ") + TMenuNovidades::VersaoInstalada(), cab);
    titulo->setObjectName(QStringLiteral("titulo"));
    titulo->setGeometry(18, 12, 744, 26);
    QFont ft = titulo->font();
    ft.setPointSize(14);
    ft.setBold(true);
    titulo->setFont(ft);
    auto *sub = new QLabel(QStringLiteral("No menu, cada uma está marcada com NOVO até você receber mais algumas atualizações"), cab);
    sub->setGeometry(18, 40, 744, 18);
    raiz->addWidget(cab);

    FRolagem = new QScrollArea(this);
    FRolagem->setFrameShape(QFrame::NoFrame);
    auto *conteudo = new QWidget;
    // Must use the same height formula as the window. The width of 760 leaves 20 of the window's
    // 780 for the vertical scroll bar.
    conteudo->setMinimumSize(760, std::max(n * 132 + 36, 120));
    if (n == 0) {
        auto *vazio = new QLabel(QStringLiteral("Nenhuma novidade nesta versão."), conteudo);
        vazio->setGeometry(24, 24, 720, 20);
        vazio->setStyleSheet(QStringLiteral("color:grey;"));
    }
    for (int i = 0; i < n; ++i) {
        const TNovidadeMenu &e = FNovas[i];
        auto *p = new QFrame(conteudo);
        p->setFrameShape(QFrame::Box);
        p->setStyleSheet(QStringLiteral("QFrame{background:white;}"));
        // Cards are 122 high on a 132 step, leaving a gap of 10; changing the step means changing
        // both height formulas too.
        p->setGeometry(18, 18 + i * 132, 724, 122);
        auto *t = new QLabel(e.Titulo, p);
        t->setGeometry(16, 12, 424, 22);
        QFont f = t->font();
        f.setPointSize(11);
        f.setBold(true);
        t->setFont(f);
        if (e.Feitio == frPainel) {
            auto *painel = new QLabel(QStringLiteral("painel interativo"), p);
            painel->setGeometry(434, 15, 130, 16);
            painel->setAlignment(Qt::AlignRight);
            painel->setStyleSheet(QStringLiteral("color:#2C5AA0; font-weight:bold;"));
        }
        auto *onde = new QLabel(e.Onde, p);
        onde->setGeometry(16, 36, 564, 16);
        onde->setStyleSheet(QStringLiteral("color:grey;"));
        auto *resumo = new QLabel(e.Resumo, p);
        resumo->setGeometry(16, 58, 564, 54);
        resumo->setWordWrap(true);
        auto *abrir = new QPushButton(QStringLiteral("Abrir"), p);
        abrir->setObjectName(QStringLiteral("abrir_") + e.Item);
        abrir->setGeometry(594, 44, 112, 34);
        // The lambda keeps its own copy of the name instead of a reference to the loop's entry.
        const QString item = e.Item;
        connect(abrir, &QPushButton::clicked, this, [this, item] { Escolher(item); });
    }
    // The scroll area takes ownership of the content widget, which was created without a parent.
    FRolagem->setWidget(conteudo);
    raiz->addWidget(FRolagem, 1);

    auto *rodape = new QWidget(this);
    rodape->setFixedHeight(56);
    auto *fechar = new QPushButton(QStringLiteral("ESC · Fechar"), rodape);
    fechar->setGeometry(622, 10, 140, 36);
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    raiz->addWidget(rodape);
}

void TFormNovidades::Escolher(const QString &aItem)
{
    FEscolhido = aItem;
    accept();
}

// Receives wheel events the child widgets left unhandled, such as those over the header. One notch
// is 120 units and moves 48 pixels; setValue keeps the result within the bar's range.
void TFormNovidades::wheelEvent(QWheelEvent *e)
{
    QScrollBar *b = FRolagem->verticalScrollBar();
    b->setValue(b->value() - (e->angleDelta().y() / 120) * 48);
    e->accept();
}

// The name must match exactly, case included, and the action must be a QObject descendant of
// aDono. A null owner ends as raSemDestino. raAberto says the action was triggered, not that its
// screen did its work.
TResultadoAbrir AbrirItemDoMenu(QWidget *aDono, const QString &aNome, const QString &aContexto, const QString &aId)
{
    try {
        QAction *a = aDono ? aDono->findChild<QAction *>(aNome) : nullptr;
        if (!a) {
            TLog::Aviso(aContexto, QStringLiteral("acao sem destino"), aId.isEmpty() ? aNome : aId + QStringLiteral(" menu=") + aNome);
            return raSemDestino;
        }
        // trigger() does nothing on a disabled action, so without this test the call would report
        // raAberto with no screen opened.
        if (!a->isEnabled())
            return raSemPermissao;
        if (!aId.isEmpty())
            TLog::Info(aContexto, QStringLiteral("acao"), aId + QStringLiteral(" -> ") + aNome);
        a->trigger();
        return raAberto;
    } catch (const std::exception &e) {
        TLog::Erro(aContexto, (aId.isEmpty() ? QStringLiteral("abrir ") + aNome : QStringLiteral("acao ") + aId),
                   QString::fromUtf8(e.what()));
        return raErro;
    }
}

void AbrirNovidades(QWidget *aDono)
{
    // The inner block destroys the dialog before the chosen screen opens. The choice is copied out
    // first, and closing without choosing leaves it empty, which AbrirNovidadeEscolhida ignores.
    QString escolhido;
    {
        TFormNovidades f(TMenuNovidades::Novas(), aDono);
        f.exec();
        escolhido = f.Escolhido();
    }
    AbrirNovidadeEscolhida(aDono, escolhido);
}

void AbrirNovidadeEscolhida(QWidget *aDono, const QString &aItem)
{
    if (aItem.isEmpty())
        return;
    TLog::Info(MENU, QStringLiteral("novidades"), QStringLiteral("abrindo ") + aItem);
    if (AbrirItemDoMenu(aDono, aItem, MENU) != raAberto)
        TDialogo::Informar(QStringLiteral("Novidades"), QStringLiteral("Seu usuário não tem permissão para abrir esta tela."));
}

} // namespace notificacoes
