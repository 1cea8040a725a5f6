/*
 * Shows real preview widgets on screen, hands them generated files and checks the scale, scroll
 * position and drawn pixels that result. A path set on a view is read through its
 * PreviewImageSource and the picture arrives later, so tests wait on the view's state before they
 * measure anything. Zoom comes from direct calls, synthetic pinches or the toolbar, and the
 * expected scales are worked out with the PreviewZoom functions from the view's current fitWidth.
 * Where timing or the origin of the pixels matters, a HeldPictureReader takes the place of real
 * decoding.
 */
#include "ComponentsTestSupport.h"
#include "PreviewPictureSupport.h"

#include "Extraction/PreviewImageSource.h"
#include "HeicFixture.h"
#include "MainWindow/CurrentDocument.h"
#include "MainWindow/Previews/PDFPreviewView.h"
#include "MainWindow/Previews/PreviewZoomCommands.h"
#include "MainWindow/Previews/PreviewZoomMath.h"
#include "MainWindow/Previews/PreviewZoomToolbarView.h"
#include "MainWindow/Previews/WidthFittingImageScrollView.h"
#include "MainWindow/Previews/WidthFittingPDFView.h"
#include "MainWindow/Previews/ZoomableImageDocumentView.h"

#include "EventLoopWait.h"
#include "Extraction/DocumentReaderPool.h"

#include <QApplication>
#include <QImageWriter>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QToolButton>

using namespace ComponentsTest;

namespace {

// Delivers the gesture synchronously, so callers can read the new scale on the next line. The
// magnification is a change, not a factor: 0.5 asks for 1.5 times the current scale.
void sendPinch(QWidget *target, double magnification)
{
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              QPointF(10, 10), QPointF(10, 10), QPointF(10, 10), magnification, QPointF());
    QApplication::sendEvent(target, &event);
}

// Dereferences the fit without a check, so both widths must be above zero. Subtracting the
// 18-point margin, a fitWidth of 418 and a content width of 1000 give (418 - 18) / 1000 = 0.4.
double expectedFit(int fitWidth, double contentWidth)
{
    return *PreviewZoom::fitScale(fitWidth, contentWidth);
}

// ---- Image preview

class ImagePreviewTest : public ::testing::Test
{
protected:
    ImagePreviewTest()
    {
        view.resize(420, 500);
        view.show();
    }

    // Shows the file once its picture has arrived.
    void load(const QString &path)
    {
        view.setImageURL(path);
        // A failed ASSERT returns only from load, not from the test that called it, so the checks
        // after a timed-out load still run and fail too.
        ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    }

    Fixtures files;
    std::shared_ptr<PreviewImageSource> m_images = inProcessImageSource();
    // Declared last and so destroyed first: the view goes while its source and the fixture files
    // still exist.
    WidthFittingImageScrollView view{m_images};
};

TEST_F(ImagePreviewTest, LoadingFitsTheWidthAndShowsTheTopLeft)
{
    load(files.image(QStringLiteral("scan.png"), QSize(1000, 2000)));
    // Read after the load, because the width available for fitting is the view's own figure and
    // not the 420 pixels it was resized to.
    const double fit = expectedFit(view.fitWidth(), 1000);
    EXPECT_DOUBLE_EQ(view.imageScale(), fit);
    EXPECT_EQ(view.lastFitScale(), fit);
    EXPECT_DOUBLE_EQ(view.minImageScale(), std::max(0.05, 0.25 * fit));
    // The second term wins only for fits below 0.2. At a fit of 0.4 the limits are 0.1 and 2.4; at
    // 0.1 they would be 0.05 and 1.1.
    EXPECT_DOUBLE_EQ(view.maxImageScale(), std::max(6 * fit, 1 + fit));
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    // The scaled height is rounded up, so a fraction of a pixel row at the bottom still gets a
    // whole row.
    EXPECT_EQ(view.imageView()->height(), static_cast<int>(std::ceil(2000 * fit)));
}

