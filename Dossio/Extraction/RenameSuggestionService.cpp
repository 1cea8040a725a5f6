/*
 * Suggests a file name, its fields and a confidence for one document. suggestName has the reader
 * read the file and passes the reading to suggestionFromReading, which gathers the text, derives
 * fields by fixed rules and then asks the model extractor, if there is one. A model answer is
 * merged with the derived fields by mergeModelSuggestion; without one, heuristicSuggestion uses
 * the derived fields alone. A document without any text skips both and is named after a vendor
 * line or its own file name.
 */
#include "Extraction/RenameSuggestionService.h"

#include "Common/Logging.h"
#include "Common/TextFolding.h"
#include "Documents/Naming/AmountFormatting.h"
#include "Documents/Naming/FilenameComposition.h"
#include "Extraction/DocumentReaderPool.h"
#include "Extraction/ExtractionModelService.h"
#include "Extraction/ExtractionText.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// Confidences for a document without text: the higher one when the page observations gave a vendor
// line, the lower one when the file name has to serve as merchant.
constexpr double noTextWithVendorLineConfidence = 0.35;
constexpr double noTextConfidence = 0.15;
// Upper bound for a merged suggestion without a date: 0.9 is lowered to 0.66, 0.5 stays as it is.
constexpr double undatedConfidenceCap = 0.66;

// Text layer first, recognised text second. Blank parts are left out, so the result is empty
// exactly when both are blank, which is what suggestionFromReading tests for.
QString documentText(const QString &textLayer, const QString &recognizedText)
{
    QStringList pieces;
    for (const QString &piece : {textLayer.trimmed(), recognizedText.trimmed()})
        if (!piece.isEmpty())
            pieces.append(piece);
    return pieces.join(u'\n');
}

// The text layer spells the page's words as the document does, while the recogniser may drop
// their accents (with English language data it reads "Müller & Söhne" as "Muller & Sohne"). A
// vendor line that the text layer holds as a run of whole words, ignoring case and diacritics,
// takes the text layer's spelling; any other line stays as it was recognised.
QString spelledAsInTextLayer(const QString &vendorLine, const QString &textLayer)
{
    // The word count sets the width of the window moved over each line. For "Muller & Sohne" it is
    // 3, so the line "Rechnung Müller & Söhne GmbH" is tried at starts 0 to 2 and matches at 1. A
    // name broken across two lines is not found.
    const qsizetype wordCount = vendorLine.split(u' ', Qt::SkipEmptyParts).size();
    if (wordCount == 0 || textLayer.isEmpty())
        return vendorLine;
    const QString wanted = foldedForComparison(vendorLine);
    for (const QString &line : textLayer.split(u'\n')) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        for (qsizetype start = 0; start + wordCount <= words.size(); ++start) {
            // The run is sanitised and shortened before the comparison, so the text returned is
            // already in the form used for a merchant, as with the file name fallback below.
            const QString run = ExtractionText::limitedTo48Characters(
                sanitizeFilenameComponent(words.mid(start, wordCount).join(u' ')));
            if (foldedForComparison(run) == wanted)
                return run;
        }
    }
    return vendorLine;
}

} // namespace

RenameSuggestionService::RenameSuggestionService(std::shared_ptr<const DocumentReader> reader,
                                                 std::shared_ptr<InferenceServerPool> inferenceServers)
    : RenameSuggestionService(std::move(reader), ModelExtractor())
{
    // The delegated constructor got an empty extractor and left m_modelExtractor unset; it is set
    // here directly because this signature passes the cancel flag on. The lambda shares ownership
    // of the model service, which therefore lives as long as the extractor does.
    const auto models = std::make_shared<const ExtractionModelService>(std::move(inferenceServers));
    m_modelExtractor = [models](const QString &text, const QString &filePath,
                                const QList<CustomFilenameTemplateToken> &customFields,
                                const FieldPromptOverrides &overrides, const ModelChoice &model,
                                const QByteArray &firstPagePNG,
                                const std::shared_ptr<const std::atomic_bool> &cancelled) {
        return models->extractFields(text, filePath, customFields, overrides, model, firstPagePNG, cancelled);
    };
}

RenameSuggestionService::RenameSuggestionService(std::shared_ptr<const DocumentReader> reader,
                                                 ModelExtractor modelExtractor,
                                                 DocumentReadOptions readOptions)
    : m_reader(std::move(reader))
    , m_readOptions(std::move(readOptions))
{
    // An empty extractor must not be wrapped: the lambda would make m_modelExtractor look set, and
    // calling it would throw std::bad_function_call. The wrapper drops the cancel flag, since a
    // ModelExtractor has no parameter for it.
    if (modelExtractor) {
        m_modelExtractor =
            [extractor = std::move(modelExtractor)](const QString &text, const QString &filePath,
                                                    const QList<CustomFilenameTemplateToken> &customFields,
                                                    const FieldPromptOverrides &overrides,
                                                    const ModelChoice &model, const QByteArray &firstPagePNG,
                                                    const std::shared_ptr<const std::atomic_bool> &) {
                return extractor(text, filePath, customFields, overrides, model, firstPagePNG);
            };
    }
}

