#include "Extraction/PDFPreviewReading.h"

#include "Common/RegularFileRead.h"

#include <QPainter>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>

namespace PDFPreviewReading {
namespace {

DocumentReadFailure openFailure(RegularFileRead::Status status)
{
    switch (status) {
    case RegularFileRead::Status::notRegularFile:
        return DocumentReadFailure::notRegularFile;
    case RegularFileRead::Status::changedWhileRead:
        return DocumentReadFailure::damaged;
    default:
        return DocumentReadFailure::cannotOpen;
    }
}

DocumentReadFailure loadFailure(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::IncorrectPassword:
        return DocumentReadFailure::passwordProtected;
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return DocumentReadFailure::unsupportedEncryption;
    default:
        return DocumentReadFailure::notPDF;
    }
}

int laidOutPageCount(const QPdfDocument &document)
{
    return std::min(document.pageCount(), maximumPageCount);
}

QSizeF laidOutPageSize(const QPdfDocument &document, int page)
{
    return presentablePageSize(document.pagePointSize(page)).value_or(fallbackPageSize);
}

DocumentReadResult layoutOf(const QPdfDocument &document)
{
    DocumentReading reading;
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
    QImage paper(size, QImage::Format_RGB32);
    if (paper.isNull())
        return DocumentReadResult::failed(DocumentReadFailure::needsTooMuchMemory);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(QPoint(0, 0), rendered);
    painter.end();
    DocumentReading reading;
    reading.previewImage = paper.convertToFormat(QImage::Format_RGB888);
    if (reading.previewImage.isNull())
        return DocumentReadResult::failed(DocumentReadFailure::needsTooMuchMemory);
    return DocumentReadResult::success(std::move(reading));
}

} // namespace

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
    const QSizeF page = presentablePageSize(points).value_or(fallbackPageSize);
    const double side = DocumentReading::previewMaximumSide;
    double width = std::clamp(double(pixelWidth), 1.0, side);
    double height = width * page.height() / page.width();
    if (height > side) {
        width = width * side / height;
        height = side;
    }
    return QSize(std::clamp(int(std::lround(width)), 1, DocumentReading::previewMaximumSide),
                 std::clamp(int(std::lround(height)), 1, DocumentReading::previewMaximumSide));
}

DocumentReadResult read(const QString &filePath, const PDFPreviewRequest &request,
                        const DocumentOpeningWatch *openingWatch)
{
    // The engine reads the file by its path, as it needs it; a file swapped or still being
    // written meanwhile is caught by comparing its state before and after.
    RegularFileRead::Status status = RegularFileRead::Status::ok;
    int systemError = 0;
    const std::optional<RegularFileRead::Identity> before =
        RegularFileRead::identityOf(filePath, &status, &systemError);
    if (!before)
        return DocumentReadResult::failed(openFailure(status), systemError);
    QPdfDocument document;
    if (openingWatch)
        openingWatch->openingStarted();
    const QPdfDocument::Error error = document.load(filePath);
    const int pageCount = error == QPdfDocument::Error::None ? document.pageCount() : 0;
    if (openingWatch)
        openingWatch->openingEnded();
    if (error != QPdfDocument::Error::None)
        return DocumentReadResult::failed(loadFailure(error));
    if (pageCount <= 0)
        return DocumentReadResult::failed(DocumentReadFailure::notPDF);

    DocumentReadResult result = request.kind == PDFPreviewRequest::Kind::page
                                    ? pageOf(document, request.page, request.pixelWidth)
                                    : layoutOf(document);
    if (result.ok() && RegularFileRead::identityOf(filePath) != before)
        return DocumentReadResult::failed(DocumentReadFailure::damaged);
    return result;
}

} // namespace PDFPreviewReading
