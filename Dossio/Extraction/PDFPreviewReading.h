#pragma once

#include "Common/RegularFileRead.h"
#include "Extraction/DocumentPreview.h"
#include "Extraction/DocumentReading.h"

#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

// The window's PDF preview, read by a reader like every other read of a document's bytes: the
// page sizes of the document (what the preview lays out) and single pages rendered as pictures.
// Apart from the reading of fields: nothing of it reads text or recognises anything.
namespace PDFPreviewReading {

// Pages beyond this are not shown: no receipt has them, and the layout's answer stays small.
constexpr int maximumPageCount = 2000;
// The largest page side laid out, in points (the PDF format's own page limit); a larger page is
// scaled down whole, and a side below the minimum is raised to it.
constexpr double maximumPagePoints = 14400;
constexpr double minimumPagePoints = 1;
// A page whose size cannot be read is laid out as A4.
inline const QSizeF fallbackPageSize{595, 842};

// The size a page is laid out at, within the limits above; nothing for a size that is no size
// (not finite, or not above 0).
std::optional<QSizeF> presentablePageSize(const QSizeF &points);

// The picture of a page of `points` rendered `pixelWidth` (at least 1) pixels wide: the height
// follows the page's shape, each side is at least 1 pixel, and the long side at most
// DocumentReading::previewMaximumSide (a wider wish gets a smaller picture, which the window
// scales up).
QSize pagePixelSize(const QSizeF &points, int pixelWidth);

// Reads the layout or renders the page `request` asks for (a PDF's answer to a picture request is
// the reader's, which does not open it). The layout gives pageSizes (at most maximumPageCount,
// each within the limits above); a page gives previewImage, on white, in Format_RGB888; both tell
// the file is a PDF (previewKind). A file that changed while it was read is damaged; a page outside the
// laid-out ones, or one the engine cannot render, too. `file` is a PDF (by its content); `phaseWatch` (may be
// null) is told around the opening (with the layout) and the rendering of a page.
DocumentReadResult read(const RegularFileRead::CheckedFile &file, const PreviewRequest &request,
                        const DocumentPhaseWatch *phaseWatch);

} // namespace PDFPreviewReading
