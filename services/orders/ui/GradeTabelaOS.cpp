#include "services/orders/ui/GradeTabelaOS.h"

#include "ui/shell/GridDesenho.h"

#include <QPainter>

TGradeTabelaOS::TGradeTabelaOS(const QStringList &titulos, QWidget *pai) : TGradeBS(pai), FCelulas(new QStandardItemModel(0, int(titulos.size()), this))
{
    FCelulas->setHorizontalHeaderLabels(titulos);
    setModel(FCelulas);
    // Nothing is appended by Insert or the corner "+" unless the screen says how.
    PorBotaoIncluir(false);
    connect(FCelulas, &QStandardItemModel::itemChanged, this, [this](QStandardItem *i) { emit cellChanged(i->row(), i->column()); });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &i) { emit cellClicked(i.row(), i.column()); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) { emit cellDoubleClicked(i.row(), i.column()); });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &n, const QModelIndex &a) { emit currentCellChanged(n.row(), n.column(), a.row(), a.column()); });
    OnDesenharCelula = [this](QPainter &p, const QRect &r, const QModelIndex &i, TColunaBS *, QStyle::State estado) {
        const QVariant fundo = i.data(Qt::BackgroundRole), cor = i.data(Qt::ForegroundRole), fonte = i.data(Qt::FontRole);
        if (!fundo.isValid() && !cor.isValid() && !fonte.isValid())
            return;
        p.save();
        if (fundo.isValid())
            p.fillRect(r.adjusted(1, 1, -1, -1), fundo.value<QBrush>());
        else
            PintarFundoModeloNoCanvas(p, r.adjusted(0, 0, 0, -1), ColunaDeDados(i.column()), false, LinhaCorrente(this, r, estado), false,
                                      i.row() + 1, false);
        if (fonte.isValid())
            p.setFont(fonte.value<QFont>());
        if (cor.isValid())
            p.setPen(cor.value<QBrush>().color());
        const QVariant al = i.data(Qt::TextAlignmentRole);
        p.drawText(r.adjusted(4, 0, -4, 0), al.isValid() ? al.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter), i.data().toString());
        p.restore();
    };
}

void TGradeTabelaOS::setItem(int r, int c, QStandardItem *i)
{
    if (i) {
        const QVariant al = i->data(Qt::TextAlignmentRole);
        if (al.isValid())
            if (TColunaBS *col = ColunaDoIndice(c); col && col->Alinhamento() == taAutomatico) {
                const int a = al.toInt() & Qt::AlignHorizontal_Mask;
                if (a & Qt::AlignRight)
                    col->PorAlinhamento(taDireita);
                else if (a & Qt::AlignHCenter)
                    col->PorAlinhamento(taCentro);
            }
    }
    FCelulas->setItem(r, c, i);
}

void TGradeTabelaOS::setCurrentCell(int r, int c)
{
    if (r < 0 || c < 0 || r >= rowCount() || c >= columnCount())
        return;
    setCurrentIndex(FCelulas->index(r, c));
}
