/*
 * Shows the column chooser and turns ticks into column visibility on the live grid. The grid
 * itself is the model: Preencher builds the rows from it, a tick reaches AoMudarItem through
 * itemChanged and is written back at once, and the two bulk buttons change the grid and then
 * rebuild the rows. FMontando mutes itemChanged during a rebuild, so filling the list is not
 * mistaken for clicks. Closing goes through done, which saves once by TGridColunas::Gravar. Locked
 * fields are listed but disabled, and are left out of the save.
 */
#include "GridColunasUI.h"
#include "GradeBS.h"
#include "GridColunas.h"

#include "ui/CampoData.h"
#include "ui/Campos.h"
#include "ui/Paineis.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
constexpr int ALT_LINHA = 28;

// Draws the whole row by hand, tick box included, so that locked rows can have their own colours.
// Ticked and enabled state come from the item; nothing is kept here.
class TDesenhoLinhaColuna : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &o, const QModelIndex &i) const override {
        p->save();
        const bool sel = o.state & QStyle::State_Selected;
        p->fillRect(o.rect, QCor(sel ? 0xF8F9F9 : clWhite));
        const bool marcado = i.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const bool ativo = i.flags() & Qt::ItemIsEnabled;
        // A 16 px box, centred in the row: with top 0 and height 28 the centre is 13, so the box
        // covers 6 to 21 and leaves 6 px above and below.
        const QRect cx(o.rect.left() + 4, o.rect.center().y() - 7, 16, 16);
        TCor fundo, borda;
        // A locked row stays recognisable as ticked or not, but in grey.
        if (marcado) fundo = borda = ativo ? 0x0D6EFD : 0x6C757D;
        else if (ativo) { fundo = clWhite; borda = 0x6C757D; }
        else { fundo = 0xF8F9F9; borda = 0xDEE5E6; }
        p->setRenderHint(QPainter::Antialiasing, true);
        p->setPen(QPen(QCor(borda), 1));
        p->setBrush(QCor(fundo));
        // The half pixel inset puts the 1 px pen on pixel centres, which keeps the straight edges
        // sharp under antialiasing.
        p->drawRoundedRect(QRectF(cx).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        if (marcado) {
            QPen pen(QCor(clWhite), 2);
            p->setPen(pen);
            QPolygonF t;
            t << QPointF(cx.left() + 4, cx.top() + 8) << QPointF(cx.left() + 7, cx.top() + 11)
              << QPointF(cx.left() + 12, cx.top() + 5);
            p->drawPolyline(t);
        }
        p->setFont(FontePx(12));
        p->setPen(QCor(ativo ? 0x212529 : 0x6C757D));
        // Text starts 26 px from the row's left edge: 4 of margin, 16 of box and 6 of gap. The
        // width stops short of the right edge, and longer captions are elided.
        const QRect rt(cx.right() + 1 + 2 + 4, o.rect.top(), o.rect.right() - 4 - (cx.right() + 7), o.rect.height());
        p->drawText(rt, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    p->fontMetrics().elidedText(i.data().toString(), Qt::ElideRight, rt.width()));
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &o, const QModelIndex &i) const override {
        // The height must equal the grid cell height set by the form, as both feed the row
        // calculation.
        return QSize(QStyledItemDelegate::sizeHint(o, i).width(), ALT_LINHA);
    }
};
} // namespace

TListaColunas::TListaColunas(QWidget *parent) : QListWidget(parent) {
    setItemDelegate(new TDesenhoLinhaColuna(this));
    setFrameShape(QFrame::NoFrame);
    setFlow(QListView::TopToBottom);
    // With a top to bottom flow, wrapping starts a new list column when the height is used up. The
    // form relies on this to show two to four columns.
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setFont(FontePx(12));
}

void TListaColunas::Alternar(QListWidgetItem *item) {
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) return;
    // This emits itemChanged, and the form may answer by rebuilding the list, which deletes the
    // item. Do not use the pointer after this call.
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TListaColunas::mousePressEvent(QMouseEvent *e) {
    // The base class goes first so that the selection follows the click. The toggle then works
    // anywhere on the row, and a click off the rows gives a null item, which Alternar ignores.
    QListWidget::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) Alternar(itemAt(e->position().toPoint()));
}

