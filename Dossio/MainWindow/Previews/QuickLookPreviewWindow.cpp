/*
 * Wraps one PDFPreviewView in a window and hands it the file with its reading state, keeping the
 * title equal to the file name, also when a followed document is renamed.
 */
#include "MainWindow/Previews/QuickLookPreviewWindow.h"

#include "MainWindow/Previews/PDFPreviewView.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QVBoxLayout>

// The preview is a child of this window and is deleted with it; the source is moved on to it, not
// kept here. Qt::Tool makes this a window of its own even when a parent is given.
QuickLookPreviewWindow::QuickLookPreviewWindow(std::shared_ptr<PreviewImageSource> source, QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , m_preview(new PDFPreviewView(std::move(source), this))
{
    setObjectName(QStringLiteral("quick-look"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(680, 820);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_preview);
    m_preview->setShowsProcessingBadge(false);
}

QuickLookPreviewWindow::~QuickLookPreviewWindow() = default;

void QuickLookPreviewWindow::showFile(const QString &path, const std::optional<PDFRenameItem> &item)
{
    setWindowTitle(QFileInfo(path).fileName());
    m_preview->showFile(path, item ? PDFPreviewView::readingOf(*item) : PDFPreviewView::Reading::notRead,
                        false);
}

void QuickLookPreviewWindow::followItem(const PDFRenameItem &item)
{
    setWindowTitle(QFileInfo(item.fileURL).fileName());
    m_preview->setItem(item);
}

void QuickLookPreviewWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickLookPreviewWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Both the keys above and the presenter's closePreview end in hide(), so stopping here covers
    // them all.
    m_preview->stopLoading();
}
