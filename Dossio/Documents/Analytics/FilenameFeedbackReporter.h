#pragma once

#include "Documents/Analytics/FeedbackUploadService.h"
#include "Documents/Naming/FilenameTemplateStore.h"
#include "Documents/PDFRenameItem.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

// Filename feedback: the user's rating of a proposed name and its details, sent as analytics events
// with the name, the fields and the template it came from, and the document uploaded when the user
// asks. DocumentStore owns one, keeps the rating on the item and hands the rated item over.
//
// Threading: main thread only, like its store.
class FilenameFeedbackReporter final
{
public:
    // Reads the template and the custom fields of `templates`, which outlives it, at each report.
    FilenameFeedbackReporter(const FilenameTemplateStore &templates, FeedbackUploadService uploadService);

    const FeedbackUploadService &uploadService() const { return m_uploadService; }
    bool isUploadEnabled() const { return m_uploadService.endpoint().has_value(); }

    // "feedback_rated" for the item as rated ("good" or "bad").
    void sendRating(const PDFRenameItem &item, const QString &rating) const;
    // Uploads the item's PDF when asked, then sends "feedback_added_details" (with the template and
    // custom fields current then) and calls `done`: exactly once, later, on the main thread, unless
    // `context` is destroyed first.
    void submitDetails(const PDFRenameItem &item, const QString &comment, bool uploadPDF, QObject *context,
                       std::function<void(FeedbackSubmissionResult)> done) const;

private:
    QJsonObject properties(const PDFRenameItem &item, const QString &rating) const;

    const FilenameTemplateStore &m_templates;
    FeedbackUploadService m_uploadService;
};
