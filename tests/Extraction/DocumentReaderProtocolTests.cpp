/*
 * Checks the byte format that requests and answers travel in, without starting a reader: values
 * are encoded, decoded again and compared. Damaged or implausible answers must decode to nullopt
 * as a whole, never to a partly filled result. Both tests first prove that a good answer decodes
 * and then derive bad ones from it, by cutting, extending or patching its bytes or by encoding a
 * reading with one wrong value. A refusal can thus be put down to that one change.
 */
#include "Extraction/DocumentReaderProtocol.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(DocumentReaderProtocol, RequestsRoundTripAndAnswersAreCheckedWhole)
{
    DocumentReaderProtocol::Request request;
    // The umlauts take two bytes each in UTF-8, so a length counted in characters would not match
    // the bytes.
    request.filePath = QStringLiteral("/home/a/Rechnung März.pdf");
    request.options.modelPage = true;
    request.options.recognition.languages = {QStringLiteral("eng"), QStringLiteral("deu")};
    request.options.settling = {std::chrono::milliseconds(250), std::chrono::milliseconds(4000)};
    request.cpuSeconds = 7;
    request.addressSpaceBytes = 123456789;
    // Five different values, so that two budgets that changed places would show.
    request.phaseBudgets = {std::chrono::milliseconds(1), std::chrono::milliseconds(2),
                            std::chrono::milliseconds(3), std::chrono::milliseconds(4),
                            std::chrono::milliseconds(5)};
    EXPECT_EQ(DocumentReaderProtocol::decodeRequest(DocumentReaderProtocol::encodeRequest(request)), request);

    DocumentReading reading;
    reading.textLayer = QStringLiteral("Total 12.50");
    reading.observations = QList<TextObservation>{{QStringLiteral("Cafe"), 0.9, QRectF(0.1, 0.8, 0.3, 0.05)}};
    // The eight signature bytes and four more make 12. This is no complete PNG, yet it has to
    // decode: the check does not go as far as decoding the picture.
    reading.modelPagePNG = QByteArray("\x89PNG\r\n\x1a\nrest", 12);
    // The two long numbers lie far above 2^53, so a trip through a double would change their last
    // digits.
    reading.readFile = RegularFileRead::Fingerprint{
        {66306, 1234567, 4096, 1'700'000'000'123'456'789, 1'700'000'100'987'654'321},
        RegularFileRead::contentDigest("%PDF-1.7")};
    const QByteArray good = DocumentReaderProtocol::encodeResult(DocumentReadResult::success(reading));
    const auto decoded = DocumentReaderProtocol::decodeResult(good);
    ASSERT_TRUE(decoded && decoded->reading);
    EXPECT_EQ(decoded->reading->textLayer, reading.textLayer);
    EXPECT_EQ(decoded->reading->observations, reading.observations);
    EXPECT_EQ(decoded->reading->modelPagePNG, reading.modelPagePNG);
    EXPECT_EQ(decoded->reading->readFile, reading.readFile);
    DocumentReading unread = reading;
    // A missing fingerprint has to come back as missing, not as one filled with zeros.
    unread.readFile.reset();
    const auto decodedUnread = DocumentReaderProtocol::decodeResult(
        DocumentReaderProtocol::encodeResult(DocumentReadResult::success(unread)));
    ASSERT_TRUE(decodedUnread && decodedUnread->reading);
    EXPECT_EQ(decodedUnread->reading->readFile, std::nullopt);

    DocumentReading outside = reading;
    // The box starts at 0.9 and is 0.5 wide, so it ends at 1.4, past the page's right edge at 1.
    outside.observations = QList<TextObservation>{{QStringLiteral("x"), 0.5, QRectF(0.9, 0.5, 0.5, 0.1)}};
    DocumentReading notPNG = reading;
    notPNG.modelPagePNG = "GIF89a";
    DocumentReading badConfidence = reading;
    // Comparisons with NaN are false, so a check that only asks whether the value is below 0 or
    // above 1 would let it through.
    badConfidence.observations =
        QList<TextObservation>{{QStringLiteral("x"), qQNaN(), QRectF(0, 0, 0.1, 0.1)}};
    // The length is given because the literal holds zero bytes, at the first of which QByteArray
    // would otherwise stop. The bytes ff and fe occur nowhere in valid UTF-8.
    const QByteArray invalidUTF8 = QByteArray("\x02\x02\x00\x00\x00\xff\xfe", 7);
    struct Case
    {
        const char *name;
        QByteArray payload;
    };
    // The last case is well formed but refused for its meaning: tookTooLong is not for the reader
    // to report, while the failures in the list further down are accepted.
    const Case cases[] = {
        {"empty", {}},
        {"cut short", good.left(good.size() - 3)},
        {"trailing bytes", good + "x"},
        {"box outside the page", DocumentReaderProtocol::encodeResult(DocumentReadResult::success(outside))},
        {"image that is no PNG", DocumentReaderProtocol::encodeResult(DocumentReadResult::success(notPNG))},
        {"confidence not a number",
         DocumentReaderProtocol::encodeResult(DocumentReadResult::success(badConfidence))},
        {"text not UTF-8", invalidUTF8},
        {"unknown kind", QByteArray("\x09", 1)},
        {"failure a reader may not claim",
         DocumentReaderProtocol::encodeResult(DocumentReadResult::failed(DocumentReadFailure::tookTooLong))},
    };
    for (const Case &testCase : cases)
        EXPECT_FALSE(DocumentReaderProtocol::decodeResult(testCase.payload).has_value()) << testCase.name;
    // What a reader decides from the file itself travels.
    for (const DocumentReadFailure decided :
         {DocumentReadFailure::empty, DocumentReadFailure::notImage, DocumentReadFailure::tooManyPages,
          DocumentReadFailure::tooManyJpegScans, DocumentReadFailure::tooManyHeifTiles,
          DocumentReadFailure::tooManyHeifItems, DocumentReadFailure::tooManyTiffStrips,
          DocumentReadFailure::keptChanging}) {
        const auto answer = DocumentReaderProtocol::decodeResult(
            DocumentReaderProtocol::encodeResult(DocumentReadResult::failed(decided)));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->failure, decided);
    }
    // The errno value has to travel along with the failure, since the "Permission denied" in the
    // message comes from it.
    const auto failure = DocumentReaderProtocol::decodeResult(DocumentReaderProtocol::encodeResult(
        DocumentReadResult::failed(DocumentReadFailure::cannotOpen, EACCES)));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->failure, DocumentReadFailure::cannotOpen);
    EXPECT_EQ(documentReadFailureMessage(failure->failure, failure->systemError),
              QStringLiteral("This document could not be opened: Permission denied."));
}

