/*
 * Turns what the store's commands did into analytics events: a function takes the facts of one
 * command, builds a small JSON object and hands it with the event's name to captureAnalyticsEvent.
 * Nothing is kept between calls, so the functions can be called in whatever order the commands
 * finish. Of a field's name and of a prompt only the length is sent, not the text. The two events
 * for adding and updating a custom field share one helper, which keeps their properties alike.
 */
#include "Documents/DocumentStoreEvents.h"

#include "Common/TextFolding.h"
#include "Documents/Analytics/Analytics.h"

namespace {

// Whatever is not an image is reported as "pdf", so a further kind in the enum would take that
// name until it gets a branch here.
QString fileKindName(PDFRenameItem::FileKind kind)
{
    return kind == PDFRenameItem::FileKind::image ? QStringLiteral("image") : QStringLiteral("pdf");
}

// Shared by the added and the updated event: a property put in here appears in both.
QJsonObject customFieldProperties(const CustomFilenameTemplateToken &field, qsizetype fieldCount,
                                  qsizetype documentCount)
{
    // qsizetype changes its width with the platform; the cast to qint64 settles which QJsonValue
    // constructor is used. has_prompt follows the stored prompt: the store trims it first, so one
    // typed as blanks arrives empty and gives false.
    return {{QStringLiteral("field_count"), static_cast<qint64>(fieldCount)},
            {QStringLiteral("document_count"), static_cast<qint64>(documentCount)},
            {QStringLiteral("name_length"), static_cast<qint64>(graphemeCount(field.name))},
            {QStringLiteral("prompt_length"), static_cast<qint64>(graphemeCount(field.prompt))},
            {QStringLiteral("has_prompt"), !field.prompt.isEmpty()}};
}

} // namespace

