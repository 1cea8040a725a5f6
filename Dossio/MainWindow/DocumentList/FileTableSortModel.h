#pragma once

#include "MainWindow/DocumentList/PDFRenameItemTableComparator.h"

#include <QList>
#include <QLocale>
#include <QSortFilterProxyModel>

#include <optional>
#include <vector>

class DocumentItemModel;

// The table's rows: the shared DocumentItemModel ordered by a list of comparators, applied in list
// order (the first that finds two items different decides; ties keep store order). The order is
// kept as rows change, through the proxy's own row bookkeeping, so a changed row moves by itself
// and selection follows it. Main thread.
//
// Sorting compares each row's sort keys (ColumnSortKey), made once per row for the current sort
// order, since formatting and parsing a display value for every comparison froze the window at
// 10,000 rows. A row's keys are remade when the row changes, and all of them when the sort order
// or the rows as a whole change, or when rows change after the locale did.
class FileTableSortModel final : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileTableSortModel)

public:
    explicit FileTableSortModel(DocumentItemModel *source, QObject *parent = nullptr);

    // Starts as one comparator on the original name, forward.
    static QList<PDFRenameItemTableComparator> initialSortOrder();

    const QList<PDFRenameItemTableComparator> &sortOrder() const { return m_sortOrder; }
    void setSortOrder(const QList<PDFRenameItemTableComparator> &sortOrder);
    // What a click on a column header does: a column that leads the order flips its direction;
    // another column moves to the front, forward.
    void sortByColumnClick(const PDFRenameItemTableComparator::Column &column);

    // The source (store) row of a proxy row.
    int sourceRow(int proxyRow) const;

signals:
    void sortOrderChanged();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    const QList<ColumnSortKey> &keysOf(int sourceRow) const;
    void forgetKeys();
    void forgetKeysOfAnotherLocale();

    DocumentItemModel *m_source;
    QList<PDFRenameItemTableComparator> m_sortOrder;
    // By source row; none for a row whose keys are not made yet.
    mutable std::vector<std::optional<QList<ColumnSortKey>>> m_keys;
    QLocale m_keysLocale;
};
