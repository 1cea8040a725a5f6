#include "Documents/DocumentRenamer.h"

#include "Documents/FileRenamer.h"
#include "Documents/Naming/FilenameComposition.h"

#include <QDir>
#include <QFileInfo>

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

bool DocumentRenamer::isStillTheFileThatWasRead(const PDFRenameItem &item)
{
    if (!item.readFileIdentity)
        return true;
    const std::optional<RegularFileRead::Identity> now = RegularFileRead::identityOfPath(item.fileURL);
    return !now || *now == *item.readFileIdentity;
}

DocumentRenamer::Outcome DocumentRenamer::rename(PDFRenameItem item, Batch *batch) const
{
    // First, also before a file that already bears its name is marked renamed: the name and the
    // fields the list shows would be another file's.
    if (!isStillTheFileThatWasRead(item))
        return {item, std::nullopt, true};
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
