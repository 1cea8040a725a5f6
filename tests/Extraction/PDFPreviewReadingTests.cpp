/*
 * Checks PDF previews from the size arithmetic up to real reader processes. A read asks either for
 * the layout, which gives the page sizes, or for the picture of one page, and the tests hold that
 * a result carries one or the other. The same limits on page size, page count and picture side are
 * tested where they are applied and again in the protocol that carries requests and results as
 * bytes. Most tests walk a table of cases whose name is printed on failure; the last one runs a
 * page that never finishes drawing in a separate process.
 */
#include "ExtractionFixtures.h"
#include "HandWrittenPdf.h"
#include "TestEnvironment.h"
#include "TestTime.h"

#include "Extraction/DocumentReaderPool.h"
#include "Extraction/DocumentReaderProtocol.h"
#include "Extraction/DocumentReading.h"
#include "Extraction/PDFPreviewReading.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace {

using F = DocumentReadFailure;
using HandWrittenPdf::Page;

using DossioTest::testFile;

// EXPECT rather than ASSERT, because a fatal assertion returns void and can't stand in a function
// with a result. A failed write is thus reported, but the path is still returned and the test goes
// on.
QString written(const QString &name, const QByteArray &bytes)
{
    const QString path = testFile(name);
    EXPECT_TRUE(HandWrittenPdf::write(path, bytes)) << qPrintable(name);
    return path;
}

// Asks for the page sizes alone; no page is drawn for it.
DocumentReadOptions layout()
{
    DocumentReadOptions options;
    options.preview = PreviewRequest::layout();
    return options;
}

// The index counts from zero. Tests also pass indexes outside the document to see them refused.
DocumentReadOptions page(int index, int pixelWidth)
{
    DocumentReadOptions options;
    options.preview = PreviewRequest::pageAt(index, pixelWidth);
    return options;
}

TEST(PDFPreviewReading, PageSizesAreLaidOutWithinTheLimits)
{
    const double nan = std::nan("");
    struct Case
    {
        const char *name;
        QSizeF points;
        std::optional<QSizeF> laidOut;
    };
    // An oversized page is scaled by one factor: 28800 by 7200 is halved to 14400 by 3600. A side
    // below one point is raised by itself, so 0.25 by 500 becomes 1 by 500 and the shape is not
    // kept there. A side that is zero, negative, infinite or not a number gives no size.
    const Case cases[] = {
        {"A4", {595, 842}, QSizeF(595, 842)},
        {"a strip at the format's limit", {1000, 14400}, QSizeF(1000, 14400)},
        {"beyond the limit: scaled down whole", {28800, 7200}, QSizeF(14400, 3600)},
        {"a side below a point is raised", {0.25, 500}, QSizeF(1, 500)},
        {"no width", {0, 842}, std::nullopt},
        {"negative", {-595, 842}, std::nullopt},
        {"not a number", {nan, 842}, std::nullopt},
        {"infinite", {595, HUGE_VAL}, std::nullopt},
    };
    for (const Case &test : cases)
        EXPECT_EQ(PDFPreviewReading::presentablePageSize(test.points), test.laidOut) << test.name;
}

