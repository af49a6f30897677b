#pragma once
// A layout that lays its widgets left to right and starts a new row when the next one does not
// fit: the sale screen's footer keeps every button on a 1280-pixel screen whatever page shows.

#include <QLayout>
#include <QList>

namespace vuk {

class TLayoutFluxo : public QLayout {
public:
    explicit TLayoutFluxo(QWidget *parent = nullptr, int espaco = 6);
    ~TLayoutFluxo() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(itens_.size()); }
    QLayoutItem *itemAt(int i) const override { return itens_.value(i); }
    QLayoutItem *takeAt(int i) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override { return dispor(QRect(0, 0, largura, 0), true); }
    void setGeometry(const QRect &r) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int dispor(const QRect &r, bool soMedir) const;
    QList<QLayoutItem *> itens_;
    int espaco_;
};

} // namespace vuk
