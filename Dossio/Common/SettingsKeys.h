#pragma once

#include <QLatin1String>
#include <QList>
#include <QVariant>

// The keys the program keeps in the user settings (QSettings), in one table. The names are what
// earlier versions stored and never change. Each store that writes a key announces it through its
// storedSettingChanged signal, so a window can follow a change made elsewhere (a model chosen in
// the settings window, say) without knowing who made it.
namespace SettingsKeys {

// DocumentStore: the filename template, JSON data of the template parts.
inline constexpr QLatin1String filenameTemplateParts("filenameTemplateParts");
// DocumentStore: the custom fields, JSON data of {"id", "name", "prompt"}.
inline constexpr QLatin1String customTemplateTokens("customTemplateTokens");
// The older form of the field prompt overrides (a JSON array of key, value, ...); only read, moved
// into the overrides file and then removed.
inline constexpr QLatin1String builtInFieldPromptOverrides("builtInFieldPromptOverrides");
// LocalModelStore: the raw value of the chosen provider ("foundationModels" or "mlxLocal").
inline constexpr QLatin1String localModelProvider("localModelProvider");
// LocalModelStore: the catalog id of the chosen local model.
inline constexpr QLatin1String activeMLXLocalModelID("activeMLXLocalModelID");
// The settings window's page: "customFields" or "models"; the main window also opens it on a page.
inline constexpr QLatin1String settingsSelectedTab("settingsSelectedTab");

struct Entry
{
    QLatin1String key;
    // What a missing key reads as. Invalid where the owner computes it (noted per key).
    QVariant defaultValue;
    // Who writes the key, and what a missing or unreadable value means.
    const char *meaning;
};

// Every key above, in this order.
const QList<Entry> &table();

} // namespace SettingsKeys
