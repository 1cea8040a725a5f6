#include "DetailView.h"

#include "Documents/DocumentStore.h"

#include <QVBoxLayout>

DetailView::DetailView(DocumentStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("detailView"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(store, &DocumentStore::selectedItemIDChanged, this, &DetailView::refresh);
    connect(store, &DocumentStore::itemsChanged, this, &DetailView::refresh);
}

void DetailView::setPreviewFactory(PreviewFactory factory)
{
    m_factory = std::move(factory);
    m_shownID.reset();
    m_shownPath.clear();
    refresh();
}

void DetailView::refresh()
{
    if (!m_store || !m_factory)
        return;
    const auto item = m_store->selectedItem();
    const std::optional<QUuid> id = item ? std::optional<QUuid>(item->id) : std::nullopt;
    const QString path = item ? item->fileURL : QString();
    if (id == m_shownID && path == m_shownPath && (m_preview || !item))
        return;
    m_shownID = id;
    m_shownPath = path;
    if (m_preview)
        m_preview->deleteLater();
    if (item) {
        m_preview = m_factory(*item, this);
        if (m_preview)
            m_layout->addWidget(m_preview);
    }
}
