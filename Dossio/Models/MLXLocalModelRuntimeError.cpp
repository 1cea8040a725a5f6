/*
 * Builds the error values of the runtime and the text shown for them. A runtime error stores a
 * case, a subject and perhaps an HTTP status, and composes its message only when asked. A failure
 * either wraps such an error or carries a source with a ready description, and
 * localizedDescription() picks between the two.
 */
#include "MLXLocalModelRuntimeError.h"

#include <utility>

MLXLocalModelRuntimeError::MLXLocalModelRuntimeError(Case errorCase, QString subject, int httpStatus)
    : m_case(errorCase)
    , m_subject(std::move(subject))
    , m_httpStatus(httpStatus)
{}

MLXLocalModelRuntimeError MLXLocalModelRuntimeError::invalidRepositoryID(const QString &repositoryID)
{
    return {Case::invalidRepositoryID, repositoryID};
}

MLXLocalModelRuntimeError MLXLocalModelRuntimeError::modelNotDownloaded(const QString &displayTitle)
{
    return {Case::modelNotDownloaded, displayTitle};
}

MLXLocalModelRuntimeError MLXLocalModelRuntimeError::incompleteDownload(const QString &displayTitle)
{
    return {Case::incompleteDownload, displayTitle};
}

MLXLocalModelRuntimeError MLXLocalModelRuntimeError::invalidDownloadResponse(const QString &file)
{
    return {Case::invalidDownloadResponse, file};
}

MLXLocalModelRuntimeError MLXLocalModelRuntimeError::missingDownloadMetadata(const QString &file)
{
    return {Case::missingDownloadMetadata, file};
}

MLXLocalModelRuntimeError MLXLocalModelRuntimeError::downloadFailed(const QString &file, int httpStatus)
{
    // The one case that passes a status; the other factories leave it at the default of 0.
    return {Case::downloadFailed, file, httpStatus};
}

QString MLXLocalModelRuntimeError::errorDescription() const
{
    // There is no default branch, so compilers can warn when a new case lacks a message.
    switch (m_case) {
    case Case::invalidRepositoryID:
        return QStringLiteral("Invalid Hugging Face repository ID: ") + m_subject;
    case Case::modelNotDownloaded:
        return m_subject + QStringLiteral(" is not fully downloaded. Use Download first.");
    case Case::incompleteDownload:
        return m_subject + QStringLiteral(" download did not finish. Resume the download.");
    case Case::invalidDownloadResponse:
        return QStringLiteral("Invalid download response for ") + m_subject + QLatin1Char('.');
    case Case::missingDownloadMetadata:
        return QStringLiteral("Missing download metadata for ") + m_subject + QLatin1Char('.');
    case Case::downloadFailed:
        // For "config.json" and 404 this reads "Download failed for config.json with HTTP 404."
        return QStringLiteral("Download failed for ") + m_subject + QStringLiteral(" with HTTP ") +
               QString::number(m_httpStatus) + QLatin1Char('.');
    }
    return {};
}

// m_description stays empty here, because the text comes from the wrapped error.
ModelRuntimeFailure::ModelRuntimeFailure(MLXLocalModelRuntimeError error)
    : m_source(Source::runtime)
    , m_runtimeError(std::move(error))
{}

ModelRuntimeFailure::ModelRuntimeFailure(Source source, QString description)
    : m_source(source)
    , m_description(std::move(description))
{}

ModelRuntimeFailure ModelRuntimeFailure::network(QNetworkReply::NetworkError code, const QString &description)
{
    ModelRuntimeFailure failure(Source::network, description);
    // The private constructor takes no code, so it is set afterwards; failures made any other way
    // keep NoError.
    failure.m_networkError = code;
    return failure;
}

ModelRuntimeFailure ModelRuntimeFailure::cancelled()
{
    // The text is fixed, so two cancelled failures compare equal.
    return {Source::cancelled, QStringLiteral("The operation was cancelled.")};
}

ModelRuntimeFailure ModelRuntimeFailure::make(Source source, const QString &description)
{
    return {source, description};
}

QString ModelRuntimeFailure::localizedDescription() const
{
    // The choice depends on whether an error is wrapped, not on the source.
    return m_runtimeError ? m_runtimeError->errorDescription() : m_description;
}
