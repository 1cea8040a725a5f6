/*
 * Builds the JSON body for a local inference server and turns the server's reply into an answer or
 * a failure. The functions share no state and do no network work themselves. The body builder does
 * not look at the request's image path, so an image has to be turned into a data URL first and
 * passed in separately. The token cap links the two ends: the body sets it, and the parser names
 * it when an answer ran into it.
 */
#include "Models/ChatCompletion.h"

#include "Common/RegularFileRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace {
// A page image within the box is a few megabytes at most.
constexpr qint64 maximumImageFileBytes = qint64(64) * 1024 * 1024;

ModelRuntimeFailure serverFailure(const QString &description)
{
    return ModelRuntimeFailure::make(ModelRuntimeFailure::Source::inferenceServer, description);
}
} // namespace

std::optional<QByteArray> pngDataURLForImage(const QString &imagePath)
{
    const RegularFileRead::Snapshot file = RegularFileRead::readWhole(imagePath, maximumImageFileBytes);
    if (!file.ok())
        return std::nullopt;
    // The signature, then the header chunk: length 13, "IHDR", width and height (big-endian).
    static const QByteArray header = QByteArrayLiteral("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR");
    const QByteArray &bytes = file.bytes;
    // The fixed header is 16 bytes, so the width sits at offset 16 and the height at offset 20. At
    // least 24 bytes must therefore be present before either is read.
    if (bytes.size() < header.size() + 8 || !bytes.startsWith(header))
        return std::nullopt;
    const quint32 width = qFromBigEndian<quint32>(bytes.constData() + header.size());
    const quint32 height = qFromBigEndian<quint32>(bytes.constData() + header.size() + 4);
    // For example, the bytes 00 00 05 78 are 1400 and pass, while 00 00 05 79 are 1401 and give
    // nothing. The comparison is unsigned, so a huge declared side cannot turn negative and slip
    // under the limit.
    if (width == 0 || height == 0 || width > quint32(chatCompletionImageBox.width()) ||
        height > quint32(chatCompletionImageBox.height()))
        return std::nullopt;
    return QByteArrayLiteral("data:image/png;base64,") + bytes.toBase64();
}

QByteArray chatCompletionRequestBody(const QString &model, const ChatCompletionRequest &request,
                                     const std::optional<QByteArray> &imageDataURL)
{
    // The content stays a plain string for a text-only request and becomes an array of typed parts
    // only when there is an image.
    QJsonValue userContent = request.userText;
    if (imageDataURL) {
        const QJsonObject text{{QStringLiteral("type"), QStringLiteral("text")},
                               {QStringLiteral("text"), request.userText}};
        const QJsonObject image{{QStringLiteral("type"), QStringLiteral("image_url")},
                                {QStringLiteral("image_url"),
                                 QJsonObject{{QStringLiteral("url"), QString::fromLatin1(*imageDataURL)}}}};
        userContent = QJsonArray{text, image};
    }
    const QJsonArray messages{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                          {QStringLiteral("content"), request.systemPrompt}},
                              QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                          {QStringLiteral("content"), userContent}}};
    const QJsonObject body{{QStringLiteral("model"), model},
                           {QStringLiteral("messages"), messages},
                           {QStringLiteral("temperature"), 0},
                           {QStringLiteral("top_p"), 1.0},
                           {QStringLiteral("max_tokens"), chatCompletionMaxTokens},
                           {QStringLiteral("stop"), QJsonArray::fromStringList(request.stopStrings)},
                           {QStringLiteral("stream"), false}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

ChatCompletionResult parseChatCompletionReply(int httpStatus, const QByteArray &body)
{
    if (httpStatus != 200) {
        return {std::nullopt,
                serverFailure(QStringLiteral("The local model server answered HTTP %1.").arg(httpStatus))};
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Qt's JSON accessors give empty or undefined values for whatever is missing, so invalid JSON,
    // an empty choices array or a missing message all end at the string check below without a
    // check at each step.
    const QJsonObject choice = document.object().value(QStringLiteral("choices")).toArray().at(0).toObject();
    const QJsonValue content =
        choice.value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    if (!content.isString())
        return {std::nullopt, serverFailure(QStringLiteral("The local model server sent no answer text."))};
    // A reply without a finish reason reads as an empty string here and counts as complete.
    if (choice.value(QStringLiteral("finish_reason")).toString() == QLatin1String("length")) {
        return {std::nullopt, serverFailure(QStringLiteral("The local model's answer reached the limit of %1 "
                                                           "tokens before it ended.")
                                                .arg(chatCompletionMaxTokens))};
    }
    return {content.toString(), std::nullopt};
}
