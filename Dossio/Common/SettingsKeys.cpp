/*
 * Lists the stored setting keys, each with its default and a note on its owner. Only
 * settingsSelectedTab carries a default value here; for the others an invalid QVariant leaves the
 * fallback to the owner.
 */
#include "SettingsKeys.h"

namespace SettingsKeys {

const QList<Entry> &table()
{
    // Built once, on the first call; later calls return the same list.
    static const QList<Entry> entries = {
        {filenameTemplateParts, QVariant(),
         "DocumentStore; missing or undecodable: the default template (date - vendor - currency amount)"},
        {customTemplateTokens, QVariant(), "DocumentStore; missing or undecodable: no custom fields"},
        {builtInFieldPromptOverrides, QVariant(),
         "DocumentStore, read once; missing: no overrides beyond the overrides file"},
        {localModelProvider, QVariant(),
         "LocalModelStore; missing or unknown: the system model when it is available, else mlxLocal"},
        {activeMLXLocalModelID, QVariant(), "LocalModelStore; missing: the catalog's default entry"},
        {settingsSelectedTab, QStringLiteral("customFields"),
         "SettingsWindow and the main window; missing or unknown: customFields"},
    };
    return entries;
}

} // namespace SettingsKeys
