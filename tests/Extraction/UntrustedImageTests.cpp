#include "ExtractionFixtures.h"
#include "HeicFixture.h"
#include "HostileDocumentFixtures.h"
#include "SampleInvoiceTruth.h"
#include "TestEnvironment.h"

#include "Common/ImageFileFormat.h"
#include "Extraction/DocumentReaderPool.h"
#include "Extraction/RenameSuggestionService.h"
#include "Extraction/VisionVendorExtractor.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTransform>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

namespace {

using namespace ExtractionFixtures;
using F = DocumentReadFailure;

using DossioTest::testFile;

std::shared_ptr<DocumentReaderPool> readerPool(DocumentReaderPool::Limits limits = {})
{
    DocumentReaderPool::Settings settings;
    settings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    settings.limits = limits;
    return std::make_shared<DocumentReaderPool>(settings);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// A blank 8-bit grey PNG of side x side pixels, made without ever holding the image.
bool writeBlankGreyPng(const QString &path, int side)
{
    const auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray out;
        const quint32 length = qToBigEndian(quint32(data.size()));
        out.append(reinterpret_cast<const char *>(&length), 4);
        const QByteArray body = type + data;
        out += body;
        const quint32 crc = qToBigEndian(
            quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
        out.append(reinterpret_cast<const char *>(&crc), 4);
        return out;
    };
    QByteArray header(13, '\0');
    qToBigEndian(quint32(side), header.data());
    qToBigEndian(quint32(side), header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 0; // grey
    QByteArray row(side + 1, char(0xFF));
    row[0] = 0; // no filter
    const QByteArray deflated = HostileDocumentFixtures::deflatedRepeats(row, qint64(row.size()) * side, 6);
    return writeFile(path, QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                               chunk("IDAT", deflated) + chunk("IEND", {}));
}

QString recognisedText(const DocumentReadResult &result)
{
    return result.ok() && result.reading->observations
               ? VisionVendorExtractor::recognizedText(*result.reading->observations)
               : QString();
}

// An SVG reads other files through its links; it is refused unread, by its name or, under another
// name, by its content, however its links point at another image or a named pipe.
TEST(UntrustedImages, DrawingsAreRefusedAtOnceAndTheirLinksAreNeverFollowed)
{
    const QString other = testFile(QStringLiteral("other-invoice.png"));
    ASSERT_TRUE(
        renderedPage({QStringLiteral("Nordlicht Optik"), QStringLiteral("Total 99.00 EUR")}).save(other));
    const QString fifo = testFile(QStringLiteral("pipe-an-svg-links-to"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto svgLinking = [](const QString &target) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"800\" height=\"1000\"><image xlink:href=\"" +
               QFile::encodeName(target) +
               "\" width=\"800\" height=\"1000\"/><text x=\"10\" y=\"20\">Hi</text></svg>";
    };
    struct Case
    {
        const char *name;
        QString path;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"linking another image", testFile(QStringLiteral("receipt.svg")), svgLinking(other)},
        {"linking a named pipe", testFile(QStringLiteral("pipe.svg")), svgLinking(fifo)},
        {"named as a PNG", testFile(QStringLiteral("disguised.png")),
         "<?xml version=\"1.0\"?>\n" + svgLinking(other)},
    };
    // The reader's own limits are far away: a followed link would read the other image, or wait
    // for the pipe until the wall-time limit, and end otherwise than refused.
    const auto readers = readerPool();
    const InProcessDocumentReader inProcess(nullptr);
    for (const Case &testCase : cases) {
        ASSERT_TRUE(writeFile(testCase.path, testCase.bytes)) << testCase.name;
        for (const DocumentReader *reader : {static_cast<const DocumentReader *>(readers.get()),
                                             static_cast<const DocumentReader *>(&inProcess)}) {
            const DocumentReadResult result = reader->read(testCase.path, {}, nullptr);
            EXPECT_FALSE(result.ok()) << testCase.name;
            EXPECT_EQ(result.failure, F::drawing) << testCase.name;
            EXPECT_FALSE(recognisedText(result).contains(QStringLiteral("Nordlicht"))) << testCase.name;
        }
        EXPECT_FALSE(VisionVendorExtractor::decodeImage(testCase.path).has_value()) << testCase.name;
    }
    EXPECT_EQ(documentReadFailureMessage(F::drawing),
              QStringLiteral("This is a drawing (SVG), not a scan or photo; drawings are not read."));
}

// Cut in half, each format fails as damaged instead of being read as a page with its lower half
// blank; a format without a decoder here fails as not supported.
TEST(UntrustedImages, CutOffImagesFailAsDamagedAndUnknownFormatsAsNotSupported)
{
    const QImage page = renderedPage({QStringLiteral("Cafe Blume"), QStringLiteral("Total 9.00 USD")});
    struct Case
    {
        const char *name;
        QByteArray bytes;
        F failure;
    };
    const QByteArray jpeg = encoded(page, "JPEG");
    const QByteArray png = encoded(page, "PNG");
    const QByteArray tiff = encoded(page, "TIFF");
    const QByteArray webp = encoded(page, "WEBP");
    const Case cases[] = {
        {"JPEG", jpeg.left(jpeg.size() / 2), F::damaged},
        {"PNG", png.left(png.size() / 2), F::damaged},
        {"TIFF", tiff.left(tiff.size() / 2), F::damaged},
        {"WebP", webp.left(webp.size() / 2), F::damaged},
        {"JPEG 2000", QByteArray("\x00\x00\x00\x0CjP  \r\n\x87\n", 12) + QByteArray(200, 'x'),
         F::unsupportedImageFormat},
        {"no image at all", QByteArray(300, 'x'), F::unsupportedImageFormat},
    };
    const auto readers = readerPool();
    int index = 0;
    for (const Case &testCase : cases) {
        const QString path = testFile(QStringLiteral("cut-%1.img").arg(index++));
        ASSERT_TRUE(writeFile(path, testCase.bytes)) << testCase.name;
        const DocumentReadResult result = readers->read(path, {}, nullptr);
        EXPECT_FALSE(result.ok()) << testCase.name;
        EXPECT_EQ(result.failure, testCase.failure)
            << testCase.name << ": " << qPrintable(documentReadFailureMessage(result.failure));
    }
    // Whole, the same files read.
    for (const auto &[name, bytes] :
         {std::pair{"JPEG", jpeg}, std::pair{"PNG", png}, std::pair{"TIFF", tiff}, std::pair{"WebP", webp}}) {
        EXPECT_EQ(ImageFileFormat::completeness(ImageFileFormat::sniff(bytes.left(64)), bytes),
                  ImageFileFormat::Completeness::complete)
            << name;
    }
    const QString whole = testFile(QStringLiteral("whole.jpg"));
    ASSERT_TRUE(writeFile(whole, jpeg));
    EXPECT_TRUE(recognisedText(readers->read(whole, {}, nullptr)).contains(QStringLiteral("9.00")));
}

// A phone's HEIC photo of a sample invoice, taken sideways: read upright, with the invoice's fields.
TEST(UntrustedImages, AHeicPhotoOfAnInvoiceIsReadUprightWithItsFields)
{
    const DossioTest::SampleInvoiceTruth &truth = DossioTest::sampleInvoiceTruths().at(3);
    const QString pdf = testFile(QStringLiteral("sample.pdf"));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(":/SampleInvoices/") + truth.resourceName + QStringLiteral(".pdf"), pdf));
    const std::optional<QImage> page = VisionVendorExtractor::renderFirstPDFPage(pdf);
    ASSERT_TRUE(page.has_value());
    const QString heic = testFile(QStringLiteral("IMG_0042.HEIC"));
    ASSERT_TRUE(DossioTest::writeSidewaysHeic(heic, *page));

    const auto readers = readerPool();
    const RenameSuggestionService service(readers, RenameSuggestionService::ModelExtractor());
    RenameSuggestionRequest request;
    request.filePath = heic;
    const RenameSuggestionResult result = service.suggestName(request);
    ASSERT_TRUE(result.suggestion.has_value()) << qPrintable(result.failureMessage);
    const RenameFields &fields = result.suggestion->fields;
    EXPECT_EQ(fields.date, truth.date);
    EXPECT_EQ(fields.merchant, truth.merchant);
    EXPECT_EQ(fields.currency, truth.currency);
    EXPECT_EQ(fields.amount, truth.amount);
    EXPECT_EQ(fields.vatPercent, truth.vatPercent);

    // The preview's pixels come upright from the reader.
    DocumentReadOptions preview;
    preview.preview = PreviewRequest::picture();
    const DocumentReadResult pixels = readers->read(heic, preview, nullptr);
    ASSERT_TRUE(pixels.ok()) << qPrintable(documentReadFailureMessage(pixels.failure));
    EXPECT_FALSE(pixels.reading->observations.has_value());
    EXPECT_EQ(pixels.reading->previewImage.size(), page->size());

    // Cut short, it is damaged.
    QFile whole(heic);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QString cut = testFile(QStringLiteral("cut.heic"));
    ASSERT_TRUE(writeFile(cut, whole.readAll().left(whole.size() / 2)));
    const DocumentReadResult damaged = readers->read(cut, {}, nullptr);
    EXPECT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.failure, F::damaged) << qPrintable(documentReadFailureMessage(damaged.failure));
}

