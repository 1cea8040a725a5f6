/*
 * Pins the text of the model runtime errors and checks that wrapping an error in
 * ModelRuntimeFailure keeps both its text and its origin. Failures from outside the runtime, such
 * as network errors, carry their own description and no runtime error. The texts are compared
 * whole, so a change in wording has to be made here too.
 */
#include "Models/LocalModelCatalogEntry.h"
#include "Models/MLXLocalModelRuntimeError.h"

#include <gtest/gtest.h>

namespace {

TEST(RuntimeErrorTable, MessagesAreFixedTexts)
{
    // The catalog entry must exist, as the result is used unchecked. Its display title has to be
    // Medium, the word the expected text starts with.
    const QString medium =
        LocalModelCatalogEntry::catalogEntryWithID(QStringLiteral("qwen3-vl-4b-doc"))->catalogDisplayTitle();
    const std::pair<MLXLocalModelRuntimeError, const char *> cases[] = {
        {MLXLocalModelRuntimeError::invalidRepositoryID(QStringLiteral("nomodel")),
         "Invalid Hugging Face repository ID: nomodel"},
        {MLXLocalModelRuntimeError::modelNotDownloaded(medium),
         "Medium is not fully downloaded. Use Download first."},
        {MLXLocalModelRuntimeError::incompleteDownload(QStringLiteral("X Large")),
         "X Large download did not finish. Resume the download."},
        {MLXLocalModelRuntimeError::invalidDownloadResponse(QStringLiteral("config.json")),
         "Invalid download response for config.json."},
        {MLXLocalModelRuntimeError::missingDownloadMetadata(QStringLiteral("model.safetensors")),
         "Missing download metadata for model.safetensors."},
        {MLXLocalModelRuntimeError::downloadFailed(QStringLiteral("sub/model.safetensors"), 404),
         "Download failed for sub/model.safetensors with HTTP 404."},
    };
    for (const auto &[error, message] : cases) {
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(message));
        EXPECT_EQ(ModelRuntimeFailure(error).localizedDescription(), QString::fromUtf8(message));
        EXPECT_EQ(ModelRuntimeFailure(error).source(), ModelRuntimeFailure::Source::runtime);
    }
    // The status is kept as a number beside the text, so callers need not parse it out of the
    // message.
    EXPECT_EQ(MLXLocalModelRuntimeError::downloadFailed(QStringLiteral("a"), 500).httpStatus(), 500);
}

TEST(RuntimeErrorTable, SystemFailuresKeepTheirDescription)
{
    const ModelRuntimeFailure failure = ModelRuntimeFailure::network(QNetworkReply::ConnectionRefusedError,
                                                                     QStringLiteral("Connection refused"));
    EXPECT_EQ(failure.localizedDescription(), QStringLiteral("Connection refused"));
    EXPECT_EQ(failure.networkError(), QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(failure.runtimeError().has_value());
    EXPECT_EQ(ModelRuntimeFailure::cancelled().source(), ModelRuntimeFailure::Source::cancelled);
}

} // namespace
