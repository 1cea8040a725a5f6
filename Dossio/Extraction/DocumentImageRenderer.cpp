#include "Extraction/DocumentImageRenderer.h"

#include "Documents/FilenameTemplatePart.h"
#include "Common/PrivateTemporaryFolder.h"
#include "Extraction/VisionVendorExtractor.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace {
// Light PNG compression: a quarter of the encoding time of the default for a file about 12 % larger,
// which the loopback request to the model does not notice.
constexpr int pngQuality = 80;
} // namespace

QString DocumentImageRenderer::modelInputFolderName()
{
    return QStringLiteral("Dossio Model Input");
}

std::optional<QString> DocumentImageRenderer::renderModelInputImage(const QString &filePath) const
{
    if (QFileInfo(filePath).suffix().toLower() != QLatin1String("pdf")) {
        return filePath;
    }
    const std::optional<QImage> page = renderFirstPDFPage(filePath);
    if (!page) {
        return std::nullopt;
    }
    const PrivateTemporaryFolderResult folder = privateTemporarySubfolder(modelInputFolderName());
    if (!folder.ok()) {
        return std::nullopt;
    }
    const QString target =
        QDir(*folder.path).filePath(uuidText(QUuid::createUuid()) + QStringLiteral(".png"));
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || !page->save(&file, "PNG", pngQuality) || !file.commit()) {
        return std::nullopt;
    }
    return target;
}

std::optional<QImage> DocumentImageRenderer::renderFirstPDFPage(const QString &filePath) const
{
    // The model sees the same first page that text recognition reads.
    return VisionVendorExtractor::renderFirstPDFPage(filePath);
}
