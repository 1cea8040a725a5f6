/*
 * Forwards a view's double-clicks to a handler, passing the store's selected item instead of the
 * clicked index. The selection must therefore have reached the store before the double-click is
 * handled. At most one view is connected at a time through m_connection.
 */
#include "MainWindow/Bridges/TableDoubleClickBridge.h"

#include "Documents/DocumentStore.h"

#include <QAbstractItemView>

TableDoubleClickBridge::TableDoubleClickBridge(QAbstractItemView *view, DocumentStore *store,
                                               Handler onDoubleClick, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_onDoubleClick(std::move(onDoubleClick))
{
    attachToView(view);
}

TableDoubleClickBridge::~TableDoubleClickBridge()
{
    disconnect(m_connection);
}

void TableDoubleClickBridge::attachToView(QAbstractItemView *view)
{
    if (view == m_view && m_connection)
        return;
    // Drops the old view first, so passing null simply detaches.
    disconnect(m_connection);
    m_view = view;
    if (view) {
        // doubleClicked fires only for a valid index: rows, not the space below them; header
        // clicks go to the header view.
        m_connection =
            connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
                if (index.isValid())
                    handleDoubleClick();
            });
    }
}

void TableDoubleClickBridge::handleDoubleClick()
{
    // The store is held by a QPointer, so a double-click after its destruction does nothing.
    if (!m_store || !m_onDoubleClick)
        return;
    if (const auto item = m_store->selectedItem())
        m_onDoubleClick(*item);
}