TEST_F(ImagePreviewTest, StepsStopAtTheLimitsAndResetReturnsToTheFit)
{
    load(files.image(QStringLiteral("scan.png"), QSize(1000, 2000)));
    const double fit = view.imageScale();
    // Ten steps of 1.2 already pass six times the fit (1.2 to the tenth is about 6.19), so 30
    // steps prove that the scale stays at the limit.
    for (int i = 0; i < 30; ++i)
        view.zoomIn();
    EXPECT_DOUBLE_EQ(view.imageScale(), std::max(6 * fit, 1 + fit));
    view.resize(380, 500);
    EXPECT_DOUBLE_EQ(view.imageScale(), std::max(6 * fit, 1 + fit)) << "a resize keeps a zoomed scale";
    for (int i = 0; i < 60; ++i)
        view.zoomOut();
    EXPECT_DOUBLE_EQ(view.imageScale(), view.minImageScale());
    view.resetZoom();
    // The fit is worked out again instead of reusing the first one, since the view has become
    // narrower in between.
    EXPECT_DOUBLE_EQ(view.imageScale(), expectedFit(view.fitWidth(), 1000));
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}

TEST_F(ImagePreviewTest, UnzoomedImagesFollowTheWidth)
{
    load(files.image(QStringLiteral("scan.png"), QSize(1000, 2000)));
    // No wait follows the resize: an image still at its fit has to be refitted while the resize is
    // handled.
    view.resize(700, 500);
    EXPECT_DOUBLE_EQ(view.imageScale(), expectedFit(view.fitWidth(), 1000));
}

TEST_F(ImagePreviewTest, ZoomKeepsTheVisibleCentre)
{
    load(files.image(QStringLiteral("scan.png"), QSize(1000, 2000)));
    // Two steps make the picture 1.44 times its fitted width, so that both scroll bars have a
    // range to be set in.
    view.zoomIn();
    view.zoomIn();
    // Halfway leaves room on all sides. Near an edge the scroll position would be cut off and the
    // centre would have to move.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum() / 2);
    // Gives the point in the middle of the viewport as a fraction of the document, which can be
    // compared across scales. A scroll value of 200 with a viewport 400 wide on a document 800
    // wide gives (200 + 200) / 800 = 0.5.
    const auto centre = [&] {
        const QSize clip = view.viewport()->size();
        return QPointF((view.horizontalScrollBar()->value() + clip.width() / 2.0) / view.imageView()->width(),
                       (view.verticalScrollBar()->value() + clip.height() / 2.0) /
                           view.imageView()->height());
    };
    const QPointF before = centre();
    view.zoomIn();
    const QPointF after = centre();
    // Scroll bars hold whole pixels, so the centre cannot be kept exactly. One pixel of a document
    // 600 wide is about 0.0017.
    EXPECT_NEAR(after.x(), before.x(), 0.002);
    EXPECT_NEAR(after.y(), before.y(), 0.002);
}

TEST_F(ImagePreviewTest, PinchZoomsWithinTheLimits)
{
    load(files.image(QStringLiteral("scan.png"), QSize(1000, 2000)));
    const double fit = view.imageScale();
    sendPinch(&view, 0.5);
    EXPECT_DOUBLE_EQ(view.imageScale(), fit * 1.5);
    // A pinch multiplies by at least 0.1, so 1 - 5 does not turn the scale negative. The result,
    // 1.5 × 0.1 = 0.15 times the fit, is below the minimum and is raised to it.
    sendPinch(&view, -5);
    EXPECT_DOUBLE_EQ(view.imageScale(), std::max(0.05, 0.25 * fit));
}

TEST_F(ImagePreviewTest, AnUnreadableFileIsReadOnceAndShowsTheMessage)
{
    const QString broken = files.junk(QStringLiteral("broken.png"));
    load(broken);
    // Set directly and not through load: the path has not changed, so no new read may begin and
    // the count can be checked at once.
    view.setImageURL(broken);
    EXPECT_EQ(view.readCount(), 1) << "the same path is never read again, even after a failure";
    EXPECT_FALSE(view.imageView()->hasImage());
    EXPECT_EQ(view.imageView()->size(), view.viewport()->size()) << "no scrolling possible";
    // Without a picture there is no width to fit, and no earlier fit may be reported in its place.
    EXPECT_FALSE(view.lastFitScale().has_value());
    const QString other = files.image(QStringLiteral("other.png"), QSize(200, 100));
    load(other);
    // One read for the broken file and one for this one: a failure does not block a different
    // path.
    EXPECT_EQ(view.readCount(), 2);
    EXPECT_TRUE(view.imageView()->hasImage());
}

