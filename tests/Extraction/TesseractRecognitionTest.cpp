/*
 * Draws pages at run time and has Tesseract read them, either through the recognizer alone or
 * through the rename service with no language model. The fixture tries the engine on a blank page
 * before each test and skips the test when that gives no result, so a machine without Tesseract
 * reports skips, not failures. Generated files go into a temporary folder, and the fields or lines
 * that come back are compared with the drawn text. The closing table on split decimals works on
 * plain strings, so it stands outside the fixture and runs without an engine.
 */
#include "Common/Settings.h"
#include "ExtractionFixtures.h"
#include "QtGTestPrinters.h"

#include "Extraction/RenameSuggestionService.h"
#include "Extraction/TesseractTextRecognizer.h"

#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

namespace {

using namespace ExtractionFixtures;

// The item price 1240.00 differs from the total 1340.44, so a test expecting the total fails if
// the wrong line is picked.
const QStringList invoiceLines{
    QStringLiteral("Bergblick Druckerei"),
    QStringLiteral("Invoice date 15.03.2024"),
    QStringLiteral("Printing 1240.00"),
    QStringLiteral("Total CHF 1340.44"),
};

// The real pipeline with Tesseract and no language model.
RenameSuggestion suggestWithoutModel(const QString &file)
{
    const RenameSuggestionService service(PDFTextExtractor{}, VisionVendorExtractor{}, {});
    // With no suggestion the callers compare the fields of a default object instead of
    // dereferencing an empty optional.
    return service.suggestName({file, {}, {}, resolveModelChoice(Settings(), std::nullopt), nullptr})
        .suggestion.value_or(RenameSuggestion{});
}

class TesseractRecognitionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A white page holds no text, so the probe asks only whether recognition ran at all.
        QImage probe(QSize(40, 40), QImage::Format_RGB32);
        probe.fill(Qt::white);
        // An empty optional means failure; a present but empty list would count as success.
        // GTEST_SKIP in SetUp also keeps the test body from running.
        if (!TesseractTextRecognizer().recognize({probe, 1}))
            GTEST_SKIP() << "Tesseract or its English language data is not installed";
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // GoogleTest builds a new fixture for each test, so each has its own folder, removed with the
    // fixture, and file names may repeat between tests.
    QTemporaryDir m_dir;
};

TEST_F(TesseractRecognitionTest, ScannedInvoiceGivesItsVendorDateAndTotal)
{
    // The name holds neither vendor nor date, so the expected values must come from the page.
    const QString file = path(QStringLiteral("Scanned Document 0003.pdf"));
    ASSERT_TRUE(writeImageOnlyPdf(file, renderedPage(invoiceLines)));
    const RenameSuggestion suggestion = suggestWithoutModel(file);
    EXPECT_EQ(suggestion.fields.merchant, QStringLiteral("Bergblick Druckerei"));
    EXPECT_EQ(suggestion.fields.date, QStringLiteral("2024-03-15"));
    EXPECT_EQ(suggestion.fields.currency, QStringLiteral("CHF"));
    EXPECT_EQ(suggestion.fields.amount, QStringLiteral("1340.44"));
}

TEST_F(TesseractRecognitionTest, TheEngineLoadsAheadOnlyForInstalledLanguagesAndPagesAreReadAfterwards)
{
    EXPECT_TRUE(TesseractTextRecognizer().prepareEngine());
    TesseractTextRecognizer::Settings missing;
    // A language code with no installed data makes loading fail, which has to show as false here.
    missing.languages = {QStringLiteral("qqq")};
    EXPECT_FALSE(TesseractTextRecognizer(missing).prepareEngine());

    // The thread's engine is loaded again for the languages the next page asks for.
    QImage page(QSize(40, 40), QImage::Format_RGB32);
    page.fill(Qt::white);
    // Asks for the default languages straight after the failed load, so a failure that stuck to
    // the thread would show up here.
    EXPECT_TRUE(TesseractTextRecognizer().recognize({page, 1}).has_value());
}

TEST_F(TesseractRecognitionTest, PhotoIsReadUprightByItsExifOrientation)
{
    // Orientation 6: the stored pixels are turned a quarter anticlockwise; shown upright they read
    // normally.
    const QImage stored = renderedPage(invoiceLines).transformed(QTransform().rotate(-90));
    const QString file = path(QStringLiteral("photo.jpg"));
    // The stored pixels lie sideways, and tag 6 records the clockwise quarter turn that undoes
    // this.
    ASSERT_TRUE(writeJpegWithOrientation(file, stored, 6));
    const RenameSuggestion suggestion = suggestWithoutModel(file);
    EXPECT_EQ(suggestion.fields.merchant, QStringLiteral("Bergblick Druckerei"));
    EXPECT_EQ(suggestion.fields.amount, QStringLiteral("1340.44"));
}