// What a reader can read must not depend on what it read before: a blank 16000 x 16000 grey scan
// (decoded whole, then made smaller) reads alike in a reader that has read nothing yet and in one
// that has read a large photo first, with the application's limits.
TEST(UntrustedImages, AHugeBlankScanReadsAlikeInAFreshAndAWarmReader)
{
    const QString blank = testFile(QStringLiteral("blank.png"));
    ASSERT_TRUE(writeBlankGreyPng(blank, 16000));
    const QString photo = testFile(QStringLiteral("photo.jpg"));
    QImage picture(6000, 4000, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(photo, "JPEG"));
    picture = QImage();

    const auto fresh = readerPool();
    const DocumentReadResult first = fresh->read(blank, {}, nullptr);
    const auto warm = readerPool();
    ASSERT_TRUE(warm->read(photo, {}, nullptr).ok());
    const DocumentReadResult second = warm->read(blank, {}, nullptr);
    ASSERT_EQ(warm->startedProcessIDs().size(), 1) << "both documents in one reader";
    EXPECT_TRUE(first.ok()) << qPrintable(documentReadFailureMessage(first.failure));
    EXPECT_EQ(second.ok(), first.ok()) << qPrintable(documentReadFailureMessage(second.failure));
}

// Cut short, or with their last part never written (zeros, as a download that reserved the file's
// size leaves it), GIF, BMP, HEIC and WebP files fail as damaged; whole, they read. A BMP whose file
// size field is 0, as many writers leave it, is judged by the rows its header announces.
TEST(UntrustedImages, CutAndUnwrittenImagesFailAsDamagedWhateverTheirSizeFieldsSay)
{
    using namespace HostileDocumentFixtures;
    const QImage page = renderedPage({QStringLiteral("Cafe Blume"), QStringLiteral("Total 9.00 USD")});
    const QByteArray gif = gifOf(page);
    QByteArray bmp = encoded(page, "BMP");
    qToLittleEndian(quint32(0), bmp.data() + 2);
    const QByteArray heic = DossioTest::encodedHeic(page);
    const QByteArray webp = encoded(page, "WEBP");
    const QByteArray jpeg = encoded(page, "JPEG");
    const QByteArray png = encoded(page, "PNG");
    ASSERT_FALSE(heic.isEmpty());
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case damaged[] = {
        {"GIF cut in half", gif.left(gif.size() / 2)},
        {"GIF, last half unwritten", withUnwrittenTail(gif, 0.5)},
        {"BMP with a size field of 0, cut to three quarters", bmp.left(bmp.size() * 3 / 4)},
        {"BMP, last quarter unwritten", withUnwrittenTail(bmp, 0.25)},
        {"HEIC, last quarter unwritten", withUnwrittenTail(heic, 0.25)},
        {"WebP, last quarter unwritten", withUnwrittenTail(webp, 0.25)},
        {"JPEG, last quarter unwritten", withUnwrittenTail(jpeg, 0.25)},
        {"PNG, last quarter unwritten", withUnwrittenTail(png, 0.25)},
    };
    const auto readers = readerPool();
    int index = 0;
    for (const Case &testCase : damaged) {
        const QString path = testFile(QStringLiteral("unwritten-%1.img").arg(index++));
        ASSERT_TRUE(writeFile(path, testCase.bytes)) << testCase.name;
        const DocumentReadResult result = readers->read(path, {}, nullptr);
        EXPECT_FALSE(result.ok()) << testCase.name << ": " << qPrintable(recognisedText(result));
        EXPECT_EQ(documentReadFailureMessage(result.failure),
                  QStringLiteral("This document is damaged or incomplete."))
            << testCase.name;
    }
    const Case whole[] = {{"GIF", gif}, {"BMP with a size field of 0", bmp}, {"HEIC", heic}, {"WebP", webp}};
    for (const Case &testCase : whole) {
        const QString path = testFile(QStringLiteral("whole-%1.img").arg(index++));
        ASSERT_TRUE(writeFile(path, testCase.bytes)) << testCase.name;
        const DocumentReadResult result = readers->read(path, {}, nullptr);
        EXPECT_TRUE(recognisedText(result).contains(QStringLiteral("9.00")))
            << testCase.name << ": " << qPrintable(documentReadFailureMessage(result.failure));
    }
}

