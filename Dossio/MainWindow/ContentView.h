#pragma once

#include "MainWindow/Bridges/FileManagerRevealer.h"
#include "MainWindow/DocumentList/FileContextMenu.h"
#include "MainWindow/DocumentList/FileListViewMode.h"

#include <QMainWindow>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class CurrentDocument;
class DetailView;
class DocumentInspectorView;
class DocumentItemModel;
class DocumentStore;
class FileListView;
class MainWindowActions;
class MainWindowToolbar;
class PreviewImageSource;
class QDockWidget;
class QMimeData;
class QSplitter;
class QuickLookPresenting;
class Settings;
class StoreErrorPresenter;

// The main window ("main"): in list mode the file list beside the preview pane, in table mode the
// file table alone; the inspector as a right-hand side panel that only the toolbar shows or hides
// (hidden in every new window); the toolbar. It carries the window's commands (MainWindowActions:
// adding, exporting, renaming all, cancel or clear, Delete, Quick Look), accepts dropped files
// (each one handed to the store in a queued call of its own), drives Quick Look (Space in the
// table, Escape, following the selection to another document while open, double-click) and tells
// analytics which presentation is in use. It holds view state only. Main thread.
//
// It carries the window's parts: the filename template editor atop the file list, the document
// preview in the list mode's pane, the filename feedback and preview zoom groups of the toolbar,
// and the box that tells of failures that belong to no document (StoreErrorPresenter): the store's,
// a file the file manager did not show, and those the application hands it.
// Places left for the application:
// - Quick Look: setQuickLookPresenter(presenter) (the application's QuickLookPreviewPresenter);
// - the menu bar: QMainWindow::setMenuBar(menuBar), installed by the application shell, which
//   shows the window's commands (windowActions()) and holds them back during onboarding.
class ContentView final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentView)

public:
    // The window keeps its layout in `settings`: its geometry (stored on close), the presentation and
    // the table's column widths. It opens where it was while that is fully on a screen, else
    // centred on the primary screen. `previews`: where the preview's pictures come from (the
    // application's PreviewImageSource).
    ContentView(DocumentStore *store, Settings &settings, std::shared_ptr<PreviewImageSource> previews,
                QWidget *parent = nullptr);
    ~ContentView() override;

    DocumentStore *store() const { return m_store; }
    DocumentItemModel *itemModel() const { return m_model; }
    // The document the window shows (the selected one, else the first); the inspector, the
    // preview pane, the feedback buttons and, in the table, an open Quick Look window follow it.
    CurrentDocument *currentDocument() const { return m_currentDocument; }
    // The commands the toolbar, the menu bar and the window's shortcuts share.
    MainWindowActions *windowActions() const { return m_commands; }
    MainWindowToolbar *toolbar() const { return m_toolbar; }
    FileListView *fileListView() const { return m_fileList; }
    DetailView *detailView() const { return m_detail; }
    DocumentInspectorView *inspector() const { return m_inspector; }
    QDockWidget *inspectorPanel() const { return m_inspectorPanel; }
    // Shows the failures that belong to no document, each once.
    StoreErrorPresenter *errorPresenter() const { return m_errors; }

    FileListViewMode viewMode() const { return m_viewMode; }
    // What the toolbar's picker does: stores the mode, switches the content, reports the switch.
    void setViewMode(FileListViewMode mode);
    bool isInspectorPresented() const { return m_isInspectorPresented; }
    void setInspectorPresented(bool presented);

    // The presenter is not owned; without one, Quick Look requests do nothing.
    void setQuickLookPresenter(QuickLookPresenting *presenter) { m_quickLook = presenter; }
    // Opens a window by identifier ("settings", ...) and activates the application.
    void setOpenWindowHandler(std::function<void(const QString &)> openWindow)
    {
        m_openWindow = std::move(openWindow);
    }
    // Shows a file in the file manager, calling `failed` when nothing showed it; the default is
    // FileManagerRevealer::reveal. The window's box shows the failure.
    using RevealHandler = std::function<void(const QString &filePath, FileManagerRevealer::Failed failed)>;
    void setRevealHandler(RevealHandler reveal) { m_reveal = std::move(reveal); }

    // The drop rule: true when the data carries at least one file URL; each local path among
    // them is handed to the store in a queued call of its own, in order. The store adds what its
    // rule admits and names the rest with their reasons in the window's box; URLs that are not
    // local files are dropped silently.
    bool handleDrop(const QMimeData *data);
    // Adds files as a drop does: each path is handed to the store in a queued call of its own, in
    // order. The files named when the program is started, or by a later start, come this way.
    void addFilesAsDropped(const QStringList &paths);
    bool isDropTargeted() const { return m_isDropTargeted; }

    // Selects the document, shows it in Quick Look and sends "quicklook_opened" ("double_click").
    void openQuickLook(const PDFRenameItem &item);
    // The Quick Look command (Space in the table, its one way in): closes a visible panel, else
    // shows the selected (else first) document and sends "quicklook_opened" ("space_key").
    void toggleQuickLook();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Tab and Shift+Tab go round the window as it reads: the template editor, the list, the table
    // or the empty state, the preview, the inspector's fields, the toolbar.
    bool focusNextPrevChild(bool next) override;

private:
    void applyViewMode();
    void setDropTargeted(bool targeted);
    void followSelectionInQuickLook(const std::optional<PDFRenameItem> &item);
    void closeQuickLook();

    QPointer<DocumentStore> m_store;
    Settings &m_settings;
    DocumentItemModel *m_model;
    CurrentDocument *m_currentDocument;
    MainWindowActions *m_commands;
    MainWindowToolbar *m_toolbar;
    QSplitter *m_splitter;
    FileListView *m_fileList;
    DetailView *m_detail;
    QDockWidget *m_inspectorPanel;
    DocumentInspectorView *m_inspector;
    QWidget *m_dropHighlight;
    StoreErrorPresenter *m_errors;

    FileListViewMode m_viewMode;
    bool m_isInspectorPresented = false;
    bool m_isDropTargeted = false;
    bool m_hasAppeared = false;
    QuickLookPresenting *m_quickLook = nullptr;
    // The document last handed to Quick Look; the window follows the selection only when it moves
    // to another one.
    std::optional<QUuid> m_quickLookItemID;
    std::function<void(const QString &)> m_openWindow;
    RevealHandler m_reveal;
};
