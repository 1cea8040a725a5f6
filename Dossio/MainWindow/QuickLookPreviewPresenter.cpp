/*
 * Keeps one window on one file and follows that file through the store's list. showPreview records
 * the path and the id of the listed item, makes the window on first use and fills it. When the
 * store reports itemsChanged, followShownItem finds the item again by that id. Closing only hides
 * the window, so later calls reuse it.
 */
#include "QuickLookPreviewPresenter.h"

#include "PDFPreviewView.h"
#include "QuickLookPreviewWindow.h"
#include "WindowPlacement.h"

#include "Documents/DocumentStore.h"

#include <QApplication>

QuickLookPreviewPresenter &QuickLookPreviewPresenter::shared()
{
    // Held by a pointer that is never deleted, so its window is not destroyed during static
    // destruction, after QApplication has gone.
    static QuickLookPreviewPresenter *const presenter = new QuickLookPreviewPresenter;
    return *presenter;
}

void QuickLookPreviewPresenter::setImageSource(std::shared_ptr<PreviewImageSource> source)
{
    // Kept even before a window exists, since showPreview hands it to the window it makes.
    m_imageSource = std::move(source);
    if (m_window)
        m_window->preview()->setImageSource(m_imageSource);
}

void QuickLookPreviewPresenter::setStore(DocumentStore *store)
{
    // Without this a replaced store would go on triggering followShownItem.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store)
        connect(store, &DocumentStore::itemsChanged, this, &QuickLookPreviewPresenter::followShownItem);
}

std::optional<PDFRenameItem>
QuickLookPreviewPresenter::listedItem(const std::function<bool(const PDFRenameItem &)> &matches) const
{
    if (!m_store)
        return std::nullopt;
    for (const PDFRenameItem &item : m_store->items())
        if (matches(item))
            return item;
    return std::nullopt;
}

void QuickLookPreviewPresenter::showPreview(const QString &path)
{
    m_previewURL = path;
    const auto item = listedItem([&](const PDFRenameItem &listed) { return listed.fileURL == path; });
    // The id still matches after a rename has changed fileURL. A path that is not listed gives no
    // id, and followShownItem then does nothing.
    m_itemID = item ? std::optional(item->id) : std::nullopt;
    if (!m_window) {
        m_window = new QuickLookPreviewWindow;
        m_window->preview()->setImageSource(m_imageSource);
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        // Over the window Quick Look was asked for from (it keeps the focus).
        WindowPlacement::placeNewWindow(m_window, QApplication::activeWindow());
    }
    m_window->showFile(path, item);
    m_window->show();
    m_window->raise();
}

void QuickLookPreviewPresenter::followShownItem()
{
    if (!m_itemID || !isPreviewVisible())
        return;
    const auto item = listedItem([&](const PDFRenameItem &listed) { return listed.id == *m_itemID; });
    // A document taken off the list stays on screen as it was.
    if (!item)
        return;
    m_previewURL = item->fileURL;
    m_window->followItem(*item);
}

void QuickLookPreviewPresenter::togglePreview(const QString &path)
{
    if (isPreviewVisible())
        closePreview();
    else
        showPreview(path);
}

bool QuickLookPreviewPresenter::isPreviewVisible() const
{
    return m_window && m_window->isVisible();
}

void QuickLookPreviewPresenter::closePreview()
{
    if (m_window)
        m_window->hide();
}

std::optional<QString> QuickLookPreviewPresenter::previewItemAtIndex(int) const
{
    return m_previewURL;
}

QuickLookPreviewPresenter::~QuickLookPreviewPresenter()
{
    // The window is made without a parent that would delete it; if none was made, the pointer is
    // null and this does nothing.
    delete m_window;
}
