#include "Extraction/RenameSuggestionService.h"

#include "Documents/AmountFormatting.h"
#include "Documents/FilenameComposition.h"
#include "Common/Logging.h"
#include "Extraction/ExtractionModelService.h"
#include "Extraction/ExtractionText.h"

#include <QFileInfo>
#include <QStringList>

namespace {

constexpr double noTextWithVendorLineConfidence = 0.35;
constexpr double noTextConfidence = 0.15;
constexpr double undatedConfidenceCap = 0.66;

// The first page is recognised at most once per run: the vendor line and the full text are read
// from the same observations. Nothing outlives the run.
class FirstPageRecognition
{
public:
    FirstPageRecognition(const VisionVendorExtractor &extractor, const QString &filePath)
        : m_extractor(extractor)
        , m_filePath(filePath)
    {}

    const std::optional<QList<TextObservation>> &observations()
    {
        if (!m_done) {
            m_observations = m_extractor.recognizeFirstPage(m_filePath);
            m_done = true;
        }
        return m_observations;
    }

    QString text()
    {
        const auto &lines = observations();
        return lines ? VisionVendorExtractor::recognizedText(*lines) : QString();
    }

    std::optional<QString> vendorLine()
    {
        const auto &lines = observations();
        return lines ? VisionVendorExtractor::extractVendor(*lines) : std::nullopt;
    }

private:
    const VisionVendorExtractor &m_extractor;
    QString m_filePath;
    bool m_done = false;
    std::optional<QList<TextObservation>> m_observations;
};

QString documentText(const QString &textLayer, const QString &recognizedText)
{
    QStringList pieces;
    for (const QString &piece : {textLayer.trimmed(), recognizedText.trimmed()}) {
        if (!piece.isEmpty()) {
            pieces.append(piece);
        }
    }
    return pieces.join(u'\n');
}

} // namespace

RenameSuggestionService::RenameSuggestionService()
    : RenameSuggestionService(
          PDFTextExtractor{}, VisionVendorExtractor{},
          [models = ExtractionModelService{}](const QString &text, const QString &filePath,
                                              const QList<CustomFilenameTemplateToken> &customFields,
                                              const FieldPromptOverrides &overrides,
                                              std::optional<LocalModelIntelligence> tier) {
              return models.extractFields(text, filePath, customFields, overrides, tier);
          })
{}

RenameSuggestionService::RenameSuggestionService(PDFTextExtractor extractor,
                                                 VisionVendorExtractor visionVendorExtractor,
                                                 ModelExtractor modelExtractor)
    : m_extractor(extractor)
    , m_visionVendorExtractor(std::move(visionVendorExtractor))
    , m_modelExtractor(std::move(modelExtractor))
{}

