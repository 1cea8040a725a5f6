/*
 * Classifies files by the extension of their path, builds the list entry for an accepted one and
 * derives the name a rename would give it. Classification goes through the MIME database without
 * opening the file, with drawings ruled out before the image test because SVG types are images
 * too. The remaining functions turn states and enum values into fixed texts.
 */
#include "Documents/PDFRenameItem.h"

#include "Documents/Naming/FilenameComposition.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

namespace {

bool isImageType(const QMimeType &type)
{
    const QString imagePrefix = QStringLiteral("image/");
    if (type.name().startsWith(imagePrefix))
        return true;
    // Some image formats are registered under a name without the "image/" prefix and show it only
    // in a parent type.
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.cbegin(), ancestors.cend(),
                       [&](const QString &ancestor) { return ancestor.startsWith(imagePrefix); });
}

QMimeType mimeTypeForExtension(const QString &extension)
{
    // The made-up base name only carries the extension; MatchExtension keeps the lookup from
    // reading any content.
    return QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension,
                                           QMimeDatabase::MatchExtension);
}

bool isDrawingType(const QMimeType &type)
{
    // The compressed form is tested by its own name, as its type need not inherit from the plain
    // one.
    return type.inherits(QStringLiteral("image/svg+xml")) ||
           type.inherits(QStringLiteral("image/svg+xml-compressed"));
}

} // namespace

QString PDFRenameItem::ProcessingState::name() const
{
    switch (m_kind) {
    case Kind::queued:
        return QStringLiteral("queued");
    case Kind::processing:
        return QStringLiteral("processing");
    case Kind::ready:
        return QStringLiteral("ready");
    case Kind::renamed:
        return QStringLiteral("renamed");
    case Kind::failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<PDFRenameItem::FileKind> PDFRenameItem::fileKindForPath(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension.isEmpty())
        return std::nullopt;
    // PDF is settled before the MIME lookup, so accepting it does not depend on the database.
    if (extension == QLatin1String("pdf"))
        return FileKind::pdf;
    // By name only: the file may not exist yet, and its content must not decide what is accepted.
    const QMimeType type = mimeTypeForExtension(extension);
    // Drawings (SVG) are no scans, and their reader would follow links to other files.
    if (isDrawingType(type))
        return std::nullopt;
    // An unknown extension gives the default type, application/octet-stream, which is valid but
    // says nothing about the file.
    if (type.isValid() && !type.isDefault() && isImageType(type))
        return FileKind::image;
    return std::nullopt;
}

bool PDFRenameItem::isDrawingPath(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return !extension.isEmpty() && isDrawingType(mimeTypeForExtension(extension));
}

PDFRenameItem PDFRenameItem::makeNew(const QString &path, FileKind kind)
{
    const QFileInfo info(path);
    PDFRenameItem item;
    item.id = QUuid::createUuid();
    item.originalURL = path;
    item.originalName = info.fileName();
    item.fileKind = kind;
    item.fileURL = path;
    // Only the last extension is cut off: "scan.2024.pdf" gives "scan.2024", which matches the
    // suffix "pdf" that fileExtension returns.
    item.suggestedBaseName = info.completeBaseName();
    item.editableBaseName = item.suggestedBaseName;
    return item;
}

QString PDFRenameItem::fileExtension() const
{
    // The case is kept here, unlike in the classification: "scan.PDF" keeps "PDF".
    const QString current = QFileInfo(fileURL).suffix();
    return current.isEmpty() ? QFileInfo(originalURL).suffix() : current;
}

std::optional<QString> PDFRenameItem::proposedFilename() const
{
    // The extracted fields only decide whether there is a proposal; its text comes from the
    // editable base name.
    if (!extractedFields)
        return std::nullopt;
    return filenameWithExtension(editableBaseName, fileExtension());
}

QString rawValue(PDFRenameItem::FileKind kind)
{
    return kind == PDFRenameItem::FileKind::pdf ? QStringLiteral("pdf") : QStringLiteral("image");
}

QString rawValue(PDFRenameItem::FilenameFeedback feedback)
{
    switch (feedback) {
    case PDFRenameItem::FilenameFeedback::none:
        return QStringLiteral("none");
    case PDFRenameItem::FilenameFeedback::good:
        return QStringLiteral("good");
    case PDFRenameItem::FilenameFeedback::bad:
        return QStringLiteral("bad");
    }
    return {};
}
