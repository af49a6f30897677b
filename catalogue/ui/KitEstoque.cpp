/*
 * Gives dialogs a common look: window frame, footer, cards, buttons, field boxes and lists. A
 * dialog calls Janela first and fills the layout it returns; Rodape then places the footer under
 * that body, and NoRodape adds buttons to it. ListaDoKit turns a filled-in table header into a
 * styled list by attaching a delegate that paints the cells and an event filter that repaints on
 * hover. Helper objects are parented to the widget they serve, so they are destroyed with it.
 */
#include "catalogue/ui/KitEstoque.h"

#include "ui/Campos.h"
#include "ui/shell/GridDesenho.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kitestoque {

namespace {

QString glifo(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// Fits its dialog into the screen's free area as it shows.
class TCaberNaTela : public QObject {
public:
    using QObject::QObject;
    // Returns false so the dialog still handles its own Show event. The size is set at that moment
    // because the contents have been added by then and the minimum size is known.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && o == parent())
            if (auto *w = static_cast<QWidget *>(o); w->isWindow())
                if (QScreen *s = w->screen())
                    CaberNaArea(w, s->availableGeometry());
        return false;
    }
};

// Paints the rows of a stock list as the kit's lists and the chosen columns as badges.
class TDelegadoLista : public QStyledItemDelegate {
public:
    TDelegadoLista(QTableView *t, QList<int> pastilhas) : QStyledItemDelegate(t), tabela_(t), pastilhas_(std::move(pastilhas)) {}

