#include "Extraction/ExtractionModelService.h"

ExtractionModelService::ExtractionModelService() = default;

// Interim: until the model paths are wired in, no model answers and the pipeline uses its
// heuristics. Replaced by the path choice before release.
std::optional<RenameSuggestion> ExtractionModelService::extractFields(
    const QString &, const QString &, const QList<CustomFilenameTemplateToken> &,
    const FieldPromptOverrides &, std::optional<LocalModelIntelligence>) const
{
    return std::nullopt;
}