TEST(PDFPreviewReading, APagePictureKeepsThePageShapeWithinThePreviewBound)
{
    const int side = DocumentReading::previewMaximumSide;
    struct Case
    {
        const char *name;
        QSizeF points;
        int pixelWidth;
        QSize pixels;
    };
    // The height follows from the width and is rounded: 580 × 842 / 595 = 820.8, so 821. If a side
    // would pass the bound, the other shrinks with it. The literal 2261 assumes a bound of about
    // 3200 (3200 × 595 / 842 = 2261.3), so it must change with previewMaximumSide. No side falls
    // below one pixel: the strip's width would be 3200 / 14400 = 0.2 and becomes 1. A page without
    // a size is treated as A4.
    const Case cases[] = {
        {"A4 at its fit", {595, 842}, 580, QSize(580, 821)},
        {"landscape", {842, 595}, 1000, QSize(1000, 707)},
        {"wider than the bound", {842, 595}, 9000, QSize(side, 2261)},
        {"a tall page: its height bounds it", {595, 842}, side, QSize(2261, side)},
        {"a strip of 1 by 14400 points", {1, 14400}, 400, QSize(1, side)},
        {"a line of 14400 by 1 points", {14400, 1}, 400, QSize(400, 1)},
        {"no width asked for", {595, 842}, 0, QSize(1, 1)},
        {"a page of no size is A4", {0, 0}, 595, QSize(595, 842)},
    };
    for (const Case &test : cases)
        EXPECT_EQ(PDFPreviewReading::pagePixelSize(test.points, test.pixelWidth), test.pixels) << test.name;
}

TEST(PDFPreviewReading, TheLayoutGivesEveryPageSizeAndAPageComesOnWhite)
{
    // Three different sizes make a swapped or repeated page visible. The first page fills a 150 by
    // 200 point rectangle at the PDF origin, which is the lower left corner.
    const QString pdf = written(QStringLiteral("three-sizes.pdf"),
                                HandWrittenPdf::document({Page{{300, 400}, "0 0 1 rg 0 0 150 200 re f"},
                                                          Page{{842, 595}}, Page{{200, 100}, ""}}));
    const InProcessDocumentReader reader(nullptr);
    const DocumentReadResult laidOut = reader.read(pdf, layout(), nullptr);
    ASSERT_TRUE(laidOut.ok());
    // The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(laidOut.reading->pageSizes, (QList<QSizeF>{{300, 400}, {842, 595}, {200, 100}}));
    EXPECT_EQ(laidOut.reading->previewKind, PreviewKind::pdf);
    EXPECT_TRUE(laidOut.reading->previewImage.isNull());
    EXPECT_TRUE(laidOut.reading->textLayer.isEmpty()) << "no field is read for a preview";

    // 150 pixels for 300 points is a scale of one half, so the blue covers x below 75 and, since
    // image rows run downwards, y from 100 to 200. The pixel (10, 190) lies inside it and (140,
    // 10) outside.
    const DocumentReadResult first = reader.read(pdf, page(0, 150), nullptr);
    ASSERT_TRUE(first.ok());
    const QImage &picture = first.reading->previewImage;
    EXPECT_EQ(picture.size(), QSize(150, 200));
    // This format has no alpha channel, so whatever the page leaves unpainted needs a definite
    // colour; the white pixel checked below shows that it gets one.
    EXPECT_EQ(picture.format(), QImage::Format_RGB888);
    EXPECT_EQ(picture.pixelColor(10, 190), QColor(0, 0, 255)) << "the lower left quarter is blue";
    EXPECT_EQ(picture.pixelColor(140, 10), QColor(Qt::white)) << "the rest is the paper, not transparency";
    EXPECT_TRUE(first.reading->pageSizes.isEmpty());

    // An empty page still gives a picture of the right shape: 200 by 100 points at 80 pixels wide
    // is 80 by 40.
    const DocumentReadResult blank = reader.read(pdf, page(2, 80), nullptr);
    ASSERT_TRUE(blank.ok());
    EXPECT_EQ(blank.reading->previewImage.size(), QSize(80, 40));
}

