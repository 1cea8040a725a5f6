/*
 * Builds the menu for one document and decides which entries are enabled. The static functions
 * hold the decisions and need no menu: contextMenuItem picks the document,
 * availableIntelligenceTiers finds the usable models, and model combines both with the rename
 * state. The constructor passes the chosen item to addEntries, which turns the result into
 * actions. The actions run later, so they capture the item or its id by value and test the weakly
 * held store before using it.
 */
#include "MainWindow/DocumentList/FileContextMenu.h"

#include "MainWindow/Bridges/WindowLayoutSettings.h"

#include "Documents/Analytics/Analytics.h"
#include "Documents/DocumentRenamer.h"
#include "Models/MLXLocalModelRuntime.h"

namespace {
using StateKind = PDFRenameItem::ProcessingState::Kind;
}

// Tiers are listed whatever the state, but can be chosen only while the document is neither
// processing nor renamed; a queued, ready or failed one may be processed again.
FileContextMenu::Model FileContextMenu::model(const PDFRenameItem &item,
                                              const QList<LocalModelIntelligence> &availableTiers,
                                              bool renaming)
{
    Model model;
    model.renameEnabled = !renaming && DocumentRenamer::canRename(item);
    model.tiers = availableTiers;
    model.tiersEnabled = !item.state.is(StateKind::processing) && !item.state.is(StateKind::renamed);
    return model;
}

QList<LocalModelIntelligence> FileContextMenu::availableIntelligenceTiers(bool systemModelAvailable)
{
    QList<LocalModelIntelligence> tiers;
    for (const LocalModelIntelligence tier : allLocalModelIntelligences()) {
        // This tier depends on the flag alone and skips the catalog lookup below.
        if (tier == LocalModelIntelligence::small) {
            if (systemModelAvailable)
                tiers.append(tier);
            continue;
        }
        // A tier without a model id, without a catalog entry or without a complete snapshot is
        // left out.
        const auto id = modelID(tier);
        const auto entry = id ? LocalModelCatalogEntry::catalogEntryWithID(*id) : std::nullopt;
        if (entry && MLXLocalModelRuntime::completeSnapshotURL(*entry))
            tiers.append(tier);
    }
    return tiers;
}

// A clicked id takes precedence even if it is no longer listed: the result is then empty and does
// not fall back to the selection. The item is returned as a copy, so it stays usable after the
// store's list changes.
std::optional<PDFRenameItem> FileContextMenu::contextMenuItem(const DocumentStore &store,
                                                              const std::optional<QUuid> &clickedID)
{
    const std::optional<QUuid> id = clickedID ? clickedID : store.selectedItemID();
    if (!id)
        return std::nullopt;
    for (const PDFRenameItem &item : store.items())
        if (item.id == *id)
            return item;
    return std::nullopt;
}

FileContextMenu::FileContextMenu(DocumentStore *store, Settings &settings,
                                 const std::optional<PDFRenameItem> &item, Handlers handlers, QWidget *parent)
    : QMenu(parent)
    , m_store(store)
    , m_settings(settings)
    , m_handlers(std::move(handlers))
{
    // Without an item no action is added, so the menu stays empty.
    if (item)
        addEntries(*item);
}

void FileContextMenu::addEntries(const PDFRenameItem &item)
{
    // The helper returns a function, which the trailing parentheses call at once.
    const bool systemModelAvailable =
        systemModelAvailabilityOrPlatformRule(m_handlers.isSystemModelAvailable)();
    // With the store gone, renaming counts as false.
    const Model menu =
        model(item, availableIntelligenceTiers(systemModelAvailable), m_store && m_store->isRenaming());
    const QUuid id = item.id;

    // Captures a copy of the item, so the handler gets it as it was when the menu was built.
    addAction(QStringLiteral("Quick Look"), this, [this, item] {
        if (!m_store)
            return;
        m_store->setSelectedItemID(item.id);
        if (m_handlers.quickLook)
            m_handlers.quickLook(item);
    });

    QAction *rename = addAction(QStringLiteral("Rename File"), this, [this, id] {
        if (!m_store)
            return;
        m_store->setSelectedItemID(id);
        m_store->renameSingleItem(id);
    });
    rename->setEnabled(menu.renameEnabled);
    // A rename under way may end (or one start) while the menu is open.
    if (m_store)
        connect(m_store, &DocumentStore::isRenamingChanged, rename, [this, rename, id] {
            // Looks the document up again, since its state may have changed or it may have left
            // the list; a missing one disables the entry. The tier list can be empty here because
            // only renameEnabled is read.
            const auto now = contextMenuItem(*m_store, id);
            rename->setEnabled(now && model(*now, {}, m_store->isRenaming()).renameEnabled);
        });

    QMenu *processWith = addMenu(QStringLiteral("Process With"));
    if (menu.tiers.isEmpty()) {
        processWith->addAction(QStringLiteral("No downloaded models"))->setEnabled(false);
    } else {
        for (const LocalModelIntelligence tier : menu.tiers) {
            // The leading :: selects the free function, as QMenu has a title() of its own that
            // would hide it.
            QAction *entry = processWith->addAction(::title(tier), this, [this, id, tier] {
                if (m_store)
                    m_store->reprocessItemWithModel(id, tier);
            });
            entry->setEnabled(menu.tiersEnabled);
        }
    }
    processWith->addSeparator();
    processWith->addAction(QStringLiteral("Settings..."), this, [this] {
        // Stored before the window is opened, so that the page is already set when the window
        // reads it.
        storeWindowLayout(m_settings, Settings::settingsSelectedTab, QStringLiteral("models"));
        captureAnalyticsEvent(QStringLiteral("settings_opened"),
                              {{QStringLiteral("source"), QStringLiteral("process_with_context_menu")}});
        if (m_handlers.openWindow)
            m_handlers.openWindow(QStringLiteral("settings"));
    });

    addAction(QStringLiteral("Reveal in File Manager"), this, [this, item] {
        if (!m_store)
            return;
        m_store->setSelectedItemID(item.id);
        if (m_handlers.reveal)
            m_handlers.reveal(item.fileURL);
        captureAnalyticsEvent(QStringLiteral("file_revealed_in_finder"),
                              {{QStringLiteral("source"), QStringLiteral("context_menu")},
                               {QStringLiteral("file_kind"), rawValue(item.fileKind)}});
    });
}