void TListaColunas::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Space) {
        Alternar(currentItem());
        // Stops here because the base class handles the space bar on checkable items itself and
        // would toggle the row a second time.
        return;
    }
    QListWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------- form

int TFormColunas::LarguraPara(int L, int k) { return std::clamp((L + 56) * k + 52, 430, 1000); }

void TFormColunas::Grade(int n, int b, int s, int &k, int &r) {
    // With b = 230 and s = 17 there is room for 433 / 28 = 15 rows. Then 40 items need 3 columns,
    // as 2 * 15 is too few, while 100 items stop at 4 columns and the list scrolls. At least one
    // row is kept even if the fixed parts use up the height.
    r = std::max(1, (680 - b - s) / ALT_LINHA);
    k = 2;
    while (k * r < n && k < 4) ++k;
}

TFormColunas::TFormColunas(TGradeBS *grid, const QString &gridId, const QString &bloqueadas, QWidget *parent)
    : QDialog(parent ? parent : QApplication::activeWindow()), FGrid(grid), FGridId(gridId), FBloqueadas(bloqueadas) {
    setWindowTitle(QStringLiteral("Colunas da lista"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(FontePx(12));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QCor(BS_FUNDO));
    setPalette(pal);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    FCabecalho = CriarCabecalhoBS(this, QStringLiteral("Escolher colunas"),
                                  QStringLiteral("Marque o que aparece no grid desta empresa"));
    // The badge is painted from FTextoSelo whenever the header repaints, so changing the text
    // needs no more than an update of the header. Its left edge follows the measured text width.
    FCabecalho->OnPintar = [this](TPainelBS *c, QPainter &p) {
        if (FTextoSelo.isEmpty()) return;
        const QFont f = FontePx(11, true);
        const int lt = QFontMetrics(f).horizontalAdvance(FTextoSelo);
        const QRect r = Retangulo(c->width() - lt - 42, 14, c->width() - 18, 36);
        PintarPastilha(p, r, 11, 0xCFE2FF, clNone, 255, 1);
        p.setFont(f);
        p.setPen(QCor(0x0D6EFD));
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, FTextoSelo);
    };

    auto *fundo = new QWidget(this);
    auto *lf = new QVBoxLayout(fundo);
    lf->setContentsMargins(12, 12, 12, 4);
    auto *cartao = new TPainelBS(fundo);
    cartao->setObjectName(QStringLiteral("cartaoColunas"));
    cartao->ComoCartao(BS_FUNDO);
    lf->addWidget(cartao);
    auto *lc = new QVBoxLayout(cartao);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(0);
    auto *linhaBusca = new TPainelBS(cartao);
    linhaBusca->setObjectName(QStringLiteral("linhaBusca"));
    linhaBusca->setFixedHeight(54);
    linhaBusca->PorCorFundo(clWhite);
    linhaBusca->PorCorAtras(clWhite);
    lc->addWidget(linhaBusca);
    FBusca = new QLineEdit(linhaBusca);
    FBusca->setObjectName(QStringLiteral("campoBusca"));
    FBusca->setFont(FontePt(10));
    FBusca->setPlaceholderText(QStringLiteral("Filtrar pelo nome da coluna"));
    FBusca->setFrame(false);
    connect(FBusca, &QLineEdit::textChanged, this, [this] { Preencher(); });
    FLista = new TListaColunas(cartao);
    FLista->setObjectName(QStringLiteral("listaColunas"));
    auto *ll = new QHBoxLayout();
    ll->setContentsMargins(14, 0, 14, 14);
    ll->addWidget(FLista);
    lc->addLayout(ll);
    lay->addWidget(fundo, 1);

    FAviso = new QLabel(this);
    FAviso->setFont(FontePx(11, true));
    FAviso->setStyleSheet(QStringLiteral("color:#DC3545"));
    FAviso->setContentsMargins(16, 0, 12, 0);
    FAviso->setFixedHeight(22);
    lay->addWidget(FAviso);

    TPainelBS *rodape = CriarRodapeBS(this);
    BotaoNoRodape(rodape, QStringLiteral("Marcar todas"), QStringLiteral("Liga todas as colunas que a empresa permite"),
                  fnNeutro, [this] { MarcarTodas(); });
    BotaoNoRodape(rodape, QStringLiteral("Padrão"), QStringLiteral("Volta as colunas que vem de fábrica"), fnNeutro,
                  [this] { VoltarAoPadrao(); });
    BotaoNoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Aplica e guarda a escolha"), fnSair,
                  [this] { close(); });
    // Connected before the first Preencher; FMontando is what keeps that fill from reaching
    // AoMudarItem.
    connect(FLista, &QListWidget::itemChanged, this, [this](QListWidgetItem *i) { AoMudarItem(i); });

    // Size: captions measured in the list font, k list columns, rows that fit in 680 px.
    const QFontMetrics fm(FontePx(12));
    int n = 0, L = 0;
    for (int i = 0; i < FGrid->QtdColunas(); ++i) {
        // The same test as in Preencher, so the size is worked out for the rows that an empty
        // filter shows.
        if (TGridColunas::CampoDaColuna(FGrid, i).isEmpty()) continue;
        ++n;
        L = std::max(L, fm.horizontalAdvance(TGridColunas::Rotulo(FGrid, FGridId, i)));
    }
    const int s = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Height of everything but the rows: the header plus 170 px for the parts around the list.
    const int b = FCabecalho->sizeHint().height() + 170;
    int k = 2, r = 1;
    Grade(n, b, s, k, r);
    FColunasLista = k;
    const int w = LarguraPara(L, k);
    // The last list column may be short, so rows are rounded up: 40 items in 3 columns take 14.
    // With b = 230 and s = 17 the height is 230 + 392 + 17 + 10 = 649, under the limit of 690.
    const int h = std::min(b + std::min(r, (n + k - 1) / k) * ALT_LINHA + s + 10, 690);
    resize(w, h);
    // The box is in no layout, so its place is computed from the window width, less the 24 px of
    // outer margins.
    FBusca->setGeometry(14, 10, w - 24 - 52, 34);
    ArredondarCampo(FBusca);
    // Takes off the outer margins (24) and the list margins (28), the 52 that LarguraPara added.
    // At width 670 with 3 columns a cell is 206 px, the 150 px caption plus 56.
    FLista->setGridSize(QSize((w - 24 - 28) / k, ALT_LINHA));
    CriarFocoSublinhado(this);
    Preencher();
}