TEST(PDFPreviewReading, WhatCannotBeShownFailsWithItsReason)
{
    const QString pdf = written(QStringLiteral("one-page.pdf"), HandWrittenPdf::document({Page{{300, 400}}}));
    const QString notPDF = written(QStringLiteral("notes.pdf"), "just some text");
    const QString pipe = testFile(QStringLiteral("pipe.pdf"));
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here, so a reader that simply opened it would hang the test. The assertion is fatal
    // because without the pipe its case would test a missing file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const InProcessDocumentReader reader(nullptr);
    struct Case
    {
        const char *name;
        QString path;
        DocumentReadOptions options;
        DocumentReadFailure failure;
    };
    // The document has one page, so index 0 is its whole range; 1 and -1 both fail as damaged. The
    // last path is deliberately never written.
    const Case cases[] = {
        {"a page the document does not have", pdf, page(1, 100), F::damaged},
        {"a page before the first", pdf, page(-1, 100), F::damaged},
        {"no PDF", notPDF, layout(), F::notPDF},
        {"a named pipe, never opened to wait for a writer", pipe, layout(), F::notRegularFile},
        {"a file that is gone", testFile(QStringLiteral("gone.pdf")), page(0, 100), F::cannotOpen},
    };
    for (const Case &test : cases) {
        const DocumentReadResult result = reader.read(test.path, test.options, nullptr);
        EXPECT_FALSE(result.ok()) << test.name;
        EXPECT_EQ(result.failure, test.failure) << test.name;
    }
}

TEST(PDFPreviewReading, AtMostTheLaidOutPagesAreShown)
{
    // Five pages more than the limit, kept small and empty so that writing and reading them stays
    // cheap.
    const QList<Page> pages(PDFPreviewReading::maximumPageCount + 5, Page{{100, 100}, ""});
    const QString pdf = written(QStringLiteral("many-pages.pdf"), HandWrittenPdf::document(pages));
    const InProcessDocumentReader reader(nullptr);
    const DocumentReadResult laidOut = reader.read(pdf, layout(), nullptr);
    ASSERT_TRUE(laidOut.ok());
    // Pages past the limit are cut off without failing the layout. Asking for one of them does
    // fail, although the file holds it: the last index served is the maximum less one.
    EXPECT_EQ(laidOut.reading->pageSizes.size(), PDFPreviewReading::maximumPageCount);
    EXPECT_TRUE(reader.read(pdf, page(PDFPreviewReading::maximumPageCount - 1, 10), nullptr).ok());
    EXPECT_EQ(reader.read(pdf, page(PDFPreviewReading::maximumPageCount, 10), nullptr).failure, F::damaged);
}

