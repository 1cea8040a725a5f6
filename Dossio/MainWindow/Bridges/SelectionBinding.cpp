#include "MainWindow/Bridges/SelectionBinding.h"

#include "MainWindow/DocumentList/DocumentItemModel.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QItemSelectionModel>

SelectionBinding::SelectionBinding(QAbstractItemView *view, DocumentItemModel *model,
                                   QAbstractProxyModel *proxy)
    : QObject(view)
    , m_view(view)
    , m_model(model)
    , m_proxy(proxy)
{
    DocumentStore *store = model->store();
    connect(store, &DocumentStore::selectedItemIDChanged, this, &SelectionBinding::showStoreSelection);
    // Rows that appear can make the stored id visible; a reset drops every row.
    connect(store, &DocumentStore::itemsInserted, this, &SelectionBinding::showStoreSelection);
    connect(store, &DocumentStore::itemsReset, this, &SelectionBinding::showStoreSelection);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SelectionBinding::takeViewSelection);
    showStoreSelection();
}

void SelectionBinding::showStoreSelection()
{
    if (!m_view || m_updating)
        return;
    const auto id = m_model->store()->selectedItemID();
    QModelIndex index;
    if (id) {
        const int row = m_model->rowOfItem(*id);
        if (row >= 0) {
            index = m_model->index(row, 0);
            if (m_proxy)
                index = m_proxy->mapFromSource(index);
        }
    }
    QItemSelectionModel *selection = m_view->selectionModel();
    const QModelIndexList current = selection->selectedRows();
    if (index.isValid() && current.size() == 1 && current.first().row() == index.row())
        return;
    if (!index.isValid() && current.isEmpty())
        return;
    m_updating = true;
    if (index.isValid()) {
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(index);
    } else {
        selection->clearSelection();
    }
    m_updating = false;
}

void SelectionBinding::takeViewSelection()
{
    if (m_updating)
        return;
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        // Only the store clears the selection (removing or clearing documents); while its rows go,
        // it still names the document being removed and selects the one in its place afterwards.
        // Any other loss of the row (Ctrl+click on it) would leave the store's document selected
        // out of sight, where the inspector, Delete and Space still act on it: it is selected
        // again.
        if (!m_model->isRemovingRows())
            showStoreSelection();
        return;
    }
    QModelIndex index = rows.first();
    if (m_proxy)
        index = m_proxy->mapToSource(index);
    m_updating = true;
    m_model->store()->setSelectedItemID(m_model->item(index.row()).id);
    m_updating = false;
}
