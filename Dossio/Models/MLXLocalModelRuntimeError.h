#pragma once

#include <QNetworkReply>
#include <QString>

#include <optional>

// The local model runtime's own errors, each with its fixed English message.
class MLXLocalModelRuntimeError final
{
public:
    enum class Case {
        invalidRepositoryID,
        modelNotDownloaded,
        incompleteDownload,
        invalidDownloadResponse,
        missingDownloadMetadata,
        downloadFailed,
    };

    static MLXLocalModelRuntimeError invalidRepositoryID(const QString &repositoryID);
    // The title is the entry's catalogDisplayTitle (the tier's name).
    static MLXLocalModelRuntimeError modelNotDownloaded(const QString &displayTitle);
    static MLXLocalModelRuntimeError incompleteDownload(const QString &displayTitle);
    static MLXLocalModelRuntimeError invalidDownloadResponse(const QString &file);
    static MLXLocalModelRuntimeError missingDownloadMetadata(const QString &file);
    static MLXLocalModelRuntimeError downloadFailed(const QString &file, int httpStatus);

    Case errorCase() const { return m_case; }
    // The repository id, display title or file the message names.
    const QString &subject() const { return m_subject; }
    // Only set for downloadFailed.
    int httpStatus() const { return m_httpStatus; }

    QString errorDescription() const;

    bool operator==(const MLXLocalModelRuntimeError &) const = default;

private:
    MLXLocalModelRuntimeError(Case errorCase, QString subject, int httpStatus = 0);

    Case m_case;
    QString m_subject;
    int m_httpStatus = 0;
};

// The failure of a runtime operation (download, folder work, container loading): either one of the
// runtime's own errors or an error of the system below it (network, file system, cancellation, hub
// client, inference server), kept with its own description. Operations hand it back as a value.
class ModelRuntimeFailure final
{
public:
    enum class Source {
        runtime,         // an MLXLocalModelRuntimeError
        network,         // a transport failure; networkError() holds Qt's code
        fileSystem,      // creating, writing, moving or linking a file failed
        cancelled,       // the caller cancelled the operation
        hubClient,       // the hub's listing or the hub cache could not answer
        integrity,       // a finished file does not match its announced size or hash
        busy,            // another download of the same repository is running
        inferenceServer, // the local inference server could not be started or used
        tokenizer,       // the model's tokenizer or chat template could not be used
    };

    ModelRuntimeFailure(MLXLocalModelRuntimeError error); // NOLINT: an error is a failure
    static ModelRuntimeFailure network(QNetworkReply::NetworkError code, const QString &description);
    static ModelRuntimeFailure cancelled();
    static ModelRuntimeFailure make(Source source, const QString &description);

    Source source() const { return m_source; }
    const std::optional<MLXLocalModelRuntimeError> &runtimeError() const { return m_runtimeError; }
    QNetworkReply::NetworkError networkError() const { return m_networkError; }

    // The text shown to the user (the store's last error and status line).
    QString localizedDescription() const;

    bool operator==(const ModelRuntimeFailure &) const = default;

private:
    ModelRuntimeFailure(Source source, QString description);

    Source m_source;
    std::optional<MLXLocalModelRuntimeError> m_runtimeError;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    QString m_description;
};
