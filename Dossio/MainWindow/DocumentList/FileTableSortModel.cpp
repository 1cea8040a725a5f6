#include "MainWindow/DocumentList/FileTableSortModel.h"

#include "MainWindow/DocumentList/DocumentItemModel.h"

#include <algorithm>

FileTableSortModel::FileTableSortModel(DocumentItemModel *source, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_source(source)
    , m_sortOrder(initialSortOrder())
{
    // Connected before the proxy's own handlers (setSourceModel), which run in connection order
    // and re-sort changed and inserted rows with the keys.
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                forgetKeysOfAnotherLocale();
                const int last = std::min(bottomRight.row(), static_cast<int>(m_keys.size()) - 1);
                for (int row = topLeft.row(); row <= last; ++row)
                    m_keys[row].reset();
            });
    connect(source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                forgetKeysOfAnotherLocale();
                if (first <= static_cast<int>(m_keys.size()))
                    m_keys.insert(m_keys.begin() + first, last - first + 1, std::nullopt);
            });
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        const int end = std::min(last + 1, static_cast<int>(m_keys.size()));
        if (first < end)
            m_keys.erase(m_keys.begin() + first, m_keys.begin() + end);
    });
    connect(source, &QAbstractItemModel::modelReset, this, &FileTableSortModel::forgetKeys);
    connect(source, &QAbstractItemModel::layoutChanged, this, &FileTableSortModel::forgetKeys);
    setSourceModel(source);
    setDynamicSortFilter(true);
    // Our comparators order the rows; the proxy's column and direction only switch sorting on.
    sort(0, Qt::AscendingOrder);
}

QList<PDFRenameItemTableComparator> FileTableSortModel::initialSortOrder()
{
    return {PDFRenameItemTableComparator{PDFRenameItemTableComparator::Column::Kind::originalName,
                                         PDFRenameItemTableComparator::Order::forward}};
}

void FileTableSortModel::setSortOrder(const QList<PDFRenameItemTableComparator> &sortOrder)
{
    if (sortOrder == m_sortOrder)
        return;
    m_sortOrder = sortOrder;
    forgetKeys();
    invalidate();
    emit sortOrderChanged();
}

void FileTableSortModel::sortByColumnClick(const PDFRenameItemTableComparator::Column &column)
{
    using Order = PDFRenameItemTableComparator::Order;
    QList<PDFRenameItemTableComparator> order = m_sortOrder;
    if (!order.isEmpty() && order.first().column == column) {
        order.first().order = order.first().order == Order::forward ? Order::reverse : Order::forward;
    } else {
        order.removeIf([&](const PDFRenameItemTableComparator &c) { return c.column == column; });
        order.prepend(PDFRenameItemTableComparator{column, Order::forward});
    }
    setSortOrder(order);
}

int FileTableSortModel::sourceRow(int proxyRow) const
{
    return mapToSource(index(proxyRow, 0)).row();
}

void FileTableSortModel::forgetKeys()
{
    m_keys.clear();
    m_keysLocale = QLocale();
}

const QList<ColumnSortKey> &FileTableSortModel::keysOf(int sourceRow) const
{
    std::optional<QList<ColumnSortKey>> &keys = m_keys[static_cast<size_t>(sourceRow)];
    if (!keys)
        keys = sortKeys(m_source->item(sourceRow), m_sortOrder);
    return *keys;
}

void FileTableSortModel::forgetKeysOfAnotherLocale()
{
    // Keys are made with the locale's collator and number format. Checked when rows change (the
    // proxy then sorts them in), not per comparison, where it would cost as much as the keys save.
    if (const QLocale current; current != m_keysLocale) {
        m_keys.clear();
        m_keysLocale = current;
    }
}

bool FileTableSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Sized here, not in keysOf: growing the list would move the keys of the left row.
    if (const auto rows = static_cast<size_t>(m_source->rowCount()); m_keys.size() < rows)
        m_keys.resize(rows);
    return compareKeysBySortOrder(keysOf(left.row()), keysOf(right.row()), m_sortOrder) < 0;
}
