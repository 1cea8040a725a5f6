#pragma once

#include "MainWindow/DocumentList/FileContextMenu.h"
#include "MainWindow/DocumentList/FileListViewMode.h"

#include <QPointer>
#include <QWidget>

class DocumentItemModel;
class DocumentListView;
class DocumentTableView;
class EmptyStateView;
class QStackedWidget;
class QVBoxLayout;

// The document pane: the filename template editor on top, then the list (list mode), the table
// (table mode) or, while no document is listed, the empty state. List and table show the one
// shared DocumentItemModel. The pane only reads the mode; the window sets it. Main thread.
class FileListView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListView)

public:
    // The table keeps its column widths in `settings`; both menus store the settings page there.
    FileListView(DocumentItemModel *model, Settings &settings, FileContextMenu::Handlers menuHandlers,
                 QWidget *parent = nullptr);

    // Switching the presentation starts the table's sort order afresh (Original Filename ascending).
    void setViewMode(FileListViewMode mode);
    FileListViewMode viewMode() const { return m_viewMode; }

    // Place of the filename template editor, at the top of the pane, padded 12 left and right,
    // 8 on top and 6 below; shown in every state. The pane takes ownership.
    void setTemplateEditor(QWidget *editor);
    QWidget *templateEditor() const { return m_templateEditor; }

    DocumentListView *listView() const { return m_list; }
    DocumentTableView *tableView() const { return m_table; }
    EmptyStateView *emptyState() const { return m_emptyState; }
    // The widget showing now: the empty state, the list or the table.
    QWidget *currentContent() const;

signals:
    // Quick Look of the selected document, asked for by a double-click in the table.
    void openSelectedItemRequested();
    void quickLookToggleRequested();

private:
    void showContent();

    DocumentItemModel *m_model;
    FileListViewMode m_viewMode = FileListViewMode::table;
    QVBoxLayout *m_templateEditorPlace;
    QPointer<QWidget> m_templateEditor;
    QStackedWidget *m_stack;
    EmptyStateView *m_emptyState;
    DocumentListView *m_list;
    DocumentTableView *m_table;
};
