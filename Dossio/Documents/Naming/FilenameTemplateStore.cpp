/*
 * Keeps the filename template, the custom fields and the prompt overrides in memory, loads them at
 * construction and writes one back whenever its setter replaces it. A setter changes memory before
 * it saves, so after a failed save the new value stays in use and the failure is returned. The
 * saves end in noteSave, which remembers in m_failingSaves which of them are failing. The
 * remaining methods only read this state; those that work out a changed template or override map
 * return a copy and leave applying it to a setter.
 */
#include "Documents/Naming/FilenameTemplateStore.h"

#include "Common/Settings.h"
#include "Common/TextFolding.h"
#include "Documents/Naming/FieldPromptStore.h"

#include <algorithm>

FilenameTemplateStore::FilenameTemplateStore(Settings &settings)
    : m_settings(settings)
    , m_customTemplateTokens(loadCustomTemplateTokens(settings))
    , m_builtInFieldPromptOverrides(loadFieldPromptOverrides(settings))
    , m_templateParts(loadTemplateParts(settings))
{}

const QList<FilenameTemplatePart> &FilenameTemplateStore::defaultTemplateParts()
{
    return defaultFilenameTemplateParts();
}

QList<FilenameTemplatePart> FilenameTemplateStore::loadTemplateParts(const Settings &settings)
{
    // The default stands in both when nothing is stored and when the stored data does not decode.
    // A stored empty array does decode, so an empty template stays empty. Undecodable data is left
    // in the settings until the next save.
    if (const auto stored = settings.storedValue(Settings::filenameTemplateParts)) {
        if (auto parts = decodeTemplateParts(*stored))
            return *parts;
    }
    return defaultTemplateParts();
}

QList<CustomFilenameTemplateToken> FilenameTemplateStore::loadCustomTemplateTokens(const Settings &settings)
{
    const auto stored = settings.storedValue(Settings::customTemplateTokens);
    if (!stored)
        return {};
    return decodeCustomTemplateTokens(*stored).value_or(QList<CustomFilenameTemplateToken>());
}

FilenameTemplateStore::SaveOutcome
FilenameTemplateStore::setTemplateParts(const QList<FilenameTemplatePart> &parts)
{
    m_templateParts = parts;
    return saveTemplateParts();
}

FilenameTemplateStore::SaveOutcome
FilenameTemplateStore::setCustomTemplateTokens(const QList<CustomFilenameTemplateToken> &tokens)
{
    m_customTemplateTokens = tokens;
    return saveCustomTemplateTokens();
}

FilenameTemplateStore::SaveOutcome
FilenameTemplateStore::setBuiltInFieldPromptOverrides(const FieldPromptOverrides &overrides)
{
    m_builtInFieldPromptOverrides = overrides;
    // The overrides go to a file rather than into the settings, so this text serves only as the
    // key in m_failingSaves. It must differ from the setting names used by the other two saves, or
    // one success would clear another's failure.
    return noteSave(
        QStringLiteral("fieldPromptOverrides"), QStringLiteral("Couldn\u2019t Save the Field Descriptions"),
        QStringLiteral("The field descriptions"), saveFieldPromptOverrides(m_builtInFieldPromptOverrides));
}

FilenameTemplateStore::SaveOutcome FilenameTemplateStore::saveTemplateParts()
{
    return noteSave(
        Settings::filenameTemplateParts.name, QStringLiteral("Couldn\u2019t Save the Filename Template"),
        QStringLiteral("The filename template"),
        m_settings.setValue(Settings::filenameTemplateParts, encodeTemplateParts(m_templateParts)));
}

FilenameTemplateStore::SaveOutcome FilenameTemplateStore::saveCustomTemplateTokens()
{
    return noteSave(Settings::customTemplateTokens.name,
                    QStringLiteral("Couldn\u2019t Save the Custom Fields"),
                    QStringLiteral("The custom fields"),
                    m_settings.setValue(Settings::customTemplateTokens,
                                        encodeCustomTemplateTokens(m_customTemplateTokens)));
}

