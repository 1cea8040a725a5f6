/*
 * Checks the three steps of a chat exchange that need no running server: building the JSON request
 * body, turning an image file into a data URL, and reading an HTTP status and body back as an
 * answer or a failure. The body tests parse the built JSON again and compare its fields, so key
 * order and spacing do not matter. The image tests write real files under the test root folder.
 * The reply tests feed literal bodies in.
 */
#include "Models/ChatCompletion.h"

#include "../Extraction/ExtractionFixtures.h"
#include "QtGTestPrinters.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// What a chat-completion request to the local model server carries, and which replies count.
namespace {

QJsonObject parsed(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// The file format follows from the suffix of name, since save() is given none. A failed save is
// recorded but the path is still returned, and a name used twice overwrites the earlier file.
QString writeImage(const QString &name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled to make the saved file the same on
    // each run.
    image.fill(Qt::darkCyan);
    const QString path = QDir(DossioTest::testRootPath()).filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

// Cuts off the 22-character prefix and decodes the rest as PNG. Data that is not a PNG gives a
// null image and so a size of 0 by 0, which fails the caller's comparison.
QSize dataURLImageSize(const QByteArray &dataURL)
{
    const QByteArray prefix = "data:image/png;base64,";
    EXPECT_TRUE(dataURL.startsWith(prefix));
    return QImage::fromData(QByteArray::fromBase64(dataURL.mid(prefix.size())), "PNG").size();
}

} // namespace

TEST(ChatCompletionBody, TextOnlyRequestCarriesTheFixedSamplingAndCap)
{
    const ChatCompletionRequest request{QStringLiteral("rules"),
                                        QStringLiteral("the text"),
                                        std::nullopt,
                                        {QStringLiteral("<end_of_turn>"), QStringLiteral("<turn|>")}};
    const QJsonObject body =
        parsed(chatCompletionRequestBody(QStringLiteral("/models/snap"), request, std::nullopt));

    EXPECT_EQ(body.value("model").toString(), "/models/snap");
    // A missing key would read as 0.0 without the -1 default, and the check would pass on a body
    // with no temperature.
    EXPECT_EQ(body.value("temperature").toDouble(-1), 0.0);
    EXPECT_EQ(body.value("top_p").toDouble(), 1.0);
    EXPECT_EQ(body.value("max_tokens").toInt(), 2048);
    // The default is true for the same reason: a body without the key must not pass as false.
    EXPECT_EQ(body.value("stream").toBool(true), false);
    EXPECT_EQ(body.value("stop").toArray(), QJsonArray({"<end_of_turn>", "<turn|>"}));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    // Comparing whole objects also catches an extra key in a message.
    EXPECT_EQ(messages[0].toObject(), QJsonObject({{"role", "system"}, {"content", "rules"}}));
    EXPECT_EQ(messages[1].toObject(), QJsonObject({{"role", "user"}, {"content", "the text"}}));
}

// With an image the user content is an array of typed parts instead of a plain string, text first.
// The URL comes from the third argument; the test creates no x.png.
TEST(ChatCompletionBody, ImageTravelsAsPNGDataURLBesideTheText)
{
    const ChatCompletionRequest request{
        QStringLiteral("rules"), QStringLiteral("the text"), QStringLiteral("x.png"), {}};
    const QJsonObject body = parsed(chatCompletionRequestBody(
        QStringLiteral("m"), request, QByteArrayLiteral("data:image/png;base64,AAAA")));

    const QJsonArray content = body.value("messages").toArray()[1].toObject().value("content").toArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[0].toObject(), QJsonObject({{"type", "text"}, {"text", "the text"}}));
    EXPECT_EQ(content[1].toObject().value("type").toString(), "image_url");
    EXPECT_EQ(content[1].toObject().value("image_url").toObject().value("url").toString(),
              "data:image/png;base64,AAAA");
    EXPECT_EQ(body.value("stop").toArray(), QJsonArray());
}

// The URL must hold the file's own bytes, so decoding and saving the image again would fail here
// even if the pixels stayed equal. A height of 1400 is still accepted, while 1401 is refused in
// the next test.
TEST(ChatCompletionImage, TheReadersPageImageIsSentAsItIs)
{
    const QString path = writeImage(QStringLiteral("page.png"), QSize(1081, 1400));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const std::optional<QByteArray> url = pngDataURLForImage(path);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, QByteArrayLiteral("data:image/png;base64,") + bytes.toBase64());
    EXPECT_EQ(dataURLImageSize(*url), QSize(1081, 1400));
}