TEST_F(ImagePreviewTest, ExifOrientationTurnsThePhotoUpright)
{
    // A JPEG stored 300 × 100 whose orientation tag says "rotate 90°": shown 100 × 300.
    const QString path = files.path(QStringLiteral("photo.jpg"));
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QImageWriter writer(path, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image));
    load(path);
    // The swapped sides show that the orientation was applied before the size was reported.
    // Fitting by the stored width of 300 would give a third of the right scale.
    EXPECT_EQ(view.imageView()->imageSize(), QSize(100, 300));
}

TEST_F(ImagePreviewTest, ALargeScanIsShownAtAReducedSize)
{
    // A phone photo above the reader's allocation limit at full size (8000 × 6000 × 4 bytes).
    load(files.image(QStringLiteral("large.jpg"), QSize(8000, 6000), "JPEG"));
    ASSERT_TRUE(view.imageView()->hasImage());
    // 6000 / 8000 is 3/4, so the longer side gets the maximum and the shape is kept. Multiplying
    // before dividing means the integer division rounds only once.
    EXPECT_EQ(view.imageView()->imageSize(),
              QSize(DocumentReading::previewMaximumSide, DocumentReading::previewMaximumSide * 3 / 4));
}

TEST_F(ImagePreviewTest, AHeicPhotoIsDecodedByAReaderProcessAndADrawingNotAtAll)
{
    // The fixture's own view decodes in this process, so this test builds a second view on a pool
    // that starts the reader executable.
    DocumentReaderPool::Settings settings;
    settings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    const auto readers = std::make_shared<DocumentReaderPool>(settings);
    WidthFittingImageScrollView own(std::make_shared<PreviewImageSource>(readers));
    own.resize(420, 500);
    own.show();

    QImage upright(300, 500, QImage::Format_RGB32);
    upright.fill(Qt::darkCyan);
    const QString heic = files.path(QStringLiteral("IMG_0001.HEIC"));
    ASSERT_TRUE(DossioTest::writeSidewaysHeic(heic, upright));
    own.setImageURL(heic);
    // Waits for the picture itself, because the end of loading would also be reached by a failed
    // read.
    ASSERT_TRUE(DossioTest::waitUntil([&] { return own.imageView()->hasImage(); }));
    EXPECT_EQ(own.imageView()->imageSize(), QSize(300, 500)) << "turned upright by the reader";
    EXPECT_EQ(readers->startedProcessIDs().size(), 1);

    // An SVG whose link points at that photo, named as a PNG: no decoder runs on it.
    const QString drawing = files.path(QStringLiteral("drawing.png"));
    QFile file(drawing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"300\" height=\"500\"><image xlink:href=\"" +
               QFile::encodeName(files.image(QStringLiteral("linked.png"), QSize(300, 500))) +
               "\" width=\"300\" height=\"500\"/></svg>");
    // Closing writes out the buffered bytes. Left open, the reader could find an empty or partial
    // file and refuse it for the wrong reason.
    file.close();
    own.setImageURL(drawing);
    // A refused file never gets a picture, so this wait can only be for the end of loading.
    ASSERT_TRUE(waitUntil([&] { return !own.isLoading(); }));
    EXPECT_FALSE(own.imageView()->hasImage()) << "refused by the reader, which tells it by its content";
    // Still one process: the same reader answered for both files, and the refusal neither ended it
    // nor made the pool start another.
    EXPECT_EQ(readers->startedProcessIDs().size(), 1);
}