    void paint(QPainter *p, const QStyleOptionViewItem &opcao, const QModelIndex &i) const override
    {
        // isRowSelected is true only when the whole row is selected; a lone selected cell does not
        // make the row current.
        const bool corrente = tabela_->selectionModel() && tabela_->selectionModel()->isRowSelected(i.row(), i.parent());
        PintarFundoListaComFoco(*p, tabela_, opcao.rect, i.column(), i.row(), corrente, false);
        const QString texto = i.data(Qt::DisplayRole).toString();
        // A badge column ends here: blank text leaves just the background, and a wide cell still
        // gets a badge of at most 112 pixels, kept at the left.
        if (pastilhas_.contains(i.column())) {
            if (!texto.trimmed().isEmpty()) {
                QRect r = opcao.rect;
                if (r.width() > 112)
                    r.setWidth(112);
                PintarPastilhaNaCelula(*p, r, texto.trimmed().toUpper(), CorDaSituacao(texto));
            }
            return;
        }
        p->save();
        p->setFont(FontePx(13, corrente));
        p->setPen(QCor(BS_BODY));
        const QVariant alinhamento = i.data(Qt::TextAlignmentRole);
        // A cell without an alignment of its own is drawn to the left. Only the horizontal part is
        // passed on below.
        const Qt::Alignment a = alinhamento.isValid() ? Qt::Alignment(alinhamento.toInt()) : Qt::AlignLeft;
        PintarTextoPadrao(*p, opcao.rect.adjusted(6, 0, -6, 0), texto, a & Qt::AlignHorizontal_Mask);
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &opcao, const QModelIndex &i) const override
    {
        const QString texto = i.data(Qt::DisplayRole).toString();
        // Measured in bold, the font of the current row, so selecting a row does not make its text
        // outgrow the column. The 16 pixels cover the 6 left free on each side in paint, plus 4 to
        // spare.
        const int largura = QFontMetrics(FontePx(13, true)).horizontalAdvance(texto) + 16;
        return {pastilhas_.contains(i.column()) ? std::max(largura, 112) : largura, QStyledItemDelegate::sizeHint(opcao, i).height()};
    }

private:
    QTableView *tabela_;
    QList<int> pastilhas_;
};

// The hover highlight: the viewport is repainted when the row under the mouse changes, at
// most once every 66 ms.
class TSobreLinha : public QObject {
public:
    // The clock must be started here, since elapsed() has no defined result on a timer that never
    // ran.
    explicit TSobreLinha(QTableView *t) : QObject(t), tabela_(t) { relogio_.start(); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::Leave) {
            // A Leave event carries no mouse position, so it is tested before the cast and gives
            // -1, the same value rowAt returns below the last row.
            const int linha = e->type() == QEvent::Leave ? -1 : tabela_->rowAt(static_cast<QMouseEvent *>(e)->position().toPoint().y());
            // Leaving skips the 66 ms wait, so the highlight is cleared at once. A change that
            // comes too early is not stored: going from row 3 to row 4 after 30 ms keeps 3, and
            // the next move past 66 ms still sees a difference and repaints.
            if (linha != linha_ && (e->type() == QEvent::Leave || relogio_.elapsed() >= 66)) {
                linha_ = linha;
                relogio_.restart();
                tabela_->viewport()->update();
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    QTableView *tabela_;
    QElapsedTimer relogio_;
    int linha_ = -1;
};

} // namespace

// Private-use code points, which show as icons only in a font that defines them. Some names share
// a glyph, such as GlEntrada and GlNovo. They are built at program start, so static initialisers
// in other source files must not rely on them.
const QString GlEntrada = glifo(0xE710), GlSaida = glifo(0xE76C), GlPerda = glifo(0xE814), GlPreco = glifo(0xE70F),
              GlGravar = glifo(0xEC61), GlSair = glifo(0xF3B1), GlDanfe = glifo(0xE7B3), GlImprimir = glifo(0xE749),
              GlAtualizar = glifo(0xE72C), GlNovo = glifo(0xE710), GlExcluir = glifo(0xE74D), GlExecutar = glifo(0xEC61);

// Shrinks the window to the area less 8 pixels a side, never enlarging it except to its minimum,
// and centres it. In a 1366x728 area, a 1500x600 window with a small minimum becomes 1350x600,
// placed 8 pixels from the left and 64 from the top.
void CaberNaArea(QWidget *w, const QRect &area)
{
    constexpr int margem = 8;
    const QSize minimo = w->minimumSizeHint().expandedTo(w->minimumSize());
    // The minimum is applied last and so wins over the area. A window that cannot fit then starts
    // at the area's top left corner, as the offsets below stop at 0.
    const QSize tamanho = w->size().boundedTo(area.size() - QSize(2 * margem, 2 * margem)).expandedTo(minimo);
    const QPoint canto(area.left() + std::max(0, (area.width() - tamanho.width()) / 2),
                       area.top() + std::max(0, (area.height() - tamanho.height()) / 2));
    w->setGeometry(QRect(canto, tamanho));
}

// Prepares an empty dialog and returns the body's layout, to be filled by the caller. The dialog
// must not have a layout yet, as the outer one is installed here.
QVBoxLayout *Janela(QDialog *d, const QString &titulo, const QString &subtitulo)
{
    d->installEventFilter(new TCaberNaTela(d));
    d->setAutoFillBackground(true);
    d->setPalette(QPalette(QCor(BS_FUNDO)));
    // The boxes and round buttons are drawn here, ticked or not: the window's own background
    // would otherwise hide an unticked one.
    d->setStyleSheet(QStringLiteral("QComboBox, QDateEdit { background: white; border: 1px solid #ADB5BD; border-radius: 5px; "
                                    "padding: 4px 8px; min-height: 24px; } QCheckBox, QRadioButton { background: transparent; spacing: 6px; }"
                                    "QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; background: white; "
                                    "border: 1px solid #6C757D; }"
                                    "QCheckBox::indicator { border-radius: 3px; } QRadioButton::indicator { border-radius: 8px; }"
                                    "QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: #0D6EFD; border: 1px solid #0A58CA; }"
                                    "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { background: #E9ECEF; border-color: #ADB5BD; }"
                                    "QCheckBox::indicator:checked:disabled, QRadioButton::indicator:checked:disabled { background: #ADB5BD; }"));
    auto *raiz = new QVBoxLayout(d);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    CriarCabecalhoBS(d, titulo, subtitulo);
    auto *corpo = new QWidget(d);
    // The stretch of 1 gives the body the spare height, while a footer added later to the outer
    // layout keeps its own.
    raiz->addWidget(corpo, 1);
    auto *l = new QVBoxLayout(corpo);
    l->setContentsMargins(MARGEM_PAGINA, 12, MARGEM_PAGINA, 12);
    l->setSpacing(10);
    return l;
}

TPainelBS *Rodape(QWidget *pai)
{
    // The responsive footer: it lays its buttons out again when the window changes width.
    auto *r = new TRodapeBS(pai);
    // Without a box layout on the parent, the footer is created but not placed, and the caller
    // must position it.
    if (auto *lay = qobject_cast<QBoxLayout *>(pai->layout()))
        lay->addWidget(r);
    return r;
}

TBotaoBS *NoRodape(TPainelBS *rodape, const QString &legenda, const QString &dica, TFuncaoBotao funcao, const QString &glifo,
                   std::function<void()> aoClicar, int grupo)
{
    TBotaoBS *b = BotaoNoRodape(rodape, legenda, dica, funcao, std::move(aoClicar));
    if (!glifo.isEmpty())
        b->PorGlifo(glifo);
    b->PorGrupo(grupo);
    // Comes after the glyph and the group are set, so that the footer is arranged with the
    // button's final settings.
    ArrumarRodape(rodape);
    return b;
}

TPainelBS *Cartao(QWidget *pai, const QString &titulo, QLayout *conteudo)
{
    auto *c = new TPainelBS(pai);
    c->ComoCartao(BS_FUNDO);
    auto *l = new QVBoxLayout(c);
    l->setContentsMargins(MARGEM_CARD, 10, MARGEM_CARD, 12);
    l->setSpacing(6);
    if (!titulo.isEmpty()) {
        auto *t = new QLabel(titulo, c);
        t->setFont(FontePx(14, true));
        t->setStyleSheet(QStringLiteral("color: #212529; background: transparent;"));
        l->addWidget(t);
    }
    // The card's layout takes over the content, which must not already belong to another layout. A
    // null content leaves a card with at most its title.
    if (conteudo)
        l->addLayout(conteudo, 1);
    return c;
}

TBotaoBS *Botao(QWidget *pai, const QString &legenda, const QString &dica, TEstiloBotao estilo, const QString &glifo, TTomBotao tom)
{
    auto *b = new TBotaoBS(pai);
    b->setText(legenda);
    if (!dica.isEmpty())
        b->PorDica(dica);
    b->PorEstilo(estilo);
    b->PorTom(tom);
    if (!glifo.isEmpty())
        b->PorGlifo(glifo);
    b->PorCorFundo(clWhite);
    // The width is worked out after the legend, style and glyph are in place, and never falls
    // below LARG_BOTAO_MIN.
    b->setMinimumSize(std::max(LARG_BOTAO_MIN, LarguraDeBotao(b)), ALT_BOTAO + 8);
    b->setFixedHeight(ALT_BOTAO + 8);
    return b;
}

// The field must already have a parent, which becomes the box's parent too. Callers put the
// returned box in their layout instead of the field.
QWidget *Caixa(QWidget *campo)
{
    auto *c = new TCaixaCampo(campo->parentWidget());
    c->Hospedar(campo);
    c->setFixedHeight(ALT_CAMPO + 8);
    return c;
}

QLabel *Rotulo(const QString &texto, QWidget *pai)
{
    auto *l = new QLabel(texto, pai);
    l->setFont(FontePx(12));
    l->setStyleSheet(QStringLiteral("color: #6C757D; background: transparent;"));
    return l;
}

// Compares without regard to case or outer spaces, so " fechada " is green. Contingency states
// match by prefix, and an unknown or empty text gets the default blue.
TCor CorDaSituacao(const QString &texto)
{
    const QString t = texto.trimmed().toUpper();
    if (t == QLatin1String("TRANSMITIDA") || t == QLatin1String("FECHADA"))
        return 0x198754;
    if (t == QLatin1String("CANCELADA") || t == QLatin1String("INUTILIZADA"))
        return 0x6C757D;
    if (t == QLatin1String("DUPLICIDADE") || t == QLatin1String("DENEGADA"))
        return 0xDC3545;
    if (t.startsWith(QLatin1String("CONTING")))
        return 0xB98900;
    return 0x0D6EFD;
}

// Call it once the columns and their headers exist: badge columns are found by exact header text
// and kept by number, so later column changes are not followed.
void ListaDoKit(QTableWidget *t, const QStringList &pastilhas)
{
    AplicarGradeModelo(t);
    t->setAlternatingRowColors(false);
    t->setFrameShape(QFrame::NoFrame);
    t->verticalHeader()->setDefaultSectionSize(30);
    t->horizontalHeader()->setHighlightSections(false);
    t->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background: #F8F9F9; color: #495057; border: none; "
                                                         "border-bottom: 2px solid #DEE5E6; padding: 6px; font-weight: bold; }"));
    QList<int> colunas;
    for (int c = 0; c < t->columnCount(); ++c)
        if (auto *h = t->horizontalHeaderItem(c); h && pastilhas.contains(h->text()))
            colunas << c;
    // The table does not take ownership of a delegate, so the parent passed here is what frees it.
    t->setItemDelegate(new TDelegadoLista(t, colunas));
    // Without tracking, move events arrive only while a button is held. They go to the viewport,
    // which is why the filter sits there and not on the table.
    t->setMouseTracking(true);
    t->viewport()->installEventFilter(new TSobreLinha(t));
}

} // namespace kitestoque
