#pragma once

#include "MainWindow/Previews/QuickLookPresenting.h"
#include "MainWindow/Previews/QuickLookPreviewWindow.h"

#include "Documents/PDFRenameItem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class CurrentDocument;
class DocumentStore;
class PreviewImageSource;

// Shows one document file at a time in the Quick Look window. The application makes the one
// presenter of the process, with the previews' source, and ends it before that source; tests make
// their own. The window is made by the first showPreview, centred over the active window (the
// main window, which keeps the focus), and never before: isPreviewVisible and closePreview never
// make it. previewURL is set by showPreview and never cleared. The user may close the window at
// any time; the presenter learns that only by asking.
//
// Untrusted files: a PDF is opened only when the store lists it (by its current path) with its
// reading finished; without a document to follow (setCurrentDocument), PDFs are not opened at all.
// Images are always shown, as pictures a reader process decoded; nothing of the file shown before
// stays on screen while the next one is read.
//
// Following: while the window is visible it follows the listed document it shows (the one listed
// at the path given to showPreview), whichever document the main window shows meanwhile: its state
// (a PDF whose reading finishes is opened) and its place after a rename, which then becomes
// previewURL. What it shows of the document is the store's row of that id, read when the row
// changes; it keeps no copy of its own. It is neither shown nor raised for that, a change that
// leaves the file and state as they were changes nothing on screen, and a change of any other row
// is not heard. A document taken off the list stays on screen as it was.
//
// Placement: no widget to place. The main window content calls showPreview (its Quick Look handler
// and when an open window follows the table selection), togglePreview (Space in the table) and
// closePreview (Escape in the table) through QuickLookPresenting; the application calls
// setCurrentDocument once with the main window's (ContentView::currentDocument) and hands the
// presenter to the window (ContentView::setQuickLookPresenter). Main thread only.
class QuickLookPreviewPresenter final : public QObject, public QuickLookPresenting
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuickLookPreviewPresenter)

public:
    // `source`: where the window's pictures come from (the application's PreviewImageSource).
    explicit QuickLookPreviewPresenter(std::shared_ptr<PreviewImageSource> source);
    // Deletes the window when made.
    ~QuickLookPreviewPresenter() override;

    // The main window's document, whose store says whether a path is a read PDF and holds the
    // rows the window follows. Not owned; null follows nothing.
    void setCurrentDocument(CurrentDocument *document);
    const std::shared_ptr<PreviewImageSource> &imageSource() const { return m_imageSource; }

    // Stores the path, makes the window when needed, shows the file as the window's only item and
    // brings the window to the front without focusing it. Replaces a file shown already.
    void showPreview(const QString &path) override;
    // A visible window is closed (whatever the path); otherwise showPreview(path).
    void togglePreview(const QString &path) override;
    bool isPreviewVisible() const override;
    // Hides an existing window; the path stays.
    void closePreview() override;

    // What the window shows: one item once a path was given, none before.
    int numberOfPreviewItems() const { return m_previewURL ? 1 : 0; }
    std::optional<QString> previewItemAtIndex(int index) const;
    const std::optional<QString> &previewURL() const { return m_previewURL; }

    // The window, when made.
    QuickLookPreviewWindow *window() const { return m_window; }

private:
    DocumentStore *store() const;
    // The listed document at the path.
    std::optional<PDFRenameItem> listedItem(const QString &path) const;
    // The store's row at `position` changed.
    void followShownItem(int position);

    std::optional<QString> m_previewURL;
    // The listed document showPreview found at its path.
    std::optional<QUuid> m_itemID;
    QPointer<QuickLookPreviewWindow> m_window;
    QPointer<CurrentDocument> m_document;
    QMetaObject::Connection m_rowChanges;
    std::shared_ptr<PreviewImageSource> m_imageSource;
};
