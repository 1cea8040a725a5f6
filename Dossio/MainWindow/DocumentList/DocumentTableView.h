#pragma once

#include "MainWindow/DocumentList/FileContextMenu.h"

#include <QHash>
#include <QTableView>

class DocumentItemModel;
class FileTableSortModel;
class SelectionBinding;

// The file table of table mode: the shared model through its sort proxy, one column per
// FileTableColumn with its width limits (user widths are remembered per column id), header clicks
// that lead or flip the sort order, alternating rows, single selection bound to the store, the
// per-file context menu and Quick Look on a double-click or Space. The arrow keys move within the
// table; Tab and Ctrl+Tab move the focus on to the window's next control (with Shift, the previous
// one). Main thread.
//
// Widths the user drags are collected while the drag goes on and stored in one write when the mouse
// is released over the header, or by storePendingColumnWidths (the window calls it as it closes),
// so a drag of many steps writes the settings file once.
class DocumentTableView final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentTableView)

public:
    DocumentTableView(DocumentItemModel *model, Settings &settings, FileContextMenu::Handlers menuHandlers,
                      QWidget *parent = nullptr);

    FileTableSortModel *sortModel() const { return m_sortModel; }
    // Back to Original Filename ascending (done when the presentation is switched).
    void resetSortOrder();

    // The menu a right-click at `position` (viewport coordinates) opens; for tests.
    FileContextMenu *makeContextMenu(const QPoint &position);

    // Stores the widths resized since the last store, merged into the stored ones; nothing to do
    // when none was.
    void storePendingColumnWidths();

signals:
    // A double-click on a row (the row is selected first): show the selected document.
    void openSelectedItemRequested();
    // Space with the focus in the table.
    void quickLookToggleRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyColumnWidths();
    void clampSection(int section, int size);
    void showSortIndicator();

    DocumentItemModel *m_model;
    Settings &m_settings;
    FileTableSortModel *m_sortModel;
    FileContextMenu::Handlers m_menuHandlers;
    SelectionBinding *m_selection;
    bool m_applyingWidths = false;
    // Resized by the user and not stored yet, by column id.
    QHash<QString, int> m_pendingWidths;
};
