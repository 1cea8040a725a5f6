#pragma once

#include "Common/FileError.h"
#include "Documents/Naming/FilenameTemplatePart.h"

#include <QString>

#include <optional>

class Settings;

// The six built-in fields that carry a prompt, in this order: date, vendor, currency, amount,
// vatPercent, vatAmount. The other tokens never have one.
const QList<FilenameTemplateToken> &promptFieldTokens();
bool tokenTakesPrompt(FilenameTemplateToken token);

// The prompts built into the program, used when the resource lacks a token. Made once.
const FieldPromptOverrides &builtInFieldPrompts();

// "<application data>/Dossio/ExtractionFieldPromptOverrides.json" (the application-data folder is
// created when missing; nothing below it is). Fails with a description when there is no
// writable application-data location.
struct FieldPromptFileLocation
{
    std::optional<QString> path;
    // Why there is no path (noApplicationDataFolder, applicationDataFolderNotCreated).
    std::optional<FileError> error;

    QString errorDescription() const { return error ? fileErrorMessage(*error) : QString(); }
};
FieldPromptFileLocation fieldPromptOverridesFileURL();

// A JSON object of token raw value to text. Keys of other tokens and blank texts are dropped,
// texts are trimmed. Nothing (and an error line on modelExtractionLogger) when the file cannot be
// read or is not an object whose values are all texts.
std::optional<FieldPromptOverrides> readFieldPromptFile(const QString &path);

// The overrides to start with: the overrides file when it is readable (also when empty), else the
// older user-defaults form "builtInFieldPromptOverrides", which is moved into the file. The older
// key is removed only after the file was written, so a failed write loses nothing.
// Main thread.
FieldPromptOverrides loadFieldPromptOverrides(Settings &settings);

// The older user-defaults form: JSON data of an array alternating token raw value and text.
// Empty when the key is absent or does not decode.
FieldPromptOverrides loadLegacyFieldPromptOverrides(const Settings &settings);

// Writes the whole map (trimmed, blank texts left out) pretty-printed with sorted keys, atomically.
// A failure is logged and returned: the location's error (no application-data folder),
// folderNotCreated for the file's folder, or notWritten naming the file. Main thread.
std::optional<FileError> saveFieldPromptOverrides(const FieldPromptOverrides &overrides);

// The default prompts resource ":/ExtractionFieldPrompts.json", read anew on every call.
std::optional<FieldPromptOverrides> resourceFieldPrompts();

// The resource's text for the token, else the built-in one; nothing for tokens without prompts.
// Safe on any thread.
std::optional<QString> defaultFieldPrompt(FilenameTemplateToken token);