TEST(DocumentReaderProtocol, PreviewPicturesTravelAsCheckedPixels)
{
    // Three RGB888 pixels take 9 bytes, but QImage pads each row to 12, so this width shows
    // whether padding is handled alike on both sides.
    QImage opaque(3, 2, QImage::Format_RGB888);
    opaque.fill(QColor(10, 200, 30));
    // One differing pixel in the last corner reveals rows or columns that are lost or swapped,
    // which a plain fill would hide.
    opaque.setPixelColor(2, 1, QColor(250, 5, 5));
    QImage clear(2, 2, QImage::Format_ARGB32_Premultiplied);
    clear.fill(QColor(0, 0, 255, 128));
    for (const QImage &picture : {opaque, clear}) {
        DocumentReading reading;
        reading.previewKind = PreviewKind::image;
        reading.previewImage = picture;
        const auto decoded = DocumentReaderProtocol::decodeResult(
            DocumentReaderProtocol::encodeResult(DocumentReadResult::success(reading)));
        ASSERT_TRUE(decoded && decoded->reading);
        EXPECT_EQ(decoded->reading->previewImage, picture);
        EXPECT_EQ(decoded->reading->previewImage.format(), picture.format());
    }

    // An answer without text, lines or page image and with the picture above: the format code at
    // 10, then width, height, byte count and the rows.
    DocumentReading reading;
    reading.previewKind = PreviewKind::image;
    reading.previewImage = opaque;
    const QByteArray good = DocumentReaderProtocol::encodeResult(DocumentReadResult::success(reading));
    // Anchors the offsets used below: if the fields before the format code change size, the test
    // stops here instead of patching the wrong bytes.
    ASSERT_EQ(good.at(10), char(1));
    // Overwrites as many bytes as it is given in a copy of the good answer, so the length stays
    // the same and only the chosen field changes.
    const auto patched = [&](qsizetype at, const QByteArray &bytes) {
        QByteArray payload = good;
        payload.replace(at, bytes.size(), bytes);
        return payload;
    };
    DocumentReading outsized;
    outsized.previewKind = PreviewKind::image;
    // One pixel wider than allowed and otherwise consistent, so only the size limit can refuse it.
    outsized.previewImage = QImage(DocumentReading::previewMaximumSide + 1, 1, QImage::Format_RGB888);
    outsized.previewImage.fill(Qt::white);
    struct Case
    {
        const char *name;
        QByteArray payload;
    };
    // Width is at 11 and height at 15, four bytes each with the lowest first. The patches make the
    // width 4 or 0 instead of 3 and the height 3 instead of 2, while byte count and rows stay as
    // they were and no longer agree with them.
    const Case cases[] = {
        {"unknown pixel format", patched(10, QByteArray("\x07", 1))},
        {"width that the rows do not fill", patched(11, QByteArray("\x04\0\0\0", 4))},
        {"no width", patched(11, QByteArray("\0\0\0\0", 4))},
        {"height beyond the rows", patched(15, QByteArray("\x03\0\0\0", 4))},
        {"larger than a preview",
         DocumentReaderProtocol::encodeResult(DocumentReadResult::success(outsized))},
        {"rows cut short", good.left(good.size() - 10)},
    };
    for (const Case &testCase : cases)
        EXPECT_FALSE(DocumentReaderProtocol::decodeResult(testCase.payload).has_value()) << testCase.name;
}

} // namespace