TEST_F(ImagePreviewTest, AnotherFileLeavesNothingOfTheLastOnScreenUntilItsPictureArrives)
{
    const auto reader = std::make_shared<HeldPictureReader>();
    const QString first = files.path(QStringLiteral("first.jpg"));
    const QString second = files.path(QStringLiteral("IMG_0002.HEIC"));
    reader->setPicture(first, QColor(200, 20, 20));
    reader->setPicture(second, QColor(20, 20, 200));
    WidthFittingImageScrollView own(std::make_shared<PreviewImageSource>(reader));
    own.resize(420, 500);
    own.show();
    own.setImageURL(first);
    ASSERT_TRUE(waitUntil([&] { return !own.isLoading(); }));
    // Makes the later count of zero meaningful: the colour must first have been on screen to have
    // disappeared.
    ASSERT_GT(pixelsOf(*own.viewport(), QColor(200, 20, 20)), 0);

    // The hold has to be in place before the path is set. Otherwise the picture could arrive
    // before the state in between is looked at.
    reader->hold(second);
    own.setImageURL(second);
    // Once the reader is busy with the file, the view is known to be in the middle of a load, and
    // it stays there until the release.
    ASSERT_TRUE(waitUntil([&] { return reader->isReading(second); }));
    EXPECT_TRUE(own.isLoading());
    EXPECT_FALSE(own.imageView()->hasImage());
    EXPECT_EQ(pixelsOf(*own.viewport(), QColor(200, 20, 20)), 0) << "nothing of the last picture is drawn";
    reader->release(second);
    ASSERT_TRUE(waitUntil([&] { return !own.isLoading(); }));
    EXPECT_GT(pixelsOf(*own.viewport(), QColor(20, 20, 200)), 0);
    // 300 is the width of the picture, which is less than the view offers, so the fit enlarges it.
    EXPECT_DOUBLE_EQ(own.imageScale(), expectedFit(own.fitWidth(), 300)) << "fitted when it arrives";
}

TEST_F(ImagePreviewTest, EveryPixelComesFromTheReader)
{
    // A PNG on disk (white and green) and a reader that says it is magenta: what shows is what the
    // reader gave, so this process never decoded the file.
    const QString png = files.image(QStringLiteral("scan.png"), QSize(300, 400));
    const auto reader = std::make_shared<HeldPictureReader>();
    reader->setPicture(png, QColor(230, 0, 230));
    WidthFittingImageScrollView own(std::make_shared<PreviewImageSource>(reader));
    own.resize(420, 500);
    own.show();
    own.setImageURL(png);
    ASSERT_TRUE(waitUntil([&] { return !own.isLoading(); }));
    EXPECT_GT(pixelsOf(*own.viewport(), QColor(230, 0, 230)), 0);
    // Dark green is the mark that fixture pictures carry, so a single such pixel would mean that
    // the file on disk had been decoded.
    EXPECT_EQ(pixelsOf(*own.viewport(), QColor(Qt::darkGreen)), 0);
    // Comparing the whole list checks both the path and that it was read just once.
    EXPECT_EQ(reader->reads(), QStringList{png});
    EXPECT_EQ(reader->otherRequests(), 0);

    // Without a source nothing is decoded at all.
    WidthFittingImageScrollView alone(nullptr);
    alone.resize(300, 300);
    alone.setImageURL(png);
    // With no source there is nothing to wait for: the view must already be idle when setImageURL
    // returns, and the null pointer must not be followed.
    EXPECT_FALSE(alone.isLoading());
    EXPECT_FALSE(alone.imageView()->hasImage());
}

// ---- PDF preview

class PDFPreviewTest : public ::testing::Test
{
protected:
    PDFPreviewTest()
    {
        view.resize(640, 700);
        view.show();
    }

    void load(const QString &path)
    {
        view.setDocumentURL(path);
        // The end of loading alone is not enough, as the tests go on to read the scale. A broken
        // file is therefore not loaded through here but waited for with isLoading alone.
        ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.lastFitScale().has_value(); }));
    }

    Fixtures files;
    std::shared_ptr<PreviewImageSource> m_pages = inProcessImageSource();
    WidthFittingPDFView view{m_pages};
};

