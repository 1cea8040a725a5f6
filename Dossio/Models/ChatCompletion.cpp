#include "Models/ChatCompletion.h"

#include "Common/ImageFileFormat.h"
#include "Common/RegularFileRead.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Larger image files are not sent; the document reader does not read them either.
constexpr qint64 maximumImageFileBytes = qint64(512) * 1024 * 1024;

ModelRuntimeFailure serverFailure(const QString &description)
{
    return ModelRuntimeFailure::make(ModelRuntimeFailure::Source::inferenceServer, description);
}
} // namespace

std::optional<QByteArray> pngDataURLForImage(const QString &imagePath, QSize box)
{
    // The document may be anything the user added: read without blocking, and decoded only by the
    // decoder of the format its bytes show (never a drawing's, which follows links to other files).
    const RegularFileRead::Snapshot file = RegularFileRead::readWhole(imagePath, maximumImageFileBytes);
    if (!file.ok())
        return std::nullopt;
    const QByteArray decoder =
        ImageFileFormat::qtDecoderName(ImageFileFormat::sniff(file.bytes.left(ImageFileFormat::sniffBytes)));
    if (decoder.isEmpty())
        return std::nullopt;
    QBuffer source;
    source.setData(file.bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, decoder);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    // Decoding straight to the fitted size keeps a large scan or photo within memory (and within
    // the reader's allocation limit). The reader scales in the stored orientation, before turning.
    const QSize stored = reader.size();
    if (stored.isValid()) {
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize upright = turned ? stored.transposed() : stored;
        if (upright.width() > box.width() || upright.height() > box.height()) {
            const QSize fitted = upright.scaled(box, Qt::KeepAspectRatio);
            reader.setScaledSize(turned ? fitted.transposed() : fitted);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return QByteArrayLiteral("data:image/png;base64,") + png.toBase64();
}

QByteArray chatCompletionRequestBody(const QString &model, const ChatCompletionRequest &request,
                                     const std::optional<QByteArray> &imageDataURL)
{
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
    const QJsonObject choice = document.object().value(QStringLiteral("choices")).toArray().at(0).toObject();
    const QJsonValue content =
        choice.value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    if (!content.isString())
        return {std::nullopt, serverFailure(QStringLiteral("The local model server sent no answer text."))};
    if (choice.value(QStringLiteral("finish_reason")).toString() == QLatin1String("length")) {
        return {std::nullopt, serverFailure(QStringLiteral("The local model's answer reached the limit of %1 "
                                                           "tokens before it ended.")
                                                .arg(chatCompletionMaxTokens))};
    }
    return {content.toString(), std::nullopt};
}
