#pragma once

#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"
#include "Documents/RenameSuggestionProviding.h"
#include "Extraction/DocumentReading.h"
#include "Extraction/PDFTextExtractor.h"
#include "Extraction/VisionVendorExtractor.h"
#include "Models/LocalModelCatalogEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class InferenceServerPool;

// Turns one PDF or image into fields, a base name and a confidence: the PDF text layer, text
// recognition of the first page (both from the document reader), the date, vendor, amount, currency
// and VAT heuristics, and the language model chosen for the run, merged. Without text it falls back
// to a vendor line or the file name, without a model answer to the heuristics alone; only a
// document the reader could not read at all (see DocumentReadFailure) gives a failure.
//
// Stateless: suggestName may run on several pool threads at once; calls share nothing.
class RenameSuggestionService final : public RenameSuggestionProviding
{
public:
    // The language-model path: (document text, file, custom fields, overrides, model, the reader's
    // page image as PNG or empty) to a suggestion or nothing; never throws. An extractor given from
    // outside is not told when its run is cancelled (the run's result is dropped when it returns);
    // the real one is, and ends its model request at once.
    using ModelExtractor = std::function<std::optional<RenameSuggestion>(
        const QString &documentText, const QString &filePath,
        const QList<CustomFilenameTemplateToken> &customFields, const FieldPromptOverrides &overrides,
        const ModelChoice &model, const QByteArray &firstPagePNG)>;

    // The real sources: documents read by `reader` (the application's reader processes), and
    // ExtractionModelService with local models on `inferenceServers` (the application's pool).
    RenameSuggestionService(std::shared_ptr<const DocumentReader> reader,
                            std::shared_ptr<InferenceServerPool> inferenceServers);
    RenameSuggestionService(std::shared_ptr<const DocumentReader> reader, ModelExtractor modelExtractor,
                            DocumentReadOptions readOptions = {});
    // Reads in this process with the extractor's recogniser (for tests and tools).
    RenameSuggestionService(PDFTextExtractor extractor, VisionVendorExtractor visionVendorExtractor,
                            ModelExtractor modelExtractor);

    RenameSuggestionResult suggestName(const RenameSuggestionRequest &request) const override;

    const std::shared_ptr<const DocumentReader> &reader() const { return m_reader; }

    // Merging and composing.
    static QString composeBaseName(const RenameFields &fields);
    static RenameSuggestion mergeModelSuggestion(const RenameSuggestion &modelSuggestion,
                                                 const RenameFields &heuristicFields,
                                                 const std::optional<QString> &knownVendor,
                                                 const FieldPromptOverrides &overrides);
    static RenameSuggestion heuristicSuggestion(const RenameFields &heuristicFields);

    // The document date as "yyyy-MM-dd" (no calendar check: "31.02.2025" gives "2025-02-31").
    static std::optional<QString> extractDate(const QString &text);
    static std::optional<QString> normalizeDateParts(const QStringList &parts);
    static std::optional<int> monthNumber(const QString &name);

    // Vendors.
    static std::optional<QString> knownVendor(const QString &text);
    static QString merchantFromText(const QString &text, const QString &filePath);

    // Money.
    struct AmountCandidate
    {
        // The number of one match with every "," replaced by ".".
        QString amount;
        int score = 0;

        bool operator==(const AmountCandidate &) const = default;
    };
    static QString amountPattern();
    static std::optional<QString> detectCurrency(const QString &text);
    static std::optional<QString> bestAmount(const QString &text);
    static QList<AmountCandidate> amountCandidates(const QString &text, const QString &pattern);
    // start and end are UTF-16 positions of the match in text.
    static int amountContextScore(const QString &text, qsizetype start, qsizetype end);
    static bool isVATIdentifierContext(const QString &text, qsizetype start, qsizetype end);
    static std::optional<QString> extractVATPercent(const QString &text);
    static std::optional<QString> extractVATAmount(const QString &text);

private:
    // The model path as suggestName calls it: a ModelExtractor that is also handed the run's
    // cancellation flag (may be null).
    using CancellableModelExtractor = std::function<std::optional<RenameSuggestion>(
        const QString &documentText, const QString &filePath,
        const QList<CustomFilenameTemplateToken> &customFields, const FieldPromptOverrides &overrides,
        const ModelChoice &model, const QByteArray &firstPagePNG,
        const std::shared_ptr<const std::atomic_bool> &cancelled)>;

    // The suggestion made from what the reader gave for the request's file.
    RenameSuggestion suggestionFromReading(const RenameSuggestionRequest &request,
                                           const DocumentReading &reading) const;

    std::shared_ptr<const DocumentReader> m_reader;
    CancellableModelExtractor m_modelExtractor;
    DocumentReadOptions m_readOptions;
};
