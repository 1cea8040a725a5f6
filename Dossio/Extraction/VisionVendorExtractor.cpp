#include "Extraction/VisionVendorExtractor.h"

#include "Extraction/TesseractTextRecognizer.h"

#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// QImageReader reports the EXIF orientation as the transformation that turns the image upright.
int exifOrientation(QImageIOHandler::Transformations transformation)
{
    switch (static_cast<int>(transformation)) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 1;
    }
}

} // namespace

VisionVendorExtractor::VisionVendorExtractor()
    : m_recognizer(std::make_shared<TesseractTextRecognizer>())
{}

VisionVendorExtractor::VisionVendorExtractor(std::shared_ptr<const TextRecognizer> recognizer)
    : m_recognizer(std::move(recognizer))
{}

std::optional<QList<TextObservation>> VisionVendorExtractor::recognizeFirstPage(const QString &filePath) const
{
    if (!m_recognizer) {
        return std::nullopt;
    }
    const std::optional<PageImage> page = pageImage(filePath);
    if (!page) {
        return std::nullopt;
    }
    return m_recognizer->recognize(*page);
}

QString VisionVendorExtractor::recognizedText(const QString &filePath) const
{
    const auto observations = recognizeFirstPage(filePath);
    return observations ? recognizedText(*observations) : QString();
}

std::optional<QString> VisionVendorExtractor::extractVendor(const QString &filePath) const
{
    const auto observations = recognizeFirstPage(filePath);
    return observations ? extractVendor(*observations) : std::nullopt;
}

QString VisionVendorExtractor::recognizedText(const QList<TextObservation> &observations)
{
    QStringList lines;
    for (const TextObservation &observation : observations) {
        lines.append(observation.text);
    }
    return lines.join(u'\n');
}

std::optional<PageImage> VisionVendorExtractor::pageImage(const QString &filePath)
{
    if (QFileInfo(filePath).suffix().toLower() == QLatin1String("pdf")) {
        auto rendered = renderFirstPDFPage(filePath);
        if (!rendered) {
            return std::nullopt;
        }
        return PageImage{std::move(*rendered), 1};
    }
    QImageReader reader(filePath);
    reader.setAutoTransform(false);
    if (!reader.canRead()) {
        return std::nullopt;
    }
    const int orientation = imageOrientation(reader);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return PageImage{std::move(image), orientation};
}

std::optional<QImage> VisionVendorExtractor::renderFirstPDFPage(const QString &filePath)
{
    QPdfDocument document;
    if (document.load(filePath) != QPdfDocument::Error::None || document.pageCount() <= 0) {
        return std::nullopt;
    }
    const std::optional<QSize> pixels = pagePixelSize(document.pagePointSize(0));
    if (!pixels) {
        return std::nullopt;
    }
    const QSize size = *pixels;
    // PDFium renders onto transparency; the recogniser expects a page on opaque white.
    const QImage rendered = document.render(0, size);
    if (rendered.isNull()) {
        return std::nullopt;
    }
    QImage page(size, QImage::Format_RGBA8888_Premultiplied);
    if (page.isNull()) {
        return std::nullopt;
    }
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(QPoint(0, 0), rendered);
    painter.end();
    return page;
}

std::optional<QSize> VisionVendorExtractor::pagePixelSize(const QSizeF &points)
{
    // A page beyond 256 MB of pixels (QImageReader's own default limit) is not rendered at all.
    constexpr double maximumPixelCount = 64.0 * 1024 * 1024;
    const double width = std::trunc(points.width() * 2);
    const double height = std::trunc(points.height() * 2);
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 ||
        width * height > maximumPixelCount) {
        return std::nullopt;
    }
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

int VisionVendorExtractor::imageOrientation(const QImageReader &reader)
{
    return exifOrientation(reader.transformation());
}