// A BMP whose page really is black at its top is no download cut short: only a black band stored
// last, and only where zero is black, counts as unwritten.
TEST(UntrustedImages, BlackOrWhiteBandsOfRealBmpPagesAreNoMissingBytes)
{
    QImage page = renderedPage({QStringLiteral("Cafe Blume"), QStringLiteral("Total 9.00 USD")});
    struct Case
    {
        const char *name;
        QImage image;
    };
    QImage blackTopAndBottom = page.copy();
    {
        QPainter painter(&blackTopAndBottom);
        painter.fillRect(QRect(0, 0, page.width(), page.height() / 6), Qt::black);
        painter.fillRect(QRect(0, page.height() - page.height() / 6, page.width(), page.height() / 6),
                         Qt::black);
    }
    // A one-bit scan whose first colour is white: zero bytes are its white margin.
    QImage whiteAtZero(page.size(), QImage::Format_Mono);
    whiteAtZero.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    whiteAtZero.fill(0);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            whiteAtZero.setPixel(x, y, qGray(page.pixel(x, y)) < 128 ? 1 : 0);
    const Case cases[] = {
        {"black bands at both ends", blackTopAndBottom},
        {"white margin of a scan whose colour 0 is white", whiteAtZero},
    };
    for (const Case &testCase : cases) {
        const QByteArray bmp = encoded(testCase.image, "BMP");
        EXPECT_EQ(ImageFileFormat::completeness(ImageFileFormat::Kind::bmp, bmp),
                  ImageFileFormat::Completeness::complete)
            << testCase.name;
    }
}

