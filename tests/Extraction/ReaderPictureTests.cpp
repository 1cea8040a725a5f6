/*
 * Checks the pictures that document readers make from files: previews, asked for with
 * options.preview, and page images for the model, asked for with options.modelPage. Each test
 * writes its input files, reads them and compares sizes, formats and a few pixels. Previews go
 * through a pool of reader processes with limits on time and memory, model pages through a reader
 * in the test's own process. The dark corner drawn by marked() shows whether a photo stored
 * sideways came out upright.
 */
#include "ExtractionFixtures.h"
#include "HostileDocumentFixtures.h"
#include "TestEnvironment.h"
#include "TestTime.h"

#include "Extraction/DocumentReaderPool.h"
#include "Extraction/DocumentReading.h"
#include "Models/ChatCompletion.h"

#include <QDir>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

namespace {

using namespace ExtractionFixtures;
using F = DocumentReadFailure;

using DossioTest::testFile;

// Each call makes a new pool, so the tests share no reader processes with one another.
std::shared_ptr<DocumentReaderPool> pictureReaderPool()
{
    DocumentReaderPool::Settings settings;
    settings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    settings.limits.wallTime = DossioTest::scaled(std::chrono::seconds(30));
    settings.limits.cpuSeconds = 20;
    // This is 1 GiB. The first factor makes the whole product 64 bits wide; in plain int, 2 GiB
    // would already overflow.
    settings.limits.memoryBytes = quint64(1) * 1024 * 1024 * 1024;
    return std::make_shared<DocumentReaderPool>(settings);
}

// Grey with a dark block in the top left quarter, so that a turned picture shows it elsewhere.
QImage marked(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(QColor(220, 220, 220));
    QPainter painter(&image);
    // The block covers a quarter of each side: in a picture of 300 x 100 it is 75 x 25 pixels.
    painter.fillRect(QRect(0, 0, size.width() / 4, size.height() / 4), QColor(20, 20, 20));
    return image;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// save the path is still returned, and the test goes on to fail at the read.
QString saved(const QString &name, const QImage &image, const char *format)
{
    const QString path = testFile(name);
    EXPECT_TRUE(image.save(path, format)) << qPrintable(name);
    return path;
}

// A tiny progressive JPEG whose frame header then declares `side` x `side` pixels (see
// HostileDocumentFixtures::jpegDeclaring).
QString writeProgressiveJpegDeclaring(const QString &name, quint16 side)
{
    const QString path = testFile(name);
    EXPECT_TRUE(
        writeFile(path, HostileDocumentFixtures::jpegDeclaring(side, true, QImage::Format_Grayscale8)));
    return path;
}

DocumentReadOptions previewOptions()
{
    DocumentReadOptions options;
    options.preview = PreviewRequest::picture();
    return options;
}

DocumentReadOptions modelPageOptions()
{
    DocumentReadOptions options;
    options.modelPage = true;
    return options;
}

TEST(ReaderPictures, PreviewsAreUprightAndNoLargerThanAPreviewNeeds)
{
    struct Case
    {
        const char *name;
        QString path;
        QSize size;
        QImage::Format format;
    };
    QImage photo = marked(QSize(8000, 6000));
    const QString large = saved(QStringLiteral("photo-48mp.jpg"), photo, "JPEG");
    // At four bytes per pixel the 8000 x 6000 picture takes 192 MB, which is given back before the
    // next large one is made.
    photo = QImage();
    const QString turned = testFile(QStringLiteral("turned.jpg"));
    // Orientation 6 asks for a quarter turn clockwise when the photo is shown, so the stored 300 x
    // 100 must come out as 100 x 300.
    ASSERT_TRUE(writeJpegWithOrientation(turned, marked(QSize(300, 100)), 6));
    QImage scan = marked(QSize(4960, 7016), QImage::Format_Grayscale8);
    const QString grey = saved(QStringLiteral("scan-600dpi.png"), scan, "PNG");
    scan = QImage();
    QImage clear(200, 100, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString transparent = saved(QStringLiteral("sticker.png"), clear, "PNG");
    // The expected sizes fit a longest side of 3200: 8000 x 6000 shrinks by 0.4 to 3200 x 2400,
    // and 4960 x 7016 becomes 2262 x 3200, as 4960 * 3200 / 7016 is 2262.3. Smaller pictures keep
    // their size. The opaque ones, the grey scan included, come as RGB888, and the one with
    // transparency keeps an alpha channel.
    const Case cases[] = {
        {"48-megapixel photo", large, QSize(3200, 2400), QImage::Format_RGB888},
        {"photo stored sideways", turned, QSize(100, 300), QImage::Format_RGB888},
        {"600-dpi grey scan", grey, QSize(2262, 3200), QImage::Format_RGB888},
        {"picture with transparency", transparent, QSize(200, 100), QImage::Format_ARGB32_Premultiplied},
    };
    const auto readers = pictureReaderPool();
    for (const Case &testCase : cases) {
        const DocumentReadResult result = readers->read(testCase.path, previewOptions(), nullptr);
        ASSERT_TRUE(result.ok()) << testCase.name << ": "
                                 << qPrintable(documentReadFailureMessage(result.failure));
        const QImage &picture = result.reading->previewImage;
        EXPECT_EQ(picture.size(), testCase.size) << testCase.name;
        EXPECT_EQ(picture.format(), testCase.format) << testCase.name;
        EXPECT_FALSE(result.reading->observations.has_value()) << testCase.name << ": nothing recognised";
        EXPECT_TRUE(result.reading->modelPagePNG.isEmpty()) << testCase.name;
    }
    // The sideways photo turned upright: its dark corner is now the top right one.
    const DocumentReadResult upright = readers->read(turned, previewOptions(), nullptr);
    ASSERT_TRUE(upright.ok());
    // The turn moves the 75 x 25 block to the top right, where it fills columns 75 to 99 and rows
    // 0 to 74. So (95, 5) is dark and (5, 5) is grey. The bounds 80 and 180 leave room around the
    // painted 20 and 220 for what JPEG compression changes.
    EXPECT_LT(upright.reading->previewImage.pixelColor(95, 5).lightness(), 80);
    EXPECT_GT(upright.reading->previewImage.pixelColor(5, 5).lightness(), 180);
}

TEST(ReaderPictures, APreviewThatCannotBeMadeFailsInTheReader)
{
    const QString bomb = writeProgressiveJpegDeclaring(QStringLiteral("declares-30000.jpg"), 30000);
    // The file must stay small while declaring 900 million pixels, so that the failure comes from
    // the declared size and not from the amount of data.
    ASSERT_LT(QFileInfo(bomb).size(), 4096);
    const QString drawing = testFile(QStringLiteral("drawing.png"));
    // SVG text under a PNG name: the expected reason, a drawing, can be found only from the
    // content, since the extension says otherwise.
    ASSERT_TRUE(writeFile(drawing, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"));
    const QString pdf = testFile(QStringLiteral("invoice.pdf"));
    ASSERT_TRUE(writeTextPdf(pdf, {{QStringLiteral("Invoice")}}));
    const QString good = saved(QStringLiteral("after.png"), marked(QSize(40, 30)), "PNG");
    struct Case
    {
        const char *name;
        QString path;
        // The reasons accepted for this case; a list leaves room for more than one, though the
        // cases here name one each.
        QList<F> failures;
    };
    const Case cases[] = {
        {"progressive JPEG declaring 30000 x 30000", bomb, {F::needsTooMuchMemory}},
        {"drawing named as a PNG", drawing, {F::drawing}},
        {"missing file", testFile(QStringLiteral("absent.jpg")), {F::cannotOpen}},
    };
    const auto readers = pictureReaderPool();
    for (const Case &testCase : cases) {
        const DocumentReadResult result = readers->read(testCase.path, previewOptions(), nullptr);
        ASSERT_FALSE(result.ok()) << testCase.name;
        EXPECT_TRUE(testCase.failures.contains(result.failure))
            << testCase.name << ": " << qPrintable(documentReadFailureMessage(result.failure));
    }
    // A PDF's picture is its pages, asked for once its document was read: it is told as a PDF,
    // unopened.
    const DocumentReadResult told = readers->read(pdf, previewOptions(), nullptr);
    ASSERT_TRUE(told.ok());
    EXPECT_EQ(told.reading->previewKind, PreviewKind::pdf);
    EXPECT_TRUE(told.reading->previewImage.isNull());
    EXPECT_TRUE(told.reading->pageSizes.isEmpty());
    // Read by the same pool that has just met the failures, which must not spoil the reads after
    // them.
    const DocumentReadResult after = readers->read(good, previewOptions(), nullptr);
    ASSERT_TRUE(after.ok()) << "the next picture is made";
    EXPECT_EQ(after.reading->previewImage.size(), QSize(40, 30));
}

TEST(ReaderPictures, TheModelGetsImageFilesUprightOpaqueAndWithinItsBox)
{
    QImage wide = marked(QSize(2800, 1000));
    QImage clear(300, 200, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // The 2800 x 1000 picture is stored sideways here and as it is in a case below, so the two
    // results must be each other's size with the sides swapped.
    const QString turned = testFile(QStringLiteral("model-turned.jpg"));
    ASSERT_TRUE(writeJpegWithOrientation(turned, wide, 6));
    // 12000 x 9000 grey: above every decoding limit at full size.
    QImage huge(12000, 9000, QImage::Format_Grayscale8);
    huge.fill(200);
    const QString hugeScan = saved(QStringLiteral("model-huge.jpg"), huge, "JPEG");
    huge = QImage();
    struct Case
    {
        const char *name;
        QString path;
        QSize size;
    };
    // The sizes fit a longest side of 1400: 2800 x 1000 halves to 1400 x 500, and 12000 x 9000
    // becomes 1400 x 1050. For 1224 x 1584 the width is 1224 * 1400 / 1584 = 1081.8, cut to 1081.
    // Pictures already within the box keep their size.
    const Case cases[] = {
        {"wide page", saved(QStringLiteral("model-wide.png"), wide, "PNG"), QSize(1400, 500)},
        {"tall page", saved(QStringLiteral("model-tall.png"), marked(QSize(1000, 2800)), "PNG"),
         QSize(500, 1400)},
        {"letter page at twice its points",
         saved(QStringLiteral("model-letter.png"), marked(QSize(1224, 1584)), "PNG"), QSize(1081, 1400)},
        {"small picture, not blown up",
         saved(QStringLiteral("model-small.jpg"), marked(QSize(600, 400)), "JPEG"), QSize(600, 400)},
        {"photo stored sideways", turned, QSize(500, 1400)},
        {"scan above the decoding limits", hugeScan, QSize(1400, 1050)},
        {"transparent picture", saved(QStringLiteral("model-clear.png"), clear, "PNG"), QSize(300, 200)},
    };
    const InProcessDocumentReader reader(nullptr);
    for (const Case &testCase : cases) {
        const DocumentReadResult result = reader.read(testCase.path, modelPageOptions(), nullptr);
        ASSERT_TRUE(result.ok()) << testCase.name << ": "
                                 << qPrintable(documentReadFailureMessage(result.failure));
        const QImage page = QImage::fromData(result.reading->modelPagePNG, "PNG");
        ASSERT_FALSE(page.isNull()) << testCase.name;
        EXPECT_EQ(page.size(), testCase.size) << testCase.name;
        EXPECT_FALSE(page.hasAlphaChannel()) << testCase.name;
        // pngDataURLForImage() takes a path, so the page is written back to disk first; each case
        // overwrites the same file.
        EXPECT_TRUE(pngDataURLForImage(saved(QStringLiteral("sent.png"), page, "PNG")).has_value())
            << testCase.name << ": the model's request takes it as it is";
    }
    const DocumentReadResult clearPage =
        reader.read(testFile(QStringLiteral("model-clear.png")), modelPageOptions(), nullptr);
    ASSERT_TRUE(clearPage.ok());
    // Qt::transparent is black with an alpha of 0. Dropping the alpha alone would give a black
    // page, so the picture has to be laid over white.
    EXPECT_EQ(QImage::fromData(clearPage.reading->modelPagePNG).pixelColor(10, 10), QColor(Qt::white));
    // Turned upright: the dark corner of the sideways photo is now top right.
    const DocumentReadResult upright = reader.read(turned, modelPageOptions(), nullptr);
    ASSERT_TRUE(upright.ok());
    const QImage page = QImage::fromData(upright.reading->modelPagePNG);
    // After the turn and the scaling to 500 x 1400 the dark block is 125 x 350 pixels at the top
    // right. It takes in (490, 10) and leaves (10, 10) grey.
    EXPECT_LT(page.pixelColor(page.width() - 10, 10).lightness(), 80);
    EXPECT_GT(page.pixelColor(10, 10).lightness(), 180);
    // Without the request, no page image is made.
    const DocumentReadResult plain = reader.read(turned, {}, nullptr);
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(plain.reading->modelPagePNG.isEmpty());
}

TEST(ReaderPictures, APDFsFirstPageGoesToTheModelWithinItsBox)
{
    // A4, 595 x 842 points: rendered at twice that, 1190 x 1684 pixels, for recognition.
    const QString pdf = testFile(QStringLiteral("a4.pdf"));
    {
        // The block makes sure the PDF is finished before it is read. The painter is destroyed
        // first, which ends the painting, and then the writer.
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.drawText(QPointF(200, 200), QStringLiteral("Bergblick Druckerei"));
    }
    const DocumentReadResult result = InProcessDocumentReader(nullptr).read(pdf, modelPageOptions(), nullptr);
    ASSERT_TRUE(result.ok());
    const QImage page = QImage::fromData(result.reading->modelPagePNG, "PNG");
    ASSERT_FALSE(page.isNull());
    // The height is the longer side. With the limit of 1400 seen in the test above, the width
    // comes to 1190 * 1400 / 1684, about 989 pixels.
    EXPECT_EQ(page.size(), QSize(1190, 1684).scaled(chatCompletionImageBox, Qt::KeepAspectRatio));
    EXPECT_FALSE(page.hasAlphaChannel());
}

} // namespace