TEST(DocumentReaderProtocol, PreviewRequestsAndLayoutsTravelChecked)
{
    DocumentReaderProtocol::Request request;
    request.filePath = QStringLiteral("/home/a/Rechnung.pdf");
    // The empty optional belongs to the list: a request without a preview must come back without
    // one, not as some default kind.
    for (const std::optional<PreviewRequest> &preview :
         {std::optional(PreviewRequest::layout()), std::optional(PreviewRequest::pageAt(4, 1200)),
          std::optional(PreviewRequest::picture()), std::optional<PreviewRequest>()}) {
        request.options.preview = preview;
        EXPECT_EQ(DocumentReaderProtocol::decodeRequest(DocumentReaderProtocol::encodeRequest(request)),
                  request);
    }
    const int side = DocumentReading::previewMaximumSide;
    const int pages = PDFPreviewReading::maximumPageCount;
    // The fields are kind, page and pixel width. A kind that has no use for a page or a width is
    // refused when one is set, and a page index must lie below the number of pages that are laid
    // out.
    const std::pair<const char *, PreviewRequest> refusedRequests[] = {
        {"no pixels", PreviewRequest::pageAt(0, 0)},
        {"wider than a preview", PreviewRequest::pageAt(0, side + 1)},
        {"a page before the first", PreviewRequest::pageAt(-1, 100)},
        {"a page beyond those laid out", PreviewRequest::pageAt(pages, 100)},
        {"a layout with a page", PreviewRequest{PreviewRequest::Kind::layout, 3, 0}},
        {"a picture with a width", PreviewRequest{PreviewRequest::Kind::picture, 0, 100}},
        {"an unknown kind", PreviewRequest{PreviewRequest::Kind(7), 0, 0}},
    };
    for (const auto &[name, preview] : refusedRequests) {
        request.options.preview = preview;
        EXPECT_FALSE(DocumentReaderProtocol::decodeRequest(DocumentReaderProtocol::encodeRequest(request)))
            << name;
    }

    // Gives the sizes as they arrive, or nothing if the result is refused. The kind has to be set,
    // because pages without a kind are refused on their own account and would hide what the sizes
    // do.
    const auto roundTrip = [](const QList<QSizeF> &sizes) {
        DocumentReading reading;
        reading.previewKind = PreviewKind::pdf;
        reading.pageSizes = sizes;
        const auto decoded = DocumentReaderProtocol::decodeResult(
            DocumentReaderProtocol::encodeResult(DocumentReadResult::success(reading)));
        return decoded && decoded->reading ? std::optional(decoded->reading->pageSizes) : std::nullopt;
    };
    // The accepted sizes touch both ends of the range that presentablePageSize produces, 1 to
    // 14400 points. The refused ones step just outside it, or exceed the page count by one; a
    // single bad page, as in the first case, refuses the whole layout.
    const QList<QSizeF> layoutSizes{{595, 842}, {1, 14400}, {14400, 1}};
    EXPECT_EQ(roundTrip(layoutSizes), layoutSizes);
    const std::pair<const char *, QList<QSizeF>> refusedLayouts[] = {
        {"a page of no width", {{595, 842}, {0, 842}}},
        {"a page beyond the format's limit", {{14401, 842}}},
        {"a size that is not a number", {{595, std::nan("")}}},
        {"more pages than are laid out", QList<QSizeF>(pages + 1, QSizeF(100, 100))},
    };
    for (const auto &[name, sizes] : refusedLayouts)
        EXPECT_FALSE(roundTrip(sizes).has_value()) << name;

    // What a file turned out to be travels with what was read for it, and only with that.
    QImage picture(4, 3, QImage::Format_RGB888);
    // A QImage made from a size alone has uninitialised pixels, so it is filled before it is
    // encoded.
    picture.fill(Qt::white);
    // Builds each combination of kind, picture and pages, including those a reader should not
    // send, so that the table below can state which may travel.
    const auto reading = [&](std::optional<PreviewKind> kind, bool withPicture, bool withPages) {
        DocumentReading made;
        made.previewKind = kind;
        if (withPicture)
            made.previewImage = picture;
        if (withPages)
            made.pageSizes = {{595, 842}};
        return made;
    };
    // Arriving is not enough: the kind must also be the one that was sent.
    const auto travels = [](const DocumentReading &sent) {
        const auto decoded = DocumentReaderProtocol::decodeResult(
            DocumentReaderProtocol::encodeResult(DocumentReadResult::success(sent)));
        return decoded && decoded->reading && decoded->reading->previewKind == sent.previewKind;
    };
    struct Told
    {
        const char *name;
        DocumentReading reading;
        bool travels;
    };
    // Starts from a combination that is accepted, so the added text alone accounts for the
    // refusal.
    DocumentReading withText = reading(PreviewKind::image, true, false);
    withText.textLayer = QStringLiteral("Rechnung");
    // An image needs its picture and has no pages. A PDF may carry a picture, pages or neither,
    // but not both. Without a kind, neither may be present.
    const Told told[] = {
        {"an image with its picture", reading(PreviewKind::image, true, false), true},
        {"a PDF's layout", reading(PreviewKind::pdf, false, true), true},
        {"a PDF's page", reading(PreviewKind::pdf, true, false), true},
        {"a PDF not opened", reading(PreviewKind::pdf, false, false), true},
        {"an image without a picture", reading(PreviewKind::image, false, false), false},
        {"an image with pages", reading(PreviewKind::image, true, true), false},
        {"a PDF's layout and a page at once", reading(PreviewKind::pdf, true, true), false},
        {"a picture of nothing in particular", reading(std::nullopt, true, false), false},
        {"pages of nothing in particular", reading(std::nullopt, false, true), false},
        {"a preview with a document's text", withText, false},
    };
    for (const Told &test : told)
        EXPECT_EQ(travels(test.reading), test.travels) << test.name;
    // Nine bytes follow the kind, 8 + 1, which puts it at index size - 10. A field added to the
    // encoding after the kind moves that position, and the line below would then corrupt some
    // other byte.
    QByteArray unknownKind = DocumentReaderProtocol::encodeResult(
        DocumentReadResult::success(reading(std::nullopt, false, false)));
    // The kind is the byte before the recognition time (8 bytes) and the flag of the file's
    // identity (1 byte; none here).
    unknownKind[unknownKind.size() - 10] = 3;
    EXPECT_FALSE(DocumentReaderProtocol::decodeResult(unknownKind)) << "an unknown kind of file";
}

