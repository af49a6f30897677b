#pragma once
// The themed grid over a table of text cells, for the editor's grids: rows are filled cell by
// cell (item / setItem, as the screen shows its records), an edited cell raises cellChanged and
// a click cellClicked. A cell with its own background or text colour (the state badge of a
// service line, the refund mark) is drawn with them over the grid's painting.

#include "ui/shell/GradeBS.h"

#include <QStandardItemModel>

class TGradeTabelaOS : public TGradeBS {
    Q_OBJECT
public:
    TGradeTabelaOS(const QStringList &titulos, QWidget *pai = nullptr);

    QStandardItemModel *Celulas() const { return FCelulas; }
    int rowCount() const { return FCelulas->rowCount(); }
    int columnCount() const { return FCelulas->columnCount(); }
    void setRowCount(int n) { FCelulas->setRowCount(n); }
    void insertRow(int r) { FCelulas->insertRow(r); }
    QStandardItem *item(int r, int c) const { return FCelulas->item(r, c); }
    // Takes the cell; a right or centred alignment becomes its column's.
    void setItem(int r, int c, QStandardItem *i);
    int currentRow() const { return currentIndex().row(); }
    int currentColumn() const { return currentIndex().column(); }
    void setCurrentCell(int r, int c);
    QRect visualItemRect(const QStandardItem *i) const { return i ? visualRect(i->index()) : QRect(); }

signals:
    void cellChanged(int linha, int coluna);
    void cellClicked(int linha, int coluna);
    void cellDoubleClicked(int linha, int coluna);
    void currentCellChanged(int linha, int coluna, int linhaAntes, int colunaAntes);

private:
    QStandardItemModel *FCelulas;
};