TEST_F(TesseractRecognitionTest, LinesComeWithBottomLeftBoxesAndConfidences)
{
    const auto lines = TesseractTextRecognizer().recognize({renderedPage(invoiceLines), 1});
    ASSERT_TRUE(lines);
    ASSERT_GE(lines->size(), 4);
    const TextObservation &letterhead = lines->front();
    const TextObservation &total = lines->back();
    EXPECT_EQ(letterhead.text, QStringLiteral("Bergblick Druckerei"));
    // Boxes are fractions of the page with y growing upwards, so the first line lies above the
    // middle. Measured from the top, its centre would be a small number and both checks would
    // fail.
    EXPECT_GT(letterhead.boundingBox.center().y(), 0.55);
    EXPECT_GT(letterhead.boundingBox.center().y(), total.boundingBox.center().y());
    for (const TextObservation &line : *lines) {
        EXPECT_GE(line.boundingBox.height(), TesseractTextRecognizer::minimumTextHeight)
            << line.text.toStdString();
        EXPECT_GT(line.confidence, 0.5) << line.text.toStdString();
        EXPECT_LE(line.confidence, 1.0);
        // The box must lie wholly within the unit square; touching an edge is allowed.
        EXPECT_TRUE(QRectF(0, 0, 1, 1).contains(line.boundingBox)) << line.text.toStdString();
    }
}

TEST_F(TesseractRecognitionTest, LinesBelowTheMinimumHeightAreDropped)
{
    // The same 13-pixel footer stays on a 1000-pixel page (0.012 is 12 pixels) and is dropped on a
    // 2000-pixel one (24 pixels).
    const auto footerLines = [](int pageHeight) {
        QImage page = renderedPage({QStringLiteral("Large Heading Line")}, QSize(800, pageHeight), 40);
        {
            // The inner block ends the painter before the image is handed on for recognition.
            QPainter painter(&page);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(13);
            painter.setFont(font);
            painter.drawText(60, pageHeight - 100, QStringLiteral("small footer words"));
        }
        TesseractTextRecognizer::Settings settings;
        // Without trimming, the blank space below the heading stays part of the page height, on
        // which the limits of 12 and 24 pixels depend.
        settings.trimToContent = false;
        QStringList texts;
        // A failed recognition becomes an empty list, which then fails the comparison with the
        // expected lines.
        for (const TextObservation &line :
             TesseractTextRecognizer(settings).recognize({page, 1}).value_or(QList<TextObservation>{})) {
            texts.append(line.text);
        }
        return texts;
    };
    EXPECT_EQ(footerLines(1000),
              (QStringList{QStringLiteral("Large Heading Line"), QStringLiteral("small footer words")}));
    EXPECT_EQ(footerLines(2000), QStringList{QStringLiteral("Large Heading Line")});
}

TEST(TesseractLineTextTest, AmountsSplitAfterTheirDecimalPointAreJoined)
{
    // A space after a decimal point or comma goes when digits stand before it and exactly two
    // follow, as in "65. 20". It stays before three digits ("2. 500"), before a number with its
    // own decimals ("3. 12.50"), before a word, and when no digit precedes the point ("Item. 20").
    const struct
    {
        const char *line;
        const char *joined;
    } cases[] = {
        {"Total Sales RM 65. 20", "Total Sales RM 65.20"},
        {"Service Charge RM 0. 00", "Service Charge RM 0.00"},
        {"Betrag 12, 50 EUR", "Betrag 12,50 EUR"},
        {"TOTAL 1,234. 56 CASH 20. 00", "TOTAL 1,234.56 CASH 20.00"},
        {"Total 65.20", "Total 65.20"},
        {"Qty 2. 500 g", "Qty 2. 500 g"},
        {"Table 3. 12.50", "Table 3. 12.50"},
        {"Step 1. Open", "Step 1. Open"},
        {"Item. 20", "Item. 20"},
    };
    for (const auto &[line, joined] : cases) {
        EXPECT_EQ(TesseractTextRecognizer::joinedSplitDecimals(QString::fromUtf8(line)),
                  QString::fromUtf8(joined))
            << line;
    }
}

} // namespace
