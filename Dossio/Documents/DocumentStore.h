#pragma once

#include "Documents/Analytics/AnalyticsDescriptions.h"
#include "Documents/Analytics/FeedbackUploadService.h"
#include "Documents/Analytics/FilenameFeedbackReporter.h"
#include "Documents/DocumentFileCommands.h"
#include "Documents/DocumentRenamer.h"
#include "Documents/DocumentStoreError.h"
#include "Documents/FileDialogs.h"
#include "Documents/Naming/DocumentNaming.h"
#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/Naming/FilenameTemplateStore.h"
#include "Documents/Naming/RenameFieldValues.h"
#include "Documents/PDFRenameItem.h"
#include "Documents/ProcessingQueue.h"
#include "Documents/RenameByteComparison.h"

#include "Common/Settings.h"
#include "Documents/RenameSuggestionProviding.h"
#include "Models/LocalModelCatalogEntry.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// The one store of documents: the list, its processing queue, names, renaming, the template, the
// custom fields, the field prompts and filename feedback. The store owns the list and announces
// every change; the work behind a command is done by what it delegates to: FilenameTemplateStore
// (the template, fields and prompts, and their saves), DocumentRenamer (destinations and moves),
// RenameByteComparison (what a rename waits for), FilenameFeedbackReporter, DocumentFileCommands
// (dialogs, sample invoices), DocumentNaming (what a run or a correction makes of an item) and
// DocumentStoreEvents (analytics). The commands on the template, the custom fields and the field
// prompts are in DocumentStoreTemplateCommands.cpp.
//
// Threading: a main-thread object. Every member is read and written on the main thread only; the
// work done elsewhere is the suggestion service's call, which the store's ProcessingQueue runs off
// this thread with values copied when the run started, and whose result comes back on a later turn
// of the event loop, where run ids (and run generations, see clearList) drop stale results; and a
// rename's comparison of bytes (RenameByteComparison), likewise.
//
// Change signals: one per observable property, emitted after the change; for the list, "about to"
// and "done" signals around insertions, removals and resets (what an item model needs), a
// per-row itemChanged, and itemsChanged once at the end of every operation that changed the list.
class DocumentStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentStore)