namespace DocumentStoreEvents {

void filesAdded(const QList<PDFRenameItem> &newItems)
{
    // Already a qint64, so that the subtraction below and the JSON value need no further
    // conversion.
    qint64 pdfCount = 0;
    for (const PDFRenameItem &item : newItems)
        pdfCount += item.fileKind == PDFRenameItem::FileKind::pdf ? 1 : 0;
    // Images are the remainder, not a count of their own: five new items with three PDFs send
    // count 5, pdf_count 3 and image_count 2. The two parts therefore add up to count. An empty
    // list is not filtered out and would send zeros.
    captureAnalyticsEvent(QStringLiteral("files_added"),
                          {{QStringLiteral("count"), static_cast<qint64>(newItems.size())},
                           {QStringLiteral("pdf_count"), pdfCount},
                           {QStringLiteral("image_count"), static_cast<qint64>(newItems.size()) - pdfCount}});
}

void renameWithModelStarted(LocalModelIntelligence tier, PDFRenameItem::FileKind kind)
{
    captureAnalyticsEvent(
        QStringLiteral("file_rename_with_model_started"),
        {{QStringLiteral("model_tier"), rawValue(tier)}, {QStringLiteral("file_kind"), fileKindName(kind)}});
}

void renameAllCompleted(qint64 renamed, qint64 failed, qsizetype documentCount)
{
    // The three numbers are passed on as given; nothing here makes renamed_count and failed_count
    // add up to total_count.
    captureAnalyticsEvent(QStringLiteral("rename_all_completed"),
                          {{QStringLiteral("renamed_count"), renamed},
                           {QStringLiteral("failed_count"), failed},
                           {QStringLiteral("total_count"), static_cast<qint64>(documentCount)}});
}

void renameSingleCompleted(bool succeeded, PDFRenameItem::FileKind kind)
{
    // Uses the count names of rename_all_completed, so that both events can be summed alike.
    // Exactly one of the two is 1: a success sends 1 and 0, a failure 0 and 1.
    captureAnalyticsEvent(QStringLiteral("rename_single_completed"),
                          {{QStringLiteral("renamed_count"), succeeded ? 1 : 0},
                           {QStringLiteral("failed_count"), succeeded ? 0 : 1},
                           {QStringLiteral("file_kind"), fileKindName(kind)}});
}

void customFieldAdded(const CustomFilenameTemplateToken &field, qsizetype fieldCount, qsizetype documentCount)
{
    captureAnalyticsEvent(QStringLiteral("custom_template_token_added"),
                          customFieldProperties(field, fieldCount, documentCount));
}

void customFieldUpdated(const CustomFilenameTemplateToken &field, qsizetype fieldCount,
                        qsizetype documentCount)
{
    captureAnalyticsEvent(QStringLiteral("custom_template_token_updated"),
                          customFieldProperties(field, fieldCount, documentCount));
}

void customFieldRemoved(qsizetype fieldCount, qint64 references, qsizetype documentCount)
{
    // field_count no longer includes the removed field, as the store calls this after replacing
    // its list. A field the template used twice gives removed_template_references 2, an unused one
    // 0.
    captureAnalyticsEvent(QStringLiteral("custom_template_token_removed"),
                          {{QStringLiteral("field_count"), static_cast<qint64>(fieldCount)},
                           {QStringLiteral("removed_template_references"), references},
                           {QStringLiteral("document_count"), static_cast<qint64>(documentCount)}});
}

void builtInFieldPromptUpdated(FilenameTemplateToken token, qsizetype documentCount, const QString &prompt,
                               bool hasCustomPrompt)
{
    // prompt_length measures what was typed, while has_custom_prompt tells whether an override was
    // in place after the store took the prompt. They come from separate sources, so neither can be
    // derived from the other.
    captureAnalyticsEvent(QStringLiteral("built_in_field_prompt_updated"),
                          {{QStringLiteral("field"), rawValue(token)},
                           {QStringLiteral("document_count"), static_cast<qint64>(documentCount)},
                           {QStringLiteral("prompt_length"), static_cast<qint64>(graphemeCount(prompt))},
                           {QStringLiteral("has_custom_prompt"), hasCustomPrompt}});
}

void builtInFieldPromptReset(FilenameTemplateToken token, qsizetype documentCount)
{
    captureAnalyticsEvent(QStringLiteral("built_in_field_prompt_reset"),
                          {{QStringLiteral("field"), rawValue(token)},
                           {QStringLiteral("document_count"), static_cast<qint64>(documentCount)}});
}

void fileRemoved(qsizetype remainingCount, PDFRenameItem::FileKind kind)
{
    // Removing the last document sends remaining_count 0.
    captureAnalyticsEvent(QStringLiteral("file_removed_from_list"),
                          {{QStringLiteral("remaining_count"), static_cast<qint64>(remainingCount)},
                           {QStringLiteral("file_kind"), fileKindName(kind)}});
}

void listCleared(qint64 count)
{
    captureAnalyticsEvent(QStringLiteral("file_list_cleared"), {{QStringLiteral("item_count"), count}});
}

void processingCanceled(qsizetype queuedCount, qsizetype processingCount)
{
    captureAnalyticsEvent(QStringLiteral("processing_batch_canceled"),
                          {{QStringLiteral("queued_count"), static_cast<qint64>(queuedCount)},
                           {QStringLiteral("processing_count"), static_cast<qint64>(processingCount)}});
}

void csvExported(qsizetype itemCount, qsizetype customFieldCount)
{
    captureAnalyticsEvent(QStringLiteral("csv_exported"),
                          {{QStringLiteral("item_count"), static_cast<qint64>(itemCount)},
                           {QStringLiteral("custom_token_count"), static_cast<qint64>(customFieldCount)}});
}

void sampleInvoicesAdded(qsizetype count)
{
    captureAnalyticsEvent(QStringLiteral("sample_invoices_added"),
                          {{QStringLiteral("count"), static_cast<qint64>(count)}});
}

} // namespace DocumentStoreEvents
