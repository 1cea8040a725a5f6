/*
 * Turns a document's text, and its page image if there is one, into a filename suggestion by
 * questioning a local model. A request runs through fixed stages: look up the catalog entry, build
 * both prompts, check the download, load the model on the shared pool, send the request, parse the
 * reply. A failed lookup, check, load or request logs an error and returns nothing, so later
 * stages can dereference the entry, container and answer without testing them again.
 */
#include "Extraction/MLXLocalExtractionService.h"

#include "Common/Logging.h"
#include "Common/TextFolding.h"
#include "Extraction/FoundationModelExtractionService.h"
#include "Models/LocalModelCatalogEntry.h"
#include "Models/MLXLocalModelRuntime.h"
#include "Models/MLXModelContainer.h"

MLXLocalExtractionService::MLXLocalExtractionService(std::shared_ptr<InferenceServerPool> inferenceServers)
    : m_inferenceServers(std::move(inferenceServers))
{}

// The text ends with the "Built-in fields:" heading and a newline because buildSystemPrompt
// appends the field lines directly after it. The JSON example is a raw literal, so its quotes need
// no escapes; the "\n" after it has to sit in an ordinary literal, since a raw one would keep the
// backslash. The header states this text's length, so an edit here needs one there.
QString MLXLocalExtractionService::rulesText()
{
    return QStringLiteral(
        "You extract filename fields from receipts and invoices.\n"
        "Return only compact JSON with string values:\n"
        R"({"date":"YYYY-MM-DD","merchant":"Merchant","currency":"USD","amount":"24.99","vat_percent":"8.1","vat_amount":"2.02","confidence":"0.82","custom":{"Country":"Switzerland"}})"
        "\n"
        "\n"
        "Rules:\n"
        "- Use the issuer/vendor/merchant, not the billed-to customer or customer address.\n"
        "- For invoices, prefer issue date over due date.\n"
        "- Prefer the final payable total, amount paid, amount due, or charged amount.\n"
        "- Amount must be numeric only. Do not include currency symbols or currency codes in amount.\n"
        "- VAT percent must be numeric only. Do not include the percent sign.\n"
        "- VAT amount must be numeric only. Do not include currency symbols or currency codes in "
        "vat_amount.\n"
        "- Confidence must be a decimal from 0.0 to 1.0 for how likely the extracted filename fields are "
        "correct.\n"
        "- The custom object must include exactly the requested custom field names with string values.\n"
        "- Always attempt every requested custom field.\n"
        "- Do not invent fields. Use empty strings for unknown values.\n"
        "- The date must be a real calendar date.\n"
        "\n"
        "Built-in fields:\n");
}

QString MLXLocalExtractionService::buildSystemPrompt(const QList<CustomFilenameTemplateToken> &customFields,
                                                     const FieldPromptOverrides &overrides)
{
    // The field lines are the same as the system model's.
    return rulesText() + FoundationModelExtractionService::builtInFieldLines(overrides) +
           QStringLiteral("\n\nCustom fields:\n") +
           FoundationModelExtractionService::customFieldLines(customFields);
}

// Only the document text is cut: a document of 10000 graphemes contributes its first 6000, and the
// lead-in and image sentence come on top. Cutting by graphemes keeps an accented letter or emoji
// made of several UTF-16 units whole.
QString MLXLocalExtractionService::buildUserPrompt(const QString &documentText, bool imageAttached)
{
    return QStringLiteral("Extract filename fields from this document.\n\n") +
           (imageAttached
                ? QStringLiteral(
                      "Use the attached first-page image when the text is incomplete or OCR is noisy.")
                : QStringLiteral("No document image is attached.")) +
           QStringLiteral("\n\nOCR/document text:\n") +
           leftGraphemes(documentText, maximumDocumentCharacters);
}

std::optional<RenameSuggestion>
MLXLocalExtractionService::extractFields(const QString &documentText, const std::optional<QString> &imagePath,
                                         const QList<CustomFilenameTemplateToken> &customFields,
                                         const FieldPromptOverrides &overrides, const QString &id,
                                         std::shared_ptr<const std::atomic_bool> cancelled) const
{
    const std::optional<LocalModelCatalogEntry> entry = LocalModelCatalogEntry::catalogEntryWithID(id);
    if (!entry) {
        qCCritical(modelExtractionLogger(), "MLX Local model id not found id=%s", qUtf8Printable(id));
        return std::nullopt;
    }

    const QString systemPrompt = buildSystemPrompt(customFields, overrides);
    // Both conditions must hold: a vision model without a path and a path without vision each lead
    // to the "No document image is attached." sentence.
    const bool imageAttached =
        imagePath.has_value() && entry->capabilities.contains(LocalModelCapability::vision);
    const QString userPrompt = buildUserPrompt(documentText, imageAttached);

    // Tested before loading, so an incomplete download gets its own log line and no load is
    // attempted.
    if (!MLXLocalModelRuntime::isFullyDownloaded(*entry)) {
        qCCritical(modelExtractionLogger(),
                   "MLX Local model is not fully downloaded; skipping model id=%s repo=%s",
                   qUtf8Printable(entry->id), qUtf8Printable(entry->repositoryID));
        return std::nullopt;
    }

    qCInfo(modelExtractionLogger(), "Loading MLX Local model local-only id=%s repo=%s runtime=%s",
           qUtf8Printable(entry->id), qUtf8Printable(entry->repositoryID),
           qUtf8Printable(rawValue(entry->runtimeKind)));
    // The cancel flag is passed without std::move because respond() still needs it; that last use
    // gives it up.
    const ContainerLoadResult loaded =
        MLXLocalModelRuntime::loadContainer(m_inferenceServers, *entry, false, {}, cancelled);
    // The failure is optional too: without one, the logged reason is empty.
    if (!loaded.container) {
        qCCritical(modelExtractionLogger(), "MLX Local extraction failed: %s",
                   qUtf8Printable(loaded.failure ? loaded.failure->localizedDescription() : QString()));
        return std::nullopt;
    }
    qCInfo(modelExtractionLogger(), "Loaded MLX Local model id=%s", qUtf8Printable(entry->id));

    // promptChars counts the whole user prompt, so it can exceed 6000; the system prompt is not
    // included.
    qCInfo(modelExtractionLogger(), "Sending MLX Local request id=%s promptChars=%lld imageAttached=%s",
           qUtf8Printable(entry->id), static_cast<long long>(graphemeCount(userPrompt)),
           imageAttached ? "true" : "false");
    // The image goes with the request whenever there is one; only the prompt's sentence and the
    // logged flag depend on the model's vision capability (every catalog entry has it).
    const ChatCompletionResult answer =
        loaded.container->respond(systemPrompt, userPrompt, imagePath, std::move(cancelled));
    // An answer that is present but empty passes this test and goes on to the parser.
    if (!answer.answer) {
        qCCritical(modelExtractionLogger(), "MLX Local extraction failed: %s",
                   qUtf8Printable(answer.failure ? answer.failure->localizedDescription() : QString()));
        return std::nullopt;
    }

    // Logged before parsing, so a reply the parser rejects can still be read in the log.
    qCInfo(modelExtractionLogger(), "MLX Local raw response: %s", qUtf8Printable(*answer.answer));
    // The parser gets the same custom field list the system prompt was built from, so the names
    // asked for and the names looked for agree.
    std::optional<RenameSuggestion> suggestion = parser.parseModelOutput(*answer.answer, customFields);
    qCInfo(modelExtractionLogger(), "MLX Local parsed response result=%s", suggestion ? "suggestion" : "nil");
    return suggestion;
}
