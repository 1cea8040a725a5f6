/*
 * Turns a document's text and the wanted fields into instructions and a prompt, passes both to a
 * pluggable session function and has the answer parsed into a suggestion. A request passes two
 * gates, first the availability rule and then the presence of a session, before any text is built.
 * An unavailable model, a missing session, a failed response and an answer the parser rejects all
 * end in an empty optional, with the log telling them apart. The text builders are static and
 * depend on their arguments alone, so they work without a session.
 */
#include "Extraction/FoundationModelExtractionService.h"

#include "Common/Logging.h"
#include "Common/TextFolding.h"
#include "Documents/Naming/FieldPromptStore.h"
#include "Extraction/RenameSuggestionJSONParser.h"
#include "Models/LocalModelCatalogEntry.h"

#include <QStringList>

// The empty session means that a default-built service gives nothing even where the availability
// rule says yes: extractFieldsWithSystemModel stops at its session check.
FoundationModelExtractionService::FoundationModelExtractionService()
    : FoundationModelExtractionService(SystemModelSession())
{}

// An empty availability rule is replaced here, once, because isAvailable calls the stored function
// without testing it, and calling an empty std::function throws. An empty session is kept as it is
// and tested at each request instead.
FoundationModelExtractionService::FoundationModelExtractionService(
    SystemModelSession session, std::function<bool()> isSystemModelAvailable)
    : m_session(std::move(session))
    , m_isSystemModelAvailable(systemModelAvailabilityOrPlatformRule(std::move(isSystemModelAvailable)))
{}

QString FoundationModelExtractionService::rulesText()
{
    // Built on the first call and only read afterwards; C++ makes the initialisation of a local
    // static thread-safe, so concurrent first calls are fine.
    static const QStringList lines{
        QStringLiteral("You extract filename fields from receipt and invoice text."),
        QStringLiteral("Return only compact JSON with string values:"),
        QStringLiteral(
            R"({"date":"YYYY-MM-DD","merchant":"Merchant","currency":"USD","amount":"24.99","vat_percent":"8.1","vat_amount":"2.02","confidence":"0.82","custom":{"Country":"Switzerland"}})"),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("- Use the issuer/vendor/merchant, not the billed-to customer or customer address."),
        QStringLiteral(
            R"(- Prefer a concise public brand/product name over a legal entity when the receipt says "Receipt from X - Legal Entity".)"),
        QStringLiteral("- For invoices, prefer issue date over due date."),
        QStringLiteral("- Prefer the final payable total, amount paid, amount due, or charged amount over "
                       "subtotals, item "
                       "prices, fees, taxes, tips, or line-item amounts."),
        QStringLiteral(
            "- Amount must be numeric only. Do not include currency symbols or currency codes in amount."),
        QStringLiteral("- VAT percent must be numeric only. Do not include the percent sign."),
        QStringLiteral("- VAT amount must be numeric only. Do not include currency symbols or currency codes "
                       "in vat_amount."),
        QStringLiteral(
            "- Confidence must be a decimal from 0.0 to 1.0 for how likely the extracted filename fields are "
            "correct."),
        QStringLiteral(
            "- The custom object must include exactly the requested custom field names with string values."),
        QStringLiteral("- Always attempt every requested custom field."),
        QStringLiteral(
            "- If a custom field description gives categories or choices, choose exactly one of those "
            "choices."),
        QStringLiteral(
            "- For category-style custom fields, use the document context and merchant; do not require an "
            "exact matching word in the document."),
        QStringLiteral("- Do not invent fields. Use empty strings for unknown values."),
        QStringLiteral("- The date must be a real calendar date."),
        QString(),
        QStringLiteral("Built-in fields:"),
    };
    // Every line gets its break, the last one too, so the text ends just below "Built-in fields:"
    // and buildInstructions can append the field lines directly. Joining the lines would leave the
    // first field on the heading's own line.
    QString text;
    for (const QString &line : lines)
        text += line + u'\n';
    return text;
}

QString FoundationModelExtractionService::builtInFieldLines(const FieldPromptOverrides &overrides)
{
    // The order here is the order of the lines in the instructions.
    static const QList<FilenameTemplateToken> tokens{
        FilenameTemplateToken::date,   FilenameTemplateToken::vendor,     FilenameTemplateToken::currency,
        FilenameTemplateToken::amount, FilenameTemplateToken::vatPercent, FilenameTemplateToken::vatAmount,
    };
    QStringList lines;
    for (const FilenameTemplateToken token : tokens) {
        // Looking up the iterator keeps a stored empty override apart from a missing one: the
        // first gives a line with no hint after the colon, the second falls back to the default
        // prompt.
        const auto override = overrides.constFind(token);
        const QString hint =
            override != overrides.constEnd() ? *override : defaultFieldPrompt(token).value_or(QString());
        lines.append(QStringLiteral("- ") + tokenTitle(token) + QStringLiteral(": ") + hint);
    }
    return lines.join(u'\n');
}

