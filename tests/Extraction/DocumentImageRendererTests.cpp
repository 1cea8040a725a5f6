/*
 * Checks how a PDF page or a photo becomes the picture handed to the model, and how that picture's
 * file is kept private and removed again. Bitmap sizes and pixels are checked by rendering an
 * opened PDF directly. The file tests take the longer path: the document reader produces PNG
 * bytes, and the renderer writes them to a new file in the model input folder. The sample
 * documents are made on the spot. That folder is shared, so a test can't assume that it holds only
 * its own files.
 */
#include "Extraction/DocumentImageRenderer.h"
#include "HandWrittenPdf.h"

#include "Common/PrivateTemporaryFolder.h"
#include "Extraction/DocumentReading.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

namespace {

using DossioTest::testFile;

// A one-page PDF of the given size in points with a black bar at the top left.
QString writePDF(const QString &name, QSizeF points)
{
    const QString path = testFile(name);
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots per inch one painter unit is one point, so the bar drawn below is 100 by 20
    // points.
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRectF(0, 0, 100, 20), Qt::black);
    painter.end();
    return path;
}

// A hand-written PDF whose one page has the given media box (QPdfWriter cannot make odd boxes);
// without a box, a document without pages.
QString writeRawPDF(const QString &name, const std::optional<QByteArray> &mediaBox,
                    const QByteArray &content = {})
{
    // The references inside these objects rely on their order: catalog 1, page tree 2, page 3,
    // content 4. An object inserted in between would need them renumbered.
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    if (mediaBox) {
        objects.append("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [" + *mediaBox + "] /Contents 4 0 R >>");
        // The length counts the content alone, without the line breaks that set it off from the
        // stream keywords.
        objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream");
    } else {
        objects.append("<< /Type /Pages /Kids [] /Count 0 >>");
    }
    const QByteArray pdf = HandWrittenPdf::ofObjects(objects);
    const QString path = testFile(name);
    QFile file(path);
    // An ASSERT can't be used here, because it returns without a value and this function returns a
    // path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    return path;
}

// The renderer's bitmap of the file's first page; nothing when the file does not open as a PDF.
std::optional<QImage> firstPage(const QString &pdf)
{
    QPdfDocument document;
    if (document.load(pdf) != QPdfDocument::Error::None)
        return std::nullopt;
    return DocumentImageRenderer::renderFirstPDFPage(document);
}

// The first page as the document reader hands it to the model.
QByteArray modelPage(const QString &pdf)
{
    DocumentReadOptions options;
    options.modelPage = true;
    const DocumentReadResult result = InProcessDocumentReader(nullptr).read(pdf, options, nullptr);
    // A failed reading and a reading without a page picture both end as empty bytes, so a test
    // that needs a picture must first check that there is one.
    return result.reading ? result.reading->modelPagePNG : QByteArray();
}

QString modelInputFolder()
{
    // The folder's name is spelled out here, so renaming it in the renderer makes the tests fail.
    return QDir(*privateTemporaryFolder().path).filePath(QStringLiteral("Dossio Model Input"));
}

} // namespace