// With the reader processes: the layout of a file whose second page never finishes drawing comes
// at once, the other pages render, and that page ends at the budget of its drawing with its reader.
// The budget is CPU time, which a busy machine does not use up, and the page never ends, so it
// fails alike however busy the machine is; the wall time, no limit under test here, only bounds a
// reader that hangs.
TEST(PDFPreviewReaders, AHostilePageCostsOnlyItsOwnReadWithinTheLimits)
{
    // The costly page stands between two plain ones, so that a read before it and a read after it
    // can show that the harm stays with that page.
    const HandWrittenPdf::DoublingForms bomb = HandWrittenPdf::doublingForms(40);
    const QString pdf =
        written(QStringLiteral("page-two-never-ends.pdf"),
                HandWrittenPdf::document({Page{}, Page{{300, 400}, bomb.content, bomb.resources}, Page{}},
                                         bomb.objects));
    DocumentReaderPool::Settings settings;
    settings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    settings.limits.wallTime = DossioTest::scaled(std::chrono::minutes(1));
    // Thousands of times what a plain page takes to draw.
    settings.limits.phaseTime.rendering = std::chrono::seconds(1);
    // Ten seconds for the process lies well above the one second for drawing, so the drawing
    // budget is the one that runs out first.
    settings.limits.cpuSeconds = 10;
    // The quint64 operand makes the whole product 64 bits wide. 1024 cubed would still fit an int,
    // but twice that would not.
    settings.limits.memoryBytes = quint64(1) * 1024 * 1024 * 1024;
    // One worker, kept between reads, makes the number of processes predictable; the count at the
    // end relies on it.
    settings.keepWarm = 1;
    settings.maximumWorkers = 1;
    DocumentReaderPool readers(settings);

    // The layout succeeds with the endless page in the file because sizes are read without drawing
    // the content.
    const DocumentReadResult laidOut = readers.read(pdf, layout(), nullptr);
    ASSERT_TRUE(laidOut.ok()) << qPrintable(documentReadFailureMessage(laidOut.failure));
    EXPECT_EQ(laidOut.reading->pageSizes.size(), 3);
    const DocumentReadResult first = readers.read(pdf, page(0, 300), nullptr);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.reading->previewImage.size(), QSize(300, 400));

    // The failure must be the one for time. A crash or a memory failure would also end the reader,
    // but would not show that the budget works.
    const DocumentReadResult hostile = readers.read(pdf, page(1, 300), nullptr);
    EXPECT_FALSE(hostile.ok());
    EXPECT_EQ(hostile.failure, F::tookTooLong);
    const DocumentReadResult third = readers.read(pdf, page(2, 150), nullptr);
    ASSERT_TRUE(third.ok()) << "a new reader takes over";
    EXPECT_EQ(third.reading->previewImage.size(), QSize(150, 200));
    // The first process serves the layout, the first page and the endless page, and ends with the
    // last; the second draws the third page. A higher count would mean that a reader was not
    // reused, a count of one that the reader outlived the page.
    EXPECT_EQ(readers.startedProcessIDs().size(), 2);
}

} // namespace
