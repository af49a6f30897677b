/*
 * Measures and places the items with one routine, dispor, so the height that heightForWidth
 * reports and the rows that setGeometry lays out follow the same arithmetic. The layout owns the
 * items handed to addItem until takeAt gives them back, and the destructor deletes those that
 * remain.
 */
#include "checkout/ui/LayoutFluxo.h"

#include <QWidget>

namespace vuk {

TLayoutFluxo::TLayoutFluxo(QWidget *parent, int espaco) : QLayout(parent), espaco_(espaco) {}

TLayoutFluxo::~TLayoutFluxo()
{
    while (QLayoutItem *i = takeAt(0))
        delete i;
}

void TLayoutFluxo::addItem(QLayoutItem *item)
{
    itens_.append(item);
}

QLayoutItem *TLayoutFluxo::takeAt(int i)
{
    return i >= 0 && i < itens_.size() ? itens_.takeAt(i) : nullptr;
}

void TLayoutFluxo::setGeometry(const QRect &r)
{
    QLayout::setGeometry(r);
    dispor(r, false);
}

QSize TLayoutFluxo::minimumSize() const
{
    QSize s;
    for (const QLayoutItem *i : itens_)
        if (!i->isEmpty())
            s = s.expandedTo(i->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int TLayoutFluxo::dispor(const QRect &r, bool soMedir) const
{
    const QMargins m = contentsMargins();
    const QRect area = r.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x(), y = area.y(), alturaLinha = 0;
    for (QLayoutItem *i : itens_) {
        if (i->isEmpty()) // hidden buttons take no room
            continue;
        const QSize s = i->sizeHint();
        // The first item of a row stays there even when it is too wide, which avoids an empty row.
        // QRect::right() is the last pixel inside, hence the + 1: an item 100 wide at x 0 fits a
        // width of 100.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            x = area.x();
            y += alturaLinha + espaco_;
            alturaLinha = 0;
        }
        if (!soMedir)
            i->setGeometry(QRect(QPoint(x, y), s));
        x += s.width() + espaco_;
        alturaLinha = std::max(alturaLinha, s.height());
    }
    return y + alturaLinha - r.y() + m.bottom();
}

} // namespace vuk
