#pragma once

#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"
#include "Documents/RenameSuggestionProviding.h"
#include "Extraction/DocumentImageRenderer.h"
#include "Extraction/FoundationModelExtractionService.h"
#include "Extraction/MLXLocalExtractionService.h"
#include "Models/LocalModelCatalogEntry.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The one door through which the suggestion pipeline asks a language model for the fields of one
// document. It takes the system model or a downloaded local model as the run's model choice says,
// hands a local vision model the first page (written from the reader's rendering, removed when the
// call ends), logs its choice and outcome, and gives the model's suggestion or nothing. It reads no
// settings: the store resolved the choice when the run started.
//
// Stateless but for the inference server pool its local path keeps, and thread-safe: the pipeline
// calls extractFields on pool threads, two documents at a time. The call blocks its thread while a
// local model answers (never the main thread's job). It never throws; every failure ends in nothing
// and the pipeline falls back to its heuristics.
class ExtractionModelService final
{
public:
    // Local models load on `inferenceServers` (the application's pool); the system model is asked
    // only while `isSystemModelAvailable` says so (empty: the platform rule).
    explicit ExtractionModelService(std::shared_ptr<InferenceServerPool> inferenceServers,
                                    std::function<bool()> isSystemModelAvailable = {});
    ExtractionModelService(FoundationModelExtractionService foundationModels,
                           MLXLocalExtractionService mlxLocal, DocumentImageRenderer imageRenderer);

    // documentText: the text as the pipeline assembled it (each model path uses at most its first
    // 6,000 user-perceived characters). filePath: the file's current absolute path. firstPagePNG:
    // the reader's page image for the model (a PDF's first page, an image file's picture), or
    // empty: the model then reads the text alone. Setting `cancelled` (may be null) ends a local
    // model's wait and request at once; the call then gives nothing.
    std::optional<RenameSuggestion>
    extractFields(const QString &documentText, const QString &filePath,
                  const QList<CustomFilenameTemplateToken> &customFields,
                  const FieldPromptOverrides &overrides, const ModelChoice &model,
                  const QByteArray &firstPagePNG = {},
                  std::shared_ptr<const std::atomic_bool> cancelled = {}) const;

    FoundationModelExtractionService foundationModels;
    MLXLocalExtractionService mlxLocal;
    DocumentImageRenderer imageRenderer;
};
