#include "Extraction/DocumentImageRenderer.h"

#include "Documents/FilenameTemplatePart.h"
#include "Documents/PrivateTemporaryFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QSaveFile>
#include <QUuid>

#include <cmath>
#include <limits>

namespace {
// Qt's own ceiling for decoded images; a page needing more is not rendered.
constexpr qint64 maximumBitmapBytes = qint64(256) * 1024 * 1024;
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
    if (!file.open(QIODevice::WriteOnly) || !page->save(&file, "PNG") || !file.commit()) {
        return std::nullopt;
    }
    return target;
}

std::optional<QImage> DocumentImageRenderer::renderFirstPDFPage(const QString &filePath) const
{
    QPdfDocument document;
    if (document.load(filePath) != QPdfDocument::Error::None || document.pageCount() < 1) {
        return std::nullopt;
    }
    const QSizeF points = document.pagePointSize(0);
    if (!(points.width() > 0) || !(points.height() > 0)) {
        return std::nullopt;
    }
    const double doubledWidth = std::trunc(points.width() * 2);
    const double doubledHeight = std::trunc(points.height() * 2);
    constexpr double intLimit = double(std::numeric_limits<int>::max());
    if (!std::isfinite(doubledWidth) || !std::isfinite(doubledHeight) || doubledWidth < 1 ||
        doubledHeight < 1 || doubledWidth > intLimit || doubledHeight > intLimit ||
        doubledWidth * doubledHeight * 4 > double(maximumBitmapBytes)) {
        return std::nullopt;
    }
    const QSize size{int(doubledWidth), int(doubledHeight)};
    const QImage rendered = document.render(0, size);
    if (rendered.isNull()) {
        return std::nullopt;
    }
    QImage bitmap(size, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.drawImage(QPoint(0, 0), rendered);
    painter.end();
    return bitmap;
}
