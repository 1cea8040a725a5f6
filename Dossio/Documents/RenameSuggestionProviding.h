#pragma once

#include "Common/RegularFileRead.h"
#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"
#include "Models/LocalModelCatalogEntry.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class Settings;

// The language model a run asks, decided by the store when the run starts (see
// resolveModelChoice): tier small is the operating system's model; any other tier is the local
// model modelID (a catalog id, or whatever id was stored).
struct ModelChoice
{
    LocalModelIntelligence tier = LocalModelIntelligence::medium;
    QString modelID;

    bool isSystemModel() const { return tier == LocalModelIntelligence::small; }
    bool operator==(const ModelChoice &) const = default;
};

// The tier requested for a run, or else the stored model choice ("localModelProvider",
// "activeMLXLocalModelID") in `settings`: call it where the run starts, on the main thread.
ModelChoice resolveModelChoice(const Settings &settings, std::optional<LocalModelIntelligence> requestedTier);

// Everything one run needs, copied when it starts.
struct RenameSuggestionRequest
{
    QString filePath;
    QList<CustomFilenameTemplateToken> customFields;
    FieldPromptOverrides overrides;
    ModelChoice model;
    // Set by the store when the run is cancelled or its item goes; may be null.
    std::shared_ptr<const std::atomic_bool> cancelled;
};

// A suggestion, or why the document could not be read at all.
struct RenameSuggestionResult
{
    std::optional<RenameSuggestion> suggestion;
    // The message the item shows when there is no suggestion.
    QString failureMessage;
    // With a suggestion: the file it was made from, as the descriptor that was read saw it, and the
    // digest of the bytes read. A provider that cannot tell leaves it out; the processing queue then
    // fills in the fingerprint the path had just before the call.
    std::optional<RegularFileRead::Fingerprint> readFile;
    // Without a suggestion: the file kept changing while it was read, which says nothing against
    // its bytes (see PDFRenameItem::ProcessingState::failedWhileChanging).
    bool fileKeptChanging = false;

    RenameSuggestionResult() = default;
    // A suggestion converts, so implementations can return one as it is.
    RenameSuggestionResult(RenameSuggestion value)
        : suggestion(std::move(value))
    {}
    static RenameSuggestionResult failed(QString message)
    {
        RenameSuggestionResult result;
        result.failureMessage = std::move(message);
        return result;
    }
};

// What the document store asks of the extraction: one suggestion for one file. Implementations are
// called concurrently on pool threads, keep no state between calls, read no settings and never
// throw. A readable document always gives a suggestion (an empty text falls back to the file name);
// a file that cannot be opened or decoded gives a failure.
class RenameSuggestionProviding
{
public:
    virtual ~RenameSuggestionProviding() = default;

    virtual RenameSuggestionResult suggestName(const RenameSuggestionRequest &request) const = 0;
};
