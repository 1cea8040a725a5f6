#pragma once

#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"

#include "Models/LocalModelCatalogEntry.h"

#include <QList>
#include <QString>

// The analytics events of the document store's commands, one function each: the one place for
// their names and what they carry. Each sends its event through captureAnalyticsEvent. Counts are
// taken by the caller after the change the event reports. Main thread.
namespace DocumentStoreEvents {

// "files_added": how many documents, PDFs and images were appended.
void filesAdded(const QList<PDFRenameItem> &newItems);
// "file_rename_with_model_started".
void renameWithModelStarted(LocalModelIntelligence tier, PDFRenameItem::FileKind kind);
// "rename_all_completed" and "rename_single_completed".
void renameAllCompleted(qint64 renamed, qint64 failed, qsizetype documentCount);
void renameSingleCompleted(bool succeeded, PDFRenameItem::FileKind kind);

// "custom_template_token_added" and "custom_template_token_updated" for the field as stored.
void customFieldAdded(const CustomFilenameTemplateToken &field, qsizetype fieldCount,
                      qsizetype documentCount);
void customFieldUpdated(const CustomFilenameTemplateToken &field, qsizetype fieldCount,
                        qsizetype documentCount);
// "custom_template_token_removed": `references` template parts referred to the field.
void customFieldRemoved(qsizetype fieldCount, qint64 references, qsizetype documentCount);
// "built_in_field_prompt_updated" (`prompt` as typed, trimmed) and "built_in_field_prompt_reset".
void builtInFieldPromptUpdated(FilenameTemplateToken token, qsizetype documentCount, const QString &prompt,
                               bool hasCustomPrompt);
void builtInFieldPromptReset(FilenameTemplateToken token, qsizetype documentCount);

// "file_removed_from_list", "file_list_cleared", "processing_batch_canceled".
void fileRemoved(qsizetype remainingCount, PDFRenameItem::FileKind kind);
void listCleared(qint64 count);
void processingCanceled(qsizetype queuedCount, qsizetype processingCount);
// "csv_exported" and "sample_invoices_added".
void csvExported(qsizetype itemCount, qsizetype customFieldCount);
void sampleInvoicesAdded(qsizetype count);

} // namespace DocumentStoreEvents
