#pragma once

#include "Documents/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"
#include "Models/LocalModelCatalogEntry.h"

#include <QList>
#include <QString>

#include <optional>

// What the document store asks of the extraction: one suggestion for one file. Implementations are
// called concurrently on pool threads, keep no state between calls, and never throw: a file that
// cannot be read still gives a suggestion (built from whatever is known).
class RenameSuggestionProviding
{
public:
    virtual ~RenameSuggestionProviding() = default;

    // tier: the tier requested for this run, or nothing to use the stored model choice.
    virtual RenameSuggestion suggestName(const QString &filePath,
                                         const QList<CustomFilenameTemplateToken> &customFields,
                                         const FieldPromptOverrides &overrides,
                                         std::optional<LocalModelIntelligence> tier) const = 0;
};
