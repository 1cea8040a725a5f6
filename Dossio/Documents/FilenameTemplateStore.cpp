/*
 * Keeps the filename template, the custom fields and the field prompt overrides in memory and
 * writes them out whenever they are set. The constructor loads all three, and the lookups
 * afterwards work on the members without reading storage for them again. Template and custom
 * fields are encoded to bytes and stored through QSettings, while the overrides go through the
 * field prompt functions. A setter changes the member first and then saves from it, so memory and
 * the saved form come from the same value.
 */
#include "FilenameTemplateStore.h"

#include "FieldPromptStore.h"
#include "Common/SettingsKeys.h"
#include "Common/TextFolding.h"

#include <QSettings>

#include <algorithm>

namespace {

bool saveSetting(const QString &key, const QByteArray &data)
{
    QSettings settings;
    settings.setValue(key, data);
    // setValue alone may leave the write pending; sync() carries it out now, so that status() can
    // report a failure to the caller.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// What a failed save means for the user: the value holds until the program quits.
DocumentStoreError saveError(const QString &title, const QString &what, const QString &where)
{
    return {title, QStringLiteral("%1 couldn\u2019t be saved in \u201c%2\u201d. %3")
                       .arg(what, where, QStringLiteral("The change applies until Dossio quits."))};
}

// Both outcomes carry the key and mark it as a settings key, so the caller can tell what was
// written whether or not the save worked. The settings file's name goes into the failure text.
FilenameTemplateStore::SaveOutcome saveSettingOutcome(const QString &key, const QByteArray &data,
                                                      const QString &title, const QString &what)
{
    if (saveSetting(key, data))
        return {key, std::nullopt, true};
    return {key, saveError(title, what, QSettings().fileName()), true};
}

} // namespace

FilenameTemplateStore::FilenameTemplateStore()
    : m_customTemplateTokens(loadCustomTemplateTokens())
    , m_builtInFieldPromptOverrides(loadFieldPromptOverrides())
    , m_templateParts(loadTemplateParts())
{
}

const QList<FilenameTemplatePart> &FilenameTemplateStore::defaultTemplateParts()
{
    return defaultFilenameTemplateParts();
}

QList<FilenameTemplatePart> FilenameTemplateStore::loadTemplateParts()
{
    const QVariant stored = QSettings().value(SettingsKeys::filenameTemplateParts);
    // An invalid QVariant means the key was never stored. That case skips decoding but ends at the
    // same default as data that cannot be decoded.
    if (!stored.isValid())
        return defaultTemplateParts();
    // Undecodable data is not written over here; the stored bytes stay until the template is next
    // saved.
    if (auto parts = decodeTemplateParts(stored.toByteArray()))
        return *parts;
    return defaultTemplateParts();
}

QList<CustomFilenameTemplateToken> FilenameTemplateStore::loadCustomTemplateTokens()
{
    const QVariant stored = QSettings().value(SettingsKeys::customTemplateTokens);
    if (!stored.isValid())
        return {};
    // When decoding gives nothing, the store starts without custom fields, just as when the key is
    // absent.
    return decodeCustomTemplateTokens(stored.toByteArray()).value_or(QList<CustomFilenameTemplateToken>());
}

FilenameTemplateStore::SaveOutcome FilenameTemplateStore::setTemplateParts(const QList<FilenameTemplatePart> &parts)
{
    // Must come before the save, because saveTemplateParts encodes the member and takes no
    // argument.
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
    SaveOutcome outcome{QStringLiteral("fieldPromptOverrides"), std::nullopt, false};
    if (!saveFieldPromptOverrides(m_builtInFieldPromptOverrides)) {
        const FieldPromptFileLocation location = fieldPromptOverridesFileURL();
        outcome.failure = saveError(QStringLiteral("Couldn\u2019t Save the Field Descriptions"),
                                    QStringLiteral("The field descriptions"),
                                    location.path.value_or(location.errorDescription()));
    }
    return outcome;
}

FilenameTemplateStore::SaveOutcome FilenameTemplateStore::saveTemplateParts() const
{
    return saveSettingOutcome(SettingsKeys::filenameTemplateParts, encodeTemplateParts(m_templateParts),
                              QStringLiteral("Couldn\u2019t Save the Filename Template"),
                              QStringLiteral("The filename template"));
}

FilenameTemplateStore::SaveOutcome FilenameTemplateStore::saveCustomTemplateTokens() const
{
    return saveSettingOutcome(SettingsKeys::customTemplateTokens, encodeCustomTemplateTokens(m_customTemplateTokens),
                              QStringLiteral("Couldn\u2019t Save the Custom Fields"),
                              QStringLiteral("The custom fields"));
}

std::optional<qsizetype> FilenameTemplateStore::customTokenPosition(const QUuid &id) const
{
    const auto found = std::find_if(m_customTemplateTokens.cbegin(), m_customTemplateTokens.cend(),
                                    [&id](const CustomFilenameTemplateToken &token) { return token.id == id; });
    if (found == m_customTemplateTokens.cend())
        return std::nullopt;
    // An index into m_customTemplateTokens, valid only until the list is next replaced.
    return std::distance(m_customTemplateTokens.cbegin(), found);
}

std::optional<CustomFilenameTemplateToken> FilenameTemplateStore::customTokenNamed(const QString &name) const
{
    // Should two names be equal under this comparison, the first in list order is returned. The
    // name is compared as given, without the trimming that isCustomTokenNameTaken does.
    for (const CustomFilenameTemplateToken &existing : m_customTemplateTokens) {
        if (equalsIgnoringCaseAndDiacritics(existing.name, name))
            return existing;
    }
    return std::nullopt;
}

bool FilenameTemplateStore::isCustomTokenNameTaken(const QString &name, const std::optional<QUuid> &excludingID) const
{
    const QString trimmed = name.trimmed();
    // A blank name is reported as not taken; turning it down is left to the caller.
    if (trimmed.isEmpty())
        return false;
    // Checked before excludingID is looked at, so a custom field cannot claim a built-in label
    // even when its own id is excluded.
    if (tokenFromLabel(trimmed))
        return true;
    return std::any_of(m_customTemplateTokens.cbegin(), m_customTemplateTokens.cend(),
                       [&](const CustomFilenameTemplateToken &token) {
                           // Excluding the id of the field being renamed lets it keep its own
                           // name. An empty excludingID is unequal to every id, so then all custom
                           // fields are compared.
                           return token.id != excludingID && equalsIgnoringCaseAndDiacritics(token.name, trimmed);
                       });
}

QString FilenameTemplateStore::effectiveFieldPrompt(FilenameTemplateToken token) const
{
    // An override that is present wins even if its text is empty. The default is looked up in both
    // cases, since value_or evaluates its argument first.
    return builtInFieldPromptOverride(token).value_or(defaultFieldPrompt(token).value_or(QString()));
}

std::optional<QString> FilenameTemplateStore::builtInFieldPromptOverride(FilenameTemplateToken token) const
{
    const auto found = m_builtInFieldPromptOverrides.constFind(token);
    if (found == m_builtInFieldPromptOverrides.constEnd())
        return std::nullopt;
    return *found;
}