// Structures no real image has are refused before any decoder sees them, each with a message that
// names what the image has too many of (not as taking too long: it is refused at once): a
// progressive JPEG of 101 or of 30,000 scans that change nothing, a HEIF grid of 141 x 141 tiles,
// one of a few tiles among 12,600 more items, a TIFF naming more than a million strips. A grid of a
// few tiles and progressive JPEGs of ordinary scans, or of as many as an encoder may write, read.
TEST(UntrustedImages, StructuresNoRealImageHasAreRefusedBeforeDecodingWithTheirLimitNamed)
{
    using namespace HostileDocumentFixtures;
    struct Case
    {
        const char *name;
        QString path;
        bool written;
        // Nothing: read.
        std::optional<F> failure;
    };
    const QString scans101 = testFile(QStringLiteral("scans-101.jpg"));
    const QString scans30000 = testFile(QStringLiteral("scans-30000.jpg"));
    const QString scans100 = testFile(QStringLiteral("scans-100.jpg"));
    const QString progressive = testFile(QStringLiteral("progressive.jpg"));
    const QString manyTiles = testFile(QStringLiteral("many-tiles.heic"));
    const QString manyItems = testFile(QStringLiteral("many-items.heic"));
    const QString grid = testFile(QStringLiteral("grid.heic"));
    const QString manyStrips = testFile(QStringLiteral("many-strips.tif"));
    // Qt writes a colour progressive JPEG in libjpeg's 10 scans.
    const Case cases[] = {
        {"JPEG of 101 scans", scans101, writeManyScanJpeg(scans101, QSize(800, 1000), 91),
         F::tooManyJpegScans},
        {"JPEG of 30,000 scans", scans30000, writeManyScanJpeg(scans30000, QSize(800, 1000), 29990),
         F::tooManyJpegScans},
        {"HEIF grid of 141 x 141 tiles", manyTiles, DossioTest::writeHeicGrid(manyTiles, 141, 141),
         F::tooManyHeifTiles},
        {"HEIF grid of 2 x 3 tiles among 12,600 more items", manyItems,
         DossioTest::writeHeicGrid(manyItems, 2, 3, 64, 12600), F::tooManyHeifItems},
        {"TIFF naming 1,000,001 strips", manyStrips, writeFile(manyStrips, tiffNamingStrips(1'000'001)),
         F::tooManyTiffStrips},
        {"JPEG of 100 scans", scans100, writeManyScanJpeg(scans100, QSize(800, 1000), 90), std::nullopt},
        {"progressive JPEG", progressive, writeManyScanJpeg(progressive, QSize(800, 1000), 0), std::nullopt},
        {"HEIF grid of 2 x 3 tiles", grid, DossioTest::writeHeicGrid(grid, 2, 3), std::nullopt},
    };
    const InProcessDocumentReader reader(nullptr);
    DocumentReadOptions preview;
    preview.preview = PreviewRequest::layout();
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_TRUE(testCase.written);
        // The reading of fields and the preview's picture alike.
        for (const DocumentReadOptions &options : {DocumentReadOptions{}, preview}) {
            const DocumentReadResult result = reader.read(testCase.path, options, nullptr);
            const std::optional<F> failure = result.ok() ? std::nullopt : std::optional(result.failure);
            EXPECT_EQ(failure, testCase.failure) << qPrintable(documentReadFailureMessage(result.failure));
        }
    }
}