// Takes the recogniser out of the vendor extractor and puts it into an in-process reader; from
// there construction goes on as with any other reader.
RenameSuggestionService::RenameSuggestionService(PDFTextExtractor,
                                                 VisionVendorExtractor visionVendorExtractor,
                                                 ModelExtractor modelExtractor)
    : RenameSuggestionService(std::make_shared<InProcessDocumentReader>(visionVendorExtractor.recognizer()),
                              std::move(modelExtractor))
{}

RenameSuggestionResult RenameSuggestionService::suggestName(const RenameSuggestionRequest &request) const
{
    const QString &filePath = request.filePath;
    qCInfo(modelExtractionLogger(), "Suggesting name for file=%s",
           qUtf8Printable(QFileInfo(filePath).fileName()));

    // Every document on the local path gets its page image before anything is known of the
    // model (whether it is on disk, whether it sees images): the image is part of the request the
    // path makes, and the path's log tells whether the document gave one.
    DocumentReadOptions options = m_readOptions;
    options.modelPage = m_modelExtractor && !request.model.isSystemModel();
    // Having no reader is not a failure: an empty reading is used instead, and the suggestion then
    // falls back to the file's own name.
    const DocumentReadResult read = m_reader ? m_reader->read(filePath, options, request.cancelled.get())
                                             : DocumentReadResult::success(DocumentReading{});
    if (!read.ok()) {
        const QString message = documentReadFailureMessage(read.failure, read.systemError);
        qCCritical(modelExtractionLogger(), "Could not read file=%s: %s",
                   qUtf8Printable(QFileInfo(filePath).fileName()), qUtf8Printable(message));
        RenameSuggestionResult failed = RenameSuggestionResult::failed(message);
        // Set apart from the message so that a caller can tell a file that kept changing from
        // other failures without comparing text.
        failed.fileKeptChanging = read.failure == DocumentReadFailure::keptChanging;
        return failed;
    }
    RenameSuggestionResult result = suggestionFromReading(request, *read.reading);
    // Attached here, after the suggestion is made, so that it is present whichever way
    // suggestionFromReading returned.
    result.readFile = read.reading->readFile;
    return result;
}

RenameSuggestion RenameSuggestionService::suggestionFromReading(const RenameSuggestionRequest &request,
                                                                const DocumentReading &reading) const
{
    const QString &filePath = request.filePath;
    // Gives nothing when the reading has no observations. Both the path without text and the
    // normal one below call it.
    const auto vendorLineOfPage = [&]() -> std::optional<QString> {
        return reading.observations ? VisionVendorExtractor::extractVendor(*reading.observations)
                                    : std::nullopt;
    };

    const QString &textLayer = reading.textLayer;
    const std::optional<QString> pdfDate = extractDate(textLayer);
    // Recognised text joins in when the text layer is blank or holds no date. With a dated text
    // layer it stays out, even if observations exist, and the fields and the model then work from
    // the text layer alone.
    const bool needsFullRecognition = textLayer.trimmed().isEmpty() || !pdfDate;
    const QString recognizedText = needsFullRecognition && reading.observations
                                       ? VisionVendorExtractor::recognizedText(*reading.observations)
                                       : QString();
    const QString text = documentText(textLayer, recognizedText);

    // Leaves before the model is asked, since there is no text to give it; the merchant alone
    // becomes the base name.
    if (text.trimmed().isEmpty()) {
        const std::optional<QString> vendorLine = vendorLineOfPage();
        const QString merchant = vendorLine.value_or(ExtractionText::limitedTo48Characters(
            sanitizeFilenameComponent(ExtractionText::fileNameWithoutExtension(filePath))));
        qCCritical(modelExtractionLogger(),
                   "No extractable text; using fallback merchant=%s visionMerchantFound=%s",
                   qUtf8Printable(merchant), vendorLine ? "true" : "false");
        RenameSuggestion suggestion;
        suggestion.baseName = merchant;
        suggestion.fields.merchant = merchant;
        suggestion.confidence = vendorLine ? noTextWithVendorLineConfidence : noTextConfidence;
        return suggestion;
    }

    const std::optional<QString> vendorLine = vendorLineOfPage();
    const std::optional<QString> known = knownVendor(text);
    RenameFields heuristics;
    // Order of preference for the date: the text layer, the recognised text, then both joined.
    // When pdfDate is set the later searches are skipped.
    heuristics.date = pdfDate;
    if (!heuristics.date)
        heuristics.date = extractDate(recognizedText);
    if (!heuristics.date)
        heuristics.date = extractDate(text);
    // A known vendor found in the text beats the vendor line of the page, and merchantFromText is
    // the last resort. Only the vendor line needs respelling, as it comes from recognition.
    if (known)
        heuristics.merchant = *known;
    else if (vendorLine)
        heuristics.merchant = spelledAsInTextLayer(*vendorLine, textLayer);
    else
        heuristics.merchant = merchantFromText(text, filePath);
    heuristics.currency = detectCurrency(text);
    heuristics.amount = normalizedAmount(bestAmount(text));
    heuristics.vatPercent = extractVATPercent(text);
    heuristics.vatAmount = normalizedAmount(extractVATAmount(text));

    // The model gets the same joined text the heuristics used. An unset extractor and an extractor
    // that gives nothing are handled alike below.
    const std::optional<RenameSuggestion> modelSuggestion =
        m_modelExtractor ? m_modelExtractor(text, filePath, request.customFields, request.overrides,
                                            request.model, reading.modelPagePNG, request.cancelled)
                         : std::nullopt;
    if (!modelSuggestion) {
        qCInfo(modelExtractionLogger(), "Model returned nil; using deterministic fallback merchant=%s",
               qUtf8Printable(heuristics.merchant));
        return heuristicSuggestion(heuristics);
    }
    qCInfo(modelExtractionLogger(), "Using model suggestion before deterministic merge baseName=%s",
           qUtf8Printable(modelSuggestion->baseName));
    return mergeModelSuggestion(*modelSuggestion, heuristics, known, request.overrides);
}