// Expects the field already in key form, upper case and trimmed. Separators on both sides make it
// match whole names.
bool TFormColunas::Bloqueada(const QString &campo) const {
    return (QLatin1Char(';') + FBloqueadas.trimmed().toUpper() + QLatin1Char(';'))
        .contains(QLatin1Char(';') + campo + QLatin1Char(';'));
}

QString TFormColunas::Aviso() const { return FAviso->text(); }

void TFormColunas::Preencher() {
    // Adding items and setting their ticks emits itemChanged, which AoMudarItem must ignore until
    // the list agrees with the grid.
    FMontando = true;
    FLista->clear();
    const QString filtro = FBusca->text().trimmed().toUpper();
    for (int i = 0; i < FGrid->QtdColunas(); ++i) {
        const QString campo = TGridColunas::CampoDaColuna(FGrid, i);
        if (campo.isEmpty()) continue;
        const QString rot = TGridColunas::Rotulo(FGrid, FGridId, i);
        // The filter matches the caption or the field name, whatever the case.
        if (!filtro.isEmpty() && !rot.toUpper().contains(filtro) && !campo.contains(filtro)) continue;
        auto *it = new QListWidgetItem(rot, FLista);
        // Keeps the grid column number, since a filter or a column without a field makes row and
        // column numbers differ.
        it->setData(Qt::UserRole, i);
        Qt::ItemFlags f = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
        // A locked column is shown without the enabled flag, which is what Alternar checks.
        if (!Bloqueada(campo)) f |= Qt::ItemIsEnabled;
        it->setFlags(f);
        it->setCheckState(FGrid->ColunaEm(i)->Visivel() ? Qt::Checked : Qt::Unchecked);
    }
    FMontando = false;
    AtualizarSelo();
    FAviso->clear();
}

