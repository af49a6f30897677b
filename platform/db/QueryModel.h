#pragma once
// A read-only Qt item model over a query result, fetched in pages (350 rows by default)
// so that a view never loads a whole table to paint a screen.

#include "Database.h"

#include <QAbstractTableModel>

namespace db {

class QueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QueryModel(Connection &c, QObject *parent = nullptr);
    ~QueryModel() override;

    // Runs the query (on its own read-only read-committed transaction) and fetches the first page.
    void setQuery(const QString &sql, const QVariantHash &params = {});
    void refresh();                 // runs the same query again
    void setPageSize(int rows);     // default 350
    int pageSize() const;

    // Header captions default to the field names; screens may set their own.
    void setHeader(int column, const QString &caption);
    int columnOf(const QString &fieldName) const; // -1 when absent
    QString fieldName(int column) const;
    QVariant value(int row, const QString &fieldName) const; // natural type (see Field::value)

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace db
