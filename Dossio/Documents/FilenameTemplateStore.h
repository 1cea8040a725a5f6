#pragma once

#include "DocumentStoreError.h"
#include "FilenameTemplatePart.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The filename template, the custom fields and the prompt overrides of the built-in fields: their
// values, where they are stored, and the rules for field names and prompts. DocumentStore owns one,
// announces its changes and does what they mean for the documents.
//
// Threading: main thread only, like its store.
class FilenameTemplateStore final
{
public:
    // What a save wrote to (a settings key, or "fieldPromptOverrides" for the overrides file) and
    // its failure, if any, worded for the user.
    struct SaveOutcome
    {
        QString what;
        std::optional<DocumentStoreError> failure;
        bool isSettingsKey = true;
    };

    // Loads the custom fields, the field prompt overrides (moving an older stored form into the
    // overrides file) and the template.
    FilenameTemplateStore();

    static QList<FilenameTemplatePart> loadTemplateParts();
    static QList<CustomFilenameTemplateToken> loadCustomTemplateTokens();
    static const QList<FilenameTemplatePart> &defaultTemplateParts();

    const QList<FilenameTemplatePart> &templateParts() const { return m_templateParts; }
    const QList<CustomFilenameTemplateToken> &customTemplateTokens() const { return m_customTemplateTokens; }
    const FieldPromptOverrides &builtInFieldPromptOverrides() const { return m_builtInFieldPromptOverrides; }

    // Each setter keeps the value and saves it; the value holds also when the save failed.
    SaveOutcome setTemplateParts(const QList<FilenameTemplatePart> &parts);
    SaveOutcome setCustomTemplateTokens(const QList<CustomFilenameTemplateToken> &tokens);
    SaveOutcome setBuiltInFieldPromptOverrides(const FieldPromptOverrides &overrides);
    SaveOutcome saveTemplateParts() const;
    SaveOutcome saveCustomTemplateTokens() const;

    // The position of the custom field with this id.
    std::optional<qsizetype> customTokenPosition(const QUuid &id) const;
    // The custom field whose name equals `name` ignoring case and diacritics.
    std::optional<CustomFilenameTemplateToken> customTokenNamed(const QString &name) const;
    // A built-in field's label, or another custom field's name (ignoring case and diacritics).
    bool isCustomTokenNameTaken(const QString &name, const std::optional<QUuid> &excludingID) const;

    // The override, else the default prompt; empty for tokens without prompts.
    QString effectiveFieldPrompt(FilenameTemplateToken token) const;
    std::optional<QString> builtInFieldPromptOverride(FilenameTemplateToken token) const;

private:
    QList<CustomFilenameTemplateToken> m_customTemplateTokens;
    FieldPromptOverrides m_builtInFieldPromptOverrides;
    QList<FilenameTemplatePart> m_templateParts;
};
