#pragma once

#include "Documents/PDFRenameItem.h"

#include <QObject>
#include <QPointer>

#include <optional>

class DocumentStore;

// The document the main window shows: DocumentStore::selectedItem(), that is the selected
// document, else the first one, else none for an empty list. The inspector, the preview pane, the
// feedback buttons and the table's re-targeting of an open Quick Look window take it from here and
// hear nothing else of the list, so a change of any other document reaches none of them. (The
// Quick Look window itself follows the document it shows, which in list mode need not be this one.)
//
// changed(item, change) fires exactly when item() is no longer equal to what it was, with the new
// value. Equal is PDFRenameItem's ==: every member counts (path, kind, names, fields, the user's
// edited fields, state and its message, confidence, rating), so item() is always the store's
// value of the document and a follower never holds a stale copy. `change` says what happened:
// - anotherDocument: the id differs, or there is a document where there was none or none where
//   there was one. The selection moved (also to an id that names no listed document: then the
//   first one shows); the shown document was removed (it fires once, with the document selected in
//   its place, or none for an emptied list); the list was cleared; files were added to an empty
//   list or took the selection. A file removed and added again is another document (a new id).
// - sameDocumentUpdated: the same id with a changed member: its state (queued, processing, ready,
//   failed, renamed), its fields or names after a run or an edit, its path after a rename, its
//   rating.
// Nothing fires for a change of any other row, for a selection set to what it was, for a template
// change that leaves the shown document's names as they were, or for a removal of another row.
// An operation of the store that changes the shown row twice (a new template renames it, then
// queues it again) fires twice, each time with the row as the store has it then.
//
// When: synchronously, inside the store's signal, after the store's state changed and before the
// store's operation returns. It listens to selectedItemIDChanged, itemChanged of the shown row,
// insertions, removals and resets; never to itemsChanged. A slot must not change the store's list
// from within changed.
//
// Threading: main thread only, like the store. Owner: the main window (ContentView), one for the
// window; it does not own the store, and with the store gone item() is none and nothing fires.
class CurrentDocument final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CurrentDocument)

public:
    enum class Change { anotherDocument, sameDocumentUpdated };
    Q_ENUM(Change)

    // Starts with the store's selected item; nothing fires for it.
    explicit CurrentDocument(DocumentStore *store, QObject *parent = nullptr);

    // The store whose selection this follows, for the followers' commands (edits, ratings).
    DocumentStore *store() const;
    const std::optional<PDFRenameItem> &item() const { return m_item; }

signals:
    void changed(const std::optional<PDFRenameItem> &item, CurrentDocument::Change change);

private:
    void refresh();
    void rowChanged(int position);
    void rowRemoved();

    QPointer<DocumentStore> m_store;
    std::optional<PDFRenameItem> m_item;
};
