/*
 * Checks the two ways text is taken from a document: the text layer of a PDF, and a page image
 * passed to a recognizer. Most tests write a small file into a temporary folder, read it back
 * through PDFTextExtractor or VisionVendorExtractor and compare text, image size or orientation. A
 * fake recognizer replaces the engine where recognition is involved, so the tests can count its
 * calls and look at the page it was given. The rules for cleaning text, sizing pages and turning
 * images are checked directly with tables of inputs and results.
 */
#include "ExtractionFixtures.h"
#include "FakeTextRecognizer.h"
#include "HandWrittenPdf.h"
#include "QtGTestPrinters.h"

#include "Extraction/PDFTextExtractor.h"
#include "Extraction/RenameSuggestionService.h"
#include "Extraction/TesseractTextRecognizer.h"
#include "Extraction/VisionVendorExtractor.h"

#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace ExtractionFixtures;

// Needs no probe for an engine, as these tests never run real recognition.
class TextSourcesTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

TEST_F(TextSourcesTest, TextLayerHoldsTheFirstThreePages)
{
    const QString file = path(QStringLiteral("five.pdf"));
    ASSERT_TRUE(writeTextPdf(file, {{QStringLiteral("Alpha one")},
                                    {QStringLiteral("Beta two")},
                                    {QStringLiteral("Gamma three")},
                                    {QStringLiteral("Delta four")},
                                    {QStringLiteral("Epsilon five")}}));
    // Pages four and five are left out, and the others are joined by single line breaks with none
    // at the end.
    EXPECT_EQ(PDFTextExtractor{}.extractText(file), QStringLiteral("Alpha one\nBeta two\nGamma three"));
}

// True when each surrogate belongs to a high-low pair. For D83D DCDE the index skips the second
// half and the text passes; for D83D followed by a space the half stands alone and the result is
// false.
bool isValidUtf16(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return false;
    return true;
}

// A one-page PDF in Helvetica whose ToUnicode map gives the code "A" the text `unicodeOfA` (hex
// UTF-16); the page shows `lines` from the top.
QByteArray pdfWithToUnicode(const QByteArray &unicodeOfA, const QList<QByteArray> &lines)
{
    // Only code 41, the letter "A", gets an entry here, so just that letter changes its meaning
    // when text is extracted.
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                            "/CMapName /Fixture def /CMapType 2 def\n"
                            "1 begincodespacerange <00> <FF> endcodespacerange\n"
                            "1 beginbfchar <41> <" +
                            unicodeOfA +
                            "> endbfchar\n"
                            "endcmap CMapName currentdict /CMap defineresource pop end end";
    // Text starts 20 points from the left and 360 up on a page 400 high; T* then moves down by the
    // 14 points set with TL.
    QByteArray content = "BT /F1 12 Tf 20 360 Td 14 TL\n";
    // Lines go into PDF string literals unescaped, so they must not contain backslashes or
    // unbalanced parentheses.
    for (const QByteArray &line : lines)
        content += "(" + line + ") Tj T*\n";
    content += "ET";
    // References such as "4 0 R" rely on this order: catalog 1, page tree 2, page 3, content 4,
    // font 5, character map 6. Moving an entry means renumbering them. The stream lengths are
    // taken from the finished bytes, so the content and map can change freely.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding"
        " /ToUnicode 6 0 R >>",
        "<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream",
    };
    return HandWrittenPdf::ofObjects(objects);
}

// A letterhead pictograph whose font maps it to half a surrogate pair (as some invoice generators'
// fonts do) reaches the text as that half; a regular expression then matches nothing in the page.
TEST_F(TextSourcesTest, BrokenPictographInTheTextLayerHidesNoDate)
{
    const QString file = path(QStringLiteral("pictograph.pdf"));
    // D83D is a high half with no partner. Only the first line contains an "A", so the date line
    // itself is intact and must still be found.
    ASSERT_TRUE(
        writeFile(file, pdfWithToUnicode("D83D", {"A +33 4 50 44 68 99", "Date de facture 13/11/2017"})));
    const QString text = PDFTextExtractor{}.extractText(file);
    EXPECT_TRUE(isValidUtf16(text));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Date de facture 13/11/2017"))) << text.toStdString();
    // The date is read day first: 13/11/2017 becomes 2017-11-13.
    EXPECT_EQ(RenameSuggestionService::extractDate(text), QStringLiteral("2017-11-13"));
}

