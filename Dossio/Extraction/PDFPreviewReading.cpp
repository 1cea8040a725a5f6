/*
 * Reads a PDF for the preview, giving either the sizes of its pages or one page as a picture.
 * read() loads the document and hands it to layoutOf or pageOf, which share the same capped page
 * count and fitted page sizes, so a rendered page matches its place in the layout. Sizes are
 * fitted to limits in points first and in pixels second, which bounds the image a strange page box
 * can ask for.
 */
#include "Extraction/PDFPreviewReading.h"

#include "Common/RegularFileRead.h"

#include <QFile>
#include <QPainter>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>

namespace PDFPreviewReading {
namespace {

// Tells the watch (may be null) that `phase` runs while `work` does.
template<typename Work> void inPhase(const DocumentPhaseWatch *watch, DocumentReadPhase phase, Work &&work)
{
    if (watch)
        watch->phaseStarted(phase);
    // A return inside the work leaves only the lambda, so the phase's end is reported after an
    // early exit too; an exception would skip it.
    work();
    if (watch)
        watch->phaseEnded(phase);
}

int laidOutPageCount(const QPdfDocument &document)
{
    return std::min(document.pageCount(), maximumPageCount);
}

// An unusable size is replaced, not skipped, so that each index in pageSizes stays the page's own
// number.
QSizeF laidOutPageSize(const QPdfDocument &document, int page)
{
    return presentablePageSize(document.pagePointSize(page)).value_or(fallbackPageSize);
}

DocumentReadResult layoutOf(const QPdfDocument &document)
{
    DocumentReading reading;
    reading.previewKind = PreviewKind::pdf;
    const int count = laidOutPageCount(document);
    reading.pageSizes.reserve(count);
    for (int page = 0; page < count; ++page)
        reading.pageSizes.append(laidOutPageSize(document, page));
    return DocumentReadResult::success(std::move(reading));
}

DocumentReadResult pageOf(QPdfDocument &document, int page, int pixelWidth)
{
    if (page < 0 || page >= laidOutPageCount(document))
        return DocumentReadResult::failed(DocumentReadFailure::damaged);
    const QSize size = pagePixelSize(laidOutPageSize(document, page), pixelWidth);
    // The engine renders onto transparency; the preview shows the page on white paper.
    const QImage rendered = document.render(page, size);
    if (rendered.isNull())
        return DocumentReadResult::failed(DocumentReadFailure::damaged);
    // A QImage whose buffer cannot be allocated is null, hence the memory failure here and after
    // the conversion below, which allocates a second image.
    QImage paper(size, QImage::Format_RGB32);
    if (paper.isNull())
        return DocumentReadResult::failed(DocumentReadFailure::needsTooMuchMemory);
    // A new QImage holds uninitialised pixels, so the fill must come before the transparent page
    // is drawn over it.
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(QPoint(0, 0), rendered);
    painter.end();
    DocumentReading reading;
    reading.previewKind = PreviewKind::pdf;
    reading.previewImage = paper.convertToFormat(QImage::Format_RGB888);
    if (reading.previewImage.isNull())
        return DocumentReadResult::failed(DocumentReadFailure::needsTooMuchMemory);
    return DocumentReadResult::success(std::move(reading));
}

} // namespace

// One factor shrinks both sides, keeping the proportions: a page twice the maximum long and half
// of it wide becomes the maximum by a quarter of it. The clamp then raises a side below the
// minimum, so a very thin page does change shape. Zero, negative, infinite and NaN sides give
// nothing.
std::optional<QSizeF> presentablePageSize(const QSizeF &points)
{
    const double width = points.width();
    const double height = points.height();
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0))
        return std::nullopt;
    const double longSide = std::max(width, height);
    const double shrink = longSide > maximumPagePoints ? maximumPagePoints / longSide : 1.0;
    return QSizeF(std::clamp(width * shrink, minimumPagePoints, maximumPagePoints),
                  std::clamp(height * shrink, minimumPagePoints, maximumPagePoints));
}

QSize pagePixelSize(const QSizeF &points, int pixelWidth)
{
    // Sizes that are already fitted pass through unchanged, so callers may give raw or fitted
    // ones.
    const QSizeF page = presentablePageSize(points).value_or(fallbackPageSize);
    const double side = DocumentReading::previewMaximumSide;
    double width = std::clamp(double(pixelWidth), 1.0, side);
    double height = width * page.height() / page.width();
    // The width is already within the limit, so only the height can exceed it: a height of twice
    // the side halves the width.
    if (height > side) {
        width = width * side / height;
        height = side;
    }
    // A very narrow page can round to a width of 0, which the lower bound raises to 1.
    return QSize(std::clamp(int(std::lround(width)), 1, DocumentReading::previewMaximumSide),
                 std::clamp(int(std::lround(height)), 1, DocumentReading::previewMaximumSide));
}

DocumentReadResult read(const RegularFileRead::CheckedFile &file, const PreviewRequest &request,
                        const DocumentPhaseWatch *phaseWatch)
{
    // The engine reads the file through the checked descriptor as it needs it; a file written to
    // meanwhile is caught by comparing its state after.
    QFile device;
    // The descriptor stays open when the device goes away, because it belongs to the checked file.
    if (!device.open(file.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return DocumentReadResult::failed(DocumentReadFailure::cannotOpen);
    // Declared after the device it reads from, so it is destroyed first.
    QPdfDocument document;
    int pageCount = 0;
    DocumentReadResult result = DocumentReadResult::failed(DocumentReadFailure::notPDF);
    // The layout is read with the opening: the engine looks at every page's tree for it.
    inPhase(phaseWatch, DocumentReadPhase::opening, [&] {
        document.load(&device);
        if (document.error() != QPdfDocument::Error::None)
            return;
        pageCount = document.pageCount();
        if (pageCount > 0 && request.kind != PreviewRequest::Kind::page)
            result = layoutOf(document);
    });
    // Tested again outside the lambda, once the end of the phase has been reported, to turn the
    // engine's error into a failure reason.
    if (document.error() != QPdfDocument::Error::None)
        return DocumentReadResult::failed(pdfLoadFailure(document.error()));
    if (pageCount <= 0)
        return DocumentReadResult::failed(DocumentReadFailure::notPDF);
    if (request.kind == PreviewRequest::Kind::page)
        inPhase(phaseWatch, DocumentReadPhase::rendering,
                [&] { result = pageOf(document, request.page, request.pixelWidth); });
    // Only a success is checked for changes; a failure keeps its own reason.
    if (result.ok() && !file.unchanged())
        return DocumentReadResult::failed(DocumentReadFailure::damaged);
    return result;
}

} // namespace PDFPreviewReading
