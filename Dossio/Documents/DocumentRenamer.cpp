/*
 * Renames listed documents without replacing other files or using a name made from outdated
 * contents. A rename first compares the file's present state with the one recorded when it was
 * read, then probes for a free name, moves the file and returns an updated copy of the item. When
 * the state alone can't settle the matter, the bytes must have been compared beforehand and the
 * result given to the batch. The batch also carries what earlier probes found from one rename to
 * the next.
 */
#include "Documents/DocumentRenamer.h"

#include "Documents/FileRenamer.h"
#include "Documents/Naming/FilenameComposition.h"

#include <QDir>
#include <QFileInfo>

namespace {

using RegularFileRead::Identity;

DocumentRenamer::FileCheck checkState(const PDFRenameItem &item, const std::optional<Identity> &now)
{
    using FileCheck = DocumentRenamer::FileCheck;
    // A file that can't be examined counts as unchanged on purpose, so that the rename reaches the
    // move and reports the system's reason.
    if (!item.readFile || !now || *now == item.readFile->identity)
        return FileCheck::unchanged;
    if (now->size != item.readFile->identity.size || item.readFile->digest.isEmpty())
        return FileCheck::changed;
    return FileCheck::compareBytes;
}

// What the move of a file from `before` did to it, when that is only what a rename does and the
// file has other names that may be listed.
std::optional<DocumentRenamer::OwnChange> ownChangeOfMove(const Identity &before, const QString &to)
{
    const std::optional<Identity> after = RegularFileRead::identityOfPath(to);
    if (!after)
        return std::nullopt;
    // With fewer than two links no other name can have recorded the old state, so there is nothing
    // to pass on. A link count that can't be read is treated the same way.
    if (!RegularFileRead::onlyChangeTimeMoved(before, *after) ||
        RegularFileRead::linkCountOfPath(to).value_or(0) < 2)
        return std::nullopt;
    return DocumentRenamer::OwnChange{before, *after};
}

} // namespace

DocumentRenamer::Batch::Batch(const QList<PDFRenameItem> &items, ComparedStates compared)
    : m_compared(std::move(compared))
{
    // Ready items alone are expected to leave their paths. Paths are cleaned here and at each
    // lookup, so that two spellings of one path match.
    for (const PDFRenameItem &item : items)
        if (item.state.is(PDFRenameItem::ProcessingState::Kind::ready))
            m_pathsStillToMove.insert(QDir::cleanPath(item.fileURL));
}

void DocumentRenamer::Batch::settle(const PDFRenameItem &item)
{
    m_pathsStillToMove.remove(QDir::cleanPath(item.fileURL));
}

bool DocumentRenamer::canRename(const PDFRenameItem &item)
{
    return (item.state.is(PDFRenameItem::ProcessingState::Kind::ready) &&
            !item.editableBaseName.trimmed().isEmpty()) ||
           item.state.readsAgainAtRename();
}

bool DocumentRenamer::isTakenByRenameAll(const PDFRenameItem &item)
{
    return item.state.is(PDFRenameItem::ProcessingState::Kind::ready) || item.state.readsAgainAtRename();
}

QString DocumentRenamer::destination(const PDFRenameItem &item, Batch *batch) const
{
    const QString folder = QFileInfo(item.fileURL).path();
    const QString base = sanitizeFilenameComponent(item.editableBaseName);
    const QString extension = item.fileExtension();
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    const QString current = QDir::cleanPath(item.fileURL);
    // Number 1 is the name without a number.
    const auto candidateNumbered = [&](qint64 n) {
        // The number is passed as part of the suffix, so fitting the name to the length limit
        // shortens the base and keeps the number. Base "Invoice" with ".pdf" gives "Invoice.pdf",
        // then "Invoice 2.pdf".
        return folder + QLatin1Char('/') +
               (n < 2 ? filenameFittingLimit(base, suffix)
                      : filenameFittingLimit(base, QLatin1Char(' ') + QString::number(n) + suffix));
    };
    // The null character marks where the base ends. Without it, base "a.pdf" with no suffix and
    // base "a" with ".pdf" would share a key, though their second names are "a.pdf 2" and "a
    // 2.pdf".
    const QString key = folder + QLatin1Char('/') + base + QChar(0) + suffix;
    qint64 n = batch ? batch->m_firstNumberToTry.value(key, 1) : 1;
    bool extendsSettledRun = batch != nullptr;
    for (;; ++n) {
        const QString candidate = candidateNumbered(n);
        // The item's own file occupies its current path, which must count as available or a file
        // that already has the right name would be given a number.
        if (!pathIsOccupied(candidate) || QDir::cleanPath(candidate) == current)
            return candidate;
        // The remembered number may advance only over an unbroken run of files that stay. If
        // "A.pdf" stays, "A 2.pdf" is still to move and "A 3.pdf" stays, this call returns "A
        // 4.pdf" but remembers 2, so a later item can take "A 2.pdf" once it is free.
        if (extendsSettledRun) {
            if (batch->m_pathsStillToMove.contains(QDir::cleanPath(candidate)))
                extendsSettledRun = false;
            else
                batch->m_firstNumberToTry.insert(key, n + 1);
        }
    }
}

