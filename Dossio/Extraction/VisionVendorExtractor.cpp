/*
 * Turns the first page of a PDF or image file into recognised lines, and those into joined text or
 * a vendor. pageImage makes the bitmap, by rendering or decoding, and the recogniser reads it; a
 * failure at either step travels up as an empty optional. The overloads that take a path each run
 * this whole chain, so a caller who wants both text and vendor can call recognizeFirstPage once
 * and pass its lines to the other overloads.
 */
#include "Extraction/VisionVendorExtractor.h"

#include "Common/RegularFileRead.h"
#include "Extraction/ImageDecoder.h"
#include "Extraction/TesseractTextRecognizer.h"

#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

VisionVendorExtractor::VisionVendorExtractor()
    : m_recognizer(std::make_shared<TesseractTextRecognizer>())
{}

VisionVendorExtractor::VisionVendorExtractor(std::shared_ptr<const TextRecognizer> recognizer)
    : m_recognizer(std::move(recognizer))
{}

std::optional<QList<TextObservation>> VisionVendorExtractor::recognizeFirstPage(const QString &filePath) const
{
    // The constructor accepts a null recogniser; recognition then gives nothing, before the file
    // is touched.
    if (!m_recognizer)
        return std::nullopt;
    const std::optional<PageImage> page = pageImage(filePath);
    if (!page)
        return std::nullopt;
    return m_recognizer->recognize(*page);
}

QString VisionVendorExtractor::recognizedText(const QString &filePath) const
{
    const auto observations = recognizeFirstPage(filePath);
    // Empty both when recognition fails and when it finds no lines; recognizeFirstPage tells the
    // two apart.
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
    for (const TextObservation &observation : observations)
        lines.append(observation.text);
    return lines.join(u'\n');
}

std::optional<PageImage> VisionVendorExtractor::pageImage(const QString &filePath)
{
    // The suffix decides, not the content: "SCAN.PDF" is rendered, while a PDF under another
    // suffix goes to the image decoder.
    if (QFileInfo(filePath).suffix().toLower() == QLatin1String("pdf")) {
        auto rendered = renderFirstPDFPage(filePath);
        if (!rendered)
            return std::nullopt;
        return PageImage{std::move(*rendered), 1};
    }
    return decodeImage(filePath);
}

std::optional<PageImage> VisionVendorExtractor::decodeImage(const QString &filePath)
{
    const RegularFileRead::Snapshot file = RegularFileRead::readWhole(filePath, maximumImageFileBytes);
    if (!file.ok())
        return std::nullopt;
    return ImageDecoder::decodeFirstImage(file.bytes, maximumImageSide, imageAllocationLimitMegabytes).page;
}

std::optional<QImage> VisionVendorExtractor::renderFirstPDFPage(const QString &filePath)
{
    QPdfDocument document;
    if (document.load(filePath) != QPdfDocument::Error::None)
        return std::nullopt;
    return renderFirstPDFPage(document);
}

std::optional<QImage> VisionVendorExtractor::renderFirstPDFPage(QPdfDocument &document)
{
    if (document.pageCount() <= 0)
        return std::nullopt;
    const std::optional<QSize> pixels = pagePixelSize(document.pagePointSize(0));
    if (!pixels)
        return std::nullopt;
    const QSize size = *pixels;
    // PDFium renders onto transparency; the recogniser expects a page on opaque white.
    const QImage rendered = document.render(0, size);
    if (rendered.isNull())
        return std::nullopt;
    QImage page(size, QImage::Format_RGBA8888_Premultiplied);
    if (page.isNull())
        return std::nullopt;
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(QPoint(0, 0), rendered);
    // Painting ends before the page is returned, so no painter is still active on the image when
    // it is handed over.
    painter.end();
    return page;
}

std::optional<QSize> VisionVendorExtractor::pagePixelSize(const QSizeF &points)
{
    // Two pixels per point, or 144 per inch: a page of 595 x 842 points becomes 1190 x 1684.
    double width = std::trunc(points.width() * 2);
    double height = std::trunc(points.height() * 2);
    // NaN, infinite and sub-pixel sizes stop here, ahead of the cast to int, which is undefined
    // for values an int cannot hold.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1)
        return std::nullopt;
    // An outsized page (a poster, a strip of 14,400 points) is rendered smaller: recognition gains
    // nothing from more pixels, and they would cost minutes and gigabytes.
    const double longSide = std::max(width, height);
    if (longSide > maximumImageSide) {
        const double factor = maximumImageSide / longSide;
        width = std::trunc(width * factor);
        height = std::trunc(height * factor);
        // Shrinking a long, thin strip can push its short side below one pixel, so the minimum is
        // checked again.
        if (width < 1 || height < 1)
            return std::nullopt;
    }
    return QSize(static_cast<int>(width), static_cast<int>(height));
}
