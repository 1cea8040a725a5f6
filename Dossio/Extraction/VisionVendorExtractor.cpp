#include "Extraction/VisionVendorExtractor.h"

#include "Extraction/TesseractTextRecognizer.h"

#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QStringList>

#include <algorithm>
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
    return decodeImage(filePath);
}

std::optional<PageImage> VisionVendorExtractor::decodeImage(const QString &filePath)
{
    QImageReader reader(filePath);
    reader.setAutoTransform(false);
    // The size cap below keeps the decoded image small wherever the format can decode at a smaller
    // size (JPEG); other formats decode whole first, and a 100-megapixel scan must still fit.
    reader.setAllocationLimit(imageAllocationLimitMegabytes);
    if (!reader.canRead()) {
        return std::nullopt;
    }
    const int orientation = imageOrientation(reader);
    const QSize fullSize = reader.size();
    const std::optional<QSize> decodedSize = cappedImageSize(fullSize);
    if (decodedSize && *decodedSize != fullSize) {
        reader.setScaledSize(*decodedSize);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    if (image.width() > maximumImageSide || image.height() > maximumImageSide) {
        // A reader that ignored the scaled size, or one that knew no size beforehand.
        image = image.scaled(QSize(maximumImageSide, maximumImageSide), Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    }
    if (fullSize.isValid() && fullSize.width() > 0 && image.width() != fullSize.width()) {
        // The resolution the recogniser is told must be the one of the decoded pixels.
        const double factor = double(image.width()) / fullSize.width();
        image.setDotsPerMeterX(qRound(image.dotsPerMeterX() * factor));
        image.setDotsPerMeterY(qRound(image.dotsPerMeterY() * factor));
    }
    return PageImage{std::move(image), orientation};
}

std::optional<QSize> VisionVendorExtractor::cappedImageSize(const QSize &size)
{
    if (!size.isValid() || size.isEmpty()) {
        return std::nullopt;
    }
    if (size.width() <= maximumImageSide && size.height() <= maximumImageSide) {
        return size;
    }
    QSize capped = size.scaled(QSize(maximumImageSide, maximumImageSide), Qt::KeepAspectRatio);
    return capped.expandedTo(QSize(1, 1));
}

std::optional<QImage> VisionVendorExtractor::renderFirstPDFPage(const QString &filePath)
{
    QPdfDocument document;
    if (document.load(filePath) != QPdfDocument::Error::None) {
        return std::nullopt;
    }
    return renderFirstPDFPage(document);
}

std::optional<QImage> VisionVendorExtractor::renderFirstPDFPage(QPdfDocument &document)
{
    if (document.pageCount() <= 0) {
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
    double width = std::trunc(points.width() * 2);
    double height = std::trunc(points.height() * 2);
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1) {
        return std::nullopt;
    }
    // An outsized page (a poster, a strip of 14,400 points) is rendered smaller: recognition gains
    // nothing from more pixels, and they would cost minutes and gigabytes.
    const double longSide = std::max(width, height);
    if (longSide > maximumImageSide) {
        const double factor = maximumImageSide / longSide;
        width = std::trunc(width * factor);
        height = std::trunc(height * factor);
        if (width < 1 || height < 1) {
            return std::nullopt;
        }
    }
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

int VisionVendorExtractor::imageOrientation(const QImageReader &reader)
{
    return exifOrientation(reader.transformation());
}
