/*
 * Puts a page's PNG bytes on disk for a model to open and deletes such files again, singly or in a
 * sweep. Writing and sweeping must agree on the folder, which both get through
 * modelInputFolderName, and on the form of the file names. Failures show as an empty result or a
 * zero count.
 */
#include "Extraction/DocumentImageRenderer.h"

#include "Common/PrivateTemporaryFolder.h"
#include "Documents/Naming/FilenameTemplatePart.h"
#include "Extraction/VisionVendorExtractor.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

QString DocumentImageRenderer::modelInputFolderName()
{
    return QStringLiteral("Dossio Model Input");
}

std::optional<QString> DocumentImageRenderer::renderModelInputImage(const QByteArray &firstPagePNG) const
{
    if (firstPagePNG.isEmpty())
        return std::nullopt;
    const PrivateTemporaryFolderResult folder = privateTemporarySubfolder(modelInputFolderName());
    if (!folder.ok())
        return std::nullopt;
    const QString target =
        QDir(*folder.path).filePath(uuidText(QUuid::createUuid()) + QStringLiteral(".png"));
    QSaveFile file(target);
    // QSaveFile puts the target in place only on commit, so a failed or short write leaves no
    // partial picture under that name.
    if (!file.open(QIODevice::WriteOnly) || file.write(firstPagePNG) != firstPagePNG.size() || !file.commit())
        return std::nullopt;
    return target;
}

std::optional<QImage> DocumentImageRenderer::renderFirstPDFPage(QPdfDocument &document)
{
    // The recogniser's page: the same pixels then go to the model.
    return VisionVendorExtractor::renderFirstPDFPage(document);
}

void DocumentImageRenderer::removeModelInputImage(const QString &filePath, const QString &imagePath)
{
    // Equal paths mean the image is the user's own document, which must stay.
    if (imagePath != filePath)
        QFile::remove(imagePath);
}

int DocumentImageRenderer::removeLeftoverImages()
{
    const PrivateTemporaryFolderResult folder = privateTemporarySubfolder(modelInputFolderName());
    if (!folder.ok())
        return 0;
    // Has to fit the names renderModelInputImage writes; the anchors keep other files in the
    // folder out of the sweep.
    static const QRegularExpression ours(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
    int removed = 0;
    const QDir directory(*folder.path);
    for (const QString &name : directory.entryList(QDir::Files | QDir::Hidden))
        if (ours.match(name).hasMatch() && QFile::remove(directory.filePath(name)))
            ++removed;
    return removed;
}