TEST_F(TextSourcesTest, PageTextIsCleanedForTheHeuristics)
{
    // These two halves form the pair below when high comes before low, so the same code units
    // serve for both the broken and the whole cases.
    const QString highHalf(QChar(0xD83D));
    const QString lowHalf(QChar(0xDCDE));
    const QString pair = QString::fromUcs4(U"\U0001F4DE");
    // Line ends become a single "\n", U+FFFE becomes a hyphen, and outer white space is trimmed. A
    // lone half is removed, which is why " +33 4" also loses its leading space. Low before high is
    // no pair, so both go, while a proper pair is kept.
    const struct
    {
        QString raw;
        QString cleaned;
    } cases[] = {
        {QStringLiteral("Total 10,00\r\nDate 01.02.2024\r\n"),
         QStringLiteral("Total 10,00\nDate 01.02.2024")},
        {QStringLiteral("SEPA") + QChar(0xFFFE) + QStringLiteral("Lastschrift"),
         QStringLiteral("SEPA-Lastschrift")},
        {highHalf + QStringLiteral(" +33 4"), QStringLiteral("+33 4")},
        {QStringLiteral("a") + lowHalf + QStringLiteral("b"), QStringLiteral("ab")},
        {QStringLiteral("a") + lowHalf + highHalf + QStringLiteral("b"), QStringLiteral("ab")},
        {QStringLiteral("Tel ") + pair + QStringLiteral(" 1"),
         QStringLiteral("Tel ") + pair + QStringLiteral(" 1")},
        {QStringLiteral("end ") + highHalf, QStringLiteral("end")},
    };
    for (const auto &[raw, cleaned] : cases)
        EXPECT_EQ(PDFTextExtractor::cleanedPageText(raw), cleaned) << raw.toStdString();
}

TEST_F(TextSourcesTest, PagesWithoutTextLeaveNoEmptyLine)
{
    const QString file = path(QStringLiteral("blank-first.pdf"));
    // The first page has no lines at all; joining its empty text as well would put a line break
    // before "Second page".
    ASSERT_TRUE(writeTextPdf(file, {{}, {QStringLiteral("Second page")}}));
    EXPECT_EQ(PDFTextExtractor{}.extractText(file), QStringLiteral("Second page"));
}

TEST_F(TextSourcesTest, ScannedPdfHasNoTextLayerAndRendersOnWhiteAtTwiceItsSize)
{
    const QString file = path(QStringLiteral("scan.pdf"));
    ASSERT_TRUE(writeImageOnlyPdf(file, renderedPage({QStringLiteral("Scanned")}, QSize(400, 600))));
    // QString treats null and empty as equal, so this accepts either.
    EXPECT_EQ(PDFTextExtractor{}.extractText(file), QString());
    const auto page = VisionVendorExtractor::pageImage(file);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->orientation, 1);
    // Rendering doubles the size in points, so 400 by 600 pixels means a PDF page of 200 by 300
    // points.
    EXPECT_EQ(page->image.size(), QSize(400, 600));
    EXPECT_EQ(page->image.pixelColor(2, 2), QColor(Qt::white));
}

TEST_F(TextSourcesTest, UpperCaseExtensionIsStillAPdf)
{
    const QString file = path(QStringLiteral("SCAN.PDF"));
    ASSERT_TRUE(writeTextPdf(file, {{QStringLiteral("Upper")}}));
    const auto page = VisionVendorExtractor::pageImage(file);
    ASSERT_TRUE(page);
    // The doubled size shows that the file was rendered as a PDF despite the capital letters in
    // its extension.
    EXPECT_EQ(page->image.size(), QSize(600, 800));
}

