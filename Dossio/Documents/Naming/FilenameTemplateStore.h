#pragma once

#include "Documents/DocumentStoreError.h"
#include "Documents/Naming/FilenameTemplatePart.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class Settings;

// The filename template, the custom fields and the prompt overrides of the built-in fields: their
// values, where they are stored (the user settings and the overrides file), what a failed save
// tells the user, and the rules for field names and prompts. DocumentStore owns one, announces its
// changes and does what they mean for the documents.
//
// Threading: main thread only, like its store.
class FilenameTemplateStore final
{
public:
    // A failed save, worded for the user, and whether it is news: a save that keeps failing (at
    // every keystroke in the template) is news when it starts failing, and again only after a save
    // of the same thing succeeded.
    struct SaveFailure
    {
        DocumentStoreError error;
        bool startsFailing = true;
    };
    // Nothing when the save succeeded.
    using SaveOutcome = std::optional<SaveFailure>;

    // Loads the custom fields, the field prompt overrides (moving an older stored form into the
    // overrides file) and the template. The settings outlive the store.
    explicit FilenameTemplateStore(Settings &settings);

    static QList<FilenameTemplatePart> loadTemplateParts(const Settings &settings);
    // Where the template and the store's other choices are kept.
    const Settings &settings() const { return m_settings; }
    static QList<CustomFilenameTemplateToken> loadCustomTemplateTokens(const Settings &settings);
    static const QList<FilenameTemplatePart> &defaultTemplateParts();

    const QList<FilenameTemplatePart> &templateParts() const { return m_templateParts; }
    const QList<CustomFilenameTemplateToken> &customTemplateTokens() const { return m_customTemplateTokens; }
    const FieldPromptOverrides &builtInFieldPromptOverrides() const { return m_builtInFieldPromptOverrides; }

    // Each setter keeps the value and saves it; the value holds also when the save failed.
    SaveOutcome setTemplateParts(const QList<FilenameTemplatePart> &parts);
    SaveOutcome setCustomTemplateTokens(const QList<CustomFilenameTemplateToken> &tokens);
    SaveOutcome setBuiltInFieldPromptOverrides(const FieldPromptOverrides &overrides);
    SaveOutcome saveTemplateParts();
    SaveOutcome saveCustomTemplateTokens();

    // The position of the custom field with this id.
    std::optional<qsizetype> customTokenPosition(const QUuid &id) const;
    // The custom field whose name equals `name` ignoring case and diacritics.
    std::optional<CustomFilenameTemplateToken> customTokenNamed(const QString &name) const;
    // A built-in field's label, or another custom field's name (ignoring case and diacritics).
    bool isCustomTokenNameTaken(const QString &name, const std::optional<QUuid> &excludingID) const;

    // The template without the parts that refer to the custom field.
    QList<FilenameTemplatePart> templatePartsWithoutCustomToken(const QUuid &id) const;
    // The overrides with `prompt` (trimmed) for the token; a blank prompt or the default text
    // removes its override.
    FieldPromptOverrides overridesWithPrompt(FilenameTemplateToken token, const QString &prompt) const;

    // The override, else the default prompt; empty for tokens without prompts.
    QString effectiveFieldPrompt(FilenameTemplateToken token) const;
    std::optional<QString> builtInFieldPromptOverride(FilenameTemplateToken token) const;

private:
    // Notes the result of a save of `what` (a settings key, or the overrides file).
    SaveOutcome noteSave(const QString &what, const QString &title, const QString &subject,
                         const std::optional<FileError> &error);

    Settings &m_settings;
    // What was last saved without success.
    QSet<QString> m_failingSaves;
    QList<CustomFilenameTemplateToken> m_customTemplateTokens;
    FieldPromptOverrides m_builtInFieldPromptOverrides;
    QList<FilenameTemplatePart> m_templateParts;
};