void TFormColunas::AtualizarSelo() {
    FTextoSelo = QStringLiteral("%1 de %2 colunas visíveis").arg(TGridColunas::QtdVisiveis(FGrid)).arg(FLista->count());
    FCabecalho->update();
}

// Works in two passes: the first predicts how many columns would stay visible, the second changes
// the grid. The count starts from the whole grid and is corrected by rows whose tick differs, so
// visible columns hidden by the filter still count. With 1 visible and that one unticked the
// result is 0 and the change is refused.
void TFormColunas::AoMudarItem(QListWidgetItem *) {
    if (FMontando) return;
    int visiveis = TGridColunas::QtdVisiveis(FGrid);
    for (int r = 0; r < FLista->count(); ++r) {
        QListWidgetItem *it = FLista->item(r);
        const bool marcado = it->checkState() == Qt::Checked;
        const bool vis = FGrid->ColunaEm(it->data(Qt::UserRole).toInt())->Visivel();
        if (marcado != vis) visiveis += marcado ? 1 : -1;
    }
    if (visiveis < 1) {
        Preencher(); // undoes the click
        // Set after Preencher, which clears the warning.
        FAviso->setText(QStringLiteral("Pelo menos uma coluna precisa ficar visível."));
        return;
    }
    FGrid->setUpdatesEnabled(false);
    for (int r = 0; r < FLista->count(); ++r) {
        QListWidgetItem *it = FLista->item(r);
        FGrid->ColunaEm(it->data(Qt::UserRole).toInt())->PorVisivel(it->checkState() == Qt::Checked);
    }
    FGrid->setUpdatesEnabled(true);
    AtualizarSelo();
}

// Goes through the grid and not the list, so columns filtered out of view are shown as well.
// Locked ones keep their state.
void TFormColunas::MarcarTodas() {
    for (int i = 0; i < FGrid->QtdColunas(); ++i) {
        const QString campo = TGridColunas::CampoDaColuna(FGrid, i);
        if (!campo.isEmpty() && !Bloqueada(campo)) FGrid->ColunaEm(i)->PorVisivel(true);
    }
    Preencher();
}

void TFormColunas::VoltarAoPadrao() {
    // Also deletes the company's saved rows at once, not on closing.
    TGridColunas::Restaurar(FGrid, FGridId);
    for (int i = 0; i < FGrid->QtdColunas(); ++i) {
        const QString campo = TGridColunas::CampoDaColuna(FGrid, i);
        // Restaurar knows nothing of locks and may have shown a locked column that is visible by
        // default, so it is hidden again.
        if (!campo.isEmpty() && Bloqueada(campo)) FGrid->ColunaEm(i)->PorVisivel(false);
    }
    Preencher();
}

void TFormColunas::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Escape) {
        // For a visible dialog close() ends in done(), so this key saves just as the window button
        // does.
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFormColunas::done(int r) {
    // Closing saves the choice, however the window was closed.
    if (!FGravou) {
        // Set before the save, so if Gravar throws, the next attempt to close skips it and the
        // window can still go away.
        FGravou = true;
        TGridColunas::Gravar(FGrid, FGridId, FBloqueadas);
    }
    QDialog::done(r);
}

// The dialog lives on the stack and exec() blocks until it closes, so the grid pointer must stay
// valid for that time.
void EscolherColunas(TGradeBS *aGrid, const QString &aGridId, const QString &aBloqueadas) {
    if (!aGrid || aGrid->QtdColunas() == 0) return;
    bool temCampo = false;
    for (int i = 0; i < aGrid->QtdColunas() && !temCampo; ++i)
        temCampo = !TGridColunas::CampoDaColuna(aGrid, i).isEmpty();
    if (!temCampo) return;
    TFormColunas f(aGrid, aGridId, aBloqueadas);
    if (QScreen *s = f.screen()) f.move(s->availableGeometry().center() - f.rect().center());
    f.exec();
}
