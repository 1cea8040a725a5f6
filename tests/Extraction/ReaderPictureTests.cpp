#include "ExtractionFixtures.h"
#include "TestEnvironment.h"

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

QString testFile(const QString &name)
{
    return QDir(DossioTest::testRootPath()).filePath(name);
}

// Grey with a dark block in the top left quarter, so that a turned picture shows it elsewhere.
QImage marked(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(QColor(220, 220, 220));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 4, size.height() / 4), QColor(20, 20, 20));
    return image;
}

QString saved(const QString &name, const QImage &image, const char *format)
{
    const QString path = testFile(name);
    EXPECT_TRUE(image.save(path, format)) << qPrintable(name);
    return path;
}

DocumentReadOptions modelPageOptions()
{
    DocumentReadOptions options;
    options.modelPage = true;
    return options;
}

TEST(ReaderPictures, TheModelGetsImageFilesUprightOpaqueAndWithinItsBox)
{
    QImage wide = marked(QSize(2800, 1000));
    QImage clear(300, 200, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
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
    const Case cases[] = {
        {"wide page", saved(QStringLiteral("model-wide.png"), wide, "PNG"), QSize(1400, 500)},
        {"tall page", saved(QStringLiteral("model-tall.png"), marked(QSize(1000, 2800)), "PNG"), QSize(500, 1400)},
        {"letter page at twice its points", saved(QStringLiteral("model-letter.png"), marked(QSize(1224, 1584)), "PNG"),
         QSize(1081, 1400)},
        {"small picture, not blown up", saved(QStringLiteral("model-small.jpg"), marked(QSize(600, 400)), "JPEG"),
         QSize(600, 400)},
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
        EXPECT_TRUE(pngDataURLForImage(saved(QStringLiteral("sent.png"), page, "PNG")).has_value())
            << testCase.name << ": the model's request takes it as it is";
    }
    const DocumentReadResult clearPage = reader.read(testFile(QStringLiteral("model-clear.png")), modelPageOptions(), nullptr);
    ASSERT_TRUE(clearPage.ok());
    EXPECT_EQ(QImage::fromData(clearPage.reading->modelPagePNG).pixelColor(10, 10), QColor(Qt::white));
    // Turned upright: the dark corner of the sideways photo is now top right.
    const DocumentReadResult upright = reader.read(turned, modelPageOptions(), nullptr);
    ASSERT_TRUE(upright.ok());
    const QImage page = QImage::fromData(upright.reading->modelPagePNG);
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
    EXPECT_EQ(page.size(), QSize(1190, 1684).scaled(chatCompletionImageBox, Qt::KeepAspectRatio));
    EXPECT_FALSE(page.hasAlphaChannel());
}

} // namespace