QString
FoundationModelExtractionService::customFieldLines(const QList<CustomFilenameTemplateToken> &customFields)
{
    // A sentence stands in for the list, so the "Custom fields:" heading is not left with nothing
    // below it.
    if (customFields.isEmpty())
        return QStringLiteral("No custom fields are requested.");
    QStringList lines;
    // Name and prompt go in unchanged: a field "Country" with the prompt "Issuer country" becomes
    // "- Country: Issuer country". A line break inside a prompt would carry over into the
    // instructions.
    for (const CustomFilenameTemplateToken &field : customFields)
        lines.append(QStringLiteral("- ") + field.name + QStringLiteral(": ") + field.prompt);
    return lines.join(u'\n');
}

QString
FoundationModelExtractionService::buildInstructions(const QList<CustomFilenameTemplateToken> &customFields,
                                                    const FieldPromptOverrides &overrides)
{
    // The built-in lines end without a break, so the first of the two line breaks closes the last
    // field line and the second leaves a blank line before the heading.
    return rulesText() + builtInFieldLines(overrides) + QStringLiteral("\n\nCustom fields:\n") +
           customFieldLines(customFields);
}

QString FoundationModelExtractionService::buildPrompt(const QString &documentText)
{
    // The limit covers the document text alone. The lead-in adds 50 characters, so a document of
    // 10,000 characters gives a prompt of 6,050. Cutting by user-perceived characters keeps an
    // accented letter or emoji sequence at the cut whole.
    return QStringLiteral("Extract filename fields from this document text:\n\n") +
           leftGraphemes(documentText, maximumDocumentCharacters);
}

std::optional<RenameSuggestion>
FoundationModelExtractionService::extractFields(const QString &documentText,
                                                const QList<CustomFilenameTemplateToken> &customFields,
                                                const FieldPromptOverrides &overrides) const
{
    // Asked on every call and not remembered, so a model that becomes available or goes away later
    // is noticed by the next document.
    if (!isAvailable()) {
        qCCritical(modelExtractionLogger(), "Foundation Models unavailable on this OS/build");
        return std::nullopt;
    }
    qCInfo(modelExtractionLogger(), "Foundation Models path selected");
    return extractFieldsWithSystemModel(documentText, customFields, overrides);
}

// Can be called directly, which skips the availability rule, so it does its own check for a
// session before calling it; an empty std::function would throw.
std::optional<RenameSuggestion> FoundationModelExtractionService::extractFieldsWithSystemModel(
    const QString &documentText, const QList<CustomFilenameTemplateToken> &customFields,
    const FieldPromptOverrides &overrides) const
{
    // Without a session this build has no system model to ask, whatever the availability rule said.
    if (!m_session) {
        qCCritical(modelExtractionLogger(), "Foundation Models unavailable availability=%s", "unavailable");
        return std::nullopt;
    }
    const QString instructions = buildInstructions(customFields, overrides);
    const QString prompt = buildPrompt(documentText);
    // Logs the length of the whole prompt, lead-in included, but not that of the instructions.
    qCInfo(modelExtractionLogger(), "Sending Foundation Models request promptChars=%lld",
           static_cast<long long>(graphemeCount(prompt)));
    // The calling thread waits here until the session returns.
    const Response response = m_session(instructions, prompt);
    // Only a missing text counts as failure and has its description logged; an empty answer is
    // still a text and goes on to the parser.
    if (!response.text) {
        qCCritical(modelExtractionLogger(), "Foundation Models extraction failed: %s",
                   qUtf8Printable(response.errorDescription));
        return std::nullopt;
    }
    qCInfo(modelExtractionLogger(), "Foundation Models raw response: %s", qUtf8Printable(*response.text));
    // The parser gets the same custom field list that the instructions were built from, so the
    // answer is read against the fields that were asked for. It is a fresh object on each call,
    // which leaves nothing shared between threads.
    auto suggestion = RenameSuggestionJSONParser{}.parseModelOutput(*response.text, customFields);
    // "nil" marks an answer that arrived but gave no suggestion, unlike the failures above, which
    // return before this line.
    qCInfo(modelExtractionLogger(), "Foundation Models parsed response result=%s",
           suggestion ? "suggestion" : "nil");
    return suggestion;
}