RenameSuggestion RenameSuggestionService::suggestName(const QString &filePath,
                                                      const QList<CustomFilenameTemplateToken> &customFields,
                                                      const FieldPromptOverrides &overrides,
                                                      std::optional<LocalModelIntelligence> tier) const
{
    qCInfo(modelExtractionLogger(), "Suggesting name for file=%s",
           qUtf8Printable(QFileInfo(filePath).fileName()));

    FirstPageRecognition recognition(m_visionVendorExtractor, filePath);
    const QString textLayer = m_extractor.extractText(filePath);
    const std::optional<QString> pdfDate = extractDate(textLayer);
    const bool needsFullRecognition = textLayer.trimmed().isEmpty() || !pdfDate;
    const QString recognizedText = needsFullRecognition ? recognition.text() : QString();
    const QString text = documentText(textLayer, recognizedText);

    if (text.trimmed().isEmpty()) {
        const std::optional<QString> vendorLine = recognition.vendorLine();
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

    const std::optional<QString> vendorLine = recognition.vendorLine();
    const std::optional<QString> known = knownVendor(text);
    RenameFields heuristics;
    heuristics.date = pdfDate;
    if (!heuristics.date) {
        heuristics.date = extractDate(recognizedText);
    }
    if (!heuristics.date) {
        heuristics.date = extractDate(text);
    }
    if (known) {
        heuristics.merchant = *known;
    } else if (vendorLine) {
        heuristics.merchant = *vendorLine;
    } else {
        heuristics.merchant = merchantFromText(text, filePath);
    }
    heuristics.currency = detectCurrency(text);
    heuristics.amount = normalizedAmount(bestAmount(text));
    heuristics.vatPercent = extractVATPercent(text);
    heuristics.vatAmount = normalizedAmount(extractVATAmount(text));

    const std::optional<RenameSuggestion> modelSuggestion =
        m_modelExtractor ? m_modelExtractor(text, filePath, customFields, overrides, tier) : std::nullopt;
    if (!modelSuggestion) {
        qCInfo(modelExtractionLogger(), "Model returned nil; using deterministic fallback merchant=%s",
               qUtf8Printable(heuristics.merchant));
        return heuristicSuggestion(heuristics);
    }
    qCInfo(modelExtractionLogger(), "Using model suggestion before deterministic merge baseName=%s",
           qUtf8Printable(modelSuggestion->baseName));
    return mergeModelSuggestion(*modelSuggestion, heuristics, known, overrides);
}

QString RenameSuggestionService::composeBaseName(const RenameFields &fields)
{
    QStringList pieces;
    if (fields.date) {
        pieces.append(*fields.date);
    }
    pieces.append(fields.merchant);
    if (fields.amount) {
        pieces.append((fields.currency.value_or(QString()) + *fields.amount).trimmed());
    }
    return sanitizeFilenameComponent(pieces.join(QStringLiteral(" - ")));
}

RenameSuggestion RenameSuggestionService::mergeModelSuggestion(const RenameSuggestion &modelSuggestion,
                                                               const RenameFields &heuristicFields,
                                                               const std::optional<QString> &knownVendor,
                                                               const FieldPromptOverrides &overrides)
{
    const RenameFields &model = modelSuggestion.fields;
    const bool vendorOverridden = overrides.contains(FilenameTemplateToken::vendor);
    const bool amountOverridden = overrides.contains(FilenameTemplateToken::amount);

    RenameFields merged;
    merged.date = model.date ? model.date : heuristicFields.date;
    if (!vendorOverridden && knownVendor) {
        merged.merchant = *knownVendor;
    } else {
        merged.merchant = model.merchant.isEmpty() ? heuristicFields.merchant : model.merchant;
    }
    merged.currency = model.currency ? model.currency : heuristicFields.currency;
    const std::optional<QString> modelAmount = normalizedAmount(model.amount);
    if (amountOverridden) {
        merged.amount = modelAmount ? modelAmount : heuristicFields.amount;
    } else {
        merged.amount = heuristicFields.amount ? heuristicFields.amount : modelAmount;
    }
    merged.vatPercent = model.vatPercent ? model.vatPercent : heuristicFields.vatPercent;
    merged.vatAmount = model.vatAmount ? model.vatAmount : heuristicFields.vatAmount;
    merged.customValues = model.customValues;

    RenameSuggestion suggestion;
    suggestion.fields = merged;
    suggestion.baseName = composeBaseName(merged);
    suggestion.confidence = modelSuggestion.confidence;
    if (!merged.date && suggestion.confidence > undatedConfidenceCap) {
        suggestion.confidence = undatedConfidenceCap;
    }
    return suggestion;
}

RenameSuggestion RenameSuggestionService::heuristicSuggestion(const RenameFields &heuristicFields)
{
    const int found = (heuristicFields.date ? 1 : 0) + (heuristicFields.merchant.isEmpty() ? 0 : 1) +
                      (heuristicFields.amount ? 1 : 0);
    RenameSuggestion suggestion;
    suggestion.baseName = composeBaseName(heuristicFields);
    suggestion.fields = heuristicFields;
    suggestion.confidence = found / 3.0;
    return suggestion;
}