TEST_F(PDFPreviewTest, LoadingFitsThePageWidthInPointsPerPoint)
{
    load(files.pdf(QStringLiteral("invoice.pdf"), QSizeF(595, 842), 3));
    ASSERT_EQ(view.pageCount(), 3);
    EXPECT_GT(view.pageRect(1).top(), view.pageRect(0).bottom()) << "one column of pages";
    const double pageWidth = view.pagePointSize(0).width();
    // Uses the width the view reports for the page, so the fit is tested against the same figure
    // the view works with.
    const double fit = expectedFit(view.fitWidth(), pageWidth);
    EXPECT_NEAR(view.scaleFactor(), fit, 1e-9);
    // Pages are rounded to the nearest pixel, unlike images, whose height is rounded up. A page
    // 595 points wide at a scale of 1.2 is 714 pixels wide.
    EXPECT_EQ(view.pageRect(0).width(), std::lround(pageWidth * fit))
        << "a point is drawn `scale` pixels wide";
    EXPECT_EQ(view.scaleLimits(), PreviewZoom::limitsForFit(fit));
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}

TEST_F(PDFPreviewTest, StepsStopAtTheLimitsAndSurviveAResize)
{
    load(files.pdf(QStringLiteral("invoice.pdf")));
    const double fit = *view.lastFitScale();
    for (int i = 0; i < 30; ++i)
        view.zoomIn();
    EXPECT_NEAR(view.scaleFactor(), std::max(6 * fit, 1 + fit), 1e-9);
    view.resize(500, 700);
    // Gives work that the resize may have queued a chance to run, so that a late refit would show
    // up in the next check.
    nextTurn();
    EXPECT_NEAR(view.scaleFactor(), std::max(6 * fit, 1 + fit), 1e-6) << "a zoomed scale stays";
    for (int i = 0; i < 60; ++i)
        view.zoomOut();
    EXPECT_NEAR(view.scaleFactor(), view.scaleLimits().minimum, 1e-9);
    view.resetZoom();
    nextTurn();
    // The view is now 500 wide, so the reset has to arrive at a new fit and not at the one
    // measured first.
    EXPECT_NEAR(view.scaleFactor(), expectedFit(view.fitWidth(), 595), 1e-6);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}

TEST_F(PDFPreviewTest, PinchZoomsWithinTheLimits)
{
    load(files.pdf(QStringLiteral("invoice.pdf")));
    const double fit = view.scaleFactor();
    sendPinch(&view, 0.25);
    EXPECT_NEAR(view.scaleFactor(), fit * 1.25, 1e-9);
    // 1 - 2 is raised to 0.1, which gives 1.25 × 0.1 = 0.125 times the fit, below the minimum of a
    // quarter.
    sendPinch(&view, -2);
    EXPECT_NEAR(view.scaleFactor(), view.scaleLimits().minimum, 1e-9);
}

TEST_F(PDFPreviewTest, SameFileNeverLoadsTwiceButAFailedOneIsTriedAgain)
{
    // Three pages make the column taller than the view. With nothing to scroll, the position could
    // not show whether the document was loaded again.
    const QString pdf = files.pdf(QStringLiteral("invoice.pdf"), QSizeF(595, 842), 3);
    load(pdf);
    nextTurn();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    const int scrolled = view.verticalScrollBar()->value();
    // Guards the later comparison: a position of 0 would also be found after a fresh load.
    ASSERT_GT(scrolled, 0);
    view.setDocumentURL(pdf);
    nextTurn();
    EXPECT_EQ(view.loadCount(), 1);
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled) << "the same file again stays where it is";

    const QString broken = files.junk(QStringLiteral("broken.pdf"));
    view.setDocumentURL(broken);
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_EQ(view.pageCount(), 0) << "an unreadable file shows an empty view";
    view.setDocumentURL(broken);
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    // One load for the good file and two for the broken one. The image preview differs here and
    // does not read a failed path again.
    EXPECT_EQ(view.loadCount(), 3) << "each update tries the failed file again";
}

