#pragma once

#include "Common/Settings.h"

#include <type_traits>

// Stores a key of the window layout: the main window's geometry, the table's column widths, the
// list presentation and the settings window's page. A failed write is dropped on purpose, here
// and only here: the layout is a convenience that falls back to its defaults at the next launch,
// and a settings file that cannot be saved is told where it costs the user work (the template
// and the fields, through the store's error box); a box on every drag or close would only repeat
// it.
template<typename T>
void storeWindowLayout(Settings &settings, const SettingKey<T> &key, const std::type_identity_t<T> &value)
{
    [[maybe_unused]] const std::optional<FileError> dropped = settings.setValue(key, value);
}
