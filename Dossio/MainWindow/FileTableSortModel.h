#pragma once

#include "PDFRenameItemTableComparator.h"

#include <QList>
#include <QSortFilterProxyModel>

class DocumentItemModel;

// The table's rows: the shared DocumentItemModel ordered by a list of comparators, applied in list
// order (the first that finds two items different decides; ties keep store order). The order is
// kept as rows change, through the proxy's own row bookkeeping, so a changed row moves by itself
// and selection follows it. Main thread.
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
    DocumentItemModel *m_source;
    QList<PDFRenameItemTableComparator> m_sortOrder;
};
