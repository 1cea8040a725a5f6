#pragma once

#include "MainWindow/DocumentList/FileContextMenu.h"

#include <QListView>
#include <QTimer>

class DocumentItemModel;
class FileRowDelegate;
class SelectionBinding;

// The document list of list mode: the shared model's rows in store order (never sorted), two-line
// rows drawn by FileRowDelegate, single selection bound to the store, the per-file context menu.
// A double-click or Return selects and does nothing more. The arrow keys move within the list; Tab
// and Ctrl+Tab move the focus on to the window's next control (with Shift, the previous one). Main
// thread.
class DocumentListView final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentListView)

public:
    DocumentListView(DocumentItemModel *model, Settings &settings, FileContextMenu::Handlers menuHandlers,
                     QWidget *parent = nullptr);

    // The menu a right-click at `position` (viewport coordinates) opens; for tests.
    FileContextMenu *makeContextMenu(const QPoint &position);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateSpinner();

    DocumentItemModel *m_model;
    Settings &m_settings;
    FileContextMenu::Handlers m_menuHandlers;
    FileRowDelegate *m_delegate;
    SelectionBinding *m_selection;
    QTimer m_spinnerTimer;
    int m_spinnerPhase = 0;
};
