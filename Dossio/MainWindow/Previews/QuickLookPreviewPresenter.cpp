/*
 * Keeps the path shown, the id of the listed document at that path and one reusable window in
 * step. showPreview sets the path and id and fills the window; after that the store's itemChanged
 * signal reaches the window through followShownItem, which matches rows by id. The store is looked
 * up through m_document on each use, so a document that has been deleted simply yields no store.
 */
#include "MainWindow/Previews/QuickLookPreviewPresenter.h"

#include "MainWindow/Bridges/WindowPlacement.h"
#include "MainWindow/CurrentDocument.h"
#include "MainWindow/Previews/PDFPreviewView.h"
#include "MainWindow/Previews/QuickLookPreviewWindow.h"

#include "Documents/DocumentStore.h"

#include <QApplication>

QuickLookPreviewPresenter::QuickLookPreviewPresenter(std::shared_ptr<PreviewImageSource> source)
    : m_imageSource(std::move(source))
{}

void QuickLookPreviewPresenter::setCurrentDocument(CurrentDocument *document)
{
    // Dropped before the new store is connected; otherwise rows of the former store would still
    // call followShownItem. On the first call the connection is empty and this does nothing.
    disconnect(m_rowChanges);
    m_document = document;
    // The rows themselves, not the main window's document: in list mode the selection moves on
    // while the window keeps showing its file, which goes on being read and renamed.
    if (DocumentStore *followed = store())
        m_rowChanges =
            connect(followed, &DocumentStore::itemChanged, this, &QuickLookPreviewPresenter::followShownItem);
}

DocumentStore *QuickLookPreviewPresenter::store() const
{
    return m_document ? m_document->store() : nullptr;
}

std::optional<PDFRenameItem> QuickLookPreviewPresenter::listedItem(const QString &path) const
{
    const DocumentStore *listing = store();
    if (!listing)
        return std::nullopt;
    for (const PDFRenameItem &item : listing->items())
        if (item.fileURL == path)
            return item;
    return std::nullopt;
}

void QuickLookPreviewPresenter::showPreview(const QString &path)
{
    m_previewURL = path;
    const auto item = listedItem(path);
    // The id outlives a rename, which the path does not. An unlisted path clears it, so row
    // changes are ignored until a later showPreview finds a listed document.
    m_itemID = item ? std::optional(item->id) : std::nullopt;
    if (!m_window) {
        m_window = new QuickLookPreviewWindow(m_imageSource);
        // Closing only hides the window, so the next showPreview reuses it.
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        // Over the window Quick Look was asked for from (it keeps the focus).
        WindowPlacement::placeNewWindow(m_window, QApplication::activeWindow());
    }
    // Filled before it is shown, so a hidden window does not reappear with the previous file.
    m_window->showFile(path, item);
    m_window->show();
    m_window->raise();
}

void QuickLookPreviewPresenter::followShownItem(int position)
{
    const DocumentStore *listing = store();
    // Changes that come while the window is hidden are dropped, since showPreview looks the row up
    // afresh.
    if (!listing || !m_itemID || !isPreviewVisible() || position < 0 || position >= listing->items().size())
        return;
    const PDFRenameItem item = listing->items().at(position);
    if (item.id != *m_itemID)
        return;
    m_previewURL = item.fileURL;
    m_window->followItem(item);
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
    // The window was made without a parent, so no other widget deletes it. If it is already gone,
    // the QPointer is null and the delete does nothing.
    delete m_window;
}