TEST_F(PDFPreviewTest, ALaterFileWinsOverAnEarlierLoad)
{
    const QString first = files.pdf(QStringLiteral("first.pdf"), QSizeF(300, 400));
    const QString second = files.pdf(QStringLiteral("second.pdf"), QSizeF(600, 400));
    view.setDocumentURL(first);
    // Set before the event loop runs again, so the first file has not been shown when the second
    // one replaces it.
    view.setDocumentURL(second);
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.lastFitScale().has_value(); }));
    EXPECT_EQ(view.loadedPath(), second);
    // One more turn lets a late answer for the first file come in, which must not replace the
    // second.
    nextTurn();
    EXPECT_EQ(view.loadedPath(), second);
}

// ---- Zoom commands

TEST(PreviewZoomCommandsTest, OneCommandReachesEveryLivePreview)
{
    Fixtures files;
    const auto images = inProcessImageSource();
    WidthFittingImageScrollView first(images);
    WidthFittingImageScrollView second(images);
    WidthFittingPDFView pdf(images);
    // The casts give the list a single element type; three different pointer types would not
    // deduce one.
    for (QWidget *widget :
         {static_cast<QWidget *>(&first), static_cast<QWidget *>(&second), static_cast<QWidget *>(&pdf)}) {
        widget->resize(500, 600);
        widget->show();
    }
    first.setImageURL(files.image(QStringLiteral("a.png"), QSize(800, 1200)));
    second.setImageURL(files.image(QStringLiteral("b.png"), QSize(400, 300)));
    pdf.setDocumentURL(files.pdf(QStringLiteral("c.pdf")));
    ASSERT_TRUE(waitUntil([&] {
        return pdf.lastFitScale().has_value() && first.imageView()->hasImage() &&
               second.imageView()->hasImage();
    }));
    const double a = first.imageScale(), b = second.imageScale(), c = pdf.scaleFactor();

    // The toolbar is given no preview. Its commands have to find the live views by themselves,
    // including ones made before it.
    PreviewZoomToolbarView buttons;
    buttons.zoomInButton()->click();
    // Each view multiplies its own scale, so the three stay different. One step from the fit is
    // far from the upper limit and nothing is cut off.
    EXPECT_DOUBLE_EQ(first.imageScale(), a * 1.2);
    EXPECT_DOUBLE_EQ(second.imageScale(), b * 1.2);
    EXPECT_NEAR(pdf.scaleFactor(), c * 1.2, 1e-9);

    buttons.fitWidthButton()->click();
    nextTurn();
    EXPECT_DOUBLE_EQ(first.imageScale(), a);
    EXPECT_DOUBLE_EQ(second.imageScale(), b);
    EXPECT_NEAR(pdf.scaleFactor(), c, 1e-9);

    buttons.zoomOutButton()->click();
    EXPECT_DOUBLE_EQ(first.imageScale(), a * PreviewZoom::zoomOutFactor);
}

// A zoom applies to what is shown: neither to the view hidden behind the shown one in the same
// pane nor to a pane that is not on screen. So a document shown again is drawn as it was, an
// image at its fit, since it was never zoomed while shown.
struct HiddenWhileZoomed
{
    const char *name;
    bool hiddenIsImage;
    // Hidden behind the zoomed document in its pane, or in a pane of its own that is hidden.
    bool samePane;
};

// Covers both kinds of document in both hiding places, since images and PDFs are drawn by separate
// views.
const HiddenWhileZoomed hiddenWhileZoomed[] = {
    {"an image behind a PDF in the pane", true, true},
    {"a PDF behind an image in the pane", false, true},
    {"an image in a hidden pane", true, false},
    {"a PDF in a hidden pane", false, false},
};

