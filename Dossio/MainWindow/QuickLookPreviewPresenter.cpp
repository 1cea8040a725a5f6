#include "QuickLookPreviewPresenter.h"

#include "PDFPreviewView.h"
#include "QuickLookPreviewWindow.h"

#include "Documents/DocumentStore.h"

QuickLookPreviewPresenter &QuickLookPreviewPresenter::shared()
{
    static QuickLookPreviewPresenter *const presenter = new QuickLookPreviewPresenter;
    return *presenter;
}

void QuickLookPreviewPresenter::setStore(DocumentStore *store)
{
    m_store = store;
}

bool QuickLookPreviewPresenter::mayOpenPDF(const QString &path) const
{
    if (!m_store)
        return false;
    for (const PDFRenameItem &item : m_store->items()) {
        if (item.fileURL == path)
            return PDFPreviewView::mayOpenPDF(item);
    }
    return false;
}

void QuickLookPreviewPresenter::showPreview(const QString &path)
{
    m_previewURL = path;
    if (!m_window) {
        m_window = new QuickLookPreviewWindow;
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    m_window->showFile(path, mayOpenPDF(path));
    m_window->show();
    m_window->raise();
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

void QuickLookPreviewPresenter::resetForTesting()
{
    delete m_window;
    m_previewURL.reset();
    m_store.clear();
}
