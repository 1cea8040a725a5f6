/*
 * Orders the rows of the document model by a list of comparators, the first being the main one. A
 * column click edits that list, setSortOrder stores it and invalidates the proxy, and the proxy
 * then asks lessThan again for the new order.
 */
#include "FileTableSortModel.h"

#include "DocumentItemModel.h"

FileTableSortModel::FileTableSortModel(DocumentItemModel *source, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_source(source)
    , m_sortOrder(initialSortOrder())
{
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
    // Invalidating before the signal lets its receivers see rows already in the new order.
    invalidate();
    emit sortOrderChanged();
}

// From [name forward], clicking date gives [date forward, name forward]; a second click gives
// [date reverse, name forward]. Clicking name then gives [name forward, date reverse], as a column
// moved to the front restarts forward.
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

// Gives -1 for a row outside the proxy, as its index is invalid.
int FileTableSortModel::sourceRow(int proxyRow) const
{
    return mapToSource(index(proxyRow, 0)).row();
}

// Both indices belong to the source model, so their rows can be used on it directly.
bool FileTableSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    return compareBySortOrder(m_source->item(left.row()), m_source->item(right.row()), m_sortOrder) < 0;
}