public:
    static constexpr int maxConcurrentProcessing = ProcessingQueue::maxConcurrentRuns;

    // What the store works with besides its settings and suggestions; each left empty is the
    // application's own.
    struct Collaborators
    {
        // The open and save panels. Absent (no window system): the open and export commands do
        // nothing.
        std::shared_ptr<FileDialogs> fileDialogs;
        // Where filename feedback uploads go; by default the configured endpoint
        // (FeedbackUploadService::fromConfiguration, read when the store is made).
        std::optional<FeedbackUploadService> feedbackUploadService;
        // The move of a rename; by default moveFileWithoutReplacing.
        DocumentRenamer::MoveFile moveFile;
        // How a rename compares the bytes of files touched since they were read, off the main
        // thread; by default DocumentRenamer::compareBytesNow.
        RenameByteComparison::Compare compareBytes;
    };

    // The suggestion service is called concurrently from pool threads (see RenameSuggestionProviding).
    // Construction loads the custom fields, the field prompt overrides (moving an older stored form
    // into the overrides file) and the template; it saves nothing else.
    // The template and the custom fields are kept in `settings`, which outlives the store and
    // announces each change of them.
    DocumentStore(Settings &settings, std::shared_ptr<const RenameSuggestionProviding> suggestionService,
                  Collaborators collaborators = {}, QObject *parent = nullptr);
    // Runs not yet started never start. Extraction calls already running are cancelled and get a
    // short while to end; one that does not is left to finish on its own thread, its result
    // dropped, so quitting never waits for a model.
    ~DocumentStore() override;

    // Observable state.
    const QList<PDFRenameItem> &items() const { return m_items; }
    const std::optional<QUuid> &selectedItemID() const { return m_selectedItemID; }
    void setSelectedItemID(const std::optional<QUuid> &id);
    // The last failure of a command, until a command that clears it runs again (export, sample
    // invoices, renaming). Failures that belong to no document are also announced, each once,
    // with errorOccurred.
    const std::optional<DocumentStoreError> &lastError() const { return m_lastError; }
    const QList<CustomFilenameTemplateToken> &customTemplateTokens() const
    {
        return m_templates.customTemplateTokens();
    }
    // Saves the list; recomposes and queues nothing by itself.
    void setCustomTemplateTokens(const QList<CustomFilenameTemplateToken> &tokens);
    const FieldPromptOverrides &builtInFieldPromptOverrides() const
    {
        return m_templates.builtInFieldPromptOverrides();
    }
    // Writes the overrides file.
    void setBuiltInFieldPromptOverrides(const FieldPromptOverrides &overrides);
    const QList<FilenameTemplatePart> &templateParts() const { return m_templates.templateParts(); }
    // Saves the template, recomposes the suggested names and queues the documents that now lack
    // fields the template needs.
    void setTemplateParts(const QList<FilenameTemplatePart> &parts);

    const FeedbackUploadService &feedbackUploadService() const { return m_feedback.uploadService(); }
    bool isFeedbackUploadEnabled() const { return m_feedback.isUploadEnabled(); }

    // The selected item, else the first item; nothing for an empty list.
    std::optional<PDFRenameItem> selectedItem() const;
    // Work is pending or some item is queued or processing.
    bool isProcessing() const;

    // Adding files. Keeps the paths that admitPath (PathAdmission.h) admits and that are not the
    // current path of a listed item, appends them queued, selects the first, sends "files_added"
    // and starts processing. Every path the rule leaves out is named with its reason in one error
    // (errorOccurred); a path already listed is skipped without a word.
    void addFiles(const QStringList &paths);

    // Processing queue.
    void startQueuedProcessing();
    void requeueItem(int position);
    void reprocessItemWithModel(const QUuid &id, LocalModelIntelligence tier);
    // Runs started and not finished in the current run generation (for views and tests).
    int activeProcessingCount() const { return m_queue->activeCount(); }

    // Fields and names.
    // The user's edit of the name a rename will use (the suggested name stays).
    void setEditableBaseName(const QUuid &id, const QString &name);
    // A position outside the list changes nothing.
    void applySuggestedBaseName(const QString &name, int position);
    std::optional<QString> fieldValue(const QUuid &id, const RenameFieldKey &key) const;
    // The user's correction: sets the field, marks it the user's (kept through every later
    // extraction of the item, see PDFRenameItem::userEditedFields) and sets both names.
    void updateField(const QUuid &id, const RenameFieldKey &key, const QString &text);
    void regenerateSuggestedNames();
    // Whether the template asks for a value the fields lack. A field the user edited counts as
    // given, even when the user cleared it: no extraction would change it.
    bool templateNeedsModelFields(const std::optional<RenameFields> &fields,
                                  const QSet<RenameFieldKey> &userEditedFields = {}) const
    {
        return templateNeedsFields(templateParts(), fields, userEditedFields);
    }
    void reprocessItemsNeedingFields();
    void reprocessItemsForFieldChange();
    // The date-piece rules of RenameFieldValues.h, kept here for callers of the store.
    static std::optional<QString> dateComponent(const std::optional<QString> &date, int piece)
    {
        return ::dateComponent(date, piece);
    }
    static std::optional<QString> replacingDateComponent(const std::optional<QString> &date, int piece,
                                                         const QString &text)
    {
        return ::replacingDateComponent(date, piece, text);
    }

    // Renaming on disk. A file whose bytes are no longer those its fields were read from (written
    // to since, even with its size and modification time kept, or replaced by another file) is
    // not renamed: its item is queued and read again, and the rename's analytics event counts it
    // as failed. renameAll and renameSingleItem name such files in one error (errorOccurred), a
    // line each. A file only touched since it was read (a new mode, owner or hard link, the same
    // bytes copied into place) is renamed. So is an item that failed because its file kept
    // changing while it was read: the rename commands read it again, and name it, alike.
    //
    // When a file's state differs from the one read at the same size, its bytes decide: renameAll
    // and renameSingleItem then compare them off the main thread and rename once that is done, on
    // a later turn of the event loop (the list as it is then). Meanwhile the rename is under way:
    // isRenaming holds, and a rename command is ignored (it clears lastError only). Otherwise they
    // rename within the call. A file touched while others are compared is compared too before it
    // is renamed. The moves a rename makes are no change to the files' other listed names (hard
    // links), whose state a move changes too.
    bool canRenameAll() const;
    bool isRenaming() const { return m_comparison.isComparing(); }
    void renameAll();
    void renameSingleItem(const QUuid &id);
    // Within the call, also when the file's bytes must be compared (read on this thread). False,
    // and nothing changes, for a position outside the list.
    bool renameItem(int position);
    QString renameDestinationURL(const PDFRenameItem &item) const { return m_renamer.destination(item); }

    // Template, custom fields and field prompts.
    static QList<FilenameTemplatePart> loadTemplateParts(const Settings &settings)
    {
        return FilenameTemplateStore::loadTemplateParts(settings);
    }
    static QList<CustomFilenameTemplateToken> loadCustomTemplateTokens(const Settings &settings)
    {
        return FilenameTemplateStore::loadCustomTemplateTokens(settings);
    }
    static const QList<FilenameTemplatePart> &defaultTemplateParts()
    {
        return FilenameTemplateStore::defaultTemplateParts();
    }
    void saveTemplateParts();
    void saveCustomTemplateTokens();
    std::optional<CustomFilenameTemplateToken> addCustomTemplateToken(const QString &name,
                                                                      const QString &prompt);
    bool updateCustomTemplateToken(const QUuid &id, const QString &name, const QString &prompt);
    void removeCustomTemplateToken(const QUuid &id);
    bool isCustomTokenNameTaken(const QString &name,
                                const std::optional<QUuid> &excludingID = std::nullopt) const
    {
        return m_templates.isCustomTokenNameTaken(name, excludingID);
    }
    QString effectiveFieldPrompt(FilenameTemplateToken token) const
    {
        return m_templates.effectiveFieldPrompt(token);
    }
    void updateBuiltInFieldPrompt(const QString &prompt, FilenameTemplateToken token);
    void resetBuiltInFieldPrompt(FilenameTemplateToken token);

    // Analytics descriptions of the store's own fields and template.
    QString analyticsExtractedValues(const std::optional<RenameFields> &fields) const
    {
        return ::analyticsExtractedValues(fields, customTemplateTokens());
    }
    QString analyticsTemplateDescription() const
    {
        return ::analyticsTemplateDescription(templateParts(), customTemplateTokens());
    }
    void analyticsExtractedFieldProperties(const std::optional<RenameFields> &fields,
                                           QJsonObject &properties) const
    {
        ::analyticsExtractedFieldProperties(fields, customTemplateTokens(), properties);
    }

    // List commands.
    // Removes selectedItem(), then, within the call and after itemRemoved, selects the document now
    // at its position, else the new last one, else nothing.
    void removeSelectedItem();
    void presentOpenPanel();
    void exportCSV();
    void cancelProcessing();
    void clearList();
    // Copies the named bundled PDFs (":/SampleInvoices/<name>.pdf") into a new folder inside the
    // private temporary folder and adds the copies.
    void addSampleInvoices(const QStringList &resourceNames);
    // The name filters of the open dialog: PDFs and every image type, made once.
    static const QStringList &openPanelNameFilters() { return DocumentFileCommands::openPanelNameFilters(); }

    // Filename feedback.
    void rateFilenameGood(const PDFRenameItem &item);
    void rateFilenameBad(const PDFRenameItem &item);
    // Rates the item bad, uploads its PDF when asked, sends "feedback_added_details". `done` is
    // called exactly once, later, on the main thread (not when the store is destroyed first).
    void submitFilenameFeedbackDetails(const PDFRenameItem &item, const QString &comment, bool uploadPDF,
                                       std::function<void(FeedbackSubmissionResult)> done);

