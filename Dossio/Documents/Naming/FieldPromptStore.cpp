/*
 * Supplies the prompt texts that describe each extractable field, and reads and writes the user's
 * overrides of them. Overrides live in a JSON file under the user's data folder; when that file is
 * absent or unreadable, an older form in the settings is read and, if it has entries, moved into
 * the file. Defaults come from a bundled resource first and from the texts compiled in here
 * second. Resource and overrides file share one reader, so the same checks apply to both.
 */
#include "Documents/Naming/FieldPromptStore.h"

#include "Common/Logging.h"
#include "Common/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString trimmedPrompt(const QString &text)
{
    return text.trimmed();
}

void logLoadFailure(const QString &path, const QString &description)
{
    qCCritical(modelExtractionLogger, "Failed to load extraction field prompts from %s: %s",
               qUtf8Printable(path), qUtf8Printable(description));
}

// Hands the error back after logging it, so that each failing step of a save can log and return in
// one statement.
FileError logSaveFailure(const FileError &error)
{
    qCCritical(modelExtractionLogger, "Failed to save extraction field prompt overrides: %s",
               qUtf8Printable(fileErrorMessage(error)));
    return error;
}

} // namespace

const QList<FilenameTemplateToken> &promptFieldTokens()
{
    // This list decides which tokens may have a prompt. A token left out here is skipped when a
    // prompt file is read, even if the file names it.
    static const QList<FilenameTemplateToken> tokens = {
        FilenameTemplateToken::date,   FilenameTemplateToken::vendor,     FilenameTemplateToken::currency,
        FilenameTemplateToken::amount, FilenameTemplateToken::vatPercent, FilenameTemplateToken::vatAmount};
    return tokens;
}

bool tokenTakesPrompt(FilenameTemplateToken token)
{
    return promptFieldTokens().contains(token);
}

const FieldPromptOverrides &builtInFieldPrompts()
{
    static const FieldPromptOverrides prompts = {
        {FilenameTemplateToken::date,
         QStringLiteral("Use the invoice issue date or receipt date. Prefer issue date over due date.")},
        {FilenameTemplateToken::vendor,
         QStringLiteral(
             "Use the issuer, vendor, or merchant, not the billed-to customer or customer address.")},
        {FilenameTemplateToken::currency,
         QStringLiteral("Use the currency for the final payable total as a three-letter currency code.")},
        {FilenameTemplateToken::amount,
         QStringLiteral("Use the final payable total, amount paid, amount due, or "
                        "charged amount. Return numbers only.")},
        {FilenameTemplateToken::vatPercent,
         QStringLiteral("Use the VAT or tax rate as a number without the percent sign.")},
        {FilenameTemplateToken::vatAmount,
         QStringLiteral("Use the VAT or tax amount as a number without currency symbols or currency codes.")},
    };
    return prompts;
}

FieldPromptFileLocation fieldPromptOverridesFileURL()
{
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty())
        return {std::nullopt, FileError{FileErrorCode::noApplicationDataFolder}};
    // Only the shared data folder is created here. The returned path may name a file, and a Dossio
    // folder, that do not exist yet; saveFieldPromptOverrides creates the latter.
    if (!QDir().mkpath(dataFolder))
        return {std::nullopt, FileError{FileErrorCode::applicationDataFolderNotCreated, dataFolder}};
    return {dataFolder + QStringLiteral("/Dossio/ExtractionFieldPromptOverrides.json"), std::nullopt};
}

// Nothing is returned when the file cannot be used as a whole, and an empty set when it is valid
// but has no usable entry. loadFieldPromptOverrides relies on that difference.
std::optional<FieldPromptOverrides> readFieldPromptFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logLoadFailure(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        logLoadFailure(path, parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        logLoadFailure(path, QStringLiteral("The file does not hold a JSON object."));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    FieldPromptOverrides prompts;
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        // Tested before the key is looked up, so a value that is not a string rejects the whole
        // file even under an unknown key.
        if (!entry.value().isString()) {
            logLoadFailure(path, QStringLiteral("The value of \"%1\" is not a text.").arg(entry.key()));
            return std::nullopt;
        }
        const auto token = filenameTemplateTokenFromRawValue(entry.key());
        // An unknown key, or a token without a prompt, is passed over and the other entries still
        // count.
        if (!token || !tokenTakesPrompt(*token))
            continue;
        const QString text = trimmedPrompt(entry.value().toString());
        // A blank text is left out, so that the field falls back to its default prompt instead of
        // having an empty one.
        if (!text.isEmpty())
            prompts.insert(*token, text);
    }
    return prompts;
}