TEST(DocumentImageRenderer, AnImageFileGoesOnlyAsTheReadersPictureNeverItself)
{
    const DocumentImageRenderer renderer;
    const QString receipt = testFile(QStringLiteral("receipt.jpg"));
    QImage photo(900, 1200, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    ASSERT_TRUE(photo.save(receipt, "JPEG"));
    DocumentReadOptions options;
    options.modelPage = true;
    const DocumentReadResult read = InProcessDocumentReader(nullptr).read(receipt, options, nullptr);
    ASSERT_TRUE(read.ok());
    const std::optional<QString> image = renderer.renderModelInputImage(read.reading->modelPagePNG);
    ASSERT_TRUE(image.has_value());
    EXPECT_NE(*image, receipt);
    EXPECT_EQ(QFileInfo(*image).absolutePath(), modelInputFolder());
    // A photo keeps its pixel size, whereas PDF pages are rendered at two pixels per point.
    EXPECT_EQ(QImage(*image, "PNG").size(), QSize(900, 1200));
    // Takes the document's path as well as the picture's; the checks below make sure that only the
    // picture goes.
    DocumentImageRenderer::removeModelInputImage(receipt, *image);
    EXPECT_FALSE(QFileInfo::exists(*image));
    EXPECT_TRUE(QFileInfo::exists(receipt));
    // Without a picture from the reader, nothing goes, whatever the file.
    EXPECT_EQ(renderer.renderModelInputImage({}), std::nullopt);
}

TEST(DocumentImageRenderer, FirstPDFPageBecomesANewPNGInThePrivateModelInputFolderUntilRemoved)
{
    const DocumentImageRenderer renderer;
    const QString pdf = writePDF(QStringLiteral("invoice.PDF"), QSizeF(300, 200));
    const QByteArray png = modelPage(pdf);
    ASSERT_FALSE(png.isEmpty());

    // The same bytes are written twice on purpose: each call must make a file of its own, so that
    // removing one picture can't take away another that is still in use.
    const std::optional<QString> first = renderer.renderModelInputImage(png);
    const std::optional<QString> second = renderer.renderModelInputImage(png);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(QFileInfo(*first).absolutePath(), modelInputFolder());
    const QRegularExpression uuidName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
    EXPECT_TRUE(uuidName.match(QFileInfo(*first).fileName()).hasMatch()) << qPrintable(*first);
    // Masks out the owner's rights; what is left must be empty, so neither the group nor others
    // may list the folder.
    EXPECT_EQ(QFileInfo(modelInputFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());

    const QImage image(*first, "PNG");
    ASSERT_FALSE(image.isNull());
    // 300 by 200 points at two pixels per point.
    EXPECT_EQ(image.size(), QSize(600, 400));
    EXPECT_EQ(image.pixelColor(590, 390), QColor(Qt::white)); // opaque white where the page is empty
    EXPECT_LT(image.pixelColor(10, 10).lightness(), 60);      // the bar, at twice its size

    DocumentImageRenderer::removeModelInputImage(pdf, *first);
    EXPECT_FALSE(QFileInfo::exists(*first));
    // A document is never removed, only our own page images.
    DocumentImageRenderer::removeModelInputImage(pdf, pdf);
    EXPECT_TRUE(QFileInfo::exists(pdf));
    // The second picture was left in place for this. The count is a lower bound, since leftovers
    // of other tests may be in the folder too.
    EXPECT_GE(DocumentImageRenderer::removeLeftoverImages(), 1);
    EXPECT_FALSE(QFileInfo::exists(*second));
}

TEST(DocumentImageRenderer, APDFWithoutPageImageGetsNone)
{
    EXPECT_EQ(DocumentImageRenderer().renderModelInputImage({}), std::nullopt);
}

TEST(DocumentImageRenderer, PageSizesAreCutToWholePixels)
{
    const std::optional<QImage> bitmap =
        firstPage(writeRawPDF(QStringLiteral("odd.pdf"), QByteArray("0 0 100.7 50.2")));
    ASSERT_TRUE(bitmap.has_value());
    // Twice 100.7 by 50.2 is 201.4 by 100.4, and the fractions are dropped, not rounded up.
    EXPECT_EQ(bitmap->size(), QSize(201, 100));
}

TEST(DocumentImageRenderer, MediaBoxAtAnOffsetLandsOnTheBitmapsOrigin)
{
    // A black square in the box's lower-left corner.
    const std::optional<QImage> bitmap = firstPage(
        writeRawPDF(QStringLiteral("offset.pdf"), QByteArray("50 50 662 842"), "0 g 50 50 20 20 re f"));
    ASSERT_TRUE(bitmap.has_value());
    // The box runs from 50 to 662 and from 50 to 842, so the page is 612 by 792 points, doubled
    // here.
    ASSERT_EQ(bitmap->size(), QSize(1224, 1584));
    // PDF counts upwards from the bottom and the bitmap downwards from the top, so the square lies
    // in the last rows. Its 20 points cover 40 pixels: 10 pixels from the corner is inside it, 60
    // is outside in either direction.
    EXPECT_LT(bitmap->pixelColor(10, 1584 - 10).lightness(), 60);
    EXPECT_EQ(bitmap->pixelColor(60, 1584 - 10), QColor(Qt::white));
    EXPECT_EQ(bitmap->pixelColor(10, 1584 - 60), QColor(Qt::white));
}

TEST(DocumentImageRenderer, OutsizedPagesAreRenderedAtMostTheLongSideRecognitionNeeds)
{
    const std::optional<QImage> bitmap =
        firstPage(writeRawPDF(QStringLiteral("strip.pdf"), QByteArray("0 0 1000 14400")));
    ASSERT_TRUE(bitmap.has_value());
    // Doubling would give 2000 by 28800. The long side is held to 4000 instead, a scale of 4000 /
    // 14400, which leaves 277.8 and so 277 pixels for the width.
    EXPECT_EQ(bitmap->size(), QSize(277, 4000));
}

TEST(DocumentImageRenderer, ConcurrentWritesMakeFilesOfTheirOwn)
{
    const DocumentImageRenderer renderer;
    const QString first = writePDF(QStringLiteral("first.pdf"), QSizeF(200, 100));
    const QString second = writePDF(QStringLiteral("second.pdf"), QSizeF(100, 200));
    std::optional<QString> one;
    std::optional<QString> two;
    // Reading the PDF happens inside the thread as well, so both reading and writing may overlap.
    // Each thread fills only its own result, and the results are looked at only after both joins.
    std::thread a([&] { one = renderer.renderModelInputImage(modelPage(first)); });
    std::thread b([&] { two = renderer.renderModelInputImage(modelPage(second)); });
    a.join();
    b.join();
    ASSERT_TRUE(one && two);
    EXPECT_NE(*one, *two);
    EXPECT_EQ(QImage(*one).size(), QSize(400, 200));
    EXPECT_EQ(QImage(*two).size(), QSize(200, 400));
}

TEST(DocumentImageRenderer, UnrenderablePagesGiveNoImage)
{
    QFile corrupt(testFile(QStringLiteral("corrupt.pdf")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("%PDF-1.4 this is not a document");
    // Closing writes the buffered bytes out before the file is opened again by its path.
    corrupt.close();

    struct Case
    {
        const char *name;
        QString path;
    };
    const Case cases[] = {
        {"corrupt file", corrupt.fileName()},
        {"missing file", testFile(QStringLiteral("absent.pdf"))},
        // (PDFium itself replaces an empty media box by a default page, so that guard cannot be
        // reached from a file.)
        {"no pages", writeRawPDF(QStringLiteral("no-pages.pdf"), std::nullopt)},
    };
    // Both paths have to cope with each document: direct rendering gives no bitmap, and the reader
    // gives no page picture.
    for (const Case &testCase : cases) {
        EXPECT_FALSE(firstPage(testCase.path).has_value()) << testCase.name;
        EXPECT_TRUE(modelPage(testCase.path).isEmpty()) << testCase.name;
    }
}
