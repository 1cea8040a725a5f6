#pragma once

#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Asks the operating system's built-in language model (tier Small) for the filename fields of one
// document. No such model exists on this platform: isSystemModelAvailable() is false, so the service
// logs "Foundation Models unavailable on this OS/build" and gives nothing. The instructions and the
// prompt are built exactly all the same, and a session and an availability rule can be supplied
// (tests do), so the rest of the path stays testable. Stateless; each call would open a session of
// its own.
class FoundationModelExtractionService final
{
public:
    // One response of a new session with the given instructions to one prompt: the answer text, or
    // the failure's description.
    struct Response
    {
        std::optional<QString> text;
        QString errorDescription;
    };
    using SystemModelSession = std::function<Response(const QString &instructions, const QString &prompt)>;

    static constexpr qsizetype maximumDocumentCharacters = 6000;

    // The availability rule is asked at every call (empty: the platform rule, isSystemModelAvailable).
    FoundationModelExtractionService();
    explicit FoundationModelExtractionService(SystemModelSession session,
                                              std::function<bool()> isSystemModelAvailable = {});

    // Whether the system model can be asked now, by the rule given at construction.
    bool isAvailable() const { return m_isSystemModelAvailable(); }

    // Thread-safe; blocks while the model answers; never throws.
    std::optional<RenameSuggestion> extractFields(const QString &documentText,
                                                  const QList<CustomFilenameTemplateToken> &customFields,
                                                  const FieldPromptOverrides &overrides) const;
    std::optional<RenameSuggestion>
    extractFieldsWithSystemModel(const QString &documentText,
                                 const QList<CustomFilenameTemplateToken> &customFields,
                                 const FieldPromptOverrides &overrides) const;

    // The fixed rules (1539 characters), the six built-in field lines, the custom-fields heading and
    // the custom field lines.
    static QString buildInstructions(const QList<CustomFilenameTemplateToken> &customFields,
                                     const FieldPromptOverrides &overrides);
    // The lead-in and the first 6000 user-perceived characters of the document text.
    static QString buildPrompt(const QString &documentText);
    static QString rulesText();

    // "- Title: hint" for date, vendor, currency, amount, VAT%, VAT Amount, joined by line breaks;
    // the hint is the override when there is one (even empty), else the default prompt, else "".
    static QString builtInFieldLines(const FieldPromptOverrides &overrides);
    // The custom field lines, or "No custom fields are requested.".
    static QString customFieldLines(const QList<CustomFilenameTemplateToken> &customFields);

private:
    SystemModelSession m_session;
    std::function<bool()> m_isSystemModelAvailable;
};
