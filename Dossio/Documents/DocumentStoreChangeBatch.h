#pragma once

#include "Documents/DocumentStore.h"

// Only for the sources of DocumentStore, whose operations it groups.
//
// Groups the list changes of one operation: itemsChanged and isProcessingChanged are emitted once,
// when the outermost batch ends.
class DocumentStore::ChangeBatch
{
public:
    explicit ChangeBatch(DocumentStore &store)
        : m_store(store)
    {
        if (m_store.m_batchDepth++ == 0) {
            m_store.m_batchChangedItems = false;
            m_store.m_batchWasProcessing = m_store.isProcessing();
        }
    }
    ~ChangeBatch()
    {
        if (--m_store.m_batchDepth != 0)
            return;
        if (m_store.m_batchChangedItems)
            emit m_store.itemsChanged();
        if (m_store.isProcessing() != m_store.m_batchWasProcessing)
            emit m_store.isProcessingChanged();
    }
    ChangeBatch(const ChangeBatch &) = delete;
    ChangeBatch &operator=(const ChangeBatch &) = delete;

private:
    DocumentStore &m_store;
};
