#pragma once

#include "QuickLookPresenting.h"
#include "QuickLookPreviewWindow.h"

#include "Documents/PDFRenameItem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class DocumentStore;
class PreviewImageSource;

// Shows one document file at a time in the Quick Look window. The one presenter of the process
// (shared()); the window is made by the first showPreview, centred over the active window (the
// main window, which keeps the focus), and never before: isPreviewVisible and closePreview never
// make it. previewURL is set by showPreview and never cleared. The user may close the window at
// any time; the presenter learns that only by asking.
//
// Untrusted files: a PDF is opened only when the store lists it (by its current path) with its
// reading finished; without a store (setStore), PDFs are not opened at all. Images are always
// shown, as pictures a reader process decoded; nothing of the file shown before stays on screen
// while the next one is read.
//
// Store changes: while the window is visible it follows the listed document it shows (the one
// listed at the path given to showPreview): its state (a PDF whose reading finishes is opened) and
// its place after a rename, which then becomes previewURL. It is neither shown nor raised for
// that, and a change of any other document, or one that leaves this one's file and state as they
// were, changes nothing on screen.
//
// Placement: no widget to place. The main window content calls showPreview (its Quick Look handler
// and when an open window follows the table selection), togglePreview (Space in the table) and
// closePreview (Escape in the table) through QuickLookPresenting; the application calls setStore
// once with its store and hands the presenter to the window (ContentView::setQuickLookPresenter).
// Main thread only.
class QuickLookPreviewPresenter final : public QObject, public QuickLookPresenting
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuickLookPreviewPresenter)

public:
    // The application's presenter, never destroyed. Tests make their own.
    static QuickLookPreviewPresenter &shared();

    QuickLookPreviewPresenter() = default;
    // Deletes the window when made.
    ~QuickLookPreviewPresenter() override;

    void setStore(DocumentStore *store);
    // Where its image preview's pictures come from (the application's PreviewImageSource).
    void setImageSource(std::shared_ptr<PreviewImageSource> source);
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
    std::optional<PDFRenameItem> listedItem(const std::function<bool(const PDFRenameItem &)> &matches) const;
    void followShownItem();

    std::optional<QString> m_previewURL;
    // The listed document showPreview found at its path.
    std::optional<QUuid> m_itemID;
    QPointer<QuickLookPreviewWindow> m_window;
    QPointer<DocumentStore> m_store;
    std::shared_ptr<PreviewImageSource> m_imageSource;
};
