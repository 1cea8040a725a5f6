#pragma once

#include <QObject>
#include <QPointer>

class DocumentStore;
class QAction;

// The main window's commands, one QAction each, which the toolbar, the menu bar and the window's
// shortcuts share. Each with its text (its toolbar title), its shortcut and when it is enabled:
// - add files: "Add PDFs or Images..." ("Add Files"), Ctrl+O; always.
// - export CSV: "Export CSV..." ("Export CSV"), Ctrl+Shift+E; while the list is not empty.
// - rename all: "Rename All" ("Rename <n> Files"), Ctrl+R; while the store can rename all and no
//   rename is under way (one that compares the bytes of its files first takes a while).
// - cancel or clear: "Cancel Processing" while the store is processing, else "Clear List"; while
//   it is processing or the list is not empty.
// - delete: "Delete", Delete and Backspace; while the list is not empty.
// - Quick Look: "Quick Look" (Space in the table); while the list is not empty.
// - close Quick Look: "Close Quick Look", Escape; always.
//
// text() is the title a menu shows, iconText() the toolbar's title and accessible name, toolTip()
// the toolbar's help text; the symbols are the toolbar's to give, drawn in its own palette. The
// store commands run here: rename all only while the store can still rename all, cancel or clear
// decides at the trigger. Quick Look is the window's to show (it holds the panel and the view
// mode): it answers the two Quick Look actions' triggered signals. The shortcuts are window
// shortcuts; text fields keep Delete and Backspace for themselves.
//
// While the shell holds the commands back (setAvailable(false): during onboarding, with the main
// window hidden) every command is disabled. updateStates is the one place that decides the
// commands' states from the store; statesChanged fires after it changed any of them (an enabled
// state, a text, the rename progress, whether a rename is under way). Main thread; the store
// outlives the actions.
class MainWindowActions final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindowActions)

public:
    explicit MainWindowActions(DocumentStore *store, QObject *parent = nullptr);

    void setAvailable(bool available);

    QAction *addFilesAction() const { return m_addFiles; }
    QAction *exportCSVAction() const { return m_exportCSV; }
    QAction *renameAllAction() const { return m_renameAll; }
    QAction *cancelOrClearAction() const { return m_cancelOrClear; }
    QAction *deleteAction() const { return m_delete; }
    QAction *quickLookAction() const { return m_quickLook; }
    QAction *closeQuickLookAction() const { return m_closeQuickLook; }
    // Every command above, in that order.
    QList<QAction *> allActions() const;

    // Whether "Cancel or Clear" now cancels the batch rather than clearing the list.
    bool cancelsProcessing() const { return m_states.processing; }
    // Whether a rename is under way (DocumentStore::isRenaming), which the toolbar shows.
    bool isRenaming() const { return m_states.renaming; }
    // The share of documents done reading (RenameAllProgressButton::renameProgress).
    double renameProgress() const { return m_states.renameProgress; }

signals:
    void statesChanged();

private:
    // What the commands' states are made of, read from the store.
    struct States
    {
        bool available = true;
        bool hasItems = false;
        bool processing = false;
        bool canRenameAll = false;
        bool renaming = false;
        qsizetype renamableCount = 0;
        double renameProgress = 0;

        bool operator==(const States &) const = default;
    };

    QAction *makeAction(const QString &text, const QString &iconText, const QString &help);
    States readStates() const;
    void updateStates();
    void applyStates();

    QPointer<DocumentStore> m_store;
    bool m_available = true;
    States m_states;

    QAction *m_addFiles = nullptr;
    QAction *m_exportCSV = nullptr;
    QAction *m_renameAll = nullptr;
    QAction *m_cancelOrClear = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_quickLook = nullptr;
    QAction *m_closeQuickLook = nullptr;
};
