#pragma once

#include "Models/MLXLocalModelRuntimeError.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// One request to a local inference server in the OpenAI chat-completions form.
struct ChatCompletionRequest
{
    QString systemPrompt;
    QString userText;
    // A local image file sent with the user message; absent for a text-only request.
    std::optional<QString> imagePath;
    // Texts that end the answer (the catalog entry's extra end-of-sequence tokens).
    QStringList stopStrings;

    bool operator==(const ChatCompletionRequest &) const = default;
};

// A looping model would otherwise hold a processing slot for ever, so every answer is capped.
inline constexpr int chatCompletionMaxTokens = 2048;
// Attached images fit this box, keeping their proportions: the document reader makes them so.
inline constexpr QSize chatCompletionImageBox{1400, 1400};

// The answer text, or why there is none.
struct ChatCompletionResult
{
    std::optional<QString> answer;
    std::optional<ModelRuntimeFailure> failure;

    bool operator==(const ChatCompletionResult &) const = default;
};

// A page image the document reader made, as a "data:image/png;base64," URL of its bytes unchanged.
// Nothing is decoded here: a file that is no PNG, or whose header declares a picture larger than
// chatCompletionImageBox, gives nothing. Any thread.
std::optional<QByteArray> pngDataURLForImage(const QString &imagePath);

// The JSON body of POST /v1/chat/completions: `model` is the snapshot folder, the system prompt is
// the system message, the user message holds the text and (when given) the image data URL;
// greedy sampling (temperature 0, top-p 1.0), the stop strings, the token cap, no streaming.
QByteArray chatCompletionRequestBody(const QString &model, const ChatCompletionRequest &request,
                                     const std::optional<QByteArray> &imageDataURL);

// Reads the server's reply: only HTTP 200 with a first choice whose message content is text counts.
// An answer cut off at the token cap is a failure too: a half-written object is not an answer.
ChatCompletionResult parseChatCompletionReply(int httpStatus, const QByteArray &body);
