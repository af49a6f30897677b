/*
 * Implements an item grid whose rows the calling screen fills cell by cell. The constructor builds
 * the model, names its columns by number, lays the visible titles over them and turns the view's
 * and the model's signals into row and column signals. Callers set the row count, then the cells,
 * then any cell widgets, which need an existing index.
 */
#include "sales/returns/ui/GradeItens.h"

namespace devolucao {

TGradeItens::TGradeItens(const QStringList &titulos, QWidget *pai) : TGradeBS(pai), itens_(new QStandardItemModel(0, int(titulos.size()), this))
{
    // Field names are the column numbers, so that a title can change without losing its column.
    QStringList campos;
    for (int i = 0; i < titulos.size(); ++i)
        campos << QString::number(i);
    itens_->setHorizontalHeaderLabels(campos);
    setModel(itens_);
    for (int i = 0; i < titulos.size(); ++i)
        setTitulo(i, titulos[i]);
    PorBotaoIncluir(false);
    PorTextoVazio(QStringLiteral("Nenhum registro encontrado"));   // rows come from the screen, never typed in
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setStretchLastSection(true);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            emit cellDoubleClicked(i.row(), i.column());
    });
    connect(itens_, &QStandardItemModel::itemChanged, this, &TGradeItens::itemChanged);
    // setModel gives the view a new selection model, so this connection has to come after it. A
    // missing index is passed on as -1 for row and column.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &novo, const QModelIndex &antes) {
        emit currentCellChanged(novo.isValid() ? novo.row() : -1, novo.isValid() ? novo.column() : -1, antes.isValid() ? antes.row() : -1,
                                antes.isValid() ? antes.column() : -1);
    });
}

void TGradeItens::setRowCount(int n)
{
    itens_->setRowCount(n);
}

void TGradeItens::setItem(int linha, int coluna, QStandardItem *item)
{
    if (TColunaBS *c = ColunaDoIndice(coluna)) {
        if (item->textAlignment() & Qt::AlignRight && c->Alinhamento() != taDireita) {
            c->PorAlinhamento(taDireita);
            c->PorAlinhamentoTitulo(taDireita);
        }
    }
    // The model takes ownership of the item and deletes the one it replaces.
    itens_->setItem(linha, coluna, item);
}

QString TGradeItens::texto(int linha, int coluna) const
{
    const QStandardItem *i = itens_->item(linha, coluna);
    return i ? i->text() : QString();
}

int TGradeItens::currentRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TGradeItens::setCurrentCell(int linha, int coluna)
{
    setCurrentIndex(itens_->index(linha, coluna));
}

void TGradeItens::setCellWidget(int linha, int coluna, QWidget *w)
{
    // The view takes ownership of the widget; with no valid index the call does nothing.
    setIndexWidget(itens_->index(linha, coluna), w);
}

QWidget *TGradeItens::cellWidget(int linha, int coluna) const
{
    return indexWidget(itens_->index(linha, coluna));
}

void TGradeItens::setTitulo(int coluna, const QString &titulo)
{
    if (TColunaBS *c = ColunaDoIndice(coluna))
        c->PorTitulo(titulo);
    horizontalHeader()->viewport()->update();
}

// Read-only cells lose the editable flag, so a grid with its edit triggers on still lets only the
// marked cells be typed into.
QStandardItem *celula(const QString &t, bool direita, bool editavel)
{
    auto *i = new QStandardItem(t);
    i->setTextAlignment(Qt::AlignVCenter | (direita ? Qt::AlignRight : Qt::AlignLeft));
    if (!editavel)
        i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

} // namespace devolucao
