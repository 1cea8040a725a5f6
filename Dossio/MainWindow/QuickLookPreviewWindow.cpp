/*
 * A tool window that gives its whole area to one PDFPreviewView; showFile sets the title and file
 * kind, and Space or Escape hides it.
 */
#include "QuickLookPreviewWindow.h"

#include "PDFPreviewView.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QVBoxLayout>

QuickLookPreviewWindow::QuickLookPreviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , m_preview(new PDFPreviewView(this))
{
    setObjectName(QStringLiteral("quick-look"));
    // Otherwise show() could activate the window and take the keyboard from the file table.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(680, 820);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_preview);
}

QuickLookPreviewWindow::~QuickLookPreviewWindow() = default;

void QuickLookPreviewWindow::showFile(const QString &path, bool mayOpenPDF)
{
    setWindowTitle(QFileInfo(path).fileName());
    // A path of no known kind is handled as a PDF.
    const auto kind = PDFRenameItem::fileKindForPath(path).value_or(PDFRenameItem::FileKind::pdf);
    m_preview->showFile(path, kind, mayOpenPDF, false);
}

void QuickLookPreviewWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        // Hidden, not destroyed, so the presenter can show it again.
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}
