/*
 * Turns a person's verdict on a proposed filename into analytics events. Both events start from
 * the same base properties, built from the item and the template store at the moment of sending. A
 * rating is captured at once, while details wait for the upload outcome, or for a queued call when
 * no upload is wanted, and then go through one shared finishing step.
 */
#include "Documents/Analytics/FilenameFeedbackReporter.h"

#include "Documents/Analytics/Analytics.h"
#include "Documents/Analytics/AnalyticsDescriptions.h"
#include "Documents/Naming/FilenameComposition.h"

#include <optional>

FilenameFeedbackReporter::FilenameFeedbackReporter(const FilenameTemplateStore &templates,
                                                   FeedbackUploadService uploadService)
    : m_templates(templates)
    , m_uploadService(std::move(uploadService))
{}

QJsonObject FilenameFeedbackReporter::properties(const PDFRenameItem &item, const QString &rating) const
{
    // upload_enabled tells whether an endpoint is configured, not whether this document was sent;
    // uploaded_pdf carries that.
    return {{QStringLiteral("rating"), rating},
            {QStringLiteral("filename"), filenameWithExtension(item.editableBaseName, item.fileExtension())},
            {QStringLiteral("original_filename"), item.originalName},
            {QStringLiteral("extracted_values"),
             analyticsExtractedValues(item.extractedFields, m_templates.customTemplateTokens())},
            {QStringLiteral("filename_template"),
             analyticsTemplateDescription(m_templates.templateParts(), m_templates.customTemplateTokens())},
            {QStringLiteral("upload_enabled"), isUploadEnabled()}};
}

void FilenameFeedbackReporter::sendRating(const PDFRenameItem &item, const QString &rating) const
{
    QJsonObject event = properties(item, rating);
    // Nothing has been written or uploaded when the rating is given, so both keys the details
    // event also carries get fixed values here.
    event.insert(QStringLiteral("comment"), QJsonValue::Null);
    event.insert(QStringLiteral("uploaded_pdf"), false);
    analyticsExtractedFieldProperties(item.extractedFields, m_templates.customTemplateTokens(), event);
    captureAnalyticsEvent(QStringLiteral("feedback_rated"), event);
}

void FilenameFeedbackReporter::submitDetails(const PDFRenameItem &item, const QString &comment,
                                             bool uploadPDF, QObject *context,
                                             std::function<void(FeedbackSubmissionResult)> done) const
{
    // The closure holds its own copy of the item, so edits made to the list during an upload don't
    // reach the event. It also holds this reporter by pointer, which must therefore live until the
    // outcome arrives.
    const QString trimmedComment = comment.trimmed();
    // Built when the outcome is known, from the template and custom fields current then.
    auto finish = [this, item, trimmedComment,
                   done = std::move(done)](const std::optional<FeedbackUploadService::Result> &upload) {
        QJsonObject event = properties(item, QStringLiteral("bad"));
        event.insert(QStringLiteral("comment"), trimmedComment);
        FeedbackSubmissionResult result;
        if (upload && upload->succeeded) {
            // A successful upload whose reply gave no object key is reported as not uploaded, with
            // neither upload_object_key nor upload_error in the event.
            result.didUploadPDF = upload->objectKey.has_value();
            if (upload->objectKey)
                event.insert(QStringLiteral("upload_object_key"), *upload->objectKey);
        } else if (upload) {
            // A failed upload doesn't hold back the comment: the event is still sent, and the same
            // text goes to the caller.
            result.uploadError = upload->errorDescription;
            event.insert(QStringLiteral("upload_error"), upload->errorDescription);
        }
        event.insert(QStringLiteral("uploaded_pdf"), result.didUploadPDF);
        analyticsExtractedFieldProperties(item.extractedFields, m_templates.customTemplateTokens(), event);
        captureAnalyticsEvent(QStringLiteral("feedback_added_details"), event);
        done(result);
    };
    if (uploadPDF) {
        m_uploadService.uploadPDF(
            item, context, [finish](const FeedbackUploadService::Result &result) { finish(result); });
    } else {
        // Queued so that the callback runs after this method has returned, as it does with an
        // upload. If the context is destroyed before then, the event is dropped along with the
        // callback.
        QMetaObject::invokeMethod(
            context, [finish] { finish(std::nullopt); }, Qt::QueuedConnection);
    }
}