// Each limit of an image's structure is told by what it is about, in the words of the messages of
// the memory and page limits ("This PDF has too many pages to read.").
TEST(UntrustedImages, ARefusedStructureSaysWhichLimitItIsBeyond)
{
    const std::pair<F, const char *> messages[] = {
        {F::tooManyJpegScans, "This JPEG image has too many scans to read."},
        {F::tooManyHeifTiles, "This HEIC image has too many tiles to read."},
        {F::tooManyHeifItems, "This HEIC image has too many parts to read."},
        {F::tooManyTiffStrips, "This TIFF image has too many strips or tiles to read."},
    };
    for (const auto &[failure, message] : messages)
        EXPECT_EQ(documentReadFailureMessage(failure), QString::fromLatin1(message));
}

// An image whose size is beyond what one image may take in memory needs too much memory; it is not
// "could not be decoded".
TEST(UntrustedImages, AnImageTooLargeToDecodeNeedsTooMuchMemory)
{
    // 40000 x 40000 grey pixels: decoded whole (Qt shrinks only colour images while reading them),
    // 1.5 GiB.
    QByteArray header(13, '\0');
    qToBigEndian(quint32(40000), header.data());
    qToBigEndian(quint32(40000), header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 0; // grey
    const auto chunk = [](const QByteArray &type, const QByteArray &data) {
        const QByteArray body = type + data;
        QByteArray out(4, '\0');
        qToBigEndian(quint32(data.size()), out.data());
        QByteArray crc(4, '\0');
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))),
                     crc.data());
        return out + body + crc;
    };
    const QString path = testFile(QStringLiteral("huge.png"));
    ASSERT_TRUE(writeFile(path, QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                                    chunk("IDAT", QByteArray::fromHex("789c030000000001")) +
                                    chunk("IEND", {})));
    const DocumentReadResult result = InProcessDocumentReader(nullptr).read(path, {}, nullptr);
    EXPECT_EQ(result.failure, F::needsTooMuchMemory);
    EXPECT_EQ(documentReadFailureMessage(result.failure),
              QStringLiteral("This document needs too much memory to read."));
}

} // namespace

// What a decoder holds besides the pixels it gives is told from the header: the coefficients of
// every block for a JPEG of several scans (progressive, or one scan per component), each component's
// blocks rounded up to whole MCUs, and nothing for a JPEG of one scan, whatever size it declares.
TEST(UntrustedImages, TheCoefficientsAJpegOfSeveralScansHoldsAreToldFromItsHeader)
{
    using namespace HostileDocumentFixtures;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        qint64 bufferBytes;
    };
    // Qt writes colour with chroma halved both ways: an MCU of 16 x 16 pixels holds four luma blocks
    // and one of each chroma.
    const Case cases[] = {
        {"grey, progressive, 26000 x 26000", jpegDeclaring(26000, true, QImage::Format_Grayscale8),
         qint64(3250) * 3250 * 128},
        {"colour, progressive, 30000 x 30000", jpegDeclaring(30000, true), qint64(1875) * 1875 * 6 * 128},
        {"colour, progressive, 1001 x 1001 (partial MCUs)", jpegDeclaring(1001, true),
         qint64(63) * 63 * 6 * 128},
        {"colour, one scan, 30000 x 30000", jpegDeclaring(30000, false), 0},
    };
    for (const Case &testCase : cases) {
        ASSERT_FALSE(testCase.bytes.isEmpty()) << testCase.name;
        const ImageFileFormat::Inspection inspection =
            ImageFileFormat::inspect(ImageFileFormat::Kind::jpeg, testCase.bytes);
        EXPECT_EQ(inspection.decoderBufferBytes, testCase.bufferBytes) << testCase.name;
        EXPECT_EQ(inspection.completeness, ImageFileFormat::Completeness::complete) << testCase.name;
    }
}

