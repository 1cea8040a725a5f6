#pragma once

#include "Common/FileError.h"
#include "Documents/PDFRenameItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <stop_token>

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

    // The items whose bytes a rename must compare first, and what the comparison found: for each
    // item whose file holds the bytes that were read, the state it was found in.
    struct BytesToCompare
    {
        QUuid id;
        QString path;
        RegularFileRead::Fingerprint read;
        // The state the path was found in when the comparison was asked for.
        RegularFileRead::Identity state;
    };
    using ComparedStates = QHash<QUuid, RegularFileRead::Identity>;

    // What one rename command knows while it renames: what comparing the bytes found, and about the
    // names it probes. For each wanted name (folder, base and suffix), the first number worth
    // trying: every candidate below it was found taken by a file that stays where it is for the
    // rest of the batch (one the batch put there, or one no rename still to come will move), so
    // probing it again would find it taken again. Without it, n documents that want one name cost
    // n * n / 2 probes of the file system.
    class Batch
    {
    public:
        // A batch that renames every ready item of `items`, with what comparing their bytes found
        // (see compareBytesNow).
        explicit Batch(const QList<PDFRenameItem> &items, ComparedStates compared = {});
        // The item is about to be renamed: moved now or failed for good, it stays put for the rest
        // of the batch.
        void settle(const PDFRenameItem &item);

    private:
        friend class DocumentRenamer;
        QHash<QString, qint64> m_firstNumberToTry;
        // The current paths of the items the batch has still to rename: the only files that leave.
        QSet<QString> m_pathsStillToMove;
        ComparedStates m_compared;
    };

    // What a move did to the state of a file that has other names (hard links): `before` became
    // `after`, which differs from it in the change time alone (a rename moves it). A rename made
    // here is no change of the bytes, so wherever another listed name of the file recorded
    // `before`, the same bytes are now in `after` (DocumentStore puts it in their readFile; a batch
    // in what its comparison found). A write by someone else at the same time would move the
    // modification time or the size as well: then there is none.
    struct OwnChange
    {
        RegularFileRead::Identity before;
        RegularFileRead::Identity after;
    };

    // The item after a rename: renamed with its new path and names, or failed with the reason
    // (fileErrorMessage of `failure`); `failure` is why the move failed, for the store's last error.
    // When the bytes at the item's path are no longer those its fields were read from (written to
    // since, or replaced by another file), nothing is moved and the item comes back unchanged with
    // `changedSinceRead`: its name was made from other contents, so it must be read again.
    struct Outcome
    {
        PDFRenameItem item;
        std::optional<FileError> failure;
        bool changedSinceRead = false;
        std::optional<OwnChange> ownChange;
    };

    // What the state of an item's file tells of its bytes, without reading them.
    enum class FileCheck {
        // The path names the state that was read. Also when what was read is unknown, and when the
        // path cannot be examined: the move then fails with the system's reason (the file is gone,
        // its folder cannot be read).
        unchanged,
        // Its bytes are not those that were read: another size, no regular file, or no digest of
        // the bytes read to compare with.
        changed,
        // Touched since, at the same size (a new mode, owner or hard link, the same bytes copied
        // into place, or other bytes written over them): only its bytes can tell.
        compareBytes,
    };
    static FileCheck checkFile(const PDFRenameItem &item);

    // Ready, with a name that is not blank; or failed while its file kept changing, which a rename
    // reads again (PDFRenameItem::ProcessingState::failedWhileChanging).
    static bool canRename(const PDFRenameItem &item);
    // What Rename All takes up: every ready item (a blank name becomes "Untitled"), and those a
    // rename reads again.
    static bool isTakenByRenameAll(const PDFRenameItem &item);

    // The path a rename moves the item to: the first free candidate, or its current path when that
    // is the candidate. `batch` remembers what the probes found.
    QString destination(const PDFRenameItem &item, Batch *batch = nullptr) const;

    // Moves the item's file to its destination, unless its bytes changed since they were read or it
    // failed while its file kept changing (both come back with changedSinceRead).
    // When checkFile says compareBytes, the rename goes ahead only while the path is in the state
    // in which the batch's comparison found the bytes that were read. The outcome's ownChange is
    // already applied to the batch's compared states.
    Outcome rename(PDFRenameItem item, Batch &batch) const;
    // The items of `items` (those a rename is about to move) for which checkFile says compareBytes.
    static QList<BytesToCompare> bytesToCompare(const QList<PDFRenameItem> &items);
    // Compares them here, one after the other, until `stop` is asked for; it may wait on a slow
    // disk (see RenameByteComparison for doing it off the window's thread).
    static ComparedStates compareBytesNow(const QList<BytesToCompare> &files, std::stop_token stop = {});

private:
    MoveFile m_moveFile;
};