TEST_F(TextSourcesTest, RenderedPageIsOpaqueWhereThePdfDrawsNothing)
{
    const QString file = path(QStringLiteral("offset.pdf"));
    // The box starts at 50, 50 instead of zero and measures 612 by 792 points, which doubles to
    // 1224 by 1584 pixels. A renderer that ignored the offset would place the drawing 100 pixels
    // off.
    ASSERT_TRUE(writeRawPdf(file, QStringLiteral("50 50 662 842")));
    const auto image = VisionVendorExtractor::renderFirstPDFPage(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(1224, 1584));
    // The box's lower-left corner lands on the bitmap's bottom-left corner.
    EXPECT_EQ(image->pixelColor(10, 1584 - 10), QColor(Qt::blue));
    EXPECT_EQ(image->pixelColor(600, 600), QColor(Qt::white));
    // An untouched area must be painted white, not left transparent.
    EXPECT_EQ(image->pixelColor(600, 600).alpha(), 255);
}

TEST(PagePixelSize, TwiceThePointSizeCappedAtTheLongSideRecognitionNeeds)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // 1000 by 14400 doubles to 2000 by 28800; scaling the long side to 4000 leaves 277.8, cut to
    // 277. A side that comes to less than one pixel gives no size: 0.2 doubles to 0.4, and next to
    // 1e12 a side of 10 vanishes under the cap. NaN needs its own case because comparisons such as
    // "less than or equal to zero" are false for it.
    const QList<QPair<QSizeF, std::optional<QSize>>> cases{
        {QSizeF(612, 792), QSize(1224, 1584)}, {QSizeF(100.7, 50.2), QSize(201, 100)},
        {QSizeF(0, 792), std::nullopt},        {QSizeF(612, -1), std::nullopt},
        {QSizeF(qQNaN(), 792), std::nullopt},  {QSizeF(infinity, 792), std::nullopt},
        {QSizeF(1e12, 10), std::nullopt},      {QSizeF(14400, 14400), QSize(4000, 4000)},
        {QSizeF(0.2, 792), std::nullopt},      {QSizeF(1000, 14400), QSize(277, 4000)},
    };
    for (const auto &[points, expected] : cases) {
        EXPECT_EQ(VisionVendorExtractor::pagePixelSize(points), expected)
            << points.width() << "x" << points.height();
    }
}

TEST_F(TextSourcesTest, JpegKeepsItsExifOrientationAndStaysUnrotated)
{
    const QString file = path(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writeJpegWithOrientation(file, renderedPage({QStringLiteral("Photo")}, QSize(300, 200)), 6));
    const auto page = VisionVendorExtractor::pageImage(file);
    ASSERT_TRUE(page);
    // Loading reports the tag but leaves the pixels as stored. Turning is left to uprightImage,
    // which swaps the sides to 200 by 300; if loading turned them too, the page would be turned
    // twice.
    EXPECT_EQ(page->orientation, 6);
    EXPECT_EQ(page->image.size(), QSize(300, 200));
    EXPECT_EQ(TesseractTextRecognizer::uprightImage(page->image, page->orientation).size(), QSize(200, 300));
}

TEST_F(TextSourcesTest, PngWithoutOrientationIsUpright)
{
    const QString file = path(QStringLiteral("plain.png"));
    ASSERT_TRUE(renderedPage({QStringLiteral("Plain")}, QSize(120, 80)).save(file));
    const auto page = VisionVendorExtractor::pageImage(file);
    ASSERT_TRUE(page);
    // With no tag in the file, the orientation falls back to 1, which means no turn.
    EXPECT_EQ(page->orientation, 1);
}