DocumentRenamer::DocumentRenamer(MoveFile moveFile)
    : m_moveFile(moveFile ? std::move(moveFile) : MoveFile(&moveFileWithoutReplacing))
{}

DocumentRenamer::FileCheck DocumentRenamer::checkFile(const PDFRenameItem &item)
{
    if (!item.readFile)
        return FileCheck::unchanged;
    return checkState(item, RegularFileRead::identityOfPath(item.fileURL));
}

QList<DocumentRenamer::BytesToCompare> DocumentRenamer::bytesToCompare(const QList<PDFRenameItem> &items)
{
    QList<BytesToCompare> files;
    for (const PDFRenameItem &item : items) {
        if (!item.readFile)
            continue;
        const std::optional<Identity> now = RegularFileRead::identityOfPath(item.fileURL);
        // compareBytes is returned only when the path could be examined, so reading the state here
        // can't fail.
        if (checkState(item, now) == FileCheck::compareBytes)
            files.append({item.id, item.fileURL, *item.readFile, *now});
    }
    return files;
}

DocumentRenamer::ComparedStates DocumentRenamer::compareBytesNow(const QList<BytesToCompare> &files,
                                                                 std::stop_token stop)
{
    ComparedStates states;
    for (const BytesToCompare &file : files) {
        // Stopping keeps the results found so far. An item left out has no entry, and rename then
        // sends it back to be read again if it still needs the comparison.
        if (stop.stop_requested())
            break;
        if (const auto state = RegularFileRead::stateHoldingTheBytesOf(file.path, file.read, stop))
            states.insert(file.id, *state);
    }
    return states;
}

DocumentRenamer::Outcome DocumentRenamer::rename(PDFRenameItem item, Batch &batch) const
{
    if (item.state.readsAgainAtRename())
        return {item, std::nullopt, true};
    // First, also before a file that already bears its name is marked renamed: the name and the
    // fields the list shows would be other contents'.
    const std::optional<Identity> before = RegularFileRead::identityOfPath(item.fileURL);
    switch (checkState(item, before)) {
    case FileCheck::unchanged:
        break;
    case FileCheck::changed:
        return {item, std::nullopt, true};
    case FileCheck::compareBytes: {
        // Touched again since the comparison: nothing is known of what it holds now.
        const auto found = batch.m_compared.constFind(item.id);
        // A missing entry means that the comparison didn't find the bytes that were read, or never
        // reached this file.
        if (found == batch.m_compared.constEnd() || before != *found)
            return {item, std::nullopt, true};
        break;
    }
    }
    const QString to = destination(item, &batch);
    if (QDir::cleanPath(to) == QDir::cleanPath(item.fileURL)) {
        item.state = PDFRenameItem::ProcessingState::renamed();
        return {item, std::nullopt};
    }
    // Another file may take the name between the probe and this move. The move then fails instead
    // of replacing it, and the item keeps its old path and names.
    if (std::optional<FileError> error = m_moveFile(item.fileURL, to)) {
        item.state = PDFRenameItem::ProcessingState::failed(fileErrorMessage(*error));
        return {item, std::move(error)};
    }
    item.fileURL = to;
    item.state = PDFRenameItem::ProcessingState::renamed();
    // The names follow the path actually used: an item that wanted "A" but got "A 2.pdf" now shows
    // "A 2".
    item.editableBaseName = QFileInfo(to).completeBaseName();
    item.suggestedBaseName = item.editableBaseName;
    Outcome outcome{item, std::nullopt};
    if (before)
        outcome.ownChange = ownChangeOfMove(*before, to);
    // Another hard link to this file may be waiting in the same batch with the old state recorded.
    // The move changed the file's change time, so without this update the check above would send
    // that item back as changed.
    if (outcome.ownChange)
        for (Identity &state : batch.m_compared)
            if (state == outcome.ownChange->before)
                state = outcome.ownChange->after;
    return outcome;
}