// The older form is one flat JSON array in which tokens and texts alternate: token, text, token,
// text. Four elements therefore give two pairs, read at i = 0 and i = 2. It is stricter than the
// file reader: a single unknown token or non-string element discards everything.
FieldPromptOverrides loadLegacyFieldPromptOverrides(const Settings &settings)
{
    const std::optional<QByteArray> stored = settings.storedValue(Settings::builtInFieldPromptOverrides);
    if (!stored)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*stored);
    // Covers bytes that are not valid JSON as well, since fromJson then returns a null document.
    if (!document.isArray())
        return {};
    const QJsonArray array = document.array();
    // An odd count would leave the last token without a text, and array.at(i + 1) would lie past
    // the end.
    if (array.size() % 2 != 0)
        return {};
    FieldPromptOverrides prompts;
    for (qsizetype i = 0; i < array.size(); i += 2) {
        if (!array.at(i).isString() || !array.at(i + 1).isString())
            return {};
        const auto token = filenameTemplateTokenFromRawValue(array.at(i).toString());
        if (!token)
            return {};
        // Taken over untrimmed; saveFieldPromptOverrides trims and drops blank texts when it
        // writes the file. A later pair for the same token replaces the earlier one.
        prompts.insert(*token, array.at(i + 1).toString());
    }
    return prompts;
}

// Returns nothing on success, so a caller that tests the result sees true for a failure.
std::optional<FileError> saveFieldPromptOverrides(const FieldPromptOverrides &overrides)
{
    const FieldPromptFileLocation location = fieldPromptOverridesFileURL();
    if (!location.path)
        return logSaveFailure(location.error.value_or(FileError{FileErrorCode::noApplicationDataFolder}));
    const QString folder = QFileInfo(*location.path).absolutePath();
    if (!QDir().mkpath(folder))
        return logSaveFailure(FileError{FileErrorCode::folderNotCreated, folder});
    // QJsonObject keeps its keys sorted, which gives the sorted, one-entry-per-line file.
    QJsonObject object;
    for (auto entry = overrides.begin(); entry != overrides.end(); ++entry) {
        // Trimmed and filtered as in readFieldPromptFile, so a blank override never reaches the
        // file.
        const QString text = trimmedPrompt(entry.value());
        if (!text.isEmpty())
            object.insert(rawValue(entry.key()), text);
    }
    // QSaveFile writes to a temporary file and puts it in place only on commit(), so a failed save
    // leaves the previous overrides file intact.
    QSaveFile file(*location.path);
    if (!file.open(QIODevice::WriteOnly))
        return logSaveFailure(
            FileError{FileErrorCode::notWritten, *location.path, {}, 0, file.errorString()});
    // The result needs no check of its own: QSaveFile remembers a write error and commit() then
    // fails.
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return logSaveFailure(
            FileError{FileErrorCode::notWritten, *location.path, {}, 0, file.errorString()});
    return std::nullopt;
}

FieldPromptOverrides loadFieldPromptOverrides(Settings &settings)
{
    const FieldPromptFileLocation location = fieldPromptOverridesFileURL();
    if (location.path && QFileInfo::exists(*location.path)) {
        // A readable file wins even when it holds no overrides, because the optional then contains
        // an empty set. Overrides the user has cleared are thus not brought back from the older
        // form.
        if (auto prompts = readFieldPromptFile(*location.path))
            return *prompts;
    }
    const FieldPromptOverrides legacy = loadLegacyFieldPromptOverrides(settings);
    // Stops here so that no overrides file is created when there is nothing to move.
    if (legacy.isEmpty())
        return legacy;
    // Should the removal fail, the older form stays and is read again only while the file is not.
    if (!saveFieldPromptOverrides(legacy))
        settings.remove(Settings::builtInFieldPromptOverrides);
    return legacy;
}

std::optional<FieldPromptOverrides> resourceFieldPrompts()
{
    const QString path = QStringLiteral(":/ExtractionFieldPrompts.json");
    // Checked first because the resource is optional; readFieldPromptFile would log its absence as
    // a failure.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return readFieldPromptFile(path);
}

std::optional<QString> defaultFieldPrompt(FilenameTemplateToken token)
{
    // The fallback works token by token: a resource that lacks one field still supplies the
    // others. The resource is read and parsed again on each call.
    if (const auto prompts = resourceFieldPrompts(); prompts && prompts->contains(token))
        return prompts->value(token);
    const FieldPromptOverrides &builtIn = builtInFieldPrompts();
    if (builtIn.contains(token))
        return builtIn.value(token);
    // Reached for tokens that take no prompt: year, month, index and counter.
    return std::nullopt;
}