QString RenameSuggestionService::composeBaseName(const RenameFields &fields)
{
    QStringList pieces;
    if (fields.date)
        pieces.append(*fields.date);
    pieces.append(fields.merchant);
    // Currency and amount form one piece with no space between them: 2024-03-05, Acme, EUR and
    // 12.50 give "2024-03-05 - Acme - EUR12.50" before sanitising. A currency without an amount is
    // left out.
    if (fields.amount)
        pieces.append((fields.currency.value_or(QString()) + *fields.amount).trimmed());
    return sanitizeFilenameComponent(pieces.join(QStringLiteral(" - ")));
}

RenameSuggestion RenameSuggestionService::mergeModelSuggestion(const RenameSuggestion &modelSuggestion,
                                                               const RenameFields &heuristicFields,
                                                               const std::optional<QString> &knownVendor,
                                                               const FieldPromptOverrides &overrides)
{
    const RenameFields &model = modelSuggestion.fields;
    // An override for vendor or amount reverses who wins for that field: the model's value then
    // goes before the heuristic one, which remains as the fallback.
    const bool vendorOverridden = overrides.contains(FilenameTemplateToken::vendor);
    const bool amountOverridden = overrides.contains(FilenameTemplateToken::amount);

    RenameFields merged;
    merged.date = model.date ? model.date : heuristicFields.date;
    // The known vendor wins over the model unless vendor is overridden. Otherwise the model's
    // merchant counts, and an empty one is replaced by the heuristic merchant.
    if (!vendorOverridden && knownVendor)
        merged.merchant = *knownVendor;
    else
        merged.merchant = model.merchant.isEmpty() ? heuristicFields.merchant : model.merchant;
    merged.currency = model.currency ? model.currency : heuristicFields.currency;
    // Normalised like the heuristic amount, so the merged amount has the same form whichever side
    // supplies it.
    const std::optional<QString> modelAmount = normalizedAmount(model.amount);
    if (amountOverridden)
        merged.amount = modelAmount ? modelAmount : heuristicFields.amount;
    else
        merged.amount = heuristicFields.amount ? heuristicFields.amount : modelAmount;
    merged.vatPercent = model.vatPercent ? model.vatPercent : heuristicFields.vatPercent;
    merged.vatAmount = model.vatAmount ? model.vatAmount : heuristicFields.vatAmount;
    // Custom values come from the model alone; the heuristics do not look for them.
    merged.customValues = model.customValues;

    RenameSuggestion suggestion;
    suggestion.fields = merged;
    // Composed anew from the merged fields, because the model's own base name may hold a merchant
    // or amount that lost in the merge.
    suggestion.baseName = composeBaseName(merged);
    suggestion.confidence = modelSuggestion.confidence;
    if (!merged.date && suggestion.confidence > undatedConfidenceCap)
        suggestion.confidence = undatedConfidenceCap;
    return suggestion;
}

RenameSuggestion RenameSuggestionService::heuristicSuggestion(const RenameFields &heuristicFields)
{
    // One point each for date, merchant and amount. A date and a merchant without an amount give 2
    // / 3.0, about 0.67; dividing by 3 instead of 3.0 would cut that to 0.
    const int found = (heuristicFields.date ? 1 : 0) + (heuristicFields.merchant.isEmpty() ? 0 : 1) +
                      (heuristicFields.amount ? 1 : 0);
    RenameSuggestion suggestion;
    suggestion.baseName = composeBaseName(heuristicFields);
    suggestion.fields = heuristicFields;
    suggestion.confidence = found / 3.0;
    return suggestion;
}
