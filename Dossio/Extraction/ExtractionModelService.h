#pragma once

#include "Documents/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"
#include "Extraction/DocumentImageRenderer.h"
#include "Extraction/FoundationModelExtractionService.h"
#include "Extraction/MLXLocalExtractionService.h"
#include "Models/LocalModelCatalogEntry.h"

#include <QList>
#include <QString>

#include <optional>

// The one door through which the suggestion pipeline asks a language model for the fields of one
// document. It chooses between the system model and a downloaded local model (by the requested
// tier, else by the stored provider), renders the first page of a PDF for the local vision models,
// logs its choice and outcome, and gives the model's suggestion or nothing.
//
// Stateless and thread-safe: the pipeline calls extractFields on pool threads, two documents at a
// time. The call blocks its thread while a local model answers (never the main thread's job).
// It never throws; every failure ends in nothing and the pipeline falls back to its heuristics.
class ExtractionModelService final
{
public:
    ExtractionModelService() = default;
    ExtractionModelService(FoundationModelExtractionService foundationModels,
                           MLXLocalExtractionService mlxLocal, DocumentImageRenderer imageRenderer);

    // documentText: the text as the pipeline assembled it (each model path uses at most its first
    // 6,000 user-perceived characters). filePath: the file's current absolute path.
    // tier: the tier requested for this run, or nothing to use the stored model choice (read from
    // the settings at every call).
    std::optional<RenameSuggestion> extractFields(const QString &documentText, const QString &filePath,
                                                  const QList<CustomFilenameTemplateToken> &customFields,
                                                  const FieldPromptOverrides &overrides,
                                                  std::optional<LocalModelIntelligence> tier) const;

    FoundationModelExtractionService foundationModels;
    MLXLocalExtractionService mlxLocal;
    DocumentImageRenderer imageRenderer;
};