signals:
    void itemsAboutToBeInserted(int first, int last);
    void itemsInserted(int first, int last);
    void itemAboutToBeRemoved(int position);
    void itemRemoved(int position);
    void itemsAboutToBeReset();
    void itemsReset();
    void itemChanged(int position);
    void itemsChanged();
    void selectedItemIDChanged();
    // A command failed in a way that belongs to no document; lastError is already set to it.
    // Emitted once per failure, also when the same failure happens again, except for a save that
    // keeps failing: that is announced when it starts failing, and again only after a save of
    // the same thing succeeded.
    void errorOccurred(const DocumentStoreError &error);
    void customTemplateTokensChanged();
    void builtInFieldPromptOverridesChanged();
    void templatePartsChanged();
    void isProcessingChanged();
    // After isRenaming changed: a rename started comparing bytes, or it has renamed afterwards.
    void isRenamingChanged();

private:
    class ChangeBatch;

    std::optional<int> positionOf(const QUuid &id) const;
    void replaceItem(int position, const PDFRenameItem &item);
    void rebuildPositions();
    // Sets lastError; `announce` also emits errorOccurred (failures that belong to no document).
    void setLastError(const std::optional<DocumentStoreError> &error, bool announce = true);
    void clearLastError() { setLastError(std::nullopt, false); }
    // After a save of the template store: lastError follows every failure; errorOccurred
    // announces one that is news (see FilenameTemplateStore::SaveFailure).
    void noteSaveOutcome(const FilenameTemplateStore::SaveOutcome &outcome);
    // What became of one rename: readAgain when the file changed since it was read.
    enum class RenameResult { renamed, failed, readAgain };
    // renameItem of a listed position within a rename command's batch (see DocumentRenamer::rename).
    RenameResult renameItem(int position, DocumentRenamer::Batch &batch);
    // The readFile of every listed name of a file that our own move changed (see
    // DocumentRenamer::OwnChange).
    void recordOwnChange(const DocumentRenamer::OwnChange &change);
    void startRun(int position);
    void applyProcessingResult(const ProcessingQueue::Run &run, const RenameSuggestionResult &result);
    void finishProcessingRun(const ProcessingQueue::Run &run);
    void rateFilename(const PDFRenameItem &item, PDFRenameItem::FilenameFeedback feedback,
                      const QString &rating);
    void writeCSV(const QString &path);

    std::shared_ptr<const RenameSuggestionProviding> m_suggestionService;
    DocumentFileCommands m_fileCommands;

    QList<PDFRenameItem> m_items;
    std::optional<QUuid> m_selectedItemID;
    std::optional<DocumentStoreError> m_lastError;
    // The template, the custom fields and the field prompts.
    FilenameTemplateStore m_templates;
    FilenameFeedbackReporter m_feedback;

    // Derived, kept in step with m_items: id to position, and how many items are queued or processing.
    QHash<QUuid, int> m_positions;
    int m_queuedOrProcessingCount = 0;

    int m_batchDepth = 0;
    bool m_batchChangedItems = false;
    bool m_batchWasProcessing = false;

    DocumentRenamer m_renamer;
    RenameByteComparison m_comparison;

    // The processing queue: waiting items, runs in flight, their ids, generations and results.
    std::unique_ptr<ProcessingQueue> m_queue;
};
