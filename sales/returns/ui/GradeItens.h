#pragma once
// The themed grid over rows the screen fills itself (found people, a return's items, a sale's
// history): a TGradeBS on an item model, with the few row and cell calls the return screens use.
// Lists read from the database go on db::QueryModel instead.

#include "ui/shell/GradeBS.h"

#include <QStandardItemModel>

namespace devolucao {

class TGradeItens : public TGradeBS {
    Q_OBJECT
public:
    TGradeItens(const QStringList &titulos, QWidget *pai);

    QStandardItemModel *Itens() const { return itens_; }
    int rowCount() const { return itens_->rowCount(); }
    void setRowCount(int n);
    // The cell's text; a right-aligned text sets its column right-aligned, an editable one lets
    // the column be typed into.
    void setItem(int linha, int coluna, QStandardItem *item);
    QStandardItem *item(int linha, int coluna) const { return itens_->item(linha, coluna); }
    QString texto(int linha, int coluna) const;
    int currentRow() const;
    void setCurrentCell(int linha, int coluna);
    void setCellWidget(int linha, int coluna, QWidget *w);
    QWidget *cellWidget(int linha, int coluna) const;
    void setTitulo(int coluna, const QString &titulo);

signals:
    void cellDoubleClicked(int linha, int coluna);
    void itemChanged(QStandardItem *item);
    void currentCellChanged(int linha, int coluna, int linhaAntes, int colunaAntes);

private:
    QStandardItemModel *itens_;
};

// A read-only cell (or typed into, when `editavel`), left or right aligned.
QStandardItem *celula(const QString &t, bool direita = false, bool editavel = false);

} // namespace devolucao
