#pragma once

#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"
#include "Extraction/RenameSuggestionJSONParser.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class InferenceServerPool;

// Asks one of the downloaded local vision-language models (tiers Medium, Large, X Large) for the
// filename fields of one document: the rules and field instructions as the system message, a
// request text that says whether a page image comes with it, the model loaded from local files
// only (never downloaded), one greedy answer, and the answer parser.
//
// Thread-safe and stateless but for the pool it loads models on: two documents may be extracted at
// once; each call takes its own lease on the model's server (the server itself is shared and kept
// warm by the pool). Blocks while the model answers; never throws; every failure logs one error
// line and gives nothing.
class MLXLocalExtractionService final
{
public:
    static constexpr qsizetype maximumDocumentCharacters = 6000;

    // The models are loaded on `inferenceServers` (the application's pool), which the service keeps.
    explicit MLXLocalExtractionService(std::shared_ptr<InferenceServerPool> inferenceServers);

    // modelID: the catalog id of the run's model choice. imagePath: the page image the document
    // reader made (a PDF's first page or an image file's picture, as a PNG), or nothing. Setting
    // `cancelled` (may be null) ends the wait for the model's server and aborts the request under
    // way, so the call returns at once (nothing, after the error line of a failure).
    std::optional<RenameSuggestion>
    extractFields(const QString &documentText, const std::optional<QString> &imagePath,
                  const QList<CustomFilenameTemplateToken> &customFields,
                  const FieldPromptOverrides &overrides, const QString &modelID,
                  std::shared_ptr<const std::atomic_bool> cancelled = {}) const;

    // The fixed rules (1119 characters), the six built-in field lines, "\n\nCustom fields:\n" and
    // the custom field lines (or "No custom fields are requested.").
    static QString buildSystemPrompt(const QList<CustomFilenameTemplateToken> &customFields,
                                     const FieldPromptOverrides &overrides);
    // The lead-in, the image sentence, "\n\nOCR/document text:\n" and the first 6000 user-perceived
    // characters of the document text.
    static QString buildUserPrompt(const QString &documentText, bool imageAttached);
    static QString rulesText();

    RenameSuggestionJSONParser parser;

private:
    std::shared_ptr<InferenceServerPool> m_inferenceServers;
};
