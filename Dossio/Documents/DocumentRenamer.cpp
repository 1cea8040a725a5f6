#include "Documents/DocumentRenamer.h"

#include "Documents/FileRenamer.h"
#include "Documents/Naming/FilenameComposition.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include <system_error>
#include <thread>

DocumentRenamer::Batch::Batch(const QList<PDFRenameItem> &items)
{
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
    return item.state.is(PDFRenameItem::ProcessingState::Kind::ready) &&
           !item.editableBaseName.trimmed().isEmpty();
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
        return folder + QLatin1Char('/') +
               (n < 2 ? filenameFittingLimit(base, suffix)
                      : filenameFittingLimit(base, QLatin1Char(' ') + QString::number(n) + suffix));
    };
    const QString key = folder + QLatin1Char('/') + base + QChar(0) + suffix;
    qint64 n = batch ? batch->m_firstNumberToTry.value(key, 1) : 1;
    bool extendsSettledRun = batch != nullptr;
    for (;; ++n) {
        const QString candidate = candidateNumbered(n);
        if (!pathIsOccupied(candidate) || QDir::cleanPath(candidate) == current)
            return candidate;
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
    const std::optional<RegularFileRead::Identity> now = RegularFileRead::identityOfPath(item.fileURL);
    if (!now || *now == item.readFile->identity)
        return FileCheck::unchanged;
    if (now->size != item.readFile->identity.size || item.readFile->digest.isEmpty())
        return FileCheck::changed;
    return FileCheck::compareBytes;
}

QList<DocumentRenamer::BytesToCompare> DocumentRenamer::bytesToCompare(const QList<PDFRenameItem> &items)
{
    QList<BytesToCompare> files;
    for (const PDFRenameItem &item : items)
        if (checkFile(item) == FileCheck::compareBytes)
            files.append({item.id, item.fileURL, *item.readFile});
    return files;
}

DocumentRenamer::ComparedStates DocumentRenamer::compareBytesNow(const QList<BytesToCompare> &files)
{
    ComparedStates states;
    for (const BytesToCompare &file : files)
        if (const auto state = RegularFileRead::stateHoldingTheBytesOf(file.path, file.read))
            states.insert(file.id, *state);
    return states;
}

QFuture<DocumentRenamer::ComparedStates> DocumentRenamer::compareBytes(QList<BytesToCompare> files)
{
    QPromise<ComparedStates> promise;
    QFuture<ComparedStates> future = promise.future();
    promise.start();
    try {
        // Detached: nothing waits for it, so a read that never returns costs only this thread.
        std::thread([promise = std::move(promise), files = std::move(files)]() mutable {
            promise.addResult(compareBytesNow(files));
            promise.finish();
        }).detach();
    } catch (const std::system_error &) {
        // The promise went with the thread that could not start: the future is canceled.
    }
    return future;
}

DocumentRenamer::Outcome DocumentRenamer::rename(PDFRenameItem item, Batch *batch,
                                                 const ComparedStates &compared) const
{
    // First, also before a file that already bears its name is marked renamed: the name and the
    // fields the list shows would be other contents'.
    switch (checkFile(item)) {
    case FileCheck::unchanged:
        break;
    case FileCheck::changed:
        return {item, std::nullopt, true};
    case FileCheck::compareBytes: {
        // Touched again since the comparison: nothing is known of what it holds now.
        const auto found = compared.constFind(item.id);
        if (found == compared.constEnd() || RegularFileRead::identityOfPath(item.fileURL) != *found)
            return {item, std::nullopt, true};
        break;
    }
    }
    const QString to = destination(item, batch);
    if (QDir::cleanPath(to) == QDir::cleanPath(item.fileURL)) {
        item.state = PDFRenameItem::ProcessingState::renamed();
        return {item, std::nullopt};
    }
    if (std::optional<FileError> error = m_moveFile(item.fileURL, to)) {
        item.state = PDFRenameItem::ProcessingState::failed(fileErrorMessage(*error));
        return {item, std::move(error)};
    }
    item.fileURL = to;
    item.state = PDFRenameItem::ProcessingState::renamed();
    item.editableBaseName = QFileInfo(to).completeBaseName();
    item.suggestedBaseName = item.editableBaseName;
    return {item, std::nullopt};
}
