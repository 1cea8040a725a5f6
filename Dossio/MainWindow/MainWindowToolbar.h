#pragma once

#include "MainWindow/DocumentList/FileListViewMode.h"

#include <QPointer>
#include <QToolBar>
#include <QUrl>

#include <functional>

class DocumentStore;
class MainWindowActions;
class QActionGroup;
class QHBoxLayout;
class RenameAllProgressButton;

// The main window's toolbar, in six groups: "Add Files" and "Export CSV"; the view-mode picker;
// rename-all and cancel-or-clear; the preview zoom controls (list mode with a document only); the
// filename feedback controls and "Feedback"; the inspector button. Controls are icon-only with
// their title as accessible name and a tool tip as help text (rename-all shows its title too);
// Tab reaches every control, left to right, and Space presses the one with the focus;
// a control that cannot act is disabled, not hidden. The one exception is "Feedback": without a
// configured form address (DOSSIO_FEEDBACK_FORM_URL, http or https) it is hidden and sends
// nothing, since it could never act. Adding, exporting, rename-all and cancel-or-clear are the
// window's shared commands (MainWindowActions), which decide their own states; the toolbar gives
// them their symbols. While a rename is under way, rename-all shows it at work (a turning arc in
// place of its symbol) and takes no clicks. It holds no state beyond the mode and inspector flags
// the window gives it. Main thread.
class MainWindowToolbar final : public QToolBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindowToolbar)

public:
    // The store and the commands outlive the toolbar; the store decides whether the zoom group shows.
    MainWindowToolbar(DocumentStore *store, MainWindowActions &commands, QWidget *parent = nullptr);

    void setViewMode(FileListViewMode mode);
    void setInspectorPresented(bool presented);

    // Place of the preview zoom buttons (group 4): the widget is shown only in list mode while
    // the store has a document. The toolbar takes ownership.
    void setPreviewZoomControls(QWidget *controls);
    // Place of the filename rating controls (group 5, before "Feedback"). The toolbar takes ownership.
    void setFilenameFeedbackControls(QWidget *controls);
    // Opens the external feedback form (after sending "feedback_form_opened"); the default hands
    // it to the desktop's browser.
    void setOpenURLHandler(std::function<void(const QUrl &)> openURL) { m_openURL = std::move(openURL); }

    QAction *addFilesAction() const;
    QAction *exportCSVAction() const;
    QAction *listModeAction() const { return m_listMode; }
    QAction *tableModeAction() const { return m_tableMode; }
    RenameAllProgressButton *renameAllButton() const { return m_renameAll; }
    QAction *cancelOrClearAction() const;
    QAction *feedbackAction() const { return m_feedback; }
    QAction *inspectorAction() const { return m_inspector; }
    QWidget *previewZoomPlace() const { return m_zoomPlace; }

signals:
    void viewModeChosen(FileListViewMode mode);
    void inspectorToggleRequested();

private:
    QAction *makeAction(const QString &title, const QString &symbol, const QString &help);
    void showCommand(QAction *command, const QString &symbol);
    // Tab goes along the controls as they stand, also those placed later (the zoom and rating
    // groups, made elsewhere and joining the window's focus chain at its end).
    void chainTabOrder();
    void refresh();
    void refreshZoomPlace();
    void openFeedbackForm();

    QPointer<DocumentStore> m_store;
    MainWindowActions &m_commands;
    FileListViewMode m_viewMode = FileListViewMode::table;
    std::function<void(const QUrl &)> m_openURL;

    QActionGroup *m_modeGroup = nullptr;
    QAction *m_listMode = nullptr;
    QAction *m_tableMode = nullptr;
    RenameAllProgressButton *m_renameAll = nullptr;
    QWidget *m_zoomPlace = nullptr;
    QHBoxLayout *m_zoomLayout = nullptr;
    QAction *m_zoomPlaceAction = nullptr;
    QWidget *m_feedbackPlace = nullptr;
    QHBoxLayout *m_feedbackLayout = nullptr;
    QAction *m_feedback = nullptr;
    QAction *m_inspector = nullptr;
};