// Tells the first failure of a run from its repeats, separately for each what. Failure, failure,
// success, failure gives startsFailing true, false, no outcome, then true again, because a success
// clears the entry.
FilenameTemplateStore::SaveOutcome FilenameTemplateStore::noteSave(const QString &what, const QString &title,
                                                                   const QString &subject,
                                                                   const std::optional<FileError> &error)
{
    if (!error) {
        m_failingSaves.remove(what);
        return std::nullopt;
    }
    // Has to be read before the insert below, after which it would be false every time.
    const bool startsFailing = !m_failingSaves.contains(what);
    m_failingSaves.insert(what);
    return SaveFailure{DocumentStoreError::fromFailedSave(title, subject, *error), startsFailing};
}

std::optional<qsizetype> FilenameTemplateStore::customTokenPosition(const QUuid &id) const
{
    const auto found =
        std::find_if(m_customTemplateTokens.cbegin(), m_customTemplateTokens.cend(),
                     [&id](const CustomFilenameTemplateToken &token) { return token.id == id; });
    if (found == m_customTemplateTokens.cend())
        return std::nullopt;
    return std::distance(m_customTemplateTokens.cbegin(), found);
}

// Gives the first match in list order. The name is compared as passed in, without trimming.
std::optional<CustomFilenameTemplateToken> FilenameTemplateStore::customTokenNamed(const QString &name) const
{
    for (const CustomFilenameTemplateToken &existing : m_customTemplateTokens)
        if (equalsIgnoringCaseAndDiacritics(existing.name, name))
            return existing;
    return std::nullopt;
}

// A blank name counts as not taken, so a caller has to test for blank names separately. The labels
// of built-in tokens are reserved, including the alternative ones: "Tax Amount" is taken even when
// no custom field uses it.
bool FilenameTemplateStore::isCustomTokenNameTaken(const QString &name,
                                                   const std::optional<QUuid> &excludingID) const
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (tokenFromLabel(trimmed))
        return true;
    return std::any_of(m_customTemplateTokens.cbegin(), m_customTemplateTokens.cend(),
                       [&](const CustomFilenameTemplateToken &token) {
                           // With an excludingID, a field being edited does not collide with its
                           // own name. Without one, the comparison of an id with an empty optional
                           // is unequal for every field, so none is skipped.
                           return token.id != excludingID &&
                                  equalsIgnoringCaseAndDiacritics(token.name, trimmed);
                       });
}

// Removes each use of the field but keeps the literal text around it: date, " - ", field becomes
// date, " - ".
QList<FilenameTemplatePart> FilenameTemplateStore::templatePartsWithoutCustomToken(const QUuid &id) const
{
    QList<FilenameTemplatePart> parts = m_templateParts;
    parts.removeIf([&id](const FilenameTemplatePart &part) {
        const QUuid *customID = part.customTokenID();
        return customID && *customID == id;
    });
    return parts;
}

FieldPromptOverrides FilenameTemplateStore::overridesWithPrompt(FilenameTemplateToken token,
                                                                const QString &prompt) const
{
    FieldPromptOverrides overrides = m_builtInFieldPromptOverrides;
    const QString trimmed = prompt.trimmed();
    // Text equal to the default is not kept as an override, so the token goes on following the
    // default. A blank prompt also removes the override, which makes clearing the text a way back
    // to the default. For a token without a default the comparison is unequal, and non-blank text
    // is stored.
    if (!trimmed.isEmpty() && defaultFieldPrompt(token) != trimmed)
        overrides.insert(token, trimmed);
    else
        overrides.remove(token);
    return overrides;
}

QString FilenameTemplateStore::effectiveFieldPrompt(FilenameTemplateToken token) const
{
    // The argument of value_or is evaluated in any case, so the default is looked up even when an
    // override exists. A token with neither gives empty text.
    return builtInFieldPromptOverride(token).value_or(defaultFieldPrompt(token).value_or(QString()));
}

std::optional<QString> FilenameTemplateStore::builtInFieldPromptOverride(FilenameTemplateToken token) const
{
    const auto found = m_builtInFieldPromptOverrides.constFind(token);
    if (found == m_builtInFieldPromptOverrides.constEnd())
        return std::nullopt;
    return *found;
}
