#include "MainWindow/CurrentDocument.h"

#include "Documents/DocumentStore.h"

CurrentDocument::CurrentDocument(DocumentStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    if (!store)
        return;
    m_item = store->selectedItem();
    connect(store, &DocumentStore::selectedItemIDChanged, this, &CurrentDocument::refresh);
    connect(store, &DocumentStore::itemChanged, this, &CurrentDocument::rowChanged);
    // Into an empty list, the first file added is the first document before it is selected.
    connect(store, &DocumentStore::itemsInserted, this, &CurrentDocument::refresh);
    connect(store, &DocumentStore::itemRemoved, this, &CurrentDocument::rowRemoved);
    connect(store, &DocumentStore::itemsReset, this, &CurrentDocument::refresh);
}

DocumentStore *CurrentDocument::store() const
{
    return m_store;
}

void CurrentDocument::refresh()
{
    std::optional<PDFRenameItem> item = m_store ? m_store->selectedItem() : std::nullopt;
    if (item == m_item)
        return;
    const Change change =
        item && m_item && item->id == m_item->id ? Change::sameDocumentUpdated : Change::anotherDocument;
    m_item = std::move(item);
    // A copy: a slot that reaches the store again must not change what the later slots are given.
    const std::optional<PDFRenameItem> shown = m_item;
    emit changed(shown, change);
}

void CurrentDocument::rowChanged(int position)
{
    if (!m_store || !m_item || position < 0 || position >= m_store->items().size())
        return;
    if (m_store->items().at(position).id == m_item->id)
        refresh();
}

void CurrentDocument::rowRemoved()
{
    if (!m_store)
        return;
    // The selected document itself was removed: the selection still names it, and selectedItem()
    // falls back to the first document until the store selects the one in its place, in the same
    // call (removeSelectedItem). Showing the first one in between would load a document nobody
    // asked for; the selection's change brings the one that belongs there.
    const auto selected = m_store->selectedItem();
    const bool selectionNamesRemovedDocument =
        m_item && m_store->selectedItemID() == m_item->id && (!selected || selected->id != m_item->id);
    if (!selectionNamesRemovedDocument)
        refresh();
}
