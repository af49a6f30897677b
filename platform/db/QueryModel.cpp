#include "QueryModel.h"

#include <QDebug>
#include <QHash>
#include <QLocale>

#include <vector>

namespace db {

struct QueryModel::Impl {
    Connection *conn = nullptr;
    std::unique_ptr<Transaction> tx;
    std::unique_ptr<Query> q;
    QString sql;
    QVariantHash params;
    int pageSize = 350;
    QStringList names;
    QHash<int, QString> headers;
    std::vector<std::vector<QVariant>> rows;
    bool atEnd = true;

    // Reads up to n rows; at the end of the result the cursor and the transaction are released.
    std::vector<std::vector<QVariant>> fetch(int n)
    {
        std::vector<std::vector<QVariant>> out;
        if (atEnd)
            return out;
        out.reserve(size_t(n));
        const int cols = q->fieldCount();
        while (int(out.size()) < n) {
            if (!q->next()) {
                finish();
                break;
            }
            std::vector<QVariant> row(static_cast<size_t>(cols));
            for (int i = 0; i < cols; ++i)
                row[size_t(i)] = q->field(i).value();
            out.push_back(std::move(row));
        }
        return out;
    }

    void finish()
    {
        atEnd = true;
        q->close();
        try {
            tx->commit();
        } catch (const Error &) {
            tx->rollback();
        }
    }
};

namespace {

QString displayText(const QVariant &v)
{
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    switch (v.metaType().id()) {
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("Sim") : QStringLiteral("Não");
    case QMetaType::Double: return br.toString(v.toDouble(), 'f', 2);
    case QMetaType::QByteArray: return QString();
    default:
        if (v.metaType().id() == qMetaTypeId<Decimal>()) {
            const Decimal d = v.value<Decimal>();
            return d.toBrazilian(d.scale());
        }
        return v.toString();
    }
}

bool isNumeric(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return v.metaType().id() == qMetaTypeId<Decimal>();
    }
}

} // namespace

QueryModel::QueryModel(Connection &c, QObject *parent) : QAbstractTableModel(parent), d(std::make_unique<Impl>())
{
    d->conn = &c;
    d->tx = c.newTransaction(TxOptions::readOnlyCommitted());
    d->q = std::make_unique<Query>(c, d->tx.get());
}

QueryModel::~QueryModel()
{
    d->q.reset();
    d->tx.reset();
}

void QueryModel::setQuery(const QString &sql, const QVariantHash &params)
{
    d->sql = sql;
    d->params = params;
    refresh();
}

void QueryModel::refresh()
{
    beginResetModel();
    d->rows.clear();
    d->names.clear();
    d->atEnd = true;
    d->q->close();
    try {
        d->tx->commit();
        if (!d->sql.isEmpty()) {
            d->tx->start();
            d->q->exec(d->sql, d->params);
            for (int i = 0; i < d->q->fieldCount(); ++i)
                d->names << d->q->fieldName(i);
            d->atEnd = false;
            d->rows = d->fetch(d->pageSize);
        }
    } catch (...) {
        d->atEnd = true;
        d->q->close();
        d->tx->rollback();
        endResetModel();
        throw;
    }
    endResetModel();
}

void QueryModel::setPageSize(int rows) { d->pageSize = std::max(1, rows); }
int QueryModel::pageSize() const { return d->pageSize; }

void QueryModel::setHeader(int column, const QString &caption)
{
    d->headers.insert(column, caption);
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int QueryModel::columnOf(const QString &fieldName) const
{
    for (int i = 0; i < d->names.size(); ++i)
        if (d->names[i].compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString QueryModel::fieldName(int column) const { return d->names.value(column); }

QVariant QueryModel::value(int row, const QString &fieldName) const
{
    const int col = columnOf(fieldName);
    if (col < 0 || row < 0 || row >= int(d->rows.size()))
        return {};
    return d->rows[size_t(row)][size_t(col)];
}

int QueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(d->rows.size());
}

int QueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(d->names.size());
}

QVariant QueryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(d->rows.size()) || index.column() >= int(d->names.size()))
        return {};
    const QVariant &v = d->rows[size_t(index.row())][size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return v.isNull() ? QVariant() : QVariant(displayText(v));
    case Qt::EditRole:
        return v;
    case Qt::TextAlignmentRole:
        if (isNumeric(v))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant QueryModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, o, role);
    const auto it = d->headers.find(section);
    if (it != d->headers.end())
        return *it;
    if (section >= 0 && section < d->names.size())
        return d->names[section];
    return {};
}

bool QueryModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !d->atEnd;
}

void QueryModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || d->atEnd)
        return;
    std::vector<std::vector<QVariant>> page;
    try {
        page = d->fetch(d->pageSize);
    } catch (const Error &e) {
        // Views call this from the event loop: stop paging instead of throwing through Qt.
        qWarning().noquote() << "QueryModel:" << e.message();
        d->atEnd = true;
        d->q->close();
        d->tx->rollback();
    }
    if (page.empty())
        return;
    const int first = int(d->rows.size());
    beginInsertRows(QModelIndex(), first, first + int(page.size()) - 1);
    for (auto &r : page)
        d->rows.push_back(std::move(r));
    endInsertRows();
}

} // namespace db
