#pragma once

#include "Documents/PDFRenameItem.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class DocumentStore;
class QFrame;
class QStackedLayout;
class WidthFittingImageScrollView;
class WidthFittingPDFView;

// The document preview: one listed document, a PDF through WidthFittingPDFView or an image through
// WidthFittingImageScrollView, with a "Processing locally" badge over it while (and only while)
// the document is being processed. It follows the document's current path, so a renamed file is
// shown from its new place; the view underneath stays while the badge comes and goes, and the same
// path is never loaded twice.
//
// Untrusted files: a PDF is opened only once reading it has succeeded (the document is ready or
// renamed); one that is queued, being processed or failed shows an empty page instead, unless the
// same file is already on screen. Images are decoded within the image reader's limits.
//
// Placement: the preview pane of list mode (the main window's DetailView), over the window
// background; fills the space it is given. Needs the document to show: either setItem() from the
// pane, or followSelectedItem() with the store, which shows DocumentStore::selectedItem() and
// follows the selection and every change of the list while it is on screen (a hidden pane
// catches up when shown). Main thread only.
class PDFPreviewView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PDFPreviewView)

public:
    explicit PDFPreviewView(QWidget *parent = nullptr);
    ~PDFPreviewView() override;

    // Nothing shows only the background.
    void setItem(const std::optional<PDFRenameItem> &item);
    // Shows the store's selected item (else its first) from now on.
    void followSelectedItem(DocumentStore *store);

    // The lower-level form, for windows that know only a path (Quick Look): `mayOpenPDF` tells
    // whether reading this PDF has succeeded.
    void showFile(const QString &path, PDFRenameItem::FileKind kind, bool mayOpenPDF, bool processing);
    void clear();

    // The views, made when first needed.
    WidthFittingPDFView *pdfView() const { return m_pdfView; }
    WidthFittingImageScrollView *imageView() const { return m_imageView; }
    QWidget *processingBadge() const;
    bool isShowingBadge() const;

    // Reading of the item's PDF has succeeded, so it may be opened.
    static bool mayOpenPDF(const PDFRenameItem &item);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showStoreSelection();
    void placeBadge();
    WidthFittingPDFView *ensurePDFView();
    WidthFittingImageScrollView *ensureImageView();

    QStackedLayout *m_stack;
    QWidget *m_empty;
    WidthFittingPDFView *m_pdfView = nullptr;
    WidthFittingImageScrollView *m_imageView = nullptr;
    QFrame *m_badge;
    QPointer<DocumentStore> m_store;
};