TEST_F(TextSourcesTest, OnlyTheFirstFrameOfATiffIsRecognised)
{
    const QString file = path(QStringLiteral("frames.tiff"));
    // The frames differ in size, so the size of the page received tells which one was read.
    ASSERT_TRUE(writeMultiFrameTiff(file, {renderedPage({QStringLiteral("One")}, QSize(160, 120)),
                                           renderedPage({QStringLiteral("Two")}, QSize(320, 240))}));
    // The test keeps its own shared pointer so that it can question the recognizer after the
    // extractor has used it.
    auto recognizer = std::make_shared<FakeTextRecognizer>();
    const VisionVendorExtractor extractor(recognizer);
    EXPECT_EQ(extractor.recognizedText(file), QString());
    EXPECT_EQ(recognizer->calls(), 1);
    EXPECT_EQ(recognizer->lastPage().image.size(), QSize(160, 120));
}

TEST_F(TextSourcesTest, CorruptFileGivesNoTextAndNoImage)
{
    // The same bytes under three extensions cover a PDF that won't open, an image that won't
    // decode and a file that is neither type.
    for (const QString &name :
         {QStringLiteral("broken.pdf"), QStringLiteral("broken.png"), QStringLiteral("notes.txt")}) {
        const QString file = path(name);
        ASSERT_TRUE(writeFile(file, QByteArray("%PDF-1.7 \x01\x02 not really")));
        auto recognizer = std::make_shared<FakeTextRecognizer>();
        const VisionVendorExtractor extractor(recognizer);
        EXPECT_EQ(PDFTextExtractor{}.extractText(file), QString()) << name.toStdString();
        EXPECT_EQ(extractor.recognizedText(file), QString()) << name.toStdString();
        EXPECT_EQ(extractor.extractVendor(file), std::nullopt) << name.toStdString();
        // With no page image to read, the recognizer must not be called at all.
        EXPECT_EQ(recognizer->calls(), 0) << name.toStdString();
    }
    EXPECT_EQ(PDFTextExtractor{}.extractText(path(QStringLiteral("missing.pdf"))), QString());
}

TEST_F(TextSourcesTest, FailedRecognitionGivesEmptyTextAndNoVendor)
{
    const QString file = path(QStringLiteral("plain.png"));
    ASSERT_TRUE(renderedPage({QStringLiteral("Plain")}, QSize(120, 80)).save(file));
    // An empty optional makes the fake report failure, which differs from a successful run that
    // finds no lines. Callers see empty text and no vendor.
    const VisionVendorExtractor extractor(std::make_shared<FakeTextRecognizer>(std::nullopt));
    EXPECT_EQ(extractor.recognizedText(file), QString());
    EXPECT_EQ(extractor.extractVendor(file), std::nullopt);
}

TEST(RecognizedText, LinesJoinedUntrimmed)
{
    // The spaces around "Kern" survive, unlike in the text layer, where cleaning trims the ends of
    // a page.
    EXPECT_EQ(VisionVendorExtractor::recognizedText({FakeTextRecognizer::line(QStringLiteral(" Kern ")),
                                                     FakeTextRecognizer::line(QStringLiteral("Total"))}),
              QStringLiteral(" Kern \nTotal"));
}

TEST(UprightImage, EveryOrientationTurnsTheMarkedCornerTopLeft)
{
    // The pixel that must end up top-left after turning upright, per EXIF orientation.
    const QList<QPair<int, QPoint>> cases{{1, {0, 0}}, {2, {2, 0}}, {3, {2, 1}}, {4, {0, 1}},
                                          {5, {0, 0}}, {6, {0, 1}}, {7, {2, 1}}, {8, {2, 0}}};
    for (const auto &[orientation, marked] : cases) {
        // The sides differ in length so that a quarter turn shows in the size.
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setPixelColor(marked, Qt::red);
        const QImage upright = TesseractTextRecognizer::uprightImage(image, orientation);
        EXPECT_EQ(upright.pixelColor(0, 0), QColor(Qt::red)) << orientation;
        // Orientations 5 to 8 swap width and height. Corner and size are both needed: 1 and 5 both
        // mark (0, 0) and differ only in size, while 6 marks the bottom-left pixel (0, 1), which a
        // clockwise quarter turn brings to the top left.
        EXPECT_EQ(upright.size(), orientation >= 5 ? QSize(2, 3) : QSize(3, 2)) << orientation;
    }
}

} // namespace
