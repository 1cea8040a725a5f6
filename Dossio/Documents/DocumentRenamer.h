#pragma once

#include "Common/FileError.h"
#include "Documents/PDFRenameItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Renaming listed documents on disk, each in its own folder: the name a rename gives (the edited
// name, sanitized and fitted to the length limit, with " 2", " 3", ... when it is taken) and the
// move, which never replaces a file. DocumentStore owns one and puts the renamed items in its list.
//
// Threading: main thread only, like its store; it probes and moves files there.
class DocumentRenamer final
{
public:
    // Moves a file to a new path and never replaces what is there (moveFileWithoutReplacing).
    using MoveFile = std::function<std::optional<FileError>(const QString &from, const QString &to)>;

    // An empty `moveFile` is moveFileWithoutReplacing.
    explicit DocumentRenamer(MoveFile moveFile = {});

    // What one "Rename All" knows about the names it probes. For each wanted name (folder, base and
    // suffix), the first number worth trying: every candidate below it was found taken by a file
    // that stays where it is for the rest of the batch (one the batch put there, or one no rename
    // still to come will move), so probing it again would find it taken again. Without it, n
    // documents that want one name cost n * n / 2 probes of the file system.
    class Batch
    {
    public:
        // A batch that renames every ready item of `items`.
        explicit Batch(const QList<PDFRenameItem> &items);
        // The item is about to be renamed: moved now or failed for good, it stays put for the rest
        // of the batch.
        void settle(const PDFRenameItem &item);

    private:
        friend class DocumentRenamer;
        QHash<QString, qint64> m_firstNumberToTry;
        // The current paths of the items the batch has still to rename: the only files that leave.
        QSet<QString> m_pathsStillToMove;
    };

    // The item after a rename: renamed with its new path and names, or failed with the reason
    // (fileErrorMessage of `failure`); `failure` is why the move failed, for the store's last error.
    // When the file at the item's path is no longer the one its fields were read from (replaced,
    // or written to since), nothing is moved and the item comes back unchanged with
    // `changedSinceRead`: its name was made from another file's contents, so it must be read again.
    struct Outcome
    {
        PDFRenameItem item;
        std::optional<FileError> failure;
        bool changedSinceRead = false;
    };

    // Ready, with a name that is not blank.
    static bool canRename(const PDFRenameItem &item);

    // The path a rename moves the item to: the first free candidate, or its current path when that
    // is the candidate. `batch` (inside a "Rename All") remembers what the probes found.
    QString destination(const PDFRenameItem &item, Batch *batch = nullptr) const;
    // Moves the item's file to its destination, unless the file changed since it was read.
    Outcome rename(PDFRenameItem item, Batch *batch = nullptr) const;
    // Whether the path still names the state of the file the item's fields were read from. True
    // when that state is unknown, and when the path cannot be examined: the move then fails with
    // the system's reason (the file is gone, its folder cannot be read).
    static bool isStillTheFileThatWasRead(const PDFRenameItem &item);

private:
    MoveFile m_moveFile;
};
