/*
 * Builds the window's actions, connects those that work on the document list to the store, and
 * keeps their enabled states and wording in step with it. Store signals and setAvailable both lead
 * to updateStates, which takes a snapshot with readStates and compares it with the last one. Only
 * a difference is applied to the actions and announced through statesChanged.
 */
#include "MainWindow/MainWindowActions.h"

#include "MainWindow/RenameAllProgressButton.h"

#include "Documents/DocumentStore.h"

#include <QAction>

MainWindowActions::MainWindowActions(DocumentStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    m_addFiles = makeAction(QStringLiteral("Add PDFs or Images..."), QStringLiteral("Add Files"),
                            QStringLiteral("Add PDFs or images"));
    // Qt maps CTRL to the Command key on macOS, here and in the shortcuts below.
    m_addFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_addFiles, &QAction::triggered, this, [this] {
        if (m_store)
            m_store->presentOpenPanel();
    });

    m_exportCSV = makeAction(QStringLiteral("Export CSV..."), QStringLiteral("Export CSV"),
                             QStringLiteral("Export CSV"));
    m_exportCSV->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(m_exportCSV, &QAction::triggered, this, [this] {
        if (m_store)
            m_store->exportCSV();
    });

    m_renameAll = makeAction(QStringLiteral("Rename All"), RenameAllProgressButton::title(0),
                             QStringLiteral("Rename all files"));
    m_renameAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(m_renameAll, &QAction::triggered, this, [this] {
        // The list may have changed since the state was last shown.
        if (m_store && m_store->canRenameAll())
            m_store->renameAll();
    });

    m_cancelOrClear =
        makeAction(QStringLiteral("Clear List"), QStringLiteral("Clear List"), QStringLiteral("Clear list"));
    connect(m_cancelOrClear, &QAction::triggered, this, [this] {
        if (!m_store)
            return;
        // Decided at the trigger, not when the state was last shown.
        if (m_store->isProcessing())
            m_store->cancelProcessing();
        else
            m_store->clearList();
    });

    m_delete = makeAction(QStringLiteral("Delete"), QStringLiteral("Delete"), QString());
    // These work window-wide, yet an editable line edit with focus claims both keys for itself
    // first, so deleting a character there does not remove the document.
    m_delete->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    connect(m_delete, &QAction::triggered, this, [this] {
        if (m_store)
            m_store->removeSelectedItem();
    });

    // The Quick Look pair calls nothing in the store; only its titles, the Escape shortcut and the
    // enabled states are set here.
    m_quickLook = makeAction(QStringLiteral("Quick Look"), QStringLiteral("Quick Look"), QString());
    m_closeQuickLook =
        makeAction(QStringLiteral("Close Quick Look"), QStringLiteral("Close Quick Look"), QString());
    m_closeQuickLook->setShortcut(QKeySequence(Qt::Key_Escape));

    if (store) {
        // One operation may fire several of these signals; updateStates drops those that change
        // nothing in the snapshot.
        connect(store, &DocumentStore::itemsChanged, this, &MainWindowActions::updateStates);
        connect(store, &DocumentStore::isProcessingChanged, this, &MainWindowActions::updateStates);
        connect(store, &DocumentStore::isRenamingChanged, this, &MainWindowActions::updateStates);
    }
    // Applied directly, because updateStates would skip a first snapshot equal to the initial
    // m_states and leave the actions enabled, as QAction starts out. All actions must exist by
    // now, since applyStates dereferences them.
    m_states = readStates();
    applyStates();
}

QAction *MainWindowActions::makeAction(const QString &text, const QString &iconText, const QString &help)
{
    auto *action = new QAction(text, this);
    action->setIconText(iconText);
    action->setToolTip(help);
    action->setStatusTip(help);
    // The shortcut works only once the action has been added to a widget, and then while that
    // widget's window is active.
    action->setShortcutContext(Qt::WindowShortcut);
    // Menus show the titles alone; the symbols are the toolbar's.
    action->setIconVisibleInMenu(false);
    return action;
}

QList<QAction *> MainWindowActions::allActions() const
{
    return {m_addFiles, m_exportCSV, m_renameAll, m_cancelOrClear, m_delete, m_quickLook, m_closeQuickLook};
}

// Passing false disables every action whatever the store holds, and their shortcuts with them,
// since applyStates requires availability for each one.
void MainWindowActions::setAvailable(bool available)
{
    m_available = available;
    updateStates();
}

MainWindowActions::States MainWindowActions::readStates() const
{
    States states;
    states.available = m_available;
    // Without a store only the availability is filled in; the other members keep their defaults.
    if (!m_store)
        return states;
    const QList<PDFRenameItem> &items = m_store->items();
    states.hasItems = !items.isEmpty();
    states.processing = m_store->isProcessing();
    states.canRenameAll = m_store->canRenameAll();
    states.renaming = m_store->isRenaming();
    states.renamableCount = RenameAllProgressButton::renamableItemCount(items);
    states.renameProgress = RenameAllProgressButton::renameProgress(items);
    return states;
}

void MainWindowActions::updateStates()
{
    const States states = readStates();
    if (states == m_states)
        return;
    m_states = states;
    // Applied before the signal, so that a listener reading the actions finds them already up to
    // date.
    applyStates();
    emit statesChanged();
}

void MainWindowActions::applyStates()
{
    const States &s = m_states;
    m_addFiles->setEnabled(s.available);
    m_exportCSV->setEnabled(s.available && s.hasItems);
    // A running rename is tested on its own, so the action goes off during it whatever
    // canRenameAll says.
    m_renameAll->setEnabled(s.available && s.canRenameAll && !s.renaming);
    m_renameAll->setIconText(RenameAllProgressButton::title(s.renamableCount));
    // Enabled while there is something to cancel or to clear: processing with an empty list still
    // offers the cancel, and items without processing offer the clear. The wording below follows
    // processing alone, the same test the trigger makes.
    m_cancelOrClear->setEnabled(s.available && (s.processing || s.hasItems));
    const QString cancelOrClear =
        s.processing ? QStringLiteral("Cancel Processing") : QStringLiteral("Clear List");
    m_cancelOrClear->setText(cancelOrClear);
    m_cancelOrClear->setIconText(cancelOrClear);
    const QString cancelOrClearHelp =
        s.processing ? QStringLiteral("Cancel current batch") : QStringLiteral("Clear list");
    m_cancelOrClear->setToolTip(cancelOrClearHelp);
    m_cancelOrClear->setStatusTip(cancelOrClearHelp);
    m_delete->setEnabled(s.available && s.hasItems);
    m_quickLook->setEnabled(s.available && s.hasItems);
    // Needs no items, unlike opening, so Escape stays enabled after the list has become empty.
    m_closeQuickLook->setEnabled(s.available);
}
