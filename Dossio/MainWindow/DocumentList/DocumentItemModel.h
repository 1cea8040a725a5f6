#pragma once

#include "MainWindow/DocumentList/FileTableColumn.h"

#include "Documents/DocumentStore.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>

// The one item model of the document list, shared by the list (column 0) and, through
// FileTableSortModel, the table: one row per store item in store order, one column per
// FileTableColumn (the built-in columns, then one per custom field).
//
// It follows the store's row signals: insertions, removals and resets become begin/end...Rows and
// begin/endResetModel, a changed item becomes one dataChanged over its row, and a change of the
// custom fields removes and inserts the custom columns. It never resets for a one-row change, so
// selection and focus survive processing and edits. Main thread; the store must outlive the model.
class DocumentItemModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentItemModel)

public:
    enum Role {
        // QUuid of the row's item.
        ItemIDRole = Qt::UserRole + 1,
        // int: the width of the grey "Value pending" bar to draw instead of the text; absent when
        // the cell shows its value (or nothing).
        PendingBarWidthRole,
        // int (Qt::TextElideMode) of the column.
        TruncationModeRole,
    };

    explicit DocumentItemModel(DocumentStore *store, QObject *parent = nullptr);

    DocumentStore *store() const { return m_store; }
    const QList<FileTableColumn> &columns() const { return m_columns; }
    // The item of a row; the row must be valid.
    const PDFRenameItem &item(int row) const { return m_store->items().at(row); }
    // The row of the item with this id, or -1.
    int rowOfItem(const QUuid &id) const;
    // Between the store's announcement that rows go (a removal or a reset) and their going; the
    // views' selections lose those rows then, which is no choice of the user.
    bool isRemovingRows() const { return m_isRemovingRows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The cell's text as the table shows it: trimmed, nothing for the status icon column.
    static QString cellText(const PDFRenameItem &item, const FileTableColumn &column);
    // What a list row says besides its name (the accessible description of the name column):
    // "Ready, 2024-03-15 - Shop - USD12.50.pdf" or "Queued, Generated filename pending".
    static QString listRowDescription(const PDFRenameItem &item);
    // Whether the item's values are still being extracted (queued or processing).
    static bool isPending(const PDFRenameItem &item);
    // What hovering the item's status symbol (list and table) tells: a failed item's message
    // (why it could not be read or renamed, or "Canceled"), else the state's title.
    static QString statusToolTip(const PDFRenameItem &item);

private:
    void updateCustomColumns();
    QIcon fileIcon(const PDFRenameItem &item) const;

    QPointer<DocumentStore> m_store;
    QList<FileTableColumn> m_columns;
    mutable QHash<QString, QIcon> m_fileIcons;
    bool m_isRemovingRows = false;
};
