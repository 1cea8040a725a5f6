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
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (document)
        connect(document, &CurrentDocument::changed, this, &QuickLookPreviewPresenter::followShownItem);
}

std::optional<PDFRenameItem> QuickLookPreviewPresenter::listedItem(const QString &path) const
{
    const DocumentStore *store = m_document ? m_document->store() : nullptr;
    if (!store)
        return std::nullopt;
    for (const PDFRenameItem &item : store->items())
        if (item.fileURL == path)
            return item;
    return std::nullopt;
}

void QuickLookPreviewPresenter::showPreview(const QString &path)
{
    m_previewURL = path;
    const auto item = listedItem(path);
    m_itemID = item ? std::optional(item->id) : std::nullopt;
    if (!m_window) {
        m_window = new QuickLookPreviewWindow(m_imageSource);
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        // Over the window Quick Look was asked for from (it keeps the focus).
        WindowPlacement::placeNewWindow(m_window, QApplication::activeWindow());
    }
    m_window->showFile(path, item);
    m_window->show();
    m_window->raise();
}

void QuickLookPreviewPresenter::followShownItem(const std::optional<PDFRenameItem> &item)
{
    // Another current document is the main window's to show or not (it re-targets the window in
    // table mode); a document taken off the list stays on screen as it was.
    if (!item || !m_itemID || item->id != *m_itemID || !isPreviewVisible())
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
    delete m_window;
}