// Files that declare far more than they hold say what happened, in the reading of fields and in the
// preview alike: a kilobyte of progressive JPEG declaring 30000 x 30000 pixels would hold gigabytes
// of coefficients before its first line; a run-length BMP of 31000 x 31000 is beyond what its
// decoder decodes; an RGB TIFF of 20000 x 20000 is 1.5 GB of pixels whole; a PDF of a million
// pages. None is "could not be decoded" or "damaged", and the reader tells each itself, before
// decoding or opening: none is ended for the memory it took, within a limit of half what one such
// JPEG's coefficients would take. A JPEG of one scan declaring 30000 x 30000 is decoded straight
// to the preview's size and shown within that limit.
TEST(UntrustedImages, FilesDeclaringFarMoreThanTheyHoldSayWhatHappened)
{
    using namespace HostileDocumentFixtures;
    struct Case
    {
        const char *name;
        const char *fileName;
        QByteArray bytes;
        // Nothing: read.
        std::optional<F> fields;
        std::optional<F> preview;
        // The fields of a readable one are read elsewhere; recognising a page this size is slow.
        bool readFields = true;
    };
    const Case cases[] = {
        {"progressive JPEG declaring 30000 x 30000", "declares-30000.jpg", jpegDeclaring(30000, true),
         F::needsTooMuchMemory, F::needsTooMuchMemory},
        {"progressive grey JPEG declaring 26000 x 26000", "declares-26000.jpg",
         jpegDeclaring(26000, true, QImage::Format_Grayscale8), F::needsTooMuchMemory, F::needsTooMuchMemory},
        {"JPEG of one scan declaring 30000 x 30000", "one-scan-30000.jpg", jpegDeclaring(30000, false),
         std::nullopt, std::nullopt, false},
        {"run-length BMP of 31000 x 31000", "rle-31000.bmp", rle8BmpDeclaring(31000), F::needsTooMuchMemory,
         F::needsTooMuchMemory},
        {"RGB TIFF of 20000 x 20000", "rgb-20000.tif", tiffDeclaring(20000, 3), F::needsTooMuchMemory,
         F::needsTooMuchMemory},
        {"PDF of 1,000,000 pages", "million-pages.pdf", pdfOfRepeatedPages(1000), F::tooManyPages,
         F::tooManyPages},
    };
    DocumentReaderPool::Limits limits;
    limits.memoryBytes = quint64(640) * 1024 * 1024;
    const auto readers = readerPool(limits);
    for (const Case &testCase : cases) {
        ASSERT_LT(testCase.bytes.size(), 16 * 1024) << testCase.name;
        const QString path = testFile(QLatin1String(testCase.fileName));
        ASSERT_TRUE(writeFile(path, testCase.bytes)) << testCase.name;
        const auto outcome = [](const DocumentReadResult &result) {
            return result.ok() ? std::nullopt : std::optional(result.failure);
        };
        if (testCase.readFields) {
            const DocumentReadResult fields = readers->read(path, {}, nullptr);
            EXPECT_EQ(outcome(fields), testCase.fields)
                << testCase.name << ": " << qPrintable(documentReadFailureMessage(fields.failure));
        }
        // A layout is what the pane asks first: a PDF gives its pages, an image its picture.
        DocumentReadOptions preview;
        preview.preview = PreviewRequest::layout();
        const DocumentReadResult picture = readers->read(path, preview, nullptr);
        EXPECT_EQ(outcome(picture), testCase.preview)
            << testCase.name << ": " << qPrintable(documentReadFailureMessage(picture.failure));
        if (picture.ok() && picture.reading->previewKind == PreviewKind::image) {
            EXPECT_EQ(picture.reading->previewImage.size(),
                      QSize(DocumentReading::previewMaximumSide, DocumentReading::previewMaximumSide))
                << testCase.name;
        }
    }
    EXPECT_EQ(readers->startedProcessIDs().size(), 1) << "a reader was ended for its memory or time";
    EXPECT_EQ(documentReadFailureMessage(F::tooManyPages),
              QStringLiteral("This PDF has too many pages to read."));
}