TEST(PreviewZoomCommandsTest, AZoomReachesOnlyWhatIsShown)
{
    for (const HiddenWhileZoomed &test : hiddenWhileZoomed) {
        SCOPED_TRACE(test.name);
        Fixtures files;
        const auto images = inProcessImageSource();
        const QString image = files.image(QStringLiteral("scan.png"), QSize(1080, 1527));
        const QString pdf = files.pdf(QStringLiteral("invoice.pdf"));
        PDFPreviewView pane(images);
        PDFPreviewView otherPane(images);
        pane.resize(600, 700);
        otherPane.resize(600, 700);
        pane.show();

        struct Drawn
        {
            double scale = 0;
            // Pixels of the mark every fixture page and picture carries (Fixtures).
            int markPixels = 0;
        };
        // Returns zeros while the wanted view is missing or hidden, or while the first PDF page
        // has no picture yet. That lets the waits below poll it from the start without further
        // checks.
        const auto drawn = [](PDFPreviewView &shown, bool isImage) {
            if (isImage)
                return shown.imageView() && shown.imageView()->isVisible()
                           ? Drawn{shown.imageView()->imageScale(), pixelsOf(shown, QColor(Qt::darkGreen))}
                           : Drawn{};
            return shown.pdfView() && shown.pdfView()->isVisible() && shown.pdfView()->pictureSize(0)
                       ? Drawn{shown.pdfView()->scaleFactor(), pixelsOf(shown, QColor(Qt::darkBlue))}
                       : Drawn{};
        };
        // Builds an item that is ready and has its fields, hands it to the pane and waits until
        // its mark is drawn. The check is an EXPECT because a lambda that returns a value cannot
        // contain an ASSERT.
        const auto show = [&](PDFPreviewView &shown, bool isImage) {
            PDFRenameItem item =
                PDFRenameItem::makeNew(isImage ? image : pdf, isImage ? PDFRenameItem::FileKind::image
                                                                      : PDFRenameItem::FileKind::pdf);
            item.state = PDFRenameItem::ProcessingState::ready();
            item.extractedFields = RenameFields{};
            shown.setItem(item);
            EXPECT_TRUE(waitUntil([&] { return drawn(shown, isImage).markPixels > 2000; }));
            return drawn(shown, isImage);
        };

        // Taken at the fit before any zoom; both the scale and the number of mark pixels must come
        // back at the end.
        const Drawn before = show(pane, test.hiddenIsImage);
        PDFPreviewView &zoomedPane = test.samePane ? pane : otherPane;
        if (!test.samePane) {
            pane.hide();
            otherPane.show();
        }
        // Shows the other kind of document. In the same pane this pushes the first one behind it;
        // otherwise it goes into the second pane while the first is hidden.
        const double shownScale = show(zoomedPane, !test.hiddenIsImage).scale;
        PreviewZoomToolbarView buttons;
        buttons.zoomInButton()->click();
        EXPECT_NEAR(drawn(zoomedPane, !test.hiddenIsImage).scale, shownScale * 1.2, 1e-9)
            << "the document shown is zoomed";

        // In the same pane the first document has to be set again, while a hidden pane still holds
        // its document and only has to be shown.
        if (test.samePane) {
            show(pane, test.hiddenIsImage);
        } else {
            otherPane.hide();
            pane.show();
        }
        // The picture may be drawn again only after the view appears, hence the wait. An equal
        // count of mark pixels means that it was drawn at the old scale and not only that the
        // number was restored.
        EXPECT_TRUE(waitUntil([&] {
            return drawn(pane, test.hiddenIsImage).markPixels == before.markPixels;
        })) << "drawn as before: "
            << drawn(pane, test.hiddenIsImage).markPixels << " pixels of its mark, not " << before.markPixels;
        EXPECT_DOUBLE_EQ(drawn(pane, test.hiddenIsImage).scale, before.scale) << "at its fit";
    }
}

TEST(PreviewZoomCommandsTest, ButtonsAreLabelledAndAPressWithoutPreviewsDoesNothing)
{
    PreviewZoomToolbarView buttons;
    const std::tuple<QToolButton *, const char *, const char *> cases[] = {
        {buttons.fitWidthButton(), "Fit Width", "Fit width"},
        {buttons.zoomOutButton(), "Zoom Out", "Zoom out"},
        {buttons.zoomInButton(), "Zoom In", "Zoom in"},
    };
    for (const auto &[button, title, help] : cases) {
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(title));
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(help));
        EXPECT_FALSE(button->icon().isNull());
        // No preview is alive here, so there is nothing to compare afterwards: the press passes if
        // it returns.
        button->click();
    }
}

} // namespace