TEST(ChatCompletionImage, NothingButAPNGWithinTheBoxIsSent)
{
    const QString folder = DossioTest::testRootPath();
    QImage photo(600, 400, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    const QString jpeg = QDir(folder).filePath(QStringLiteral("photo.jpg"));
    // At 600 by 400 the photo is smaller than the page image accepted above, so only its format
    // can be the reason for refusal.
    ASSERT_TRUE(photo.save(jpeg, "JPEG"));
    // The name ends in .png, so a check of the suffix alone would let this file through.
    const QString junk = QDir(folder).filePath(QStringLiteral("broken.png"));
    ASSERT_TRUE(ExtractionFixtures::writeFile(junk, "not an image"));
    struct Case
    {
        const char *name;
        QString path;
    };
    const Case cases[] = {
        {"JPEG", jpeg},
        {"wider than the box", writeImage(QStringLiteral("wide.png"), QSize(2800, 1000))},
        {"taller than the box", writeImage(QStringLiteral("tall.png"), QSize(1000, 1401))},
        {"no image at all", junk},
        {"missing file", junk + QStringLiteral(".missing")},
    };
    for (const Case &testCase : cases)
        EXPECT_FALSE(pngDataURLForImage(testCase.path).has_value()) << testCase.name;
}

TEST(ChatCompletionReply, OnlyACompleteTextAnswerCounts)
{
    // The content is itself JSON text, escaped once inside the reply. It comes back as a plain
    // string with that one level of escaping removed.
    const QByteArray ok =
        R"({"choices":[{"message":{"role":"assistant","content":"{\"merchant\":\"A\"}"},"finish_reason":"stop"}]})";
    // This reply does carry some text, but the finish reason "length" makes it a failure, so a
    // half-written answer never reaches the caller.
    const QByteArray cut =
        R"({"choices":[{"message":{"content":"{\"merchant\":"},"finish_reason":"length"}]})";
    const QByteArray noContent = R"({"choices":[{"message":{"role":"assistant"}}]})";
    const QByteArray noChoices = R"({"choices":[]})";

    EXPECT_EQ(parseChatCompletionReply(200, ok).answer, QStringLiteral("{\"merchant\":\"A\"}"));

    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        const char *message;
    };
    // The first case reuses the good body with status 500: the status alone decides, and the body
    // is not taken as an answer.
    const Case failures[] = {
        {"server error", 500, ok, "The local model server answered HTTP 500."},
        {"token cap reached", 200, cut,
         "The local model's answer reached the limit of 2048 tokens before it ended."},
        {"no content", 200, noContent, "The local model server sent no answer text."},
        {"no choices", 200, noChoices, "The local model server sent no answer text."},
        {"not JSON", 200, "<html>", "The local model server sent no answer text."},
    };
    for (const Case &testCase : failures) {
        const ChatCompletionResult result = parseChatCompletionReply(testCase.status, testCase.body);
        EXPECT_FALSE(result.answer.has_value()) << testCase.name;
        // The failure is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(result.failure.has_value()) << testCase.name;
        EXPECT_EQ(result.failure->source(), ModelRuntimeFailure::Source::inferenceServer);
        EXPECT_EQ(result.failure->localizedDescription(), QString::fromUtf8(testCase.message))
            << testCase.name;
    }
}
