#pragma once

#include "Documents/DocumentStore.h"
#include "Models/LocalModelCatalogEntry.h"

#include <QList>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <optional>

class Settings;

// The per-file menu of the list and the table: "Quick Look", "Rename File", "Process With" (the
// tiers whose model can run here, then "Settings...") and "Reveal in File Manager". Built anew
// every time it opens, from the item as it is then and the model folder on disk. Every entry makes
// its document the selected one before it acts. Main thread.
class FileContextMenu final : public QMenu
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileContextMenu)

public:
    // What the menu calls outside the store.
    struct Handlers
    {
        // Shows the item in Quick Look (the main window's handler, which reports "double_click").
        std::function<void(const PDFRenameItem &)> quickLook;
        // Shows the file in the file manager.
        std::function<void(const QString &filePath)> reveal;
        // Opens (or raises) the window with this identifier and activates the application.
        std::function<void(const QString &identifier)> openWindow;
        // Whether the operating system's built-in model can be used; empty: the platform rule.
        std::function<bool()> isSystemModelAvailable;
    };

    // What the menu offers for one item, apart from the always-enabled "Quick Look",
    // "Reveal in File Manager" and "Settings...".
    struct Model
    {
        bool renameEnabled = false;
        // One entry per available tier, in tier order; empty means "No downloaded models".
        QList<LocalModelIntelligence> tiers;
        bool tiersEnabled = false;

        bool operator==(const Model &) const = default;
    };
    // "Rename File" is disabled while `renaming` (DocumentStore::isRenaming), as the store would
    // ignore it.
    static Model model(const PDFRenameItem &item, const QList<LocalModelIntelligence> &availableTiers,
                       bool renaming = false);

    // Tiers that may be offered now: small when the system model is available; the others when
    // their catalog entry has a complete snapshot on disk. Reads the disk.
    static QList<LocalModelIntelligence> availableIntelligenceTiers(bool systemModelAvailable);

    // The clicked item, else the selected one (by id only: no first-item fallback); nothing when
    // neither names a listed item.
    static std::optional<PDFRenameItem> contextMenuItem(const DocumentStore &store,
                                                        const std::optional<QUuid> &clickedID);

    // An empty menu when there is no item. "Settings..." stores the settings window's Models page in
    // `settings` before it opens the window.
    FileContextMenu(DocumentStore *store, Settings &settings, const std::optional<PDFRenameItem> &item,
                    Handlers handlers, QWidget *parent = nullptr);

private:
    void addEntries(const PDFRenameItem &item);

    QPointer<DocumentStore> m_store;
    Settings &m_settings;
    Handlers m_handlers;
};
